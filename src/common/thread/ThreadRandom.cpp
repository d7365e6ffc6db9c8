/*
 * Each thread keeps its own two generator states and seeds them on its first draw, so threads
 * share no random state.
 */
#include "common/thread/ThreadRandom.h"

#include "platform/crt/Random.h"

namespace {
thread_local uint32_t t_z = 0;
thread_local uint32_t t_w = 0;
thread_local bool t_seeded = false;
}  // namespace

uint32_t ThreadRandom() {
    if (!t_seeded) {
        t_seeded = true;
        t_w = uint32_t(plat::CrtRand());
        t_z = uint32_t(plat::CrtRand());
    }
    t_z = 36969u * (t_z & 0xffffu) + (t_z >> 16);
    t_w = 18000u * (t_w & 0xffffu) + (t_w >> 16);
    return (t_z << 16) + t_w;
}

int32_t RandomUpTo(int32_t n) {
    // n = 6 draws from 1 to 6 (range 6); n = -3 draws from -3 to 1 (range 5); n = 0 draws from 0
    // to 1.
    const int64_t low = n >= 1 ? 1 : n;
    const int64_t high = n >= 1 ? n : 1;
    const uint32_t range = uint32_t(high - low + 1);
    if (range == 0) return 0;
    return int32_t(low + int64_t(ThreadRandom() % range));
}
