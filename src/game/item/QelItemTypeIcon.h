#pragma once
// A type icon: everything of one proto that the local player holds (every stack of one
// item, one skill or one motion), shown in the interface as one icon. It owns its objects,
// knows their total and usable counts, whether the player can use the proto now (nine
// conditions, and which fails first), the proto's cool-down and its tooltip, and pushes
// count, usability, cool-down, aura and tooltip changes into the cells registered for it.
// The item manager makes, keeps and deletes the icons; their own operations take no lock.
#include <array>
#include <cstdint>
#include <map>

#include "common/string/MoString.h"

class QelItem;
class QelItemManager;
class QelGuiSlotData;

class QelItemTypeIcon {
public:
    static constexpr uint32_t kConditionCount = 9;
    static constexpr uint16_t kNoCoolGroup = 0xFFFF;
    // The status under which skills cannot be used (condition 2).
    static constexpr uint32_t kSilenceStatus = 5134;

    explicit QelItemTypeIcon(QelItemManager* owner);
    // Detaches the registered cells, then deletes every object.
    virtual ~QelItemTypeIcon();
    QelItemTypeIcon(const QelItemTypeIcon&) = delete;
    QelItemTypeIcon& operator=(const QelItemTypeIcon&) = delete;

    // The tooltip of the proto for one object.
    virtual void GetTooltip(const QelItem* item, MoString& out) const;
    // Rebuilds the tooltip text and pushes it into the objects and cells.
    virtual void BuildTooltip();

    // Takes the object under its key unless the key holds one already (false then: the
    // caller keeps it).
    bool AddItem(QelItem* item);
    // Deletes the object of the key and recounts; false with a line for a key not held.
    bool DeleteItem(uint32_t itemKey);
    QelItem* FindItem(uint32_t itemKey) const;
    bool ContainsItem(const QelItem* item) const;
    uint32_t GetTotalCount();
    uint32_t GetUsableCount();
    void UpdateItemCount();
    void UpdateCountText();
    // Recomputes the nine conditions; the usable flag is the seed and all of them.
    void UpdateUsable(uint32_t mp, bool seed);
    void RefreshCells();
    // Stores the enable flag and recomputes with the local player's MP.
    void SetEnabled(bool enabled);
    bool GetCondition(uint32_t index) const { return index < kConditionCount && m_abCondition[index] != 0; }
    void SetLevel(uint32_t level);
    void UpdateCoolTime();
    uint32_t GetCoolTime() const;
    // Starts the cool-down with R ms remaining.
    void BeginCoolDown(uint32_t remainMs);
    // The object a use of the icon takes.
    QelItem* FindOwnedItem() const;
    void AddQuickSlotCell(uint16_t index, QelGuiSlotData* cell);
    void AddHalidomSlotCell(uint16_t index, QelGuiSlotData* cell);
    void RemoveQuickSlotCell(uint16_t index) { m_mapQuickSlotCell.erase(index); }
    void RemoveHalidomSlotCell(uint16_t index) { m_mapHalidomSlotCell.erase(index); }
    void SetAuraEffect(bool on);
    void UpdateTooltip();
    void UpdateSellPirceTooltip();
    void BuildTooltipByShop();
    // Before the manager deletes the icon: the quick-slot cells of an item icon emptied.
    void ClearCells();
    void RefreshQuickSlots() {}

    uint32_t GetProto() const { return m_dwProto; }
    int32_t GetIconKind() const { return m_nIconKind; }
    uint16_t GetCoolGroup() const { return m_wCoolGroup; }
    uint32_t GetCoolStart() const { return m_dwCoolStart; }
    uint32_t GetCoolDuration() const { return m_dwCoolDuration; }
    const std::map<uint32_t, QelItem*>& Items() const { return m_mapItem; }
    // The colour (0xRRGGBB) and tint value the cells show for the current conditions.
    void GetTint(uint32_t& colour, int32_t& tint) const;

    QelItemManager* m_pOwner = nullptr;
    std::map<uint32_t, QelItem*> m_mapItem;
    uint32_t m_nItemEntries = 0;
    int32_t m_nIconKind = 1;
    uint32_t m_dwProto = 0;
    uint32_t m_nLevel = 0;
    uint8_t m_bCountStale = 1;
    uint32_t m_nTotalCount = 0;
    uint32_t m_nUsableCount = 0;
    uint8_t m_bCountTextDirty = 0;
    MoString m_strTooltip;
    MoString m_strNameLine;
    std::array<uint8_t, kConditionCount> m_abCondition{1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t m_bUsable = 1;
    uint8_t m_bEnabled = 1;
    int32_t m_nUsableMp = -1;
    std::map<uint16_t, QelGuiSlotData*> m_mapQuickSlotCell;
    std::map<uint16_t, QelGuiSlotData*> m_mapHalidomSlotCell;
    uint16_t m_wCoolGroup = kNoCoolGroup;
    uint32_t m_dwCoolTime = 0;
    uint32_t m_dwCoolStart = 0;
    uint32_t m_dwCoolRemain = 0;
    // How long the running cool-down lasts from its start.
    uint32_t m_dwCoolDuration = 0;

private:
    void UpdateSkillConditions(uint32_t mp);
    // False when the computation ends early.
    bool UpdateItemConditions();
    // The suffix of a cell while condition 0 fails.
    MoString NotUsableSuffix(const QelItem* cellItem) const;
};

// The type icon of an equipment proto: it also caches the proto-wide sections of the
// equipment tooltip.
class QelItemEquipIcon : public QelItemTypeIcon {
public:
    explicit QelItemEquipIcon(QelItemManager* owner);
    void BuildTooltip() override;

    MoString m_strLevelLine;
    MoString m_strLinkedSkills;
    MoString m_strEquipType;
    MoString m_strStats;
    MoString m_strClassLine;
    MoString m_strDescription;
    MoString m_strAllianceLine;
    MoString m_strSpareSection;
};

// The tier of an item grade: 0; 1 to 3: 1; 4 and 5: 2; 6 and 7: 3; 8 and above: 4.
int32_t GetItemGradeTier(uint16_t grade);
