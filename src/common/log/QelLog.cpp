/*
 * A holder owns at most one QelLog, made on the first Create and freed by Delete. Two process-wide
 * pointers publish a main holder and a second holder. The free functions route text through a
 * holder and drop it silently when the holder or its log is missing.
 */
#include "common/log/QelLog.h"

#include <atomic>

#include "common/memory/TracedAlloc.h"
#include "platform/process/Process.h"

namespace {
std::atomic<QelLogHolder*> g_mainHolder{nullptr};
std::atomic<QelLogHolder*> g_secondHolder{nullptr};

constexpr size_t kLineUnits = 4096;
}  // namespace

void QelLogHolder::Create(const MoString& name, const MoString& folder, bool echoToDebugger,
                          bool echoToConsole) {
    // A second Create keeps the existing log and ignores the new arguments.
    if (log_.load()) return;
    log_ = new (__FILE__, __LINE__) QelLog(name, folder, echoToDebugger, echoToConsole);
}

// Exchanging first means a repeated Delete frees nothing twice.
void QelLogHolder::Delete() { delete log_.exchange(nullptr); }

void QelLogHolder::WriteError(std::u16string_view function, int line, const MoString& description) {
    if (QelLog* log = log_.load()) log->WriteError(function, line, description);
}

void PublishMainLogHolder(QelLogHolder* holder) {
    g_mainHolder.store(holder);
    // A message box that nobody can see (no display) leaves its text in the main log.
    if (holder)
        plat::SetMessageBoxLogHook([](std::u16string_view text, std::u16string_view caption) {
            QelLogPrintf(u"[MessageBox] %s: %s", caption, text);
        });
    else
        plat::SetMessageBoxLogHook(nullptr);
}
void PublishSecondLogHolder(QelLogHolder* holder) { g_secondHolder.store(holder); }
QelLogHolder* MainLogHolder() { return g_mainHolder.load(); }
QelLogHolder* SecondLogHolder() { return g_secondHolder.load(); }

void QelLogWriteError(std::u16string_view function, int line, const MoString& description) {
    if (QelLogHolder* holder = MainLogHolder()) holder->WriteError(function, line, description);
}

void QelLogWrite(QelLogHolder* holder, const MoString& text) {
    // Unlike VQelLogPrintf, this writes the text whole, with no length cut.
    if (QelLog* log = holder ? holder->Get() : nullptr) log->WriteLine(text);
}

void VQelLogPrintf(QelLogHolder* holder, const char16_t* format, std::span<const plat::FormatArg> args) {
    QelLog* log = holder ? holder->Get() : nullptr;
    if (!log) return;
    char16_t buf[kLineUnits];
    buf[0] = 0;
    plat::VFormatW(buf, kLineUnits, format, args);
    // Text beyond 4095 units is cut; the forced zero ends the buffer either way.
    buf[kLineUnits - 1] = 0;
    log->WriteLine(MoString(buf));
}

