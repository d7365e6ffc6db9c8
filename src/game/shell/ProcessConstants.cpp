/*
 * Seeds the C random generator from the current time, cut to 32 bits.
 */
#include "game/shell/ProcessConstants.h"

#include "platform/crt/Random.h"
#include "platform/time/Clock.h"

void SeedProcessRandom() { plat::CrtSrand(uint32_t(plat::Time64())); }
