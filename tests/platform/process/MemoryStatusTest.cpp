/*
 * Checks that tests can fix the reported physical memory through an override, with available
 * memory kept within it and the virtual total fixed at 4 GiB. It also checks that sizing the
 * working set is refused.
 */
#include "platform/process/MemoryStatus.h"

#include <gtest/gtest.h>

#include "platform/process/LastError.h"

namespace {

TEST(MemoryStatus, TestsChooseThePhysicalMemory) {
    plat::MemoryStatusEx own{};
    ASSERT_TRUE(plat::GlobalMemoryStatusEx(&own));
    EXPECT_GT(own.ullTotalPhys, 0u);
    for (uint64_t mb : {512ull, 1024ull, 2048ull}) {
        // 512 << 20 is 536870912 bytes, and each override must come back exactly.
        plat::SetPhysicalMemoryOverride(mb << 20);
        plat::MemoryStatusEx m{};
        ASSERT_TRUE(plat::GlobalMemoryStatusEx(&m));
        EXPECT_EQ(m.ullTotalPhys, mb << 20);
        EXPECT_LE(m.ullAvailPhys, m.ullTotalPhys);
        EXPECT_EQ(m.ullTotalVirtual, 4ull << 30);
    }
    // Clearing the override must bring back the real total read at the start.
    plat::SetPhysicalMemoryOverride(std::nullopt);
    plat::MemoryStatusEx back{};
    ASSERT_TRUE(plat::GlobalMemoryStatusEx(&back));
    EXPECT_EQ(back.ullTotalPhys, own.ullTotalPhys);
}

TEST(MemoryStatus, TheWorkingSetCannotBeSized) {
    // The last error is cleared first so the access-denied code can only come from this call.
    plat::SetLastError(0);
    EXPECT_FALSE(plat::SetProcessWorkingSetSize(412ull << 20, 412ull << 20));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied);
}

}  // namespace
