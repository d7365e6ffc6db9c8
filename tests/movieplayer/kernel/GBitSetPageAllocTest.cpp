/*
 * Tests a page allocator that reserves address space from a page mapper in segments and tracks
 * each segment's pages with a bit set, plus a system allocator built on page reservations. Each
 * test drives the allocator through AllocSpace, FreeSpace and ResizeInPlace, then checks its state
 * through SegmentCount, SegmentBase, SegmentSize, CommittedBytes and GetBitSet. Every allocator
 * test builds its own mapper and allocator, so no state carries between them. The singleton test
 * shares one process-wide instance and must call Shutdown before InitSystemSingleton can hand out
 * a new one.
 */
#include "movieplayer/kernel/GBitSetPageAlloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "movieplayer/kernel/GOsPageMapper.h"
#include "movieplayer/kernel/GSysAllocWinAPI.h"

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kSeg = 64 * 1024;  // 16 pages: 15 usable, the last holds the bit set

// Reads bit i of a bit set stored as 64-bit words; for example, i = 70 is bit 6 of word 1.
bool Bit(const uint64_t* bits, size_t i) { return (bits[i / 64] >> (i % 64)) & 1; }

TEST(GBitSetPageAlloc, ThirtyThirdSegmentIsRefused) {
    GOsPageMapper mapper;
    GBitSetPageAlloc alloc(&mapper, kSeg, kSeg);
    ASSERT_EQ(alloc.PageSize(), kPage);
    std::vector<void*> blocks;
    // Each 15-page request fills all usable pages of one 64 KB segment, so every iteration adds a
    // segment; the memset shows that the pages are writable.
    for (int i = 0; i < GBitSetPageAlloc::kMaxSegments; ++i) {
        void* p = alloc.AllocSpace(15 * kPage, kPage);
        ASSERT_NE(p, nullptr) << i;
        std::memset(p, 0x5A, 15 * kPage);
        blocks.push_back(p);
    }
    EXPECT_EQ(alloc.SegmentCount(), 32);
    // With the segment limit reached and every segment full, even a one-page request fails and
    // adds no segment.
    EXPECT_EQ(alloc.AllocSpace(kPage, kPage), nullptr);
    EXPECT_EQ(alloc.SegmentCount(), 32);
    // Segment bases are expected in ascending address order, and they stay sorted after a segment
    // is removed below.
    for (int i = 1; i < alloc.SegmentCount(); ++i) EXPECT_LT(alloc.SegmentBase(i - 1), alloc.SegmentBase(i));
    // Freeing a segment's last pages gives the whole reservation back; room appears again.
    ASSERT_TRUE(alloc.FreeSpace(blocks[7], 15 * kPage, kPage));
    EXPECT_EQ(alloc.SegmentCount(), 31);
    for (int i = 1; i < alloc.SegmentCount(); ++i) EXPECT_LT(alloc.SegmentBase(i - 1), alloc.SegmentBase(i));
    EXPECT_NE(alloc.AllocSpace(kPage, kPage), nullptr);
}

TEST(GBitSetPageAlloc, LargeRequestGetsASegmentOfItsOwnFoundByAnyAddressInIt) {
    GOsPageMapper mapper;
    GBitSetPageAlloc alloc(&mapper, kSeg, kSeg);
    const size_t big = 200 * 1024;
    void* p = alloc.AllocSpace(big, kPage);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(alloc.SegmentCount(), 1);
    // 200 KB and its one bit-set page, rounded up to the 64 KB granule.
    EXPECT_EQ(alloc.SegmentSize(0), 256u * 1024);
    EXPECT_EQ(alloc.SegmentBase(0), reinterpret_cast<uintptr_t>(p));
    // A page in the upper part of that segment, freed by its address alone.
    void* upper = alloc.AllocSpace(kPage, kPage);
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(alloc.SegmentCount(), 1);
    // The 256 KB segment has 64 pages: 50 go to the big block and one holds the bit set, leaving
    // 13 free. The new page lands above the first 64 KB, so lookup by address must work past the
    // first granule.
    EXPECT_GT(reinterpret_cast<uintptr_t>(upper), reinterpret_cast<uintptr_t>(p) + kSeg);
    EXPECT_EQ(alloc.CommittedBytes(), big + kPage);
    EXPECT_TRUE(alloc.FreeSpace(upper, kPage, kPage));
    EXPECT_EQ(alloc.CommittedBytes(), big);
    // Freeing the big block empties the segment, so its reservation is released and the count
    // drops to zero.
    EXPECT_TRUE(alloc.FreeSpace(p, big, kPage));
    EXPECT_EQ(alloc.SegmentCount(), 0);
    EXPECT_EQ(alloc.CommittedBytes(), 0u);
}

TEST(GBitSetPageAlloc, BestFitTakesTheTightestRunAndFirstFitTheFirst) {
    // Both strategies build the same layout; they differ only in choosing between the 3-page hole
    // at page 0 and the 1-page hole at page 4.
    for (bool bestFit : {true, false}) {
        GOsPageMapper mapper;
        GBitSetPageAlloc alloc(&mapper, kSeg, kSeg, bestFit);
        auto* base = static_cast<uint8_t*>(alloc.AllocSpace(3 * kPage, kPage));  // pages 0-2
        ASSERT_NE(base, nullptr);
        void* keep1 = alloc.AllocSpace(kPage, kPage);  // 3
        void* one = alloc.AllocSpace(kPage, kPage);    // 4
        void* keep2 = alloc.AllocSpace(kPage, kPage);  // 5
        ASSERT_EQ(one, base + 4 * kPage);
        alloc.FreeSpace(base, 3 * kPage, kPage);  // a 3-page hole at 0
        alloc.FreeSpace(one, kPage, kPage);       // a 1-page hole at 4
        void* p = alloc.AllocSpace(kPage, kPage);
        // Best fit takes the exact 1-page hole at page 4; first fit takes the lowest hole, at page
        // 0.
        EXPECT_EQ(p, bestFit ? base + 4 * kPage : base) << bestFit;
        (void)keep1;
        (void)keep2;
    }
}

TEST(GBitSetPageAlloc, GrowingInPlaceStopsAtBusyPagesAndAtTheSentinel) {
    GOsPageMapper mapper;
    GBitSetPageAlloc alloc(&mapper, kSeg, kSeg);
    auto* a = static_cast<uint8_t*>(alloc.AllocSpace(2 * kPage, kPage));  // 0-1
    auto* b = static_cast<uint8_t*>(alloc.AllocSpace(2 * kPage, kPage));  // 2-3
    ASSERT_EQ(b, a + 2 * kPage);
    EXPECT_FALSE(alloc.ResizeInPlace(a, 2 * kPage, 3 * kPage, kPage)) << "b is in the way";
    // b may grow over the rest of the usable pages (4-14), and not one page more: the
    // sentinel bit after the usable area ends the run.
    EXPECT_FALSE(alloc.ResizeInPlace(b, 2 * kPage, 14 * kPage, kPage));
    ASSERT_TRUE(alloc.ResizeInPlace(b, 2 * kPage, 13 * kPage, kPage));
    std::memset(b, 1, 13 * kPage);
    const uint64_t* bits = alloc.GetBitSet(0);
    ASSERT_NE(bits, nullptr);
    // Only one segment exists, so asking for index 1 yields null.
    EXPECT_EQ(alloc.GetBitSet(1), nullptr);
    // Every usable page is busy: a holds pages 0-1 and b holds pages 2-14.
    for (size_t i = 0; i < 15; ++i) EXPECT_TRUE(Bit(bits, i)) << i;
    EXPECT_TRUE(Bit(bits, 15)) << "sentinel";
    // Shrinking frees the tail pages.
    ASSERT_TRUE(alloc.ResizeInPlace(b, 13 * kPage, 2 * kPage, kPage));
    EXPECT_FALSE(Bit(bits, 4));
    // Only a's two pages and b's remaining two pages stay committed, which is four pages.
    EXPECT_EQ(alloc.CommittedBytes(), 4 * kPage);
}

TEST(GBitSetPageAlloc, TheLastSuccessfulSegmentIsTriedFirst) {
    GOsPageMapper mapper;
    GBitSetPageAlloc alloc(&mapper, kSeg, kSeg);
    // Fourteen pages plus one fill all 15 usable pages of the first segment.
    void* x1 = alloc.AllocSpace(14 * kPage, kPage);
    void* x2 = alloc.AllocSpace(kPage, kPage);
    ASSERT_EQ(alloc.SegmentCount(), 1);
    void* y = alloc.AllocSpace(kPage, kPage);  // no room left: a second segment
    ASSERT_EQ(alloc.SegmentCount(), 2);
    // This frees room in the first segment, yet z is expected in y's segment, because the segment
    // that last served a request is tried first.
    alloc.FreeSpace(x1, 14 * kPage, kPage);
    void* z = alloc.AllocSpace(kPage, kPage);
    // Returns the index of the segment whose range contains p, or -1 if no segment contains it.
    const auto seg = [&](void* p) {
        for (int i = 0; i < alloc.SegmentCount(); ++i) {
            const uintptr_t b = alloc.SegmentBase(i);
            if (reinterpret_cast<uintptr_t>(p) >= b && reinterpret_cast<uintptr_t>(p) < b + alloc.SegmentSize(i)) return i;
        }
        return -1;
    };
    EXPECT_EQ(seg(z), seg(y));
    EXPECT_NE(seg(z), seg(x2));
}

// A page interface that refuses every reservation.
class RefusingMapper : public GOsPageMapper {
public:
    // Counts every reservation attempt and refuses it, so the allocator's retry path can be
    // observed.
    void* ReservePages(size_t) override {
        ++reserveCalls;
        return nullptr;
    }
    int reserveCalls = 0;
};

TEST(GBitSetPageAlloc, RefusedReservationsHalveTheSizeAndThenFail) {
    RefusingMapper mapper;
    GBitSetPageAlloc alloc(&mapper, 8 * kSeg, kSeg);
    EXPECT_EQ(alloc.AllocSpace(kPage, kPage), nullptr);
    // 512 KB, 256 KB, 128 KB, then 64 KB would be below two granules.
    EXPECT_EQ(mapper.reserveCalls, 3);
    // A request that fails leaves no segment behind.
    EXPECT_EQ(alloc.SegmentCount(), 0);
}

TEST(GSysAllocWinAPI, ReportsPageAlignmentAndItsGranularityAsStep) {
    GSysAllocWinAPI alloc;
    GSysAllocInfo info;
    alloc.QueryInfo(&info);
    // With default construction, the reported alignment is one 4 KB page and the step is 64 KB.
    EXPECT_EQ(info.MinAlign, kPage);
    EXPECT_EQ(info.Granularity, 0x10000u);
    EXPECT_EQ(info.HasRealloc, 1u);
    GSysAllocWinAPI fine(4096, kSeg);
    GSysAllocInfo fineInfo;
    fine.QueryInfo(&fineInfo);
    // With these constructor arguments, the reported granularity is zero.
    EXPECT_EQ(fineInfo.Granularity, 0u);
}

TEST(GSysAllocWinAPI, SingletonIsBuiltOnceAndGoesWithShutdown) {
    // Returns the process-wide instance and builds it only when none is live.
    GSysAllocWinAPI* a = GSysAllocWinAPI::InitSystemSingleton();
    void* p = a->AllocSpace(kPage, kPage);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GSysAllocWinAPI::InitSystemSingleton(), a) << "a live singleton is not rebuilt";
    EXPECT_EQ(a->UsedBytes(), kPage);
    a->FreeSpace(p, kPage, kPage);
    a->Shutdown();
    // After Shutdown, the next call yields an instance that has no bytes in use.
    GSysAllocWinAPI* b = GSysAllocWinAPI::InitSystemSingleton();
    EXPECT_EQ(b->UsedBytes(), 0u);
    b->Shutdown();
}

}  // namespace
