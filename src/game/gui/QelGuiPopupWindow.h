#pragma once
// The base of the small popup menus next to a character: at most one is open at a time. The
// window manager keeps the current one; opening a popup closes it first.
#include "game/gui/QelGuiBaseWindow.h"

class QelGuiPopupWindow : public QelGuiBaseWindow {
public:
    explicit QelGuiPopupWindow(QelGuiWindowMgr* owner) : QelGuiBaseWindow(owner) {}
    // Forgets being the current popup.
    ~QelGuiPopupWindow() override;

    void ReleaseElement() override;
    // Only once loaded: the current popup closes and this one takes its place.
    void Open(bool registerWindow, int32_t fadeTimeMs) override;
    void Close() override;

    bool IsLoaded() const { return m_bLoaded != 0; }

protected:
    void ForgetCurrent();
    // Set by each popup's Init.
    uint8_t m_bLoaded = 0;
};
