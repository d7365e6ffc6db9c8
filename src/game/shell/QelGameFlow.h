#pragma once
// The base of the game's top-level flows: the intro, the lobby (also when it returns to the
// character list) and the game zone. The game object runs exactly one of them at a time and
// calls it through these operations, in this slot order. A flow is created once and kept;
// leaving it does not delete it.
#include <cstdint>

#include "platform/window/WinTypes.h"

class QelGameFlow {
public:
    QelGameFlow() = default;
    virtual ~QelGameFlow() = default;
    QelGameFlow(const QelGameFlow&) = delete;
    QelGameFlow& operator=(const QelGameFlow&) = delete;

    // Operations the game object never calls; the lobby and the zone use their own.
    virtual void PrepareScene() {}
    virtual void FurtherOperation() {}
    virtual bool Enter() = 0;
    virtual void Leave() = 0;
    // Before the engine's update in each frame's render step.
    virtual void RenderStep() = 0;
    // Each frame's logic step.
    virtual void Update() = 0;
    // The flow's message hook: true when it consumed the message.
    virtual bool OnWindowMessage(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) = 0;
    // The background loader's notices: WM_USER + 40, + 41 and + 48 (and the zone-load
    // control's steps when background loading is off).
    virtual void OnLoadingNotice1() {}
    virtual void OnLoadingNotice2() {}
    virtual void OnLoadingNotice3() {}

    // Three values the base keeps for its flows and does not use itself.
    uint32_t m_Value1 = 0;
    uint32_t m_Value2 = 0;
    uint32_t m_Value3 = 0;
};
