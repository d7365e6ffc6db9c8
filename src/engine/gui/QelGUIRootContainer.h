#pragma once
// The top of the engine's own screen-space interface: the root element, the modal
// element, the name-pad container and the mouse cursors, all under one re-entrant lock.
// The first world creates it and the world that created it deletes it.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/thread/QelThreadLock.h"
#include "engine/gui/QelUIContainer.h"
#include "platform/window/Cursor.h"

class QelUINamePadContainer;
class QelUINamePadEntity;
class QelUITalkBalloonEntity;
class QelUIBattleMsgEntity;
class QelSceneNode;

class QelGUIRootContainer {
public:
    QelGUIRootContainer();
    virtual ~QelGUIRootContainer();
    QelGUIRootContainer(const QelGUIRootContainer&) = delete;
    QelGUIRootContainer& operator=(const QelGUIRootContainer&) = delete;
    static QelGUIRootContainer* GetInstance();

    // Whether the message is one the interface takes (keys, input method, mouse).
    static bool IsAcceptedMessage(uint32_t message);
    bool OnMsgProc(uint32_t message, HWND window, uintptr_t wparam, intptr_t lparam);
    void RemoveElement(const std::u16string& name);
    QelUINamePadEntity* CreateNamePad(const std::u16string& owner, bool large);
    QelUITalkBalloonEntity* CreateTalkBalloon(const std::u16string& owner);
    QelUIBattleMsgEntity* CreateBattleMsg(const std::u16string& owner);
    void RemoveBattleMsgsOf(QelSceneNode* node);
    void OnLostDevice();
    void OnResetDevice();
    // The overlay pass (without the lock).
    void RenderOverlays();
    // The end-of-frame pass.
    void Render();
    void AddCursor(uint8_t kind, plat::HCURSOR cursor);
    void SetCursor(uint8_t kind);
    void ApplyCurrentCursor();
    void ShowCursor(bool show);
    void ClearCursors();
    void ClearRoot();

    QelUIContainer* GetRootElement() const { return m_pRoot.get(); }
    QelControl* GetModalElement() const { return m_pModal; }
    void SetModalElement(QelControl* element) { m_pModal = element; }
    // The element the pointer last worked with; every window's Close clears it.
    QelControl* GetCurrentElement() const { return m_pCurrent; }
    void SetCurrentElement(QelControl* element) { m_pCurrent = element; }
    void ClearCurrentElement() { m_pCurrent = nullptr; }
    void ClearModalElement() { m_pModal = nullptr; }
    QelUINamePadContainer* GetNamePadContainer() const { return m_pNamePads.get(); }
    uint8_t GetCurrentCursorKind() const { return m_nCursorKind; }
    void SetCurrentCursorKind(uint8_t kind) { m_nCursorKind = kind; }
    const std::map<uint8_t, plat::HCURSOR>& Cursors() const { return m_Cursors; }

private:
    QelThreadLock m_Lock;
    std::unique_ptr<QelUIContainer> m_pRoot;
    QelControl* m_pModal = nullptr;
    QelControl* m_pCurrent = nullptr;
    std::unique_ptr<QelUINamePadContainer> m_pNamePads;
    std::map<uint8_t, plat::HCURSOR> m_Cursors;
    uint8_t m_nCursorKind = 0;
};
