#pragma once
// Item rows (group 0x06). Every item row is an SfItemData; the kind tests that depend on a
// row's own fields are answered here, the constant ones by the item class descriptions.
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/records/SfBDKindTests.h"

class SfItemData : public SfBDRecord {
public:
    using SfBDRecord::SfBDRecord;

    // Test 1 looks at the u16 at packed offset 136.
    int KindTest(uint32_t test) const override;
};

// Table 0x068c: byte 304 holds two flags (bits 0 and 1) and byte 305 a value.
class SfItemHalidomData : public SfItemData {
public:
    using SfItemData::SfItemData;

    int KindTest(uint32_t test) const override;
};

// Table 0x0674 (the item code's SfItemNonEquipExData): test 10 looks at the kind code.
class SfItemNonEquipExData : public SfItemData {
public:
    using SfItemData::SfItemData;

    int KindTest(uint32_t test) const override;
};
