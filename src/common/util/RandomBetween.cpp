/*
 * Picks a value between the two bounds in 64-bit arithmetic, so even the INT32_MIN to INT32_MAX
 * span cannot overflow.
 */
#include "common/util/RandomBetween.h"

#include "platform/crt/Random.h"

int32_t RandomBetween(int32_t base, int32_t other) {
    if (base == other) return base;
    const int64_t low = base < other ? base : other;
    const int64_t span = (base < other ? int64_t(other) - base : int64_t(base) - other) + 1;
    return int32_t(low + plat::CrtRand() % span);
}
