#pragma once
// A message dialog of the window manager, as far as the network client sees it: what
// QelGuiWindowMgr::ShowMsgDlg hands back. The interface framework implements it.
#include <cstdint>
#include <functional>

class QelGuiMsgDlg {
public:
    // Called once when the dialog closes: button 0 confirmed, 1 cancelled (or replaced by a
    // caller that installs a new callback), 7 replaced by a newer message, 8 timed out.
    using Callback = std::function<void(int32_t button, QelGuiMsgDlg* dialog)>;

    virtual ~QelGuiMsgDlg() = default;

    Callback m_Callback;
};
