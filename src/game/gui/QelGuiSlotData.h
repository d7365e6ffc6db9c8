#pragma once
// The cell of an item or skill window (QelGuiSlotData) and the rows × columns grid of cells
// that grid windows keep (QelGuiSlotDataMgr). A cell holds the item it shows, its icon
// address, the count label with its HTML, the cool-down, usable, aura, mark and quality
// states, and pushes their changes into the main movie by the window's place: the quick slot
// (128), the halidom quick slot (153), the other-character view (0), the read-mail view (18),
// the looting window (208) and the five pocket pages (sub places 769 to 773).
//
// Count text, usable state, aura and pocket mark are sent only on a change; quality and
// cool-down on every call. Without a window manager or main movie a cell stores the value and
// sends nothing.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/string/MoString.h"

class QelGuiBaseWindow;
class QelItem;

class QelGuiSlotData {
public:
    static constexpr uint32_t kGuard = 0x12345666;
    static constexpr int32_t kPlaceQuickSlot = 128;
    static constexpr int32_t kPlaceHalidomQuickSlot = 153;
    static constexpr int32_t kPlaceOtherCharInfo = 0;
    static constexpr int32_t kPlaceReadMail = 18;
    static constexpr int32_t kPlaceLooting = 208;
    static constexpr int32_t kFirstPocketPage = 769;
    static constexpr int32_t kLastPocketPage = 773;
    static constexpr uint32_t kLabelDisabled = 0x777777;
    static constexpr uint32_t kLabelEnabled = 0xFFFFFF;
    static constexpr int32_t kLabelSize = 14;
    static constexpr uint16_t kDefaultUsableLevel = 70;

    QelGuiSlotData() = default;
    virtual ~QelGuiSlotData() = default;

    // Empties the cell, then shows the item with the icon.
    void SetItem(const MoString& iconUrl, QelItem* item);
    // Aura and marks off, no item, no cool-down, no count text, usable, quality 0.
    void Clear();
    void SetText(const MoString& text);
    void SetSubText(const MoString& text);
    void SetPrefix(const MoString& text);
    void SetSavedText(const MoString& text);
    void RestoreText();
    // The display text: prefix + count text + suffix while disabled, else the count text.
    MoString GetCountText() const;
    void UpdateCountHtml();
    void SetCountText(const MoString& text);
    void SetUsable(bool disabled, int32_t tint, uint16_t level);
    void SetAuraEffect(bool on);
    void SetPocketItemMark(bool on);
    void SetQuality(int32_t value);
    void BeginCoolDown(uint32_t start, uint32_t duration);
    void CancelCoolDown();
    // Ends the cool-down once its duration passed (unsigned time on the 32-bit timer).
    bool IsCoolingDown();
    uint32_t GetRemainCoolTime() const;
    void StampUseTime();
    void SetCoolDuration(uint32_t ms) { m_nCoolDuration = ms; }

    bool IsAlive() const { return m_nGuard == kGuard; }
    QelItem* GetItem() const { return m_pItem; }
    void ForgetItem() { m_pItem = nullptr; }
    int32_t GetIndex() const { return m_nIndex; }
    void SetIndex(int32_t index) { m_nIndex = index; }
    int32_t GetPlace() const { return m_nPlace; }
    void SetPlace(int32_t place) { m_nPlace = place; }
    int32_t GetSubPlace() const { return m_nSubPlace; }
    void SetSubPlace(int32_t subPlace) { m_nSubPlace = subPlace; }
    bool IsDisabled() const { return m_bDisabled != 0; }
    const MoString& GetIconUrl() const { return m_strIconUrl; }
    const MoString& GetText() const { return m_strCountText; }
    const MoString& GetLabelHtml() const { return m_strLabelHtml; }
    bool IsCoolingFlag() const { return m_bCooling != 0; }
    uint32_t GetCoolDuration() const { return m_nCoolDuration; }
    uint32_t GetUseStamp() const { return m_nUseStamp; }
    bool HasAura() const { return m_bAura != 0; }
    bool HasPocketMark() const { return m_bPocketMark != 0; }
    int32_t GetQuality() const { return m_nQuality; }

private:
    uint32_t m_nGuard = kGuard;
    QelItem* m_pItem = nullptr;
    uint8_t m_bDisabled = 0;
    int32_t m_nIndex = -1;
    uint8_t m_bReserved = 0;
    int32_t m_nPlace = -1;
    int32_t m_nSubPlace = -1;
    MoString m_strIconUrl;
    MoString m_strCountText;
    MoString m_strSavedText;
    MoString m_strPrefix;
    MoString m_strSuffix;
    MoString m_strSentCountText;
    MoString m_strLabelHtml;
    uint8_t m_bCooling = 0;
    uint32_t m_nCoolStart = 0;
    uint32_t m_nCoolDuration = 0;
    uint32_t m_nUseStamp = 0;
    uint8_t m_bAura = 0;
    uint8_t m_bSpare = 0;
    uint8_t m_bPocketMark = 0;
    int32_t m_nUsableTint = 0;
    uint16_t m_nUsableLevel = kDefaultUsableLevel;
    int32_t m_nQuality = 0;
};

class QelGuiSlotDataMgr {
public:
    static constexpr int32_t kDefaultRows = 4;
    static constexpr int32_t kDefaultColumns = 5;

    explicit QelGuiSlotDataMgr(QelGuiBaseWindow* owner);
    virtual ~QelGuiSlotDataMgr() = default;

    // Drops the cells and makes rows × columns new ones.
    void Reshape(int32_t rows, int32_t columns);
    void CreateSlots();
    // The cell of (row, column), null when its flat index is outside the grid.
    QelGuiSlotData* GetSlot(int32_t row, int32_t column) const;
    bool IsValidCell(int32_t column, int32_t row) const;
    int32_t GetCellIndex(int32_t row, int32_t column) const { return row * m_nColumns + column; }
    // (row, column) of the index; (-1, -1) for a negative index or no columns.
    void IndexToCell(int32_t index, int32_t* row, int32_t* column) const;
    void SetSelected(int32_t row, int32_t column) { m_nSelected = GetCellIndex(row, column); }
    void GetSelected(int32_t* row, int32_t* column) const { IndexToCell(m_nSelected, row, column); }
    QelGuiSlotData* GetSelectedSlot() const { return CellAt(m_nSelected); }
    QelGuiSlotData* GetHoverSlot() const { return CellAt(m_nHover); }
    void SetHover(int32_t index) { m_nHover = index; }
    // False outside the grid; an empty URL leaves the cell as it is.
    bool SetSlot(int32_t row, int32_t column, const MoString& iconUrl, QelItem* item);
    void ClearSlot(int32_t column, int32_t row);
    void SetCellText(int32_t row, int32_t column, const MoString& text);
    void SetCoolDuration(int32_t row, int32_t column, uint32_t ms);
    void SetAllPlace(int32_t place);
    void SetAllSubPlace(int32_t subPlace);
    // The first empty cell in the area of rows below 5 and columns below 4, else the last
    // empty cell; false (and (-1, -1)) when none is free.
    bool FindEmptySlot(int32_t* row, int32_t* column) const;

    int32_t GetRows() const { return m_nRows; }
    int32_t GetColumns() const { return m_nColumns; }
    size_t GetCellCount() const { return m_Cells.size(); }
    QelGuiBaseWindow* GetOwner() const { return m_pOwner; }

private:
    QelGuiSlotData* CellAt(int32_t index) const {
        return index >= 0 && static_cast<size_t>(index) < m_Cells.size() ? m_Cells[static_cast<size_t>(index)].get()
                                                                          : nullptr;
    }

    QelGuiBaseWindow* m_pOwner;
    int32_t m_nRows = kDefaultRows;
    int32_t m_nColumns = kDefaultColumns;
    std::vector<std::unique_ptr<QelGuiSlotData>> m_Cells;
    int32_t m_nSelected = -1;
    int32_t m_nHover = -1;
    uint8_t m_bFlag = 0;
    int32_t m_nCounter0 = 0;
    int32_t m_nCounter1 = 0;
};
