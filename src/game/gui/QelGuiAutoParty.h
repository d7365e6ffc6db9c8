#pragma once
// The automatic party window, as far as the network client reaches it so far. The
// interface framework implements it.
#include "common/string/MoString.h"

class QelGuiAutoParty {
public:
    virtual ~QelGuiAutoParty() = default;
    virtual void SetDungeonName(const MoString& name) = 0;
};
