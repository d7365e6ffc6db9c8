/*
 * Answers the item kind tests that depend on a row's packed bytes. Each override checks its own
 * tests and passes any other test to its base, so SfItemHalidomData falls through to SfItemData
 * and then to SfBDRecord.
 */
#include "common/gamedata/records/SfItemData.h"

namespace {

constexpr uint32_t kTest1Offset = 136;
constexpr uint32_t kHalidomFlagsOffset = 304;
constexpr uint32_t kHalidomValueOffset = 305;
constexpr uint32_t kCategoryOffset = 128;
constexpr uint32_t kKindCodeOffset = 152;
constexpr uint16_t kKindCodeTest10 = 17;
constexpr uint32_t kCategoryTest12 = 0x0a00;

}  // namespace

int SfItemData::KindTest(uint32_t test) const {
    // Answers yes for any value at 136 other than 1, including 0.
    if (test == kSfItemTest1) return U16(kTest1Offset) != 1 ? 1 : 0;
    return SfBDRecord::KindTest(test);
}

int SfItemHalidomData::KindTest(uint32_t test) const {
    const uint8_t flags = U8(kHalidomFlagsOffset);
    switch (test) {
        case kSfItemTest2:
            return (flags & 0x01) ? 0 : 1;
        case kSfItemTest4:
            return flags & 0x01;
        case kSfItemTest12:
            // Masks off the low byte of the u32 at 128: 0x0a37 passes and 0x0b00 fails.
            return (U32(kCategoryOffset) & ~uint32_t(0xFF)) == kCategoryTest12 ? 1 : 0;
        case kSfItemTestE2:
            return flags >> 1 & 0x01;
        case kSfItemTestE3:
            // Returns the raw byte at 305, so the answer ranges from 0 to 255 rather than only 0
            // or 1.
            return U8(kHalidomValueOffset);
        default:
            return SfItemData::KindTest(test);
    }
}

int SfItemNonEquipExData::KindTest(uint32_t test) const {
    if (test == kSfItemTest10) return U16(kKindCodeOffset) == kKindCodeTest10 ? 1 : 0;
    return SfItemData::KindTest(test);
}
