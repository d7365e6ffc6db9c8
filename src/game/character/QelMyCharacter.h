#pragma once
// The local player, as far as the network client and the zone reach it so far: a character
// with its party, the three pending-target values that a new focus request clears, its base
// data, speed step, penalties, authority level and zone moves. The game object owns it
// (QelGame::SetMyCharacter); the local player's class implements it.
#include <cstdint>

#include "game/character/QelBaseCharacter.h"

class QelMyParty;
class QelPacketView;
struct QelCharBaseData;

class QelMyCharacter : public QelBaseCharacter {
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

    QelMyParty* m_pMyParty = nullptr;
    uint32_t m_PendingTarget[3] = {};
    // The authority level the zone server gave.
    uint8_t m_AuthorityLevel = 0;
    // Set while a move between zones is under way.
    uint8_t m_bZoneMove = 0;
};
