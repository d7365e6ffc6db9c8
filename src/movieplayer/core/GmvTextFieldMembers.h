#pragma once
// What the movie root reads of a text field (object type 4): the text as it was before dots
// were added to make it fit, and whether they were.
#include "movieplayer/kernel/GString.h"

class GmvTextFieldMembers {
public:
    virtual ~GmvTextFieldMembers();
    // Empty when the field keeps no full text.
    virtual GString GetFullText() const = 0;
    virtual bool HasAddedDots() const = 0;
};
