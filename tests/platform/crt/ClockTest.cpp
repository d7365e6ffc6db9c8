/*
 * Checks that CrtClock counts milliseconds of the platform clock, driven here by a TestClock that
 * starts at 5000 and is advanced by 1234.
 */
#include "platform/crt/Clock.h"

#include <gtest/gtest.h>

#include "platform/time/Clock.h"

namespace {

TEST(CrtClock, CountsMillisecondsOfThePlatformClock) {
    plat::TestClock clock(5000);
    const int32_t start = plat::CrtClock();
    clock.Advance(1234);
    EXPECT_EQ(plat::CrtClock() - start, 1234);
    EXPECT_EQ(plat::kClocksPerSec, 1000);
}

}  // namespace
