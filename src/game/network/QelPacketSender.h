#pragma once
// The global request sender: it knows the game connection's client object and builds the
// requests that several parts of the game send (exit and logout, chat and whisper, target
// focus, start game and game ready, GM commands). While it exists it is also the crash
// handler's notice: a fault tells the game server with the 4-byte request 67/32 when the
// sender holds a connection and is ready.
//
// Builders answer SendToServer's result, or 0 when they sent nothing: without a client
// object, while not ready (the exit requests need the client object only) or with an empty
// text.
#include <atomic>
#include <cstdint>

#include "common/string/MoString.h"

class QelCltNet;
class RsaKey;

class QelPacketSender {
public:
    // Becomes the global sender and the crash handler's notice.
    explicit QelPacketSender(QelCltNet* net = nullptr);
    ~QelPacketSender();
    QelPacketSender(const QelPacketSender&) = delete;
    QelPacketSender& operator=(const QelPacketSender&) = delete;

    // The global sender, or null.
    static QelPacketSender* Instance();

    // 2/10 SPK_EXIT_RQ_ASK, 5 bytes (a zero byte at 4).
    int SendExitAsk();
    // 2/41 SPK_EXIT_RQ_LEAVE_ZONE, 4 bytes.
    int SendLeaveZone();
    // 2/43 SPK_EXIT_RQ_CANCEL_EXIT, 4 bytes.
    int SendCancelExit();
    // 2/45 SPK_EXIT_RQ_POSSIBLE, 4 bytes.
    int SendExitPossible();
    // 94/21: u16 chat type at 4, u16 count at 6, the UTF-16 text from 8.
    int SendChannelChat(const MoString& text, uint16_t chatType);
    // 94/23: the target name in 40 characters at 4 (at most 39 kept, the 40th always 0),
    // u16 count at 84, the UTF-16 text from 86.
    int SendWhisper(const MoString& targetName, const MoString& text);
    // 53/1, 9 bytes: the target key at 4, the mode at 8. Only inside the game zone: clears
    // the local player's pending target and sets the zone's focus request (2000 ms).
    int SendFocusTarget(uint32_t targetKey, uint8_t mode);
    // 51/3 SPKUZ_USER_RQ_GAME_READY, 4 bytes; stamps the zone's ready time.
    int SendGameReady();
    // 51/25 SPKUZ_USER_RQ_START_GAME, 12 bytes (the local player's key, the clock), then
    // plays out and clears the received actions, then SendGameReady. The start request's
    // result.
    int SendStartGame();
    // The game-start request (QelGameStartRequest) for the character: its id and, when the
    // typed password is not empty, the password encrypted with `key` (the zone server's
    // public key). Sent only when ready; a password that cannot be encrypted (no key, too
    // long, not convertible) is never sent: nothing goes out, with a log line.
    int SendGameStartRequest(uint32_t characterId, const MoString& password, RsaKey* key);
    // A request the caller built; a length of 0 takes the header word's 13-bit length.
    int SendPacket(uint8_t* packet, uint16_t length);
    // The skill use request (58/21): mode 0 the selected target, 1 an item given by key (the
    // enchant dialog), 2 a ground point (the zone), 3 a guild member given by key (the guild
    // window). Modes 0 and 2 name no key (0xFFFFFFFF); only mode 2 carries the point.
    static constexpr uint8_t kSkillTargetSelected = 0;
    static constexpr uint8_t kSkillTargetItem = 1;
    static constexpr uint8_t kSkillTargetGround = 2;
    static constexpr uint8_t kSkillTargetGuildMember = 3;
    static constexpr uint32_t kNoTargetKey = 0xFFFFFFFF;
    struct GroundPoint {
        int16_t x = 0, y = 0, z = 0;
    };
    int SendSkillUse(uint32_t skillProto, uint8_t mode, uint32_t targetKey, GroundPoint ground);
    // The aura request (58/74) of a skill whose aura already runs.
    int SendSkillAura(uint32_t skillProto);
    // Quest talk events: a text completed (62/4), an option chosen (62/8), the end asked for
    // (62/9), a quest of the NPC's list chosen (62/25; 0 back to the options).
    int SendQuestTalkNext(uint32_t eventKey, uint16_t step);
    int SendQuestOption(uint32_t eventKey, uint16_t option);
    int SendQuestEventEnd();
    int SendQuestListSelect(uint32_t questKey);
    // The local player's blink finished (52/235, the header alone).
    int SendBlinkDone() { return SendHeaderOnly(52, 235, false, nullptr); }
    // SPKUZ_PARTY_RQ_LEAVE (57/11, the header alone): the client leaves a party it is no
    // member of.
    int SendPartyLeave() { return SendHeaderOnly(57, 11, false, nullptr); }
    // A GM command, built and sent by the GM command object (none: nothing is sent).
    int SendAdminCommand(const MoString& command);
    // Before a zone move: the local player's own received actions are played out, other
    // characters' are dropped except attacks on the local player.
    void ClearOtherActionQueue();

    std::atomic<QelCltNet*> m_pCltNet;
    std::atomic<uint8_t> m_bReady{1};

private:
    // The client object when it exists and, with `needReady`, the sender is ready.
    QelCltNet* Net(bool needReady) const;
    int SendHeaderOnly(uint8_t category, uint8_t subId, bool needReady, const char16_t* logLine);
};
