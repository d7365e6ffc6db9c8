/*
 * Draws every random number of the library from the platform C runtime generator, and saturates
 * doubles to int32 with NaN as 0.
 */
#include "engine/particles/FrkRandom.h"

#include <cmath>

#include "platform/crt/Random.h"

int32_t frkRand() { return plat::CrtRand(); }

int32_t frkToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

int32_t frkToInt(float v) { return frkToInt(double(v)); }
