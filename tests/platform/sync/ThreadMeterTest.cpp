/*
 * Checks the per-thread time and page-fault readings, first from the system and then under a
 * ThreadScript. While a ThreadScript lives, it replaces those readings and the processor count,
 * and it can make a set number of thread creations fail. Leaving the script's scope gives back the
 * system's values.
 */
#include "platform/sync/ThreadMeter.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/sync/Sync.h"
#include "platform/sys/SystemInfo.h"

namespace {

TEST(ThreadMeter, ThreadTimesGrowWithWorkAndPageFaultsAreCounted) {
    uint64_t kernel0 = 0, user0 = 0;
    ASSERT_TRUE(plat::GetCurrentThreadTimes(&kernel0, &user0));
    // Spin until the thread's own time moves: every reading is at least the one before.
    uint64_t kernel1 = kernel0, user1 = user0;
    // volatile keeps the busy loop from being dropped. The round limit ends the test even if the
    // clock never moves.
    volatile uint64_t sink = 0;
    for (int round = 0; round < 1000 && kernel1 + user1 == kernel0 + user0; ++round) {
        for (int i = 0; i < 200000; ++i) sink = sink + uint64_t(i);
        ASSERT_TRUE(plat::GetCurrentThreadTimes(&kernel1, &user1));
    }
    EXPECT_GE(kernel1, kernel0);
    EXPECT_GT(kernel1 + user1, kernel0 + user0);

    uint32_t faults = 0;
    ASSERT_TRUE(plat::GetProcessPageFaultCount(&faults));
    EXPECT_GT(faults, 0u) << "a running process has faulted its pages in";
}

TEST(ThreadMeter, ScriptedReadingsReplaceTheSystemsWhileTheScriptLives) {
    const uint32_t realProcessors = plat::GetProcessorCount();
    {
        plat::ThreadScript script;
        std::atomic<uint64_t> time{1000};
        // fetch_add returns the value before adding, so the reads see 1000 and then 1250, reported
        // as user time with kernel time 0.
        script.SetThreadTimes([&] { return time.fetch_add(250); });
        script.SetPageFaults([] { return 77u; });
        script.SetProcessorCount(1);

        uint64_t kernel = 9, user = 9;
        ASSERT_TRUE(plat::GetCurrentThreadTimes(&kernel, &user));
        EXPECT_EQ(kernel, 0u);
        EXPECT_EQ(user, 1000u);
        ASSERT_TRUE(plat::GetCurrentThreadTimes(&kernel, &user));
        EXPECT_EQ(user, 1250u);
        uint32_t faults = 0;
        ASSERT_TRUE(plat::GetProcessPageFaultCount(&faults));
        EXPECT_EQ(faults, 77u);
        EXPECT_EQ(plat::GetProcessorCount(), 1u);
        plat::SYSTEM_INFO info;
        // GetSystemInfo sees the scripted count as well.
        plat::GetSystemInfo(&info);
        EXPECT_EQ(info.dwNumberOfProcessors, 1u);
        script.SetProcessorCount(6);
        EXPECT_EQ(plat::GetProcessorCount(), 6u);
    }
    EXPECT_EQ(plat::GetProcessorCount(), realProcessors);
}

TEST(ThreadMeter, ScriptedThreadCreationsFailThenSucceed) {
    plat::ThreadScript script;
    script.FailThreadCreations(2);
    plat::Thread first, second, third;
    EXPECT_FALSE(first.Start([] { return 1u; }));
    EXPECT_FALSE(second.Start([] { return 2u; }));
    // A failed start leaves the thread not started; the third start comes after the two scripted
    // failures.
    EXPECT_FALSE(first.Started());
    ASSERT_TRUE(third.Start([] { return 3u; }));
    EXPECT_EQ(third.Wait(), plat::kWaitObject0);
    EXPECT_EQ(third.ExitCode(), 3u);
}

}  // namespace
