#pragma once
// Helpers over arrays of held resources.
#include <cstddef>

#include "movieplayer/kernel/GmvResource.h"

struct GmvResourceArray {
    // Releases each present resource, last to first.
    static void ReleaseAll(GmvResource* const* resources, size_t count) {
        for (size_t i = count; i > 0; --i)
            if (resources[i - 1]) resources[i - 1]->Release();
    }
};
