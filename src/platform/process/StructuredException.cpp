/*
 * Records the code in an atomic that RaisedExceptionCode reads, writes one line with code and
 * flags to the debugger output, then aborts.
 */
#include "platform/process/StructuredException.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/process/Process.h"

namespace plat {
namespace {
std::atomic<uint32_t> g_raisedCode{0};
}

void RaiseException(uint32_t code, uint32_t flags) {
    // Stored before anything else, so a handler that runs during the abort already sees the code.
    g_raisedCode.store(code);
    char line[64];
    std::snprintf(line, sizeof line, "[EXCEPTION] code 0x%08X flags 0x%08X\n", code, flags);
    OutputDebugStringA(line);
    std::abort();
}

uint32_t RaisedExceptionCode() { return g_raisedCode.load(); }

}  // namespace plat
