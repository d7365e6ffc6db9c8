/*
 * Starts an element's configured fade and keeps both of its show switches in step.
 */
#include "game/gui/QelGuiElement.h"

void QelGuiElement::BeginFade() {
    SetAlpha(m_nFadeAlphaFrom);
    SetTargetAlpha(m_nFadeAlphaTo);
    StartFadeIn(m_nFadeTime > 0 ? static_cast<uint32_t>(m_nFadeTime) : 0);
}

void QelGuiElement::SetShown(bool show) {
    SetVisible(show);
    m_bShown = show ? 1 : 0;
}
