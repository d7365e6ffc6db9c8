/*
 * Holds the one running window backend and routes the screen and display queries to it.
 * StartWindowSystem picks SDL2 or headless and starts it. It then resets the queue, key states and
 * input translator and records the calling thread as the UI thread, and only after that publishes
 * the backend through an atomic pointer. StopWindowSystem withdraws that pointer before it stops
 * the backend. A mutex orders start against stop, while readers reach the backend through
 * Backend() without locking, and every query gives fixed answers when no backend runs.
 */
#include "platform/window/WindowSystem.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/input/Keyboard.h"
#include "platform/process/Process.h"
#include "platform/sync/Sync.h"
#include "platform/window/Backend.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/InputTranslator.h"
#include "platform/window/SdlBackend.h"
#include "platform/window/Window.h"
#include "platform/window/WindowInternal.h"

namespace plat {
namespace detail {
namespace {

// Orders StartWindowSystem against StopWindowSystem; the query functions never take it.
std::mutex g_startMutex;
// Owns the running backend: non-null exactly while the system runs, and it is what marks the
// system as running already.
std::unique_ptr<WindowBackend> g_backend;
// A lock-free view of g_backend for readers. It is set only after the backend has started and
// cleared before it stops, with release and acquire ordering, so a reader that sees the pointer
// also sees the started state.
std::atomic<WindowBackend*> g_current{nullptr};
// The id of the thread that called StartWindowSystem, or 0 while stopped.
std::atomic<uint32_t> g_uiThread{0};

}  // namespace

WindowBackend* Backend() { return g_current.load(std::memory_order_acquire); }
uint32_t UiThreadId() { return g_uiThread.load(std::memory_order_acquire); }

// These three input hooks do nothing while no backend runs, so they may be called before start or
// after stop.
void PumpPlatformInput() {
    if (WindowBackend* b = Backend()) b->Pump();
}

void WaitPlatformInput(uint32_t timeoutMs) {
    if (WindowBackend* b = Backend()) b->Wait(timeoutMs);
}

void WakePlatformInput() {
    if (WindowBackend* b = Backend()) b->Wake();
}

}  // namespace detail

using namespace detail;

bool StartWindowSystem(WindowBackendKind kind) {
    std::lock_guard lock(g_startMutex);
    if (g_backend) {
        OutputDebugStringA("[StartWindowSystem] the window system runs already\n");
        return false;
    }
    // The environment only refines Auto and never overrides an explicit kind; any other value
    // leaves Auto, which tries SDL2 first.
    if (kind == WindowBackendKind::Auto) {
        const char* chosen = std::getenv("QEL_WINDOW_BACKEND");
        if (chosen && std::strcmp(chosen, "headless") == 0) kind = WindowBackendKind::Headless;
        else if (chosen && std::strcmp(chosen, "sdl") == 0) kind = WindowBackendKind::Sdl;
    }
    std::unique_ptr<WindowBackend> backend;
    // When SDL2's Start fails, Auto drops it and falls through to headless; an explicit Sdl
    // request returns false instead.
    if (kind == WindowBackendKind::Sdl || kind == WindowBackendKind::Auto) {
        backend = MakeSdlBackend();
        if (!backend->Start()) {
            backend.reset();
            if (kind == WindowBackendKind::Sdl) {
                OutputDebugStringA("[StartWindowSystem] SDL2 could not open a display\n");
                return false;
            }
        }
    }
    // Reached for Headless, or for Auto after SDL2 failed to start.
    if (!backend) {
        backend = MakeHeadlessBackend();
        if (!backend->Start()) return false;
    }
    // Input state is reset before the backend is published, so the first pump sees no keys left
    // from an earlier run.
    EnsureQueue();
    ResetKeyStates();
    ResetInputTranslator();
    g_uiThread.store(GetCurrentThreadId(), std::memory_order_release);
    g_backend = std::move(backend);
    // Published last, so Backend() hands out the backend only once it has started and the UI
    // thread is recorded.
    g_current.store(g_backend.get(), std::memory_order_release);
    return true;
}

void StopWindowSystem() {
    std::lock_guard lock(g_startMutex);
    if (!g_backend) return;
    // The calling thread's windows go through DestroyWindow first; any windows still known after
    // that only lose their native part before every record is forgotten.
    for (HWND h : WindowsOfThread(GetCurrentThreadId())) DestroyWindow(h);
    for (HWND h : AllWindows()) g_backend->DestroyNative(h);
    ForgetAllWindows();
    ReleaseCapture();
    // Unpublished before Stop, so calls made through Backend() after this point no longer reach a
    // backend that is being torn down.
    g_current.store(nullptr, std::memory_order_release);
    g_backend->Stop();
    g_backend.reset();
    g_uiThread.store(0, std::memory_order_release);
    ResetKeyStates();
    ResetInputTranslator();
}

WindowBackendKind ActiveWindowBackend() {
    WindowBackend* b = Backend();
    return b ? b->Kind() : WindowBackendKind::None;
}

bool GetDesktopDisplayMode(DisplayMode* mode) {
    if (!mode) return false;
    WindowBackend* b = Backend();
    *mode = b ? b->Desktop() : DisplayMode{1024, 768, 32, 60};
    // The depth is forced to 32 whatever the backend reports; without a backend the desktop reads
    // as 1024x768 at 60 Hz.
    mode->bitsPerPixel = 32;
    return true;
}

int GetSystemMetrics(int index) {
    DisplayMode d;
    GetDesktopDisplayMode(&d);
    switch (index) {
    case SM_CXSCREEN: return int(d.width);
    case SM_CYSCREEN: return int(d.height);
    // The frame, caption and menu metrics are fixed values and are not asked of the backend; an
    // unknown index gives 0.
    case SM_CYCAPTION: return 19;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CYMENU: return 19;
    case SM_CXSIZEFRAME: case SM_CYSIZEFRAME: return 4;
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: return 4;
    default: return 0;
    }
}

HDC GetDC(HWND hwnd) {
    // A null hwnd stands for the screen and gets handle 1, a live window's DC is its own handle,
    // and a window that is gone gets 0.
    if (hwnd && !IsWindow(hwnd)) return 0;
    return hwnd ? reinterpret_cast<HDC>(hwnd) : HDC(1);
}

// GetDC allocates nothing, so releasing only reports whether the handle was non-zero.
int ReleaseDC(HWND, HDC dc) { return dc != 0 ? 1 : 0; }

namespace {
// The screen's own depth, which the headless backend may set to something other than 32; it is 32
// without a backend.
uint32_t ScreenBits() {
    WindowBackend* b = Backend();
    return b ? b->ScreenDepth() : 32;
}
}  // namespace

int GetDeviceCaps(HDC dc, int index) {
    // Every non-zero handle answers the same desktop values; handle 0 answers 0 for every index.
    if (!dc) return 0;
    DisplayMode d;
    GetDesktopDisplayMode(&d);
    switch (index) {
    case HORZRES: return int(d.width);
    case VERTRES: return int(d.height);
    case BITSPIXEL: return int(ScreenBits());
    case VREFRESH: return int(d.refreshRate);
    default: return 0;
    }
}

bool EnumDisplaySettingsW(const char16_t* device, uint32_t modeNum, DEVMODEW* mode) {
    // Only the current mode of the default display is described; a device name or a mode number
    // fails.
    if (device || modeNum != ENUM_CURRENT_SETTINGS || !mode) return false;
    DisplayMode d;
    GetDesktopDisplayMode(&d);
    *mode = DEVMODEW{DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY, ScreenBits(), d.width,
                     d.height, d.refreshRate};
    return true;
}

int32_t ChangeDisplaySettingsW(const DEVMODEW* mode, uint32_t) {
    WindowBackend* b = Backend();
    // A null mode restores the desktop depth and reports success even when no backend runs.
    if (!mode) {
        if (b) b->ChangeScreenDepth(std::nullopt);
        return DISP_CHANGE_SUCCESSFUL;
    }
    DisplayMode d;
    GetDesktopDisplayMode(&d);
    // Width, height and rate are compared only when their field bit is set, and each must equal
    // the current value: asking for 800x600 on a 1024x768 desktop gives DISP_CHANGE_BADMODE.
    if ((mode->dmFields & DM_PELSWIDTH) && mode->dmPelsWidth != d.width) return DISP_CHANGE_BADMODE;
    if ((mode->dmFields & DM_PELSHEIGHT) && mode->dmPelsHeight != d.height) return DISP_CHANGE_BADMODE;
    if ((mode->dmFields & DM_DISPLAYFREQUENCY) && mode->dmDisplayFrequency != d.refreshRate)
        return DISP_CHANGE_BADMODE;
    // A different depth succeeds only when a backend runs and accepts the change; the current
    // depth needs no call at all.
    if ((mode->dmFields & DM_BITSPERPEL) && mode->dmBitsPerPel != ScreenBits() &&
        !(b && b->ChangeScreenDepth(mode->dmBitsPerPel)))
        return DISP_CHANGE_BADMODE;
    return DISP_CHANGE_SUCCESSFUL;
}

std::vector<DisplayMode> GetDisplayModes() {
    WindowBackend* b = Backend();
    return b ? b->DisplayModes() : std::vector<DisplayMode>{};
}

bool GetNativeX11Window(HWND hwnd, void** display, unsigned long* window) {
    WindowBackend* b = Backend();
    return b && b->NativeX11Window(hwnd, display, window);
}

bool SetWindowGammaRamp(HWND hwnd, const uint16_t* red, const uint16_t* green, const uint16_t* blue) {
    WindowBackend* b = Backend();
    return b && b->SetGammaRamp(hwnd, red, green, blue);
}

}  // namespace plat
