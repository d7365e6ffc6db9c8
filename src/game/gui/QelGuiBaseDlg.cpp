/*
 * Runs the base dialog's lifetime: each dialog gets a serial, Update enforces a time-out, a new
 * pending callback cancels the one before it, and the dialog loads its own flash movie into the
 * world once. Release clears the callback argument, tag and time-out before the element goes, so a
 * released dialog stops timing out. The movie is released only while the world still lists it. The
 * modal and focus flags are kept in the owning window manager.
 */
#include "game/gui/QelGuiBaseDlg.h"

#include "common/log/QelLog.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelWorld.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "platform/time/Clock.h"

uint16_t QelGuiBaseDlg::s_nSerialCounter = 0;

QelGuiBaseDlg::QelGuiBaseDlg(QelGuiWindowMgr* owner, const MoString& textKey)
    : QelGuiBaseWindow(owner), m_strTextKey(textKey), m_nSerial(++s_nSerialCounter) {}

QelGuiBaseDlg::~QelGuiBaseDlg() {
    if (IsAlive()) QelGuiBaseDlg::Release();
    m_LiveMark[0] = m_LiveMark[1] = 0;
}

void QelGuiBaseDlg::FireCallback(uintptr_t pending) {
    if (!IsAlive()) return;
    // An earlier pending callback is answered with cancel before the new one replaces it.
    if (m_nSecondCallback && HasResultCallback()) CallResult(kResultCancel);
    m_nSecondCallback = pending;
}

void QelGuiBaseDlg::Release() {
    if (!IsAlive()) return;
    m_pCallbackArg = nullptr;
    m_nArgKind = kArgDefault;
    m_nTag = -1;
    m_nTimeOut = 0;
    ReleaseElement();
}

void QelGuiBaseDlg::SetTimeOut() {
    m_nTimeOutStart = plat::GetTickCount();
    // A non-zero m_nTimeOut arms the timer, and Update measures the elapsed ticks from
    // m_nTimeOutStart against kTimeOutMs.
    m_nTimeOut = m_nTimeOutStart + kTimeOutMs;
}

void QelGuiBaseDlg::Update() {
    if (!IsAlive() || m_nTimeOut == 0) return;
    if (plat::GetTickCount() - m_nTimeOutStart < kTimeOutMs) return;
    m_nTimeOut = 0;
    // The answer is the time-out, not a replacement by what the callback shows.
    DropFocus();
    const uint32_t opened = m_nOpenCount;
    if (HasResultCallback()) CallResult(kResultTimeOut);
    // A callback that showed the dialog again keeps it open.
    if (opened == m_nOpenCount && IsAlive()) Close();
}

void QelGuiBaseDlg::SetMessageUp(bool up) {
    if (m_pOwner) m_pOwner->m_ModalState[0] = up ? 1 : 0;
}

void QelGuiBaseDlg::SetInputFocus(bool focus) {
    if (m_pOwner) m_pOwner->m_ModalState[1] = focus ? 1 : 0;
}

int32_t QelGuiBaseDlg::s_nModelessCounter = 0;

QelWorld* QelGuiBaseDlg::World() const { return m_pOwner ? m_pOwner->GetWorld() : nullptr; }

bool QelGuiBaseDlg::LoadOwnMovie(const char* name, QelFlashMovie*& movie, const char16_t* function, int line) {
    if (!movie) {
        // Only a fresh load names the window: ModalLess_1, then ModalLess_2, and so on.
        m_strWindowName = FormatString(u"ModalLess_%d", ++s_nModelessCounter);
        QelWorld* world = World();
        movie = world ? world->LoadFlash(name, &m_Handler, false) : nullptr;
    }
    if (!movie) {
        QelLogWriteError(function, line, u"Initialize Fail");
        return false;
    }
    // Shown, focused, then the dialog's fit mode, draw pass and transparent background.
    movie->SetInputLayer(1);
    movie->SetFocus();
    movie->SetScaleMode(0);
    movie->SetDrawGroup(2);
    movie->SetHideBackground(1);
    return true;
}

QelFlashMovie* QelGuiBaseDlg::LiveMovie(QelFlashMovie* movie) const {
    QelWorld* world = World();
    if (!movie || !world) return nullptr;
    // A movie the world no longer lists yields null, so ReleaseOwnMovie skips the release but
    // still nulls the caller's pointer.
    for (QelFlashMovie* slot : world->m_FlashMovies)
        if (slot == movie) return movie;
    return nullptr;
}

void QelGuiBaseDlg::ReleaseOwnMovie(QelFlashMovie*& movie) {
    if (QelFlashMovie* live = LiveMovie(movie)) World()->ReleaseFlash(live);
    movie = nullptr;
}
