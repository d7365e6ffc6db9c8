#pragma once
// The local player, as far as the network client and the zone reach it so far: a player
// with its party, the three pending-target values that a new focus request clears, its base
// data, speed step, penalties, authority level and zone moves. The game object owns it
// (QelGame::SetMyCharacter); the local player's class implements it.
#include <cstddef>
#include <cstdint>

#include "common/string/MoString.h"
#include "game/character/QelPlayerCharacter.h"

class QelMyParty;
class QelPacketView;
struct QelCharBaseData;

class QelMyCharacter : public QelPlayerCharacter {
public:
    // The local player's party, null while it has none.
    QelMyParty* GetMyParty() const { return m_pMyParty; }

    // The zone server's base data of the character, applied in the order of its fields
    // (key, account value, proto, class, appearance, name, base class, kind, counters, HP,
    // MP, stat lines, level, title, flags).
    virtual void ApplyBaseData(const QelCharBaseData& data) = 0;
    // The move speed's step.
    virtual void UpdateSpeedRatio(uint8_t step) = 0;
    // A penalty for the character, the second kind naming a target.
    virtual void AddPenalty(const QelPacketView& packet) = 0;
    virtual void AddPenaltyWithTarget(const QelPacketView& packet) = 0;
    // Before a move between zones of one server.
    virtual void PrepareZoneMove() = 0;
    // Asks the zone server for the away state (on or off) with the away message.
    virtual void RequestAFK(bool on, const MoString& message) = 0;

    // ---- What skill use and the skill tooltips read and drive ----
    // True when the skill's record in set 0 has a level above 0 and the character carries a
    // status that is an aura (table 0x143e) the skill row's status list of that level names.
    virtual bool HasSkillAura(uint32_t skillProto) = 0;
    // Starts a turn to face (dx, dz) on the ground plane.
    virtual void TurnToDirection(float dx, float dz, int32_t flag) = 0;
    // Cancels a reserved cast or action (sending their cancel requests) and stops.
    virtual void StopForCast(int32_t flag) = 0;
    // Stores the requested skill, its target key and the request time.
    virtual void SetPendingSkill(uint32_t skillProto, uint32_t targetKey) = 0;
    // The proto of the right-hand weapon, 0 without one.
    virtual uint32_t GetRightWeaponProto() = 0;
    // The kind byte of the right-hand weapon's row, 0 without one.
    virtual uint32_t GetRightWeaponKind() = 0;
    // Whether the left-hand item's row carries the shield flag.
    virtual bool HasShieldInLeftHand() = 0;

    // The six counters, as the interface reads them.
    uint32_t GetCumulateDP() override { return m_nCumulateDP; }
    uint32_t GetTodayGetDP() override { return m_nTodayGetDP; }
    uint32_t GetUsableDP() override { return m_nUsableDP; }
    uint32_t GetCumulateKillCount() override { return m_nCumulateKillCount; }
    uint32_t GetTodayKillCount() override { return m_nTodayKillCount; }
    uint32_t GetNextClassPoint() override { return m_nNextClassPoint; }

    QelMyParty* m_pMyParty = nullptr;
    uint32_t m_PendingTarget[3] = {};
    // The gender flag, set for the gender that the item rows' gender value 0x1000000 names.
    uint8_t m_bGender = 0;
    // The authority level the zone server gave.
    uint8_t m_AuthorityLevel = 0;
    // Set while a move between zones is under way.
    uint8_t m_bZoneMove = 0;
    // The current stats, base plus added part: 체력 (con), 힘 (pow), 민첩 (dex), INT, wis.
    static constexpr size_t kStatCount = 5;
    int32_t m_CurStat[kStatCount] = {};
    // DP gained today, cumulative DP, usable DP, today's and the cumulative kill count, and
    // the next-class value (from 100,000,000 up the rank is shown as starting over).
    uint32_t m_nTodayGetDP = 0;
    uint32_t m_nCumulateDP = 0;
    uint32_t m_nUsableDP = 0;
    uint32_t m_nTodayKillCount = 0;
    uint32_t m_nCumulateKillCount = 0;
    uint32_t m_nNextClassPoint = 0;
};
