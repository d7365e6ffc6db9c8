#pragma once
// The item manager, as far as the skill code reaches it so far: the item type groups (the
// icon groups of one type key; a skill's key is its proto) with the two flags the skill
// tooltip reads. The items subsystem implements it; until then g_pItemMgr is null and every
// caller takes its "no item manager" path. Tests and tools install recording implementations.
#include <cstdint>

class QelItemTypeIcon {
public:
    virtual ~QelItemTypeIcon() = default;
    // How many items the group holds.
    virtual uint32_t GetItemCount() = 0;
    // Removes and deletes the item of that key and recounts the group.
    virtual void DeleteItem(uint32_t itemKey) = 0;

    // False while the skill's combo condition is not met.
    uint8_t m_bComboReady = 1;
    // False while the local player is silenced.
    uint8_t m_bNotSilenced = 1;
};

// An item of the item store, as far as the windows reach it so far.
class QelItem {
public:
    virtual ~QelItem() = default;
};

class QelItemManager {
public:
    virtual ~QelItemManager() = default;
    // The item of that key in the item store, or null once it is gone.
    virtual QelItem* FindItem(uint32_t itemKey) = 0;
    // The group of that type key, or null.
    virtual QelItemTypeIcon* FindTypeGroup(uint32_t typeKey) = 0;
    // Removes and deletes the group.
    virtual void DeleteTypeGroup(uint32_t typeKey) = 0;
    // The item of that key in the group, or null.
    virtual QelItem* FindItemInTypeGroup(QelItemTypeIcon* group, uint32_t itemKey) = 0;
};

// The item manager; null until the items subsystem makes it.
extern QelItemManager* g_pItemMgr;

// The icon kind of a tooltip header: 5 for an item whose flag word has a bit of 0x240, then
// by the item sub-type (11 and 12: 1, 30: 2, 50: 6, 113: 4, 140: 3, other: 0); for a skill 3
// (table 0x076e) or 4; 0 for any other proto.
uint16_t GetItemIconKind(uint32_t proto);
