#pragma once
// The multimedia timer's resolution. The platform clock always counts whole milliseconds,
// so asking for 1 ms is granted at once and changes nothing.
#include <cstdint>

namespace plat {

constexpr uint32_t TIMERR_NOERROR = 0;
constexpr uint32_t TIMERR_NOCANDO = 97;

// Periods of 1 to 1000 ms are accepted; others answer TIMERR_NOCANDO.
uint32_t timeBeginPeriod(uint32_t periodMs);
uint32_t timeEndPeriod(uint32_t periodMs);

}  // namespace plat
