/*
 * Routes the process's fault signals and any C++ exception that escapes to one installed filter.
 * Each Linux signal and its register state becomes a Windows-style exception record and context.
 * SetUnhandledExceptionFilter swaps the filter, and on its first call prepares the caller's
 * alternate stack and installs the handlers; other threads get their alternate stack through
 * ThreadFaultStack. FaultHandler builds a CONTEXT from the signal's ucontext and a record from the
 * signal number and si_code, calls the filter, then ends the process with the signal's default
 * action through EndProcessAfterFault. The thread-local t_info (alternate stack, stack bounds,
 * signal being handled) is shared by preparation, the handler and that exit path.
 */
#include "platform/crash/FaultCapture.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>

#include "platform/process/StructuredException.h"

namespace plat {
namespace {

// FillContext copies the whole ucontext_t into CONTEXT::native, and FillRecord reads REG_ERR back
// out of that copy, so the buffer must hold it.
static_assert(sizeof(ucontext_t) <= kNativeContextBytes, "CONTEXT::native too small");

// InstallHandlers gives each of these FaultHandler; FillRecord has a case for every one of them.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
// The handler walks the stack and builds the dump on this stack.
constexpr size_t kAltStackBytes = 256 * 1024;

// Read inside the signal handler, hence atomic; with null, FaultHandler skips straight to ending
// the process.
std::atomic<TopLevelExceptionFilter> g_filter{nullptr};
// Set by the first SetUnhandledExceptionFilter; ThreadFaultStack prepares a thread only once this
// is true.
std::atomic<bool> g_installed{false};
// TerminateHandler calls this when the filter does not answer EXCEPTION_EXECUTE_HANDLER.
std::terminate_handler g_previousTerminate = nullptr;

// Per-thread state, constant-initialised so that a signal handler may read it.
struct ThreadFaultInfo {
    void* altStack = nullptr;  // the mapping, guard page included
    size_t altBytes = 0;
    // The normal stack as [stackLow, stackHigh), both 0 until RecordStackBounds succeeds; a
    // nonzero stackHigh is the test for known bounds.
    uint64_t stackLow = 0;
    uint64_t stackHigh = 0;
    int faultSignal = 0;  // the fault signal being handled on this thread, 0 outside
};
thread_local ThreadFaultInfo t_info;

size_t PageSize() {
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? size_t(p) : 4096;
}

// On failure the bounds stay 0, and LooksLikeStackOverflow then relies on the stack pointer alone.
void RecordStackBounds() {
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return;
    void* addr = nullptr;
    size_t size = 0;
    if (::pthread_attr_getstack(&attr, &addr, &size) == 0) {
        t_info.stackLow = reinterpret_cast<uint64_t>(addr);
        t_info.stackHigh = t_info.stackLow + size;
    }
    ::pthread_attr_destroy(&attr);
}

// Gives the calling thread an alternate signal stack with a guard page below it.
bool PrepareThread() {
    // A second call on the same thread returns false and leaves the existing stack alone, so a
    // ThreadFaultStack created there does not own or release it.
    if (t_info.altStack) return false;
    const size_t page = PageSize();
    // One extra page for the guard: with 4096-byte pages, 266240 bytes are mapped and the lowest
    // 4096 made inaccessible, so running off the alternate stack faults instead of writing into
    // the memory below.
    const size_t bytes = kAltStackBytes + page;
    void* mem = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return false;
    ::mprotect(mem, page, PROT_NONE);
    stack_t ss{};
    // The usable stack starts above the guard page and grows down toward it.
    ss.ss_sp = static_cast<char*>(mem) + page;
    ss.ss_size = kAltStackBytes;
    ss.ss_flags = 0;
    // On failure the mapping is undone and t_info stays empty, so a later call may try again.
    if (::sigaltstack(&ss, nullptr) != 0) {
        ::munmap(mem, bytes);
        return false;
    }
    t_info.altStack = mem;
    t_info.altBytes = bytes;
    RecordStackBounds();
    return true;
}

// The alternate stack is disabled before it is unmapped, so no signal is delivered onto memory
// that is already gone.
void ReleaseThread() {
    if (!t_info.altStack) return;
    stack_t ss{};
    ss.ss_flags = SS_DISABLE;
    ::sigaltstack(&ss, nullptr);
    ::munmap(t_info.altStack, t_info.altBytes);
    t_info.altStack = nullptr;
    t_info.altBytes = 0;
}

// Copies glibc's x86-64 register array into CONTEXT. fromSignal says whether uc is a signal frame,
// where REG_CSGSFS holds the selectors, or came from getcontext.
void FillContext(const ucontext_t& uc, bool fromSignal, CONTEXT* ctx) {
    const greg_t* g = uc.uc_mcontext.gregs;
    ctx->Rax = uint64_t(g[REG_RAX]);
    ctx->Rbx = uint64_t(g[REG_RBX]);
    ctx->Rcx = uint64_t(g[REG_RCX]);
    ctx->Rdx = uint64_t(g[REG_RDX]);
    ctx->Rsi = uint64_t(g[REG_RSI]);
    ctx->Rdi = uint64_t(g[REG_RDI]);
    ctx->Rbp = uint64_t(g[REG_RBP]);
    ctx->Rsp = uint64_t(g[REG_RSP]);
    ctx->R8 = uint64_t(g[REG_R8]);
    ctx->R9 = uint64_t(g[REG_R9]);
    ctx->R10 = uint64_t(g[REG_R10]);
    ctx->R11 = uint64_t(g[REG_R11]);
    ctx->R12 = uint64_t(g[REG_R12]);
    ctx->R13 = uint64_t(g[REG_R13]);
    ctx->R14 = uint64_t(g[REG_R14]);
    ctx->R15 = uint64_t(g[REG_R15]);
    ctx->Rip = uint64_t(g[REG_RIP]);
    ctx->EFlags = uint32_t(g[REG_EFL]);
    // The user-mode selectors of a 64-bit process. A signal frame packs cs, gs, fs and ss
    // into one field (older kernels leave ss out); getcontext does not fill it at all.
    constexpr uint16_t kUserCode = 0x33;
    constexpr uint16_t kUserData = 0x2B;
    const uint64_t segs = fromSignal ? uint64_t(g[REG_CSGSFS]) : 0;
    // cs is the low 16 bits of the packed field and ss the top 16; an ss of 0 falls back to the
    // user data selector.
    ctx->SegCs = fromSignal ? uint16_t(segs & 0xFFFF) : kUserCode;
    ctx->SegSs = fromSignal && (segs >> 48) ? uint16_t(segs >> 48) : kUserData;
    // The raw copy keeps registers that CONTEXT has no field for, such as REG_ERR, for FillRecord
    // and the stack walk.
    std::memcpy(ctx->native, &uc, sizeof uc);
    ctx->hasNative = true;
    ctx->fromSignal = fromSignal;
}

// With known bounds, any address from 1 MiB below stackLow up to one page above it counts:
// stackLow 0x7f0000100000 with 4096-byte pages accepts 0x7f0000000000 through 0x7f0000100fff.
// Otherwise the address must lie at most 64 KiB below the stack pointer and not in the lowest 64
// KiB, so a fault near address 0 stays an access violation.
bool LooksLikeStackOverflow(uint64_t address, uint64_t sp) {
    const uint64_t page = PageSize();
    if (t_info.stackHigh) {
        // The guard area (and the kernel's gap below a growing main stack) lies just below
        // the lowest stack address.
        const uint64_t low = t_info.stackLow;
        if (address < low + page && address + (1u << 20) >= low) return true;
    }
    // Without known bounds: a fault just below the stack pointer.
    return address < sp + page && sp - address < 64 * 1024 && address >= 64 * 1024;
}

// Maps the signal and its si_code onto a Windows exception code and parameters. The record is
// always marked non-continuable, because the process ends once the filter returns.
void FillRecord(int sig, const siginfo_t* info, const CONTEXT& ctx, EXCEPTION_RECORD* rec) {
    rec->ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    rec->ExceptionAddress = ctx.Rip;
    const uint64_t addr = reinterpret_cast<uint64_t>(info->si_addr);
    const ucontext_t* uc = reinterpret_cast<const ucontext_t*>(ctx.native);
    switch (sig) {
    case SIGSEGV: {
        // Page-fault error code: bit 1 a write, bit 4 an instruction fetch.
        const uint64_t err = uint64_t(uc->uc_mcontext.gregs[REG_ERR]);
        // 8 for an instruction fetch, 1 for a write, 0 for a read: err 0x6 gives 1, and err 0x14
        // gives 8 because the fetch bit is tested first.
        const uint64_t kind = (err & 0x10) ? 8 : ((err & 0x2) ? 1 : 0);
        // si_code SI_KERNEL marks a general-protection fault, which is never classed as a stack
        // overflow.
        const bool generalProtection = info->si_code == SI_KERNEL;
        rec->ExceptionCode = (!generalProtection && LooksLikeStackOverflow(addr, ctx.Rsp))
                                 ? EXCEPTION_STACK_OVERFLOW
                                 : EXCEPTION_ACCESS_VIOLATION;
        rec->NumberParameters = 2;
        rec->ExceptionInformation[0] = kind;
        // A protection fault (a non-canonical address) does not tell the address.
        rec->ExceptionInformation[1] = generalProtection ? ~uint64_t(0) : addr;
        break;
    }
    case SIGBUS:
        if (info->si_code == BUS_ADRALN) {
            rec->ExceptionCode = EXCEPTION_DATATYPE_MISALIGNMENT;
        } else {
            rec->ExceptionCode = EXCEPTION_IN_PAGE_ERROR;
            rec->NumberParameters = 3;
            const uint64_t err = uint64_t(uc->uc_mcontext.gregs[REG_ERR]);
            rec->ExceptionInformation[0] = (err & 0x2) ? 1 : 0;
            rec->ExceptionInformation[1] = addr;
            rec->ExceptionInformation[2] = 0xC000009C;  // the device reported an error
        }
        break;
    case SIGFPE:
        // Each listed si_code picks its own code; anything else, FPE_FLTINV included, becomes an
        // invalid operation.
        switch (info->si_code) {
        case FPE_INTDIV: rec->ExceptionCode = EXCEPTION_INT_DIVIDE_BY_ZERO; break;
        case FPE_INTOVF: rec->ExceptionCode = EXCEPTION_INT_OVERFLOW; break;
        case FPE_FLTDIV: rec->ExceptionCode = EXCEPTION_FLT_DIVIDE_BY_ZERO; break;
        case FPE_FLTOVF: rec->ExceptionCode = EXCEPTION_FLT_OVERFLOW; break;
        case FPE_FLTUND: rec->ExceptionCode = EXCEPTION_FLT_UNDERFLOW; break;
        case FPE_FLTRES: rec->ExceptionCode = EXCEPTION_FLT_INEXACT_RESULT; break;
        case FPE_FLTSUB: rec->ExceptionCode = EXCEPTION_ARRAY_BOUNDS_EXCEEDED; break;
        default: rec->ExceptionCode = EXCEPTION_FLT_INVALID_OPERATION; break;
        }
        break;
    case SIGILL:
        // Only a privileged opcode or register gives the privileged-instruction code; every other
        // SIGILL is an illegal instruction.
        rec->ExceptionCode = (info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG)
                                 ? EXCEPTION_PRIV_INSTRUCTION
                                 : EXCEPTION_ILLEGAL_INSTRUCTION;
        break;
    case SIGTRAP:
        // Only TRAP_TRACE is a single step; any other si_code, a trap sent with kill included, is
        // a breakpoint.
        rec->ExceptionCode = info->si_code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
        // int3 leaves the instruction pointer after the breakpoint; Windows reports the
        // breakpoint's own address.
        if (info->si_code != TRAP_TRACE && rec->ExceptionAddress) --rec->ExceptionAddress;
        break;
    case SIGABRT: {
        // An exception the program raised itself ends in abort; it keeps its own code.
        const uint32_t raised = RaisedExceptionCode();
        // With no raised code (0), an abort is reported as an invalid C runtime parameter.
        rec->ExceptionCode = raised ? raised : STATUS_INVALID_CRUNTIME_PARAMETER;
        break;
    }
    // Not reached with the six signals installed here; it keeps every path setting a code.
    default:
        rec->ExceptionCode = EXCEPTION_ILLEGAL_INSTRUCTION;
        break;
    }
}

// Runs for every signal in kFaultSignals. faultSignal is set first so that EndProcessAfterFault,
// whether the filter calls it or this handler does, sends this signal again instead of exiting
// with status 1.
void FaultHandler(int sig, siginfo_t* info, void* ucv) {
    const int savedErrno = errno;
    t_info.faultSignal = sig;
    // Both live on the alternate stack: nothing is allocated.
    CONTEXT ctx;
    EXCEPTION_RECORD rec;
    FillContext(*static_cast<const ucontext_t*>(ucv), true, &ctx);
    FillRecord(sig, info, ctx, &rec);
    EXCEPTION_POINTERS pointers{&rec, &ctx};
    // The filter's answer is ignored: the process ends after it either way.
    if (TopLevelExceptionFilter filter = g_filter.load()) filter(&pointers);
    errno = savedErrno;
    EndProcessAfterFault();
}

// The filter sees the registers captured here, not those at the throw. Any answer other than
// EXCEPTION_EXECUTE_HANDLER, or no filter, chains to the previous handler and then aborts, and
// that SIGABRT reaches FaultHandler and the filter a second time.
void TerminateHandler() {
    TopLevelExceptionFilter filter = g_filter.load();
    const int32_t answer =
        filter ? CallWithCurrentContext(EXCEPTION_CPP, EXCEPTION_NONCONTINUABLE, filter) : 0;
    if (answer == EXCEPTION_EXECUTE_HANDLER) ::_exit(1);
    if (g_previousTerminate) g_previousTerminate();
    std::abort();
}

void InstallHandlers() {
    struct sigaction sa{};
    sa.sa_sigaction = FaultHandler;
    // SA_ONSTACK runs the handler on the thread's alternate stack when it has one; that is what
    // lets a stack overflow be handled. Without SA_NODEFER the signal stays blocked while its
    // handler runs, which is why EndProcessAfterFault unblocks it.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFaultSignals) ::sigaction(sig, &sa, nullptr);
    g_previousTerminate = std::set_terminate(TerminateHandler);
}

}  // namespace

// The exchange on g_installed lets only the first caller install, even when calls race; the filter
// itself is swapped on every call.
TopLevelExceptionFilter SetUnhandledExceptionFilter(TopLevelExceptionFilter filter) {
    TopLevelExceptionFilter previous = g_filter.exchange(filter);
    if (!g_installed.exchange(true)) {
        PrepareThread();
        InstallHandlers();
    }
    return previous;
}

// owned_ is true only when this constructor created the thread's alternate stack, so only that
// owner releases it.
ThreadFaultStack::ThreadFaultStack() : owned_(g_installed.load() && PrepareThread()) {}
ThreadFaultStack::~ThreadFaultStack() {
    if (owned_) ReleaseThread();
}

// noinline gives this call a frame of its own, so the captured Rip lies in this function and a
// walk from it reaches the caller.
__attribute__((noinline)) int32_t CallWithCurrentContext(uint32_t code, uint32_t flags,
                                                         TopLevelExceptionFilter filter) {
    if (!filter) return EXCEPTION_CONTINUE_SEARCH;
    ucontext_t uc;
    if (::getcontext(&uc) != 0) return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT ctx;
    FillContext(uc, false, &ctx);
    EXCEPTION_RECORD rec;
    rec.ExceptionCode = code;
    rec.ExceptionFlags = flags;
    rec.ExceptionAddress = ctx.Rip;
    EXCEPTION_POINTERS pointers{&rec, &ctx};
    return filter(&pointers);
}

// False on threads where RecordStackBounds never ran or failed.
bool CurrentThreadStackBounds(uint64_t* low, uint64_t* high) {
    if (!t_info.stackHigh) return false;
    *low = t_info.stackLow;
    *high = t_info.stackHigh;
    return true;
}

// Outside a fault signal (faultSignal 0) this exits with status 1. Inside one it restores the
// default action, unblocks the signal and sends it to this thread alone with tgkill, so the
// process ends with that signal's own status (and core dump, where the signal has one).
void EndProcessAfterFault() {
    const int sig = t_info.faultSignal;
    if (sig == 0) ::_exit(1);
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), sig);
    // Only when the signal could not end the process.
    ::_exit(128 + sig);
}

// Sleeps in one-second steps for ever; nanosleep is async-signal-safe, and a wake-up by a signal
// just starts the loop again.
void WaitForProcessEnd() {
    for (;;) {
        struct timespec ts{1, 0};
        ::nanosleep(&ts, nullptr);
    }
}

uint32_t CurrentThreadIdSignalSafe() { return uint32_t(::syscall(SYS_gettid)); }

}  // namespace plat
