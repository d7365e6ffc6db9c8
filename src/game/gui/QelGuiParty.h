#pragma once
// The party window, as far as the network client reads it so far: whether the party is in
// a raid, which chooses between the party and the raid form of a text. The social windows
// implement it.
class QelGuiParty {
public:
    virtual ~QelGuiParty() = default;
    // True while my party is in a raid.
    bool m_bRaidMode = false;
};
