/*
 * Tests a layer that serves page-aligned blocks by carving them out of coarse chunks taken from a
 * host allocator. One host step holds the chunk records. Emptied chunks are kept as spare up to
 * kSpareBytes, and the rest go back to the host. ReleaseAll returns everything. A block can grow
 * in place within its chunk, or by having the host extend the chunk.
 */
#include "movieplayer/kernel/GSysAllocGranulator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "movieplayer/kernel/GSysAllocWinAPI.h"

namespace {

constexpr size_t kStep = 0x10000;

TEST(GSysAllocGranulator, ServesPagesOutOfCoarseSteps) {
    GSysAllocWinAPI host(kStep, 16 << 20);
    GSysAllocGranulator g(&host, 4096, kStep);
    GSysAllocInfo info;
    g.QueryInfo(&info);
    EXPECT_EQ(info.MinAlign, 4096u);
    std::vector<void*> pages;
    for (int i = 0; i < 16; ++i) {
        void* p = g.AllocSpace(4096, 4096);
        ASSERT_NE(p, nullptr);
        std::memset(p, i, 4096);
        pages.push_back(p);
    }
    // Sixteen 4096-byte pages exactly fill one kStep of 0x10000 bytes.
    EXPECT_EQ(g.ChunkCount(), 1u) << "sixteen pages from one 64 KB step";
    const size_t records = kStep;  // one step holds the chunk records
    EXPECT_EQ(host.UsedBytes(), kStep + records);
    void* aligned = g.AllocSpace(8192, 0x8000);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 0x8000, 0u);
    // The 8192-byte block is counted at its 0x8000 alignment: 16 * 4096 + 0x8000 = 0x18000.
    EXPECT_EQ(g.UsedBytes(), 16 * 4096u + 0x8000u) << "rounded to its alignment";
    for (void* p : pages) EXPECT_TRUE(g.FreeSpace(p, 4096, 4096));
    EXPECT_TRUE(g.FreeSpace(aligned, 8192, 0x8000));
    EXPECT_EQ(g.UsedBytes(), 0u);
    // Emptied chunks stay for reuse up to the bound, and all go with ReleaseAll.
    EXPECT_EQ(g.SpareBytes(), host.UsedBytes() - records);
    EXPECT_LE(g.SpareBytes(), GSysAllocGranulator::kSpareBytes);
    g.ReleaseAll();
    EXPECT_EQ(host.UsedBytes(), 0u);
    // After ReleaseAll, freeing an old pointer is refused instead of touching returned memory.
    EXPECT_FALSE(g.FreeSpace(pages[0], 4096, 4096)) << "no chunk holds it any more";
}

TEST(GSysAllocGranulator, SpareChunksBeyondTheBytesInUseGoBack) {
    GSysAllocWinAPI host(kStep, 64 << 20);
    GSysAllocGranulator g(&host, 4096, kStep);
    std::vector<void*> big;
    // Three times as many whole-step blocks as the spare bound can keep, so two thirds must go
    // back to the host.
    const size_t blocks = GSysAllocGranulator::kSpareBytes / kStep * 3;
    for (size_t i = 0; i < blocks; ++i) big.push_back(g.AllocSpace(kStep, 4096));
    for (void* p : big) ASSERT_NE(p, nullptr);
    const size_t records = kStep;  // one step holds the chunk records
    EXPECT_EQ(host.UsedBytes(), blocks * kStep + records);
    for (void* p : big) g.FreeSpace(p, kStep, 4096);
    EXPECT_EQ(g.SpareBytes(), GSysAllocGranulator::kSpareBytes);
    EXPECT_EQ(host.UsedBytes(), GSysAllocGranulator::kSpareBytes + records);
}

TEST(GSysAllocGranulator, GrowsABlockInPlaceWithinItsChunkOrByExtendingIt) {
    GSysAllocWinAPI host(kStep, 16 << 20);
    GSysAllocGranulator g(&host, 4096, kStep);
    auto* p = static_cast<uint8_t*>(g.AllocSpace(8192, 4096));
    ASSERT_NE(p, nullptr);
    std::memset(p, 3, 8192);
    // The block starts a one-step chunk, so it can grow to kStep without moving.
    EXPECT_TRUE(g.ResizeInPlace(p, 8192, kStep, 4096)) << "the rest of its chunk";
    EXPECT_TRUE(g.ResizeInPlace(p, kStep, 2 * kStep, 4096)) << "the host grows the chunk";
    p[2 * kStep - 1] = 9;
    // Growing kept the bytes that were already there.
    EXPECT_EQ(p[8191], 3);
    EXPECT_EQ(g.UsedBytes(), 2 * kStep);
    EXPECT_TRUE(g.ResizeInPlace(p, 2 * kStep, 4096, 4096));
    EXPECT_EQ(g.UsedBytes(), 4096u);
    EXPECT_TRUE(g.FreeSpace(p, 4096, 4096));
}

}  // namespace
