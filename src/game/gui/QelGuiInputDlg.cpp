/*
 * Drives the input dialog's movie functions and turns its commands into text-callback results.
 * Each call goes to the dialog's own movie when LiveMovie gives one, else to the main movie; Open
 * falls back to the main movie only in the zone flow. Init loads the movie and closes the dialog,
 * and every public method returns at once when the dialog is not alive. An ok passes the entered
 * text to the text callback and a cancel passes an empty text; each is followed by Close, which
 * forgets the callback.
 */
#include "game/gui/QelGuiInputDlg.h"

#include "engine/world/QelFlashMovie.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/shell/QelGame.h"

namespace {

// The message kind sent with chat refusals for empty or non-numeric input.
constexpr int32_t kChatRefusal = 3;

// True only when a game instance exists and its current flow is the zone flow.
bool InZoneFlow() {
    const QelGame* game = QelGame::Instance();
    return game && game->GetCurrentFlowId() == QelGame::kFlowZone;
}

}  // namespace

QelGuiInputDlg::QelGuiInputDlg(QelGuiWindowMgr* owner, const MoString& textKey) : QelGuiBaseDlg(owner, textKey) {}

QelGuiInputDlg::~QelGuiInputDlg() {
    // The qualified call runs this class's Release, not a derived override, while the object is
    // being destroyed.
    if (IsAlive()) QelGuiInputDlg::Release();
}

void QelGuiInputDlg::Init() {
    if (!IsAlive()) return;
    if (!LoadOwnMovie("InputDlg", m_pOwnMovie, u"QelGuiInputDlg::Initialize", kInitializeFailLine)) return;
    // The dialog is marked initialised only after its movie loads, and the Close that follows
    // starts it hidden.
    m_bInit = 1;
    Close();
}

void QelGuiInputDlg::Release() {
    if (!IsAlive()) return;
    if (QelFlashMovie* movie = LiveMovie(m_pOwnMovie)) movie->InvokeArgs("InputDlgClose", "%ls", m_strTextKey.c_str());
    ReleaseOwnMovie(m_pOwnMovie);
    QelGuiBaseDlg::Release();
}

void QelGuiInputDlg::Open(bool registerWindow, int32_t fadeTimeMs) {
    if (!IsAlive()) return;
    QelFlashMovie* movie = LiveMovie(m_pOwnMovie);
    // Without an own movie, the main movie is used only in the zone flow. Elsewhere no open is
    // sent, but the window still opens.
    QelFlashMovie* target = movie ? movie : (InZoneFlow() ? MainMovie() : nullptr);
    if (target) {
        target->InvokeArgs("SetInputDlgSetMsg", "%ls", m_strTextKey.c_str());
        target->InvokeArgs("InputDlgOpen", "%ls,%d,%d,%b", m_strTextKey.c_str(), m_nFirstParam,
                           static_cast<int32_t>(m_nSecondParam), false);
    }
    if (movie) {
        movie->SetInputLayer(1);
        movie->SetFocus();
    }
    NoteOpened();
    QelGuiBaseWindow::Open(registerWindow, fadeTimeMs);
    SetInputFocus(true);
}

void QelGuiInputDlg::Close() {
    if (!IsAlive()) return;
    if (QelFlashMovie* movie = LiveMovie(m_pOwnMovie)) {
        movie->InvokeArgs("InputDlgClose", "%ls", m_strTextKey.c_str());
        movie->SetInputLayer(0);
    } else if (QelFlashMovie* main = MainMovie()) {
        main->InvokeArgs("InputDlgClose", "%ls", m_strTextKey.c_str());
    }
    // With the text callback forgotten, a later ok or cancel calls nothing until the caller
    // installs a new one.
    SetTextCallback(nullptr);
    SetInputFocus(false);
    SetMessageUp(false);
    // Focus goes back to the main movie only when the manager has one.
    if (m_pOwner && m_pOwner->GetMainMovie()) {
        m_pOwner->SetFocusMainFlash();
        m_pOwner->GetMainMovie()->Invoke("InputTextKillFocus");
    }
    if (m_pOwner) m_pOwner->SetTextFocus(false);
    QelGuiBaseWindow::Close();
}

int32_t QelGuiInputDlg::OnCountBoxOk() {
    QelFlashMovie* movie = IsAlive() ? LiveMovie(m_pOwnMovie) : nullptr;
    if (!movie) return 0;
    movie->InvokeArgs("OnKeyPressed", "%ls%ls", m_strTextKey.c_str(), u"Enter");
    return 1;
}

void QelGuiInputDlg::SetTitle(const MoString& title) {
    if (!IsAlive()) return;
    if (QelFlashMovie* movie = LiveMovie(m_pOwnMovie))
        movie->InvokeArgs("InputDlgTitle", "%ls,%ls", m_strTextKey.c_str(), title.c_str());
    else if (QelFlashMovie* main = MainMovie())
        main->InvokeArgs("mc_InputDlg.InputDlgTitle", "%ls,%ls", m_strTextKey.c_str(), title.c_str());
}

void QelGuiInputDlg::SetInputText(const MoString& text) {
    if (!IsAlive()) return;
    if (QelFlashMovie* movie = LiveMovie(m_pOwnMovie))
        movie->InvokeArgs("InputDlgInputText", "%ls,%ls", m_strTextKey.c_str(), text.c_str());
    else if (QelFlashMovie* main = MainMovie())
        main->InvokeArgs("mc_InputDlg.InputDlgInputText", "%ls,%ls", m_strTextKey.c_str(), text.c_str());
}

void QelGuiInputDlg::KillFocus() {
    // Acts only while the manager's second modal slot is set.
    if (!IsAlive() || !m_pOwner || !m_pOwner->m_ModalState[1]) return;
    if (QelFlashMovie* movie = LiveMovie(m_pOwnMovie)) movie->Invoke("KillFocus");
}

void QelGuiInputDlg::CheckField() {
    if (!IsAlive() || !IsOpen()) return;
    if (QelFlashMovie* movie = LiveMovie(m_pOwnMovie)) movie->Invoke("checkField");
}

void QelGuiInputDlg::CallResult(int32_t code) {
    // The callback is called through a copy, so it may replace the dialog's own callback during
    // the call.
    Callback callback = m_Callback;
    if (callback) callback(code, this);
}

void QelGuiInputDlg::CallText(const MoString& text, int32_t result) {
    TextCallback callback = m_TextCallback;
    if (callback) callback(text, result, this);
}

bool QelGuiInputDlg::OnDialogCallback(QelFlashMovie*, const char* command, const char* arguments) {
    if (!IsAlive() || !command) return false;
    // The command's second field is the event; for example, "TextFucusInput@1" gives event "1".
    const MoStringVector parts = SplitString(AnsiToWide(command), u"@", 1);
    const MoString argumentText = Utf8ToWide(arguments ? arguments : "");
    // The dialog's text, then the entered text (which may hold "@" itself).
    const MoStringVector args = SplitString(argumentText, u"@", 1);
    if (!parts.empty() && parts[0] == u"onCheckField") {
        // onCheckField is tested before the two-part check because it comes without an event. It
        // sets the global mouse flag.
        g_bGuiMouseTaken = 1;
        return true;
    }
    if (parts.size() < 2) return false;
    const MoString& event = parts[1];
    QelFlashMovie* main = MainMovie();
    QelGuiChatWindowMgr* chat = m_pOwner ? m_pOwner->GetChatWindowMgr() : nullptr;

    if (parts[0] == u"TextFucusInput") {
        if (event == u"1") {
            if (main) main->InvokeArgs("SetFlashTextFocus", "%b", true);
            if (m_pOwner) {
                m_pOwner->SetTextFocus(true);
                m_pOwner->SetFocusText(argumentText);
            }
            if (QelFlashMovie* movie = LiveMovie(m_pOwnMovie)) movie->SetFocus();
            if (main) main->Invoke("InputTextKillFocus");
            return true;
        }
        const QelGame* game = QelGame::Instance();
        // While the game's input lock is set, a focus loss changes nothing.
        if (game && game->m_bInputLock) return true;
        // Text focus is dropped only when the manager has no input dialog open.
        if (m_pOwner && !m_pOwner->GetOpenInputDlg()) {
            if (main) main->InvokeArgs("SetFlashTextFocus", "%b", false);
            m_pOwner->SetTextFocus(false);
            m_pOwner->SetFocusText(MoString());
        }
        return true;
    }
    if (event == u"onInit") {
        // A numeric dialog asks the main movie to restrict its field to numbers at init.
        if (m_bNumericOnly && main) main->Invoke("mc_InputDlg.InputRestrictNumber");
        return true;
    }
    if (event == u"ok") {
        // A missing or empty entered text refuses the ok and keeps the dialog open.
        if (args.size() < 2 || args[1].empty()) {
            if (chat) chat->AddChatById(u"IDS_INPUT_CONTENTSL", kChatRefusal);
            return false;
        }
        const MoString& text = args[1];
        if (m_bNumericOnly) {
            // Any character outside 0-9 refuses the ok; for example, "12a" clears the field and
            // keeps the dialog open.
            for (char16_t c : text) {
                if (c >= u'0' && c <= u'9') continue;
                if (chat) chat->AddChatById(u"IDS_INPUT_CONTENT_ONLYNUM", kChatRefusal);
                if (main) main->Invoke("mc_InputDlg.ClearInput");
                return false;
            }
        }
        // The callback runs before Close, because Close forgets it.
        CallText(text, kResultOk);
        Close();
        return true;
    }
    if (event == u"cancel") {
        CallText(MoString(), kResultCancel);
        Close();
        return true;
    }
    // Unknown events are still reported as handled.
    return true;
}
