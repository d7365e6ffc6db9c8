/*
 * Tests the value tables built from the current store. InitMotionFlagTable scans the motion class
 * handle 0x0f00, and InitSpecialValueTable scans table 0xa400. Rows must therefore be imported
 * before either Init call, and calling Init again rebuilds the table from whatever store is
 * current.
 */
#include "common/gamedata/ShareValue.h"

#include <gtest/gtest.h>

#include "common/gamedata/GbdTestTypes.h"

namespace {

using namespace gbdtest;

// The motion flags are a 32-bit field at byte 116 of the packed row, where Motion writes them.
inline constexpr SfBDField k0f00Fields[] = {SfBDU32(116)};
inline constexpr SfBDClass k0f00{.tableId = 0x0f00, .packedSize = 128, .fields = k0f00Fields};
// k0f01 derives from k0f00, so its rows also join the 0x0f00 class handle.
inline constexpr SfBDClass k0f01{.tableId = 0x0f01, .packedSize = 132, .base = &k0f00};
inline constexpr SfBDField kA400Fields[] = {SfBDU32(4)};
inline constexpr SfBDClass kA400{.tableId = 0xa400, .packedSize = 8, .fields = kA400Fields};

SfBDRow* Motion(const SfBDClass& cls, uint16_t key, uint32_t flags) {
    SfBDRow* row = SfBDRecord::Create(cls);
    SfBDRow::SetCurrentRow(row);
    std::vector<uint8_t> data = GbdPackedRow(cls, key);
    GbdPut(data, 116, flags);
    // Returns the row that holds the key afterwards.
    SfBDRow* held = SfBaseCtrl::ImportRow(SfBDRegistry::Current(), data);
    SfBDRow::SetCurrentRow(nullptr);
    return held;
}

TEST(ShareValue, EachFlagBitKeepsTheFirstMotionThatHasIt) {
    SfBaseCtrl store(true);
    // Walk order of the 0x0f00 class handle: bucket 0 newest first (keys 3, then 2), then
    // key 20 in bucket 1.
    Motion(k0f00, 20, 0x1);
    Motion(k0f00, 2, 0x5);
    Motion(k0f01, 3, 0x6);
    InitMotionFlagTable();
    // Key 2 (0x5) is met before key 20 (0x1), so it keeps bit 0.
    EXPECT_EQ(GetMotionProtoByFlag(0x1), 0x0f000002u);
    EXPECT_EQ(GetMotionProtoByFlag(0x2), 0x0f010003u);
    // Key 3 (0x6) comes first in the walk, so it takes bit 2 ahead of key 2 (0x5).
    EXPECT_EQ(GetMotionProtoByFlag(0x4), 0x0f010003u);
    EXPECT_EQ(GetMotionProtoByFlag(0x0C), 0x0f010003u) << "the lowest set bit decides";
    // No motion sets bit 3, so the lookup gives 0, as it does for a flag of 0.
    EXPECT_EQ(GetMotionProtoByFlag(0x8), 0u);
    EXPECT_EQ(GetMotionProtoByFlag(0), 0u);
}

TEST(ShareValue, SpecialValuesOfKeysOneTo18) {
    {
        SfBaseCtrl store(true);
        for (uint16_t key : {0, 1, 18, 19}) {
            SfBDRow* row = SfBDRecord::Create(kA400);
            SfBDRow::SetCurrentRow(row);
            std::vector<uint8_t> data = GbdPackedRow(kA400, key);
            // Each value is 1000 plus the key, so the lookups below can tell the rows apart.
            GbdPut(data, 4, uint32_t(1000 + key));
            ASSERT_NE(SfBaseCtrl::ImportRow(&store, data), nullptr);
        }
        InitSpecialValueTable();
        EXPECT_EQ(GetSpecialValue(1), 1001u);
        EXPECT_EQ(GetSpecialValue(18), 1018u);
        // Only keys 1 to 18 are kept: key 0 and key 19 were loaded but are ignored, and key 2 was
        // never loaded.
        EXPECT_EQ(GetSpecialValue(0), 0u);
        EXPECT_EQ(GetSpecialValue(19), 0u);
        EXPECT_EQ(GetSpecialValue(2), 0u);
    }
    // Rebuilt from a store without the table, the tables are empty again.
    SfBaseCtrl empty(true);
    InitSpecialValueTable();
    InitMotionFlagTable();
    EXPECT_EQ(GetSpecialValue(1), 0u);
    EXPECT_EQ(GetMotionProtoByFlag(1), 0u);
}

}  // namespace
