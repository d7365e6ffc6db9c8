#pragma once
// Two resources held together (an image and its region, say).
#include "movieplayer/kernel/GmvResource.h"

struct GmvResourcePair {
    GmvResource* First = nullptr;
    GmvResource* Second = nullptr;

    // Releases the first, then the second, each when present, and forgets both.
    void Release() {
        if (First) First->Release();
        if (Second) Second->Release();
        First = Second = nullptr;
    }
};
