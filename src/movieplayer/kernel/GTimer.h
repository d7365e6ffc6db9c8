#pragma once
// The kernel's two clocks.
#include <cstdint>

class GTimer {
public:
    // Microseconds from the platform's millisecond clock: one-millisecond resolution, and a
    // 64-bit count, so elapsed times stay right however long the process runs.
    static uint64_t GetTicks();
    // Ticks close to microseconds from the high-resolution counter: counter x 128 divided
    // by (counter frequency / 7812).
    static uint64_t GetProfileTicks();
};
