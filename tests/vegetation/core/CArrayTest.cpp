/*
 * Tests for CArray, a growable array that can also run over a caller-supplied buffer, and for the
 * tracked allocation helpers in Memory, whose running ByteTotal lets these tests see leaks and
 * failed allocations. Growth follows a fixed rule: 17 on the first push, then 2n + 1. A request
 * that cannot be met leaves the array unchanged.
 */
#include "vegetation/core/CArray.h"

#include <gtest/gtest.h>

#include "vegetation/core/Memory.h"

namespace {

using Dendra::CArray;

TEST(CArray, GrowsTo17Then2nPlus1) {
    CArray<int> a;
    const struct {
        int pushes;
        uint32_t capacity;
    } kSteps[] = {{1, 17}, {17, 17}, {18, 35}, {35, 35}, {36, 71}};
    int pushed = 0;
    for (const auto& step : kSteps) {
        while (pushed < step.pushes) ASSERT_TRUE(a.push_back(pushed++));
        EXPECT_EQ(a.capacity(), step.capacity) << "after " << step.pushes << " elements";
    }
    for (int i = 0; i < pushed; ++i) EXPECT_EQ(a[uint32_t(i)], i);
}

TEST(CArray, SmallCapacityIsRaisedTo8BeforeGrowing) {
    CArray<int> a;
    ASSERT_TRUE(a.reserve(3));
    for (int i = 0; i < 4; ++i) a.push_back(i);
    // The fourth push outgrows the reserved 3, which is raised to 8 and then grown to 2 * 8 + 1 =
    // 17.
    EXPECT_EQ(a.capacity(), 17u);
}

TEST(CArray, FullExternalArrayRefusesAndKeepsItsElements) {
    alignas(16) uint8_t buffer[4 * sizeof(int)];
    CArray<int> a;
    a.SetExternalMemory(buffer, sizeof buffer);
    ASSERT_TRUE(a.IsExternalMemory());
    // Capacity is the buffer size over the element size: 16 bytes / 4 = 4.
    ASSERT_EQ(a.capacity(), 4u);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(a.push_back(10 + i));
    EXPECT_FALSE(a.push_back(99));
    EXPECT_FALSE(a.reserve(5));
    ASSERT_EQ(a.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a[uint32_t(i)], 10 + i);
    a.clear();
    // Clearing lets go of the external buffer, so the array returns to owning no storage.
    EXPECT_FALSE(a.IsExternalMemory());
    EXPECT_EQ(a.capacity(), 0u);
}

TEST(CArray, ImpossibleReserveChangesNothing) {
    CArray<double> a;
    for (int i = 0; i < 5; ++i) a.push_back(i);
    const double* before = a.data();
    const int64_t bytes = Dendra::Memory::ByteTotal();
    // UINT32_MAX doubles are too many bytes to allocate, so the reserve fails and the pointer,
    // capacity, size and tracked total all stay the same.
    EXPECT_FALSE(a.reserve(UINT32_MAX));
    EXPECT_EQ(a.data(), before);
    EXPECT_EQ(a.capacity(), 17u);
    EXPECT_EQ(a.size(), 5u);
    EXPECT_EQ(Dendra::Memory::ByteTotal(), bytes);
    a.resize(UINT32_MAX);
    EXPECT_EQ(a.size(), 17u) << "a resize that cannot reserve takes the capacity";
}

TEST(CArray, InsertShiftsAndEraseCloses) {
    CArray<int> a;
    for (int v : {1, 2, 4}) a.push_back(v);
    a.insert(2, 3);
    a.insert(0, 0);
    a.insert(5, 5);
    ASSERT_EQ(a.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a[uint32_t(i)], i);
    a.erase(0);
    a.erase(4);
    ASSERT_EQ(a.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a[uint32_t(i)], i + 1);
}

TEST(TrackedBlocks, CountDestructorsAndBytes) {
    static int destroyed = 0;
    struct Counted {
        ~Counted() { ++destroyed; }
        double v = 0;
    };
    const int64_t bytes = Dendra::Memory::ByteTotal();
    Counted* p = Dendra::TrackedNewArray<Counted>(7);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
    // The tracked total rises by exactly the element bytes, 7 * sizeof(Counted).
    EXPECT_EQ(Dendra::Memory::ByteTotal(), bytes + int64_t(7 * sizeof(Counted)));
    Dendra::TrackedDeleteArray(p);
    EXPECT_EQ(destroyed, 7);
    EXPECT_EQ(Dendra::Memory::ByteTotal(), bytes);
    Dendra::TrackedDeleteArray<Counted>(nullptr);
    // Both requests must fail with null: 2^40 bytes is too large, and SIZE_MAX / 2 times 4
    // overflows size_t.
    EXPECT_EQ(Dendra::Memory::AllocBlock(size_t(1) << 40, 1), nullptr);
    EXPECT_EQ(Dendra::Memory::AllocBlock(SIZE_MAX / 2, 4), nullptr) << "a byte size that overflows";
}

}  // namespace
