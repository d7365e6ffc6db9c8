#include "common/thread/ThreadRandom.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/crt/Random.h"
#include "platform/sync/Sync.h"

namespace {

// Runs `body` on a new thread, where the C runtime's rand state starts at seed 1.
template <typename F>
void OnNewThread(F body) {
    plat::Thread t;
    ASSERT_TRUE(t.Start([&] {
        body();
        return 0u;
    }));
    t.Wait();
}

// The generator's rule worked by hand: seeded with w from the first rand() and z from the
// second, z' = 36969 (z mod 2^16) + z div 2^16, w' = 18000 (w mod 2^16) + w div 2^16,
// result z' * 2^16 + w' mod 2^32.
uint32_t FirstValueFor(uint32_t w, uint32_t z) {
    const uint64_t z1 = 36969ull * (z & 0xffff) + (z >> 16);
    const uint64_t w1 = 18000ull * (w & 0xffff) + (w >> 16);
    return uint32_t((z1 << 16) + w1);
}

TEST(ThreadRandom, FirstValueComesFromTheThreadsFirstTwoRandDraws) {
    // Seed 1 gives the rand() draws 41 and 18467: z' = 682706523, w' = 738000.
    EXPECT_EQ(FirstValueFor(41, 18467), uint32_t(682706523ull * 65536 + 738000));
    uint32_t first = 0;
    OnNewThread([&] { first = ThreadRandom(); });
    EXPECT_EQ(first, FirstValueFor(41, 18467));

    uint32_t seeded = 0;
    OnNewThread([&] {
        plat::CrtSrand(7);
        seeded = ThreadRandom();
    });
    // The Windows rand rule from seed 7 gives the two draws.
    uint32_t s = 7;
    auto rnd = [&] {
        s = s * 214013u + 2531011u;
        return (s >> 16) & 0x7fff;
    };
    const uint32_t w = rnd(), z = rnd();
    EXPECT_EQ(seeded, FirstValueFor(w, z));
}

TEST(ThreadRandom, TwoThreadsDrawIndependentSequences) {
    std::vector<uint32_t> a, b;
    plat::Thread ta, tb;
    ta.Start([&] {
        for (int i = 0; i < 64; ++i) a.push_back(ThreadRandom());
        return 0u;
    });
    tb.Start([&] {
        for (int i = 0; i < 64; ++i) b.push_back(ThreadRandom());
        return 0u;
    });
    ta.Wait();
    tb.Wait();
    // Both start from seed 1 and neither disturbs the other, so they match step for step.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[0], FirstValueFor(41, 18467));
}

TEST(RandomUpTo, StaysWithinItsRange) {
    struct Case {
        int32_t n, low, high;
    };
    const Case cases[] = {{1, 1, 1}, {0, 0, 1}, {-2, -2, 1}, {6, 1, 6}};
    for (const Case& c : cases) {
        bool seenLow = false, seenHigh = false;
        for (int i = 0; i < 2000; ++i) {
            const int32_t v = RandomUpTo(c.n);
            ASSERT_GE(v, c.low) << c.n;
            ASSERT_LE(v, c.high) << c.n;
            seenLow |= v == c.low;
            seenHigh |= v == c.high;
        }
        EXPECT_TRUE(seenLow && seenHigh) << c.n;
    }
}

}  // namespace
