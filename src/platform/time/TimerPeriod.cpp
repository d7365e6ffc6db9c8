/*
 * Checks requested timer periods against the 1..1000 ms range, changing nothing.
 */
#include "platform/time/TimerPeriod.h"

namespace plat {

uint32_t timeBeginPeriod(uint32_t periodMs) {
    return periodMs >= 1 && periodMs <= 1000 ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

uint32_t timeEndPeriod(uint32_t periodMs) { return timeBeginPeriod(periodMs); }

}  // namespace plat
