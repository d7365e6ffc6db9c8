#pragma once
// The skill window, as far as the network client reaches it so far. The interface
// framework implements it.
class QelGuiSkill {
public:
    virtual ~QelGuiSkill() = default;
    // Shows the skill lists again.
    virtual void Refresh() = 0;
};
