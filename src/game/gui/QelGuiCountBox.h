#pragma once
// The base of the count sub-windows that item windows embed to ask how many items of a stack
// to move: it shows the main movie's clip "mc_countbox", keeps the limits, the count and the
// pending move, and turns the clip's commands into command codes for the derived window.
// While a count box is open the window manager remembers it as its current count box.
#include <cstdint>

#include "game/gui/QelGuiBaseWindow.h"

// A pending move of items: the place and cell they come from and go to. The count box and the
// count-box dialog both keep one until their count is chosen.
struct QelGuiItemMove {
    uint32_t sourcePlace = 0;
    uint16_t sourceX = 0;
    uint16_t sourceY = 0;
    uint32_t targetPlace = 0;
    uint16_t targetX = 0;
    uint16_t targetY = 0;
};

class QelGuiCountBox : public QelGuiBaseWindow {
public:
    // The command codes OnCountBoxCommand receives.
    static constexpr int32_t kPlus = 0xC382;
    static constexpr int32_t kMinus = 0xC383;
    static constexpr int32_t kOk = 0xC384;
    static constexpr int32_t kClose = 0xC386;

    explicit QelGuiCountBox(QelGuiWindowMgr* owner);

    // The OK or Enter key, while open.
    int32_t OnCountBoxOk() override;
    // Stores the move, opens the window, shows the clip and becomes the current count box.
    virtual void OpenWithMove(uint32_t sourcePlace, uint16_t sourceX, uint16_t sourceY, uint32_t targetPlace,
                              uint16_t targetX, uint16_t targetY);
    // What the derived window does with a command of the clip.
    virtual void OnCountBoxCommand(int32_t code, uint16_t count) = 0;

    // The clip's command and its fields, as the derived window's OnActionScriptCallback split
    // them at "@": "Close", "Plus@n", "Minus@n", "Ok@n", "onInit".
    void HandleMovieCommand(const MoStringVector& args);
    void SetCount(uint16_t count);
    // The count once initialised, else the minimum.
    uint16_t GetCount() const { return m_bInit ? m_nCount : m_nMinimum; }
    // Minimum 1, maximum as given.
    void SetRange(uint16_t maximum);
    void SetMinimum(uint16_t minimum) { m_nMinimum = minimum; }
    uint16_t GetMinimum() const { return m_nMinimum; }
    uint16_t GetMaximum() const { return m_nMaximum; }
    // The flag passed to the clip on opening.
    void SetOpenFlag(bool flag) { m_bOpenFlag = flag ? 1 : 0; }
    // The clip cleared, and the manager forgets its current count box.
    void Clear();

    uint32_t GetSourcePlace() const { return m_Move.sourcePlace; }
    uint16_t GetSourceX() const { return m_Move.sourceX; }
    uint16_t GetSourceY() const { return m_Move.sourceY; }
    uint32_t GetTargetPlace() const { return m_Move.targetPlace; }
    uint16_t GetTargetX() const { return m_Move.targetX; }
    uint16_t GetTargetY() const { return m_Move.targetY; }

protected:
    uint16_t m_nMinimum = 0;
    uint16_t m_nMaximum = 0;
    QelGuiItemMove m_Move;
    uint16_t m_nCount = 0;
    uint8_t m_bOpenFlag = 0;
};
