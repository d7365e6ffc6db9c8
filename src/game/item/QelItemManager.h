#pragma once
// The store of the local player's item objects: one type icon per proto (every stack of an
// item, a skill, a motion), which owns the objects of its proto. Windows, the network
// handlers and the characters find items through it by item key or by proto and ask it to
// refresh usability, cool-downs and tooltips over all icons. One manager exists, made by the
// game with the lobby flow and reached through g_pItemMgr; every walk and change of the icon
// map takes its lock, so it may be used from any thread.
#include <cstdint>
#include <map>

#include "common/thread/QelThreadLock.h"
#include "game/item/QelItem.h"
#include "game/item/QelItemTypeIcon.h"

class QelItemManager {
public:
    // The search rules of FindNextPocketItem.
    enum PocketRule : int32_t { kRuleKey = 1, kRuleTable = 2, kRuleSubType = 3, kRulePremium = 4 };

    // Becomes the process-wide manager.
    QelItemManager();
    // Deletes every icon and clears the process-wide pointer.
    virtual ~QelItemManager();
    QelItemManager(const QelItemManager&) = delete;
    QelItemManager& operator=(const QelItemManager&) = delete;

    QelItemTypeIcon* FindTypeGroup(uint32_t proto);
    // The icon of the proto, made when missing (an equipment icon for item class 0); null
    // when it cannot be made.
    QelItemTypeIcon* CreateTypeGroup(uint32_t proto, int32_t itemClass);
    // The icon of the proto takes the item; false when no icon could be made or the icon
    // holds the key already (the caller then keeps the item).
    bool InsertItem(QelItem* item, uint32_t proto);
    QelItemTypeIcon* FindTypeGroupByCoolDown(uint16_t coolGroup);
    QelItem* FindItem(uint32_t itemKey);
    QelItem* FindItemInTypeGroup(uint32_t itemKey, uint32_t proto);
    // Whether an icon holds that object.
    bool ContainsItem(const QelItem* item);
    void DeleteTypeGroup(uint32_t proto);
    // Deletes the item; the icon goes with its last item.
    void DeleteItemFromTypeGroup(uint32_t proto, uint32_t itemKey);
    void DeleteAll();
    void UpdateUsable(uint32_t proto, uint32_t mp);
    // Every icon of the kind (the item class of its objects), in proto order.
    void UpdateUsableByKind(int32_t kind, uint32_t mp, bool seed);
    void SetTypeGroupFlag(uint32_t proto, uint8_t flag);
    void RebuildAllTooltips();
    void UpdateAllSellPrices();
    void BuildAllShopTooltips();
    void BeginCoolDown(uint32_t proto, uint32_t ms);
    // The next item of the inventory pockets that matches the rule, resuming where the last
    // search of this thread stopped unless `restart`.
    QelItem* FindNextPocketItem(int32_t rule, uint32_t value, bool restart);

    size_t GetTypeGroupCount();
    // The icons in proto order, for a caller that holds the lock (GetLock).
    const std::map<uint32_t, QelItemTypeIcon*>& TypeGroups() const { return m_mapTypeGroup; }
    QelThreadLock& GetLock() { return m_lock; }

private:
    // The local player's current MP, and whether a local player exists.
    static bool LocalMp(uint32_t& mp);

    std::map<uint32_t, QelItemTypeIcon*> m_mapTypeGroup;
    uint32_t m_dwUnused = 0;
    QelThreadLock m_lock;
};

// The item manager; null while none exists.
extern QelItemManager* g_pItemMgr;

// The game's own item manager, made with the lobby flow and deleted at logout and with the
// game; null while the game has none (a manager made elsewhere is not the game's).
QelItemManager* GetGameItemMgr();
QelItemManager* CreateGameItemMgr();
void DeleteGameItemMgr();

// The icon kind of a tooltip header: 5 for an item whose flag word has a bit of 0x240, then
// by the item sub-type (11 and 12: 1, 30: 2, 50: 6, 113: 4, 140: 3, other: 0); for a skill 3
// (table 0x076e) or 4; 0 for any other proto.
uint16_t GetItemIconKind(uint32_t proto);
