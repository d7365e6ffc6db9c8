/*
 * Converts a calendar time to milliseconds since 1600-01-01 by counting whole days and then adding
 * the time of day. Each rejected time returns a code and adds a weight to one process-wide atomic
 * tally, which CalendarErrorWeight reads.
 */
#include "common/util/SystemTimeMs.h"

#include <atomic>

namespace {

std::atomic<uint32_t> g_errorWeight{0};

// Relaxed ordering is enough because the weight is a lone tally ordered with nothing else; it
// wraps modulo 2^32.
void AddWeight(uint32_t w) { g_errorWeight.fetch_add(w, std::memory_order_relaxed); }

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int MonthDays(int64_t year, int month) {
    return month == 2 && IsLeap(year) ? 29 : kMonthDays[month - 1];
}

// Leap years in [1600, year).
int64_t LeapYearsSince1600(int64_t year) {
    // Example: year 2001 gives upTo(2000) 485 minus upTo(1599) 387, so 98 leap years from 1600
    // through 2000.
    const int64_t n = year - 1;
    auto upTo = [](int64_t y) { return y / 4 - y / 100 + y / 400; };
    return upTo(n) - upTo(1599);
}

}  // namespace

int SystemTimeToMs(const plat::SystemTime* t, int64_t* out) {
    if (!t || !out) return kSystemTimeMissing;
    if (t->wDay == 0) {
        AddWeight(1);
        return kSystemTimeBadDay;
    }
    // Checked before the day limit because MonthDays indexes kMonthDays with month - 1.
    if (t->wMonth == 0 || t->wMonth > 12) {
        AddWeight(1000);
        return kSystemTimeBadMonth;
    }
    if (t->wDay > MonthDays(t->wYear, t->wMonth)) {
        AddWeight(IsLeap(t->wYear) ? 100 : 10);
        return kSystemTimeBadDay;
    }
    if (t->wYear < 1600) {
        AddWeight(10000);
        return kSystemTimeBadYear;
    }
    // Example: 1600-03-01 gives 0 years, 0 leap days and 31 + 29 month days, so 60 days, or
    // 5,184,000,000 ms.
    int64_t days = (int64_t(t->wYear) - 1600) * 365 + LeapYearsSince1600(t->wYear);
    for (int m = 1; m < t->wMonth; ++m) days += MonthDays(t->wYear, m);
    days += t->wDay - 1;
    *out = days * 86'400'000 + int64_t(t->wHour) * 3'600'000 + int64_t(t->wMinute) * 60'000 +
           int64_t(t->wSecond) * 1000 + t->wMilliseconds;
    return 0;
}

int64_t SystemTimeDiffMs(const plat::SystemTime* a, const plat::SystemTime* b) {
    // Only a's year is screened here, giving 4; a b before 1600 fails in its conversion and gives
    // 3.
    if (!a || !b || a->wYear < 1600) return kSystemTimeMissing;
    int64_t ma = 0, mb = 0;
    if (int r = SystemTimeToMs(a, &ma)) return r;
    if (int r = SystemTimeToMs(b, &mb)) return r;
    // An earlier first time is worth noting, but the difference stays exact: one
    // millisecond less would make "one second earlier" read as -1001.
    if (ma < mb) AddWeight(100'000);
    return ma - mb;
}

uint32_t CalendarErrorWeight() { return g_errorWeight.load(std::memory_order_relaxed); }
