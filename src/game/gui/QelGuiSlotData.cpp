/*
 * Implements the cell and the grid. A cell stores each state in its fields, then pushes it to the
 * main movie under a function name chosen by its place or sub place; a cell in any other place
 * only stores. The grid owns its cells in a row-major vector, so index = row × columns + column,
 * and each cell is given its index when made. Grid methods check cells with IsValidCell, and some
 * take (column, row) while others take (row, column).
 */
#include "game/gui/QelGuiSlotData.h"

#include "engine/world/QelFlashMovie.h"
#include "game/gui/QelGuiMarkup.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "platform/time/Clock.h"

namespace {

QelFlashMovie* Main() {
    // Looked up on every call through the global window manager; null when either is absent.
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    return windows ? windows->GetMainMovie() : nullptr;
}

bool IsPocketPage(int32_t subPlace) {
    return subPlace >= QelGuiSlotData::kFirstPocketPage && subPlace <= QelGuiSlotData::kLastPocketPage;
}

}  // namespace

void QelGuiSlotData::SetItem(const MoString& iconUrl, QelItem* item) {
    // Clearing first cancels any running cool-down and resets the text, marks and usable state
    // before the new item is shown.
    Clear();
    m_pItem = item;
    m_strIconUrl = iconUrl;
}

void QelGuiSlotData::Clear() {
    SetAuraEffect(false);
    m_bSpare = 0;
    SetPocketItemMark(false);
    m_pItem = nullptr;
    CancelCoolDown();
    m_nCoolDuration = 0;
    m_strCountText.clear();
    UpdateCountHtml();
    // Sends an empty count to the movie only if the last text sent was not empty.
    SetCountText(MoString());
    // disabled false: the cell goes back to usable with tint 0 and the default level.
    SetUsable(false, 0, kDefaultUsableLevel);
    SetQuality(0);
}

void QelGuiSlotData::SetText(const MoString& text) {
    m_strCountText = text;
    UpdateCountHtml();
}

void QelGuiSlotData::SetSubText(const MoString& text) {
    m_strSuffix = text;
    UpdateCountHtml();
}

void QelGuiSlotData::SetPrefix(const MoString& text) {
    m_strPrefix = text;
    UpdateCountHtml();
}

void QelGuiSlotData::SetSavedText(const MoString& text) {
    m_strSavedText = text;
    // RestoreText brings this saved copy back later.
    m_strCountText = text;
    UpdateCountHtml();
}

void QelGuiSlotData::RestoreText() {
    m_strCountText = m_strSavedText;
    UpdateCountHtml();
}

MoString QelGuiSlotData::GetCountText() const {
    // Example: with prefix "(", count "3" and suffix ")", this gives "(3)" while disabled and "3"
    // otherwise.
    return m_bDisabled ? m_strPrefix + m_strCountText + m_strSuffix : m_strCountText;
}

void QelGuiSlotData::UpdateCountHtml() {
    // The HTML is grey while disabled and white otherwise, at size 14.
    BuildFontHtml(GetCountText(), m_bDisabled ? kLabelDisabled : kLabelEnabled, m_strLabelHtml, kLabelSize);
}

void QelGuiSlotData::SetCountText(const MoString& text) {
    // A repeat of the last sent text is dropped.
    if (text == m_strSentCountText) return;
    const char* function = m_nPlace == kPlaceQuickSlot           ? "mc_quickslot.UpdateItemCountOfSlot"
                           : m_nPlace == kPlaceHalidomQuickSlot ? "mc_quickslot.HalidomSlotUpdateItemCnt"
                                                                 : nullptr;
    if (function)
        if (QelFlashMovie* main = Main()) main->InvokeArgs(function, "%d,%ls", m_nIndex, text.c_str());
    // The text is recorded even when no function or movie took it, so the same text is not sent
    // later either.
    m_strSentCountText = text;
}

void QelGuiSlotData::SetUsable(bool disabled, int32_t tint, uint16_t level) {
    // The new values are stored on every call, but the movie hears only of a change.
    const bool changed = (m_bDisabled != 0) != disabled || m_nUsableTint != tint || m_nUsableLevel != level;
    m_bDisabled = disabled ? 1 : 0;
    m_nUsableTint = tint;
    m_nUsableLevel = level;
    if (!changed) return;
    const char* function = m_nPlace == kPlaceQuickSlot           ? "mc_quickslot.QuickSlotChangeUse"
                           : m_nPlace == kPlaceHalidomQuickSlot ? "mc_quickslot.UsableHalidomSkill"
                                                                 : nullptr;
    if (function)
        if (QelFlashMovie* main = Main())
            main->InvokeArgs(function, "%d,%b,%d,%d", m_nIndex, !disabled, tint, static_cast<int32_t>(level));
}

void QelGuiSlotData::SetAuraEffect(bool on) {
    const bool changed = (m_bAura != 0) != on;
    m_bAura = on ? 1 : 0;
    // Only quick-slot cells report the aura.
    if (changed && m_nPlace == kPlaceQuickSlot)
        if (QelFlashMovie* main = Main()) main->InvokeArgs("QuickSlotAuraEffect", "%d,%b", m_nIndex, on);
}

void QelGuiSlotData::SetPocketItemMark(bool on) {
    const bool changed = (m_bPocketMark != 0) != on;
    m_bPocketMark = on ? 1 : 0;
    if (changed && IsPocketPage(m_nSubPlace))
        if (QelFlashMovie* main = Main())
            main->InvokeArgs("PocketItemMark", "%d,%d,%b", m_nSubPlace - kFirstPocketPage, m_nIndex, on);
}

void QelGuiSlotData::SetQuality(int32_t value) {
    m_nQuality = value;
    QelFlashMovie* main = Main();
    if (!main) return;
    const char* function = m_nPlace == kPlaceOtherCharInfo ? "OtherCharInfoQuality"
                           : m_nPlace == kPlaceReadMail    ? "PostReadItemQuality"
                           : m_nPlace == kPlaceLooting     ? "LootingItemQuality"
                                                           : nullptr;
    // A place-specific function takes precedence; the pocket page is used only for other places.
    if (function)
        main->InvokeArgs(function, "%d,%d", m_nIndex, value);
    else if (IsPocketPage(m_nSubPlace))
        main->InvokeArgs("PocketSealedItemQuality", "%d,%d,%d", m_nSubPlace - kFirstPocketPage, m_nIndex, value);
}

void QelGuiSlotData::BeginCoolDown(uint32_t start, uint32_t duration) {
    // A zero start or duration is ignored and leaves the cell as it was.
    if (start == 0 || duration == 0) return;
    m_nCoolStart = start;
    m_bCooling = 1;
    const char* function = m_nPlace == kPlaceQuickSlot           ? "SetQuickCoolDown"
                           : m_nPlace == kPlaceHalidomQuickSlot ? "mc_quickslot.HalidomSlotBeginCoolDown"
                                                                 : nullptr;
    // The remaining time sent comes from m_nCoolDuration, set by SetCoolDuration, not from the
    // duration argument.
    if (function)
        if (QelFlashMovie* main = Main())
            main->InvokeArgs(function, "%d, %d, %d", m_nIndex, static_cast<int32_t>(duration),
                             static_cast<int32_t>(GetRemainCoolTime()));
}

void QelGuiSlotData::CancelCoolDown() {
    // Nothing is sent unless a cool-down was running.
    if (!m_bCooling) return;
    m_bCooling = 0;
    QelFlashMovie* main = Main();
    if (!main) return;
    // The quick slot's movie numbers its cells per bar of ten.
    if (m_nPlace == kPlaceQuickSlot)
        main->InvokeArgs("DeleteCoolDown", "%d", m_nIndex % 10);
    else if (m_nPlace == kPlaceHalidomQuickSlot)
        main->InvokeArgs("mc_quickslot.HalidomSlotCancelCoolDown", "%d", m_nIndex);
}

bool QelGuiSlotData::IsCoolingDown() {
    // The flag is cleared lazily here, the first time the elapsed time reaches the duration.
    if (m_bCooling && plat::TimeGetTime() - m_nCoolStart >= m_nCoolDuration) m_bCooling = 0;
    return m_bCooling != 0;
}

uint32_t QelGuiSlotData::GetRemainCoolTime() const {
    const uint32_t elapsed = plat::TimeGetTime() - m_nCoolStart;
    // Example: started at 1000, now 1400, duration 1000 leaves 600; after 2000 it is 0.
    return elapsed < m_nCoolDuration ? m_nCoolDuration - elapsed : 0;
}

void QelGuiSlotData::StampUseTime() { m_nUseStamp = plat::TimeGetTime(); }

// A new grid starts with the default 4 × 5 = 20 cells.
QelGuiSlotDataMgr::QelGuiSlotDataMgr(QelGuiBaseWindow* owner) : m_pOwner(owner) { CreateSlots(); }

void QelGuiSlotDataMgr::Reshape(int32_t rows, int32_t columns) {
    // The cells must be dropped first, because CreateSlots does nothing while any exist.
    m_Cells.clear();
    m_nRows = rows;
    m_nColumns = columns;
    CreateSlots();
}

void QelGuiSlotDataMgr::CreateSlots() {
    // Fewer than 1 row or column leaves the grid empty.
    if (!m_Cells.empty() || m_nRows < 1 || m_nColumns < 1) return;
    const int32_t count = m_nRows * m_nColumns;
    m_Cells.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        m_Cells.push_back(std::make_unique<QelGuiSlotData>());
        m_Cells.back()->SetIndex(i);
    }
}

QelGuiSlotData* QelGuiSlotDataMgr::GetSlot(int32_t row, int32_t column) const {
    return CellAt(GetCellIndex(row, column));
}

bool QelGuiSlotDataMgr::IsValidCell(int32_t column, int32_t row) const {
    return column >= 0 && column <= m_nColumns - 1 && row >= 0 && row <= m_nRows - 1;
}

void QelGuiSlotDataMgr::IndexToCell(int32_t index, int32_t* row, int32_t* column) const {
    // Example with 5 columns: index 7 is row 1, column 2. An index past the end still gives a row
    // and column, because no upper bound is checked here.
    if (index < 0 || m_nColumns == 0) {
        *row = *column = -1;
        return;
    }
    *row = index / m_nColumns;
    *column = index - *row * m_nColumns;
}

bool QelGuiSlotDataMgr::SetSlot(int32_t row, int32_t column, const MoString& iconUrl, QelItem* item) {
    // Returns true for any valid cell, even when an empty URL left it untouched.
    if (!IsValidCell(column, row)) return false;
    if (!iconUrl.empty())
        if (QelGuiSlotData* cell = GetSlot(row, column)) cell->SetItem(iconUrl, item);
    return true;
}

void QelGuiSlotDataMgr::ClearSlot(int32_t column, int32_t row) {
    // This method takes (column, row), unlike SetCellText and SetCoolDuration.
    if (!IsValidCell(column, row)) return;
    // The cool-down and the marks stay.
    if (QelGuiSlotData* cell = GetSlot(row, column)) {
        // Only the item pointer and the count text are dropped.
        cell->ForgetItem();
        cell->SetText(MoString());
    }
}

void QelGuiSlotDataMgr::SetCellText(int32_t row, int32_t column, const MoString& text) {
    if (!IsValidCell(column, row)) return;
    if (QelGuiSlotData* cell = GetSlot(row, column)) cell->SetText(text);
}

void QelGuiSlotDataMgr::SetCoolDuration(int32_t row, int32_t column, uint32_t ms) {
    if (!IsValidCell(column, row)) return;
    if (QelGuiSlotData* cell = GetSlot(row, column)) cell->SetCoolDuration(ms);
}

void QelGuiSlotDataMgr::SetAllPlace(int32_t place) {
    for (auto& cell : m_Cells) cell->SetPlace(place);
}

void QelGuiSlotDataMgr::SetAllSubPlace(int32_t subPlace) {
    for (auto& cell : m_Cells) cell->SetSubPlace(subPlace);
}

bool QelGuiSlotDataMgr::FindEmptySlot(int32_t* row, int32_t* column) const {
    *row = *column = -1;
    bool found = false;
    for (const auto& cell : m_Cells) {
        if (cell->GetItem()) continue;
        IndexToCell(cell->GetIndex(), row, column);
        found = true;
        // The search stops at the first empty cell in rows 0 to 4 and columns 0 to 3; otherwise it
        // goes on and keeps the last empty one. Example on 4 × 5: with empty cells 4 and 6, the
        // result is row 1, column 1, because index 4 is column 4.
        if (*row < 5 && *column < 4) break;
    }
    return found;
}
