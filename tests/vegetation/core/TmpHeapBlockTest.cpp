/*
 * Tests for the shared temporary heap blocks, a fixed set of NUM_BLOCKS buffers that callers lock
 * by size and owner name through CCore and must unlock by handle. LockTmpBuffer picks an unlocked
 * block large enough or grows one, and DeleteAllTmpHeapBlocks frees blocks not in use. Misuse is
 * written to the error list. CTmpArray locks a block for its lifetime and uses its own storage
 * when none is free. TmpHeapBlockTest unlocks whatever a test leaves locked.
 */
#include <gtest/gtest.h>

#include "vegetation/VegetationTest.h"
#include "vegetation/core/CSharedHeapBlock.h"
#include "vegetation/core/CTmpArray.h"

namespace {

using Dendra::CCore;
using Dendra::CSharedHeapBlock;
using vegtest::VegetationTest;

class TmpHeapBlockTest : public VegetationTest {
protected:
    // Blocks are process-wide, so a test that fails partway would otherwise leave blocks locked
    // for the tests after it; this runs before the base fixture's own teardown.
    void TearDown() override {
        for (int h = 0; h < CSharedHeapBlock::NUM_BLOCKS; ++h)
            if (CSharedHeapBlock::Get(h)->IsLocked()) CCore::UnlockTmpBuffer(h);
        VegetationTest::TearDown();
    }
};

TEST_F(TmpHeapBlockTest, PrefersAnUnlockedBlockThatIsLargeEnough) {
    int a = -1, b = -1;
    ASSERT_NE(CCore::LockTmpBuffer(100, "first", a), nullptr);
    ASSERT_NE(CCore::LockTmpBuffer(50, "second", b), nullptr);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_STREQ(CSharedHeapBlock::Get(0)->GetOwner(), "first");
    EXPECT_TRUE(CCore::UnlockTmpBuffer(0));
    EXPECT_TRUE(CCore::UnlockTmpBuffer(1));
    EXPECT_STREQ(CSharedHeapBlock::Get(0)->GetOwner(), "");

    int h = -1;
    ASSERT_NE(CCore::LockTmpBuffer(80, "third", h), nullptr);
    // The 80-byte request reuses block 0, whose 100 bytes are enough, and the capacity is not
    // reduced.
    EXPECT_EQ(h, 0);
    EXPECT_EQ(CSharedHeapBlock::Get(0)->GetCapacity(), 100u);
    int g = -1;
    ASSERT_NE(CCore::LockTmpBuffer(200, "fourth", g), nullptr);
    // Block 0 is locked and block 1's 50 bytes are too small, so block 1 grows to 200 instead of a
    // third block being used.
    EXPECT_EQ(g, 1);
    EXPECT_EQ(CSharedHeapBlock::Get(1)->GetCapacity(), 200u);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(TmpHeapBlockTest, SeventeenthRequestGetsNothing) {
    for (int i = 0; i < CSharedHeapBlock::NUM_BLOCKS; ++i) {
        int h = -1;
        ASSERT_NE(CCore::LockTmpBuffer(16, "holder", h), nullptr);
        EXPECT_EQ(h, i);
    }
    int h = 42;
    EXPECT_EQ(CCore::LockTmpBuffer(16, "one too many", h), nullptr);
    // When every block is locked the request returns null and leaves the caller's handle
    // untouched.
    EXPECT_EQ(h, 42);
}

TEST_F(TmpHeapBlockTest, DeleteAllReportsABlockStillInUse) {
    for (int i = 0; i < 5; ++i) {
        int h = -1;
        CCore::LockTmpBuffer(64, i == 3 ? "CGrassRI::NewVbo" : "other", h);
    }
    for (int i = 0; i < 5; ++i)
        if (i != 3) CCore::UnlockTmpBuffer(i);
    testing::internal::CaptureStdout();
    // The argument 0 is the minimum capacity for a block to be freed; the locked block 3 makes the
    // call fail, and the message is both printed and recorded.
    EXPECT_FALSE(CCore::DeleteAllTmpHeapBlocks(0));
    const std::string text = "CCore::DeleteAllTmpHeapBlocks, unable to delete block with handle [3], still in use by [CGrassRI::NewVbo]";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), text + "\n");
    EXPECT_EQ(Errors(), std::vector<std::string>{text});
    // The unlocked blocks are freed to capacity 0 even though the call failed overall.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(CSharedHeapBlock::Get(i)->GetCapacity(), i == 3 ? 64u : 0u) << i;
    EXPECT_TRUE(CCore::UnlockTmpBuffer(3));
    EXPECT_TRUE(CCore::DeleteAllTmpHeapBlocks(0));
}

TEST_F(TmpHeapBlockTest, MisuseIsReportedAndChangesNothing) {
    EXPECT_FALSE(CCore::UnlockTmpBuffer(2));
    EXPECT_FALSE(CCore::UnlockTmpBuffer(16));
    EXPECT_FALSE(CCore::UnlockTmpBuffer(-1));
    EXPECT_FALSE(CSharedHeapBlock::Delete(16, 0));
    int h = -1;
    CCore::LockTmpBuffer(10, "held", h);
    EXPECT_FALSE(CSharedHeapBlock::Delete(h, 0));
    // Block h holds 10 bytes, below the minimum of 11, so it is skipped and the call succeeds
    // without reporting the lock.
    EXPECT_TRUE(CSharedHeapBlock::Delete(h, 11)) << "a block below the minimum is left alone";
    EXPECT_EQ(CSharedHeapBlock::Get(h)->Lock(10, "again"), nullptr);
    // Errors are newest first, so the last line is the first misuse, unlocking block 2 that was
    // never locked.
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "CSharedHeapBlock::Lock(), overlapping tmp buffer requests; likely CCore::UnlockTmpBuffer was not called",
                            "CSharedHeapBlock::Delete() called when buffer was locked",
                            "CSharedHeapBlock::Delete, invalid handle [16]",
                            "CCore::UnlockTmpBuffer, invalid handle [-1]",
                            "CCore::UnlockTmpBuffer, invalid handle [16]",
                            "CSharedHeapBlock::Unlock() called when buffer was not locked"}));
}

TEST_F(TmpHeapBlockTest, RefusedGrowthLeavesTheBlockUnlockedAndEmpty) {
    int h = -1;
    EXPECT_EQ(CCore::LockTmpBuffer(UINT32_MAX, "too big", h), nullptr);
    // Unlike the all-locked case, a block was chosen, so the handle is set even though growth
    // failed.
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(CSharedHeapBlock::Get(0)->IsLocked());
    EXPECT_EQ(CSharedHeapBlock::Get(0)->GetCapacity(), 0u);
}

TEST_F(TmpHeapBlockTest, TmpArrayUsesABlockOrItsOwnStorage) {
    {
        Dendra::CTmpArray<int> a(10, "scratch");
        EXPECT_EQ(a.GetHandle(), 0);
        EXPECT_EQ(a.size(), 10u);
        EXPECT_TRUE(CSharedHeapBlock::Get(0)->IsLocked());
    }
    EXPECT_FALSE(CSharedHeapBlock::Get(0)->IsLocked());

    for (int i = 0; i < CSharedHeapBlock::NUM_BLOCKS; ++i) {
        int h = -1;
        CCore::LockTmpBuffer(8, "holder", h);
    }
    {
        Dendra::CTmpArray<int> a(10, "scratch");
        // With every block held, the array reports handle -1 and falls back to storage of its own,
        // which is still usable and records no error.
        EXPECT_EQ(a.GetHandle(), -1);
        EXPECT_FALSE(a.IsExternalMemory());
        ASSERT_EQ(a.size(), 10u);
        a[9] = 5;
    }
    EXPECT_TRUE(Errors().empty());
}

}  // namespace
