#pragma once
// The lobby flow as the game object sees it: what the flow switch, the close button and a
// lost connection ask of it. The lobby itself (login, server and character screens) builds
// on this and implements these operations.
#include <cstdint>

#include "game/shell/QelGameFlow.h"

class QelGameLobby : public QelGameFlow {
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
};
