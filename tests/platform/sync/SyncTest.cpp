/*
 * Tests the higher-level primitives: a re-entrant critical section, manual and automatic events,
 * and a thread object that runs a callable. It also covers waiting for several threads at once and
 * interlocked operations whose results match the Windows calls. Cross-thread cases start a Thread,
 * let it record into captured variables, and wait for it before checking. The many-waiters case
 * repeats fifty rounds to expose races when several threads join one thread.
 */
#include "platform/sync/Sync.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/time/Clock.h"

namespace {

TEST(CriticalSection, OwnerMayEnterAgain) {
    plat::CriticalSection cs(4000);
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter());
    EXPECT_TRUE(cs.IsHeldByCurrentThread());
    // Each Enter or successful TryEnter needs its own Leave; after the first of two, the section
    // is still held.
    EXPECT_TRUE(cs.Leave());
    EXPECT_TRUE(cs.IsHeldByCurrentThread());
    EXPECT_TRUE(cs.Leave());
    EXPECT_FALSE(cs.IsHeldByCurrentThread());
    EXPECT_FALSE(cs.Leave()) << "leaving a section not held";
}

TEST(CriticalSection, TryEnterFromAnotherThreadFailsWhileHeld) {
    plat::CriticalSection cs;
    cs.Enter();
    bool gotIt = true;
    plat::Thread t;
    ASSERT_TRUE(t.Start([&] {
        // This thread is not the owner, so TryEnter must return without blocking and fail while
        // the main thread holds the section.
        gotIt = cs.TryEnter();
        if (gotIt) cs.Leave();
        return 0u;
    }));
    EXPECT_EQ(t.Wait(), plat::kWaitObject0);
    EXPECT_FALSE(gotIt);
    cs.Leave();

    // After the owner's Leave, the same probe from a new thread succeeds.
    plat::Thread t2;
    ASSERT_TRUE(t2.Start([&] {
        gotIt = cs.TryEnter();
        if (gotIt) cs.Leave();
        return 0u;
    }));
    t2.Wait();
    EXPECT_TRUE(gotIt);
}

TEST(Event, ManualStaysSetAutomaticReleasesOne) {
    plat::Event manual(true, false);
    EXPECT_EQ(manual.Wait(0), plat::kWaitTimeout);
    manual.Set();
    EXPECT_EQ(manual.Wait(0), plat::kWaitObject0);
    EXPECT_EQ(manual.Wait(0), plat::kWaitObject0);
    manual.Reset();
    EXPECT_EQ(manual.Wait(0), plat::kWaitTimeout);

    plat::Event automatic(false, true);
    // Created set, an automatic event lets exactly one wait through and then resets itself.
    EXPECT_EQ(automatic.Wait(0), plat::kWaitObject0);
    EXPECT_EQ(automatic.Wait(0), plat::kWaitTimeout);
    automatic.Set();
    // IsSet only looks; the wait below is what consumes the signal.
    EXPECT_TRUE(automatic.IsSet());
    EXPECT_EQ(automatic.Wait(10), plat::kWaitObject0);
    EXPECT_FALSE(automatic.IsSet());
}

TEST(Event, SignalBeforeWaitStaysPending) {
    plat::Event ev(true, false);
    ev.Set();
    plat::Thread t;
    // The event was set before the thread started waiting, and a manual event keeps that signal,
    // so the wait returns and the thread reports 7.
    ASSERT_TRUE(t.Start([&] { return ev.Wait(plat::kInfinite) == plat::kWaitObject0 ? 7u : 0u; }));
    t.Wait();
    EXPECT_EQ(t.ExitCode(), 7u);
}

TEST(Thread, SuspendedThreadRunsOnlyAfterResume) {
    std::atomic<int> ran{0};
    plat::Thread t;
    ASSERT_TRUE(t.Start([&] { ran = 1; return 3u; }, /*suspended=*/true));
    EXPECT_EQ(t.Wait(20), plat::kWaitTimeout);
    EXPECT_EQ(ran.load(), 0);
    t.Resume();
    EXPECT_EQ(t.Wait(), plat::kWaitObject0);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(t.ExitCode(), 3u);
    EXPECT_NE(t.Id(), 0u);
    // The id belongs to the new thread, not to the thread that started it.
    EXPECT_NE(t.Id(), plat::GetCurrentThreadId());
}

TEST(Thread, NeverResumedThreadEndsWithoutRunning) {
    std::atomic<int> ran{0};
    {
        plat::Thread t;
        // Destroying the Thread of a start that was never resumed ends it without running the
        // callable, so ran stays 0.
        ASSERT_TRUE(t.Start([&] { ran = 1; return 0u; }, true));
    }
    EXPECT_EQ(ran.load(), 0);
}

TEST(Thread, WaitForAllTimesOutWhileOneRuns) {
    plat::Event release(true, false);
    plat::Thread a, b;
    a.Start([] { return 0u; });
    b.Start([&] { release.Wait(); return 0u; });
    plat::Thread* both[] = {&a, &b};
    // a ends at once but b blocks on release, so the limited wait for both times out.
    EXPECT_EQ(plat::WaitForAll(both, 2, 20), plat::kWaitTimeout);
    release.Set();
    EXPECT_EQ(plat::WaitForAll(both, 2, plat::kInfinite), plat::kWaitObject0);
}

// A thread handle may be waited on by many threads at once, as the loader's workers and
// the engine's shutdown do: every waiter sees the end, and the thread is joined once.
TEST(Thread, ManyThreadsWaitOnOneThreadAndAllSeeItsEnd) {
    constexpr int kWaiters = 6;
    for (int round = 0; round < 50; ++round) {
        plat::Event release(true, false);
        plat::Thread target;
        ASSERT_TRUE(target.Start([&] {
            release.Wait();
            return 40u + uint32_t(round);
        }));
        std::atomic<int> waiting{0};
        std::atomic<int> saw{0};
        plat::Thread waiters[kWaiters];
        for (plat::Thread& w : waiters) {
            ASSERT_TRUE(w.Start([&] {
                waiting.fetch_add(1);
                // Half wait without a limit, half poll: both kinds race to the join.
                const bool polls = (&w - waiters) % 2 != 0;
                uint32_t r = plat::kWaitTimeout;
                while (r != plat::kWaitObject0) r = target.Wait(polls ? 0 : plat::kInfinite);
                // Counts this waiter only if, after its own wait returned, it sees the target's
                // exit code and its not-running state.
                if (target.ExitCode() == 40u + uint32_t(round) && !target.IsRunning()) saw.fetch_add(1);
                return 0u;
            }));
        }
        while (waiting.load() < kWaiters) plat::YieldThread();
        release.Set();
        for (plat::Thread& w : waiters) EXPECT_EQ(w.Wait(), plat::kWaitObject0);
        EXPECT_EQ(saw.load(), kWaiters) << round;
        EXPECT_EQ(target.Wait(0), plat::kWaitObject0) << "and once more after the join";
    }
}

TEST(Interlocked, ReturnsWhatTheWindowsCallsReturn) {
    volatile int32_t v = 5;
    // Increment and decrement return the new value; exchange and exchange-add return the old one.
    EXPECT_EQ(plat::InterlockedIncrement(&v), 6);
    EXPECT_EQ(plat::InterlockedDecrement(&v), 5);
    EXPECT_EQ(plat::InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(plat::InterlockedExchangeAdd(&v, 3), 9);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(plat::InterlockedCompareExchange(&v, 1, 7), 12);  // no match: unchanged
    EXPECT_EQ(v, 12);
    // The arguments are target, new value and comparand. Here the comparand matches, so 1 is
    // stored and the old 12 is returned.
    EXPECT_EQ(plat::InterlockedCompareExchange(&v, 1, 12), 12);
    EXPECT_EQ(v, 1);
}

TEST(Interlocked, CountsFromManyThreads) {
    volatile int32_t counter = 0;
    plat::Thread threads[4];
    for (auto& t : threads)
        t.Start([&] {
            for (int i = 0; i < 10000; ++i) plat::InterlockedIncrement(&counter);
            return 0u;
        });
    for (auto& t : threads) t.Wait();
    // Four threads each add 10000, and any lost update would leave less than 40000.
    EXPECT_EQ(counter, 40000);
}

TEST(Interlocked, ReadAcquireSeesEveryStepOfAWriterOnAnotherThread) {
    volatile int32_t counter = 0;
    plat::Thread writer;
    ASSERT_TRUE(writer.Start([&] {
        for (int i = 0; i < 10000; ++i) plat::InterlockedIncrement(&counter);
        return 0u;
    }));
    // The reader runs while the writer does; every value it sees is one the writer wrote, in
    // order.
    int32_t last = 0;
    while (last < 10000) {
        // Each reading must be at least the one before and never past the writer's final count.
        const int32_t seen = plat::ReadAcquire(&counter);
        ASSERT_GE(seen, last);
        ASSERT_LE(seen, 10000);
        last = seen;
    }
    EXPECT_EQ(writer.Wait(plat::kInfinite), plat::kWaitObject0);
    EXPECT_EQ(plat::ReadAcquire(&counter), 10000);
}

}  // namespace
