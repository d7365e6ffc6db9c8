/*
 * Keeps one icon per proto for the local player. It holds the proto's objects by item key, with
 * counts cached until a change marks them stale, and nine condition bytes that UpdateUsable
 * recomputes from the skill or item row and the local character. UpdateUsable ANDs the conditions
 * with a seed, pushes a change of the usable flag into every object, and repaints the registered
 * quick-slot and halidom cells through RefreshCells when any condition changed. GetTint picks the
 * tint of the first failing condition. Cool times are read from the row on SetLevel and AddItem,
 * and BeginCoolDown pushes a running cool-down into objects and cells.
 */
#include "game/item/QelItemTypeIcon.h"

#include <atomic>

#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "common/gamedata/records/SfBDSkillFields.h"
#include "common/log/QelLog.h"
#include "engine/world/QelFlashMovie.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiBaseSlotWindow.h"
#include "game/gui/QelGuiGame.h"
#include "game/gui/QelGuiMyStatusList.h"
#include "game/gui/QelGuiSlotData.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/item/QelItem.h"
#include "game/item/QelItemManager.h"
#include "game/item/QelItemRows.h"
#include "game/shell/QelGame.h"
#include "game/skill/QelSkillDataManager.h"
#include "game/zone/QelGameZone.h"
#include "platform/time/Clock.h"

namespace {

constexpr uint32_t kSpecialHalidomSkill = 0x40;
constexpr uint32_t kNotInRaidZone = 0x40000000;
// Bits 24 and 25 of the item flags restrict an equipment row by m_bGender in UpdateItemConditions.
constexpr uint32_t kMaleOnly = 1u << 24;
constexpr uint32_t kFemaleOnly = 1u << 25;
constexpr uint32_t kLastLevelIndex = 21;
constexpr uint8_t kSkillBookSubType = 113;
constexpr uint8_t kCraftAdditiveSubType = 145;
// Place 0 always counts as usable in UpdateItemCount; place 144 is accepted by FindOwnedItem
// without a pocket window.
constexpr int32_t kUsablePlace = 0;
constexpr int32_t kHalidomPlace = 144;
constexpr uint32_t kCoolTimePassive = 70;

struct Tint {
    uint32_t colour;
    int32_t value;
};
// There is one entry per condition, in index order. GetTint takes the entry of the first failing
// condition, so condition 0's red with 30 wins over all the others.
constexpr Tint kConditionTint[QelItemTypeIcon::kConditionCount] = {
    {0xFF0000, 30}, {0x00FF00, 30}, {0xFF0000, 30}, {0x000000, 50}, {0xFF0000, 30},
    {0x0000FF, 30}, {0xFF0000, 30}, {0x000000, 70}, {0x000000, 70},
};
// This tint is used only when every condition holds.
constexpr Tint kUsableTint{0, 70};

// The running usable count that UpdateItemCount compares with, one for all icons.
std::atomic<uint32_t> g_LastRunningCount{0};

// Null when there is no game instance; callers then fall back to MP 0 and weapon kind 0.
QelMyCharacter* LocalPlayer() {
    const QelGame* game = QelGame::Instance();
    return game ? game->GetMyCharacter() : nullptr;
}

QelGuiWindowMgr* Windows() { return g_spGuiWindowMgr; }

// With no zone, the player is not in a raid zone.
bool InRaidZone() {
    const QelGameZone* zone = g_pGameZone;
    return zone && zone->m_bRaidZone != 0;
}

// Icon levels start at 1 and row indexes at 0; level 0 maps to index 0, as level 1 does.
uint32_t LevelIndex(uint32_t level) { return level == 0 ? 0 : level - 1; }

// The places whose pockets do not count for use: the bags held in them.
bool IsStoragePlace(int32_t place) { return place == 64 || place == 65 || place == 66 || place == 148; }

}  // namespace

QelItemTypeIcon::QelItemTypeIcon(QelItemManager* owner) : m_pOwner(owner) {}

// Cells are reset only while the window manager is initialised; the cell maps are cleared either
// way.
QelItemTypeIcon::~QelItemTypeIcon() {
    if (const QelGuiWindowMgr* windows = Windows(); windows && windows->IsInitialised()) {
        for (auto* cells : {&m_mapQuickSlotCell, &m_mapHalidomSlotCell}) {
            for (auto& [index, cell] : *cells) {
                if (!cell) continue;
                cell->ForgetItem();
                cell->SetCoolDuration(0);
                cell->SetText(MoString());
                cell->SetCountText(MoString());
            }
        }
    }
    m_mapQuickSlotCell.clear();
    m_mapHalidomSlotCell.clear();
    // The map is swapped out first, so m_mapItem is already empty while the objects are deleted.
    // Each object's back pointer to this icon is cleared before its delete.
    std::map<uint32_t, QelItem*> items;
    items.swap(m_mapItem);
    m_nItemEntries = 0;
    for (auto& [key, item] : items) {
        if (!item) continue;
        item->m_pTypeGroup = nullptr;
        delete item;
    }
}

void QelItemTypeIcon::GetTooltip(const QelItem*, MoString& out) const {
    // The tooltip builder comes with the item texts; until then the proto has no text.
    out.clear();
}

void QelItemTypeIcon::BuildTooltip() {
    GetTooltip(nullptr, m_strTooltip);
    UpdateTooltip();
}

bool QelItemTypeIcon::AddItem(QelItem* item) {
    if (!item) return false;
    const auto at = m_mapItem.find(item->m_dwKey);
    // A key that maps to null may be overwritten. A key holding an object is refused, and
    // ownership stays with the caller.
    if (at != m_mapItem.end() && at->second) return false;
    m_mapItem[item->m_dwKey] = item;
    item->m_pTypeGroup = this;
    m_nItemEntries = uint32_t(m_mapItem.size());
    // The icon kind follows the last object added. The icon's level is pushed into the object, and
    // the counts are marked stale for the next GetTotalCount or GetUsableCount.
    m_nIconKind = item->GetItemClass();
    item->SetLevel(m_nLevel);
    UpdateCoolTime();
    m_bCountStale = 1;
    m_bCountTextDirty = 1;
    return true;
}

bool QelItemTypeIcon::DeleteItem(uint32_t itemKey) {
    const auto at = m_mapItem.find(itemKey);
    if (at == m_mapItem.end()) {
        QelLogPrintf(u"QelItemTypeIcon::DeleteItem() Invalid Key Ptype(%d)", int32_t(m_dwProto));
        return false;
    }
    QelItem* item = at->second;
    // The entry is erased before the delete and the recount, so UpdateItemCount never walks the
    // freed object.
    m_mapItem.erase(at);
    m_nItemEntries = uint32_t(m_mapItem.size());
    m_bCountStale = 1;
    m_bCountTextDirty = 1;
    delete item;
    UpdateItemCount();
    return true;
}

QelItem* QelItemTypeIcon::FindItem(uint32_t itemKey) const {
    const auto at = m_mapItem.find(itemKey);
    return at == m_mapItem.end() ? nullptr : at->second;
}

// Compares pointers across every entry, so the cost grows with the number of objects held.
bool QelItemTypeIcon::ContainsItem(const QelItem* item) const {
    if (!item) return false;
    for (const auto& [key, held] : m_mapItem)
        if (held == item) return true;
    return false;
}

uint32_t QelItemTypeIcon::GetTotalCount() {
    // Counts are recomputed only when a change has marked them stale.
    if (m_bCountStale) UpdateItemCount();
    return m_nTotalCount;
}

uint32_t QelItemTypeIcon::GetUsableCount() {
    if (m_bCountStale) UpdateItemCount();
    return m_nUsableCount;
}

void QelItemTypeIcon::UpdateItemCount() {
    m_nTotalCount = 0;
    m_nUsableCount = 0;
    const QelGuiWindowMgr* windows = Windows();
    for (const auto& [key, item] : m_mapItem) {
        if (!item) {
            QelLogPrintf(u"QelItemTypeIcon::UpdateItemCount() pItem NULL");
            continue;
        }
        // Objects with no holder window count toward neither total.
        const QelGuiBaseSlotWindow* holder = item->GetHolder();
        if (!holder) continue;
        const uint16_t amount = item->GetAmount();
        m_nTotalCount += amount;
        // Place 0 is usable. Any other place is usable only when a pocket window exists for it and
        // that pocket's bag does not lie in a storage place; a place with no pocket window stays
        // not usable.
        bool usable = holder->GetPlaceId() == kUsablePlace;
        if (!usable && windows) {
            const auto* pocket = dynamic_cast<const QelGuiBaseSlotWindow*>(FindPocketByPlace(*windows, uint32_t(holder->GetPlaceId())));
            if (pocket) {
                // When the bag cannot be found or has no holder, the pocket counts as usable.
                const QelItem* bag = m_pOwner ? m_pOwner->FindItemInTypeGroup(pocket->m_dwBagKey, pocket->m_dwBagProto) : nullptr;
                const QelGuiBaseSlotWindow* bagHolder = bag ? bag->GetHolder() : nullptr;
                usable = !(bagHolder && IsStoragePlace(bagHolder->GetPlaceId()));
            }
        }
        if (!usable) continue;
        m_nUsableCount += amount;
        // The count shared by all icons marks the text dirty whenever it differs from this icon's
        // running sum.
        if (g_LastRunningCount.exchange(m_nUsableCount) != m_nUsableCount) m_bCountTextDirty = 1;
    }
    m_bCountStale = 0;
    // The special halidom and party windows come with their issues.
    UpdateCountText();
}

void QelItemTypeIcon::UpdateCountText() {
    // With no cells there is nothing to write, and the dirty flag stays set for cells registered
    // later.
    if (m_mapQuickSlotCell.empty() && m_mapHalidomSlotCell.empty()) return;
    if (!m_bCountTextDirty) return;
    // A zero count writes no text. The flag is cleared only when the window manager is
    // initialised.
    if (m_nUsableCount == 0) {
        // Clearing the quick slots on the server comes with the quick-slot window.
        const QelGuiWindowMgr* windows = Windows();
        if (!windows || !windows->IsInitialised()) return;
    } else {
        // Quick-slot and halidom cells share one formatted text.
        const MoString text = QelItem::CountText(m_nUsableCount);
        for (auto* cells : {&m_mapQuickSlotCell, &m_mapHalidomSlotCell})
            for (auto& [index, cell] : *cells)
                if (cell) cell->SetCountText(text);
    }
    m_bCountTextDirty = 0;
}

void QelItemTypeIcon::UpdateSkillConditions(uint32_t mp) {
    // The level is checked only before the mana lookup, so conditions 0 to 4 still update for an
    // out-of-range level.
    const uint32_t index = LevelIndex(m_nLevel);
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(m_dwProto);
    if (!row) return;
    const uint32_t flags = sfskill::Flags(*row);
    // Condition 0: the skill has a source. The special halidom window, the visible flag and
    // the second restriction state come with their issues: while they are absent they do
    // not block.
    bool source = FindOwnedItem() != nullptr;
    // A skill flagged not for raid zones loses its source inside a raid zone.
    if (source && (flags & kNotInRaidZone) && InRaidZone()) source = false;
    m_abCondition[0] = source ? 1 : 0;
    // Condition 2: no skill under status 5134 while the HUD shows the own status list.
    if (const QelGuiWindowMgr* windows = Windows())
        if (const QelGuiGame* hud = windows->GetGameHud())
            if (const QelGuiMyStatusList* statuses = hud->GetStatusList())
                m_abCondition[2] = statuses->HasStatus(kSilenceStatus) ? 0 : 1;
    // Condition 2 above keeps its last value when the HUD or the status list is missing. Condition
    // 1 mirrors the flag stored by SetEnabled.
    m_abCondition[1] = m_bEnabled;
    // Condition 4: the weapon rule, with the right-hand weapon's kind as a bit number.
    const uint32_t rule = sfskill::WeaponMask(*row);
    QelMyCharacter* me = LocalPlayer();
    // Only the low five bits of the weapon kind select a bit of the 32-bit rule. Example: with
    // kind 2, rule 0x04 passes, while rule 0x0C has bit 3 set and fails for every kind.
    const uint32_t kind = me ? (me->GetRightWeaponKind() & 31) : 0;
    // Whether an equipment cell holds an item is asked of the equipment window; while it is
    // absent the answer is yes.
    if (!(rule >> kind & 1) || (rule & 0x8))
        m_abCondition[4] = 0;
    else
        m_abCondition[4] = 1;
    // Index 22 and above (level 23 and up) logs an error and leaves condition 5 as it was.
    if (index > kLastLevelIndex) {
        QelLogWriteError(u"QelItemTypeIcon::UpdateUsable", __LINE__, u"Invalid Item LEVEL");
        return;
    }
    // Condition 5 holds when the mana cost at this level is at most the MP given: a cost of 40
    // with MP 40 passes.
    m_abCondition[5] = uint32_t(sfskill::ManaCost(*row, index)) <= mp ? 1 : 0;
}

bool QelItemTypeIcon::UpdateItemConditions() {
    const SfBDRow* row = itemrows::ItemRow(m_dwProto);
    // A missing row logs and returns false, so UpdateUsable returns before touching the usable
    // flag.
    if (!row) {
        QelLogPrintf(u"Invalid Proto %d", int32_t(m_dwProto));
        QelLogWriteError(u"QelItemTypeIcon::UpdateUsable", __LINE__, u"Find item is Null");
        return false;
    }
    QelMyCharacter* me = LocalPlayer();
    // With no local player, the item conditions keep their values.
    if (!me) return true;
    // A negative character level counts as 0.
    const uint32_t level = me->m_nLevel < 0 ? 0 : uint32_t(me->m_nLevel);
    const uint32_t minLevel = row->U8(sfitem::kMinLevel);
    const uint32_t maxLevel = row->U8(sfitem::kMaxLevel);
    const uint16_t charClass = me->GetCharClass();
    // Equipment rows and sub-type 141 check the class and alliance lists. Other rows check a level
    // range and, for skill books, the learn class list.
    if (!itemrows::IsNonEquipRow(*row)) {
        m_abCondition[6] = minLevel <= level ? 1 : 0;
        m_abCondition[7] = itemrows::ListHasKey(*row, sfitem::kClassLink, charClass) ? 1 : 0;
        bool allowed = itemrows::ListHasKey(*row, sfitem::kAllianceLink, me->GetBaseCharClass());
        const uint32_t flags = row->U32(sfitem::kFlags);
        // The gender flag is set for the gender that bit 24 names.
        if ((flags & kMaleOnly) && me->m_bGender == 0) allowed = false;
        if ((flags & kFemaleOnly) && me->m_bGender != 0) allowed = false;
        // Once false, condition 8 stays false for the life of the icon.
        if (!allowed) m_abCondition[8] = 0;
    } else {
        // A max level of 0 means no upper bound: with min 10 and max 0, level 10 and above pass.
        m_abCondition[6] = minLevel <= level && (maxLevel == 0 || level <= maxLevel) ? 1 : 0;
        const uint8_t subType = itemrows::SubType(m_dwProto);
        if (subType == kSkillBookSubType)
            m_abCondition[7] = itemrows::ListHasKey(*row, sflearn::kClassLink, charClass) ? 1 : 0;
        // Craft additives always pass the level condition, overriding the check above.
        if (subType == kCraftAdditiveSubType) m_abCondition[6] = 1;
    }
    return true;
}

void QelItemTypeIcon::UpdateUsable(uint32_t mp, bool seed) {
    // The conditions are copied first so that cells are repainted only when a condition differs.
    const auto before = m_abCondition;
    const uint8_t wasUsable = m_bUsable;
    const uint8_t group = itemrows::Group(m_dwProto);
    // Groups other than skills (0x07) and items (0x06) keep their stored conditions; only those
    // bytes and the seed decide.
    if (group == 0x07) {
        UpdateSkillConditions(mp);
    } else if (group == 0x06) {
        if (!UpdateItemConditions()) return;
    }
    bool usable = seed;
    // All nine bytes must be non-zero and the seed true; a false seed makes the icon unusable
    // whatever the conditions.
    for (uint8_t condition : m_abCondition) usable = usable && condition != 0;
    m_bUsable = usable ? 1 : 0;
    m_nUsableMp = int32_t(mp);
    // Objects are told only when the flag changes, not on every recompute.
    if (m_bUsable != wasUsable)
        for (const auto& [key, item] : m_mapItem)
            if (item) item->SetUsable(usable);
    // Cells repaint on a change of the conditions, not on a change of the flag alone.
    if (before != m_abCondition) RefreshCells();
}

// Example: conditions 0 and 1 holding and condition 2 failing give red 0xFF0000 with tint 30.
void QelItemTypeIcon::GetTint(uint32_t& colour, int32_t& tint) const {
    for (uint32_t i = 0; i < kConditionCount; ++i) {
        if (!m_abCondition[i]) {
            colour = kConditionTint[i].colour;
            tint = kConditionTint[i].value;
            return;
        }
    }
    colour = kUsableTint.colour;
    tint = kUsableTint.value;
}

MoString QelItemTypeIcon::NotUsableSuffix(const QelItem*) const {
    const QelGame* game = QelGame::Instance();
    // The raid text is chosen only for a skill flagged not for raid zones while in a raid zone;
    // every other case gets the learn text.
    const bool raid = itemrows::Group(m_dwProto) == 0x07 && InRaidZone() && [&] {
        const SfBDRow* row = SfBaseCtrl::FindRowByProto(m_dwProto);
        return row && (sfskill::Flags(*row) & kNotInRaidZone);
    }();
    const char16_t* key = raid ? u"IDS_SKILL_NOT_USABLE_IN_THE_RAIDZONE" : u"IDS_SKILL_NOT_USABLE_LEARN";
    // Without a game instance, the message key itself is shown between the @R prefix and the
    // newline.
    return u"@R" + (game ? game->GetGameMessage(key) : MoString(key)) + u"\n";
}

void QelItemTypeIcon::RefreshCells() {
    uint32_t colour = 0;
    int32_t tint = 0;
    GetTint(colour, tint);
    const SfBDRow* row = itemrows::Group(m_dwProto) == 0x07 ? SfBaseCtrl::FindRowByProto(m_dwProto) : nullptr;
    // Quick-slot cells show the suffix only for skills carrying the special halidom flag; halidom
    // cells show it whenever condition 0 fails.
    const bool halidomSkill = row && (sfskill::Flags(*row) & kSpecialHalidomSkill);
    for (auto& [index, cell] : m_mapQuickSlotCell) {
        if (!cell) continue;
        cell->SetSubText(!m_abCondition[0] && halidomSkill ? NotUsableSuffix(cell->GetItem()) : MoString());
        // The first argument is the inverse of the usable flag.
        cell->SetUsable(!m_bUsable, int32_t(colour), uint16_t(tint));
    }
    for (auto& [index, cell] : m_mapHalidomSlotCell) {
        if (!cell) continue;
        cell->SetSubText(!m_abCondition[0] ? NotUsableSuffix(cell->GetItem()) : MoString());
        cell->SetUsable(!m_bUsable, int32_t(colour), uint16_t(tint));
    }
}

void QelItemTypeIcon::SetEnabled(bool enabled) {
    m_bEnabled = enabled ? 1 : 0;
    const QelMyCharacter* me = LocalPlayer();
    // The seed is true, so the result rests on the conditions alone.
    UpdateUsable(me ? me->m_nMP : 0, true);
}

void QelItemTypeIcon::SetLevel(uint32_t level) {
    m_nLevel = level;
    // The cool time is reread before the new level reaches the objects.
    UpdateCoolTime();
    for (const auto& [key, item] : m_mapItem)
        if (item) item->SetLevel(level);
}

void QelItemTypeIcon::UpdateCoolTime() {
    const uint8_t group = itemrows::Group(m_dwProto);
    if (group == 0x07) {
        // Skill icons at level 0 keep their previous cool time and cool group.
        if (m_nLevel == 0) return;
        if (const SfBDRow* row = SfBaseCtrl::FindRowByProto(m_dwProto))
            m_dwCoolTime = sfskill::CoolTime(*row, SkillLevelIndex(m_nLevel));
        return;
    }
    const SfBDRow* row = itemrows::ItemRow(m_dwProto);
    // Equipment rows and rows without a cool-down get no cool time and the no-group value 0xFFFF.
    if (row && itemrows::IsNonEquipRow(*row) && itemrows::HasCoolDown(*row)) {
        m_dwCoolTime = itemrows::CoolTime(*row);
        m_wCoolGroup = itemrows::CoolGroup(*row);
    } else {
        m_dwCoolTime = 0;
        m_wCoolGroup = kNoCoolGroup;
    }
}

uint32_t QelItemTypeIcon::GetCoolTime() const {
    // Only skill icons add the accumulated passive value. The sum is clamped to 0 through
    // UINT32_MAX, so a bonus of -3000 on 2000 ms gives 0.
    if (m_nIconKind != QelItem::kSkill) return m_dwCoolTime;
    int32_t bonus = 0;
    if (QelSkillDataManager* skills = QelSkillDataManager::GetInstance())
        skills->AccumulatePassiveValue(m_dwProto, kCoolTimePassive, int32_t(m_dwCoolTime), bonus);
    const int64_t total = int64_t(m_dwCoolTime) + bonus;
    return total < 0 ? 0 : (total > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(total));
}

void QelItemTypeIcon::BeginCoolDown(uint32_t remainMs) {
    m_dwCoolRemain = remainMs;
    const uint32_t cool = GetCoolTime();
    const uint32_t now = plat::TimeGetTime();
    // When more time remains than a full cool-down, the cool-down starts now and lasts the
    // remaining time. Otherwise the start is moved back so that it ends remainMs from now: cool
    // 10000, remain 4000 and now 50000 give start 44000 with duration 10000.
    if (cool < remainMs) {
        m_dwCoolStart = now;
        m_dwCoolDuration = remainMs;
    } else {
        m_dwCoolStart = now + remainMs - cool;
        m_dwCoolDuration = cool;
    }
    for (const auto& [key, item] : m_mapItem)
        if (item) item->BeginSlotCoolDown(remainMs);
    for (auto* cells : {&m_mapQuickSlotCell, &m_mapHalidomSlotCell}) {
        for (auto& [index, cell] : *cells) {
            if (!cell) continue;
            cell->SetCoolDuration(m_dwCoolDuration);
            cell->BeginCoolDown(m_dwCoolStart, remainMs);
        }
    }
}

QelItem* QelItemTypeIcon::FindOwnedItem() const {
    if (m_mapItem.empty()) return nullptr;
    // Skills and motions take the object with the lowest key.
    if (m_nIconKind == QelItem::kSkill || m_nIconKind == QelItem::kMotion) return m_mapItem.begin()->second;
    const QelGuiWindowMgr* windows = Windows();
    const uint8_t subType = itemrows::SubType(m_dwProto);
    // Sub-types 60 and 62 take the smallest eligible stack; every other sub-type takes the first
    // eligible object by key.
    const bool smallestFirst = subType == 60 || subType == 62;
    QelItem* chosen = nullptr;
    for (const auto& [key, item] : m_mapItem) {
        if (!item || !item->GetHolder() || !itemrows::ItemRow(item->m_dwProto)) continue;
        const int32_t place = item->GetHolder()->GetPlaceId();
        // Eligible objects sit in the halidom place or in a place that has a pocket window.
        if (place != kHalidomPlace && !(windows && FindPocketByPlace(*windows, uint32_t(place)))) continue;
        if (!smallestFirst) return item;
        // On a tie the lower key is kept, because only a strictly smaller amount replaces the
        // choice.
        if (!chosen || item->GetAmount() < chosen->GetAmount()) chosen = item;
    }
    return chosen;
}

void QelItemTypeIcon::AddQuickSlotCell(uint16_t index, QelGuiSlotData* cell) {
    // Registering an index again replaces its cell. A null cell is stored but skipped by every
    // loop.
    m_mapQuickSlotCell[index] = cell;
    const QelSkillDataManager* skills = QelSkillDataManager::GetInstance();
    const QelSkillData* record = skills && itemrows::Group(m_dwProto) == 0x07
                                     ? const_cast<QelSkillDataManager*>(skills)->GetSkillData(m_dwProto, 0)
                                     : nullptr;
    // Only a skill with an active aura lights the new cell. RefreshCells then repaints every
    // quick-slot cell.
    if (cell && record && record->auraActive) cell->SetAuraEffect(true);
    RefreshCells();
}

void QelItemTypeIcon::AddHalidomSlotCell(uint16_t index, QelGuiSlotData* cell) {
    m_mapHalidomSlotCell[index] = cell;
    if (!cell) return;
    QelSkillDataManager* skills = QelSkillDataManager::GetInstance();
    const QelSkillData* record = skills && itemrows::Group(m_dwProto) == 0x07 ? skills->GetSkillData(m_dwProto, 0) : nullptr;
    // An active aura lights the quick-slot cells, not the halidom cell just added.
    if (record && record->auraActive) SetAuraEffect(true);
    // The halidom cell is painted straight from condition 0, with the same red 30 and neutral 70
    // values that GetTint gives for condition 0 and the usable state.
    if (!m_abCondition[0]) {
        cell->SetSubText(NotUsableSuffix(cell->GetItem()));
        cell->SetUsable(true, 0xFF0000, 30);
    } else {
        cell->SetSubText(MoString());
        cell->SetUsable(false, 0, 70);
    }
}

void QelItemTypeIcon::SetAuraEffect(bool on) {
    for (auto& [index, cell] : m_mapQuickSlotCell)
        if (cell) cell->SetAuraEffect(on);
}

void QelItemTypeIcon::UpdateTooltip() {
    // The objects' own tooltip bodies come with the item texts.
    for (auto* cells : {&m_mapQuickSlotCell, &m_mapHalidomSlotCell})
        for (auto& [index, cell] : *cells)
            if (cell) cell->SetText(m_strTooltip);
}

void QelItemTypeIcon::UpdateSellPirceTooltip() {
    // The sell-price texts of the objects come with the item texts.
}

void QelItemTypeIcon::BuildTooltipByShop() {
    const QelMyCharacter* me = LocalPlayer();
    // The current usable flag is the seed, so an unusable icon stays unusable here whatever the
    // conditions.
    UpdateUsable(me ? me->m_nMP : 0, m_bUsable != 0);
    RefreshQuickSlots();
}

void QelItemTypeIcon::ClearCells() {
    const QelGuiWindowMgr* windows = Windows();
    // Skill icons, and a window manager that is missing or not initialised, leave the map
    // untouched.
    if (!windows || !windows->IsInitialised() || m_nIconKind == QelItem::kSkill) return;
    for (auto at = m_mapQuickSlotCell.begin(); at != m_mapQuickSlotCell.end();) {
        if (at->second) at->second->Clear();
        // Each entry is erased after its cell is cleared, so the map ends empty.
        at = m_mapQuickSlotCell.erase(at);
    }
}

QelItemEquipIcon::QelItemEquipIcon(QelItemManager* owner) : QelItemTypeIcon(owner) { m_nIconKind = QelItem::kEquip; }

void QelItemEquipIcon::BuildTooltip() {
    // The equipment sections come with the equipment tooltips; the push runs as the base's.
    QelItemTypeIcon::BuildTooltip();
}

// Example: grade 6 gives tier 3 and grade 200 gives tier 4.
int32_t GetItemGradeTier(uint16_t grade) {
    if (grade == 0) return 0;
    if (grade <= 3) return 1;
    if (grade <= 5) return 2;
    if (grade <= 7) return 3;
    return 4;
}
