#pragma once
// The count-box dialog: asks how many items of a stack a split moves (the manager's one
// dialog of its kind, the window "CountBoxDlg" on the main movie). A split carries its count
// in one byte, so the largest count it offers is 255.
#include <cstdint>
#include <functional>

#include "game/gui/QelGuiBaseDlg.h"
#include "game/gui/QelGuiCountBox.h"

class QelGuiCountBoxDlg : public QelGuiBaseDlg {
public:
    using Callback = std::function<void(int32_t result, QelGuiCountBoxDlg* dialog)>;
    static constexpr uint16_t kLargestSplit = 255;

    explicit QelGuiCountBoxDlg(QelGuiWindowMgr* owner, const MoString& textKey = MoString());

    // The name "CountBoxDlg", every count and the pending split 0, initialised.
    void Init() override;
    void Open(bool registerWindow, int32_t fadeTimeMs) override;
    void Close() override;
    // The Enter key, while open.
    int32_t OnCountBoxOk() override;
    // "Close", "Plus@n", "Minus@n", "Ok@n" (the count the box shows).
    void OnActionScriptCallback(const MoString& command, const char* arguments) override;

    void SetCount(uint16_t count);
    uint16_t GetCount() const { return m_nCount; }
    void SetMinimum(uint16_t minimum) { m_nMinimum = minimum; }
    // A maximum above 255 is taken as 255.
    void SetMaximum(uint16_t maximum) { m_nMaximum = maximum > kLargestSplit ? kLargestSplit : maximum; }
    uint16_t GetMinimum() const { return m_nMinimum; }
    uint16_t GetMaximum() const { return m_nMaximum; }
    // Stores the split and opens the dialog.
    void OpenForSplit(uint32_t sourcePlace, uint16_t sourceX, uint16_t sourceY, uint32_t targetPlace, uint16_t targetX,
                      uint16_t targetY);
    uint32_t GetSourcePlace() const { return m_Move.sourcePlace; }
    uint32_t GetTargetPlace() const { return m_Move.targetPlace; }

    bool HasResultCallback() const override { return static_cast<bool>(m_Callback); }
    void CallResult(int32_t code) override {
        Callback callback = m_Callback;
        if (callback) callback(code, this);
    }
    void ClearResultCallback() override { m_Callback = nullptr; }

    Callback m_Callback;

private:
    uint16_t m_nCount = 0;
    uint16_t m_nMinimum = 0;
    uint16_t m_nMaximum = 0;
    QelGuiItemMove m_Move;
};
