#pragma once
// The engine log: a MoLog reached through a process-wide log holder, and QelLogPrintf, the
// one printf-style call through which the engine, the game and the shared libraries write
// their diagnostic lines. Nothing is written while the holder holds no log, so no caller
// has to check. The application owns two holders (the main log and a second log) and
// publishes each; it lives above this library, while the libraries here already log.
#include <atomic>
#include <span>
#include <string_view>

#include "common/log/MoLog.h"
#include "platform/text/Format.h"

class QelLog : public MoLog {
public:
    using MoLog::MoLog;
};

class QelLogHolder {
public:
    QelLogHolder() = default;
    ~QelLogHolder() { Delete(); }
    QelLogHolder(const QelLogHolder&) = delete;
    QelLogHolder& operator=(const QelLogHolder&) = delete;

    // Creates the log unless the holder already holds one (the first log stays).
    void Create(const MoString& name, const MoString& folder, bool echoToDebugger, bool echoToConsole);
    // Deletes the log (its file gets the end banner and is closed); later lines are dropped.
    void Delete();
    // Forgets the log without deleting it and returns it: later lines are dropped while a
    // thread that is writing now keeps a live object (the crash handler closes the game
    // log for copying this way).
    QelLog* Release() { return log_.exchange(nullptr); }
    QelLog* Get() const { return log_.load(); }
    void WriteError(std::u16string_view function, int line, const MoString& description);

private:
    std::atomic<QelLog*> log_{nullptr};
};

// The published holders that QelLogPrintf and its second-log twin write through. While a
// main holder is published, a message box shown without a display is logged through it.
void PublishMainLogHolder(QelLogHolder* holder);
void PublishSecondLogHolder(QelLogHolder* holder);
QelLogHolder* MainLogHolder();
QelLogHolder* SecondLogHolder();

// An error entry in the main log (MoLog::WriteError); nothing without a log.
void QelLogWriteError(std::u16string_view function, int line, const MoString& description);

// Writes an already formatted text as one line; nothing without a log.
void QelLogWrite(QelLogHolder* holder, const MoString& text);

// Formats into at most 4095 units (a longer message is cut, never rejected) and writes one
// line to the main log.
void VQelLogPrintf(QelLogHolder* holder, const char16_t* format, std::span<const plat::FormatArg> args);
template <class... Args>
void QelLogPrintf(plat::WFormat<Args...> format, const Args&... args) {
    const auto packed = plat::MakeFormatArgs(args...);
    VQelLogPrintf(MainLogHolder(), format.Get(), packed);
}
template <class... Args>
void QelLogPrintfSecond(plat::WFormat<Args...> format, const Args&... args) {
    const auto packed = plat::MakeFormatArgs(args...);
    VQelLogPrintf(SecondLogHolder(), format.Get(), packed);
}
