// The window manager's dialog registry: message and input dialogs made on first use for a
// text, kept by id, and found again by the texts registered for them.
//
// Callbacks run from inside the registry's walks (the replaced dialog's 7, the time-outs'
// 8), and a callback may show or close dialogs: every walk that can call one runs over the
// ids taken before it starts. Dialogs are never deleted while the manager lives, so each id
// still finds its dialog; one made during the walk waits for the next.
#include <algorithm>

#include "common/log/QelLog.h"
#include "engine/world/QelFlashMovie.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiInputDlg.h"
#include "game/gui/QelGuiMsgDlg.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/shell/QelGame.h"
#include "platform/time/Clock.h"

namespace {

// Chat kind passed to AddChatById when the RvR password dialog is closed for the player.
constexpr int32_t kChatRefusal = 3;

// Linear scan where the first matching text wins; the pointer points into the vector, so any
// emplace_back or clear on it invalidates the pointer, and callers read it at once.
template <class Id>
const Id* FindName(const std::vector<std::pair<MoString, Id>>& names, const MoString& text) {
    for (const auto& [name, id] : names)
        if (name == text) return &id;
    return nullptr;
}

// False while no game instance exists, so ShowInputDlg then clears every dialog as it does outside
// the zone flow.
bool InZoneFlow() {
    const QelGame* game = QelGame::Instance();
    return game && game->GetCurrentFlowId() == QelGame::kFlowZone;
}

// Falls back to the key itself when no game exists, so callers always get text to show or look up.
MoString GameMessage(const MoString& key) {
    const QelGame* game = QelGame::Instance();
    return game ? game->GetGameMessage(key) : key;
}

}  // namespace

// Several texts can share one id (ShowMsgDlg registers a new text for an existing id), so
// duplicates are skipped while keeping registration order. For example, names (A,5),(B,7),(C,5)
// give [5,7].
std::vector<int32_t> QelGuiWindowMgr::MsgDlgIdsByName() const {
    std::vector<int32_t> ids;
    for (const auto& [name, id] : m_MsgDlgNames)
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    return ids;
}

// Null for an id that was never created.
QelGuiMsgDlg* QelGuiWindowMgr::MsgDlgById(int32_t id) const {
    const auto it = m_MsgDlgs.find(id);
    return it == m_MsgDlgs.end() ? nullptr : it->second.get();
}

// Lookup order is the text's registered dialog, then the dialog already made for id, then a new
// one. Showing "Quit?" twice with id 3 makes one dialog, and the second call reuses it through the
// registered text.
QelGuiMsgDlg* QelGuiWindowMgr::ShowMsgDlg(const MoString& text, int32_t id) {
    QelGuiMsgDlg* dialog = nullptr;
    if (const int32_t* registered = FindName(m_MsgDlgNames, text)) dialog = MsgDlgById(*registered);
    // The mouse window's kept drag is dropped by the mouse window's issue.

    if (QelGuiMsgDlg* focused = GetFocusMsgDlg()) {
        focused->SetFocus(false);
        if (focused->HasResultCallback()) focused->CallResult(QelGuiBaseDlg::kResultReplaced);
    }
    // Closes every message dialog, including the one about to be shown; it is reopened below.
    CloseAllMsgDlg();
    // The callback may have registered the text meanwhile.
    if (!dialog)
        if (const int32_t* registered = FindName(m_MsgDlgNames, text)) dialog = MsgDlgById(*registered);

    if (dialog) {
        // The dialog is re-initialised with the requested id as its type before reuse.
        if (!dialog->IsInitialised()) {
            QelLogPrintf(u"pDlg IsInitialized Fail");
            dialog->SetType(id);
            dialog->Init();
        }
        dialog->SetText(text);
        dialog->Open(false, QelGuiBaseWindow::kDefaultFadeTime);
        dialog->SetFocus(true);
        return dialog;
    }
    // Registers this new text for the dialog already made for id, so a later GetMsgDlg(text) or
    // CloseMsgDlg(text) finds it.
    if (QelGuiMsgDlg* byId = MsgDlgById(id)) {
        m_MsgDlgNames.emplace_back(text, id);
        byId->SetText(text);
        byId->Open(false, QelGuiBaseWindow::kDefaultFadeTime);
        byId->SetFocus(true);
        return byId;
    }
    // Allocation failure is logged and returns null without registering the text, so the next call
    // tries to create the dialog again.
    std::unique_ptr<QelGuiMsgDlg> created(new (std::nothrow) QelGuiMsgDlg(this, text, id));
    if (!created) {
        QelLogPrintf(u"QelGuiWindowMgr::ShowMsgDlg New QelGuiMsgDlg Failed !!");
        return nullptr;
    }
    created->Init();
    created->Open(false, QelGuiBaseWindow::kDefaultFadeTime);
    created->SetFocus(true);
    // The text is registered only after the dialog initialised and opened.
    m_MsgDlgNames.emplace_back(text, id);
    dialog = created.get();
    m_MsgDlgs[id] = std::move(created);
    return dialog;
}

QelGuiMsgDlg* QelGuiWindowMgr::GetMsgDlg(const MoString& text) {
    if (const int32_t* id = FindName(m_MsgDlgNames, text))
        if (QelGuiMsgDlg* dialog = MsgDlgById(*id)) return dialog;
    QelLogPrintf(u"QelGuiWindowMgr::GetMsgDlg find error msg -> %s", text);
    return nullptr;
}

// Walks in registration order and returns the first dialog with focus; it logs every time none has
// focus, including each ShowMsgDlg made with no dialog focused.
QelGuiMsgDlg* QelGuiWindowMgr::GetFocusMsgDlg() {
    for (int32_t id : MsgDlgIdsByName())
        if (QelGuiMsgDlg* dialog = MsgDlgById(id); dialog && dialog->HasFocus()) return dialog;
    QelLogPrintf(u"QelGuiWindowMgr::GetFocusMsgDlg find error");
    return nullptr;
}

// Walks the map rather than the names, and a dialog counts only when it is both open and alive.
QelGuiMsgDlg* QelGuiWindowMgr::GetOpenMsgDlg() {
    if (m_MsgDlgNames.empty()) return nullptr;
    for (const auto& [id, dialog] : m_MsgDlgs)
        if (dialog->IsOpen() && dialog->IsAlive()) return dialog.get();
    return nullptr;
}

// Unlike GetOpenMsgDlg, this does not check IsAlive.
bool QelGuiWindowMgr::IsMsgDlgOpen() const {
    return std::any_of(m_MsgDlgs.begin(), m_MsgDlgs.end(), [](const auto& entry) { return entry.second->IsOpen(); });
}

// Modal slot 0 is reset even when dialog is null.
void QelGuiWindowMgr::CloseMsgDlg(QelGuiMsgDlg* dialog) {
    m_ModalState[0] = 0;
    if (dialog) dialog->Close();
}

void QelGuiWindowMgr::CloseMsgDlg(const MoString& text) {
    // Empty text returns early without touching modal slot 0.
    if (text.empty()) return;
    m_ModalState[0] = 0;
    if (const int32_t* id = FindName(m_MsgDlgNames, text))
        if (QelGuiMsgDlg* dialog = MsgDlgById(*id)) dialog->Close();
}

// Names stay registered, so showing the same text again reopens the same dialog.
void QelGuiWindowMgr::CloseAllMsgDlg() {
    std::vector<int32_t> ids;
    for (const auto& [id, dialog] : m_MsgDlgs) ids.push_back(id);
    for (int32_t id : ids)
        if (QelGuiMsgDlg* dialog = MsgDlgById(id)) dialog->Close();
    m_ModalState[0] = 0;
}

// First match in registration order; dialogs with no registered text are never found.
QelGuiMsgDlg* QelGuiWindowMgr::FindMsgDlgByTag(int32_t tag) {
    for (int32_t id : MsgDlgIdsByName())
        if (QelGuiMsgDlg* dialog = MsgDlgById(id); dialog && dialog->GetTag() == tag) return dialog;
    return nullptr;
}

void QelGuiWindowMgr::CloseMsgDlgByTag(int32_t tag) {
    m_ModalState[0] = 0;
    // Closes every dialog with the tag, not only the first.
    for (int32_t id : MsgDlgIdsByName())
        if (QelGuiMsgDlg* dialog = MsgDlgById(id); dialog && dialog->GetTag() == tag) dialog->Close();
}

// Outside the zone flow, every dialog is closed and both modal slots are cleared. Because
// CloseAllInputDlg forgets input names, the lookup by text below then misses and reuse falls to
// the id.
QelGuiInputDlg* QelGuiWindowMgr::ShowInputDlg(const MoString& text, int32_t firstParam, uint16_t id,
                                              bool numericOnly) {
    if (!InZoneFlow()) {
        // The mouse window's kept drag is cancelled by the mouse window's issue.
        CloseAllMsgDlg();
        CloseAllInputDlg();
        m_ModalState[0] = m_ModalState[1] = 0;
    }
    // Input dialogs are keyed by the 16-bit id, not the 32-bit ids used for message dialogs.
    const auto byId = [this](uint16_t key) -> QelGuiInputDlg* {
        const auto it = m_InputDlgs.find(key);
        return it == m_InputDlgs.end() ? nullptr : it->second.get();
    };
    if (const uint16_t* registered = FindName(m_InputDlgNames, text)) {
        if (QelGuiInputDlg* dialog = byId(*registered)) {
            if (!dialog->IsInitialised()) {
                QelLogPrintf(u"pDlg Input IsInitialized Fail");
                dialog->Init();
                // The second param is set only when re-initialising, so a reused, initialised
                // dialog keeps the id it was made with.
                dialog->SetSecondParam(id);
            }
            dialog->SetFirstParam(firstParam);
            dialog->SetText(text);
            dialog->SetNumericOnly(numericOnly);
            dialog->Open(false, QelGuiBaseWindow::kDefaultFadeTime);
            // Only this path sets modal slot 1, which the RvR password closers require before they
            // act.
            m_ModalState[1] = 1;
            return dialog;
        }
    }
    if (QelGuiInputDlg* dialog = byId(id)) {
        // The new text is registered for the dialog already made for id.
        m_InputDlgNames.emplace_back(text, id);
        dialog->SetText(text);
        dialog->SetSecondParam(id);
        dialog->SetFirstParam(firstParam);
        dialog->SetNumericOnly(numericOnly);
        dialog->Open(false, QelGuiBaseWindow::kDefaultFadeTime);
        return dialog;
    }
    // Unlike ShowMsgDlg's nothrow allocation, this throws on failure instead of returning null.
    auto created = std::make_unique<QelGuiInputDlg>(this, text);
    created->Init();
    created->SetFirstParam(firstParam);
    created->SetNumericOnly(numericOnly);
    created->SetSecondParam(id);
    created->Open(false, QelGuiBaseWindow::kDefaultFadeTime);
    m_InputDlgNames.emplace_back(text, id);
    QelGuiInputDlg* dialog = created.get();
    m_InputDlgs[id] = std::move(created);
    return dialog;
}

// Returns null quietly on a miss, unlike GetMsgDlg, which logs.
QelGuiInputDlg* QelGuiWindowMgr::GetInputDlg(const MoString& text) {
    if (const uint16_t* id = FindName(m_InputDlgNames, text)) {
        const auto it = m_InputDlgs.find(*id);
        if (it != m_InputDlgs.end()) return it->second.get();
    }
    return nullptr;
}

QelGuiInputDlg* QelGuiWindowMgr::GetOpenInputDlg() {
    if (m_InputDlgNames.empty()) return nullptr;
    for (const auto& [id, dialog] : m_InputDlgs)
        if (dialog->IsOpen()) return dialog.get();
    return nullptr;
}

// Modal slot 1 is reset even when no dialog matched.
void QelGuiWindowMgr::CloseInputDlg(const MoString& text) {
    if (QelGuiInputDlg* dialog = GetInputDlg(text)) dialog->Close();
    m_ModalState[1] = 0;
}

void QelGuiWindowMgr::CloseAllInputDlg() {
    // Names are forgotten but the dialogs stay in the map, so a later ShowInputDlg still reuses
    // them by id; modal slot 1 is left as it was.
    m_InputDlgNames.clear();
    std::vector<uint16_t> ids;
    for (const auto& [id, dialog] : m_InputDlgs) ids.push_back(id);
    for (uint16_t id : ids) {
        const auto it = m_InputDlgs.find(id);
        if (it != m_InputDlgs.end()) it->second->Close();
    }
}

void QelGuiWindowMgr::CloseAllDialogs() {
    CloseAllMsgDlg();
    CloseAllInputDlg();
    m_ModalState[0] = m_ModalState[1] = 0;
}

void QelGuiWindowMgr::ShowAFKModal(const MoString& currentText) {
    const MoString text = GameMessage(u"IDS_INPUT_AFK_MSG");
    // First param 20 and id 1, with free text input.
    QelGuiInputDlg* dialog = ShowInputDlg(text, 20, 1, false);
    if (!dialog) {
        QelLogWriteError(u"QelGuiWindowMgr::ShowAFKModal", __LINE__, FormatString(u"Failed Get Input Dlg %s", text));
        return;
    }
    dialog->SetTitle(GameMessage(u"IDS_CHAT_AFK"));
    dialog->SetInputText(currentText);
    // A dialog reused with both callbacks still set gets a cancel on the old callback before it is
    // replaced.
    if (dialog->HasTextCallback() && dialog->HasResultCallback()) dialog->CallResult(QelGuiBaseDlg::kResultCancel);
    // Only OK requests away mode; the text is passed through the chat filter when a chat manager
    // exists, and unfiltered otherwise.
    dialog->SetTextCallback([](const MoString& entered, int32_t result, QelGuiInputDlg*) {
        if (result != QelGuiBaseDlg::kResultOk) return;
        MoString away = entered;
        if (QelGuiWindowMgr* windows = g_spGuiWindowMgr)
            if (QelGuiChatWindowMgr* chat = windows->GetChatWindowMgr()) away = chat->FilterText(away);
        const QelGame* game = QelGame::Instance();
        if (QelMyCharacter* me = game ? game->GetMyCharacter() : nullptr) me->RequestAFK(true, away);
    });
}

// Does nothing when window is the password dialog itself or when modal slot 1 is not set.
void QelGuiWindowMgr::CloseRvRPasswordOnOpen(QelGuiBaseWindow* window) {
    if (!window) return;
    const MoString text = GameMessage(u"IDS_RVREVENT_INPUT_PASSWORD");
    QelGuiInputDlg* dialog = GetInputDlg(text);
    // window is compared by address to the input dialog, so only a different window closes the
    // password dialog.
    if (!dialog || dialog == window || !m_ModalState[1]) return;
    CloseInputDlg(text);
    // The RvR event window's pending password request is cleared by that window's issue.
    if (QelGame::Instance() && m_pChatWindowMgr) m_pChatWindowMgr->AddChatById(u"IDS_CLOSE_WINDOW", kChatRefusal);
}

void QelGuiWindowMgr::CloseRvRPasswordDlg() {
    const MoString text = GameMessage(u"IDS_RVREVENT_INPUT_PASSWORD");
    if (!GetInputDlg(text) || !m_ModalState[1]) return;
    CloseInputDlg(text);
    if (QelGame::Instance() && m_pChatWindowMgr) m_pChatWindowMgr->AddChatById(u"IDS_CLOSE_WINDOW", kChatRefusal);
}

// The old text moves to the previous slot and the tick is stamped; GetFocusText serves the
// previous text for a while after this call.
void QelGuiWindowMgr::SetFocusText(const MoString& text) {
    m_nFocusTextTick = plat::GetTickCount();
    m_strPrevFocusText = std::move(m_strFocusText);
    m_strFocusText = text;
}
