#pragma once
// The settings window, as far as the game object reaches it: its sound page (null until the
// page is made). The settings window's issue implements it and fills the window manager's row.
class QelGuiSoundSetting;

class QelGuiSetting {
public:
    virtual ~QelGuiSetting() = default;
    QelGuiSoundSetting* GetSoundSetting() const { return m_pSoundSetting; }

    QelGuiSoundSetting* m_pSoundSetting = nullptr;
};
