#include "game/item/QelItemManager.h"

#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDItemFields.h"

QelItemManager* g_pItemMgr = nullptr;

uint16_t GetItemIconKind(uint32_t proto) {
    const uint8_t group = uint8_t(proto >> 24);
    if (group == 0x06) {
        // Only items carry item data; a row of another group has no such flags.
        if (const SfBDRow* row = SfBaseCtrl::FindRowByProto(proto); row && (row->U32(sfitem::kFlags) & 0x240)) return 5;
        switch (uint8_t(proto >> 16)) {
            case 11:
            case 12: return 1;
            case 30: return 2;
            case 50: return 6;
            case 113: return 4;
            case 140: return 3;
            default: return 0;
        }
    }
    if (group == 0x07) return (proto >> 16) == 0x076e ? 3 : 4;
    return 0;
}
