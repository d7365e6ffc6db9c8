#pragma once
// Makes the NPC of a proto: the kind by the upper 16 bits (group 0x05 and the sub-table).
// The zone then names, places and loads it.
#include <cstdint>
#include <memory>

#include "game/character/QelNonPlayerCharacter.h"

class QelNonPlayerCharFactory {
public:
    // The new character, or null: sub-table 0x04 without a line, an unknown one with the
    // line "QelNonPlayerCharFactory::Create( DWORD dwProto ) return default", and a failed
    // allocation.
    static std::unique_ptr<QelNonPlayerCharacter> Create(uint32_t proto);
};
