#pragma once
// The local player, as far as the network client reaches it so far: a character with its
// party and the three pending-target values that a new focus request clears. The character
// subsystem implements it.
#include <cstdint>

#include "game/character/QelBaseCharacter.h"

class QelMyParty;

class QelMyCharacter : public QelBaseCharacter {
public:
    // The local player's party, null while it has none.
    QelMyParty* GetMyParty() const { return m_pMyParty; }

    QelMyParty* m_pMyParty = nullptr;
    uint32_t m_PendingTarget[3] = {};
};
