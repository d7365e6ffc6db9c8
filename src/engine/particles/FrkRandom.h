#pragma once
// Every random value of the particle library comes from here, so a host (or a test) that
// seeds the C runtime's generator on its thread gets the same effect every time.
#include <cstdint>

int32_t frkRand();

// A value from a first bound a towards a second bound b: a + (r mod 100) x 0.01 x (b - a).
// It can equal a but never b, and b may be smaller than a.
inline float frkRandRange(float a, float b) { return a + float(frkRand() % 100) * 0.01f * (b - a); }

// Float-to-integer conversions of values that come from files or callers: NaN gives 0, a value
// out of range the nearest limit.
int32_t frkToInt(float v);
int32_t frkToInt(double v);
