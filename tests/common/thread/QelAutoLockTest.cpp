/*
 * Tests the scoped guards over QelThreadLock. QelAutoLock re-enters a lock its own thread already
 * holds, releases only once however often Unlock is called, and calls a swappable report hook when
 * a wait lasts a full cycle. QelLockGuard releases on an exception and does not repeat an early
 * Leave. Ownership is always checked from a second thread through TryEnter, because the holding
 * thread could simply re-enter.
 */
#include "common/thread/QelAutoLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "common/thread/QelLockGuard.h"
#include "common/thread/QelThreadLock.h"
#include "platform/sync/Sync.h"
#include "platform/time/Clock.h"

namespace {

// TryEnter runs on a fresh thread, which is waited for, and any hold it takes is given back at
// once, so the check leaves the lock as it found it.
bool OtherThreadCanTake(QelThreadLock& lock) {
    bool took = false;
    plat::Thread t;
    t.Start([&] {
        took = lock.TryEnter();
        if (took) lock.Leave();
        return 0u;
    });
    t.Wait();
    return took;
}

TEST(QelAutoLock, GuardOnALockTheThreadHoldsPassesAtOnce) {
    QelThreadLock lock;
    QelAutoLock outer(lock, __FILE__, __LINE__);
    {
        QelAutoLock inner(lock, __FILE__, __LINE__);
        EXPECT_TRUE(inner.Holding());
    }
    EXPECT_FALSE(OtherThreadCanTake(lock)) << "the outer guard still holds it";
    outer.Unlock();
    EXPECT_TRUE(OtherThreadCanTake(lock));
}

TEST(QelAutoLock, SecondUnlockDoesNothing) {
    QelThreadLock lock;
    lock.Enter();  // held once outside the guard
    {
        QelAutoLock guard(lock, __FILE__, __LINE__);
        guard.Unlock();
        guard.Unlock();
        EXPECT_FALSE(guard.Holding());
        EXPECT_FALSE(OtherThreadCanTake(lock)) << "a second leave would have dropped the outer hold";
    }
    lock.Leave();
    EXPECT_TRUE(OtherThreadCanTake(lock));
}

// The hook runs on the waiter thread while the main thread polls, so the counter is atomic; file
// and line are read only after Wait.
struct Report {
    static inline std::atomic<int> calls{0};
    static inline const char* file = nullptr;
    static inline int line = 0;
    static void Hook(const char* f, int l) {
        file = f;
        line = l;
        ++calls;
    }
};

TEST(QelAutoLock, WaitingACycleCallsTheLockWaitReportThenTakesTheLock) {
    QelThreadLock lock;
    Report::calls = 0;
    // The old hook is saved so it can be put back after the test.
    LockWaitReport old = SetLockWaitReport(&Report::Hook);
    lock.Enter();
    std::atomic<bool> got{false};
    plat::Thread waiter;
    waiter.Start([&] {
        QelAutoLock guard(lock, "waiter.cpp", 77);
        got = true;
        return 0u;
    });
    // Hold the lock until the waiter has spun through a whole cycle of sleeps.
    while (Report::calls.load() == 0) plat::YieldThread();
    EXPECT_FALSE(got.load());
    lock.Leave();
    waiter.Wait();
    SetLockWaitReport(old);
    EXPECT_TRUE(got.load());
    // A single wait makes exactly one report, carrying the file and line given to the guard.
    EXPECT_EQ(Report::calls.load(), 1);
    EXPECT_STREQ(Report::file, "waiter.cpp");
    EXPECT_EQ(Report::line, 77);
}

TEST(QelLockGuard, ExceptionLeavingTheScopeReleasesTheLock) {
    QelThreadLock lock;
    EXPECT_THROW(
        {
            QelLockGuard guard(lock);
            EXPECT_FALSE(OtherThreadCanTake(lock));
            throw std::runtime_error("x");
        },
        std::runtime_error);
    EXPECT_TRUE(OtherThreadCanTake(lock));
}

TEST(QelLockGuard, EarlyLeaveIsNotRepeatedAtScopeEnd) {
    QelThreadLock lock;
    lock.Enter();
    {
        QelLockGuard guard(lock);
        // Leave drops only the guard's own hold, and the scope end does not leave again, so the
        // hold taken before the guard remains.
        guard.Leave();
    }
    EXPECT_FALSE(OtherThreadCanTake(lock));
    lock.Leave();
}

}  // namespace
