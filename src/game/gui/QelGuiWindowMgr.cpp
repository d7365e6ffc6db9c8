#include "game/gui/QelGuiWindowMgr.h"

#include "game/gui/QelGuiMsgDlg.h"

QelGuiWindowMgr* g_spGuiWindowMgr = nullptr;

QelGuiMsgDlg* ShowMsgDlgWithCallback(const MoString& text, std::function<void(int32_t, QelGuiMsgDlg*)> callback) {
    QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    QelGuiMsgDlg* dialog = windows ? windows->ShowMsgDlg(text, 0) : nullptr;
    if (!dialog) return nullptr;
    if (QelGuiMsgDlg::Callback previous = std::move(dialog->m_Callback)) {
        dialog->m_Callback = nullptr;
        previous(1, dialog);
    }
    dialog->m_Callback = std::move(callback);
    return dialog;
}
