/*
 * Creates a popup window of the given client size at the origin for the engine to run on. The
 * headless window system is started only when no backend is active, and started_ records whether
 * that start succeeded. The class's procedure offers each message to hook_ first and falls back to
 * the default processing when there is no hook or the hook gives no answer.
 */
#include "enginerun/EngineWindow.h"

#include "platform/window/WinMessages.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace enginerun {

namespace {
constexpr char16_t kClass[] = u"EngineRunWindow";
}

EngineWindow::EngineWindow(uint32_t clientWidth, uint32_t clientHeight) {
    if (plat::ActiveWindowBackend() == plat::WindowBackendKind::None)
        started_ = plat::StartWindowSystem(plat::WindowBackendKind::Headless);
    plat::WNDCLASSEXW cls{};
    cls.style = plat::CS_DBLCLKS;
    cls.lpszClassName = kClass;
    cls.lpfnWndProc = [this](plat::HWND h, uint32_t m, plat::WPARAM wp, plat::LPARAM lp) {
        if (hook_)
            if (const std::optional<plat::LRESULT> answer = hook_(h, m, wp, lp)) return *answer;
        return plat::DefWindowProcW(h, m, wp, lp);
    };
    plat::RegisterClassExW(cls);
    hwnd_ = plat::CreateWindowExW(0, kClass, u"enginerun", plat::WS_POPUP, 0, 0, int32_t(clientWidth),
                                  int32_t(clientHeight), nullptr, 0, 0, nullptr);
}

EngineWindow::~EngineWindow() {
    if (hwnd_) plat::DestroyWindow(hwnd_);
    plat::UnregisterClassW(kClass);
    // Stopped only when this object started the system, so a system that was already running stays
    // up.
    if (started_) plat::StopWindowSystem();
}

}  // namespace enginerun
