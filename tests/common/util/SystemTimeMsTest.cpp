/*
 * Tests the conversion of a calendar time to milliseconds since the start of 1600, and the
 * difference of two such times. Failures return a code: 1 for a bad day, 2 for a bad month, 3 for
 * a year before 1600, 4 for a null pointer. Each failure also adds a weight to the process-wide
 * CalendarErrorWeight, so tests read it before and after a call and compare the increase. The
 * weights are 1 for day 0, 10 for a day past a month's end, 100 for February 30 in a leap year,
 * 1000 for a bad month, 10000 for an early year, and 100000 for a negative difference.
 */
#include "common/util/SystemTimeMs.h"

#include <gtest/gtest.h>

namespace {

plat::SystemTime Date(uint16_t y, uint16_t m, uint16_t d, uint16_t h = 0, uint16_t mi = 0,
                      uint16_t s = 0, uint16_t ms = 0) {
    // The field between month and day is always left 0 by this helper.
    return plat::SystemTime{y, m, 0, d, h, mi, s, ms};
}

// One day in milliseconds: 24 × 60 × 60 × 1000.
constexpr int64_t kDay = 86'400'000;

TEST(SystemTimeToMs, ConvertsAndWeighsErrors) {
    struct Case {
        const char* what;
        plat::SystemTime t;
        int code;
        int64_t ms;       // when code is 0
        uint32_t weight;  // added to the error weight
    };
    const Case cases[] = {
        {"epoch", Date(1600, 1, 1), 0, 0, 0},
        {"time of day", Date(1600, 1, 1, 1, 2, 3, 4), 0, 3'723'004, 0},
        // 1600 is a leap year: 366 days.
        {"1601-01-01", Date(1601, 1, 1), 0, 366 * kDay, 0},
        // 1600..1999: 400 years, 97 leap years; then Jan 31 + Feb 28 days before Feb 29.
        {"2000-02-29", Date(2000, 2, 29), 0, (400 * 365 + 97 + 31 + 28) * kDay, 0},
        {"2000-03-01", Date(2000, 3, 1), 0, (400 * 365 + 97 + 31 + 29) * kDay, 0},
        {"day 0", Date(2000, 5, 0), 1, 0, 1},
        {"month 0", Date(2000, 0, 5), 2, 0, 1000},
        {"month 13", Date(2000, 13, 5), 2, 0, 1000},
        {"1900-02-29, not leap", Date(1900, 2, 29), 1, 0, 10},
        {"2000-02-30, leap", Date(2000, 2, 30), 1, 0, 100},
        {"April 31", Date(2001, 4, 31), 1, 0, 10},
        {"year 1599", Date(1599, 1, 1), 3, 0, 10000},
    };
    for (const Case& c : cases) {
        const uint32_t before = CalendarErrorWeight();
        // Starting at -1 rather than 0 means a call that reports success without writing fails
        // even the epoch case.
        int64_t ms = -1;
        EXPECT_EQ(SystemTimeToMs(&c.t, &ms), c.code) << c.what;
        if (c.code == 0) {
            EXPECT_EQ(ms, c.ms) << c.what;
        }
        EXPECT_EQ(CalendarErrorWeight() - before, c.weight) << c.what;
    }
    int64_t ms;
    EXPECT_EQ(SystemTimeToMs(nullptr, &ms), 4);
}

TEST(SystemTimeDiffMs, GivesTheExactDifferenceOrAnErrorCode) {
    const plat::SystemTime a = Date(2024, 12, 31, 23, 59, 58, 7);
    const plat::SystemTime secondLater = Date(2024, 12, 31, 23, 59, 59, 7);
    const plat::SystemTime nextYear = Date(2025, 1, 1, 0, 0, 0, 7);

    EXPECT_EQ(SystemTimeDiffMs(&a, &a), 0);
    EXPECT_EQ(SystemTimeDiffMs(&secondLater, &a), 1000);
    // Across the year end, 23:59:58.007 to 00:00:00.007 of the next day is two seconds.
    EXPECT_EQ(SystemTimeDiffMs(&nextYear, &a), 2000);

    const uint32_t before = CalendarErrorWeight();
    // The later time goes first. Reversed, the result is negative and the weight rises by 100000,
    // but the difference is still returned.
    EXPECT_EQ(SystemTimeDiffMs(&a, &secondLater), -1000);
    EXPECT_EQ(CalendarErrorWeight() - before, 100'000u) << "an earlier first time is noted";

    const plat::SystemTime old = Date(1599, 6, 1);
    const plat::SystemTime badDay = Date(2024, 2, 0);
    // A first time before 1600 returns 4, the null-pointer code, while the same year as the second
    // argument returns conversion's own code 3.
    EXPECT_EQ(SystemTimeDiffMs(&old, &a), 4);
    EXPECT_EQ(SystemTimeDiffMs(nullptr, &a), 4);
    EXPECT_EQ(SystemTimeDiffMs(&a, nullptr), 4);
    EXPECT_EQ(SystemTimeDiffMs(&badDay, &a), 1);
    EXPECT_EQ(SystemTimeDiffMs(&a, &old), 3) << "the second argument's year is checked by conversion";
}

}  // namespace
