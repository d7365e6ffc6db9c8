#pragma once
// The engine's process-wide diagnostic hooks, in one place:
// - the trace line (`QelDebugTrace`; the engine's own parts call it `QelDebugPrintHook`) and
//   a line of debug text on the screen (`QelDebugScreenText`);
// - thread-state markers (`QelMarkerHook`): a thread's marker id and a one-letter state;
// - the two exception hooks of worker threads: the filter that an exception caught in a
//   thread body goes through first (the start-up installs the crash reporter's), and what
//   runs after a thread has handled one.
// Each does nothing until a developer build, a tool or the start-up installs it; a call
// costs one load then.
#include <cstdint>
#include <span>

#include "platform/crash/Exception.h"
#include "platform/text/Format.h"

// A narrow printf-style pattern and its arguments.
using QelDebugTraceHook = void (*)(const char* format, std::span<const plat::FormatArg> args);
// A column and row of the screen's debug text grid, a narrow pattern and its one value (an
// integer or a real, as the pattern reads it).
using QelDebugScreenTextHook = void (*)(int32_t column, int32_t row, const char* format, plat::FormatArg value);
// A thread's marker id, a value (0 from every caller so far) and a one-letter state text.
using QelMarkerHookFn = void (*)(int32_t id, int32_t value, const char16_t* state);
// Sees an exception record in the Windows shape and answers EXCEPTION_EXECUTE_HANDLER (the
// thread handles it) or EXCEPTION_CONTINUE_SEARCH (it goes on to the process's handler).
using QelExceptionFilterHookFn = int32_t (*)(plat::EXCEPTION_POINTERS* pointers);
using QelPostExceptionHookFn = void (*)();

// Installs a hook; null removes it. Each answers the hook it replaced.
QelDebugTraceHook SetQelDebugTraceHook(QelDebugTraceHook hook);
QelDebugScreenTextHook SetQelDebugScreenTextHook(QelDebugScreenTextHook hook);
QelMarkerHookFn SetQelMarkerHook(QelMarkerHookFn hook);
QelExceptionFilterHookFn SetQelExceptionFilterHook(QelExceptionFilterHookFn hook);
QelPostExceptionHookFn SetQelPostExceptionHook(QelPostExceptionHookFn hook);
QelDebugTraceHook GetQelDebugTraceHook();
QelDebugScreenTextHook GetQelDebugScreenTextHook();
QelMarkerHookFn GetQelMarkerHook();
QelExceptionFilterHookFn GetQelExceptionFilterHook();
QelPostExceptionHookFn GetQelPostExceptionHook();

template <class... Args>
void QelDebugTrace(plat::AFormat<Args...> format, const Args&... args) {
    if (QelDebugTraceHook hook = GetQelDebugTraceHook()) {
        const auto packed = plat::MakeFormatArgs(args...);
        hook(format.Get(), packed);
    }
}

// The same hook under the name the engine's loaders and shaders use.
template <class... Args>
void QelDebugPrintHook(plat::AFormat<Args...> format, const Args&... args) {
    QelDebugTrace(format, args...);
}

inline void QelDebugScreenText(int32_t column, int32_t row, const char* format, int32_t value) {
    if (QelDebugScreenTextHook hook = GetQelDebugScreenTextHook()) hook(column, row, format, plat::MakeFormatArg(value));
}
inline void QelDebugScreenText(int32_t column, int32_t row, const char* format, float value) {
    if (QelDebugScreenTextHook hook = GetQelDebugScreenTextHook()) hook(column, row, format, plat::MakeFormatArg(value));
}

inline void QelMarkerHook(int32_t id, int32_t value, const char16_t* state) {
    if (QelMarkerHookFn hook = GetQelMarkerHook()) hook(id, value, state);
}
