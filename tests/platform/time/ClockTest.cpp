/*
 * Checks the platform clock functions against a TestClock, whose ticks the test sets and moves,
 * and once against the real clock. Each test makes a scoped TestClock and moves it with SetTicks,
 * Advance, Sleep, SetLocalTime or SetTimeZoneBias. It then reads the free functions, whose answers
 * follow that clock while it is in scope.
 */
#include "platform/time/Clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, TickDifferencesSurviveTheWrap) {
    struct Case {
        uint64_t then, now;
        uint32_t elapsed;
    };
    // The first case crosses the wrap. TimeGetTime keeps 32 bits, so then reads 0xFFFFFFF0 and now
    // reads 5, and 5 - 0xFFFFFFF0 modulo 2^32 is 0x15, or 21 ms.
    const Case cases[] = {
        {0xFFFFFFF0ull, 0x100000005ull, 0x15},  // reading wrapped between the two
        {100, 110, 10},
        {0xFFFFFFFFull, 0x100000000ull, 1},
    };
    for (const auto& c : cases) {
        plat::TestClock clock(c.then);
        const uint32_t a = plat::TimeGetTime();
        clock.SetTicks(c.now);
        const uint32_t b = plat::TimeGetTime();
        EXPECT_EQ(uint32_t(b - a), c.elapsed) << c.then;
        // Every case's elapsed time is small, so a subtraction that lost the wrap would show up
        // here as a huge value.
        EXPECT_LT(uint32_t(b - a), 100u);
        // A driven clock has no coarser tick: both readings agree.
        EXPECT_EQ(plat::TimeGetTimeCoarse(), b) << c.then;
    }
}

TEST(Clock, SleepAdvancesTheTestClock) {
    plat::TestClock clock(1000);
    // Under the test clock Sleep moves the ticks by its argument instead of waiting: 1000 + 35 is
    // 1035, and a zero sleep leaves them there.
    plat::Sleep(35);
    EXPECT_EQ(plat::GetTickCount(), 1035u);
    plat::Sleep(0);
    EXPECT_EQ(plat::GetTickCount64(), 1035u);
}

TEST(Clock, LocalTimeFollowsTheTestClock) {
    plat::TestClock clock(0);
    plat::SystemTime t{2012, 2, 0, 29, 23, 59, 59, 999};
    // The set time is one millisecond before midnight at the end of a leap-year February, so one
    // more millisecond must roll the day, the month and the weekday.
    clock.SetLocalTime(t);
    clock.Advance(1);
    plat::SystemTime now{};
    plat::GetLocalTime(&now);
    EXPECT_EQ(now.wYear, 2012);
    EXPECT_EQ(now.wMonth, 3);
    EXPECT_EQ(now.wDay, 1);
    EXPECT_EQ(now.wDayOfWeek, 4);  // 2012-03-01 was a Thursday
    EXPECT_EQ(now.wHour, 0);
    EXPECT_EQ(now.wMilliseconds, 0);
    EXPECT_EQ(plat::Time64(), 1330560000);
}

TEST(Clock, TheTestZoneBiasSeparatesLocalTimeFromUtc) {
    plat::TestClock clock(0);
    plat::SystemTime t{2012, 3, 0, 1, 0, 0, 0, 250};
    clock.SetLocalTime(t);
    EXPECT_EQ(plat::GetTimeZoneBiasMinutes(), 0);
    // With a zero bias, UTC and local time agree, and the 250 ms of the set time are kept.
    EXPECT_EQ(plat::TimeMilliseconds64(), 1330560000250);
    // Nine hours east of UTC: the same local time is nine hours earlier in UTC.
    clock.SetTimeZoneBias(-540);
    EXPECT_EQ(plat::GetTimeZoneBiasMinutes(), -540);
    // UTC is local time plus the bias: -540 minutes takes 9 × 3600000 ms off, while GetLocalTime
    // still reads the time that was set.
    EXPECT_EQ(plat::TimeMilliseconds64(), 1330560000250 - 9 * 3600000);
    EXPECT_EQ(plat::Time64(), 1330560000 - 9 * 3600);
    plat::SystemTime local{};
    plat::GetLocalTime(&local);
    EXPECT_EQ(local.wDay, 1);
    EXPECT_EQ(local.wHour, 0);
}

TEST(Clock, ANewTestClockStartsInUtc) {
    {
        plat::TestClock clock(0);
        // This bias belongs to a clock that is destroyed at the brace; a new clock must not
        // inherit it.
        clock.SetTimeZoneBias(120);
    }
    plat::TestClock clock(0);
    EXPECT_EQ(plat::GetTimeZoneBiasMinutes(), 0);
}

TEST(Clock, PerformanceCounterUsesTheTestFrequency) {
    plat::TestClock clock(2000);
    clock.SetPerformanceFrequency(3579545);
    EXPECT_EQ(plat::QueryPerformanceFrequency(), 3579545);
    // The counter is milliseconds times frequency over 1000: 2000 × 3579545 / 1000 is 7159090.
    EXPECT_EQ(plat::QueryPerformanceCounter(), 7159090);
}

TEST(Clock, RealClockMovesForward) {
    // No TestClock exists here, so the real clock is read and only loose bounds can be checked.
    const uint64_t a = plat::GetTickCount64();
    plat::Sleep(2);
    EXPECT_GE(plat::GetTickCount64(), a + 1);
    // The coarse reading shares the fine one's origin and is never ahead of it.
    const uint32_t coarse = plat::TimeGetTimeCoarse();
    const uint32_t fine = plat::TimeGetTime();
    // An unsigned difference below 2^31 means fine is at or after coarse, even across a wrap.
    EXPECT_LT(uint32_t(fine - coarse), 0x80000000u);
    plat::SystemTime t{};
    plat::GetLocalTime(&t);
    EXPECT_GE(t.wYear, 2024);
    // Milliseconds and seconds since 1970 tell the same time.
    const int64_t ms = plat::TimeMilliseconds64();
    // The two readings are taken one after the other, so the second may have ticked once between
    // them.
    EXPECT_LE(ms / 1000 - plat::Time64(), 1);
    EXPECT_GT(ms, int64_t(1700000000) * 1000);
}

}  // namespace
