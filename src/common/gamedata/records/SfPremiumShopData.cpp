/*
 * Reads premium-shop goods rows through the store's table handle. FindLinkedGoods walks the table
 * with Next from before its start and returns the first row whose byte at 228 matches, a linear
 * scan on every call; the other helpers read a row's key, its name text and its first link.
 */
#include "common/gamedata/records/SfPremiumShopData.h"

#include "common/gamedata/SfBDHandle.h"
#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/SfBaseCtrl.h"

namespace sfpremium {

const SfBDRow* FindLinkedGoods(uint8_t linkNumber) {
    const SfBDHandle* table = SfBaseCtrl::TablePointer(kTable);
    if (!table) return nullptr;
    SfBDHandle::Position pos = SfBDHandle::kBeforeStart;
    uint16_t key = 0;
    SfBDRow* row = nullptr;
    // Rows the walk yields as null are skipped. Asking for 0 returns the first goods that no link
    // names, since 0 marks those.
    while (table->Next(pos, key, row))
        if (row && row->U8(kLinkNumber) == linkNumber) return row;
    return nullptr;
}

uint16_t GoodsId(const SfBDRow& goods) { return goods.Key(); }

std::string_view NameKey(const SfBDRow& goods) { return goods.TextField(kNameKey, kNameKeySize); }

const SfBDLinkList* Contents(const SfBDRow& goods) {
    return dynamic_cast<const SfBDLinkList*>(goods.Link(kContentLink));
}

}  // namespace sfpremium
