#pragma once
// The local player's party (and raid group) as the zone server reports it: one record per
// member, keyed by the member's character key and owned by the party. The local player makes
// its party in its constructor and owns it; the party handlers, the zone and the windows read
// and change it, all on the game thread. A record a lookup answers stays valid until the next
// change of the party; debug builds check that no other thread changes it.
#include <cstdint>
#include <map>
#include <memory>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "platform/render/D3DXMath.h"

class QelMyCharacter;
class QelKeyMap;

// One member's record, fields in the order the party window reads them.
struct QelPartyMember {
    uint16_t level = 0;
    uint32_t serial = 0;
    // For a mercenary pet: its owner's serial.
    uint32_t ownerSerial = 0;
    // The name as shown: the name as sent, or the game text of the key after a leading "$".
    MoString displayName;
    MoString sentName;
    uint8_t extraFlag = 0;
    uint8_t dataByte = 0;
    uint32_t characterKey = 0;
    plat::d3dx::Vector3 position{0.0f, 0.0f, 0.0f};
    uint32_t dataWord2 = 0;
    // 0 for the local player's own record, else the minimap slot.
    int32_t slot = 0;
    uint16_t zone = 0;
    uint16_t channel = 0;
    uint32_t dataWord3 = 0;
    uint16_t dataByte2 = 0;
    plat::d3dx::Vector3 greetingPosition{0.0f, 0.0f, 0.0f};
    // No character key while offline (keys up to 255).
    bool offline = false;
    uint8_t dataByte3 = 0;
    uint32_t dataWord4 = 0;
    bool sameZone = false;
};

class QelMyParty : public QelThreadLock {
public:
    // A member whose character key is at most this one is offline.
    static constexpr uint32_t kOfflineKeyLimit = 255;
    // The hotkey actions of the party shortcuts: the local player's, then the five members'.
    static constexpr int32_t kMyShortcutAction = 52;
    static constexpr int32_t kFirstMemberShortcutAction = 53;
    static constexpr int32_t kMemberShortcutActions = 5;

    explicit QelMyParty(QelMyCharacter* owner);
    ~QelMyParty() override;
    QelMyParty(const QelMyParty&) = delete;
    QelMyParty& operator=(const QelMyParty&) = delete;

    // Adds a member, or refreshes the record of the same serial pair (a record of that pair
    // under another key is replaced).
    void AddPlayer(const MoString& name, uint16_t level, uint8_t extraFlag, uint32_t dataWord2, uint32_t dataWord3,
                   uint32_t characterKey, uint16_t dataByte2, uint32_t serial, uint32_t ownerSerial, uint8_t dataByte,
                   uint32_t dataWord4, uint8_t dataByte3);
    void DelPlayer(uint32_t characterKey);
    // A member left: removed, with the leave notice and the slots packed.
    void LeavePlayer(uint32_t characterKey);
    // Every member removed; the next minimap slot back to 1.
    void DelAllPlayers();
    // Every record dropped; the next slot kept.
    void Clear();

    QelPartyMember* GetPlayer(uint32_t characterKey);
    // The n-th record in key order, or null.
    QelPartyMember* GetPlayerAt(uint16_t index);
    QelPartyMember* GetPlayerAtIndex(uint16_t index) { return GetPlayerAt(index); }
    QelPartyMember* FindBySerial(uint32_t serial, uint32_t ownerSerial);
    QelPartyMember* FindByName(const MoString& name);
    // The local player's own record.
    QelPartyMember* GetMyRecord();
    size_t GetCount();

    // Members in view that are dead, and members in view (the zone's players, NPCs and pets).
    int32_t CountDeadInView();
    int32_t CountInView();
    bool IsEveryoneInView();

    void SetPlayerPosition(uint32_t characterKey, const plat::d3dx::Vector3& position);
    void SetPlayerValue(uint32_t characterKey, uint16_t level);
    void SetPlayerRawName(uint32_t characterKey, const MoString& name);
    void RenamePlayer(uint32_t characterKey, const MoString& name);
    void SetPlayerZone(uint32_t characterKey, uint16_t zone, uint16_t channel);
    void SetPlayerOffline(uint32_t characterKey, bool offline);

    // A member's greeting with its zone and channel.
    void OnMsgPartyPlayerHi(uint32_t characterKey, uint16_t zone, uint16_t channel);
    // The member's minimap and zone-map marks shown or hidden by the channel rule.
    void ShowPlayerMarks(uint32_t characterKey, bool show);
    void SetLootingType(uint8_t channel, uint8_t rule, uint8_t diceKind, uint8_t grade);
    // The key texts of the party's hotkeys into the main movie.
    void UpdateShortcutTexts();

    QelMyCharacter* GetOwner() const { return m_pOwner; }
    int32_t GetNextSlot() const { return m_nNextSlot; }
    uint32_t m_nPartyKey = 0;

private:
    // The local player's name (empty without an owner).
    MoString MyName() const;
    // The record's removal with what follows it for the character in view.
    void ForgetMember(uint32_t characterKey);
    // Every pet of the member (records whose owner serial is its serial) takes the zone,
    // channel and cleared greeting position; the last one updated, or null.
    QelPartyMember* UpdatePets(const QelPartyMember& member);
    void PackSlotsWhenAllInView();
    void CheckThread() const;

    QelMyCharacter* m_pOwner = nullptr;
    int32_t m_nNextSlot = 1;
    std::map<uint32_t, std::unique_ptr<QelPartyMember>> m_Members;
};
