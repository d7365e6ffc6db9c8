/*
 * Checks that faults, aborts, self-raised codes and C++ exceptions that escape a thread all reach
 * the filter installed with plat::SetUnhandledExceptionFilter as an exception record, and that the
 * process then dies by the matching POSIX signal. Each table row pairs a faulting function with
 * its expected signal and the expected start of the printed record. The death test runs each row
 * in its own child, where PrintingFilter writes the record to stderr for the parent to match. A
 * second group calls plat::CallWithCurrentContext outside any signal. Its filter stores what it
 * receives in a global, and the test then checks the code, the flags, the native context and the
 * walked stack.
 */
#include "platform/crash/FaultCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/crash/StackWalk.h"
#include "platform/crash/Symbols.h"
#include "platform/fs/MappedFile.h"
#include "platform/process/StructuredException.h"
#include "platform/sync/Sync.h"

// Every case that installs the handlers runs in a death-test child, so the test program
// itself keeps its default fault handling.
namespace {

// Each faulting helper must keep its own frame and perform the faulting access itself. If it were
// inlined, the fault would come from another frame, and sanitizer checks could end the child with
// their own report before the handler ran.
#define FAULT_FN __attribute__((noinline, no_sanitize_address, no_sanitize_undefined))

// Volatile keeps the compiler from proving that the pointer is null or the divisor is zero, so it
// cannot fold away or remove the faulting access.
int* volatile g_null = nullptr;
volatile int g_zero = 0;
volatile int g_sink = 0;

FAULT_FN void NullWrite() { *g_null = 1; }
FAULT_FN void NullRead() { g_sink = *g_null; }
FAULT_FN void DivideByZero() {
    volatile int a = 1;
    g_sink = a / g_zero;
}
volatile double g_fzero = 0.0;
volatile double g_fsink = 0.0;
FAULT_FN void FloatDivideByZero() {
    // Floating-point exceptions are masked by default: unmask division by zero (MXCSR.ZM).
    uint32_t mxcsr = 0;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    // With the mask bit cleared, the division below traps with SIGFPE instead of quietly giving
    // infinity.
    mxcsr &= ~(1u << 9);
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
    volatile double a = 1.0;
    g_fsink = a / g_fzero;
}
// A mapped file that shrank under its view: reading the lost page is the in-page error.
// The file is gone before the fault, since the dying child cannot clean up afterwards.
FAULT_FN void ReadLostPage() {
    // The folder name carries the process id, so children running at the same time never share one
    // file.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("qel-inpage-" + std::to_string(plat::GetCurrentProcessId()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path native = dir / "paged.bin";
    std::ofstream(native, std::ios::binary) << std::string(3 * 4096, 'p');
    std::u16string game;
    // Open is handed the path with backslashes, and each byte is widened to one UTF-16 unit.
    for (char c : native.string()) game += c == '/' ? u'\\' : char16_t(static_cast<unsigned char>(c));
    plat::MappedFile file;
    const bool opened = file.Open(game);
    const plat::MappedView view = opened ? file.Map(0, 0) : plat::MappedView();
    // Truncating to zero leaves the mapping in place with no file data behind its pages, so
    // reading offset 2 * 4096 (the third page) raises SIGBUS.
    std::filesystem::resize_file(native, 0);
    std::filesystem::remove_all(dir);
    // If Open or Map failed, the view is unmapped and nothing is read, so the child exits without
    // the expected signal.
    if (view.IsMapped()) g_sink = view.Data()[2 * 4096];
}
FAULT_FN void IllegalInstruction() { asm volatile("ud2"); }
FAULT_FN void Breakpoint() { asm volatile("int3"); }
void Abort() { std::abort(); }
void RaiseOwnCode() { plat::RaiseException(0xBAD00000u, plat::kExceptionNoncontinuable); }

// The limit is in effect never reached, and each frame holds 2 KiB, so Recurse runs until the
// thread's stack is exhausted. Volatile hides the limit's value from the compiler.
volatile int g_depthLimit = 0x7FFFFFFF;
FAULT_FN int Recurse(int depth) {
    volatile char frame[2048];
    frame[0] = char(depth);
    if (depth >= g_depthLimit) return 0;
    // Using frame[0] after the call keeps the recursion from becoming a tail call and keeps the
    // array from being optimized out.
    return Recurse(depth + 1) + frame[0];
}
// The overflow runs on a plat::Thread, so it happens on a thread other than the one that installed
// the filter.
void OverflowOnThread() {
    plat::Thread t;
    t.Start([] { return uint32_t(Recurse(0)); });
    t.Wait();
}
void ThrowOnThread() {
    plat::Thread t;
    t.Start([]() -> uint32_t { throw std::runtime_error("left the thread"); });
    t.Wait();
}

// Prints what it was given where the death test looks.
int32_t PrintingFilter(plat::EXCEPTION_POINTERS* p) {
    const plat::EXCEPTION_RECORD& r = *p->ExceptionRecord;
    // rip prints as 1 whenever the context carries a nonzero instruction pointer, so the expected
    // text never depends on an address.
    std::fprintf(stderr, "code=0x%08X flags=%u params=%u p0=%llu p1=%llu rip=%d\n", r.ExceptionCode,
                 r.ExceptionFlags, r.NumberParameters, (unsigned long long)r.ExceptionInformation[0],
                 (unsigned long long)r.ExceptionInformation[1], p->ContextRecord->Rip != 0);
    std::fflush(stderr);
    // The table expects KilledBySignal after this return, so EXECUTE_HANDLER still ends with the
    // fault's own signal.
    return plat::EXCEPTION_EXECUTE_HANDLER;
}

struct FaultCase {
    const char* name;
    void (*fault)();
    int signal;
    const char* expected;
};

// The expected text is a regex matched against the child's stderr. In the null rows p0 tells a
// write (1) from a read (0) and p1 is the address 0. In the in-page row p1 must begin with a
// nonzero digit.
const FaultCase kFaults[] = {
    {"null write", NullWrite, SIGSEGV, "code=0xC0000005 flags=1 params=2 p0=1 p1=0 rip=1"},
    {"null read", NullRead, SIGSEGV, "code=0xC0000005 flags=1 params=2 p0=0 p1=0 rip=1"},
    {"integer division by zero", DivideByZero, SIGFPE, "code=0xC0000094 "},
    {"floating-point division by zero", FloatDivideByZero, SIGFPE, "code=0xC000008E "},
    {"in-page error", ReadLostPage, SIGBUS, "code=0xC0000006 flags=1 params=3 p0=0 p1=[1-9]"},
    {"illegal instruction", IllegalInstruction, SIGILL, "code=0xC000001D "},
    {"breakpoint", Breakpoint, SIGTRAP, "code=0x80000003 "},
    {"abort", Abort, SIGABRT, "code=0xC0000417 "},
    {"the program's own exception", RaiseOwnCode, SIGABRT, "code=0xBAD00000 "},
    {"stack overflow on a thread", OverflowOnThread, SIGSEGV, "code=0xC00000FD "},
};

TEST(FaultCaptureDeathTest, EachFaultBecomesARecordAndEndsWithItsSignal) {
    // The threadsafe style re-executes the test program for every death test instead of forking,
    // so each child starts as a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const FaultCase& c : kFaults) {
        EXPECT_EXIT(
            {
                plat::SetUnhandledExceptionFilter(PrintingFilter);
                c.fault();
            },
            testing::KilledBySignal(c.signal), c.expected)
            << c.name;
    }
}

TEST(FaultCaptureDeathTest, ACxxExceptionLeavingAThreadReachesTheFilter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Unlike a hardware fault, an escaping C++ exception ends the process with exit code 1 after
    // the filter has run, not with a signal.
    EXPECT_EXIT(
        {
            plat::SetUnhandledExceptionFilter(PrintingFilter);
            ThrowOnThread();
        },
        testing::ExitedWithCode(1), "code=0xE06D7363 flags=1 params=0");
}

TEST(FaultCaptureDeathTest, WithoutAFilterAFaultTakesItsDefaultAction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Installing a filter and then clearing it with nullptr must restore the default handling:
    // SIGSEGV with nothing printed, as "^$" demands.
    EXPECT_EXIT(
        {
            plat::SetUnhandledExceptionFilter(PrintingFilter);
            plat::SetUnhandledExceptionFilter(nullptr);
            NullWrite();
        },
        testing::KilledBySignal(SIGSEGV), "^$");
}

// ---- Outside a signal --------------------------------------------------------------------

struct Seen {
    uint32_t code = 0;
    uint32_t flags = 0;
    bool native = false;
    std::vector<std::string> functions;
};
Seen g_seen;

// Returns 7 so the test can see that CallWithCurrentContext passes the filter's result back
// unchanged.
int32_t RecordingFilter(plat::EXCEPTION_POINTERS* p) {
    g_seen.code = p->ExceptionRecord->ExceptionCode;
    g_seen.flags = p->ExceptionRecord->ExceptionFlags;
    g_seen.native = p->ContextRecord->hasNative;
    plat::StackFrame frames[32];
    // At most 32 frames are walked; only the first two names are checked.
    const size_t n = plat::WalkStack(*p->ContextRecord, frames, 32);
    for (size_t i = 0; i < n; ++i) g_seen.functions.push_back(plat::ReadableFunctionName(frames[i].name));
    return 7;
}

__attribute__((noinline)) int32_t CatchSite() {
    // Kept out of a tail call, so that this frame is on the stack the filter walks.
    volatile int32_t answer =
        plat::CallWithCurrentContext(plat::EXCEPTION_CPP, plat::EXCEPTION_NONCONTINUABLE, RecordingFilter);
    return answer;
}

TEST(FaultCapture, ACallerOutsideASignalHandsTheFilterItsOwnContext) {
    g_seen = Seen{};
    EXPECT_EQ(CatchSite(), 7);
    EXPECT_EQ(g_seen.code, plat::EXCEPTION_CPP);
    EXPECT_EQ(g_seen.flags, plat::EXCEPTION_NONCONTINUABLE);
    EXPECT_TRUE(g_seen.native);
    ASSERT_GE(g_seen.functions.size(), 2u);
    // The innermost frame is CallWithCurrentContext itself, so the context it hands over is
    // captured inside that call.
    EXPECT_EQ(g_seen.functions[0], "plat::CallWithCurrentContext");
    EXPECT_EQ(g_seen.functions[1], "(anonymous namespace)::CatchSite");
}

TEST(FaultCapture, ANullFilterIsNotCalled) {
    // With no filter nothing is called, and the result is CONTINUE_SEARCH.
    EXPECT_EQ(plat::CallWithCurrentContext(1, 0, nullptr), plat::EXCEPTION_CONTINUE_SEARCH);
}

}  // namespace
