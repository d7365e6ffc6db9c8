/*
 * Reads and deletes the window manager's pockets, which are kept in a map by place id. A missing
 * key or an index past the end gives null or changes nothing.
 */
#include "game/gui/QelGuiBaseSlotWindow.h"

#include <iterator>

#include "game/gui/QelGuiWindowMgr.h"

QelGuiBaseWindow* FindPocketByPlace(const QelGuiWindowMgr& windows, uint32_t place) {
    const auto at = windows.m_Pockets.find(place);
    return at == windows.m_Pockets.end() ? nullptr : at->second;
}

size_t GetPocketCount(const QelGuiWindowMgr& windows) { return windows.m_Pockets.size(); }

QelGuiBaseWindow* GetPocketByIndex(const QelGuiWindowMgr& windows, size_t index) {
    if (index >= windows.m_Pockets.size()) return nullptr;
    // Walks index steps from the first entry, so the cost grows with the index.
    return std::next(windows.m_Pockets.begin(), std::ptrdiff_t(index))->second;
}

void DeletePocket(QelGuiWindowMgr& windows, uint32_t key) {
    const auto at = windows.m_Pockets.find(key);
    if (at == windows.m_Pockets.end()) return;
    QelGuiBaseWindow* pocket = at->second;
    // The pointer is taken before erase. The open list drops it before delete, so neither holds a
    // dangling pointer.
    windows.m_Pockets.erase(at);
    windows.RemoveFromOpenList(pocket);
    delete pocket;
}
