#pragma once
// The C runtime's random numbers as the client's code expects them: the Windows runtime's
// linear congruential rule (state * 214013 + 2531011, result bits 16..30), 0 to 32767, with
// the state kept per thread and seeded to 1 in every new thread. glibc's rand is never used.
#include <cstdint>

namespace plat {

constexpr int kRandMax = 32767;

void CrtSrand(uint32_t seed);
int CrtRand();

}  // namespace plat
