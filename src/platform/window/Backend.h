#pragma once
// What a window backend does for the window system. The window system keeps the windows'
// state itself; a backend mirrors it on the platform and reports the platform's input to
// the input translator (InputTranslator.h).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/WinTypes.h"
#include "platform/window/WindowSystem.h"

namespace plat::detail {

enum class ShowState { Hidden, Normal, Minimized, Maximized };

class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    virtual WindowBackendKind Kind() const = 0;
    virtual bool Start() = 0;
    virtual void Stop() = 0;

    // `client` is the client area in screen coordinates; `fullScreen` asks for a borderless
    // window over the whole desktop.
    virtual bool CreateNative(HWND hwnd, std::u16string_view title, const RECT& client, bool popup) = 0;
    virtual void DestroyNative(HWND hwnd) = 0;
    virtual void SetTitle(HWND hwnd, std::u16string_view title) = 0;
    // `resizable`: the style has a sizing frame (WS_THICKFRAME).
    virtual void SetPlacement(HWND hwnd, const RECT& client, bool popup, bool resizable) = 0;
    virtual void SetShowState(HWND hwnd, ShowState state, bool activate) = 0;

    // Input.
    virtual void Pump() = 0;
    virtual void Wait(uint32_t timeoutMs) = 0;
    virtual void Wake() = 0;

    virtual DisplayMode Desktop() = 0;
    // The screen's colour depth in bits per pixel, and a change of it (nullopt: back to the
    // depth the desktop had); a backend whose desktop stays at 32 bits refuses other depths.
    virtual uint32_t ScreenDepth() { return 32; }
    virtual bool ChangeScreenDepth(std::optional<uint32_t> bitsPerPixel) {
        return !bitsPerPixel || *bitsPerPixel == 32;
    }
    // The modes the display offers (empty where there is no display).
    virtual std::vector<DisplayMode> DisplayModes() { return {}; }
    virtual void WarpMouse(POINT screen) = 0;
    virtual void CaptureMouse(bool on) = 0;
    // A system cursor id (IDC_*), or 0 for no cursor image.
    virtual void SetCursorShape(uint32_t systemCursor) = 0;
    virtual void ShowPointer(bool show) = 0;
    // The frame of a created cursor being shown, -1 while none is.
    virtual int32_t ShownCursorFrame() { return -1; }

    virtual bool SetClipboardText(const std::u16string& text) = 0;
    virtual std::optional<std::u16string> ClipboardText() = 0;

    // Text input and the platform's input method.
    virtual void SetTextInput(bool on) = 0;
    virtual void SetTextInputRect(const RECT& client, HWND hwnd) = 0;
    virtual void ClearComposition() = 0;

    // Shows an image (0xAARRGGBB rows) in the window's client area: dialog boxes draw
    // themselves this way. A backend without a screen shows nothing.
    virtual void PresentPixels(HWND hwnd, const uint32_t* pixels, int32_t width, int32_t height) {}

    // The native window under a window, for the render device to draw into: the X11
    // display connection and window id. False without one.
    virtual bool NativeX11Window(HWND hwnd, void** display, unsigned long* window) { return false; }
    // Sets the gamma ramp of the display that shows the window; false where it cannot.
    virtual bool SetGammaRamp(HWND hwnd, const uint16_t* red, const uint16_t* green, const uint16_t* blue) {
        return false;
    }
};

WindowBackend* Backend();  // null while the window system is stopped

}  // namespace plat::detail
