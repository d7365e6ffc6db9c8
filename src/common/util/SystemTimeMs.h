#pragma once
// Calendar arithmetic of the shared library: a calendar time as milliseconds since
// 1600-01-01 00:00:00.000 (Gregorian), and the difference of two. Each failure adds its
// weight to a process-wide error weight.
#include <cstdint>

#include "platform/time/Clock.h"

constexpr int kSystemTimeBadDay = 1;
constexpr int kSystemTimeBadMonth = 2;
constexpr int kSystemTimeBadYear = 3;
constexpr int kSystemTimeMissing = 4;

// 0 on success with the milliseconds in *out, else one of the codes above.
int SystemTimeToMs(const plat::SystemTime* t, int64_t* out);

// a - b in milliseconds. A missing argument or a year of a before 1600 gives 4; a failed
// conversion gives its code. Error codes share the channel with small differences, so
// callers read the result as a sign and a magnitude only. A first time earlier than the
// second adds 100,000 to the error weight.
int64_t SystemTimeDiffMs(const plat::SystemTime* a, const plat::SystemTime* b);

uint32_t CalendarErrorWeight();
