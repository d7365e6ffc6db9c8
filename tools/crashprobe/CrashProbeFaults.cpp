#include "crashprobe/CrashProbeFaults.h"

#include <cstdlib>
#include <stdexcept>

// The sanitizers would report these faults themselves before the hardware does; the probe
// wants the hardware fault. An opaque null keeps the compiler from seeing the null.
#define PROBE_FAULT __attribute__((noinline, no_sanitize_address, no_sanitize_undefined))

namespace {
int* volatile g_null = nullptr;
volatile int g_zero = 0;
volatile int g_sink = 0;
volatile int g_depthLimit = 0x7FFFFFFF;
}  // namespace

PROBE_FAULT void CrashProbeNullWrite() {
    *g_null = 0x1234;
}

PROBE_FAULT void CrashProbeNullRead() {
    g_sink = *g_null;
}

PROBE_FAULT void CrashProbeDivideByZero() {
    volatile int a = 7;
    g_sink = a / g_zero;
}

PROBE_FAULT void CrashProbeAbort() {
    std::abort();
}

namespace {
PROBE_FAULT int Recurse(int depth) {
    volatile char frame[4096];
    frame[0] = char(depth);
    frame[sizeof frame - 1] = char(depth);
    // Not a tail call: the frame stays until the stack runs out.
    if (depth >= g_depthLimit) return 0;
    return Recurse(depth + 1) + frame[depth % sizeof frame];
}
}  // namespace

PROBE_FAULT void CrashProbeStackOverflow() {
    g_sink = Recurse(0);
}

void CrashProbeThrow() {
    throw std::runtime_error("crashprobe: a C++ exception that nothing catches");
}
