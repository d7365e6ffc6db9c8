#pragma once
// The SDL2 window backend: real windows on a desktop or under Xvfb.
#include <cstdint>
#include <memory>

namespace plat::detail {
class WindowBackend;
std::unique_ptr<WindowBackend> MakeSdlBackend();
// The virtual key, set-1 scan code and extended bit of a physical key that the platform
// names by its USB HID usage (SDL's scancode); false for keys the client has no code for.
bool VirtualKeyOfPlatformKey(int usbUsage, bool numLock, uint8_t* vk, uint8_t* scan, bool* extended);
}  // namespace plat::detail
