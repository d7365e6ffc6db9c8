/*
 * Runs the thread-owning base. CreateThread resets the members through InitMember, makes the
 * automatic-reset wake event, starts the thread suspended on ThreadProc and then resumes it.
 * ThreadProc records the thread id, runs RunBody (the callback or Execute, then Terminate and the
 * exited flag) and marks the end, setting the end notice if one was given. StopAndJoin, reached
 * from InitMember and the destructor, asks a live thread to stop, wakes it and joins it.
 */
#include "engine/loading/QelThreadControl.h"

#include "common/log/QelLog.h"
#include "engine/core/QelDebugTrace.h"
#include "platform/crash/FaultCapture.h"
#include "platform/time/Clock.h"

namespace {

// Windows' thread priority levels, as plat::Thread records them.
constexpr int32_t kThreadPriorityNormal = 0;
constexpr int32_t kThreadPriorityErrorReturn = 0x7FFFFFFF;

}  // namespace

// m_hThread is still null here, so the StopAndJoin inside InitMember returns at once and the name
// becomes 0x0.
QelThreadControl::QelThreadControl() { QelThreadControl::InitMember(MoString()); }

QelThreadControl::~QelThreadControl() { StopAndJoin(); }

void QelThreadControl::InitMember(const MoString& name) {
    // Forgetting a running thread's handle would leave it running with nobody to stop it.
    StopAndJoin();
    m_dwThreadId = 0;
    m_bTerminate = 0;
    m_bExited = 0;
    m_hThread.reset();
    m_hEvent.reset();
    m_pfnCallback = nullptr;
    m_bWaiting = 0;
    m_bEnded = false;
    // The handle was cleared just above, so an unnamed thread always reads 0x0.
    if (!name.empty())
        m_strName = name;
    else
        m_strName = plat::FormatW(u"0x%X", reinterpret_cast<uintptr_t>(m_hThread.get()));
    QelLogPrintf(u"[QelThreadControl::InitMember] (%s)", m_strName);
}

bool QelThreadControl::CreateThread(const MoString& name) { return CreateThread(MoString(name).c_str()); }

bool QelThreadControl::CreateThread(const char16_t* name) {
    InitMember(name ? MoString(name) : MoString());
    // An automatic-reset event: a wake latches until a Wait consumes it (see the header).
    m_hEvent = std::make_unique<plat::Event>(false, false);
    m_pfnCallback = nullptr;
    m_pCallbackArg = nullptr;
    auto thread = std::make_unique<plat::Thread>();
    // The thread starts suspended; it runs only after m_hThread is stored and Resume is called.
    if (!thread->Start([this] { return ThreadProc(this); }, true)) {
        // Both flags are set so that owners polling IsTerminating or HasExited treat the failed
        // thread as finished.
        m_bTerminate = 1;
        m_bExited = 1;
        char16_t text[512] = {};
        plat::SnFormatW(text, 511, u"[QelThreadControl::CreateThread][Create Thread[%s] failed\n", m_strName);
        QelLogWriteError(u"QelLib::QelThreadControl::CreateThread", 111, text);
        return false;
    }
    m_hThread = std::move(thread);
    Resume();
    QelLogPrintf(u"[QelThreadControl::CreateThread] (%s) %x created", m_strName,
                 uint32_t(reinterpret_cast<uintptr_t>(m_hThread.get())));
    return true;
}

bool QelThreadControl::Resume() {
    QelLogPrintf(u"[QelThreadControl::Terminate]: Resume Thread (%s)", m_strName);
    // Also false when no thread exists.
    return m_hThread && m_hThread->Resume();
}

uint32_t QelThreadControl::Wait(uint32_t milliseconds) {
    // Without an event, before any CreateThread, the caller gets the wait-failed value at once.
    if (!m_hEvent) return kWaitFailed;
    // Shows owners that the thread is asleep; it is cleared on every return from the event wait,
    // timeouts included.
    m_bWaiting = 1;
    const uint32_t result = m_hEvent->Wait(milliseconds);
    m_bWaiting = 0;
    return result;
}

void QelThreadControl::Signal() {
    if (m_hEvent) m_hEvent->Set();
}

void QelThreadControl::Terminate() {
    m_bTerminate = 1;
    QelLogPrintf(u"[QelThreadControl::Terminate]: Terminate Thread (%s)", m_strName);
}

uint32_t QelThreadControl::WaitForThread() {
    const uint32_t result = m_hThread ? m_hThread->Wait(plat::kInfinite) : kWaitFailed;
    QelLogPrintf(u"[QelThreadControl::Terminate]: WaitFor Thread (%s) , Result(%d)", m_strName, result);
    return result;
}

int32_t QelThreadControl::ResetPriority() {
    // kThreadPriorityErrorReturn when there is no thread; no priority is changed.
    if (!m_hThread) return kThreadPriorityErrorReturn;
    const int32_t previous = m_hThread->Priority();
    m_hThread->SetPriority(kThreadPriorityNormal);
    return previous;
}

void QelThreadControl::StopAndJoin() {
    if (!m_hThread || !m_hThread->Started()) return;
    // The thread itself cannot wait for its own end.
    if (m_dwThreadId.load() == plat::GetCurrentThreadId()) return;
    // A thread that has already ended needs no wake; otherwise the flag is set before the signal,
    // so the woken body sees it.
    if (!m_bEnded.load()) {
        m_bTerminate = 1;
        Signal();
    }
    // For a thread that has already ended this returns at once; either way the thread has fully
    // exited before the caller goes on.
    m_hThread->Wait(plat::kInfinite);
}

uint32_t QelThreadControl::ThreadProc(void* argument) {
    auto* self = static_cast<QelThreadControl*>(argument);
    if (!self) return kNoObjectResult;
    // Stored first, so that StopAndJoin called from the body recognises its own thread and does
    // not wait on itself.
    self->m_dwThreadId = plat::GetCurrentThreadId();
    const uint32_t result = self->RunBody();
    // Read before m_bEnded is set; after that point only the local copy is used, never the object.
    plat::Event* notice = self->m_pEndNotice;
    self->m_bEnded = true;
    if (notice) notice->Set();
    return result;
}

uint32_t QelThreadControl::RunBody() {
    try {
        if (m_pfnCallback)
            m_pfnCallback(m_pCallbackArg);
        else
            Execute();
        // Terminate is virtual, so a derived class's wake runs too; m_bExited is set only on this
        // path and stays 0 after an exception.
        Terminate();
        m_bExited = 1;
        return 0;
    } catch (...) {
        // When the filter passes the exception on, it is rethrown and leaves the thread procedure
        // unhandled.
        if (!HandleBodyException()) throw;
        return 0;
    }
}

bool QelThreadControl::HandleBodyException() {
    // Every C++ exception reaches the filter as the record Windows makes of one.
    if (QelExceptionFilterHookFn filter = GetQelExceptionFilterHook()) {
        // CONTINUE_SEARCH from the filter means it declined the exception.
        if (plat::CallWithCurrentContext(plat::EXCEPTION_CPP, plat::EXCEPTION_NONCONTINUABLE, filter) ==
            plat::EXCEPTION_CONTINUE_SEARCH)
            return false;
    }
    if (QelPostExceptionHookFn post = GetQelPostExceptionHook()) post();
    // The tick count dates the fault in the log.
    QelLogPrintf(u"[EXCEPTION] RAISED at %d in Thread %s.", int32_t(plat::GetTickCount()), m_strName);
    return true;
}
