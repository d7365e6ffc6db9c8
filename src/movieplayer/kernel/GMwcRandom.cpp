/*
 * Fills the eight lag slots from one 32-bit seed by successive xorshift steps, then resets the
 * carry and index before any output.
 */
#include "movieplayer/kernel/GMwcRandom.h"

#include "movieplayer/kernel/GTimer.h"

void GMwcRandom::SeedFromTicks() { SeedRandom(uint32_t(GTimer::GetTicks())); }

void GMwcRandom::SeedRandom(uint32_t seed) {
    uint32_t x = seed;
    for (auto& q : q_) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        q = x;
    }
    c_ = 362436;
    i_ = 7;
}

uint32_t GMwcRandom::NextRandom() {
    // Index 7 after seeding makes the first output use slot 0; the slots are then visited 0 to 7
    // in turn.
    i_ = (i_ + 1) & 7;
    const uint64_t t = 716514398ull * q_[i_] + c_;
    c_ = uint32_t(t >> 32);
    uint32_t x = uint32_t(t) + c_;
    if (x < c_) {
        ++x;
        ++c_;
    }
    q_[i_] = 0xFFFFFFFEu - x;
    return q_[i_];
}

GMwcRandom& GMwcRandom::Instance() {
    static GMwcRandom* instance = [] {
        static GMwcRandom r;
        r.SeedFromTicks();
        return &r;
    }();
    return *instance;
}
