/*
 * Tests GGranuleTreeAlloc, which hands out and takes back runs of fixed-size granules from memory
 * segments the caller adds. It also tests GSysAllocStatic, which carves its space from a few
 * caller-given regions. Arena provides page-aligned real memory. Each test registers
 * GGranuleSegment records over that memory, allocates and frees through the tree, and checks
 * addresses, the free-granule count and how free blocks merge. A free must name the segment the
 * block came from, and blocks merge only within one segment. A seeded random run checks the tree
 * against a byte map of busy granules after every step.
 */
#include "movieplayer/kernel/GGranuleTreeAlloc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "movieplayer/kernel/GSysAllocStatic.h"

namespace {

// Granule size in bytes for every tree here; sizes below are counts of it.
constexpr size_t kG = 128;

// A granule-aligned buffer the tree can carve.
struct Arena {
    // Rounds the allocation up to whole 4096-byte pages, because aligned_alloc needs a size that
    // is a multiple of the alignment; size keeps the requested byte count.
    explicit Arena(size_t bytes)
        : size(bytes), mem(static_cast<uint8_t*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096))) {}
    ~Arena() { std::free(mem); }
    size_t size;
    uint8_t* mem;
};

TEST(GGranuleTreeAlloc, FreeingBetweenTwoFreeBlocksLeavesOneBlock) {
    Arena arena(64 * kG);
    GGranuleTreeAlloc tree(kG);
    GGranuleSegment seg{reinterpret_cast<uintptr_t>(arena.mem), arena.size};
    tree.AddSegment(&seg);
    GGranuleSegment* got = nullptr;
    // A fresh single segment hands out blocks in address order, so a, b and c are back to back and
    // d takes the remaining 52 granules.
    auto* a = static_cast<uint8_t*>(tree.AllocGranules(4 * kG, kG, &got));
    auto* b = static_cast<uint8_t*>(tree.AllocGranules(4 * kG, kG, &got));
    auto* c = static_cast<uint8_t*>(tree.AllocGranules(4 * kG, kG, &got));
    void* d = tree.AllocGranules(52 * kG, kG, &got);  // the rest
    ASSERT_EQ(got, &seg);
    ASSERT_TRUE(a && b && c && d);
    ASSERT_EQ(b, a + 4 * kG);
    ASSERT_EQ(c, b + 4 * kG);
    // The no-argument FreeGranules returns the number of free granules: 4+4+4+52 = 64 are all
    // taken.
    EXPECT_EQ(tree.FreeGranules(), 0u);
    tree.FreeGranules(&seg, a, 4 * kG, kG);
    tree.FreeGranules(&seg, c, 4 * kG, kG);
    // Freeing b last joins it with both free neighbours, so the 12 granules form one block and a
    // single 12-granule request gets a.
    tree.FreeGranules(&seg, b, 4 * kG, kG);
    EXPECT_EQ(tree.FreeGranules(), 12u);
    EXPECT_EQ(tree.AllocGranules(12 * kG, kG, &got), a) << "one block covers all three";
}

TEST(GGranuleTreeAlloc, NeighboursOfAnotherSegmentAreNeverMerged) {
    Arena arena(16 * kG);
    GGranuleTreeAlloc tree(kG);
    GGranuleSegment first{reinterpret_cast<uintptr_t>(arena.mem), 8 * kG};
    GGranuleSegment second{reinterpret_cast<uintptr_t>(arena.mem) + 8 * kG, 8 * kG};
    tree.AddSegment(&first);
    tree.AddSegment(&second);
    GGranuleSegment* got = nullptr;
    void* x = tree.AllocGranules(8 * kG, kG, &got);
    void* y = tree.AllocGranules(8 * kG, kG, &got);
    ASSERT_TRUE(x && y);
    // Which segment serves each request is up to the tree, so the owner is chosen by address.
    tree.FreeGranules(x == arena.mem ? &first : &second, x, 8 * kG, kG);
    tree.FreeGranules(y == arena.mem ? &first : &second, y, 8 * kG, kG);
    EXPECT_EQ(tree.FreeGranules(), 16u);
    // 16 granules are free, but as two 8-granule blocks, so no 9-granule block exists.
    EXPECT_EQ(tree.AllocGranules(9 * kG, kG, &got), nullptr) << "adjacent in memory, but two segments";
    EXPECT_TRUE(tree.IsSegmentFree(&first));
    EXPECT_TRUE(tree.IsSegmentFree(&second));
}

// One segment of `granules` granules holding blocks of 5, 1, 3, 1, 2 and 1 granules from
// its start, of which those of 5, 3 and 2 are freed again: holes of three sizes between
// busy blocks, then the free rest.
struct ThreeHoles {
    // Address order puts the blocks at granules 0, 5, 6, 9, 10 and 12, so the free rest begins at
    // granule 13.
    explicit ThreeHoles(size_t granules)
        : arena(granules * kG), tree(kG), seg{reinterpret_cast<uintptr_t>(arena.mem), arena.size} {
        tree.AddSegment(&seg);
        // A null segment pointer is passed where the caller does not need to know the owner.
        for (size_t n : {5, 1, 3, 1, 2, 1}) blocks.push_back(static_cast<uint8_t*>(tree.AllocGranules(n * kG, kG, nullptr)));
        tree.FreeGranules(&seg, blocks[0], 5 * kG, kG);
        tree.FreeGranules(&seg, blocks[2], 3 * kG, kG);
        tree.FreeGranules(&seg, blocks[4], 2 * kG, kG);
    }
    Arena arena;
    GGranuleTreeAlloc tree;
    GGranuleSegment seg;
    std::vector<uint8_t*> blocks;
};

TEST(GGranuleTreeAlloc, BestFitPrefersTheSmallestBlockThatHolds) {
    ThreeHoles h(40);
    auto& tree = h.tree;
    auto& blocks = h.blocks;
    // 40 - 13 = 27 granules of rest; taking them leaves only the three holes.
    ASSERT_NE(tree.AllocGranules(27 * kG, kG, nullptr), nullptr) << "the rest";
    // 2 granules go to the exactly fitting hole, not to the first hole in address order.
    EXPECT_EQ(tree.AllocGranules(2 * kG, kG, nullptr), blocks[4]);
    EXPECT_EQ(tree.AllocGranules(3 * kG, kG, nullptr), blocks[2]);
    // 4 granules fit only the 5-granule hole, leaving 1 granule free.
    EXPECT_EQ(tree.AllocGranules(4 * kG, kG, nullptr), blocks[0]);
    EXPECT_EQ(tree.FreeGranules(), 1u);
}

TEST(GGranuleTreeAlloc, VisitorsSeeEveryFreeBlockBySizeAndTheirWholePages) {
    ThreeHoles h(160);
    const GGranuleTreeAlloc& tree = h.tree;
    const GGranuleSegment& seg = h.seg;
    const std::vector<uint8_t*>& blocks = h.blocks;
    uint8_t* const mem = h.arena.mem;
    struct Seen {
        unsigned kind;
        uintptr_t base;
        size_t segmentSize;
        uint8_t* address;
        size_t bytes;
    };
    std::vector<Seen> seen;
    tree.VisitFreeBlocks(
        [](const GGranuleSegmentInfo& s, void* address, size_t bytes, void* arg) {
            static_cast<std::vector<Seen>*>(arg)->push_back(
                {s.Kind, s.SegmentBase, s.SegmentSize, static_cast<uint8_t*>(address), bytes});
        },
        &seen);
    ASSERT_EQ(seen.size(), 4u);
    uint8_t* const tail = mem + 13 * kG;
    // Free blocks are visited smallest first: 2, 3, 5, then the rest, 160 - 13 = 147 granules from
    // granule 13.
    const std::pair<uint8_t*, size_t> want[] = {{blocks[4], 2 * kG}, {blocks[2], 3 * kG}, {blocks[0], 5 * kG}, {tail, 147 * kG}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[i].address, want[i].first) << i;
        EXPECT_EQ(seen[i].bytes, want[i].second) << i;
        EXPECT_EQ(seen[i].kind, 16u);
        EXPECT_EQ(seen[i].base, seg.Base);
        EXPECT_EQ(seen[i].segmentSize, seg.Size);
    }
    // Only the last block holds whole pages: from the first page boundary inside it to the end.
    std::vector<std::pair<void*, size_t>> pages;
    tree.VisitUnusedPages(
        [](void* arg, int, void* first, size_t bytes) {
            static_cast<std::vector<std::pair<void*, size_t>>*>(arg)->push_back({first, bytes});
        },
        &pages);
    ASSERT_EQ(pages.size(), 1u);
    // Granule 13 starts at byte 1664 of the page-aligned arena, so the first page boundary in the
    // rest is byte 4096. From there to the end, 160*128 = 20480, is 16384 bytes; the holes lie
    // below 4096 and contain no whole page.
    EXPECT_EQ(pages[0].first, mem + 4096);
    EXPECT_EQ(pages[0].second, 160 * kG - 4096);
}

TEST(GGranuleTreeAlloc, AlignedBlocksLeaveNoTinyGapAndTheGapStaysFree) {
    Arena arena(128 * kG);
    GGranuleTreeAlloc tree(kG);
    // The segment starts one granule into the page-aligned arena, so the larger alignments force a
    // gap before the block.
    GGranuleSegment seg{reinterpret_cast<uintptr_t>(arena.mem) + kG, arena.size - kG};
    tree.AddSegment(&seg);
    for (size_t align : {256, 1024, 4096}) {
        const size_t before = tree.FreeGranules();
        auto* p = static_cast<uint8_t*>(tree.AllocGranules(kG, align, nullptr));
        ASSERT_NE(p, nullptr) << align;
        // Each one-granule request grows to its alignment: 256 takes 2 granules, 1024 takes 8 and
        // 4096 takes 32. The skipped granules before it stay free.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
        // Only the block's own granules left the free space: the gap before it did not.
        EXPECT_EQ(before - tree.FreeGranules(), std::max<size_t>(align, kG) / kG);
    }
}

TEST(GGranuleTreeAlloc, ResizeAnswersWhatTheCallerCanDo) {
    Arena arena(16 * kG);
    GGranuleTreeAlloc tree(kG);
    GGranuleSegment seg{reinterpret_cast<uintptr_t>(arena.mem), arena.size};
    tree.AddSegment(&seg);
    auto* a = static_cast<uint8_t*>(tree.AllocGranules(4 * kG, kG, nullptr));
    auto* b = static_cast<uint8_t*>(tree.AllocGranules(4 * kG, kG, nullptr));
    ASSERT_EQ(b, a + 4 * kG);
    // b is followed by 8 free granules reaching the segment's end.
    EXPECT_EQ(tree.ResizeGranules(&seg, b, 4 * kG, 6 * kG, kG), GGranuleTreeAlloc::Resize_Done);
    // 13 granules would need 7 more, but only 6 are free, and that free run reaches the segment's
    // end, so the answer is Resize_NoAtEnd.
    EXPECT_EQ(tree.ResizeGranules(&seg, b, 6 * kG, 13 * kG, kG), GGranuleTreeAlloc::Resize_NoAtEnd);
    // a is followed by busy b, so growth is refused with plain Resize_No.
    EXPECT_EQ(tree.ResizeGranules(&seg, a, 4 * kG, 5 * kG, kG), GGranuleTreeAlloc::Resize_No);
    EXPECT_EQ(tree.ResizeGranules(&seg, b, 6 * kG, 6 * kG, kG), GGranuleTreeAlloc::Resize_Done);
    // Shrinking b to 2 frees a tail that joins the free run at the segment's end, reported as
    // Resize_DoneTailAtEnd.
    EXPECT_EQ(tree.ResizeGranules(&seg, b, 6 * kG, 2 * kG, kG), GGranuleTreeAlloc::Resize_DoneTailAtEnd);
    // Shrinking a to 1 frees 3 granules before b, away from the end, so the answer is plain
    // Resize_Done.
    EXPECT_EQ(tree.ResizeGranules(&seg, a, 4 * kG, 1 * kG, kG), GGranuleTreeAlloc::Resize_Done);
    // 3 granules after a plus granules 6..15 after b make 13.
    EXPECT_EQ(tree.FreeGranules(), 13u);
    // A block that itself ends at the segment's end, with nothing free after it.
    auto* rest = static_cast<uint8_t*>(tree.AllocGranules(10 * kG, kG, nullptr));
    ASSERT_EQ(rest, b + 2 * kG);
    // rest fills granules 6..15 up to the segment's end, so any growth lies beyond the end and the
    // answer is again Resize_NoAtEnd.
    EXPECT_EQ(tree.ResizeGranules(&seg, rest, 10 * kG, 11 * kG, kG), GGranuleTreeAlloc::Resize_NoAtEnd);
}

TEST(GGranuleTreeAlloc, ExtendAndTrimMoveTheSegmentsEnd) {
    Arena arena(16 * kG);
    GGranuleTreeAlloc tree(kG);
    GGranuleSegment seg{reinterpret_cast<uintptr_t>(arena.mem), 8 * kG};
    tree.AddSegment(&seg);
    void* a = tree.AllocGranules(6 * kG, kG, nullptr);
    ASSERT_NE(a, nullptr);
    // ExtendSegment returns the bytes it added, and Size goes from 8 to 12 granules.
    EXPECT_EQ(tree.ExtendSegment(&seg, 4 * kG), 4 * kG);
    EXPECT_EQ(seg.Size, 12 * kG);
    EXPECT_EQ(tree.FreeGranules(), 6u);  // 2 + 4 merged at the end
    // Trimming at granule 9 cuts the free tail from granules 6..11 to 6..8, and the segment's Size
    // follows.
    EXPECT_TRUE(tree.TrimSegment(&seg, arena.mem + 9 * kG));
    EXPECT_EQ(seg.Size, 9 * kG);
    EXPECT_EQ(tree.FreeGranules(), 3u);
    EXPECT_FALSE(tree.TrimSegment(&seg, arena.mem + kG)) << "inside a busy block";
}

// A seeded run checked against a byte map of which granules are busy.
TEST(GGranuleTreeAlloc, RandomRunAgreesWithAShadowMap) {
    constexpr size_t kGranules = 512;
    Arena arena(kGranules * kG);
    GGranuleTreeAlloc tree(kG);
    GGranuleSegment seg{reinterpret_cast<uintptr_t>(arena.mem), arena.size};
    tree.AddSegment(&seg);
    std::vector<uint8_t> busy(kGranules, 0);
    struct Block {
        uint8_t* p;
        size_t granules;
    };
    std::vector<Block> live;
    std::mt19937 rng(1234);
    for (int step = 0; step < 4000; ++step) {
        // Allocates when nothing is live and otherwise on about two steps in three; the remaining
        // steps free a random live block.
        if (live.empty() || rng() % 3 != 0) {
            const size_t n = 1 + rng() % 12;
            // Alignment is 128, 256, 512 or 1024 bytes, that is 1 to 8 granules.
            const size_t align = size_t(1) << (7 + rng() % 4);
            auto* p = static_cast<uint8_t*>(tree.AllocGranules(n * kG, align, nullptr));
            // A failed allocation is allowed when no free block fits.
            if (!p) continue;
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
            const size_t at = size_t(p - arena.mem) / kG;
            // The block size rounds up to the alignment, e.g. 3 granules at 512 bytes: 384 rounds
            // to 512, which is 4 granules.
            const size_t granules = (n * kG + align - 1) / align * align / kG;
            for (size_t i = at; i < at + granules; ++i) ASSERT_EQ(busy[i], 0) << step;
            for (size_t i = at; i < at + granules; ++i) busy[i] = 1;
            live.push_back({p, granules});
        } else {
            const size_t k = rng() % live.size();
            const Block b = live[k];
            // Swap-and-pop removal, since the order of live does not matter.
            live[k] = live.back();
            live.pop_back();
            // The free passes the rounded size, the same span the map marked busy.
            tree.FreeGranules(&seg, b.p, b.granules * kG, kG);
            const size_t at = size_t(b.p - arena.mem) / kG;
            for (size_t i = at; i < at + b.granules; ++i) busy[i] = 0;
        }
        size_t freeCount = 0;
        for (uint8_t x : busy) freeCount += x == 0;
        // After every step, the tree's free count must equal the number of zero entries in the
        // map.
        ASSERT_EQ(tree.FreeGranules(), freeCount) << step;
    }
}

TEST(GSysAllocStatic, SegmentsAreTrimmedAndAtMostFourKept) {
    Arena arena(64 * 4096);
    GSysAllocStatic alloc(4096);
    // Start +100 rounds up to +4096 and end +4246 rounds down to +4096, leaving nothing, so the
    // region is dropped.
    alloc.AddMemSegment(arena.mem + 100, 4096 + 50);  // less than a granule once trimmed
    EXPECT_EQ(alloc.SegmentCount(), 0);
    EXPECT_EQ(alloc.TotalSize(), 0u);
    alloc.AddMemSegment(arena.mem + 100, 3 * 4096);  // [4096, 12288): two granules
    EXPECT_EQ(alloc.TotalSize(), 2 * 4096u);
    // Four more 4-page regions at pages 4, 12, 20 and 28 make five segments in all, but only four
    // are kept.
    for (int i = 0; i < 4; ++i) alloc.AddMemSegment(arena.mem + (4 + 8 * i) * 4096, 4 * 4096);
    EXPECT_EQ(alloc.SegmentCount(), 4);
    EXPECT_EQ(alloc.TotalSize(), (2 + 3 * 4) * 4096u) << "the fifth region is ignored";
    // The lowest address is the trimmed start of the first kept region.
    EXPECT_EQ(alloc.LowestAddress(), reinterpret_cast<uintptr_t>(arena.mem) + 4096);
    void* p = alloc.AllocSpace(8192, 4096);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(alloc.UsedBytes(), 8192u);
    EXPECT_TRUE(alloc.FreeSpace(p, 8192, 4096));
    EXPECT_EQ(alloc.UsedBytes(), 0u);
    EXPECT_FALSE(alloc.FreeSpace(arena.mem + 60 * 4096, 4096, 4096)) << "outside every segment";
    GSysAllocInfo info;
    alloc.QueryInfo(&info);
    EXPECT_EQ(info.MinAlign, 4096u);
    EXPECT_EQ(info.HasRealloc, 1u);
}

}  // namespace
