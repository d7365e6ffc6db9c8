/*
 * Exercises the plat virtual-memory layer with gtest: reserving address space, committing,
 * decommitting and releasing pages in it, the prefault hint, and the poisoning calls from
 * Poison.h. Each test reserves and releases its own range, so the tests share no state. The
 * prefault tests check only that contents are kept, never how the system backs the pages.
 */
#include "platform/memory/VirtualMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/memory/Poison.h"

namespace {

TEST(VirtualMemory, CommitDecommitAndRecommitReadsZero) {
    const size_t page = plat::GetPageSize();
    ASSERT_GE(page, 4096u);
    // Sixteen pages are reserved, but only pages 1 and 2 are committed, so base itself is never
    // touched.
    const size_t size = page * 16;
    auto* base = static_cast<uint8_t*>(plat::ReserveAddressSpace(size));
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(plat::CommitPages(base + page, page * 2), base + page);
    std::memset(base + page, 0xAB, page * 2);
    // page * 3 - 1 is the last byte of the two committed pages (with 4096: offset 12287), so the
    // whole span was writable.
    EXPECT_EQ(base[page * 3 - 1], 0xAB);
    ASSERT_TRUE(plat::DecommitPages(base + page, page * 2));
    ASSERT_EQ(plat::CommitPages(base + page, page * 2), base + page);
    // A step of 512 samples eight bytes per 4096-byte page; each must be zero, so the decommit
    // dropped the 0xAB contents.
    for (size_t i = 0; i < page * 2; i += 512) EXPECT_EQ(base[page + i], 0) << i;
    EXPECT_TRUE(plat::ReleaseAddressSpace(base, size));
}

TEST(VirtualMemory, ExactPlacementIsRefusedWhenTaken) {
    const size_t size = plat::GetPageSize() * 4;
    void* first = plat::ReserveAddressSpace(size);
    ASSERT_NE(first, nullptr);
    // The taken address given as the placement must give null instead of a range somewhere else.
    EXPECT_EQ(plat::ReserveAddressSpace(size, first), nullptr);
    ASSERT_TRUE(plat::ReleaseAddressSpace(first, size));
    void* again = plat::ReserveAddressSpace(size, first);
    EXPECT_EQ(again, first);
    // Released only when the exact placement succeeded, since a null range must not be released.
    if (again) plat::ReleaseAddressSpace(again, size);
}

TEST(VirtualMemory, BadArgumentsFail) {
    EXPECT_EQ(plat::ReserveAddressSpace(0), nullptr);
    EXPECT_FALSE(plat::ReleaseAddressSpace(nullptr, 4096));
    EXPECT_EQ(plat::CommitPages(nullptr, 4096), nullptr);
    EXPECT_FALSE(plat::DecommitPages(nullptr, 4096));
}

// Prefaulting is a hint: whatever the system does with it, the block keeps its bytes, and
// ranges without a whole page inside or without an address are let be.
TEST(VirtualMemory, PrefaultKeepsTheBlocksBytes) {
    // Five MiB plus 123 bytes, so the block spans many pages and its end is not page-aligned.
    const size_t size = (size_t(5) << 20) + 123;
    std::vector<uint8_t> block(size);
    // A pattern that depends on position (i * 31 + 7, cut to 8 bits) makes any zeroed or shifted
    // byte show up in the comparison.
    for (size_t i = 0; i < size; ++i) block[i] = uint8_t(i * 31 + 7);
    const std::vector<uint8_t> before = block;
    struct Case {
        size_t offset, length;
    };
    // The cases are the whole block, less than a page, two bytes across offset 4096, an unaligned
    // start running to the end, and length zero.
    for (const Case& c : {Case{0, size}, Case{1, 100}, Case{4095, 2}, Case{17, size - 17}, Case{0, 0}})
        plat::PrefaultForWrite(block.data() + c.offset, c.length);
    plat::PrefaultForWrite(nullptr, 4096);
    EXPECT_EQ(block, before);
}

// Fresh pages are backed as the zeros they read, and a block already written is let be.
TEST(VirtualMemory, PrefaultBacksFreshPagesAsZeros) {
    const size_t page = plat::GetPageSize();
    const size_t size = 64 * page;
    void* range = plat::ReserveAddressSpace(size);
    ASSERT_NE(range, nullptr);
    ASSERT_EQ(plat::CommitPages(range, size), range);
    auto* bytes = static_cast<uint8_t*>(range);
    // Half the block written first: a range with some pages missing is still backed whole.
    std::memset(bytes, 0x5A, size / 2);
    plat::PrefaultForWrite(bytes, size);
    // Sampled every quarter page: the first half must still be 0x5A and the second half zero.
    for (size_t i = 0; i < size; i += page / 4) EXPECT_EQ(bytes[i], i < size / 2 ? 0x5A : 0) << i;
    std::memset(bytes, 0xA5, size);
    plat::PrefaultForWrite(bytes, size);
    for (size_t i = 0; i < size; i += page / 4) EXPECT_EQ(bytes[i], 0xA5) << i;
    plat::ReleaseAddressSpace(range, size);
}

TEST(Poison, MarksOnlyInTheSanitizerBuild) {
    // Aligned to 64, so the poisoned slice at +64 sits between the untouched slices at 0 and +128.
    alignas(64) static uint8_t buffer[256];
    plat::PoisonMemory(buffer + 64, 64);
    // The slice reads as poisoned only when MemoryPoisoningActive is true; otherwise the query
    // stays false.
    EXPECT_EQ(plat::IsMemoryPoisoned(buffer + 64), plat::MemoryPoisoningActive());
    EXPECT_FALSE(plat::IsMemoryPoisoned(buffer));
    EXPECT_FALSE(plat::IsMemoryPoisoned(buffer + 128));
    plat::UnpoisonMemory(buffer + 64, 64);
    EXPECT_FALSE(plat::IsMemoryPoisoned(buffer + 64));
}

}  // namespace
