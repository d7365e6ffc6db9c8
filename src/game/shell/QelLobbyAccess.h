#pragma once
// The lobby flow as the game object sees it: what the flow switch, the close button and a
// lost connection ask of it. The lobby itself (login, server and character screens) builds
// on this and implements these operations.
#include <cstddef>
#include <cstdint>

#include "common/string/MoString.h"
#include "game/shell/QelGameFlow.h"

class QelGuiMsgDlg;
class QelPacketView;

class QelLobbyAccess : public QelGameFlow {
public:
    // The lobby's mode: 2 is the character list after a game (the return from the zone).
    static constexpr int32_t kModeBackToCharacterList = 2;

    // Opens the "quitconfirm" dialog (the close button in the lobby).
    virtual void ConfirmQuit() = 0;
    virtual void SetMode(int32_t mode) = 0;
    // Shows the character selection (after the return to the character list).
    virtual void SetSelectCharStep() = 0;
    // The character list was closed by the server: the character screen is marked closed.
    virtual void SetCharacterListClosed() = 0;
    virtual void SetEnableSelect(bool enable) = 0;
    virtual void DisablePasswordButton() = 0;
    // The window's size changed: the screens follow it. A lobby without screens (a tool's)
    // has nothing to resize.
    virtual void UpdateScreenSize() {}

    // ---- The login and the server list, as the login server's answers drive them ------
    // The login mode: 1 account and password, any other value PC authentication.
    static constexpr int32_t kLoginModeAccount = 1;
    virtual int32_t GetLoginMode() const = 0;
    virtual MoString GetAccountName() const = 0;
    virtual MoString GetPassword() const = 0;
    // Set while a login attempt waits for the login server.
    virtual bool IsLoginInProgress() const = 0;
    // Closes the notice, clears the login in progress and enables the login input again.
    virtual void EnableLogin() = 0;
    virtual void ShowNotice(const MoString& text) = 0;
    // Shows the text of a server's error code.
    virtual void ShowServerError(uint32_t code) = 0;
    virtual void OnServerListBegin() = 0;
    virtual void ReceiveAddServerList(const QelPacketView& packet) = 0;
    virtual void ReceiveServerActiveList(const QelPacketView& packet) = 0;
    // The list has ended: the server selection.
    virtual void GotoSelectServer() = 0;
    virtual void ReceiveLastConnectServer() = 0;
    // The login queue's information, and its end.
    virtual void ReceiveConnectWait(const QelPacketView& packet) = 0;
    virtual void CloseConnectWait() = 0;
    // The server choice may be sent again.
    virtual void ClearServerSelectionSent() = 0;

    // ---- What the zone server's entry messages hand to the lobby ---------------------
    // The character list: its beginning, one record each (the packet as received), its end.
    virtual void OnCharListBegin() = 0;
    virtual void AddCharacter(const QelPacketView& packet) = 0;
    virtual void GotoSelectChar() = 0;
    // The zone server accepted the selected character (its id).
    virtual void OnGameStartAccepted(uint32_t characterId) = 0;
    virtual void ReceiveDeleteCharacter(uint32_t characterId) = 0;
    virtual void StartDeleteWait(uint32_t characterId, uint16_t minutes) = 0;
    virtual void ReceiveDeleteCancel(uint32_t characterId, bool result) = 0;
    virtual void ReceivePenalty(const QelPacketView& packet) = 0;
    virtual void ReceiveAllianceLimit(uint32_t kind, bool on) = 0;
    // The results of setting, changing and clearing a character password.
    virtual void ReceiveSetPasswordResult(const QelPacketView& packet) = 0;
    virtual void ReceiveChangePasswordResult(const QelPacketView& packet) = 0;
    virtual void ReceiveClearPasswordResult(const QelPacketView& packet) = 0;
    // Mode 0 enter, 1 set, 2 deletion cancel; the purpose goes on to the movie.
    virtual void OpenCharPassword(int32_t mode, int32_t purpose) = 0;
    // The zone server's public key for the character-password requests (a 148-byte blob).
    virtual void ReceivePasswordKey(const uint8_t* blob, size_t bytes) = 0;
    // Installs the lobby's callback on a message dialog that shows a server error.
    virtual void SettingErrorMsgDlgCallBack(QelGuiMsgDlg* dialog) = 0;

    // Set while a request the player made waits for the zone server's answer.
    uint8_t m_bSelectionSent = 0;
    // The logged-in marker: set once the server list begins, it lets the lobby's keep-alive
    // go out. The confirmation of the exit dialog after a failed forward clears it.
    uint8_t m_bLoggedIn = 0;
};
