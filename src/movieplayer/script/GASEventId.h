#pragma once
// The handler names of clip, button, loader, socket and XML events ("onPress",
// "onEnterFrame" ...) and the key-press code a button's key condition compares.
#include "movieplayer/core/GmvEventDesc.h"
#include "movieplayer/script/GASInternedString.h"

class GASStringTable;

struct GASEventId {
    // The built-in string number of the event's handler name; 44 "<unknown>" for none.
    static int GetNameIndex(const GmvEventDesc& event);
    static GASInternedString GetFunctionName(const GmvEventDesc& event, GASStringTable* strings);
    // The special keys' codes, else the character from 32 up, else 0.
    static int GetKeyPressCode(const GmvEventDesc& event);
};
