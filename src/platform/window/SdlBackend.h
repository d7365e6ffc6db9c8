#pragma once
// The SDL2 window backend: real windows on a desktop or under Xvfb.
#include <cstdint>
#include <memory>

struct SDL_Window;

namespace plat::detail {
class WindowBackend;
std::unique_ptr<WindowBackend> MakeSdlBackend();
// The X11 display connection and window of an SDL window (kept apart: the X11 headers'
// macros clash with the window system's names).
bool SdlX11Handles(SDL_Window* window, void** display, unsigned long* x11Window);
// The virtual key, set-1 scan code and extended bit of a physical key that the platform
// names by its USB HID usage (SDL's scancode); false for keys the client has no code for.
bool VirtualKeyOfPlatformKey(int usbUsage, bool numLock, uint8_t* vk, uint8_t* scan, bool* extended);
}  // namespace plat::detail
