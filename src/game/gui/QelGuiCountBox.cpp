/*
 * A count box runs through OpenWithMove, which stores the move and opens the clip.
 * HandleMovieCommand then maps the clip's commands to codes for the derived window, until Clear
 * makes the manager forget it.
 */
#include "game/gui/QelGuiCountBox.h"

#include "engine/world/QelFlashMovie.h"
#include "game/gui/QelGuiDecimal.h"
#include "game/gui/QelGuiWindowMgr.h"

QelGuiCountBox::QelGuiCountBox(QelGuiWindowMgr* owner) : QelGuiBaseWindow(owner) {}

int32_t QelGuiCountBox::OnCountBoxOk() {
    if (!IsOpen()) return 0;
    if (QelFlashMovie* main = MainMovie()) main->Invoke("mc_countbox.OnOkButtonClick");
    return 1;
}

void QelGuiCountBox::OpenWithMove(uint32_t sourcePlace, uint16_t sourceX, uint16_t sourceY, uint32_t targetPlace,
                                  uint16_t targetX, uint16_t targetY) {
    m_Move = {sourcePlace, sourceX, sourceY, targetPlace, targetX, targetY};
    // Opened without registration, so it joins no open-window list and plays no sound.
    Open(false, kDefaultFadeTime);
    if (QelFlashMovie* main = MainMovie())
        main->InvokeArgs("OpenCountBox", "%ls,%b", m_strWindowName.c_str(), m_bOpenFlag != 0);
    if (m_pOwner) m_pOwner->m_pCurrentCountBox = this;
}

void QelGuiCountBox::HandleMovieCommand(const MoStringVector& args) {
    if (args.empty()) return;
    const MoString& name = args[0];
    if (name == u"Close") {
        OnCountBoxCommand(kClose, 0);
        return;
    }
    if (name == u"onInit") {
        // The clip learns the range once it reports that it is ready.
        if (QelFlashMovie* main = MainMovie())
            main->InvokeArgs("SetCountboxRange", "%d,%d", static_cast<int32_t>(m_nMinimum),
                             static_cast<int32_t>(m_nMaximum));
        return;
    }
    // Unknown names map to 0 and are dropped. "Plus@7" gives kPlus with count 7.
    const int32_t code = name == u"Plus" ? kPlus : name == u"Minus" ? kMinus : name == u"Ok" ? kOk : 0;
    uint16_t count = 0;
    // A count that is no number from 0 to 65535 is ignored like a missing one.
    if (code == 0 || args.size() < 2 || !ReadGuiCount(args[1], &count)) return;
    OnCountBoxCommand(code, count);
}

void QelGuiCountBox::SetCount(uint16_t count) {
    // The clip is updated only after Init, but the count is stored either way.
    if (m_bInit)
        if (QelFlashMovie* main = MainMovie()) main->InvokeArgs("SetCountText", "%d", static_cast<int32_t>(count));
    m_nCount = count;
}

void QelGuiCountBox::SetRange(uint16_t maximum) {
    m_nMinimum = 1;
    m_nMaximum = maximum;
}

void QelGuiCountBox::Clear() {
    // Reset, so the next OpenWithMove passes false unless SetOpenFlag is called again.
    m_bOpenFlag = 0;
    if (QelFlashMovie* main = MainMovie()) main->Invoke("ClearCountBox");
    if (m_pOwner) m_pOwner->m_pCurrentCountBox = nullptr;
}
