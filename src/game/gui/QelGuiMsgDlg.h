#pragma once
// The message dialog: a text with up to three buttons (the dialog type chooses them), shown
// in its own small movie "msg_dialog", whose commands it receives itself; without a movie of
// its own it drives the same functions on the main movie. The window manager's registry
// creates it on first use for a text, keeps it and finds it again by that text.
//
// The caller installs the result callback after showing the dialog: it is called with the
// button's code (0 confirmed, 1 cancelled or replaced by a caller's new callback, 5 the third
// button, 7 replaced by a newer message, 8 timed out) and the dialog, through which it reads
// the argument it set.
#include <cstdint>
#include <functional>

#include "game/gui/QelGuiBaseDlg.h"

class QelFlashMovie;

class QelGuiMsgDlg : public QelGuiBaseDlg {
public:
    using Callback = std::function<void(int32_t button, QelGuiMsgDlg* dialog)>;
    // The line of the movie-load failure in the error log.
    static constexpr int kInitializeFailLine = 194;

    // The type is the id the dialog was created for; types 1, 2 and 5 answer 1 on "first".
    explicit QelGuiMsgDlg(QelGuiWindowMgr* owner = nullptr, const MoString& textKey = MoString(), int32_t type = 0);
    ~QelGuiMsgDlg() override;

    // Loads the own movie with the dialog as its command handler and leaves the dialog
    // initialised and closed; "Initialize Fail" in the error log when no movie loads.
    void Init() override;
    void Release() override;
    void Open(bool registerWindow, int32_t fadeTimeMs) override;
    // Only while closing is allowed: the movie's close, the callback and the pending move
    // forgotten, the message-dialog-up byte cleared unless another message dialog is open.
    void Close() override;
    // The Enter key.
    int32_t OnCountBoxOk() override;
    // The movie's commands: "MsgDlg" with the button, "MsgDlgOk", "onCheckField", "StopDragDlg".
    bool OnDialogCallback(QelFlashMovie* movie, const char* command, const char* arguments) override;

    // An item move to send when the player confirms with "second".
    void SetPendingMove(uint32_t sourcePlace, uint16_t sourceX, uint16_t sourceY, uint32_t targetPlace,
                        uint16_t targetX, uint16_t targetY);
    bool HasPendingMove() const { return m_bPendingMove != 0; }

    bool HasResultCallback() const override { return static_cast<bool>(m_Callback); }
    void CallResult(int32_t code) override;
    void ClearResultCallback() override { m_Callback = nullptr; }

    int32_t GetType() const { return m_nType; }
    void SetType(int32_t type) { m_nType = type; }
    bool HasFocus() const { return m_bFocus != 0; }
    void SetFocus(bool focus) { m_bFocus = focus ? 1 : 0; }
    void DropFocus() override { m_bFocus = 0; }
    void SetCloseAllowed(bool allowed) { m_bCloseAllowed = allowed ? 1 : 0; }
    QelFlashMovie* GetOwnMovie() const { return m_pOwnMovie; }
    uint32_t GetMovieSerial() const { return m_nMovieSerial; }

    Callback m_Callback;

private:
    // The movie that the dialog's functions go to: its own, else the main movie.
    QelFlashMovie* TargetMovie() const;
    // The argument rules before a button's callback; false when the item argument is gone.
    bool PrepareArgument();

    QelFlashMovie* m_pOwnMovie = nullptr;
    uint8_t m_bCloseAllowed = 1;
    uint32_t m_nMovieSerial = 0;
    uint8_t m_bFocus = 0;
    uint8_t m_bReservedFlag = 0;
    uint8_t m_bPendingMove = 0;
    uint32_t m_nMoveSourcePlace = 0;
    uint16_t m_nMoveSourceX = 0;
    uint16_t m_nMoveSourceY = 0;
    uint32_t m_nMoveTargetPlace = 0;
    uint16_t m_nMoveTargetX = 0;
    uint16_t m_nMoveTargetY = 0;
    int32_t m_nType = 0;
};
