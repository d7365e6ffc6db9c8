/*
 * Starts detached pthreads that share one reference-counted Shared block with their handle: the
 * routine, its argument, the exit code, an ended flag and a suspend count, all guarded by one
 * mutex and condition variable. The trampoline takes the block from a heap StartBlock, sleeps
 * while the suspend count is above zero, then runs the routine. An end guard records the exit code
 * and wakes waiters whether the routine returns or ExitCurrentThread unwinds. Handle queries lock
 * the same mutex, and Suspend recognises its own thread through the t_current thread-local. The
 * priority advice and boost switch live only in thread-locals.
 */
#include "platform/sync/NativeThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/crash/FaultCapture.h"
#include "platform/sync/Sync.h"

namespace plat {

// The condition variable serves two wakeups: the end of the thread (for Wait) and the suspend
// count reaching 0 (for a held thread).
struct NativeThread::Shared {
    std::mutex mutex;
    std::condition_variable cv;
    Routine routine = nullptr;
    void* argument = nullptr;
    bool ended = false;
    uint32_t exitCode = 0;
    int32_t suspendCount = 0;
};

namespace {

// Carries a strong reference through pthread_create's void* argument; the trampoline frees it, or
// Start frees it when creation fails.
struct StartBlock {
    std::shared_ptr<NativeThread::Shared> shared;
};

// Lets Suspend tell whether the calling thread is the one that runs a given handle's routine;
// t_exitCode holds the code until the end guard copies it into Shared.
thread_local NativeThread::Shared* t_current = nullptr;
thread_local uint32_t t_exitCode = 0;

}  // namespace

// Runs on the new thread. The guard's destructor also runs when ExitCurrentThread unwinds
// the stack, so the handle learns of the end either way.
static void* ThreadTrampoline(void* p) {
    // Moving the reference into the new thread keeps Shared alive until the thread ends, even when
    // the handle has already been destroyed or restarted.
    std::shared_ptr<NativeThread::Shared> shared = std::move(static_cast<StartBlock*>(p)->shared);
    delete static_cast<StartBlock*>(p);
    struct EndGuard {
        NativeThread::Shared* s;
        ~EndGuard() {
            {
                std::lock_guard lock(s->mutex);
                s->exitCode = t_exitCode;
                s->ended = true;
            }
            s->cv.notify_all();
            t_current = nullptr;
        }
    };
    NativeThread::Shared* s = shared.get();
    {
        std::unique_lock lock(s->mutex);
        // A thread started suspended parks here with a count of 1 until Resume brings it to 0; the
        // predicate makes spurious wakeups harmless.
        s->cv.wait(lock, [s] { return s->suspendCount == 0; });
    }
    t_current = s;
    t_exitCode = 0;
    // A fault on this thread, a stack overflow too, reaches the crash filter.
    ThreadFaultStack faultStack;
    // Declared after faultStack, so on the way out the guard runs first, while the fault stack is
    // still in place.
    EndGuard guard{s};
    // When ExitCurrentThread runs inside the routine, this assignment never happens; that function
    // has set t_exitCode itself before unwinding, and the guard reads it.
    t_exitCode = s->routine(s->argument);
    (void)shared;
    return nullptr;
}

NativeThread::NativeThread() = default;
NativeThread::~NativeThread() = default;

bool NativeThread::Start(Routine routine, void* argument, size_t stackBytes, bool suspended) {
    if (!routine) return false;
    auto shared = std::make_shared<Shared>();
    shared->routine = routine;
    shared->argument = argument;
    shared->suspendCount = suspended ? 1 : 0;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nothing ever joins these threads, so the end is known only through Shared::ended.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackBytes) {
        // The stack has a floor of 64 KiB or PTHREAD_STACK_MIN, whichever is larger: a request for
        // 4096 bytes gets the floor, and a request for 1 MiB is used as given.
        const size_t minimum = size_t(PTHREAD_STACK_MIN) > 65536 ? size_t(PTHREAD_STACK_MIN) : 65536;
        pthread_attr_setstacksize(&attr, stackBytes < minimum ? minimum : stackBytes);
    }
    // The handle knows the thread before it runs: the thread may ask for itself at once.
    std::shared_ptr<Shared> previous = std::move(shared_);  // closes an earlier thread's handle
    shared_ = shared;
    auto* block = new StartBlock{shared};
    pthread_t id;
    const int rc = pthread_create(&id, &attr, ThreadTrampoline, block);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete block;
        shared_ = std::move(previous);
        return false;
    }
    return true;
}

bool NativeThread::Started() const { return shared_ != nullptr; }

uint32_t NativeThread::Wait(uint32_t timeoutMs) {
    // A handle that never started counts as ended, so Wait returns at once.
    if (!shared_) return kWaitObject0;
    std::unique_lock lock(shared_->mutex);
    auto ended = [this] { return shared_->ended; };
    if (timeoutMs == kInfinite)
        shared_->cv.wait(lock, ended);
    else if (!shared_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended))
        return kWaitTimeout;
    return kWaitObject0;
}

bool NativeThread::HasEnded() const {
    if (!shared_) return false;
    std::lock_guard lock(shared_->mutex);
    return shared_->ended;
}

uint32_t NativeThread::ExitCode() const {
    if (!shared_) return 0;
    std::lock_guard lock(shared_->mutex);
    return shared_->exitCode;
}

int32_t NativeThread::Suspend() {
    // Any thread other than the one running this handle's routine gets -1, and so does a handle
    // that never started.
    if (!shared_ || t_current != shared_.get()) return -1;
    std::unique_lock lock(shared_->mutex);
    // The post-increment gives the count as it was before; the thread then sleeps until Resume
    // calls bring the count back to 0.
    const int32_t previous = shared_->suspendCount++;
    shared_->cv.wait(lock, [this] { return shared_->suspendCount == 0; });
    return previous;
}

int32_t NativeThread::Resume() {
    if (!shared_) return -1;
    int32_t previous;
    {
        std::lock_guard lock(shared_->mutex);
        previous = shared_->suspendCount;
        if (previous > 0) --shared_->suspendCount;
    }
    // Waking happens only on the step from 1 to 0. With a count of 2, Resume returns 2 and leaves
    // 1 without waking anyone; with a count of 0 it returns 0 and changes nothing.
    if (previous == 1) shared_->cv.notify_all();
    return previous;
}

int32_t NativeThread::SuspendCount() const {
    if (!shared_) return 0;
    std::lock_guard lock(shared_->mutex);
    return shared_->suspendCount;
}

void ExitCurrentThread(uint32_t code) {
    t_exitCode = code;
    pthread_exit(nullptr);
}

bool SetCurrentThreadPriority(int windowsPriority) {
    // Windows levels to nice values; lowering the nice value needs privileges, and a
    // refusal leaves the thread as it was.
    int nice;
    // Thresholds, traced: 15 or more gives -20, 2 through 14 give -10, -2 gives 10, and -15 falls
    // through to 19.
    if (windowsPriority >= 15)
        nice = -20;
    else if (windowsPriority >= 2)
        nice = -10;
    else if (windowsPriority == 1)
        nice = -5;
    else if (windowsPriority == 0)
        nice = 0;
    else if (windowsPriority == -1)
        nice = 5;
    else if (windowsPriority >= -2)
        nice = 10;
    else
        nice = 19;
    // With PRIO_PROCESS and a kernel thread id, Linux changes the nice value of that thread alone.
    const pid_t tid = pid_t(::syscall(SYS_gettid));
    return ::setpriority(PRIO_PROCESS, id_t(tid), nice) == 0;
}

namespace {
// Kept per thread with no system call; each thread starts at 0 and false.
thread_local int t_advisedPriority = 0;
thread_local bool t_boostDisabled = false;
}  // namespace

bool AdviseCurrentThreadPriority(int windowsPriority) {
    t_advisedPriority = windowsPriority;
    return true;
}

int AdvisedCurrentThreadPriority() { return t_advisedPriority; }

bool SetCurrentThreadPriorityBoost(bool disableBoost) {
    t_boostDisabled = disableBoost;
    return true;
}

bool IsCurrentThreadPriorityBoostDisabled() { return t_boostDisabled; }

bool SetCurrentThreadAffinity(uint64_t mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Bits at or above 64, or beyond CPU_SETSIZE, are dropped. A mask of 0 leaves an empty set and
    // returns false without asking the system.
    for (int i = 0; i < 64 && i < CPU_SETSIZE; ++i)
        if (mask & (uint64_t(1) << i)) CPU_SET(i, &set);
    if (CPU_COUNT(&set) == 0) return false;
    return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

}  // namespace plat
