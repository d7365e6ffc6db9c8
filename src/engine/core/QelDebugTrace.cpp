#include "engine/core/QelDebugTrace.h"

#include <atomic>

namespace {

std::atomic<QelDebugTraceHook> g_trace{nullptr};
std::atomic<QelDebugScreenTextHook> g_screenText{nullptr};

}  // namespace

QelDebugTraceHook SetQelDebugTraceHook(QelDebugTraceHook hook) { return g_trace.exchange(hook); }

QelDebugScreenTextHook SetQelDebugScreenTextHook(QelDebugScreenTextHook hook) { return g_screenText.exchange(hook); }

QelDebugTraceHook GetQelDebugTraceHook() { return g_trace.load(std::memory_order_relaxed); }

QelDebugScreenTextHook GetQelDebugScreenTextHook() { return g_screenText.load(std::memory_order_relaxed); }
