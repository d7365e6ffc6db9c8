#pragma once
// State 4: where loader and movie messages go. One operation: a message of a kind with a
// printf-style pattern and its captured arguments. The helpers pass the kinds of errors,
// warnings and messages.
#include <cstdint>
#include <span>

#include "movieplayer/load/GmvStateRefBase.h"
#include "platform/text/Format.h"

enum GmvLogMessageKind : int {
    LogKind_Error = 16,
    LogKind_Warning = 17,
    LogKind_Message = 18,
    LogKind_ScriptError = 32,
    LogKind_ScriptWarning = 33,
    LogKind_Parse = 48,
};

class GmvLogSink : public GmvStateRefBase {
public:
    GmvLogSink() : GmvStateRefBase(State_Log) {}
    ~GmvLogSink() override;

    virtual void LogMessageVarg(int kind, const char* format, std::span<const plat::FormatArg> args) = 0;

    template <class... Args>
    void LogMessageByType(int kind, plat::AFormat<Args...> format, const Args&... args) {
        const auto packed = plat::MakeFormatArgs(args...);
        LogMessageVarg(kind, format.Get(), packed);
    }
    template <class... Args>
    void LogError(plat::AFormat<Args...> format, const Args&... args) {
        LogMessageByType(LogKind_Error, format, args...);
    }
    template <class... Args>
    void LogWarning(plat::AFormat<Args...> format, const Args&... args) {
        LogMessageByType(LogKind_Warning, format, args...);
    }
    template <class... Args>
    void LogMessage(plat::AFormat<Args...> format, const Args&... args) {
        LogMessageByType(LogKind_Message, format, args...);
    }
};
