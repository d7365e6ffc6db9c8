#pragma once
// The base of every interface window: its owner (the window manager), its name, its element
// in the interface root container, the item place it shows, and the open state with its
// registration in the manager's open-window list. A window drives its clips in the main
// movie through the manager and receives the movie's commands from the manager's router.
//
// Windows are deleted only through their virtual destructor, whose chain ends here: the
// element named by the window's name leaves the interface root container.
#include <cstdint>

#include "common/string/MoString.h"

class QelFlashMovie;
class QelGuiElement;
class QelGuiWindowMgr;

class QelGuiBaseWindow {
public:
    static constexpr int32_t kNoPlace = -1;
    static constexpr int32_t kDefaultFadeTime = 300;
    // The interface sound of a window that opens or closes with registration.
    static constexpr uint16_t kOpenCloseSound = 62;

    explicit QelGuiBaseWindow(QelGuiWindowMgr* owner);
    QelGuiBaseWindow(const QelGuiBaseWindow&) = delete;
    QelGuiBaseWindow& operator=(const QelGuiBaseWindow&) = delete;

    // The operations in their slot order.
    // A dialog's movie command; dialogs override it.
    virtual bool OnDialogCallback(QelFlashMovie* movie, const char* command, const char* arguments);
    virtual void SetVisible(bool show);
    virtual ~QelGuiBaseWindow();
    // Sets the window name and the initialised flag.
    virtual void Init() = 0;
    // Removes the element named by the window name from the interface root container.
    virtual void ReleaseElement();
    virtual void SetPlaceId(int32_t placeId) { m_nPlaceId = placeId; }
    // With registration the window joins the open-window list and the interface sound
    // plays in a loaded zone; the element fades in over the fade time unless it may not.
    virtual void Open(bool registerWindow, int32_t fadeTimeMs);
    virtual void CloseSecond() { Close(); }
    virtual void Close();
    // The close that close-all and Escape call after taking the window off the list.
    virtual bool CloseFromList();
    virtual bool HideForTalk() { return CloseFromList(); }
    virtual bool CloseAfterTalk();
    virtual void Reopen() { Open(m_bReopen != 0, m_nReopenFadeTime); }
    virtual void Reserved() {}
    virtual void OnActionScriptCallback(const MoString& command, const char* arguments);
    virtual int32_t OnCountBoxOk() { return 0; }
    // The per-frame operation.
    virtual void Update() {}

    bool IsOpen() const { return m_bOpen != 0; }
    bool IsInitialised() const { return m_bInit != 0; }
    bool IsRegistered() const { return m_bRegistered != 0; }
    bool GetReopenFlag() const { return m_bReopen != 0; }
    int32_t GetPlaceId() const { return m_nPlaceId; }
    const MoString& GetWindowName() const { return m_strWindowName; }
    QelGuiWindowMgr* GetOwner() const { return m_pOwner; }
    QelGuiElement* GetElement() const { return m_pElement; }
    // Names the element after the window and hands it to the interface root container,
    // which owns it from then on.
    void AttachElement(QelGuiElement* element);

protected:
    // The owner's main movie, or null.
    QelFlashMovie* MainMovie() const;
    // Interface sound 62, only while a zone has finished loading.
    static void PlayOpenCloseSound();

    QelGuiWindowMgr* m_pOwner;
    uint8_t m_bInit = 0;
    MoString m_strWindowName;
    QelGuiElement* m_pElement = nullptr;
    int32_t m_nPlaceId = kNoPlace;
    uint8_t m_bRegistered = 0;
    uint8_t m_bReopen = 0;
    uint8_t m_bOpen = 0;
    // The fade time Reopen passes on.
    int32_t m_nReopenFadeTime = kDefaultFadeTime;
};
