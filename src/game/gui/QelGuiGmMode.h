#pragma once
// The GM-mode window, as far as the network client reaches it so far. The GM tools
// implement it.
class QelGuiGmMode {
public:
    virtual ~QelGuiGmMode() = default;
    // The game's GM flags changed.
    virtual void Update() = 0;
};
