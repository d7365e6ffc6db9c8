/*
 * Answers questions about a proto from its data row: its display name, whether it can be sold,
 * traded or repaired, and its minimum level. It also tells set and premium-attribute membership
 * and which slot sound it plays. Items are looked up through itemrows::ItemRow; names and the
 * premium check use SfBaseCtrl::FindRowByProto directly. Slot sounds are chosen by item sub-type
 * and, for equipment, by weapon kind, fixed quality or part mask. PlayItemSlotSound plays the
 * choice only inside a loaded zone.
 */
#include "game/item/QelItemProto.h"

#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "common/gamedata/records/SfBDSkillFields.h"
#include "common/gamedata/records/SfItemSetData.h"
#include "common/log/QelLog.h"
#include "game/item/QelItemRows.h"
#include "game/sound/QelGameSoundMgr.h"
#include "game/zone/QelGameZone.h"

namespace {

constexpr uint32_t kNotSellable = 0x8;
constexpr uint32_t kNotTradeable = 0x10;
constexpr uint32_t kNotRepairable = 0x400000;
constexpr uint16_t kPremiumTable = 0x0674;
constexpr uint16_t kAttributeFunction = 35;
// The motion rows' name key, as the items' and skills' (offset 2, 40 bytes).
constexpr uint32_t kMotionNameKey = 2;
constexpr uint32_t kMotionNameKeySize = 40;

// A missing row gives flags 0, so the Is*Proto checks below report an unknown proto as sellable,
// tradeable and repairable.
uint32_t ItemFlags(uint32_t proto, bool& found) {
    const SfBDRow* row = itemrows::ItemRow(proto);
    found = row != nullptr;
    return row ? row->U32(sfitem::kFlags) : 0;
}

// The slot sound of an equipment row by its weapon kind, halidom kind or part mask.
uint32_t EquipSound(const SfBDRow& row) {
    if (itemrows::IsWeaponRow(row)) {
        switch (row.U8(sfitem::kWeaponKind)) {
            case 1:
            case 2:
            case 15: return 11;
            case 4:
            case 6: return 13;
            case 5: return 14;
            case 7: return 16;
            case 8: return 15;
            case 9: return 12;
            default: return 45;
        }
    }
    // Fixed-quality rows share sound 37 before the part mask is looked at.
    if (itemrows::HasFixedQuality(row)) return 37;
    const uint32_t mask = row.U32(sfitem::kPartMask);
    struct Rule {
        uint32_t bits;
        uint32_t sound;
    };
    static constexpr Rule kRules[] = {{0x4, 34},   {0x2, 17},   {0x10, 31},    {0x20, 33},
                                      {0x80, 32},  {0x8, 35},   {0x200, 31},   {0x40 | 0x400, 36},
                                      {0x7C000, 37}, {0x800, 31}};
    // Rules are tried in table order and the first bit found wins. For example, mask 0x6 has bit
    // 0x4, which comes first, so it gives 34 rather than 17.
    for (const Rule& rule : kRules)
        if (mask & rule.bits) return rule.sound;
    return 45;
}

}  // namespace

void GetProtoName(uint32_t proto, MoString& out) {
    out.clear();
    const uint8_t group = itemrows::Group(proto);
    // Only items, skills and motions have a name; any other group leaves the text empty.
    if (group != 0x06 && group != 0x07 && group != 0x0F) return;
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(proto);
    if (!row) return;
    const std::string_view name = group == 0x06   ? row->TextField(sfitem::kNameKey, sfitem::kNameKeySize)
                                  : group == 0x07 ? row->TextField(sfskill::kNameKey, sfskill::kNameKeySize)
                                                  : row->TextField(kMotionNameKey, kMotionNameKeySize);
    // The row's narrow text is converted to the wide string through Cp949ToWide.
    out = Cp949ToWide(std::string(name).c_str());
}

bool IsSellableProto(uint32_t proto) {
    bool found = false;
    return !(ItemFlags(proto, found) & kNotSellable);
}

bool IsTradeableProto(uint32_t proto) {
    bool found = false;
    return !(ItemFlags(proto, found) & kNotTradeable);
}

bool IsRepairableProto(uint32_t proto) {
    bool found = false;
    return !(ItemFlags(proto, found) & kNotRepairable);
}

void GetItemLevel(uint32_t proto, uint32_t& level) {
    // Without a row, level keeps whatever the caller put in it.
    if (const SfBDRow* row = itemrows::ItemRow(proto)) level = row->U8(sfitem::kMinLevel);
}

bool IsSetItemProto(uint32_t proto) {
    const SfBDRow* row = itemrows::ItemRow(proto);
    // Fixed-quality rows never count as set items, even with a set key.
    return row && !itemrows::HasFixedQuality(*row) && GetItemSetKey(uint16_t(proto)) != 0;
}

bool IsPremiumAttrProto(uint32_t proto) {
    if ((proto >> 16) != kPremiumTable) return false;
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(proto);
    if (!row) {
        QelLogPrintf(u"SfItemNonEquipExData GetData Error : %d", int32_t(proto));
        return false;
    }
    // The amount is read as signed, so a value with its top bit set does not count as positive.
    return row->U16(sfitem::kFunctionType) == kAttributeFunction && int32_t(row->U32(sfitem::kFunctionAmount)) > 0;
}

bool IsGachaRandomBox(const SfBDRow& row) {
    const uint8_t kind = row.U8(sfitem::kBoxKind);
    return kind == 5 || kind == 6;
}

uint32_t ItemSlotSoundId(uint32_t proto) {
    const SfBDRow* row = itemrows::ItemRow(proto);
    if (!row) return 0;
    const uint8_t s = itemrows::SubType(proto);
    // Sub-types 1 and 10 to 59 are equipment and go by EquipSound; every other sub-type maps
    // straight to a sound id.
    if (s == 1 || (s >= 10 && s <= 59)) return EquipSound(*row);
    if (s >= 60 && s <= 69) return 41;
    if ((s >= 70 && s <= 79) || s == 87 || s == 111) return 43;
    if (s == 140) return 37;
    return 45;
}

uint32_t PlayItemSlotSound(uint32_t proto) {
    const QelGameZone* zone = g_pGameZone;
    // Outside a loaded zone with a nonzero id, nothing plays and 0 comes back, even for a proto
    // that has a sound.
    if (!zone || !zone->m_bZoneLoaded || zone->m_nZoneId == 0) return 0;
    const uint32_t sound = ItemSlotSoundId(proto);
    if (sound != 0)
        if (QelGameSoundMgr* player = g_pGameSound) player->PlaySoundW(uint16_t(sound));
    return sound;
}
