#pragma once
// The "retain" window (the exit menu with its choices), as far as the game and the network
// client reach it so far. The interface framework implements it.
#include <cstdint>

class QelGuiRetainSystem {
public:
    virtual ~QelGuiRetainSystem() = default;
    // In its shown state the logout countdown shows inside it ("mc_retain.ShowSubDlg").
    virtual bool IsShown() = 0;
    virtual void ShowSubDlg() = 0;
    virtual void Toggle(int32_t page) = 0;
    // Carries out the choice the player made while the server was asked.
    virtual void DoPendingAction() = 0;
};
