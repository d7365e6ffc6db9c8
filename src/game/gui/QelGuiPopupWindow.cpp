/*
 * Tracks the owner's current popup so that at most one stays open, and clears that pointer when
 * this popup closes, is released or is destroyed.
 */
#include "game/gui/QelGuiPopupWindow.h"

#include "game/gui/QelGuiWindowMgr.h"

QelGuiPopupWindow::~QelGuiPopupWindow() { ForgetCurrent(); }

void QelGuiPopupWindow::ForgetCurrent() {
    if (m_pOwner && m_pOwner->m_pCurrentPopup == this) m_pOwner->m_pCurrentPopup = nullptr;
}

void QelGuiPopupWindow::ReleaseElement() {
    ForgetCurrent();
    QelGuiBaseWindow::ReleaseElement();
}

void QelGuiPopupWindow::Open(bool registerWindow, int32_t fadeTimeMs) {
    // An unloaded popup leaves the current one open. Closing the current popup clears the pointer
    // before this one takes its place.
    if (!m_bLoaded) return;
    if (m_pOwner) {
        if (QelGuiPopupWindow* current = m_pOwner->m_pCurrentPopup) current->Close();
        m_pOwner->m_pCurrentPopup = this;
    }
    QelGuiBaseWindow::Open(registerWindow, fadeTimeMs);
}

void QelGuiPopupWindow::Close() {
    ForgetCurrent();
    QelGuiBaseWindow::Close();
}
