#pragma once
// The party window, as far as the network client reaches it so far: whether the party is in
// a raid, which chooses between the party and the raid form of a text, and the name of the
// dungeon the party may enter. The social windows implement it.
#include <cstdint>

#include "common/string/MoString.h"

class QelGuiParty {
public:
    virtual ~QelGuiParty() = default;
    virtual void SetDungeonName(const MoString& name) = 0;
    // True while my party is in a raid.
    bool m_bRaidMode = false;
    // The party's looting rule, dice kind and grade as last shown (-1: none yet).
    struct LootingState {
        int32_t rule = -1;
        int32_t diceKind = -1;
        int32_t grade = -1;
    };
    LootingState m_Looting;
    // The party message line the window shows.
    MoString m_strPartyMessage;
};
