#pragma once
// Structured exceptions as the client raises them for faults it detects itself (a smashed
// stack guard, a double free under the strict allocator). None of them is continuable:
// the process reports the code and ends through the crash path with a non-zero status.
#include <cstdint>

namespace plat {

constexpr uint32_t kExceptionNoncontinuable = 0x1;

// Writes "[EXCEPTION] code 0x%08X flags 0x%08X" to the debugger output and ends the process
// (abnormally, so that a crash handler or the sanitizer's report sees it).
[[noreturn]] void RaiseException(uint32_t code, uint32_t flags);

// The code of the exception being raised, 0 when none; a crash handler reads it while the
// process ends.
uint32_t RaisedExceptionCode();

}  // namespace plat
