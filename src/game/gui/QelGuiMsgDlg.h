#pragma once
// A message dialog of the window manager, as far as the network client sees it: what
// QelGuiWindowMgr::ShowMsgDlg hands back. The interface framework implements it.
class QelGuiMsgDlg {
public:
    virtual ~QelGuiMsgDlg() = default;
};
