/*
 * Builds the Sync.h primitives on the C++ standard library and GCC atomic builtins. Thread ids are
 * cached per thread. CriticalSection layers an owner id and a depth over a recursive mutex, so
 * that re-entry skips the lock. Event is a flag under a mutex and condition variable. Thread wraps
 * std::thread with a Shared block of two manual-reset events: go gates the body for suspended
 * starts and cancellation, and done is what waiters block on. The first successful waiter or the
 * destructor joins the thread, under joinMutex_.
 */
#include "platform/sync/Sync.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

#include "platform/crash/FaultCapture.h"
#include "platform/sync/ThreadMeter.h"

namespace plat {

namespace {
// Zero until the thread first asks. A constant start value keeps the read a plain
// thread-local load, without the initialisation guard a computed start value puts in front
// of every read (the locks ask on each entry and leave).
thread_local uint32_t t_threadId = 0;
}  // namespace

// A zero in the cache means the id has not been fetched yet, so only the first call on each thread
// makes the system call.
uint32_t GetCurrentThreadId() {
    uint32_t id = t_threadId;
    if (__builtin_expect(id == 0, 0)) t_threadId = id = uint32_t(::syscall(SYS_gettid));
    return id;
}

uint32_t GetCurrentProcessId() { return uint32_t(::getpid()); }

uint32_t GetProcessorCount() {
    // A live ThreadScript's non-zero count wins; otherwise the online processor count is used, and
    // 1 when sysconf fails.
    if (const uint32_t scripted = ScriptedProcessorCount()) return scripted;
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? uint32_t(n) : 1u;
}

// ---- CriticalSection ------------------------------------------------------------------

CriticalSection::CriticalSection(uint32_t spinCount) : spinCount_(spinCount) {}
CriticalSection::~CriticalSection() = default;

// The owner enters again without touching the mutex, which it holds once whatever its
// depth: only the owner ever finds its own id in `owner_`, so the relaxed read decides
// re-entry safely.
void CriticalSection::Enter() {
    const uint32_t me = GetCurrentThreadId();
    // A thread that already holds the section skips the lock and only raises the depth. For
    // example, Enter, Enter, Leave, Leave moves the depth 1, 2, 1, 0, and the mutex is unlocked
    // only on the last Leave.
    if (owner_.load(std::memory_order_relaxed) == me) {
        ++depth_;
        return;
    }
    mutex_.lock();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
}

bool CriticalSection::TryEnter() {
    const uint32_t me = GetCurrentThreadId();
    if (owner_.load(std::memory_order_relaxed) == me) {
        ++depth_;
        return true;
    }
    // Fails at once, without waiting, when another thread holds the section.
    if (!mutex_.try_lock()) return false;
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
    return true;
}

bool CriticalSection::Leave() {
    // A Leave from a thread that does not own the section changes neither the depth nor the mutex.
    if (!IsHeldByCurrentThread()) return false;
    if (--depth_ == 0) {
        // The owner is cleared before the unlock. Cleared after it, the 0 could overwrite the id
        // that the next owner has just stored.
        owner_.store(0, std::memory_order_relaxed);
        mutex_.unlock();
    }
    return true;
}

bool CriticalSection::IsHeldByCurrentThread() const {
    return owner_.load(std::memory_order_relaxed) == GetCurrentThreadId();
}

// ---- Event ----------------------------------------------------------------------------

Event::Event(bool manualReset, bool initialState)
    : manualReset_(manualReset), signalled_(initialState) {}

void Event::Set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    // A manual-reset event stays set, so every waiter may pass. An automatic one is consumed by
    // the first waiter, so waking more would be pointless.
    if (manualReset_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void Event::Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool Event::IsSet() const {
    std::lock_guard lock(mutex_);
    return signalled_;
}

uint32_t Event::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    auto ready = [this] { return signalled_; };
    if (timeoutMs == kInfinite)
        cv_.wait(lock, ready);
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return kWaitTimeout;
    // The waiter that finds the flag clears it while holding the lock, so each Set releases
    // exactly one waiter. With two waiters and one Set, one gets kWaitObject0 and the other keeps
    // waiting.
    if (!manualReset_) signalled_ = false;
    return kWaitObject0;
}

// ---- Thread ---------------------------------------------------------------------------

struct Thread::Shared {
    // Both events use manual reset, so once signalled they stay signalled: late waiters and the
    // destructor's IsSet check still see them.
    Event go{true, false};
    Event done{true, false};
    std::atomic<uint32_t> id{0};
    std::atomic<uint32_t> exitCode{0};
    std::atomic<bool> cancelled{false};
};

Thread::~Thread() {
    // A thread never resumed is blocked on go. Setting cancelled first makes it skip the body, so
    // the join below returns; a running body is waited for.
    if (shared_ && !shared_->go.IsSet()) {
        // Never resumed: let it end without running its body.
        shared_->cancelled = true;
        shared_->go.Set();
    }
    Join();
}

void Thread::Join() {
    // Serialises joinable and join, so concurrent waiters and the destructor join only once.
    std::lock_guard lock(joinMutex_);
    if (thread_.joinable()) thread_.join();
}

bool Thread::Start(Body body, bool suspended) {
    // A second Start fails, and so does a creation that a ThreadScript has scheduled to fail,
    // before anything is created.
    if (started_ || TakeScriptedThreadCreationFailure()) return false;
    shared_ = std::make_shared<Shared>();
    if (!suspended) shared_->go.Set();
    try {
        thread_ = std::thread([s = shared_, body = std::move(body)] {
            // A fault on this thread, a stack overflow too, reaches the crash filter.
            ThreadFaultStack faultStack;
            // When the thread is not suspended, go was set before the thread existed, so this wait
            // returns at once.
            s->go.Wait();
            if (!s->cancelled) {
                // The id is recorded only when the body runs, so a cancelled thread keeps reading
                // 0.
                s->id = GetCurrentThreadId();
                s->exitCode = body();
            }
            // Set even when cancelled, so waiters are released either way.
            s->done.Set();
        });
    } catch (const std::system_error&) {
        shared_.reset();
        return false;
    }
    started_ = true;
    return true;
}

bool Thread::Resume() {
    if (!shared_) return false;
    shared_->go.Set();
    return true;
}

uint32_t Thread::Wait(uint32_t timeoutMs) {
    if (!shared_) return kWaitObject0;
    const uint32_t r = shared_->done.Wait(timeoutMs);
    // The join happens only after done is set, so it waits just for the thread's last steps.
    if (r == kWaitObject0) Join();
    return r;
}

bool Thread::IsRunning() const { return shared_ && !shared_->done.IsSet(); }
uint32_t Thread::Id() const { return shared_ ? shared_->id.load() : 0; }
uint32_t Thread::ExitCode() const { return shared_ ? shared_->exitCode.load() : 0; }

uint32_t WaitForAll(Thread* const* threads, size_t count, uint32_t timeoutMs) {
    // One deadline covers every thread. For example, with 100 ms overall and a first thread that
    // takes 70 ms, the second gets about 30 ms; once the deadline has passed, each remaining wait
    // is a 0 ms check. The first timeout ends the loop, and a count of 0 returns kWaitObject0.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (size_t i = 0; i < count; ++i) {
        uint32_t left = kInfinite;
        if (timeoutMs != kInfinite) {
            const auto now = std::chrono::steady_clock::now();
            left = now >= deadline ? 0
                                   : uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  deadline - now)
                                                  .count());
        }
        if (threads[i]->Wait(left) != kWaitObject0) return kWaitTimeout;
    }
    return kWaitObject0;
}

// ---- Interlocked ----------------------------------------------------------------------

int32_t InterlockedIncrement(volatile int32_t* p) {
    // Returns the new value, as InterlockedIncrement does; InterlockedExchangeAdd below returns
    // the old one.
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
int32_t InterlockedDecrement(volatile int32_t* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
int32_t InterlockedExchange(volatile int32_t* p, int32_t v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
int32_t InterlockedExchangeAdd(volatile int32_t* p, int32_t v) {
    return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
int32_t InterlockedCompareExchange(volatile int32_t* p, int32_t exchange, int32_t comparand) {
    // On a mismatch the builtin writes the current value into comparand; on a match comparand
    // already holds it, so the old value is returned either way. With *p = 5, comparand 5 and
    // exchange 9, *p becomes 9 and 5 is returned; with comparand 3, *p stays 5 and 5 is returned.
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}
int32_t ReadAcquire(const volatile int32_t* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }

}  // namespace plat
