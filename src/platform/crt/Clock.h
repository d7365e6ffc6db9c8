#pragma once
// The C runtime's `clock` with the meaning the client's code gives it: milliseconds since
// the process started (on Linux the C library's clock counts processor time instead). It
// reads the platform clock, so tests drive it; the start is the first reading.
#include <cstdint>

namespace plat {

constexpr int32_t kClocksPerSec = 1000;

int32_t CrtClock();

}  // namespace plat
