#pragma once
// The engine's base for an object that owns one worker thread. It names the thread, starts
// it suspended and then resumes it, owns the wake event the thread sleeps on, and carries
// the flags through which the owner and the thread talk: terminate requested, thread
// waiting, thread exited. The background loaders derive from it.
//
// The wake event latches: a Signal given while the thread is not waiting stays pending and
// the next Wait consumes it as it wakes, so a wake that arrives between the thread's last
// look at its work and its wait, or while it is waking, is never lost.
//
// A thread whose body ended by an exception keeps its exited flag at 0 (that tells an
// abnormal end), but the object records that the thread has ended, so that owners stop
// waiting for it. Destroying the object stops and joins a thread that still runs; a
// derived class whose thread body uses its own members stops it in its own destructor
// first (StopAndJoin), before those members go.
#include <atomic>
#include <cstdint>
#include <memory>

#include "common/string/MoString.h"
#include "platform/sync/Sync.h"

class QelThreadControl {
public:
    using Callback = void (*)(void* argument);
    // What Windows answers for a wait on no handle.
    static constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
    // What a thread procedure given no object ends with.
    static constexpr uint32_t kNoObjectResult = 65535;

    // An empty name: the thread is called "0x0" (InitMember).
    QelThreadControl();

    // The operations in their slot order.
    // The thread body.
    virtual uint32_t Execute() { return 0; }
    // Resets the members and sets the name; an empty name reads "0x%X" of the (cleared)
    // thread handle, that is "0x0". A thread that still runs is stopped and joined first.
    virtual void InitMember(const MoString& name);
    // Sleeps until a wake arrives or the time runs out (sets the waiting flag meanwhile).
    virtual uint32_t Wait(uint32_t milliseconds);
    virtual ~QelThreadControl();
    // Requests termination; wakes nobody (derived classes add the wake).
    virtual void Terminate();

    // Creates the wake event and the thread (suspended, then resumed). On failure both the
    // terminate and the exited flags are set and an error entry is logged; false then.
    bool CreateThread(const char16_t* name);
    bool CreateThread(const MoString& name);
    // False when the thread could not be resumed.
    bool Resume();
    // Wakes the thread, or the next Wait when it is not waiting yet.
    void Signal();
    bool IsWaiting() const { return m_bWaiting.load() != 0; }
    const MoString& GetName() const { return m_strName; }
    // Waits without limit for the thread to end and logs the result.
    uint32_t WaitForThread();
    // Sets the thread back to the normal priority; answers the previous one.
    int32_t ResetPriority();

    bool IsTerminating() const { return m_bTerminate.load() != 0; }
    // The body and Terminate returned normally (or the creation failed).
    bool HasExited() const { return m_bExited.load() != 0; }
    // The thread procedure has returned, on any path (an exception too).
    bool HasThreadEnded() const { return m_bEnded.load(); }
    // No thread runs: none was created, its creation failed, or it has ended.
    bool IsThreadGone() const { return !m_hThread || HasThreadEnded(); }
    plat::Thread* GetThreadHandle() const { return m_hThread.get(); }
    uint32_t GetThreadId() const { return m_dwThreadId.load(); }
    // A wake is latched and not yet consumed by a Wait.
    bool HasPendingWake() const { return m_hEvent && m_hEvent->IsSet(); }

    // The thread procedure: a null object ends at once with 65535; otherwise the callback or
    // Execute, then Terminate, then the exited flag, and 0. An exception from the body goes
    // through QelExceptionFilterHook; when the filter takes it (or none is installed) the
    // post-exception hook runs, the exception is logged and the thread ends with 0.
    static uint32_t ThreadProc(void* argument);

protected:
    // Set when the thread has ended, on every path (the loader's reset wait listens to it).
    void NotifyOnThreadEnd(plat::Event* event) { m_pEndNotice = event; }
    // For a thread that still runs: requests termination, wakes it and waits for its end.
    void StopAndJoin();
    void SetTerminateFlag() { m_bTerminate = 1; }

    std::unique_ptr<plat::Thread> m_hThread;
    std::unique_ptr<plat::Event> m_hEvent;
    std::atomic<uint32_t> m_dwThreadId{0};
    std::atomic<int32_t> m_bExited{0};
    std::atomic<int32_t> m_bWaiting{0};
    std::atomic<int32_t> m_bTerminate{0};
    MoString m_strName;
    Callback m_pfnCallback = nullptr;
    void* m_pCallbackArg = nullptr;

private:
    uint32_t RunBody();
    // The exception frame's filter and handler; false when the filter passed it on.
    bool HandleBodyException();

    std::atomic<bool> m_bEnded{false};
    plat::Event* m_pEndNotice = nullptr;
};
