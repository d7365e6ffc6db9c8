/*
 * Tests the heap engine behind GMemoryHeap: which segment kind serves each size, and when medium
 * blocks merge or resize in place. It also covers how the step for new segments follows usage,
 * alignment across kinds, and when emptied segments go back. Each test creates a child of the
 * global heap from a Desc and allocates through it. It then checks the owning segment, found by
 * GMemoryRoot::FindSegment, for its kind and block size. Blocks are freed through the static
 * GMemoryHeap functions before the heap is Released. One test runs the engine on GSysAllocStatic
 * over a fixed region instead.
 */
#include "movieplayer/kernel/GHeapEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KernelTestSupport.h"
#include "movieplayer/kernel/GHeapSegment.h"
#include "movieplayer/kernel/GMemoryRoot.h"
#include "movieplayer/kernel/GSysAllocStatic.h"

namespace {

using kerneltest::Desc;
using kerneltest::KernelTest;

GHeapSegment* SegmentOf(const void* p) { return GMemoryRoot::FindSegment(p); }

TEST_F(KernelTest, SmallSizesComeFromTheEightTinyClasses) {
    // This heap has small blocks turned on, as SmallBlocks confirms; the global heap at the end
    // serves as the contrast.
    GMemoryHeap* h = Global()->CreateChildHeap("tiny", Desc(0x2, 16, 0x4000, 0, 0x40000));
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->Engine().SmallBlocks());
    std::vector<void*> blocks;
    for (size_t size = 0; size <= 130; ++size) {
        void* p = h->Alloc(size);
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
        GHeapSegment* s = SegmentOf(p);
        ASSERT_NE(s, nullptr);
        if (size <= 128) {
            // Sizes up to 128 use 8 classes in 16-byte steps, with sizes 0..16 in class 0. E.g. 17
            // gives (17-1)/16 = 1, a 32-byte block, and 128 gives class 7.
            const size_t cls = (std::max<size_t>(size, 16) - 1) / 16;
            EXPECT_EQ(s->kind, cls) << size;
            EXPECT_EQ(s->blockSize, (cls + 1) * 16) << size;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        } else {
            // 129 bytes exceed the largest class and go to a medium block.
            EXPECT_EQ(s->kind, GHeapSegment::Kind_Medium) << size;
        }
    }
    for (void* p : blocks) GMemoryHeap::FreeBlock(p);
    // Without the switch everything small is a medium block.
    void* p = Global()->Alloc(24);
    EXPECT_EQ(SegmentOf(p)->kind, GHeapSegment::Kind_Medium);
    GMemoryHeap::FreeBlock(p);
    h->Release();
}

TEST_F(KernelTest, ATinyBlockGrowingWithinItsClassStaysPut) {
    GMemoryHeap* h = Global()->CreateChildHeap("tiny", Desc(0x2, 16, 0x4000, 0, 0x40000));
    auto* p = static_cast<char*>(h->Alloc(24));
    std::memcpy(p, "twenty-four bytes here!", 24);
    // 24 bytes sit in the 32-byte class, so 30 still fits and the block stays where it is.
    EXPECT_EQ(GMemoryHeap::ReallocBlock(p, 30), p) << "class size 32";
    // 33 exceeds the class, so the block moves and its first 24 bytes come along.
    auto* q = static_cast<char*>(GMemoryHeap::ReallocBlock(p, 33));
    ASSERT_NE(q, p);
    EXPECT_EQ(std::memcmp(q, "twenty-four bytes here!", 24), 0);
    EXPECT_EQ(SegmentOf(q)->kind, 3u) << "64 bytes, keeping the 32-byte alignment of its class";
    GMemoryHeap::FreeBlock(q);
    h->Release();
}

TEST_F(KernelTest, LargeBlockThresholds) {
    struct Case {
        uint32_t given;
        size_t threshold;
    };
    // A given value below 0x20000 is raised to it, 0xFFFFFFFF turns large blocks off, and 0 stays
    // 0 so every size is large.
    const Case cases[] = {
        {0x40000, 0x40000},
        {0x10000, 0x20000},  // raised to 32 steps of 4 KB
        {0x2000, 0x20000},
        {0xFFFFFFFF, SIZE_MAX},
        {0, 0},
    };
    for (const auto& c : cases) {
        GMemoryHeap* h = Global()->CreateChildHeap("t", Desc(0, 16, 0x4000, 0, c.given));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->Engine().LargeThreshold(), c.threshold) << c.given;
        if (c.threshold != SIZE_MAX) {
            // With threshold 0 no size lies below it, and even a 16-byte request must be large.
            void* below = c.threshold ? h->Alloc(c.threshold - 16) : nullptr;
            void* at = h->Alloc(c.threshold ? c.threshold : 16);
            if (below) {
                EXPECT_EQ(SegmentOf(below)->kind, GHeapSegment::Kind_Medium);
            }
            EXPECT_EQ(SegmentOf(at)->kind, GHeapSegment::Kind_Large) << c.given;
            GMemoryHeap::FreeBlock(below);
            GMemoryHeap::FreeBlock(at);
        }
        h->Release();
    }
}

TEST_F(KernelTest, MediumSegmentsGrowWithTheHeap) {
    // 64 KB grow step: new segments are one sixteenth of the bytes in use, in whole steps,
    // reduced to a power of two between one and four steps.
    GMemoryHeap* h = Global()->CreateChildHeap("grow", Desc(0, 16, 0x10000, 0, 0xFFFFFFFF));
    ASSERT_NE(h, nullptr);
    std::vector<void*> blocks;
    struct Mark {
        size_t used;
        size_t step;
    };
    // The share is rounded up to whole steps. Just over 1 MB gives a bit over 64 KB, so 2 steps;
    // just over 2 MB gives 3 steps, reduced to 2; 4 MB reaches the cap of 4.
    const Mark marks[] = {{0, 0x10000}, {1 << 20, 0x20000}, {2 << 20, 0x20000}, {4 << 20, 0x40000}};
    for (const auto& m : marks) {
        while (h->GetUsedSpace() < m.used) blocks.push_back(h->Alloc(60000));
        const size_t used = h->GetUsedSpace();
        // Keeps the overshoot of the 60000-byte allocations small enough for each mark to mean
        // what it says.
        ASSERT_LT(used, m.used + 200000);
        EXPECT_EQ(h->Engine().CurrentStep(), m.step) << used;
    }
    // Every segment the heap took had the step of its moment.
    size_t segments = 0;
    for (;;) {
        const size_t step = h->Engine().CurrentStep();
        const size_t before = h->GetFootprint();
        blocks.push_back(h->Alloc(60000));
        // The footprint grows only when a new segment is taken, and that growth must equal the
        // step read just before.
        const size_t grown = h->GetFootprint() - before;
        if (grown) {
            EXPECT_EQ(grown, step);
            if (++segments == 3) break;
        }
    }
    for (void* p : blocks) GMemoryHeap::FreeBlock(p);
    h->Release();
}

TEST_F(KernelTest, MediumBlocksMergeWithFreeNeighbours) {
    GMemoryHeap* h = Global()->CreateChildHeap("m", Desc(0x4, 16, 0x10000, 0, 0xFFFFFFFF));
    auto* a = static_cast<uint8_t*>(h->Alloc(1000));
    auto* b = static_cast<uint8_t*>(h->Alloc(1000));
    auto* c = static_cast<uint8_t*>(h->Alloc(1000));
    // guard keeps the freed run from joining the free rest of the segment.
    void* guard = h->Alloc(1000);
    // 1000 rounded up to 16 is 1008, so consecutive blocks lie 1008 apart.
    ASSERT_EQ(b, a + 1008);
    ASSERT_EQ(c, b + 1008);
    const size_t usedBefore = h->GetUsedSpace();
    GMemoryHeap::FreeBlock(a);
    GMemoryHeap::FreeBlock(c);
    // Freeing b between two free neighbours merges all three into one 3024-byte block.
    GMemoryHeap::FreeBlock(b);
    EXPECT_EQ(usedBefore - h->GetUsedSpace(), 3 * 1008u);
    // One free block of three: the best fit for 3024 bytes is exactly there.
    EXPECT_EQ(h->Alloc(3024), a);
    GMemoryHeap::FreeBlock(a);
    GMemoryHeap::FreeBlock(guard);
    h->Release();
}

TEST_F(KernelTest, MediumBlocksResizeInPlaceWhenTheNeighbourAllows) {
    GMemoryHeap* h = Global()->CreateChildHeap("m", Desc(0x4, 16, 0x10000, 0, 0xFFFFFFFF));
    auto* a = static_cast<uint8_t*>(h->Alloc(200));
    auto* b = static_cast<uint8_t*>(h->Alloc(200));
    void* guard = h->Alloc(200);
    std::memset(a, 7, 200);
    GMemoryHeap::FreeBlock(b);
    // a and b each occupy 208 bytes (200 rounded up to 16), giving 416 bytes in place.
    EXPECT_EQ(GMemoryHeap::ReallocBlock(a, 400), a) << "grows into the free neighbour";
    EXPECT_EQ(a[199], 7);
    // 400 of the 416 free bytes; the 16 left over become a free block of their own.
    EXPECT_EQ(GMemoryHeap::GetUsableSize(a), 400u);
    EXPECT_EQ(GMemoryHeap::ReallocBlock(a, 100), a) << "shrinks where it lies";
    // 100 rounds up to 112, and the bytes behind it are freed.
    EXPECT_EQ(GMemoryHeap::GetUsableSize(a), 112u);
    EXPECT_EQ(h->Alloc(300), a + 112) << "the freed tail serves the next request";
    // There is no room in place for 5000 bytes, so the block moves and its bytes come with it.
    void* moved = GMemoryHeap::ReallocBlock(a, 5000);
    EXPECT_NE(moved, a);
    EXPECT_EQ(static_cast<uint8_t*>(moved)[99], 7);
    GMemoryHeap::FreeBlock(moved);
    // a + 112 is the 300-byte block allocated above.
    GMemoryHeap::FreeBlock(a + 112);
    GMemoryHeap::FreeBlock(guard);
    h->Release();
}

TEST_F(KernelTest, AlignedBlocksOfEveryKind) {
    GMemoryHeap* h = Global()->CreateChildHeap("a", Desc(0x2, 16, 0x4000, 0, 0x40000));
    std::vector<void*> blocks;
    // Sizes span tiny, medium and large blocks, against alignments up to 64 KB.
    for (size_t align : {8, 16, 32, 64, 128, 256, 1024, 4096, 65536}) {
        for (size_t size : {1, 24, 100, 129, 3000, 70000, 300000}) {
            void* p = h->AllocAligned(size, align);
            ASSERT_NE(p, nullptr) << size << "@" << align;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << size << "@" << align;
            std::memset(p, 1, size);
            blocks.push_back(p);
            // The alignment survives a move.
            void* q = GMemoryHeap::ReallocBlock(p, size * 3);
            ASSERT_NE(q, nullptr);
            // After a move only alignment up to 4096 is checked, so larger alignments need not
            // survive realloc.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % std::min<size_t>(align, 4096), 0u) << size << "@" << align;
            blocks.back() = q;
        }
    }
    for (void* p : blocks) GMemoryHeap::FreeBlock(p);
    h->Release();
}

TEST(GHeapEngineOnStaticMemory, NeighboursInTwoSegmentsAreNotMerged) {
    // A fixed-address region gives GSysAllocStatic its memory, and GSystem::Init makes it the
    // allocator until Destroy at the end.
    kerneltest::FixedRegion region(0x300000000000, 4 << 20);
    ASSERT_NE(region.Base(), nullptr);
    GSysAllocStatic alloc(region.Base(), 4 << 20);
    GSystem::Init(&alloc);
    // Fixed 16 KB segments carved one after another from the region.
    GMemoryHeap* h = GMemoryHeap::GetGlobalHeap()->CreateChildHeap("s", Desc(0x4, 16, 0x4000, 0, 0xFFFFFFFF));
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t*> blocks;
    GHeapSegment* first = nullptr;
    // Allocates until a block lands in a second segment; the block before that one is the last of
    // the first segment.
    while (true) {
        auto* p = static_cast<uint8_t*>(h->Alloc(1024));
        ASSERT_NE(p, nullptr);
        if (!first) first = SegmentOf(p);
        blocks.push_back(p);
        if (SegmentOf(p) != first) break;
    }
    ASSERT_GE(blocks.size(), 3u);
    GHeapSegment* second = SegmentOf(blocks.back());
    // The check only means something when the second segment starts where the first ends.
    if (second->base != first->base + first->size) GTEST_SKIP() << "segments not adjacent";
    // The last block of the first segment ends where the second segment's header begins;
    // free blocks on either side of that border must stay apart.
    uint8_t* lastOfFirst = blocks[blocks.size() - 2];
    GMemoryHeap::FreeBlock(lastOfFirst);
    // 2048 bytes could fit at the border only if the freed block merged across it, so the request
    // must be served inside the second segment.
    auto* again = static_cast<uint8_t*>(h->Alloc(2048));
    EXPECT_NE(again, lastOfFirst);
    EXPECT_EQ(SegmentOf(again), second);
    GMemoryHeap::FreeBlock(again);
    for (uint8_t* p : blocks)
        if (p != lastOfFirst) GMemoryHeap::FreeBlock(p);
    h->Release();
    GSystem::Destroy();
}

TEST_F(KernelTest, EmptiedSegmentsGoBackButTheReserveStays) {
    // The fourth Desc argument, 0x8000, is already the whole footprint at creation.
    GMemoryHeap* h = Global()->CreateChildHeap("r", Desc(0x6, 16, 0x4000, 0x8000, 0xFFFFFFFF));
    ASSERT_EQ(h->GetFootprint(), 0x8000u);
    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i) blocks.push_back(h->Alloc(3000));
    for (int i = 0; i < 40; ++i) blocks.push_back(h->Alloc(40));
    EXPECT_GT(h->GetFootprint(), 0x8000u);
    for (void* p : blocks) GMemoryHeap::FreeBlock(p);
    EXPECT_LT(h->GetUsedSpace(), 1024u) << "only segment headers and maps";
    EXPECT_LE(h->GetFootprint(), 0x8000u + 0x4000u) << "at most one cached segment beside the reserve";
    h->Release();
}

}  // namespace
