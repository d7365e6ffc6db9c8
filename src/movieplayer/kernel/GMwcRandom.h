#pragma once
#include <cstdint>

// The player's pseudo-random numbers: a complementary multiply-with-carry generator with a
// lag of 8, seeded at start from the kernel's tick count.
class GMwcRandom {
public:
    void SeedRandom(uint32_t seed);
    // Seeds from the low 32 bits of the kernel's tick count (GTimer::GetTicks).
    void SeedFromTicks();
    uint32_t NextRandom();
    const uint32_t* State() const { return q_; }

    // The process's generator, seeded from the low 32 bits of GTimer::GetTicks when first used.
    static GMwcRandom& Instance();

private:
    uint32_t q_[8] = {};
    uint32_t c_ = 362436;
    uint32_t i_ = 7;
};
