#pragma once
// The application window enginerun and the engine tests start the engine on: a window of
// the headless window system with a client area of the given size.
#include <cstdint>

#include "platform/window/WinTypes.h"

namespace enginerun {

class EngineWindow {
public:
    // Starts the headless window system unless a window system runs already.
    EngineWindow(uint32_t clientWidth = 1024, uint32_t clientHeight = 768);
    ~EngineWindow();
    EngineWindow(const EngineWindow&) = delete;
    EngineWindow& operator=(const EngineWindow&) = delete;

    plat::HWND Handle() const { return hwnd_; }

private:
    plat::HWND hwnd_ = nullptr;
    bool started_ = false;
};

}  // namespace enginerun
