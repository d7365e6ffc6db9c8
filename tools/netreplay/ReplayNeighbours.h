#pragma once
// Recording stand-ins for the neighbours the network client reaches: characters of the real
// character base that record what the playback does to them, a zone that finds them by key
// and records its entry, start and moves, and a party. The network tests and netreplay
// install them; the client carries none of its own.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/character/QelMyCharacter.h"
#include "game/network/QelPacketView.h"
#include "game/zone/QelGameZone.h"
#include "game/zone/QelMyParty.h"

class QelGame;

namespace netreplay {

// One UpdateElapsed call.
struct Pose {
    uint32_t key;
    float x, height, z, angle;
    bool reached;
};

// What a recording character is told; shared by the plain and the local-player kinds.
struct CharacterRecord {
    std::vector<Pose> poses;
    std::vector<bool> stays;
    // Called with every pose as it comes (netreplay prints them).
    std::function<void(const Pose&)> onPose;
};

// What both recording kinds record; the recorded operations are passed on to the character
// base as well.
template <class Base>
class RecordingBase : public Base {
public:
    void UpdateElapsed(float x, float y, float z, float yaw, uint32_t stopValue) override {
        const Pose pose{this->m_NetKey, x, y, z, yaw, stopValue != 0};
        record.poses.push_back(pose);
        if (record.onPose) record.onPose(pose);
        QelBaseCharacter::UpdateElapsed(x, y, z, yaw, stopValue);
    }
    void RequestStay(bool immediate) override {
        record.stays.push_back(immediate);
        QelBaseCharacter::RequestStay(immediate);
    }
    void InitSoundData() override {}

    CharacterRecord record;
};

class RecordingCharacter : public RecordingBase<QelBaseCharacter> {
public:
    RecordingCharacter(uint32_t key, uint8_t kind);
    uint8_t GetCharKind() override { return kind; }
    // Faces (dx, dz) on the ground: a model node of its own, turned.
    void Face(float dx, float dz);

    uint8_t kind;
};

class RecordingMyCharacter : public RecordingBase<QelMyCharacter> {
public:
    explicit RecordingMyCharacter(uint32_t key);
    uint8_t GetCharKind() override { return kCharKindPlayer; }
    void ApplyBaseData(const QelCharBaseData& data) override;
    void UpdateSpeedRatio(uint8_t step) override { calls.push_back("UpdateSpeedRatio " + std::to_string(step)); }
    void AddPenalty(const QelPacketView&) override { calls.push_back("AddPenalty"); }
    void AddPenaltyWithTarget(const QelPacketView&) override { calls.push_back("AddPenaltyWithTarget"); }
    void PrepareZoneMove() override { calls.push_back("PrepareZoneMove"); }
    void RequestAFK(bool on, const MoString&) override { calls.push_back(on ? "RequestAFK 1" : "RequestAFK 0"); }
    // Skill use finds the replay's local player without an aura, with nothing to stop and no
    // weapons.
    bool HasSkillAura(uint32_t) override { return false; }
    void TurnToDirection(float, float, int32_t) override {}
    void StopForCast(int32_t) override {}
    void SetPendingSkill(uint32_t, uint32_t) override {}
    uint32_t GetRightWeaponProto() override { return 0; }
    uint32_t GetRightWeaponKind() override { return 0; }
    bool HasShieldInLeftHand() override { return false; }

    // The other operations called, in order, with their values.
    std::vector<std::string> calls;
};

// A recording local player handed to the game object, which owns it from then on.
RecordingMyCharacter& AdoptLocalPlayer(QelGame& game, uint32_t key);

// The character of the key joins the local player's party as an online member.
void AddPartyMember(QelMyCharacter& me, uint32_t characterKey);

// A zone that finds characters by key among those added (the caller keeps them). With
// `nonPlayersOnDemand`, every key that is no player is found as a non-player character made
// on first use. The ground under a map position (x, y) is (x, 0, y). It also stands for the
// zone's later parts (its reactions).
class RecordingZone : public QelGameZone, public QelGameZoneReactions {
public:
    // Installed as g_pGameZone by the caller, not by its making.
    explicit RecordingZone(bool nonPlayersOnDemand = false) : nonPlayersOnDemand_(nonPlayersOnDemand) {
        m_pReactions = this;
        if (g_pGameZone == this) g_pGameZone = nullptr;
    }

    void AddPlayer(QelBaseCharacter* c) { players_[c->m_NetKey] = c; }
    void AddNonPlayer(QelBaseCharacter* c) { nonPlayers_[c->m_NetKey] = c; }
    void AddSummonPet(QelBaseCharacter* c) { pets_[c->m_NetKey] = c; }
    void Remove(uint32_t key);
    // The on-demand character of a key, made when missing.
    RecordingCharacter* OnDemand(uint32_t key);

    QelBaseCharacter* FindPlayer(uint32_t key) override;
    QelBaseCharacter* FindNonPlayer(uint32_t key) override;
    QelBaseCharacter* FindSummonPet(uint32_t key) override;
    QelBaseCharacter* FindCharacter(uint32_t key) override;
    plat::d3dx::Vector3 GetGroundPos(float x, float y) override { return {x, 0.0f, y}; }
    bool ReceiveZonePacket(const QelPacketView& packet) override;
    void MoveZone(uint8_t authority) override { calls.push_back("MoveZone " + std::to_string(authority)); }
    bool MoveZone(uint32_t zoneProto, const plat::d3dx::Vector3& position, uint16_t channel, bool admin) override;
    void ReceiveStartGame() override { calls.push_back("ReceiveStartGame"); }
    void ReceiveGameClock(uint32_t clock, uint32_t serverTime) override {
        calls.push_back("ReceiveGameClock " + std::to_string(clock) + " " + std::to_string(serverTime));
    }
    void ReceiveMyCharacterKey(uint32_t key) override { calls.push_back("ReceiveMyCharacterKey " + std::to_string(key)); }
    // Adds " (TA)" to a time-attack zone's name.
    MoString ReplaceTimeAttackZone(const MoString& name, bool timeAttack) override {
        return timeAttack ? name + u" (TA)" : name;
    }
    void ClearSkillListDisplay() override { calls.push_back("ClearSkillListDisplay"); }
    // A replay walks nobody to a skill target and has no ground marker.
    bool DoTargetAction(uint32_t, bool) override { return false; }
    void PlaceGroundMarker() override {}
    bool CanMoveTo(float, float) override { return false; }
    void SetMoveTarget(uint32_t, const Vector3&) override {}
    void SetQuestNavigation(uint32_t) override {}
    void OnQuestStateHint(uint32_t, uint16_t) override {}
    void ShowFormNpc(uint16_t) override {}
    uint32_t GetBgmSoundId() override { return 0; }
    QelQuestTalkFigure* GetQuestTalkFigure() override { return nullptr; }
    QelNpcTalkScene* GetNpcTalkScene() override { return nullptr; }

    // Category-200 packets handed to the zone: category, sub-id and length.
    struct ZonePacket {
        uint8_t category, subId;
        size_t length;
    };
    std::vector<ZonePacket> zonePackets;
    // The entry, start and move operations called, in order, with their values.
    std::vector<std::string> calls;
    // Called with every on-demand character when it is made.
    std::function<void(RecordingCharacter&)> onMade;

private:
    bool nonPlayersOnDemand_;
    std::map<uint32_t, QelBaseCharacter*> players_, nonPlayers_, pets_;
    std::map<uint32_t, std::unique_ptr<RecordingCharacter>> made_;
};

}  // namespace netreplay
