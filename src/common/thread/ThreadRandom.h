#pragma once
// A fast random generator of each thread's own (multiply-with-carry on two 16-bit halves),
// seeded from the thread's first two C runtime rand() draws.
#include <cstdint>

uint32_t ThreadRandom();
// A uniformly drawn integer from 1 to n; for n below 1, from n to 1.
int32_t RandomUpTo(int32_t n);
