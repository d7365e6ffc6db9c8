/*
 * Checks that CrtRand reproduces the Windows runtime's rand sequence and that its state is kept
 * per thread, with each new thread starting as if seeded with 1.
 */
#include "platform/crt/Random.h"

#include <gtest/gtest.h>

#include "platform/sync/Sync.h"

namespace {

TEST(CrtRand, FollowsTheWindowsRuntimeRule) {
    // Worked out from state = state * 214013 + 2531011, result = (state >> 16) & 0x7FFF:
    // seed 1 -> 2531011+214013 = 2745024 -> 41; then 18467, 6334.
    plat::CrtSrand(1);
    EXPECT_EQ(plat::CrtRand(), 41);
    EXPECT_EQ(plat::CrtRand(), 18467);
    EXPECT_EQ(plat::CrtRand(), 6334);
    plat::CrtSrand(0);
    EXPECT_EQ(plat::CrtRand(), 38);  // 2531011 >> 16
}

TEST(CrtRand, EachThreadStartsAtSeedOne) {
    plat::CrtSrand(12345);
    plat::CrtRand();
    int first = -1;
    plat::Thread t;
    t.Start([&] {
        first = plat::CrtRand();
        return 0u;
    });
    t.Wait();
    // 41 is the first value after seed 1, so the main thread's seed 12345 did not reach the new
    // thread.
    EXPECT_EQ(first, 41);
}

}  // namespace
