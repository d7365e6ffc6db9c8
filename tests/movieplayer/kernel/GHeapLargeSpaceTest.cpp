// A system allocator with a largest segment: requests beyond it go through its large-space
// call, and a block that needs more alignment than that call gives starts after a gap.
#include <gtest/gtest.h>

#include <cstring>

#include "KernelTestSupport.h"
#include "movieplayer/kernel/GHeapSegment.h"
#include "movieplayer/kernel/GMemoryRoot.h"

namespace {

using kerneltest::Desc;

// Segments of at most 1 MB; larger memory comes page-aligned from the large-space call.
class BoundedAlloc : public GSysAlloc {
public:
    void QueryInfo(GSysAllocInfo* info) const override {
        inner_.QueryInfo(info);
        info->MaxSegmentSize = kMax;
    }
    void* AllocSpace(size_t size, size_t align) override { return size > kMax ? nullptr : inner_.AllocSpace(size, align); }
    bool FreeSpace(void* p, size_t size, size_t align) override { return inner_.FreeSpace(p, size, align); }
    void* AllocLargeSpace(size_t size, size_t, size_t* actualSize, size_t* actualAlign) override {
        ++largeCalls;
        *actualSize = (size + 4095) & ~size_t(4095);
        *actualAlign = 4096;
        return inner_.AllocSpace(*actualSize, 4096);
    }
    bool FreeLargeSpace(void* p, size_t size, size_t) override {
        ++largeFrees;
        return inner_.FreeSpace(p, size, 4096);
    }
    size_t UsedBytes() const override { return inner_.UsedBytes(); }

    static constexpr size_t kMax = 1 << 20;
    int largeCalls = 0;
    int largeFrees = 0;

private:
    GSysAllocWinAPI inner_{4096, 64 << 20};
};

TEST(GHeapEngineLargeSpace, BlocksBeyondTheLargestSegmentUseTheLargeSpaceCall) {
    BoundedAlloc alloc;
    GSystem::Init(&alloc);
    GMemoryHeap* h = GMemoryHeap::GetGlobalHeap()->CreateChildHeap("big", Desc(0, 16, 0x4000, 0, 0xFFFFFFFF));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Engine().LargeThreshold(), BoundedAlloc::kMax) << "capped at the largest segment";
    EXPECT_FALSE(h->Engine().Growing());
    auto* plain = static_cast<uint8_t*>(h->Alloc(3 << 20));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(alloc.largeCalls, 1);
    std::memset(plain, 1, 3 << 20);
    auto* aligned = static_cast<uint8_t*>(h->AllocAligned(2 << 20, 0x10000));
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 0x10000, 0u);
    EXPECT_GE(alloc.largeCalls, 2);
    std::memset(aligned, 2, 2 << 20);
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(aligned + (2 << 20) - 1), h);
    GHeapSegment* s = GMemoryRoot::FindSegment(aligned);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->largeSpace);
    // Such a block always moves when resized, and its contents go along.
    auto* moved = static_cast<uint8_t*>(GMemoryHeap::ReallocBlock(aligned, (2 << 20) + 100));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved[(2 << 20) - 1], 2);
    const size_t footprint = h->GetFootprint();
    GMemoryHeap::FreeBlock(moved);
    GMemoryHeap::FreeBlock(plain);
    EXPECT_LT(h->GetFootprint(), footprint);
    EXPECT_EQ(alloc.largeFrees, alloc.largeCalls) << "every large block given back";
    EXPECT_EQ(h->GetFootprint(), 0u);
    h->Release();
    GSystem::Destroy();
    EXPECT_EQ(alloc.UsedBytes(), 0u);
}

}  // namespace
