// The shape pipeline's scratch lists: growing, and making room for a use without keeping
// what was there.
#include <gtest/gtest.h>

#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/shape/GmvPagedArray.h"

namespace {

using ScratchArray = kerneltest::KernelTest;

TEST_F(ScratchArray, ReserveEmptiesAndReplacesOnlyABlockTooSmall) {
    GmvScratchArray<uint8_t> a;
    // No room needed and none asked beyond it: no block at all.
    ASSERT_TRUE(a.Reserve(0, 0));
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.GetCapacity(), 0u);

    ASSERT_TRUE(a.Reserve(10, 6));
    EXPECT_EQ(a.GetCapacity(), 16u);
    EXPECT_TRUE(a.IsEmpty());
    ASSERT_TRUE(a.Resize(4));
    const uint8_t* block = a.GetData();

    struct Case {
        uint32_t n, extra;
        uint32_t capacity;
        bool sameBlock;
    };
    const Case cases[] = {
        {16, 100, 16, true},  // room enough: the block stays, emptied
        {0, 0, 16, true},
        {17, 3, 20, false},   // too small: a new block of n + extra
        {5, 0, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + "+" + std::to_string(c.extra));
        ASSERT_TRUE(a.Reserve(c.n, c.extra));
        EXPECT_EQ(a.GetSize(), 0u);
        EXPECT_EQ(a.GetCapacity(), c.capacity);
        // A replaced block may come back at the same address; a kept one must.
        if (c.sameBlock) {
            EXPECT_EQ(a.GetData(), block);
        }
        block = a.GetData();
    }
    // A size no heap can give leaves the list without a block.
    GmvScratchArray<uint64_t> big;
    EXPECT_FALSE(big.Reserve(UINT32_MAX, 1));
    EXPECT_EQ(big.GetData(), nullptr);
    EXPECT_EQ(big.GetCapacity(), 0u);
}

}  // namespace
