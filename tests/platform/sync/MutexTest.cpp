/*
 * Checks the recursive mutex and the counting semaphore against the wait results their callers
 * rely on. The mutex cases cover re-entry by the owner, release attempts from other threads, and a
 * thread that ends while it still holds the lock. The semaphore case covers its count limit.
 * OnOtherThread runs each cross-thread probe on a fresh thread and waits for it, so every probe
 * finishes before the next assertion runs.
 */
#include "platform/sync/Mutex.h"

#include <gtest/gtest.h>

#include "platform/sync/NativeThread.h"

namespace {

// Runs `fn` on another thread and returns its result.
template <class Fn>
uint32_t OnOtherThread(Fn fn) {
    plat::NativeThread t;
    // The captureless lambda converts to a plain routine pointer and casts the argument back to
    // Fn. fn lives on this frame, which stays valid because the infinite wait below returns only
    // after the thread ends.
    EXPECT_TRUE(t.Start([](void* p) { return (*static_cast<Fn*>(p))(); }, &fn, 0, false));
    EXPECT_EQ(t.Wait(plat::kInfinite), plat::kWaitObject0);
    return t.ExitCode();
}

TEST(Mutex, OwnerReentersAndOnlyOwnerReleases) {
    plat::Mutex m;
    EXPECT_EQ(m.Wait(0), plat::kWaitObject0);
    EXPECT_EQ(m.Wait(plat::kInfinite), plat::kWaitObject0);
    EXPECT_EQ(OnOtherThread([&] { return m.Wait(0); }), plat::kWaitTimeout);
    EXPECT_EQ(OnOtherThread([&] { return m.Wait(20); }), plat::kWaitTimeout);
    // Release from a thread that is not the owner returns false, which reads here as 0.
    EXPECT_EQ(OnOtherThread([&] { return uint32_t(m.Release()); }), 0u);
    EXPECT_TRUE(m.Release());
    EXPECT_EQ(OnOtherThread([&] { return m.Wait(0); }), plat::kWaitTimeout) << "still held once";
    EXPECT_TRUE(m.Release());
    EXPECT_FALSE(m.Release()) << "no longer owned";
    EXPECT_EQ(OnOtherThread([&] {
                  const uint32_t r = m.Wait(0);
                  m.Release();
                  return r;
              }),
              plat::kWaitObject0);
}

TEST(Mutex, OwnerEndingWhileHoldingIsReportedAsAbandoned) {
    plat::Mutex m;
    EXPECT_EQ(OnOtherThread([&] { return m.Wait(0); }), plat::kWaitObject0);
    // The wait reports the abandonment yet still grants ownership, as the successful release that
    // follows shows.
    EXPECT_EQ(m.Wait(plat::kInfinite), plat::kWaitAbandoned);
    EXPECT_TRUE(m.Release());
    EXPECT_EQ(m.Wait(0), plat::kWaitObject0);
    m.Release();
}

TEST(Mutex, TheNewOwnerOfAnAbandonedMutexHoldsItOnce) {
    plat::Mutex m;
    EXPECT_EQ(OnOtherThread([&] {
                  m.Wait(0);
                  return m.Wait(0);
              }),
              plat::kWaitObject0);
    EXPECT_FALSE(m.Release()) << "held by a thread that is gone";
    EXPECT_EQ(m.Wait(plat::kInfinite), plat::kWaitAbandoned);
    EXPECT_TRUE(m.Release());
    EXPECT_FALSE(m.Release()) << "the two holds of the thread that ended are not inherited";
    EXPECT_EQ(OnOtherThread([&] {
                  const uint32_t r = m.Wait(0);
                  m.Release();
                  return r;
              }),
              plat::kWaitObject0);
}

TEST(Semaphore, CountsUpToTheMaximum) {
    plat::Semaphore s(1, 1);
    EXPECT_EQ(s.Wait(0), plat::kWaitObject0);
    EXPECT_EQ(s.Wait(0), plat::kWaitTimeout);
    EXPECT_EQ(s.Wait(15), plat::kWaitTimeout);
    int32_t previous = -1;
    EXPECT_TRUE(s.Release(1, &previous));
    EXPECT_EQ(previous, 0);
    // A release past the maximum fails but still reports the previous count, and the count stays
    // at 1.
    EXPECT_FALSE(s.Release(1, &previous)) << "past the maximum";
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(s.Release(0));
    // Any thread may release a semaphore.
    EXPECT_EQ(s.Wait(0), plat::kWaitObject0);
    EXPECT_EQ(OnOtherThread([&] { return uint32_t(s.Release(1)); }), 1u);
    EXPECT_EQ(s.Wait(0), plat::kWaitObject0);
}

}  // namespace
