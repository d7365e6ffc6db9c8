#pragma once
// The local player's party model, as far as the network client reaches it so far: the
// member lookup. The zone subsystem implements it.
#include <cstdint>

// One member's record; only the party model looks inside.
struct QelPartyMember;

class QelMyParty {
public:
    virtual ~QelMyParty() = default;
    // The record of the member with that character key, or null when the key is no member.
    virtual QelPartyMember* GetPlayer(uint32_t characterKey) = 0;
};
