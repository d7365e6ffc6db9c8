/*
 * Reproduces the Windows runtime's rand and srand with per-thread state.
 */
#include "platform/crt/Random.h"

namespace plat {
namespace {
thread_local uint32_t t_randState = 1;
}

void CrtSrand(uint32_t seed) { t_randState = seed; }

int CrtRand() {
    t_randState = t_randState * 214013u + 2531011u;
    return int((t_randState >> 16) & 0x7FFF);
}

}  // namespace plat
