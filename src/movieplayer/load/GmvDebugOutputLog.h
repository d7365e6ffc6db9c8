#pragma once
// The log every loader core starts with: each message, whatever its kind, is formatted into
// 2048 bytes (cut short when longer, always terminated) and written to the debugger output.
#include "movieplayer/load/GmvLogSink.h"

class GmvDebugOutputLog : public GmvLogSink {
public:
    static constexpr size_t kBufferSize = 2048;
    void LogMessageVarg(int kind, const char* format, std::span<const plat::FormatArg> args) override;
};
