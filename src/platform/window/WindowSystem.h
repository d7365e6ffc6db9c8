#pragma once
// Starting the window system, and what it tells about the screen. The backend is chosen at
// start-up: SDL2 opens real windows (on a desktop, or under Xvfb), the headless backend
// keeps windows in memory and takes its input from a script (tests, and machines without a
// display). Either way the client sees the same windows, messages and input.
#include <cstdint>
#include <vector>

#include "platform/window/WinTypes.h"

namespace plat {

enum class WindowBackendKind { None, Auto, Sdl, Headless };

// Starts the window system on the calling thread, which becomes the thread that takes in
// the platform's input (it must be the thread that creates the windows). Auto takes SDL2
// when a display can be opened and headless otherwise; the environment variable
// QEL_WINDOW_BACKEND ("sdl" or "headless") decides for Auto. False, with a log line, when
// the chosen backend cannot start or the system runs already.
bool StartWindowSystem(WindowBackendKind kind);
// Destroys the remaining windows and stops the backend.
void StopWindowSystem();
WindowBackendKind ActiveWindowBackend();  // None when not started

int GetSystemMetrics(int index);

// The X11 display connection and window id under a window of the SDL2 backend, for the
// render device's OpenGL context; false on the headless backend or for an unknown window.
bool GetNativeX11Window(HWND hwnd, void** display, unsigned long* window);
// Sets the gamma ramp (256 entries each) of the display showing the window; false where
// the platform has none.
bool SetWindowGammaRamp(HWND hwnd, const uint16_t* red, const uint16_t* green, const uint16_t* blue);

struct DisplayMode {
    uint32_t width;
    uint32_t height;
    uint32_t bitsPerPixel;
    uint32_t refreshRate;
};
// The desktop's mode, as the render device sees it: always 32 bits. The screen's own depth
// (GetDeviceCaps with BITSPIXEL) is 32 too on SDL2; the headless backend can be given
// another (headless::SetDesktopDepth).
bool GetDesktopDisplayMode(DisplayMode* mode);
// The modes the display offers, in the platform's order; empty without a display.
std::vector<DisplayMode> GetDisplayModes();

// Device contexts exist here only to be asked for the screen's capabilities.
using HDC = uintptr_t;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int VREFRESH = 116;
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
int GetDeviceCaps(HDC dc, int index);

struct DEVMODEW {
    uint32_t dmFields;
    uint32_t dmBitsPerPel;
    uint32_t dmPelsWidth;
    uint32_t dmPelsHeight;
    uint32_t dmDisplayFrequency;
};
constexpr uint32_t DM_BITSPERPEL = 0x00040000;
constexpr uint32_t DM_PELSWIDTH = 0x00080000;
constexpr uint32_t DM_PELSHEIGHT = 0x00100000;
constexpr uint32_t DM_DISPLAYFREQUENCY = 0x00400000;
constexpr uint32_t CDS_FULLSCREEN = 0x00000004;
constexpr int32_t DISP_CHANGE_SUCCESSFUL = 0;
constexpr int32_t DISP_CHANGE_BADMODE = -2;
constexpr uint32_t ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu;
// Answers only the current settings (ENUM_CURRENT_SETTINGS) of the one display (`device`
// null): the desktop's size, depth and refresh rate, with their field bits.
bool EnumDisplaySettingsW(const char16_t* device, uint32_t modeNum, DEVMODEW* mode);
// Size and rate are never changed: a request for other ones is refused. The depth changes
// only where the backend allows it (the headless backend records the change); the restore
// (null) always succeeds and gives the desktop its own depth back.
int32_t ChangeDisplaySettingsW(const DEVMODEW* mode, uint32_t flags);

}  // namespace plat
