/*
 * Keeps the map from proto to type icon behind one lock, and runs lookups, deletion and the
 * usability, tooltip and cool-down refreshes over it. It also holds the pocket search and the
 * game-level owner of one manager. Icons are made lazily by CreateTypeGroup when InsertItem first
 * sees a proto. They are deleted with their last item by DeleteItemFromTypeGroup, or all at once
 * by DeleteAll. Most methods take m_lock and then call FindTypeGroup, which takes it again on the
 * same thread. FindNextPocketItem keeps its position per thread, so successive calls walk the
 * inventory one match at a time.
 */
#include "game/item/QelItemManager.h"

#include <memory>
#include <new>

#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiBaseSlotWindow.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/item/QelItemRows.h"
#include "game/skill/QelSkillDataManager.h"
#include "game/shell/QelGame.h"

// Set by the constructor, so the newest manager replaces any earlier one here.
QelItemManager* g_pItemMgr = nullptr;

namespace {

// Owned by Create/DeleteGameItemMgr; a manager made by other code never lands here.
std::unique_ptr<QelItemManager> g_GameItemMgr;

// 0x74 is 116, the same sub-type as kPremiumSubType; MatchesRule uses it to build the table word
// 0x0674.
constexpr uint8_t kPremiumTableSubType = 0x74;
constexpr uint8_t kPremiumSubType = 116;

// Where the last pocket search of this thread stopped.
struct PocketCursor {
    size_t pocket = 0;
    int32_t column = 0;
    int32_t row = 0;
};
// Each thread has its own cursor, so searches on different threads never move each other's
// position.
thread_local PocketCursor t_Cursor;

// For proto 0x0674ABCD, kRuleKey compares 0xABCD and kRuleTable compares 0x0674. kRulePremium
// splits the value: the low 16 bits must equal the row's function type, and the high 16 bits are
// either 0 (any) or the required function value. For example, 0x00050023 needs function type 0x23
// with function value 5.
bool MatchesRule(const QelItem& item, int32_t rule, uint32_t value) {
    const uint32_t proto = item.m_dwProto;
    switch (rule) {
        case QelItemManager::kRuleKey: return (proto & 0xFFFF) == value;
        case QelItemManager::kRuleTable: return (proto >> 16) == value;
        case QelItemManager::kRuleSubType: return itemrows::SubType(proto) == value;
        case QelItemManager::kRulePremium: {
            if ((proto >> 16) != (0x0600u | kPremiumTableSubType)) return false;
            const SfBDRow* row = SfBaseCtrl::FindRowByProto(proto);
            if (!row || row->U16(sfitem::kFunctionType) != (value & 0xFFFF)) return false;
            return (value >> 16) == 0 || (value >> 16) == row->U16(sfitem::kFunctionValue);
        }
        default: return false;
    }
}

}  // namespace

QelItemManager::QelItemManager() { g_pItemMgr = this; }

QelItemManager::~QelItemManager() {
    DeleteAll();
    // Cleared only while it still points here, so deleting an older manager leaves a newer one
    // reachable.
    if (g_pItemMgr == this) g_pItemMgr = nullptr;
}

bool QelItemManager::LocalMp(uint32_t& mp) {
    const QelGame* game = QelGame::Instance();
    const QelMyCharacter* me = game ? game->GetMyCharacter() : nullptr;
    // Without a game or local character, mp is 0 and the result false; callers that ignore the
    // result refresh with 0.
    mp = me ? me->m_nMP : 0;
    return me != nullptr;
}

QelItemTypeIcon* QelItemManager::FindTypeGroup(uint32_t proto) {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    const auto at = m_mapTypeGroup.find(proto);
    return at == m_mapTypeGroup.end() ? nullptr : at->second;
}

QelItemTypeIcon* QelItemManager::CreateTypeGroup(uint32_t proto, int32_t itemClass) {
    // One hold across the look-up, the making and the insertion: two threads asking for one
    // proto get one icon.
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    // Checked again under the lock: another thread may have made the icon since the caller's own
    // look-up.
    if (QelItemTypeIcon* group = FindTypeGroup(proto)) return group;
    // Allocation without throwing, so a failure comes back as null and is logged.
    QelItemTypeIcon* group = itemClass == QelItem::kEquip ? new (std::nothrow) QelItemEquipIcon(this)
                                                          : new (std::nothrow) QelItemTypeIcon(this);
    if (!group) {
        QelLogWriteError(u"QelItemManager::CreateTypeGroup", __LINE__, u"alloc failed");
        return nullptr;
    }
    group->m_dwProto = proto;
    const uint8_t subType = itemrows::SubType(proto);
    // Skills, sub-types 60 to 69, and premium goods whose row allows use get their usability
    // seeded on creation; other icons wait for InsertItem.
    bool usableNow = itemClass == QelItem::kSkill || (subType >= 60 && subType <= 69);
    if (!usableNow && subType == kPremiumSubType)
        if (const SfBDRow* row = itemrows::ItemRow(proto)) usableNow = itemrows::IsPremiumUsable(*row);
    if (usableNow) {
        uint32_t mp = 0;
        LocalMp(mp);
        group->UpdateUsable(mp, true);
    }
    // The tooltip is built before the icon enters the map, so no lookup finds an icon without one.
    group->BuildTooltip();
    m_mapTypeGroup.emplace(proto, group);
    return group;
}

bool QelItemManager::InsertItem(QelItem* item, uint32_t proto) {
    if (!item) return false;
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    QelItemTypeIcon* group = FindTypeGroup(proto);
    // The item's class decides whether a new icon is an equipment icon.
    if (!group) group = CreateTypeGroup(proto, item->GetItemClass());
    if (!group || !group->AddItem(item)) return false;
    uint32_t mp = 0;
    // Usability is refreshed only when a local player exists, unlike CreateTypeGroup which
    // refreshes with 0 MP.
    if (LocalMp(mp)) group->UpdateUsable(mp, true);
    return true;
}

QelItemTypeIcon* QelItemManager::FindTypeGroupByCoolDown(uint16_t coolGroup) {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    for (const auto& [proto, group] : m_mapTypeGroup)
        if (group && group->m_wCoolGroup == coolGroup) return group;
    return nullptr;
}

QelItem* QelItemManager::FindItem(uint32_t itemKey) {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    for (const auto& [proto, group] : m_mapTypeGroup)
        if (QelItem* item = group ? group->FindItem(itemKey) : nullptr) return item;
    return nullptr;
}

QelItem* QelItemManager::FindItemInTypeGroup(uint32_t itemKey, uint32_t proto) {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    const QelItemTypeIcon* group = FindTypeGroup(proto);
    return group ? group->FindItem(itemKey) : nullptr;
}

bool QelItemManager::ContainsItem(const QelItem* item) {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    for (const auto& [proto, group] : m_mapTypeGroup)
        if (group && group->ContainsItem(item)) return true;
    return false;
}

void QelItemManager::DeleteTypeGroup(uint32_t proto) {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    const auto at = m_mapTypeGroup.find(proto);
    if (at == m_mapTypeGroup.end()) return;
    QelItemTypeIcon* group = at->second;
    // Removed from the map before ClearCells and delete, so nothing reached from those calls finds
    // the dying icon.
    m_mapTypeGroup.erase(at);
    // The cell-link window's clearing comes with that window.
    if (group) group->ClearCells();
    delete group;
}

void QelItemManager::DeleteItemFromTypeGroup(uint32_t proto, uint32_t itemKey) {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    QelItemTypeIcon* group = FindTypeGroup(proto);
    if (!group) return;
    group->DeleteItem(itemKey);
    // Reaching zero entries deletes the icon as well, so a later insert of this proto makes a new
    // one.
    if (group->m_nItemEntries == 0) DeleteTypeGroup(proto);
}

void QelItemManager::DeleteAll() {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    std::map<uint32_t, QelItemTypeIcon*> groups;
    // The map is emptied first, so lookups made while the icons are deleted find nothing.
    groups.swap(m_mapTypeGroup);
    for (auto& [proto, group] : groups) delete group;
}

void QelItemManager::UpdateUsable(uint32_t proto, uint32_t mp) {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    QelItemTypeIcon* group = FindTypeGroup(proto);
    if (!group) return;
    group->UpdateUsable(mp, true);
    group->BuildTooltip();
}

void QelItemManager::UpdateUsableByKind(int32_t kind, uint32_t mp, bool seed) {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    for (const auto& [proto, group] : m_mapTypeGroup) {
        if (!group || group->m_nIconKind != kind) continue;
        group->UpdateUsable(mp, seed);
        group->BuildTooltip();
    }
}

void QelItemManager::SetTypeGroupFlag(uint32_t proto, uint8_t flag) {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    QelItemTypeIcon* group = FindTypeGroup(proto);
    if (!group) return;
    // The flag is stored before the refresh so UpdateUsable sees the new value, using the local MP
    // or 0.
    group->m_bEnabled = flag;
    uint32_t mp = 0;
    LocalMp(mp);
    group->UpdateUsable(mp, true);
}

void QelItemManager::RebuildAllTooltips() {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    for (const auto& [proto, group] : m_mapTypeGroup)
        if (group) group->BuildTooltip();
}

void QelItemManager::UpdateAllSellPrices() {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    for (const auto& [proto, group] : m_mapTypeGroup)
        if (group) group->UpdateSellPirceTooltip();
}

void QelItemManager::BuildAllShopTooltips() {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    for (const auto& [proto, group] : m_mapTypeGroup)
        if (group) group->BuildTooltipByShop();
}

void QelItemManager::BeginCoolDown(uint32_t proto, uint32_t ms) {
    const uint8_t group = itemrows::Group(proto);
    if (group == 0x07) {
        // Under the lock, as another thread may delete the icons.
        QelAutoLock lock(m_lock, __FILE__, __LINE__);
        QelItemTypeIcon* own = FindTypeGroup(proto);
        QelSkillDataManager* skills = QelSkillDataManager::GetInstance();
        const QelSkillData* data = own && skills ? skills->GetSkillData(proto, 0) : nullptr;
        if (!data) return;
        // A skill without a shared cool-down starts only its own icon. With one, every proto in
        // the shared list is started, and the skill's own icon only if it is listed.
        if (!data->sharedCoolDown) {
            own->BeginCoolDown(ms);
            return;
        }
        // A copy: a cool-down may reach code that changes the list.
        const std::vector<uint32_t> shared = skills->sharedCoolDownList;
        // The walk stops at the first listed proto that has no icon, leaving the later ones idle.
        for (uint32_t other : shared) {
            QelItemTypeIcon* icon = FindTypeGroup(other);
            if (!icon) break;
            icon->BeginCoolDown(ms);
        }
        return;
    }
    if (group != 0x06) return;
    uint16_t coolGroup = 0;
    uint32_t time = 0;
    // The row is read before the lock. A row with a cool-down but no time starts nothing. A
    // missing row or one without a cool-down keeps group 0 and time 0, so every icon of cool group
    // 0 gets BeginCoolDown(0).
    if (const SfBDRow* row = itemrows::ItemRow(proto); row && itemrows::HasCoolDown(*row)) {
        if (!itemrows::HasCoolDownTime(*row)) return;
        coolGroup = itemrows::CoolGroup(*row);
        time = ms;
    }
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    for (const auto& [key, icon] : m_mapTypeGroup)
        if (icon && icon->m_wCoolGroup == coolGroup) icon->BeginCoolDown(time);
}

// Example: a match at pocket 0, row 2, column 3 leaves the cursor at column 4, so the next call
// resumes right after it. Moving to a new row or pocket resets the inner indices through the loop
// steps.
QelItem* QelItemManager::FindNextPocketItem(int32_t rule, uint32_t value, bool restart) {
    PocketCursor& cursor = t_Cursor;
    if (restart) cursor = PocketCursor{};
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    const size_t count = windows ? GetPocketCount(*windows) : 0;
    for (; cursor.pocket < count; ++cursor.pocket, cursor.row = 0, cursor.column = 0) {
        auto* pocket = dynamic_cast<QelGuiBaseSlotWindow*>(GetPocketByIndex(*windows, cursor.pocket));
        // Windows that are not slot windows, or are not in use, are skipped without touching the
        // cursor's row or column.
        if (!pocket || !pocket->IsInUse()) continue;
        for (; cursor.row < pocket->GetRowCount(); ++cursor.row, cursor.column = 0) {
            for (; cursor.column < pocket->GetColumnCount(); ++cursor.column) {
                QelItem* item = pocket->FindSlotItem(uint16_t(cursor.column), uint16_t(cursor.row));
                if (item && MatchesRule(*item, rule, value)) {
                    ++cursor.column;
                    return item;
                }
            }
        }
    }
    // Once the end is reached, every later call returns null until a restart.
    cursor.pocket = count;
    return nullptr;
}

QelItemManager* GetGameItemMgr() { return g_GameItemMgr.get(); }

QelItemManager* CreateGameItemMgr() {
    // Made only once; repeated calls return the same manager.
    if (!g_GameItemMgr) g_GameItemMgr = std::make_unique<QelItemManager>();
    return g_GameItemMgr.get();
}

// Destroying it also clears g_pItemMgr when that still points to it.
void DeleteGameItemMgr() { g_GameItemMgr.reset(); }

size_t QelItemManager::GetTypeGroupCount() {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    return m_mapTypeGroup.size();
}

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
