#pragma once
// Rows of the item-set table 0x2500. Each lists up to twelve item keys (u16 at packed
// offsets 48 to 71); importing a row enters every listed item into the store's item-set
// index, unless an earlier set row (in file order) lists it already. The value 0 marks an
// empty place in the list and is not entered.
#include "common/gamedata/SfBDRecord.h"

class SfItemSetData : public SfBDRecord {
public:
    static constexpr uint32_t kItemsOffset = 48;
    static constexpr uint32_t kItemCount = 12;

    using SfBDRecord::SfBDRecord;

    bool Import(std::span<const uint8_t> packed) override;
};

// The key of the item set that lists the item in the current store; 0 when no set lists
// it, for the key 0 and without a store.
uint16_t GetItemSetKey(uint16_t itemKey);
