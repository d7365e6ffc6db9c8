#pragma once
// Threads and synchronisation with the semantics the client's code was written against:
// re-entrant critical sections, manual- and auto-reset events, waitable thread handles.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 258;

// The calling thread's numeric id (the kernel's thread id), as shown in every log line.
uint32_t GetCurrentThreadId();
uint32_t GetCurrentProcessId();
uint32_t GetProcessorCount();

// Re-entrant for its owner: a thread may enter a section it already holds and must leave
// it as often as it entered. The spin count is accepted for fidelity and is advisory.
class CriticalSection {
public:
    explicit CriticalSection(uint32_t spinCount = 0);
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    bool TryEnter();
    // Leaving a section the calling thread does not hold does nothing and returns false.
    bool Leave();
    bool IsHeldByCurrentThread() const;
    uint32_t SpinCount() const { return spinCount_; }

private:
    std::recursive_mutex mutex_;
    std::atomic<uint32_t> owner_{0};
    uint32_t depth_ = 0;
    uint32_t spinCount_;
};

// An event: manual reset stays signalled until Reset; automatic reset releases one waiter
// and clears itself.
class Event {
public:
    Event(bool manualReset, bool initialState);
    void Set();
    void Reset();
    // Returns kWaitObject0 when signalled, kWaitTimeout when the time ran out.
    uint32_t Wait(uint32_t timeoutMs = kInfinite);
    bool IsSet() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool manualReset_;
    bool signalled_;
};

// A thread with a waitable handle that outlives the thread's body. It may be created
// suspended and started later with Resume. Priority is recorded (Linux ignores it for
// ordinary users), so code that sets and reads it behaves the same.
class Thread {
public:
    using Body = std::function<uint32_t()>;
    Thread() = default;
    ~Thread();  // joins a thread that was started and not yet joined
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool Start(Body body, bool suspended = false);
    bool Resume();
    // Returns kWaitObject0 once the body has returned, kWaitTimeout otherwise. Any number of
    // threads may wait on one thread at once; the thread is joined exactly once.
    uint32_t Wait(uint32_t timeoutMs = kInfinite);
    bool IsRunning() const;
    bool Started() const { return started_; }
    uint32_t Id() const;  // 0 until the body runs
    uint32_t ExitCode() const;
    void SetPriority(int priority) { priority_ = priority; }
    int Priority() const { return priority_; }

private:
    struct Shared;
    void Join();

    std::shared_ptr<Shared> shared_;
    std::mutex joinMutex_;  // the one join, whichever waiter or the destructor comes first
    std::thread thread_;
    bool started_ = false;
    int priority_ = 0;
};

// Waits for every thread to finish within one overall time-out.
uint32_t WaitForAll(Thread* const* threads, size_t count, uint32_t timeoutMs);

// Interlocked operations on 32-bit words shared between threads; all are full barriers
// and return what the Windows functions of the same names return.
int32_t InterlockedIncrement(volatile int32_t* p);
int32_t InterlockedDecrement(volatile int32_t* p);
int32_t InterlockedExchange(volatile int32_t* p, int32_t v);
int32_t InterlockedExchangeAdd(volatile int32_t* p, int32_t v);
int32_t InterlockedCompareExchange(volatile int32_t* p, int32_t exchange, int32_t comparand);
// Reads such a word while other threads may change it: what a plain read of a volatile word
// gives on Windows (an acquire load), where in C++ a plain read would race with the writers.
int32_t ReadAcquire(const volatile int32_t* p);

}  // namespace plat
