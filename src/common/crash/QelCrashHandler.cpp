/*
 * Installs a process-wide unhandled-exception filter that reports only the first fault. On that
 * fault it fills a preallocated CrashDump with the registers, code bytes, stack and frames, and
 * writes it to a file named by FormatCrashDumpName. It then fills the report-process slots with
 * the dump path, the process id and the log path, and starts that process. The constructor
 * prepares every buffer, path, system fact and the report process before it arms the state, so the
 * filter only fills and writes. One atomic state picks the reporting thread. The user report, zone
 * pair and crash notice are globals that any thread may set and that the filter reads.
 */
#include "common/crash/QelCrashHandler.h"

#include <atomic>
#include <cstring>

#include "common/crash/CrashDump.h"
#include "common/crash/CrashDumpName.h"
#include "common/crash/QelCrashReport.h"
#include "common/io/ByteWriter.h"
#include "common/log/QelLog.h"
#include "platform/crash/ReportProcess.h"
#include "platform/crash/SafeMemory.h"
#include "platform/crash/SignalSafe.h"
#include "platform/crash/StackWalk.h"
#include "platform/process/MemoryStatus.h"
#include "platform/sync/Sync.h"
#include "platform/sys/SystemInfo.h"
#include "platform/text/Unicode.h"

namespace {

// The filter state: armed, handled, or 2 + the id of the thread whose report is running.
constexpr int64_t kStateArmed = QelCrashHandler::kArmed;
constexpr int64_t kStateHandled = QelCrashHandler::kHandled;
// Starts at handled, so ExceptionFilter ends the process at once until the constructor arms it; a
// report in progress stores 2 + the thread id, which never equals either constant.
std::atomic<int64_t> g_state{kStateHandled};
std::atomic<QelCrashHandler*> g_instance{nullptr};
std::atomic<uint32_t> g_zoneTo{0};
std::atomic<uint32_t> g_zoneBefore{0};
std::atomic<QelCrashHandler::CrashNotice> g_notice{nullptr};

// Guards g_userReport and g_userUnits together, so a reader never sees new text with an old
// length.
std::atomic_flag g_userLock = ATOMIC_FLAG_INIT;
char16_t g_userReport[CrashDump::kMaxUserReportUnits];
uint32_t g_userUnits = 0;

// Everything the filter writes lives here, made before any fault: the handler allocates
// nothing.
constexpr size_t kPathBytes = plat::kReportSlotBytes;
// Fixed-size globals, so the filter writes into memory reserved before any fault.
CrashDump g_dump;
ByteWriter g_writer;
plat::StackFrame g_frames[CrashDump::kMaxFrames];
char g_basePath[kPathBytes];
char g_dumpPath[kPathBytes];
char g_logPath[kPathBytes];

// The slot order is the argument order that ParseCrashReportCommandLine reads after the switch:
// dump path, process id, log path.
enum ReportSlot : size_t { kSlotDump, kSlotPid, kSlotLog, kSlotCount };

// Copies at most size - 1 bytes and always terminates, so `size` must be at least 1; longer text
// is cut.
void CopyText(char* dst, size_t size, const char* src) {
    size_t n = 0;
    while (src[n] && n + 1 < size) {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = 0;
}

// UTF-16 to UTF-8 without allocating; stops where `out` is full.
size_t AppendUtf8(char* out, size_t size, size_t at, const char16_t* s, size_t units) {
    for (size_t i = 0; i < units; ++i) {
        uint32_t c = s[i];
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, written as 4 bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        char buf[4];
        size_t n;
        if (c < 0x80) {
            buf[0] = char(c);
            n = 1;
        } else if (c < 0x800) {
            buf[0] = char(0xC0 | (c >> 6));
            buf[1] = char(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            buf[0] = char(0xE0 | (c >> 12));
            buf[1] = char(0x80 | ((c >> 6) & 0x3F));
            buf[2] = char(0x80 | (c & 0x3F));
            n = 3;
        } else {
            buf[0] = char(0xF0 | (c >> 18));
            buf[1] = char(0x80 | ((c >> 12) & 0x3F));
            buf[2] = char(0x80 | ((c >> 6) & 0x3F));
            buf[3] = char(0x80 | (c & 0x3F));
            n = 4;
        }
        // Stops before the first character that does not fit with its terminator, so a multi-byte
        // sequence is never split.
        if (at + n + 1 > size) break;
        std::memcpy(out + at, buf, n);
        at += n;
    }
    if (size) out[at < size ? at : size - 1] = 0;
    // The returned length can be passed back as `at` to append more, as RunReportProcess does for
    // folder and name.
    return at;
}

void CaptureUserReport(CrashDump& d) {
    d.userReportUnits = 0;
    // The faulting thread may be the one storing a report: then there is none to take.
    for (int i = 0; i < 1000; ++i) {
        if (!g_userLock.test_and_set(std::memory_order_acquire)) {
            std::memcpy(d.userReport, g_userReport, g_userUnits * sizeof(char16_t));
            d.userReportUnits = g_userUnits;
            g_userLock.clear(std::memory_order_release);
            return;
        }
    }
}

void CaptureFault(CrashDump& d, const plat::EXCEPTION_POINTERS& p) {
    const plat::CONTEXT& c = *p.ContextRecord;
    d.record = *p.ExceptionRecord;
    // The count is clamped so that code reading the dump's parameters cannot index past the
    // record's fixed array.
    if (d.record.NumberParameters > plat::EXCEPTION_MAXIMUM_PARAMETERS)
        d.record.NumberParameters = plat::EXCEPTION_MAXIMUM_PARAMETERS;
    CrashDumpRegisters& g = d.registers;
    g = CrashDumpRegisters{c.Rax, c.Rbx, c.Rcx, c.Rdx, c.Rsi, c.Rdi, c.Rbp, c.Rsp, c.R8, c.R9, c.R10,
                           c.R11, c.R12, c.R13, c.R14, c.R15, c.Rip, c.EFlags, c.SegCs, c.SegSs};

    d.ipReadable = 0;
    // Bit i of ipReadable marks whether byte i at the faulting instruction could be read; if only
    // the first 5 could, the mask is 0x001F and the rest stay 0.
    for (int i = 0; i < 16; ++i) {
        d.ipBytes[i] = 0;
        if (plat::ReadOwnMemory(c.Rip + uint64_t(i), &d.ipBytes[i], 1) == 1) d.ipReadable |= uint16_t(1u << i);
    }

    uint64_t limit = CrashDump::kMaxStackBytes;
    uint64_t low = 0;
    uint64_t high = 0;
    // When the stack pointer lies inside the thread's stack, the read is cut at the stack top;
    // with 0x3000 bytes left, at most 12288 bytes are read.
    if (plat::CurrentThreadStackBounds(&low, &high) && c.Rsp >= low && c.Rsp < high && high - c.Rsp < limit)
        limit = high - c.Rsp;
    d.stackAddress = c.Rsp;
    d.stackBytes = uint32_t(plat::ReadOwnMemory(c.Rsp, d.stack, size_t(limit)));
    if (d.stackBytes == 0) {
        // A stack overflow leaves the stack pointer on the guard page: show the stack from
        // the first page above it.
        constexpr uint64_t kPage = 4096;
        // Rounds up to the next page boundary: a stack pointer of 0x10000F80 gives 0x10001000.
        d.stackAddress = (c.Rsp + kPage) & ~(kPage - 1);
        d.stackBytes = uint32_t(plat::ReadOwnMemory(d.stackAddress, d.stack, CrashDump::kMaxStackBytes));
    }

    const size_t frames = plat::WalkStack(c, g_frames, CrashDump::kMaxFrames);
    d.frameCount = uint32_t(frames);
    for (size_t i = 0; i < frames; ++i) {
        d.frames[i].ip = g_frames[i].ip;
        d.frames[i].offset = g_frames[i].offset;
        CopyDumpText(d.frames[i].name, CrashDumpFrame::kNameBytes, g_frames[i].name,
                     std::strlen(g_frames[i].name));
    }
}

bool WriteDump(plat::EXCEPTION_POINTERS* pointers) {
    CrashDump& d = g_dump;
    const bool record = pointers && pointers->ExceptionRecord && pointers->ContextRecord;
    d.hasRecord = record;
    d.processId = plat::GetCurrentProcessId();
    d.threadId = plat::CurrentThreadIdSignalSafe();
    plat::GetLocalTimeSignalSafe(&d.localTime);
    if (record) {
        CaptureFault(d, *pointers);
    } else {
        d.record = plat::EXCEPTION_RECORD{};
        d.registers = CrashDumpRegisters{};
        d.ipReadable = 0;
        d.stackAddress = 0;
        d.stackBytes = 0;
        d.frameCount = 0;
    }
    d.residentBytes = plat::ResidentBytesSignalSafe();
    CaptureUserReport(d);
    d.moduleCount = 0;

    const char* function = nullptr;
    // With no record the name stays null. With a record but no frames it is empty. Otherwise it is
    // the last frame's name.
    if (record) function = d.frameCount ? d.frames[d.frameCount - 1].name : "";
    FormatCrashDumpName(g_dumpPath, sizeof g_dumpPath, function, g_basePath, g_zoneTo.load(), g_zoneBefore.load(),
                        d.localTime);

    g_writer.Clear();
    // The constructor reserves this capacity. Without that, no dump is written and the filter
    // answers EXCEPTION_CONTINUE_SEARCH.
    if (g_writer.Capacity() < CrashDumpMaxBytes()) return false;  // never prepared
    WriteCrashDump(g_writer, d);
    return plat::WriteFileSignalSafe(g_dumpPath, g_writer.Bytes().data(), g_writer.Size());
}

void RunReportProcess() {
    // The game log is closed for copying: later lines are dropped; a thread that is
    // writing one now keeps a live object.
    g_logPath[0] = 0;
    // Release takes the log from its holder, and the folder and name are joined into one UTF-8
    // path. Without a holder or a log, the log slot stays empty, which the report process takes as
    // no log.
    if (QelLogHolder* holder = MainLogHolder()) {
        if (QelLog* log = holder->Release()) {
            const MoString& folder = log->Folder();
            const MoString& name = log->Name();
            const size_t at = AppendUtf8(g_logPath, sizeof g_logPath, 0, folder.data(), folder.size());
            AppendUtf8(g_logPath, sizeof g_logPath, at, name.data(), name.size());
        }
    }
    char pid[16];
    uint32_t v = plat::GetCurrentProcessId();
    char digits[12];
    int n = 0;
    // Writes the process id in decimal without allocating: 4321 yields the digits 1,2,3,4, which
    // the next loop reverses.
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = 0; i < n; ++i) pid[i] = digits[n - 1 - i];
    pid[n] = 0;
    plat::SetReportProcessSlot(kSlotDump, g_dumpPath);
    plat::SetReportProcessSlot(kSlotPid, pid);
    plat::SetReportProcessSlot(kSlotLog, g_logPath);
    plat::RunReportProcess();
}

}  // namespace

QelCrashHandler::QelCrashHandler() {
    g_instance.store(this);
    const std::string exe = plat::GetModuleFileNameUtf8();
    // The base path is the executable's path without its extension.
    std::string base = exe;
    // Only '/' counts as a separator. A dot inside a folder name is left alone:
    // "/games/v1.2/client" keeps its whole path, and "/games/client.bin" becomes "/games/client".
    const size_t slash = base.find_last_of('/');
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.erase(dot);
    basePath_ = plat::Utf8ToUtf16(base).value_or(MoString());
    CopyText(g_basePath, sizeof g_basePath, base.c_str());

    CopyDumpText(g_dump.executable, CrashDump::kTextBytes, exe.data(), exe.size());
    const std::string user = plat::Utf16ToUtf8Lossy(plat::GetUserNameW());
    CopyDumpText(g_dump.userName, CrashDump::kTextBytes, user.data(), user.size());
    plat::SYSTEM_INFO si;
    plat::GetSystemInfo(&si);
    g_dump.processors = si.dwNumberOfProcessors;
    g_dump.processorType = si.dwProcessorType;
    plat::MemoryStatusEx mem{};
    if (plat::GlobalMemoryStatusEx(&mem)) g_dump.totalPhysical = mem.ullTotalPhys;

    g_writer.Reserve(CrashDumpMaxBytes());
    plat::PrepareSignalSafeLocalTime();
    std::vector<std::string> trailing{"--"};
    for (std::string& arg : plat::ProcessArguments()) trailing.push_back(std::move(arg));
    plat::PrepareReportProcess({kCrashReportSwitch}, kSlotCount, trailing);

    // The state is armed before the filter is installed, so the first fault that reaches it is
    // reported.
    g_state.store(kStateArmed);
    previous_ = plat::SetUnhandledExceptionFilter(&QelCrashHandler::UnhandledExceptionEntry);
}

QelCrashHandler::~QelCrashHandler() {
    QelCrashHandler* self = this;
    // The instance is cleared only if it still points to this object; the previous filter comes
    // back, but the state is left as it is.
    g_instance.compare_exchange_strong(self, nullptr);
    plat::SetUnhandledExceptionFilter(previous_);
}

QelCrashHandler* QelCrashHandler::Instance() { return g_instance.load(); }

int32_t QelCrashHandler::ExceptionFilter(plat::EXCEPTION_POINTERS* pointers) {
    // One report per process: the first fault takes the state; a fault elsewhere while it
    // reports waits for the end, and any later fault ends the process at once.
    const int64_t mine = 2 + int64_t(plat::CurrentThreadIdSignalSafe());
    int64_t state = g_state.load();
    for (;;) {
        if (state == kStateArmed) {
            // A weak exchange can fail spuriously; `state` then holds the current value and the
            // loop decides again.
            if (g_state.compare_exchange_weak(state, mine)) break;
            continue;
        }
        // The state is either handled (disarmed or already reported) or this thread's own id,
        // which is a fault inside its own report. Both end the process. A fault on another thread
        // waits instead.
        if (state == kStateHandled || state == mine) plat::EndProcessAfterFault();
        plat::WaitForProcessEnd();
    }
    // The notice runs before the dump, so its limits (no waiting, no allocation) apply to it as to
    // the filter.
    if (CrashNotice notice = g_notice.load()) notice();
    const bool written = WriteDump(pointers);
    if (written) RunReportProcess();
    // The state is set to handled only after the report process returns, so any later fault ends
    // the process at once.
    g_state.store(kStateHandled);
    return written ? plat::EXCEPTION_EXECUTE_HANDLER : plat::EXCEPTION_CONTINUE_SEARCH;
}

int32_t QelCrashHandler::UnhandledExceptionEntry(plat::EXCEPTION_POINTERS* pointers) {
    return ExceptionFilter(pointers);
}

void QelCrashHandler::SetUserReport(const MoString& text) {
    while (g_userLock.test_and_set(std::memory_order_acquire)) plat::YieldThread();
    const size_t n = text.size() < CrashDump::kMaxUserReportUnits ? text.size() : CrashDump::kMaxUserReportUnits;
    std::memcpy(g_userReport, text.data(), n * sizeof(char16_t));
    g_userUnits = uint32_t(n);
    g_userLock.clear(std::memory_order_release);
}

void QelCrashHandler::Disarm() {
    int64_t armed = kStateArmed;
    // The exchange succeeds only from armed, so a report in progress keeps its thread id.
    g_state.compare_exchange_strong(armed, kStateHandled);
}

// A report in progress reads as kHandled.
int32_t QelCrashHandler::State() { return g_state.load() == kStateArmed ? kArmed : kHandled; }

void QelCrashHandler::SetCrashNotice(CrashNotice notice) { g_notice.store(notice); }

QelCrashHandler::CrashNotice QelCrashHandler::GetCrashNotice() { return g_notice.load(); }

void QelCrashHandler::SetZonePair(uint32_t zoneTo, uint32_t zoneBefore) {
    g_zoneTo.store(zoneTo);
    g_zoneBefore.store(zoneBefore);
}
