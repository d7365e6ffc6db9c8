#pragma once
// The holder of the character information screen (row 6 of the window manager): the screen
// itself is the character window, which the holder will make, initialise and delete once
// that window's class exists; until then the holder is a window that opens and closes as
// state. And the combat stance window, which the manager does not create.
#include "game/gui/QelGuiBaseWindow.h"

class QelGuiCharacterInformation : public QelGuiBaseWindow {
public:
    explicit QelGuiCharacterInformation(QelGuiWindowMgr* owner) : QelGuiBaseWindow(owner) {}
    // Deletes the character window if ReleaseElement did not.
    ~QelGuiCharacterInformation() override;

    void Init() override;
    // Deletes the character window, then releases the element.
    void ReleaseElement() override;
    // Only once loaded.
    void Open(bool registerWindow, int32_t fadeTimeMs) override;
    void Close() override;

    bool IsLoaded() const { return m_bLoaded != 0; }
    // The character window, which receives the "CharacterInfo" commands; null until its
    // class exists.
    QelGuiBaseWindow* GetCharacterWindow() const { return m_pCharacter; }

protected:
    QelGuiBaseWindow* m_pCharacter = nullptr;
    uint8_t m_bLoaded = 0;
};

class QelGuiCharacterCombat : public QelGuiBaseWindow {
public:
    explicit QelGuiCharacterCombat(QelGuiWindowMgr* owner) : QelGuiBaseWindow(owner) {}
    void Init() override;
    bool IsLoaded() const { return m_bLoaded != 0; }

private:
    MoString m_strUnused;
    uint8_t m_bLoaded = 0;
};
