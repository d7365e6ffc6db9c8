#pragma once
// The interface's window manager, as far as the game object and the network client reach it
// so far: message dialogs (shown, found by their text, closed), closing every window, the
// interface's modal-state, mouse-mode and icon-view bytes, and the members the handlers call
// (the main movie and single windows).
// The interface framework implements it and creates it with the interface; until then
// g_spGuiWindowMgr is null, and each handler that needs it, or a member of it, does
// nothing. Tests and tools install recording implementations.
#include <cstdint>
#include <functional>

#include "common/string/MoString.h"

class QelFlashMovie;
class QelGuiAutoParty;
class QelGuiChannel;
class QelGuiChatWindowMgr;
class QelGuiExitCountdown;
class QelGuiGmMode;
class QelGuiMsgDlg;
class QelGuiNewChatOption;
class QelGuiNotice;
class QelGuiParty;
class QelGuiRetainSystem;
class QelGuiSetting;
class QelGuiSkill;
class QelGuiTimeAttackDungeonHud;
class QelGuiTimeAttackDungeonResult;
class QelGuiTimeAttackRank;

class QelGuiWindowMgr {
public:
    virtual ~QelGuiWindowMgr() = default;

    // Shows the message dialog for the text (the one registered under it, else a new one)
    // and returns it, or null. Id 0 is a plain notice.
    virtual QelGuiMsgDlg* ShowMsgDlg(const MoString& text, int32_t id) = 0;
    // The open dialog registered under the text, or null.
    virtual QelGuiMsgDlg* GetMsgDlg(const MoString& text) = 0;
    virtual void CloseMsgDlg(QelGuiMsgDlg* dialog) = 0;
    virtual void CloseAllMsgDlg() = 0;
    // Closes every open window and empties the open-window lists.
    virtual void CloseAllWindows() = 0;

    QelFlashMovie* GetMainMovie() const { return m_pMainMovie; }
    QelGuiChatWindowMgr* GetChatWindowMgr() const { return m_pChatWindowMgr; }
    QelGuiNotice* GetNotice() const { return m_pNotice; }
    QelGuiNewChatOption* GetNewChatOption() const { return m_pNewChatOption; }
    QelGuiChannel* GetChannel() const { return m_pChannel; }
    QelGuiParty* GetParty() const { return m_pParty; }
    QelGuiSetting* GetSetting() const { return m_pSetting; }

    // Each null while the interface has not made it.
    QelFlashMovie* m_pMainMovie = nullptr;
    QelGuiChatWindowMgr* m_pChatWindowMgr = nullptr;
    QelGuiNotice* m_pNotice = nullptr;
    QelGuiNewChatOption* m_pNewChatOption = nullptr;
    QelGuiChannel* m_pChannel = nullptr;
    QelGuiParty* m_pParty = nullptr;
    QelGuiAutoParty* m_pAutoParty = nullptr;
    QelGuiExitCountdown* m_pExitCountdown = nullptr;
    QelGuiRetainSystem* m_pRetain = nullptr;
    QelGuiGmMode* m_pGmMode = nullptr;
    QelGuiSkill* m_pSkill = nullptr;
    QelGuiTimeAttackDungeonHud* m_pTimeAttackHud = nullptr;
    QelGuiTimeAttackDungeonResult* m_pTimeAttackResult = nullptr;
    QelGuiTimeAttackRank* m_pTimeAttackRank = nullptr;
    // The settings window.
    QelGuiSetting* m_pSetting = nullptr;

    // The interface's two modal-state bytes.
    uint8_t m_ModalState[2] = {};
    // A cursor kind while the pointer carries an item or a targeting mode, else 0.
    uint8_t m_MouseMode = 0;
    // Set while the interface reports the pointer over an icon view ("onMouseIconView" with
    // "1").
    uint8_t m_bMouseIconView = 0;
};

// The window manager; null before the interface exists.
extern QelGuiWindowMgr* g_spGuiWindowMgr;

// Shows the text in the message dialog (id 0) with `callback` for its closing: a callback
// the dialog already had is called once with button 1 first. Null without the window
// manager or the dialog.
QelGuiMsgDlg* ShowMsgDlgWithCallback(const MoString& text, std::function<void(int32_t, QelGuiMsgDlg*)> callback);
