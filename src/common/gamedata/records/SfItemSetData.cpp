/*
 * Fills the current store's item-set index while set rows import, and looks items up in that
 * index. Import runs the base import first and indexes only when it succeeds.
 */
#include "common/gamedata/records/SfItemSetData.h"

#include "common/gamedata/SfBaseCtrl.h"

bool SfItemSetData::Import(std::span<const uint8_t> packed) {
    if (!SfBDRecord::Import(packed)) return false;
    // Rows import into the store being loaded, which is the current one.
    SfBaseCtrl* store = SfBDRegistry::Current();
    // Without a store the row still imports; only the index is left unfilled.
    if (!store) return true;
    std::map<uint16_t, uint16_t>& index = store->ItemSetIndex();
    for (uint32_t i = 0; i < kItemCount; ++i) {
        const uint16_t item = U16(kItemsOffset + 2 * i);
        if (item != 0) index.emplace(item, Key());
    }
    return true;
}

uint16_t GetItemSetKey(uint16_t itemKey) {
    SfBaseCtrl* store = SfBDRegistry::Current();
    if (!store || itemKey == 0) return 0;
    const std::map<uint16_t, uint16_t>& index = store->ItemSetIndex();
    const auto found = index.find(itemKey);
    return found == index.end() ? 0 : found->second;
}
