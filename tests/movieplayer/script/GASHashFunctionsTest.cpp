/*
 * Checks that GASPointerHash gives sixteen pointers that differ only above bit 32 sixteen
 * different hashes, and that GASStringHash matches text that differs only in letter case yet tells
 * Arial from Arian.
 */
#include "movieplayer/script/GASHashFunctions.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(GASHashFunctions, PointerHashUsesAllEightBytes) {
    // Addresses that differ only above bit 32 must not share a hash.
    std::set<uint32_t> hashes;
    for (uint64_t high = 1; high <= 16; ++high) {
        const void* p = reinterpret_cast<const void*>(uintptr_t((high << 32) | 0x1000));
        hashes.insert(GASPointerHash()(p));
    }
    EXPECT_EQ(hashes.size(), 16u);
}

TEST(GASHashFunctions, TextHashIgnoresCase) {
    EXPECT_EQ(GASStringHash()("Arial"), GASStringHash()("ARIAL"));
    EXPECT_NE(GASStringHash()("Arial"), GASStringHash()("Arian"));
}

}  // namespace
