#pragma once
// The base of every window that shows items in a grid of cells (inventory pockets, storage
// pages, quick slots, shops): the cell operations that item objects call on the window that
// holds them, and the grid a pocket is searched through. Each window that holds items
// answers these for its own cells.
#include <cstddef>
#include <cstdint>

#include "common/string/MoString.h"
#include "game/gui/QelGuiBaseWindow.h"

class QelItem;
class QelGuiWindowMgr;

class QelGuiBaseSlotWindow : public QelGuiBaseWindow {
public:
    using QelGuiBaseWindow::QelGuiBaseWindow;

    virtual void SetSlotCountText(uint16_t x, uint16_t y, const MoString& text, uint32_t proto) = 0;
    virtual void SetSlotText(const MoString& text, uint16_t x, uint16_t y) = 0;
    virtual void SetSlotProto(uint32_t proto, uint16_t x, uint16_t y, bool show, bool refresh) = 0;
    virtual void SetSlotUsable(uint16_t x, uint16_t y, uint32_t proto, bool usable) = 0;
    virtual void SetSlotQuality(uint16_t x, uint16_t y, int32_t grade) = 0;
    virtual void SetSlotMark(uint16_t x, uint16_t y, uint32_t proto, bool mark) = 0;
    virtual void OnSlotProtoChanged(uint16_t x, uint16_t y, uint32_t proto) = 0;
    virtual void BeginSlotCoolDown(uint32_t ms, uint16_t x, uint16_t y, bool forced) = 0;
    // The item shown in cell (x, y), or null.
    virtual QelItem* FindSlotItem(uint16_t x, uint16_t y) = 0;

    // The grid of a pocket: its row and column counts, and whether the pocket is in use.
    int32_t GetRowCount() const { return m_nRows; }
    int32_t GetColumnCount() const { return m_nColumns; }
    bool IsInUse() const { return m_bInUse != 0; }

    // A pocket's bag item: its proto and item key.
    uint32_t m_dwBagProto = 0;
    uint32_t m_dwBagKey = 0;
    int32_t m_nRows = 0;
    int32_t m_nColumns = 0;
    uint8_t m_bInUse = 0;
};

// The window manager's pockets (by place id, which is the pocket key): the pocket of a place,
// the pocket count and the pocket at an index in key order; deleting a pocket takes it off the
// open windows too.
QelGuiBaseWindow* FindPocketByPlace(const QelGuiWindowMgr& windows, uint32_t place);
size_t GetPocketCount(const QelGuiWindowMgr& windows);
QelGuiBaseWindow* GetPocketByIndex(const QelGuiWindowMgr& windows, size_t index);
void DeletePocket(QelGuiWindowMgr& windows, uint32_t key);
