/*
 * Exercises the low-level thread handle: starting with a routine and an argument, waiting, exit
 * codes, suspend and resume counts, exiting from inside the routine, and the scheduling calls a
 * thread makes on itself. Each test starts one thread and shares a Probe or a static with it. It
 * then waits for the thread's end before checking what the thread recorded.
 */
#include "platform/sync/NativeThread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>

#include <atomic>

#include "platform/sync/Sync.h"
#include "platform/time/Clock.h"

namespace {

// State shared between a test and the thread it starts. selfSuspend begins at -2, so a value the
// thread never wrote differs from both Suspend results, 0 and -1. suspended is a manual-reset
// event that starts unset.
struct Probe {
    std::atomic<int> ran{0};
    plat::NativeThread* self = nullptr;
    std::atomic<int32_t> selfSuspend{-2};
    plat::Event suspended{true, false};
};

TEST(NativeThread, ExitCodeStaysReadableAfterTheEnd) {
    plat::NativeThread t;
    Probe probe;
    ASSERT_TRUE(t.Start(
        [](void* p) {
            static_cast<Probe*>(p)->ran = 1;
            return 42u;
        },
        &probe, 256 * 1024, false));
    EXPECT_EQ(t.Wait(plat::kInfinite), plat::kWaitObject0);
    // A thread that has ended stays signaled, so a second wait returns at once.
    EXPECT_EQ(t.Wait(0), plat::kWaitObject0);
    EXPECT_TRUE(t.HasEnded());
    EXPECT_EQ(t.ExitCode(), 42u);
    EXPECT_EQ(probe.ran.load(), 1);
}

TEST(NativeThread, SuspendedStartRunsAfterResume) {
    plat::NativeThread t;
    Probe probe;
    ASSERT_TRUE(t.Start(
        [](void* p) {
            static_cast<Probe*>(p)->ran = 1;
            return 0u;
        },
        &probe, 0, true));
    EXPECT_EQ(t.Wait(20), plat::kWaitTimeout);
    EXPECT_EQ(probe.ran.load(), 0);
    // Resume returns the suspend count before the call: 1 for a thread started suspended, then 0
    // once the thread has run.
    EXPECT_EQ(t.Resume(), 1);
    EXPECT_EQ(t.Wait(plat::kInfinite), plat::kWaitObject0);
    EXPECT_EQ(probe.ran.load(), 1);
    EXPECT_EQ(t.Resume(), 0);
}

TEST(NativeThread, OnlyTheThreadItselfCanSuspendIt) {
    plat::NativeThread t;
    Probe probe;
    probe.self = &t;
    ASSERT_TRUE(t.Start(
        [](void* p) {
            auto* probe = static_cast<Probe*>(p);
            // The event is set before Suspend, so the main thread may wake while this thread has
            // not yet suspended itself.
            probe->suspended.Set();
            probe->selfSuspend = probe->self->Suspend();
            probe->ran = 1;
            return 5u;
        },
        &probe, 0, false));
    probe.suspended.Wait(plat::kInfinite);
    // The caller is not the thread, so this must fail whatever the thread is doing.
    EXPECT_EQ(t.Suspend(), -1);
    while (t.Resume() != 1) plat::YieldThread();
    EXPECT_EQ(t.Wait(plat::kInfinite), plat::kWaitObject0);
    EXPECT_EQ(probe.selfSuspend.load(), 0);
    EXPECT_EQ(probe.ran.load(), 1);
}

TEST(NativeThread, ExitFromInsideUnwindsAndKeepsTheCode) {
    plat::NativeThread t;
    // This is static because the routine is a captureless lambda and cannot reach the test's
    // locals.
    static std::atomic<int> destroyed{0};
    destroyed = 0;  // a repeated run starts from 0 again
    struct Local {
        ~Local() { ++destroyed; }
    };
    ASSERT_TRUE(t.Start(
        [](void*) -> uint32_t {
            Local local;
            // Ending the thread here still runs Local's destructor, which the count of 1 below
            // checks, and 77 becomes the exit code.
            plat::ExitCurrentThread(77);
        },
        nullptr, 0, false));
    EXPECT_EQ(t.Wait(plat::kInfinite), plat::kWaitObject0);
    EXPECT_EQ(t.ExitCode(), 77u);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(NativeThread, PriorityAndAffinityAreBestEffort) {
    plat::NativeThread t;
    ASSERT_TRUE(t.Start(
        [](void*) -> uint32_t {
            // Lowering priority is always allowed; the answer for raising it depends on
            // the privileges, so only the call itself is exercised.
            const bool lowered = plat::SetCurrentThreadPriority(-2);
            plat::SetCurrentThreadPriority(15);
            const bool pinned = plat::SetCurrentThreadAffinity(1);
            const bool none = plat::SetCurrentThreadAffinity(0);
            // Each result takes its own bit (1, 2 and 4), so one exit code carries all three. Only
            // bits 1 and 4 are checked, because pinning to the first processor may be refused.
            return (lowered ? 1u : 0u) | (pinned ? 2u : 0u) | (none ? 4u : 0u);
        },
        nullptr, 0, false));
    t.Wait(plat::kInfinite);
    EXPECT_EQ(t.ExitCode() & 1u, 1u);
    EXPECT_EQ(t.ExitCode() & 4u, 0u) << "an empty mask is refused";
}

TEST(NativeThread, TheMainLoopsPriorityRequestsAreOnlyKept) {
    plat::NativeThread t;
    ASSERT_TRUE(t.Start(
        [](void*) -> uint32_t {
            const int before = plat::AdvisedCurrentThreadPriority();
            const bool boostBefore = plat::IsCurrentThreadPriorityBoostDisabled();
            plat::AdviseCurrentThreadPriority(15);
            plat::SetCurrentThreadPriorityBoost(true);
            // The scheduler was not asked: the thread's nice value is what it was.
            errno = 0;
            // errno is cleared first because -1 is a valid nice value, so only errno tells a
            // failed call apart.
            const int nice = ::getpriority(PRIO_PROCESS, 0);
            const bool ok = before == 0 && !boostBefore && plat::AdvisedCurrentThreadPriority() == 15 &&
                            plat::IsCurrentThreadPriorityBoostDisabled() && errno == 0;
            // Adding 100 turns any nice value into a nonzero code, which keeps 0 for a failed
            // check.
            return ok ? uint32_t(nice + 100) : 0u;
        },
        nullptr, 0, false));
    t.Wait(plat::kInfinite);
    errno = 0;
    EXPECT_EQ(t.ExitCode(), uint32_t(::getpriority(PRIO_PROCESS, 0) + 100));
    // The advice was given on the other thread, so this thread still reads the starting 0.
    EXPECT_EQ(plat::AdvisedCurrentThreadPriority(), 0) << "kept per thread";
}

TEST(NativeThread, ResumeOfAHandleNeverStartedFails) {
    // A handle that was never started has no thread to resume or suspend, reports itself ended,
    // and refuses a null routine.
    plat::NativeThread t;
    EXPECT_EQ(t.Resume(), -1);
    EXPECT_EQ(t.Suspend(), -1);
    EXPECT_EQ(t.Wait(0), plat::kWaitObject0);
    EXPECT_FALSE(t.Start(nullptr, nullptr, 0, false));
}

}  // namespace
