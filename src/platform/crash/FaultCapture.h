#pragma once
// Turns every fault of the process into an exception record and hands it to one
// process-wide filter, as the Windows unhandled-exception filter receives it:
// - SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGABRT, taken on an alternate signal
//   stack so that a stack overflow is reported too;
// - a C++ exception that leaves a thread (the terminate handler);
// - callers that caught something themselves (CallWithCurrentContext).
//
// The filter runs on the faulting thread, inside the signal handler: it must not allocate
// or take a lock that the faulting thread may hold. After a signal the process always ends
// with the signal's default action once the filter returns; after a C++ exception it ends
// with exit status 1 when the filter answers EXCEPTION_EXECUTE_HANDLER and aborts
// otherwise.
#include <cstdint>

#include "platform/crash/Exception.h"

namespace plat {

using TopLevelExceptionFilter = int32_t (*)(EXCEPTION_POINTERS* pointers);

// Installs `filter` (null removes it: faults then take their default action) and returns
// the previous one. The first call installs the handlers and gives the calling thread its
// alternate stack. Install it after any other fault handler of the process (a sanitizer's),
// which it replaces.
TopLevelExceptionFilter SetUnhandledExceptionFilter(TopLevelExceptionFilter filter);

// Every thread the program starts holds one of these for its lifetime, so that a fault on
// it, a stack overflow included, reaches the filter (plat::Thread does this itself).
class ThreadFaultStack {
public:
    ThreadFaultStack();
    ~ThreadFaultStack();
    ThreadFaultStack(const ThreadFaultStack&) = delete;
    ThreadFaultStack& operator=(const ThreadFaultStack&) = delete;

private:
    bool owned_ = false;
};

// Calls `filter` with a record of `code` and `flags` and the calling thread's registers at
// this call, as a fault here would, and returns its answer. For callers outside a signal:
// the message loop and worker threads that caught a C++ exception.
int32_t CallWithCurrentContext(uint32_t code, uint32_t flags, TopLevelExceptionFilter filter);

// The calling thread's stack, when the thread was prepared (the installing thread and
// threads holding a ThreadFaultStack): [low, high). Safe inside a signal handler.
bool CurrentThreadStackBounds(uint64_t* low, uint64_t* high);

// Ends the process at once: inside a fault signal with that signal's default action,
// elsewhere with exit status 1. Safe inside a signal handler.
[[noreturn]] void EndProcessAfterFault();
// Parks the calling thread until the process ends, for a fault on one thread while another
// thread reports its own. Safe inside a signal handler.
[[noreturn]] void WaitForProcessEnd();

// The kernel thread id of the caller. Safe inside a signal handler.
uint32_t CurrentThreadIdSignalSafe();

}  // namespace plat
