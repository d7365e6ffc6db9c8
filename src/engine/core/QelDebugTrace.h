#pragma once
// The engine's two debug hooks: a trace line and a line of debug text on the screen. Both do
// nothing until a developer build or a tool installs them; the calls cost one load then.
#include <cstdint>
#include <span>

#include "platform/text/Format.h"

// A narrow printf-style pattern and its arguments.
using QelDebugTraceHook = void (*)(const char* format, std::span<const plat::FormatArg> args);
// A column and row of the screen's debug text grid, a narrow pattern and its one value.
using QelDebugScreenTextHook = void (*)(int32_t column, int32_t row, const char* format, int32_t value);

// Installs a hook; null removes it. Each answers the hook it replaced.
QelDebugTraceHook SetQelDebugTraceHook(QelDebugTraceHook hook);
QelDebugScreenTextHook SetQelDebugScreenTextHook(QelDebugScreenTextHook hook);
QelDebugTraceHook GetQelDebugTraceHook();
QelDebugScreenTextHook GetQelDebugScreenTextHook();

template <class... Args>
void QelDebugTrace(const char* format, const Args&... args) {
    if (QelDebugTraceHook hook = GetQelDebugTraceHook()) {
        const auto packed = plat::MakeFormatArgs(args...);
        hook(format, packed);
    }
}

inline void QelDebugScreenText(int32_t column, int32_t row, const char* format, int32_t value) {
    if (QelDebugScreenTextHook hook = GetQelDebugScreenTextHook()) hook(column, row, format, value);
}
