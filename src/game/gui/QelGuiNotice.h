#pragma once
// The notice window, as far as the network client reaches it so far: the announcement in
// the middle of the screen. The interface framework implements it.
#include <cstdint>

#include "common/string/MoString.h"

class QelGuiNotice {
public:
    virtual ~QelGuiNotice() = default;
    // Shows the text as an announcement in the ARGB colour.
    virtual void ShowAnnouncement(const MoString& text, uint32_t colour) = 0;
};
