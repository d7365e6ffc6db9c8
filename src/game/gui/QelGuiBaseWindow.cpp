/*
 * Gives every window its element, its open and close with the open-window list, its fade-in and
 * its open/close sound. AttachElement names the element after the window, so the destructor and
 * ReleaseElement can later remove it from the root container by that name. Open and Close pair
 * through m_bRegistered, so only a window that registered leaves the list and plays the sound
 * again on closing.
 */
#include "game/gui/QelGuiBaseWindow.h"

#include "engine/gui/QelGUIRootContainer.h"
#include "engine/world/QelFlashMovie.h"
#include "game/gui/QelGuiElement.h"
#include "game/gui/QelGuiToolTip.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/sound/QelGameSoundMgr.h"
#include "game/zone/QelGameZone.h"
#include "platform/time/Clock.h"

QelGuiBaseWindow::QelGuiBaseWindow(QelGuiWindowMgr* owner) : m_pOwner(owner) {}

QelGuiBaseWindow::~QelGuiBaseWindow() {
    if (QelGUIRootContainer* root = QelGUIRootContainer::GetInstance()) root->RemoveElement(m_strWindowName);
    m_pElement = nullptr;
}

QelFlashMovie* QelGuiBaseWindow::MainMovie() const { return m_pOwner ? m_pOwner->GetMainMovie() : nullptr; }

bool QelGuiBaseWindow::OnDialogCallback(QelFlashMovie*, const char*, const char*) { return true; }

void QelGuiBaseWindow::SetVisible(bool show) {
    if (m_pElement) m_pElement->SetShown(show);
}

void QelGuiBaseWindow::ReleaseElement() {
    if (QelGUIRootContainer* root = QelGUIRootContainer::GetInstance()) root->RemoveElement(m_strWindowName);
    m_pElement = nullptr;
}

void QelGuiBaseWindow::AttachElement(QelGuiElement* element) {
    m_pElement = element;
    if (!element) return;
    element->SetName(m_strWindowName);
    if (QelGUIRootContainer* root = QelGUIRootContainer::GetInstance()) root->GetRootElement()->AddChild(element);
}

void QelGuiBaseWindow::PlayOpenCloseSound() {
    const QelGameZone* zone = g_pGameZone;
    // No sound plays before a zone has loaded, or while its id is 0.
    if (!zone || !zone->m_bZoneLoaded || zone->m_nZoneId == 0) return;
    if (QelGameSoundMgr* sound = g_pGameSound) sound->PlaySoundW(kOpenCloseSound);
}

void QelGuiBaseWindow::Open(bool registerWindow, int32_t fadeTimeMs) {
    if (registerWindow) {
        if (m_pOwner) m_pOwner->AddToOpenList(this);
        m_bRegistered = 1;
        // Reopen passes this flag on, so a window once opened with registration registers again on
        // Reopen. Close does not clear it.
        m_bReopen = 1;
        PlayOpenCloseSound();
    }
    if (m_pOwner) m_pOwner->CloseRvRPasswordOnOpen(this);
    // The fade runs alpha from 0 to 255 over fadeTimeMs, starting at the current tick. Elements
    // flagged kNoFade just appear.
    if (m_pElement && !(m_pElement->m_nElementFlags & QelGuiElement::kNoFade)) {
        m_pElement->m_nFadeAlphaFrom = 0;
        m_pElement->m_nFadeAlphaTo = 255;
        m_pElement->m_nFadeTime = fadeTimeMs;
        m_pElement->m_nFadeTimeElapsed = 0;
        m_pElement->m_bFading = 1;
        m_pElement->m_nFadeStartTick = plat::GetTickCount();
        m_pElement->BeginFade();
    }
    m_bOpen = 1;
    SetVisible(true);
}

void QelGuiBaseWindow::Close() {
    if (m_bRegistered) {
        if (m_pOwner) m_pOwner->RemoveFromOpenList(this);
        m_bRegistered = 0;
        PlayOpenCloseSound();
    }
    // The root container's current element is cleared on every close.
    if (QelGUIRootContainer* root = QelGUIRootContainer::GetInstance()) root->ClearCurrentElement();
    // A tooltip this window showed goes with it.
    if (const QelGuiToolTip* tooltip = m_pOwner ? m_pOwner->GetToolTip() : nullptr;
        tooltip && tooltip->m_nOwnerPlace == m_nPlaceId)
        if (QelFlashMovie* main = MainMovie()) main->Invoke("HideToolTip");
    SetVisible(false);
    m_bOpen = 0;
}

bool QelGuiBaseWindow::CloseFromList() {
    Close();
    return true;
}

bool QelGuiBaseWindow::CloseAfterTalk() {
    // Goes through the virtual CloseFromList, so a derived override of it also runs here.
    CloseFromList();
    return true;
}

void QelGuiBaseWindow::OnActionScriptCallback(const MoString&, const char*) {}
