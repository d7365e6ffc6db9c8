/*
 * Sends the message dialog's open and close to its movie and turns the movie's button commands
 * into result-callback calls. Init loads the own movie and leaves the dialog closed, and Open then
 * shows it. Each button command calls the callback at most once, then Close clears it. An item
 * argument is looked up again by its key just before the callback; if the item is missing, the
 * dialog closes without any call.
 */
#include "game/gui/QelGuiMsgDlg.h"

#include "engine/world/QelFlashMovie.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/item/QelItemManager.h"

QelGuiMsgDlg::QelGuiMsgDlg(QelGuiWindowMgr* owner, const MoString& textKey, int32_t type)
    : QelGuiBaseDlg(owner, textKey), m_nType(type) {}

QelGuiMsgDlg::~QelGuiMsgDlg() {
    if (IsAlive()) QelGuiMsgDlg::Release();
}

QelFlashMovie* QelGuiMsgDlg::TargetMovie() const { return m_pOwnMovie ? LiveMovie(m_pOwnMovie) : MainMovie(); }

void QelGuiMsgDlg::Init() {
    if (!IsAlive()) return;
    if (!LoadOwnMovie("msg_dialog", m_pOwnMovie, u"QelGuiMsgDlg::Initialize", kInitializeFailLine)) return;
    // The movie serial is the modeless counter's value at the time this movie loaded.
    m_nMovieSerial = static_cast<uint32_t>(s_nModelessCounter);
    m_bInit = 1;
    Close();
}

void QelGuiMsgDlg::Release() {
    if (!IsAlive()) return;
    if (QelFlashMovie* movie = LiveMovie(m_pOwnMovie)) movie->Invoke("MsgDlgClose");
    ReleaseOwnMovie(m_pOwnMovie);
    QelGuiBaseDlg::Release();
}

void QelGuiMsgDlg::Open(bool registerWindow, int32_t fadeTimeMs) {
    if (!IsAlive()) return;
    if (QelFlashMovie* movie = TargetMovie()) {
        movie->InvokeArgs("MsgDlgOpen", "%ls,%d", m_strTextKey.c_str(), m_nType);
        // Only the own movie takes an input layer; the main movie's layer is left alone.
        if (movie == m_pOwnMovie) movie->SetInputLayer(1);
    }
    NoteOpened();
    // Each open restarts the timeout count from zero.
    m_nTimeOut = 0;
    QelGuiBaseWindow::Open(registerWindow, fadeTimeMs);
    // The window opens but its container is hidden again, and the message-up byte is set.
    SetVisible(false);
    SetMessageUp(true);
}

void QelGuiMsgDlg::Close() {
    if (!IsAlive() || !m_bCloseAllowed) return;
    if (QelFlashMovie* movie = TargetMovie()) {
        movie->Invoke("MsgDlgClose");
        if (movie == m_pOwnMovie) movie->SetInputLayer(0);
    }
    // Every per-showing setting is reset, so the next Open starts with no callback, the default
    // argument and no pending move.
    m_bCloseAllowed = 1;
    m_Callback = nullptr;
    m_nArgKind = kArgDefault;
    m_bReservedFlag = 0;
    m_bPendingMove = 0;
    SetMessageUp(false);
    QelGuiBaseWindow::Close();
    // If the manager still reports an open message dialog, the byte cleared above is set again.
    if (m_pOwner && m_pOwner->IsMsgDlgOpen()) SetMessageUp(true);
}

int32_t QelGuiMsgDlg::OnCountBoxOk() {
    if (!IsAlive()) return 0;
    if (QelFlashMovie* movie = LiveMovie(m_pOwnMovie))
        movie->InvokeArgs("OnKeyPressed", "%ls", u"enter");
    else if (QelFlashMovie* main = MainMovie())
        main->InvokeArgs("MsgDlgOnKeyPressed", "%ls", u"enter");
    // Reports handled even when no movie received the key.
    return 1;
}

void QelGuiMsgDlg::SetPendingMove(uint32_t sourcePlace, uint16_t sourceX, uint16_t sourceY, uint32_t targetPlace,
                                  uint16_t targetX, uint16_t targetY) {
    m_nMoveSourcePlace = sourcePlace;
    m_nMoveSourceX = sourceX;
    m_nMoveSourceY = sourceY;
    m_nMoveTargetPlace = targetPlace;
    m_nMoveTargetX = targetX;
    m_nMoveTargetY = targetY;
    m_bPendingMove = 1;
}

void QelGuiMsgDlg::CallResult(int32_t code) {
    // The callback may show this dialog again with a new callback: the one called is kept
    // alive for the call.
    Callback callback = m_Callback;
    if (callback) callback(code, this);
}

bool QelGuiMsgDlg::PrepareArgument() {
    if (m_nArgKind == kArgItem) {
        // The item is found again by its key: it may have left the store while the dialog
        // was open.
        QelItemManager* items = g_pItemMgr;
        QelItem* item = items ? items->FindItem(m_nItemKey) : nullptr;
        if (!item) return false;
        m_pCallbackArg = item;
    } else if (m_nArgKind == kArgDialog && !m_pCallbackArg) {
        m_pCallbackArg = this;
    }
    return true;
}

bool QelGuiMsgDlg::OnDialogCallback(QelFlashMovie*, const char* command, const char* arguments) {
    if (!IsAlive() || !command) return false;
    const MoStringVector commandFields = SplitString(AnsiToWide(command), u"@", 0);
    const MoString name = commandFields.empty() ? MoString() : commandFields[0];
    const MoStringVector args = SplitString(Utf8ToWide(arguments ? arguments : ""), u"@", 0);

    if (name == u"MsgDlg") {
        const MoString button = args.empty() ? MoString() : args[0];
        // The third button skips argument preparation, so its callback is called even when the
        // item is gone.
        if (button != u"third" && !PrepareArgument()) {
            Close();
            return false;
        }
        if (button == u"first") {
            // For "first", type 0 confirms, types 1, 2 and 5 cancel, and any other type calls
            // nothing before closing.
            if (m_nType == 0)
                CallResult(kResultOk);
            else if (m_nType == 1 || m_nType == 2 || m_nType == 5)
                CallResult(kResultCancel);
        } else if (button == u"second") {
            CallResult(kResultOk);
            // The item move request comes with the item places; the move is forgotten.
            m_bPendingMove = 0;
        } else if (button == u"third") {
            CallResult(kResultThird);
        } else {
            // A stray button cancels rather than confirms.
            CallResult(kResultCancel);
        }
        Close();
        return true;
    }
    if (name == u"MsgDlgOk") {
        Close();
        return true;
    }
    if (name == u"onCheckField") {
        g_bGuiMouseTaken = 1;
        return true;
    }
    if (name == u"StopDragDlg") {
        if (m_pOwner) m_pOwner->m_bDialogDrag = 0;
        return true;
    }
    // Unrecognised commands are still reported as handled.
    return true;
}
