#pragma once
// The settings window's sound page, as far as the game object reaches it: its working switches
// and Refresh, which applies the page's five working values (music on, music volume, effects
// on, effect volume, surround) to the sound manager and the movie player. The settings
// window's issue implements it; tests install a recording page.
#include <cstdint>

class QelGuiSoundSetting {
public:
    virtual ~QelGuiSoundSetting() = default;
    virtual void Refresh() = 0;

    // The working switches (1 on).
    uint8_t m_bBGSoundOn = 0;
    uint8_t m_bEffectSoundOn = 0;
    uint8_t m_bSurroundOn = 0;
};
