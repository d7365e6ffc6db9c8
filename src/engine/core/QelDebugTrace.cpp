/*
 * Keeps the five process-wide diagnostic hooks as atomic function pointers: each setter swaps in
 * the new hook and answers the one it replaced, and each getter loads the current one. The trace,
 * screen-text and marker getters load with relaxed order, since only the pointer itself is read;
 * the two exception getters use the default sequentially consistent order.
 */
#include "engine/core/QelDebugTrace.h"

#include <atomic>

namespace {

// All start null, so the header's wrappers skip the call until a hook is installed.
std::atomic<QelDebugTraceHook> g_trace{nullptr};
std::atomic<QelDebugScreenTextHook> g_screenText{nullptr};
std::atomic<QelMarkerHookFn> g_marker{nullptr};
std::atomic<QelExceptionFilterHookFn> g_exceptionFilter{nullptr};
std::atomic<QelPostExceptionHookFn> g_postException{nullptr};

}  // namespace

QelDebugTraceHook SetQelDebugTraceHook(QelDebugTraceHook hook) { return g_trace.exchange(hook); }

QelDebugScreenTextHook SetQelDebugScreenTextHook(QelDebugScreenTextHook hook) { return g_screenText.exchange(hook); }

QelMarkerHookFn SetQelMarkerHook(QelMarkerHookFn hook) { return g_marker.exchange(hook); }

QelExceptionFilterHookFn SetQelExceptionFilterHook(QelExceptionFilterHookFn hook) {
    return g_exceptionFilter.exchange(hook);
}

QelPostExceptionHookFn SetQelPostExceptionHook(QelPostExceptionHookFn hook) { return g_postException.exchange(hook); }

QelDebugTraceHook GetQelDebugTraceHook() { return g_trace.load(std::memory_order_relaxed); }

QelDebugScreenTextHook GetQelDebugScreenTextHook() { return g_screenText.load(std::memory_order_relaxed); }

QelMarkerHookFn GetQelMarkerHook() { return g_marker.load(std::memory_order_relaxed); }

QelExceptionFilterHookFn GetQelExceptionFilterHook() { return g_exceptionFilter.load(); }

QelPostExceptionHookFn GetQelPostExceptionHook() { return g_postException.load(); }
