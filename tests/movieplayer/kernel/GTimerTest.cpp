#include "movieplayer/kernel/GTimer.h"

#include <gtest/gtest.h>

#include "platform/time/Clock.h"

namespace {

TEST(GTimer, TicksAreMillisecondsTimesAThousandWithoutTheWrap) {
    plat::TestClock clock(5000);
    EXPECT_EQ(GTimer::GetTicks(), 5'000'000u);
    // Past the 32-bit millisecond wrap, elapsed times still come out right.
    clock.SetTicks(0xFFFFFFF0ull);
    const uint64_t before = GTimer::GetTicks();
    clock.Advance(0x20);
    EXPECT_EQ(GTimer::GetTicks() - before, 0x20u * 1000u);
    EXPECT_EQ(GTimer::GetTicks(), (0xFFFFFFF0ull + 0x20) * 1000);
}

TEST(GTimer, ProfileTicksDivideTheFrequencyBy7812) {
    struct Case {
        int64_t hz;
        uint64_t ms;
        uint64_t ticks;
    };
    const Case cases[] = {
        // 3,579,545 / 7812 = 458; one second of counts is 3,579,545 x 128 / 458.
        {3'579'545, 1000, 1'000'396},
        // Below 7812 Hz the divided frequency is 1: counter x 128.
        {5000, 1000, 5000u * 128},
        {5000, 2, 10u * 128},
    };
    for (const auto& c : cases) {
        plat::TestClock clock(c.ms);
        clock.SetPerformanceFrequency(c.hz);
        EXPECT_EQ(GTimer::GetProfileTicks(), c.ticks) << c.hz;
    }
}

}  // namespace
