#pragma once
// The input dialog: a title, a text field and OK/cancel, shown in its own small movie
// "InputDlg" (without one, on the main movie while the zone flow runs). The registry opens
// it with two limits the movie receives (the first a length, the second the dialog's id) and
// a numeric-only flag; the caller's text callback gets the entered text with code 0, or an
// empty text with code 1 on cancel.
#include <cstdint>
#include <functional>

#include "game/gui/QelGuiBaseDlg.h"

class QelFlashMovie;

class QelGuiInputDlg : public QelGuiBaseDlg {
public:
    using Callback = std::function<void(int32_t result, QelGuiInputDlg* dialog)>;
    using TextCallback = std::function<void(const MoString& text, int32_t result, QelGuiInputDlg* dialog)>;
    static constexpr int kInitializeFailLine = 780;

    explicit QelGuiInputDlg(QelGuiWindowMgr* owner = nullptr, const MoString& textKey = MoString());
    ~QelGuiInputDlg() override;

    void Init() override;
    void Release() override;
    void Open(bool registerWindow, int32_t fadeTimeMs) override;
    // The movie's close, the text callback forgotten, the keyboard focus back to the main
    // movie.
    void Close() override;
    // The Enter key: 1 with an own movie, else 0.
    int32_t OnCountBoxOk() override;
    // The movie's commands: "…@onInit", "…@ok", "…@cancel", "onCheckField",
    // "TextFucusInput@1" and "TextFucusInput@0".
    bool OnDialogCallback(QelFlashMovie* movie, const char* command, const char* arguments) override;

    void SetTitle(const MoString& title);
    void SetInputText(const MoString& text);
    // The own movie drops the keyboard focus while the dialog holds it.
    void KillFocus();
    void CheckField();

    void SetFirstParam(int32_t value) { m_nFirstParam = value; }
    int32_t GetFirstParam() const { return m_nFirstParam; }
    void SetSecondParam(uint16_t value) { m_nSecondParam = value; }
    uint16_t GetSecondParam() const { return m_nSecondParam; }
    void SetNumericOnly(bool numeric) { m_bNumericOnly = numeric ? 1 : 0; }
    bool IsNumericOnly() const { return m_bNumericOnly != 0; }
    QelFlashMovie* GetOwnMovie() const { return m_pOwnMovie; }

    void SetTextCallback(TextCallback callback) {
        m_TextCallback = std::move(callback);
        m_nSecondCallback = m_TextCallback ? 1 : 0;
    }
    bool HasTextCallback() const { return static_cast<bool>(m_TextCallback); }

    bool HasResultCallback() const override { return static_cast<bool>(m_Callback); }
    void CallResult(int32_t code) override;
    void ClearResultCallback() override { m_Callback = nullptr; }

    Callback m_Callback;

private:
    void CallText(const MoString& text, int32_t result);

    QelFlashMovie* m_pOwnMovie = nullptr;
    int32_t m_nFirstParam = 0;
    uint16_t m_nSecondParam = 0;
    uint8_t m_bNumericOnly = 0;
    TextCallback m_TextCallback;
};
