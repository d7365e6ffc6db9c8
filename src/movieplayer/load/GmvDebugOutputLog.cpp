#include "movieplayer/load/GmvDebugOutputLog.h"

#include "platform/process/Process.h"

void GmvDebugOutputLog::LogMessageVarg(int, const char* format, std::span<const plat::FormatArg> args) {
    char buffer[kBufferSize];
    const int n = plat::VFormatA(buffer, kBufferSize - 1, format, args);
    // A message that did not fit keeps its first 2047 bytes.
    buffer[n >= 0 && size_t(n) < kBufferSize - 1 ? size_t(n) : kBufferSize - 1] = 0;
    plat::OutputDebugStringA(buffer);
}
