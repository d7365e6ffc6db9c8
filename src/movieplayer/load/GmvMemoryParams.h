#pragma once
// How a movie's heap is made and grows: the heap's description, a hard maximum for the
// heap-limit handler (0: none) and the factor by which the limit grows. The defaults are
// the game's.
#include <cstddef>

#include "movieplayer/kernel/GMemoryHeap.h"

struct GmvMemoryParams {
    GmvMemoryParams() {
        desc.BlockAlign = 16;
        desc.GrowStep = 8192;
        desc.ReserveSize = 8192;
        desc.LargeBlockSize = 0xFFFFFFFF;
    }
    GMemoryHeap::HeapDesc desc;
    size_t maximum = 0;
    float growthFactor = 0.25f;
};
