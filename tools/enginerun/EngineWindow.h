#pragma once
// The application window enginerun and the engine tests start the engine on: a window of
// the headless window system with a client area of the given size, whose class takes double
// clicks. A message hook, when given, sees every message first; an answer it gives is the
// window's, otherwise the default processing runs.
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/window/WinTypes.h"

namespace enginerun {

class EngineWindow {
public:
    using MessageHook =
        std::function<std::optional<plat::LRESULT>(plat::HWND, uint32_t, plat::WPARAM, plat::LPARAM)>;

    // Starts the headless window system unless a window system runs already.
    EngineWindow(uint32_t clientWidth = 1024, uint32_t clientHeight = 768);
    ~EngineWindow();
    EngineWindow(const EngineWindow&) = delete;
    EngineWindow& operator=(const EngineWindow&) = delete;

    plat::HWND Handle() const { return hwnd_; }
    void SetMessageHook(MessageHook hook) { hook_ = std::move(hook); }

private:
    plat::HWND hwnd_ = nullptr;
    bool started_ = false;
    MessageHook hook_;
};

}  // namespace enginerun
