/*
 * Writes log text to a UTF-16 file and, when enabled, to the debugger and a console. WriteLine and
 * WriteError build the whole line or block under the log's lock and hand it to WriteRaw in one
 * call, which keeps them from interleaving. The banners reach WriteRaw without taking the lock.
 * The newest log is published in a process-wide pointer until its destructor clears it.
 */
#include "common/log/MoLog.h"

#include <atomic>

#include "common/thread/QelAutoLock.h"
#include "platform/process/Console.h"
#include "platform/process/Process.h"
#include "platform/sync/Sync.h"
#include "platform/text/CodePage.h"
#include "platform/time/Clock.h"

namespace {

std::atomic<MoLog*> g_currentLog{nullptr};

constexpr std::u16string_view kLineEnd = u"\r\n";

}  // namespace

MoLog::MoLog(const MoString& name, const MoString& folder, bool echoToDebugger, bool echoToConsole)
    : name_(name), folder_(folder), echoToDebugger_(echoToDebugger), echoToConsole_(echoToConsole) {
    Open();
    g_currentLog.store(this);
}

MoLog::~MoLog() {
    if (file_.IsOpen()) {
        // A derived class's part is already destroyed here, so MoLog's own banner writer is called
        // instead of the virtual one.
        WriteEndBannerOwn();
        file_.Close();
    }
    // Nobody may reach the log through the current-log pointer once it is gone.
    MoLog* self = this;
    // Clears the pointer only if it still names this log, so a newer log stays current.
    g_currentLog.compare_exchange_strong(self, nullptr);
}

MoLog* MoLog::Current() { return g_currentLog.load(); }

bool MoLog::Open() {
    if (file_.IsOpen()) return false;
    if (!file_.Create(folder_ + name_)) return false;
    // The console is allocated once, and only after the file was created; if creation fails,
    // console echo stays off even when requested.
    if (echoToConsole_ && !consoleReady_) consoleReady_ = plat::AllocConsole();
    WriteBeginBanner();
    return true;
}

void MoLog::WriteRaw(std::u16string_view piece) {
    if (file_.IsOpen()) {
        file_.Write(piece);
        file_.Flush();
    }
    if (echoToDebugger_) plat::OutputDebugStringW(piece);
    if (echoToConsole_ && consoleReady_) {
        char bytes[kConsoleBytes];
        const MoString text(piece);
        // Converts to code page 949 into a 1024-byte buffer, cutting what does not fit, before
        // writing to the console.
        const size_t n = ConvertToNarrowCut(plat::kCp949, text.c_str(), bytes, sizeof bytes);
        plat::WriteConsoleA(std::string_view(bytes, n));
    }
}

MoString MoLog::DateTimeStamp() {
    plat::SystemTime t{};
    plat::GetLocalTime(&t);
    // Year modulo 100, so 2005 prints as "05".
    return FormatString(u" %02d/%02d/%02d %02d:%02d:%02d.%03d", t.wMonth, t.wDay, t.wYear % 100,
                        t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

void MoLog::WriteBeginBanner() {
    WriteRaw(u"\r\n\r\n::::Begin Log [" + name_ + u"]::::\r\n" + DateTimeStamp() + u"\r\n");
}

void MoLog::WriteEndBanner() { WriteEndBannerOwn(); }

void MoLog::WriteEndBannerOwn() {
    indent_ = 0;
    WriteRaw(u"\r\n\r\n::::End Log [" + name_ + u"]::::\r\n" + DateTimeStamp() + u"\r\n\r\n");
}

int MoLog::VPrintf(const char16_t* format, std::span<const plat::FormatArg> args) {
    char16_t buf[kPrintfUnits];
    buf[0] = 0;
    plat::VFormatW(buf, kPrintfUnits, format, args);
    buf[kPrintfUnits - 1] = 0;
    WriteLine(MoString(buf));
    return 0;
}

void MoLog::WriteLine(const MoString& text) {
    QelAutoLock guard(lock_, "MoLog", 495);
    // A negative indent counts as zero tabs; an indent of 3 gives three tabs.
    MoString line(size_t(indent_ > 0 ? indent_ : 0), u'\t');
    line += FormatString(u" (%d)", plat::GetCurrentThreadId());
    line += DateTimeStamp();
    line += u"  ";
    line += text;
    line += kLineEnd;
    WriteRaw(line);
}

void MoLog::WriteError(std::u16string_view function, int line, const MoString& description) {
    QelAutoLock guard(lock_, "MoLog", 510);
    // Each piece was formatted into a buffer of kErrorPieceUnits units.
    auto piece = [](MoString text) {
        // Each piece is cut to 511 units, so a long description loses its tail while the frame
        // lines stay whole.
        if (text.size() > kErrorPieceUnits - 1) text.resize(kErrorPieceUnits - 1);
        return text;
    };
    MoString block = u"\r\n----------------------[Error]----------------------\r\n";
    block += piece(plat::FormatW(u"Function: %s, Line: %d", function, line)) + u"\r\n";
    block += piece(plat::FormatW(u"Desc: %s", description)) + u"\r\n";
    block += u"---------------------------------------------------\r\n";
    WriteRaw(block);
}
