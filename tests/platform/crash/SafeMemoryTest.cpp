/*
 * Checks that ReadOwnMemory copies bytes from an address in this process until it reaches an
 * unreadable page and returns the count copied. The test uses two anonymous pages, filling the
 * first and making the second inaccessible.
 */
#include "platform/crash/SafeMemory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

TEST(SafeMemory, ReadsUpToTheFirstUnreadableByte) {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    auto* mem = static_cast<uint8_t*>(::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(mem, MAP_FAILED);
    std::memset(mem, 0xAB, page);
    ASSERT_EQ(::mprotect(mem + page, page, PROT_NONE), 0);

    uint8_t out[16] = {};
    EXPECT_EQ(plat::ReadOwnMemory(uint64_t(uintptr_t(mem)), out, 16), 16u);
    EXPECT_EQ(out[15], 0xAB);
    // Four readable bytes, then the protected page.
    std::memset(out, 0, sizeof out);
    // The read starts 4 bytes before the protected page, so it stops after those 4 and leaves the
    // rest of out as zeroed.
    EXPECT_EQ(plat::ReadOwnMemory(uint64_t(uintptr_t(mem + page - 4)), out, 16), 4u);
    EXPECT_EQ(out[3], 0xAB);
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(plat::ReadOwnMemory(uint64_t(uintptr_t(mem + page)), out, 16), 0u);
    // Address 0 is unreadable, so nothing is copied.
    EXPECT_EQ(plat::ReadOwnMemory(0, out, 16), 0u);
    ::munmap(mem, 2 * page);
}

}  // namespace
