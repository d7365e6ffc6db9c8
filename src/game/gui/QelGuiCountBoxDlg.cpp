/*
 * The count-box dialog stores a split in OpenForSplit, then steps its count on the clip's Plus and
 * Minus commands and accepts it on Ok. Every operation returns at once when the live marks are
 * damaged, so a dialog whose marks were cleared no longer touches the movie or the manager.
 */
#include "game/gui/QelGuiCountBoxDlg.h"

#include "engine/world/QelFlashMovie.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiDecimal.h"
#include "game/gui/QelGuiWindowMgr.h"

QelGuiCountBoxDlg::QelGuiCountBoxDlg(QelGuiWindowMgr* owner, const MoString& textKey) : QelGuiBaseDlg(owner, textKey) {}

void QelGuiCountBoxDlg::Init() {
    m_strWindowName = u"CountBoxDlg";
    m_nCount = m_nMinimum = m_nMaximum = 0;
    m_Move = {};
    m_bInit = 1;
}

void QelGuiCountBoxDlg::Open(bool registerWindow, int32_t fadeTimeMs) {
    if (!IsAlive()) return;
    if (QelFlashMovie* main = MainMovie()) main->InvokeArgs("OpenCountBox", "%ls", m_strWindowName.c_str());
    // Counted before the base Open, so GetOpenCount includes this opening.
    NoteOpened();
    QelGuiBaseWindow::Open(registerWindow, fadeTimeMs);
}

void QelGuiCountBoxDlg::Close() {
    if (!IsAlive()) return;
    if (QelFlashMovie* main = MainMovie()) main->Invoke("ClearCountBox");
    SetMessageUp(false);
    QelGuiBaseWindow::Close();
}

int32_t QelGuiCountBoxDlg::OnCountBoxOk() {
    if (!IsAlive() || !IsOpen()) return 0;
    if (QelFlashMovie* main = MainMovie()) main->Invoke("mc_countbox.OnOkButtonClick");
    return 1;
}

void QelGuiCountBoxDlg::SetCount(uint16_t count) {
    if (!IsAlive()) return;
    if (m_bInit)
        if (QelFlashMovie* main = MainMovie()) main->InvokeArgs("SetCountText", "%d", static_cast<int32_t>(count));
    m_nCount = count;
}

void QelGuiCountBoxDlg::OpenForSplit(uint32_t sourcePlace, uint16_t sourceX, uint16_t sourceY, uint32_t targetPlace,
                                     uint16_t targetX, uint16_t targetY) {
    if (!IsAlive()) return;
    m_Move = {sourcePlace, sourceX, sourceY, targetPlace, targetX, targetY};
    Open(false, kDefaultFadeTime);
}

void QelGuiCountBoxDlg::OnActionScriptCallback(const MoString&, const char* arguments) {
    if (!IsAlive()) return;
    // "Plus@5" splits into "Plus" and "5". Null arguments give an empty name, which matches no
    // command.
    const MoStringVector args = SplitString(Utf8ToWide(arguments ? arguments : ""), u"@", 0);
    const MoString name = args.empty() ? MoString() : args[0];
    if (name == u"Close") {
        Close();
        return;
    }
    if (name != u"Plus" && name != u"Minus" && name != u"Ok") return;
    // A count that is no number from 0 to 65535 is ignored like a missing one.
    uint16_t count = 0;
    if (args.size() < 2 || !ReadGuiCount(args[1], &count)) return;
    if (name == u"Plus") {
        // With maximum 255, a count of 254 becomes 255 and 255 stays as it is.
        if (count < m_nMaximum) SetCount(static_cast<uint16_t>(count + 1));
    } else if (name == u"Minus") {
        // The count > 1 test keeps the count at 1 or more even with minimum 0, so 1 stays 1.
        if (m_nMinimum < count && count > 1) SetCount(static_cast<uint16_t>(count - 1));
    } else {
        QelGuiChatWindowMgr* chat = m_pOwner ? m_pOwner->GetChatWindowMgr() : nullptr;
        constexpr int32_t kChatRefusal = 3;
        // Chat type 3 is the red refusal line. The count is kept and the dialog stays open.
        if (count > m_nMaximum) {
            if (chat) chat->AddChatById(u"IDS_BUY_MSG_BOX_TOO_MANY_ITEM", kChatRefusal);
            return;
        }
        if (count < m_nMinimum) {
            if (chat) chat->AddChatById(u"IDS_BUY_MSG_BOX_TOO_SMALL_ITEM", kChatRefusal);
            return;
        }
        // The split request itself comes with the item places.
        SetCount(count);
        // Ok stores the count and closes without calling the result callback.
        Close();
    }
}
