/*
 * Tests of GHeapPageMap, which records for each address range the GHeapSegment it belongs to and
 * builds mid and leaf tables on demand from a GSysAlloc. The first two tests drive the map alone,
 * with tables from the C runtime counted, so each table's life can be tied to the ranges that use
 * it. AddRange must succeed before SetRange fills the entries, and RemoveRange or ResizeRange give
 * tables back. The last two run the whole kernel over GSysAllocStatic regions pinned at chosen
 * addresses: owner lookups must tell apart blocks 4 GB apart and bytes on either side of a leaf
 * border.
 */
#include "movieplayer/kernel/GHeapPageMap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "KernelTestSupport.h"
#include "movieplayer/kernel/GHeapSegment.h"
#include "movieplayer/kernel/GMemoryRoot.h"
#include "movieplayer/kernel/GSysAllocStatic.h"

namespace {

using kerneltest::Desc;
using kerneltest::FixedRegion;

// Tables from the C runtime, counted.
class CountingTables : public GSysAlloc {
public:
    void QueryInfo(GSysAllocInfo* info) const override { info->MinAlign = 4096; }
    void* AllocSpace(size_t size, size_t align) override {
        // live goes up on each table allocation and down on each free, so zero at the end means
        // every table went back.
        ++live;
        return std::aligned_alloc(align, size);
    }
    bool FreeSpace(void* p, size_t, size_t) override {
        --live;
        std::free(p);
        return true;
    }
    int live = 0;
};

TEST(GHeapPageMap, TablesLiveExactlyAsLongAsTheirSegments) {
    CountingTables tables;
    auto map = std::make_unique<GHeapPageMap>();
    map->Init(&tables);
    GHeapSegment a{}, b{}, c{};
    const uintptr_t base = uintptr_t(0x123400000000);  // 16 MB aligned
    // AddRange builds the tables for [base, base+0x10000) and can fail; SetRange only fills
    // entries, so it comes second.
    ASSERT_TRUE(map->AddRange(base, 0x10000));
    map->SetRange(base, 0x10000, &a);
    ASSERT_TRUE(map->AddRange(base + 0x100000, 0x3000));
    map->SetRange(base + 0x100000, 0x3000, &b);
    EXPECT_EQ(map->LeafTables(), 1u);
    EXPECT_EQ(map->MidTables(), 1u);
    EXPECT_EQ(map->Lookup(base), &a);
    // A range stops before its end address: base+0xFFFF is a's last byte, and base+0x10000 maps to
    // nothing.
    EXPECT_EQ(map->Lookup(base + 0xFFFF), &a);
    EXPECT_EQ(map->Lookup(base + 0x10000), nullptr);
    EXPECT_EQ(map->Lookup(base + 0x102FFF), &b);
    // A range across a leaf border takes a use of both leaves.
    const uintptr_t border = base + GHeapPageMap::kLeafSpan;
    // The range [border-0x2000, border+0x2000) crosses the border, so a second leaf is made.
    ASSERT_TRUE(map->AddRange(border - 0x2000, 0x4000));
    map->SetRange(border - 0x2000, 0x4000, &c);
    EXPECT_EQ(map->LeafTables(), 2u);
    EXPECT_EQ(map->Lookup(border - 1), &c);
    EXPECT_EQ(map->Lookup(border), &c);
    map->RemoveRange(base, 0x10000);
    EXPECT_EQ(map->LeafTables(), 2u) << "b and c still use the first leaf";
    EXPECT_EQ(map->Lookup(base), nullptr);
    map->RemoveRange(border - 0x2000, 0x4000);
    EXPECT_EQ(map->LeafTables(), 1u);
    // With the last range gone, both the leaf and the mid table are freed.
    map->RemoveRange(base + 0x100000, 0x3000);
    EXPECT_EQ(map->LeafTables(), 0u);
    EXPECT_EQ(map->MidTables(), 0u);
    EXPECT_EQ(tables.live, 0);
    // Beyond the 48-bit space nothing is mapped.
    EXPECT_FALSE(map->AddRange(uintptr_t(1) << 48, 0x1000));
    EXPECT_EQ(map->Lookup(uintptr_t(1) << 48), nullptr);
}

// ResizeRange takes the start, the new size, the old size and the segment; growing builds the
// leaves the new tail reaches, and shrinking frees the ones it leaves.
TEST(GHeapPageMap, ResizingARangeFollowsItsTail) {
    CountingTables tables;
    auto map = std::make_unique<GHeapPageMap>();
    map->Init(&tables);
    GHeapSegment s{};
    const uintptr_t border = uintptr_t(0x223400000000) + GHeapPageMap::kLeafSpan;
    ASSERT_TRUE(map->AddRange(border - 0x4000, 0x2000));
    map->SetRange(border - 0x4000, 0x2000, &s);
    // At 0x8000 long, the range ends at border+0x4000, so border+0x3FFF is its last byte and lies
    // in the second leaf.
    ASSERT_TRUE(map->ResizeRange(border - 0x4000, 0x8000, 0x2000, &s));
    EXPECT_EQ(map->LeafTables(), 2u);
    EXPECT_EQ(map->Lookup(border + 0x3FFF), &s);
    // Shrunk to 0x1000, it covers [border-0x4000, border-0x3000): border-0x3001 is the last mapped
    // byte, and the leaf past the border goes.
    ASSERT_TRUE(map->ResizeRange(border - 0x4000, 0x1000, 0x8000, &s));
    EXPECT_EQ(map->LeafTables(), 1u);
    EXPECT_EQ(map->Lookup(border - 0x3001), &s);
    EXPECT_EQ(map->Lookup(border - 0x3000), nullptr);
    map->RemoveRange(border - 0x4000, 0x1000);
    EXPECT_EQ(tables.live, 0);
}

// Blocks of two heaps whose addresses differ only above bit 31 must find their own heaps.
TEST(GHeapPageMapInTheKernel, HeapsFourGigabytesApartKeepTheirBlocks) {
    const uintptr_t at = uintptr_t(0x200000000000);
    constexpr size_t kRegion = 2 << 20;
    FixedRegion a(at, kRegion);
    FixedRegion b(at + (uintptr_t(1) << 32), kRegion);
    FixedRegion tables(at + (uintptr_t(2) << 32), 1536 << 10);  // smallest: served first
    if (!a.Base() || !b.Base() || !tables.Base()) GTEST_SKIP() << "addresses taken";
    ASSERT_EQ(b.Address() - a.Address(), uintptr_t(1) << 32);
    GSysAllocStatic alloc(tables.Base(), 1536 << 10, a.Base(), kRegion, b.Base(), kRegion);
    GSystem::Init(&alloc);
    GMemoryHeap* global = GMemoryHeap::GetGlobalHeap();
    // Each heap's reserve takes one whole region.
    GMemoryHeap* h1 = global->CreateChildHeap("one", Desc(0x4, 16, 0x4000, kRegion, 0xFFFFFFFF));
    GMemoryHeap* h2 = global->CreateChildHeap("two", Desc(0x4, 16, 0x4000, kRegion, 0xFFFFFFFF));
    ASSERT_TRUE(h1 && h2);
    // Both heaps start in identical empty regions, so their first blocks sit at the same offset,
    // and the two addresses differ only in bit 32. A lookup that kept only the low 32 bits would
    // mix them up.
    auto* p1 = static_cast<uint8_t*>(h1->Alloc(100));
    auto* p2 = static_cast<uint8_t*>(h2->Alloc(100));
    ASSERT_TRUE(p1 && p2);
    const uintptr_t d = p1 > p2 ? uintptr_t(p1 - p2) : uintptr_t(p2 - p1);
    EXPECT_EQ(d, uintptr_t(1) << 32) << "the same place in both regions";
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(p1), h1);
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(p2), h2);
    GMemoryHeap::FreeBlock(p2);
    GMemoryHeap::FreeBlock(p1);
    EXPECT_EQ(h1->GetUsedSpace(), h2->GetUsedSpace());
    h1->Release();
    h2->Release();
    GSystem::Destroy();
}

TEST(GHeapPageMapInTheKernel, TheLastByteOfARegionAndTheFirstOfTheNext) {
    const uintptr_t at = uintptr_t(0x210000000000);  // 16 MB aligned: a leaf border
    constexpr size_t kHalf = 1 << 20;
    FixedRegion both(at - kHalf, 2 * kHalf);
    FixedRegion tables(at + (uintptr_t(1) << 30), 768 << 10);
    if (!both.Base() || !tables.Base()) GTEST_SKIP() << "addresses taken";
    ASSERT_EQ(both.Address() + kHalf, at);
    // The mapping is passed as two separate halves: one ends on the last byte before the border,
    // and the other starts on it.
    GSysAllocStatic alloc(tables.Base(), 768 << 10, both.Base(), kHalf, both.Base() + kHalf, kHalf);
    GSystem::Init(&alloc);
    GMemoryHeap* global = GMemoryHeap::GetGlobalHeap();
    GMemoryHeap* h1 = global->CreateChildHeap("one", Desc(0x4, 16, 0x4000, kHalf, 0xFFFFFFFF));
    GMemoryHeap* h2 = global->CreateChildHeap("two", Desc(0x4, 16, 0x4000, kHalf, 0xFFFFFFFF));
    ASSERT_TRUE(h1 && h2);
    // The bytes at-1 and at lie in different leaves and must resolve to different heaps.
    GMemoryHeap* below = GMemoryHeap::GetOwnerHeap(reinterpret_cast<void*>(at - 1));
    GMemoryHeap* above = GMemoryHeap::GetOwnerHeap(reinterpret_cast<void*>(at));
    ASSERT_TRUE(below && above);
    EXPECT_NE(below, above);
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(both.Base()), below);
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(both.Base() + 2 * kHalf - 1), above);
    h1->Release();
    h2->Release();
    GSystem::Destroy();
}

}  // namespace
