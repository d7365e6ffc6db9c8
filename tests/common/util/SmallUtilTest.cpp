/*
 * Tests two small helpers. RandomBetween must draw inclusively between its two bounds, whichever
 * comes first. FrameTimer must turn clock milliseconds into steps in seconds: across the 32-bit
 * wrap, while frozen at a chosen time, and while stopped. Each FrameTimer test builds a
 * plat::TestClock before the timer and moves time only through Advance.
 */
#include <gtest/gtest.h>

#include "common/util/FrameTimer.h"
#include "common/util/RandomBetween.h"
#include "platform/time/Clock.h"

namespace {

TEST(RandomBetween, DrawsBetweenTheBoundsInEitherOrder) {
    struct Case {
        int32_t base, other, low, high;
    };
    const Case cases[] = {
        {10, 10, 10, 10},
        {10, 12, 10, 12},
        {10, 8, 8, 10},  // the larger bound is the first one
        {-3, 3, -3, 3},
    };
    for (const Case& c : cases) {
        bool seenLow = false, seenHigh = false;
        // A thousand draws from a range of at most seven values make it near certain that both
        // ends appear, so an end the draw can never reach fails the test.
        for (int i = 0; i < 1000; ++i) {
            const int32_t v = RandomBetween(c.base, c.other);
            ASSERT_GE(v, c.low) << c.base << "," << c.other;
            ASSERT_LE(v, c.high) << c.base << "," << c.other;
            seenLow |= v == c.low;
            seenHigh |= v == c.high;
        }
        EXPECT_TRUE(seenLow && seenHigh) << c.base << "," << c.other;
    }
}

TEST(FrameTimer, StepsInSecondsAcrossTheClockWrapAndWhileFrozen) {
    plat::TestClock clock(0xFFFFFF00ull);
    FrameTimer timer;
    timer.Restart();
    // The clock starts 0x100 ms short of 2^32, so this advance wraps a 32-bit count to 250; the
    // step must still report the whole 256 + 250 = 506 ms.
    clock.Advance(0x100 + 250);  // past the 32-bit wrap
    EXPECT_DOUBLE_EQ(timer.Step(), (0x100 + 250) * 0.001);
    EXPECT_DOUBLE_EQ(timer.Step(), 0.0);

    // Freezing 40 ms after the last reading makes the next step report exactly 40 ms, however far
    // the clock itself moves meanwhile.
    timer.Freeze(timer.Last() + 40);
    clock.Advance(1000);
    EXPECT_DOUBLE_EQ(timer.Step(), 0.040);
    EXPECT_DOUBLE_EQ(timer.Step(), 0.0) << "a frozen timer sees no time pass";
    // Freeze(0) ends the freeze rather than freezing at zero, as the next step shows.
    timer.Freeze(0);
    clock.Advance(10);
    // From the frozen time to the clock: the 1000 ms passed while frozen less the 40 shown.
    EXPECT_DOUBLE_EQ(timer.Step(), (1000 + 10 - 40) * 0.001);
}

TEST(FrameTimer, AStoppedTimerStandsStillAndStartsAgainFromNow) {
    plat::TestClock clock(5000);
    FrameTimer timer;
    timer.Reset();
    EXPECT_EQ(timer.StartTime(), 5000u);
    clock.Advance(100);
    timer.Stop();
    clock.Advance(30000);  // a long load while stopped
    EXPECT_DOUBLE_EQ(timer.Step(), 0.100) << "a stopped timer reads the time it stopped at";
    EXPECT_DOUBLE_EQ(timer.Step(), 0.0);
    timer.Start();
    EXPECT_EQ(timer.StartTime(), 5000u + 30000u) << "the start moves by the time it stood still";
    clock.Advance(16);
    EXPECT_DOUBLE_EQ(timer.Step(), 0.016) << "the next step measures from the start, not from the stop";
}

}  // namespace
