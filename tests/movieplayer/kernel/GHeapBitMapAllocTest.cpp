#include "movieplayer/kernel/GHeapBitMapAlloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Every unit count from 1 to 40 and every alignment code its length can hold, at first
// units that put the fields in different places of the map words. The codes must read
// back, the block's first and last fields must be non-zero, and nothing outside the block
// may change.
TEST(MarkBusy, CodesReadBackAndStayInsideTheBlock) {
    for (size_t units = 1; units <= 40; ++units) {
        const unsigned maxCode = units == 1 ? 0 : units < 8 ? 2 : 31;
        for (unsigned code = 0; code <= maxCode; ++code) {
            for (size_t first = 0; first < 18; ++first) {
                std::vector<uint32_t> map(8, 0xA5A5A5A5u);
                const std::vector<uint32_t> before = map;
                MarkBusy(map.data(), first, units, code);
                ASSERT_EQ(BusyBlockUnits(map.data(), first), units) << units << "/" << code << "/" << first;
                ASSERT_EQ(BusyBlockAlignShift(map.data(), first, units), code) << units << "/" << first;
                EXPECT_NE(GetMapCode(map.data(), first), 0u);
                EXPECT_NE(GetMapCode(map.data(), first + units - 1), 0u);
                for (size_t u = 0; u < map.size() * 16; ++u) {
                    if (u >= first && u < first + units) continue;
                    ASSERT_EQ(GetMapCode(map.data(), u), GetMapCode(before.data(), u)) << units << " unit " << u;
                }
            }
        }
    }
}

TEST(MarkBusy, ShortBlocksUseTheirFirstFieldsAsGiven) {
    uint32_t map[4] = {};
    MarkBusy(map, 0, 1, 0);
    EXPECT_EQ(GetMapCode(map, 0), 1u);
    MarkBusy(map, 4, 2, 1);
    EXPECT_EQ(GetMapCode(map, 4), 2u);
    EXPECT_EQ(GetMapCode(map, 5), 2u);  // alignment code + 1
    MarkBusy(map, 8, 4, 0);
    EXPECT_EQ(GetMapCode(map, 8), 3u);
    EXPECT_EQ(GetMapCode(map, 9), 1u);  // 4 - 3
    EXPECT_EQ(GetMapCode(map, 11), 1u);
    uint32_t big[8] = {};
    MarkBusy(big, 2, 38, 0);
    EXPECT_EQ(GetMapCode(big, 2), 3u);
    EXPECT_EQ(GetMapCode(big, 3), 3u);
    EXPECT_EQ(GetMapCode(big, 4), 3u);
    EXPECT_EQ(big[1], 38u);  // the first whole word after the three fields
}

}  // namespace
