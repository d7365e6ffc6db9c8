// The threading kit. Timed waits use short limits and the tests assert what happened,
// never how long it took.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "KernelTestSupport.h"
#include "movieplayer/kernel/GEvent.h"
#include "movieplayer/kernel/GMutex.h"
#include "movieplayer/kernel/GSemaphore.h"
#include "movieplayer/kernel/GThread.h"
#include "movieplayer/kernel/GWaitCondition.h"
#include "platform/time/Clock.h"

namespace {

using kerneltest::KernelTest;

// Spins until a condition holds (for states another thread reaches).
template <class F>
void Until(F f) {
    while (!f()) plat::YieldThread();
}

TEST_F(KernelTest, APulseReleasesOneOfTwoWaiters) {
    GEvent event;
    std::atomic<int> woken{0};
    auto waiter = [&] {
        if (event.Wait()) ++woken;
    };
    std::thread a(waiter), b(waiter);
    // Both threads must be waiting before the pulse, or it would be seen by fewer waiters.
    Until([&] { return event.GetWaiterCount() == 2; });
    event.PulseEvent();
    // The waiter count drops at the pulse itself, before the woken thread runs.
    EXPECT_EQ(event.GetWaiterCount(), 1u) << "the pulse woke one waiter";
    Until([&] { return woken == 1; });
    EXPECT_FALSE(event.IsSignaled()) << "the waiter consumed the pulse";
    EXPECT_EQ(event.GetWaiterCount(), 1u) << "the other one still waits";
    EXPECT_EQ(woken, 1);
    // A set event releases the remaining waiter and stays signaled after it.
    event.SetEvent();
    a.join();
    b.join();
    EXPECT_EQ(woken, 2);
    EXPECT_TRUE(event.IsSignaled()) << "set stays set";
}

TEST_F(KernelTest, WaitZeroReadsTheStateAndConsumesAPulse) {
    GEvent event;
    EXPECT_FALSE(event.Wait(0));
    // With no waiter a pulse stays pending, so the next zero-time wait takes it and clears it.
    event.PulseEvent();
    EXPECT_TRUE(event.IsSignaled());
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.IsSignaled());
    EXPECT_FALSE(event.Wait(0));
    event.SetEvent();
    // A set event is not consumed: repeated waits succeed until ResetEvent.
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.ResetEvent();
    EXPECT_FALSE(event.Wait(10));
}

TEST_F(KernelTest, AMutexHeldThreeTimesIsHeldThreeTimesAfterAConditionWait) {
    GMutex mutex;
    GWaitCondition condition;
    mutex.Lock();
    mutex.Lock();
    mutex.Lock();
    EXPECT_EQ(mutex.LockCount(), 3);
    std::atomic<bool> gotIt{false};
    std::thread other([&] {
        mutex.Lock();  // only possible while the waiter has let go entirely
        gotIt = true;
        condition.Notify();
        mutex.Unlock();
    });
    // The wait releases all three holds so the other thread can lock, then takes all three back
    // before returning.
    EXPECT_TRUE(condition.Wait(&mutex));
    EXPECT_TRUE(gotIt);
    EXPECT_EQ(mutex.LockCount(), 3);
    other.join();
    EXPECT_FALSE(condition.Wait(&mutex, 10)) << "no notification: the limit ends it";
    EXPECT_EQ(mutex.LockCount(), 3);
    mutex.Unlock();
    mutex.Unlock();
    mutex.Unlock();
    EXPECT_EQ(mutex.LockCount(), 0);
    // After the last Unlock the caller holds nothing, so the wait fails at once instead of
    // waiting.
    EXPECT_FALSE(condition.Wait(&mutex, 10)) << "the caller does not hold the mutex";
}

// Refuses every segment past the heap's limit.
class RefuseToGrow : public GHeapLimitHandler {
public:
    bool OnLimitReached(GMemoryHeap*, size_t) override { return false; }
    void OnSegmentReleased(GMemoryHeap*, size_t) override {}
};

TEST_F(KernelTest, AConditionWaitWithoutMemoryForItsNodeFailsAndKeepsTheMutex) {
    GMutex mutex;
    GWaitCondition condition;
    RefuseToGrow refuse;
    // Fixing the limit at the current footprint, with a handler that refuses, means the heap
    // cannot grow once its free space is used up.
    Global()->SetLimit(Global()->GetFootprint());
    Global()->SetLimitHandler(&refuse);
    std::vector<void*> filler;
    // One-byte allocations fill the remaining space. The bound stops the loop if the heap never
    // runs out.
    while (filler.size() < 1000000) {
        void* p = Global()->Alloc(1);
        if (!p) break;
        filler.push_back(p);
    }
    ASSERT_EQ(Global()->Alloc(1), nullptr) << "the global heap is full";

    mutex.Lock();
    EXPECT_FALSE(condition.Wait(&mutex)) << "no node to queue: the wait fails at once";
    EXPECT_EQ(mutex.LockCount(), 1);
    EXPECT_EQ(condition.GetWaiterCount(), 0u);

    // Every filler block is freed and the handler removed before the second wait.
    for (void* p : filler) GMemoryHeap::FreeBlock(p);
    Global()->SetLimitHandler(nullptr);
    std::atomic<bool> gotIt{false};
    std::thread other([&] {
        mutex.Lock();
        gotIt = true;
        condition.Notify();
        mutex.Unlock();
    });
    EXPECT_TRUE(condition.Wait(&mutex)) << "with memory again the same condition works";
    EXPECT_TRUE(gotIt);
    EXPECT_EQ(mutex.LockCount(), 1);
    other.join();
    mutex.Unlock();
}

TEST_F(KernelTest, MutexOwnershipAndTheNonRecursiveKind) {
    GMutex recursive;
    GMutex single(false);
    EXPECT_TRUE(recursive.TryLock());
    EXPECT_TRUE(recursive.TryLock());
    EXPECT_FALSE(recursive.IsLockedByAnotherThread());
    std::thread([&] {
        EXPECT_TRUE(recursive.IsLockedByAnotherThread());
        EXPECT_FALSE(recursive.TryLock());
        EXPECT_FALSE(recursive.IsSignaled());
    }).join();
    recursive.Unlock();
    recursive.Unlock();
    EXPECT_TRUE(recursive.IsSignaled());
    EXPECT_TRUE(single.TryLock());
    EXPECT_FALSE(single.TryLock()) << "a semaphore of one unit";
    single.Unlock();
    EXPECT_TRUE(single.TryLock());
    single.Unlock();
}

TEST_F(KernelTest, AllOrNothingTimesOutAndLeavesTheMutexFree) {
    // The event starts unset, so the all-or-nothing wait cannot succeed with a limit of 0 or 20.
    GMutex mutex(true, true);
    GEvent event(false, true);
    GWaitable* both[] = {&mutex, &event};
    EXPECT_FALSE(GAcquireInterface::AcquireMultipleObjects(both, 2, 0));
    EXPECT_FALSE(GAcquireInterface::AcquireMultipleObjects(both, 2, 20));
    // A failed all-or-nothing attempt must not keep the mutex, as the other thread's TryLock
    // confirms.
    EXPECT_EQ(mutex.LockCount(), 0);
    std::thread([&] {
        EXPECT_TRUE(mutex.TryLock()) << "nobody holds it";
        mutex.Unlock();
    }).join();
    // Once the event is set another thread can take both; it is set while the caller
    // waits (its handlers are in place).
    std::thread setter([&] {
        // Waiting for the handler count ensures the event is set during the wait, not before it.
        Until([&] { return event.GetWaitHandlerCount() == 1; });
        event.SetEvent();
    });
    EXPECT_TRUE(GAcquireInterface::AcquireMultipleObjects(both, 2, GWait_Infinite));
    EXPECT_EQ(mutex.LockCount(), 1);
    mutex.Unlock();
    setter.join();
}

TEST_F(KernelTest, FirstAvailableWithoutMultiWaitSupportFailsWhenNoneIsFree) {
    GSemaphore sem(1);
    GEvent event;  // no multi-wait support
    ASSERT_TRUE(sem.ObtainSemaphore(1, 0));
    GWaitable* objects[] = {&sem, &event};
    // The semaphore is taken and the event is unset, so nothing is free within 50 ms.
    EXPECT_EQ(GAcquireInterface::AcquireOneOfMultipleObjects(objects, 2, 50), -1);
    event.SetEvent();
    // The result is the index of the acquired object, here the event at 1.
    EXPECT_EQ(GAcquireInterface::AcquireOneOfMultipleObjects(objects, 2, 50), 1);
    sem.ReleaseSemaphore(1);
    EXPECT_EQ(GAcquireInterface::AcquireOneOfMultipleObjects(objects, 2, 0), 0);
    // Acquiring the semaphore at index 0 raised its value to 1.
    EXPECT_EQ(sem.GetValue(), 1);
}

TEST_F(KernelTest, FirstAvailableWaitsForTheOneThatFrees) {
    GSemaphore a(1, true);
    GSemaphore b(1, true);
    a.ObtainSemaphore();
    b.ObtainSemaphore();
    GWaitable* objects[] = {&a, &b};
    std::thread freer([&] {
        Until([&] { return b.GetWaitHandlerCount() == 1; });
        b.ReleaseSemaphore();
    });
    EXPECT_EQ(GAcquireInterface::AcquireOneOfMultipleObjects(objects, 2, GWait_Infinite), 1);
    freer.join();
    EXPECT_EQ(b.GetValue(), 1);
    // The value counts units taken, so with its only unit taken b cannot be acquired again.
    EXPECT_TRUE(b.Acquire(0) == false);
}

TEST_F(KernelTest, SemaphoreLimitsAndIncrements) {
    GSemaphore sem(3, true);
    // Asking for more units than the semaphore's maximum of 3 fails at once, even with an infinite
    // limit.
    EXPECT_FALSE(sem.ObtainSemaphore(4, GWait_Infinite)) << "more than the maximum: refused at once";
    EXPECT_TRUE(sem.ObtainSemaphore(2, 0));
    // Two of three units are taken, so a request for two more fails.
    EXPECT_FALSE(sem.ObtainSemaphore(2, 0));
    EXPECT_FALSE(sem.ObtainSemaphore(2, 10));
    EXPECT_TRUE(sem.ReleaseSemaphore(5));
    // The value counts units taken, and releasing more than are taken stops at 0.
    EXPECT_EQ(sem.GetValue(), 0) << "clamped at 0";
    EXPECT_EQ(++sem, 1);
    EXPECT_EQ(sem += 2, 3);
    // With all three units taken the semaphore is not signaled.
    EXPECT_FALSE(sem.IsSignaled());
    EXPECT_EQ(--sem, 2);
    EXPECT_EQ(sem -= 5, 0);
    // A waitable that takes two units at once. It is signaled only while two units are free.
    GWaitable* two = sem.CreateWaitableIncrement(2);
    ASSERT_NE(two, nullptr);
    EXPECT_TRUE(two->IsSignaled());
    EXPECT_TRUE(two->Acquire(0));
    EXPECT_EQ(sem.GetValue(), 2);
    // Two units are now taken, leaving one free, which is not enough for another increment.
    EXPECT_FALSE(two->IsSignaled());
    std::thread freer([&] {
        Until([&] { return two->GetWaitHandlerCount() == 1; });
        sem.ReleaseSemaphore(2);
    });
    EXPECT_TRUE(two->Wait(GWait_Infinite));
    freer.join();
    // The increment waitable is reference counted and is released here.
    two->Release();
}

// Every timed wait ends once its limit has passed in real waiting, even when the tick clock
// that measures it stands still.
TEST_F(KernelTest, TimedWaitsEndWhileTheTickClockStandsStill) {
    // The test clock stands still for the rest of this test, so each wait must end by its real
    // waiting time.
    plat::TestClock clock(1000);
    GSemaphore sem(1, true);
    GEvent event(false, true);
    ASSERT_TRUE(sem.ObtainSemaphore(1, 0));
    EXPECT_FALSE(sem.ObtainSemaphore(1, 5));
    EXPECT_FALSE(event.Wait(5));
    EXPECT_FALSE(event.GWaitable::Wait(5));
    GWaitable* objects[] = {&sem, &event};
    EXPECT_EQ(GAcquireInterface::AcquireOneOfMultipleObjects(objects, 2, 5), -1);
    EXPECT_FALSE(GAcquireInterface::AcquireMultipleObjects(objects, 2, 5));
    // None of the timed-out waits took the semaphore's unit.
    EXPECT_EQ(sem.GetValue(), 1);
}

// With no threads started the call must return at once.
TEST_F(KernelTest, FinishAllThreadsWithNoThreadReturns) { GThread::FinishAllThreads(); }

int CountTo(GThread*, void* data) {
    auto* n = static_cast<std::atomic<int>*>(data);
    ++*n;
    return 42;
}

TEST_F(KernelTest, AThreadStartedPausedRunsAfterResume) {
    std::atomic<int> ran{0};
    auto* t = new GThread(CountTo, &ran);
    ASSERT_TRUE(t->Start(GThread::Paused));
    EXPECT_EQ(t->GetThreadState(), GThread::Paused);
    // A paused thread does not run, so a 20 ms wait times out and the counter stays 0.
    EXPECT_FALSE(t->Wait(20));
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(t->Resume());
    EXPECT_TRUE(t->Wait(GWait_Infinite));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(t->GetExitCode(), 42);
    EXPECT_TRUE(t->IsFinished());
    EXPECT_EQ(t->GetThreadState(), GThread::Stopped);
    // Restartable.
    ASSERT_TRUE(t->Start());
    GThread::FinishAllThreads();
    EXPECT_EQ(ran, 2);
    t->Release();
}

int WaitForExitFlag(GThread* self, void* data) {
    auto* suspendedOther = static_cast<std::atomic<int>*>(data);
    while (!self->GetExitFlag()) plat::YieldThread();
    *suspendedOther = 1;
    return 0;
}

TEST_F(KernelTest, SuspendingAnotherRunningThreadAnswersFalse) {
    std::atomic<int> done{0};
    GThread::CreateParams p;
    p.ThreadFunction = WaitForExitFlag;
    p.UserData = &done;
    p.InitialState = GThread::Active;
    p.PriorityLevel = GThread::BelowNormalPriority;
    auto* t = new GThread(p);
    EXPECT_EQ(t->GetThreadState(), GThread::Active);
    // Suspending a different, running thread is refused, so the thread stays active and Resume has
    // nothing to do.
    EXPECT_FALSE(t->Suspend());
    EXPECT_FALSE(t->IsSuspended());
    EXPECT_FALSE(t->Resume()) << "nothing to resume";
    t->SetExitFlag(true);
    EXPECT_TRUE(t->GetExitFlag());
    GThread::FinishAllThreads();
    EXPECT_EQ(done, 1);
    // Once the thread has finished, Suspend is refused again.
    EXPECT_FALSE(t->Suspend()) << "not running";
    t->Release();
}

int SuspendSelf(GThread* self, void*) {
    self->Suspend();
    return 5;
}

TEST_F(KernelTest, AThreadMaySuspendItself) {
    auto* t = new GThread(SuspendSelf, nullptr);
    ASSERT_TRUE(t->Start());
    Until([&] { return t->IsSuspended(); });
    EXPECT_EQ(t->GetThreadState(), GThread::Paused);
    while (!t->Resume()) plat::YieldThread();
    EXPECT_TRUE(t->Wait(GWait_Infinite));
    EXPECT_EQ(t->GetExitCode(), 5);
    t->Release();
}

class ExitingThread : public GThread {
public:
    int Run() override {
        // Exit ends the thread from inside Run with code 9, still runs OnExit, and skips the
        // return.
        Exit(9);
        return 0;  // not reached
    }
    void OnExit() override { onExit = true; }
    bool onExit = false;
};

TEST_F(KernelTest, ExitFromInsideEndsTheThreadWithItsCode) {
    auto* t = new ExitingThread;
    ASSERT_TRUE(t->Start());
    EXPECT_TRUE(t->Wait(GWait_Infinite));
    EXPECT_EQ(t->GetExitCode(), 9);
    EXPECT_TRUE(t->onExit);
    GThread::FinishAllThreads();
    t->Release();
}

TEST(GThreadLevels, PriorityLevelsSelectWindowsPriorities) {
    const int expected[] = {15, 2, 1, 0, -1, -2, -15};
    // Levels 0 to 6 map to the values 15, 2, 1, 0, -1, -2 and -15, and a level outside that range
    // maps to 0.
    for (int level = 0; level < 7; ++level) EXPECT_EQ(GThread::WindowsPriority(level), expected[level]);
    EXPECT_EQ(GThread::WindowsPriority(9), 0);
    EXPECT_GE(GThread::GetCPUCount(), 1);
}

}  // namespace
