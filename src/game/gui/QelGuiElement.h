#pragma once
// A window's element in the interface root container: a container that fades in when its
// window opens and carries the two show switches that the window's SetVisible sets. The
// root owns it once added (under the window's name); the window removes it by that name.
#include <cstdint>

#include "engine/gui/QelUIContainer.h"

class QelGuiElement : public QelUIContainer {
public:
    // Bit 0 of the element flags: the window opens without a fade.
    static constexpr uint32_t kNoFade = 0x1;

    QelGuiElement() = default;
    ~QelGuiElement() override = default;

    // Starts the fade the fade fields describe: the container's alpha goes from the first
    // value toward the second over the duration.
    virtual void BeginFade();
    // Both show switches: the container's visibility and the element's own switch.
    void SetShown(bool show);

    uint32_t m_nElementFlags = 0;
    uint32_t m_nFadeAlphaFrom = 255;
    uint32_t m_nFadeAlphaTo = 255;
    int32_t m_nFadeTime = 0;  // milliseconds
    int32_t m_nFadeTimeElapsed = 0;
    uint8_t m_bFading = 0;
    uint32_t m_nFadeStartTick = 0;
    uint8_t m_bShown = 0;
};
