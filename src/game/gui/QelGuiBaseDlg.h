#pragma once
// The base of the interface's dialogs (message, input and count-box dialogs): two live marks
// that every operation checks, the text the dialog shows, a serial from a process-wide
// counter, the result callback's argument with its kind, a tag that callers who own several
// dialogs set to find theirs again, and a time-out that answers 8 and closes.
//
// Each dialog class keeps its own result callback (typed on its class); the base reaches it
// through the three hooks below, so the time-out and FireCallback work for every dialog.
#include <cstdint>

#include "common/string/MoString.h"
#include "engine/world/QelActionScriptCallback.h"
#include "game/gui/QelGuiBaseWindow.h"

class QelWorld;

class QelGuiBaseDlg : public QelGuiBaseWindow {
public:
    static constexpr uint32_t kLiveMark1 = 0x85274136;
    static constexpr uint32_t kLiveMark2 = 0x12378945;
    // Argument kinds: the dialog itself when no argument is set, an item that must still
    // exist when a button is pressed, and the default.
    static constexpr int32_t kArgDialog = 0;
    static constexpr int32_t kArgItem = 1;
    static constexpr int32_t kArgDefault = 4;
    // Result codes the callbacks see.
    static constexpr int32_t kResultOk = 0;
    static constexpr int32_t kResultCancel = 1;
    static constexpr int32_t kResultThird = 5;
    static constexpr int32_t kResultReplaced = 7;
    static constexpr int32_t kResultTimeOut = 8;
    static constexpr uint32_t kTimeOutMs = 60000;

    QelGuiBaseDlg(QelGuiWindowMgr* owner, const MoString& textKey);
    ~QelGuiBaseDlg() override;

    // Both live marks intact.
    bool IsAlive() const { return m_LiveMark[0] == kLiveMark1 && m_LiveMark[1] == kLiveMark2; }
    // Clears the marks, as a dangling dialog would show them (the registry skips such a dialog).
    void DamageLiveMarks() { m_LiveMark[0] = m_LiveMark[1] = 0; }

    // Calls the result callback with (1, dialog) when a question is still pending (the second
    // callback word set), then stores `pending` there.
    void FireCallback(uintptr_t pending);
    // The argument is forgotten and the element leaves the interface root container.
    virtual void Release();
    // The time-out: answer 8 and close once the deadline has passed.
    void Update() override;
    // The deadline now + 60000 ms.
    void SetTimeOut();
    uint32_t GetTimeOut() const { return m_nTimeOut; }
    void ClearTimeOut() { m_nTimeOut = 0; }

    const MoString& GetText() const { return m_strTextKey; }
    void SetText(const MoString& text) { m_strTextKey = text; }
    uint16_t GetSerial() const { return m_nSerial; }

    // The argument a callback reads through the dialog, and its kind.
    void SetCallbackArg(void* argument, int32_t kind) {
        m_pCallbackArg = argument;
        m_nArgKind = kind;
    }
    // An item argument is kept by its key and found again when a button is pressed.
    void SetItemArg(uint32_t itemKey) {
        m_pCallbackArg = nullptr;
        m_nItemKey = itemKey;
        m_nArgKind = kArgItem;
    }
    void* GetCallbackArg() const { return m_pCallbackArg; }
    int32_t GetArgKind() const { return m_nArgKind; }
    uint32_t GetItemKey() const { return m_nItemKey; }
    void SetTag(int32_t tag) { m_nTag = tag; }
    int32_t GetTag() const { return m_nTag; }

    // How often the dialog was opened (a callback that reopens it is seen by the caller).
    uint32_t GetOpenCount() const { return m_nOpenCount; }

    // The result callback's hooks: whether there is one, a call with the code, forgetting it.
    virtual bool HasResultCallback() const = 0;
    virtual void CallResult(int32_t code) = 0;
    virtual void ClearResultCallback() = 0;

    // The process-wide dialog counter, and the counter of the modeless dialogs' window names.
    static uint16_t s_nSerialCounter;
    static int32_t s_nModelessCounter;

protected:
    // The own movie's command handler: the movie's commands reach OnDialogCallback.
    class Handler : public QelActionScriptCallback {
    public:
        explicit Handler(QelGuiBaseDlg* dialog) : dialog_(dialog) {}
        bool OnActionScriptCallback(QelFlashMovie* movie, const char* command, const char* arguments) override {
            return dialog_->OnDialogCallback(movie, command, arguments);
        }

    private:
        QelGuiBaseDlg* dialog_;
    };

    QelWorld* World() const;
    // Loads the dialog's own movie (window name "ModalLess_%d" first) and gives it the
    // dialog settings; "Initialize Fail" under the function and line when none loads.
    bool LoadOwnMovie(const char* name, QelFlashMovie*& movie, const char16_t* function, int line);
    // Lets the own movie go, when the world still holds it.
    void ReleaseOwnMovie(QelFlashMovie*& movie);
    // The own movie when the world still holds it, else null.
    QelFlashMovie* LiveMovie(QelFlashMovie* movie) const;

    // Counts an opening; the dialogs' Open calls it.
    void NoteOpened() { ++m_nOpenCount; }
    // The dialog stops being the one a newer message replaces (before its time-out answer).
    virtual void DropFocus() {}

    // The manager's two modal bytes: the message dialog up, an input dialog focused.
    void SetMessageUp(bool up);
    void SetInputFocus(bool focus);

    Handler m_Handler{this};
    uint32_t m_LiveMark[2] = {kLiveMark1, kLiveMark2};
    MoString m_strTextKey;
    uint16_t m_nSerial = 0;
    // The input dialog's text callback is set, or a question is pending (FireCallback).
    uintptr_t m_nSecondCallback = 0;
    int32_t m_nReserved = 0;
    void* m_pCallbackArg = nullptr;
    int32_t m_nArgKind = kArgDefault;
    int32_t m_nTag = -1;
    // The key of an item argument (kind 1).
    uint32_t m_nItemKey = 0;
    uint32_t m_nTimeOut = 0;
    // The tick the time-out was set at: the deadline is checked as elapsed time, so a wrap of
    // the tick count changes nothing.
    uint32_t m_nTimeOutStart = 0;
    uint32_t m_nOpenCount = 0;
};
