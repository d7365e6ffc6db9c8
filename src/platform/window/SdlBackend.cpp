/*
 * Runs the window system on SDL2. Each HWND gets an SDL window, and two maps turn handles into SDL
 * windows and SDL window ids back into handles. Pump drains SDL's event queue into the input
 * translator's calls, holding a key-down back until the text it types arrives so both become one
 * key message. Wait and Wake block on and interrupt SDL's event wait through a user event
 * registered in Start, which also hooks the termination watch and the message-box presenter.
 * Cursor shapes (animated ones advanced by the pump), clipboard, display modes and gamma also go
 * through SDL; Stop releases what Start and later calls created.
 */
#include "platform/window/SdlBackend.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/Keyboard.h"
#include "platform/process/Process.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "platform/window/Backend.h"
#include "platform/window/Cursor.h"
#include "platform/window/InputTranslator.h"
#include "platform/window/TerminationWatch.h"
#include "platform/window/Window.h"
#include "platform/window/WindowInternal.h"

namespace plat::detail {
namespace {

// A virtual-key code plus the extended-key flag that the key messages carry in lParam. vk 0 means
// the key has no mapping.
struct KeyCode {
    uint8_t vk;
    bool extended;
};

// The platform's physical keys as the client's virtual keys. The keypad types digits with
// Num Lock on and moves the caret with it off, as it does on the client's home system.
KeyCode KeyOf(SDL_Scancode sc, bool numLock) {
    // SDL's letter scan codes are contiguous and letter virtual keys equal uppercase ASCII, so an
    // offset maps them. For example, SDL_SCANCODE_C is A plus 2, giving 'C'.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return {uint8_t('A' + (sc - SDL_SCANCODE_A)), false};
    // SDL places 0 after 9 while the virtual keys run '0' to '9', so only 1 to 9 use the offset
    // and 0 has its own case below.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return {uint8_t('1' + (sc - SDL_SCANCODE_1)), false};
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return {uint8_t(VK_F1 + (sc - SDL_SCANCODE_F1)), false};
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) return {uint8_t(0x7C + (sc - SDL_SCANCODE_F13)), false};
    // The keypad's 1 to 9 are contiguous in SDL. With Num Lock off, kOff is indexed from KP_1:
    // KP_7 gives i = 6 and VK_HOME, and KP_8 gives VK_UP.
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) {
        static constexpr uint8_t kOff[] = {VK_END, VK_DOWN, VK_NEXT, VK_LEFT, VK_CLEAR, VK_RIGHT, VK_HOME, VK_UP, VK_PRIOR};
        const int i = sc - SDL_SCANCODE_KP_1;
        // Keypad navigation keys report extended false while the arrow-block keys below report
        // true. This lets the same VK_UP from KP_8 and from the Up arrow be told apart by the
        // extended flag.
        return {numLock ? uint8_t(VK_NUMPAD1 + i) : kOff[i], false};
    }
    switch (sc) {
    case SDL_SCANCODE_0: return {'0', false};
    case SDL_SCANCODE_RETURN: return {VK_RETURN, false};
    case SDL_SCANCODE_ESCAPE: return {VK_ESCAPE, false};
    case SDL_SCANCODE_BACKSPACE: return {VK_BACK, false};
    case SDL_SCANCODE_TAB: return {VK_TAB, false};
    case SDL_SCANCODE_SPACE: return {VK_SPACE, false};
    case SDL_SCANCODE_MINUS: return {VK_OEM_MINUS, false};
    case SDL_SCANCODE_EQUALS: return {VK_OEM_PLUS, false};
    case SDL_SCANCODE_LEFTBRACKET: return {VK_OEM_4, false};
    case SDL_SCANCODE_RIGHTBRACKET: return {VK_OEM_6, false};
    case SDL_SCANCODE_BACKSLASH: return {VK_OEM_5, false};
    case SDL_SCANCODE_NONUSHASH: return {VK_OEM_5, false};
    case SDL_SCANCODE_SEMICOLON: return {VK_OEM_1, false};
    case SDL_SCANCODE_APOSTROPHE: return {VK_OEM_7, false};
    case SDL_SCANCODE_GRAVE: return {VK_OEM_3, false};
    case SDL_SCANCODE_COMMA: return {VK_OEM_COMMA, false};
    case SDL_SCANCODE_PERIOD: return {VK_OEM_PERIOD, false};
    case SDL_SCANCODE_SLASH: return {VK_OEM_2, false};
    case SDL_SCANCODE_NONUSBACKSLASH: return {VK_OEM_102, false};
    case SDL_SCANCODE_CAPSLOCK: return {VK_CAPITAL, false};
    case SDL_SCANCODE_PRINTSCREEN: return {VK_SNAPSHOT, true};
    case SDL_SCANCODE_SCROLLLOCK: return {VK_SCROLL, false};
    case SDL_SCANCODE_PAUSE: return {VK_PAUSE, false};
    case SDL_SCANCODE_INSERT: return {VK_INSERT, true};
    case SDL_SCANCODE_HOME: return {VK_HOME, true};
    case SDL_SCANCODE_PAGEUP: return {VK_PRIOR, true};
    case SDL_SCANCODE_DELETE: return {VK_DELETE, true};
    case SDL_SCANCODE_END: return {VK_END, true};
    case SDL_SCANCODE_PAGEDOWN: return {VK_NEXT, true};
    case SDL_SCANCODE_RIGHT: return {VK_RIGHT, true};
    case SDL_SCANCODE_LEFT: return {VK_LEFT, true};
    case SDL_SCANCODE_DOWN: return {VK_DOWN, true};
    case SDL_SCANCODE_UP: return {VK_UP, true};
    case SDL_SCANCODE_NUMLOCKCLEAR: return {VK_NUMLOCK, true};
    case SDL_SCANCODE_KP_DIVIDE: return {VK_DIVIDE, true};
    case SDL_SCANCODE_KP_MULTIPLY: return {VK_MULTIPLY, false};
    case SDL_SCANCODE_KP_MINUS: return {VK_SUBTRACT, false};
    case SDL_SCANCODE_KP_PLUS: return {VK_ADD, false};
    // Keypad Enter shares VK_RETURN with the main Enter key and differs only by the extended flag.
    case SDL_SCANCODE_KP_ENTER: return {VK_RETURN, true};
    case SDL_SCANCODE_KP_0: return {numLock ? VK_NUMPAD0 : VK_INSERT, false};
    case SDL_SCANCODE_KP_PERIOD: return {numLock ? VK_DECIMAL : VK_DELETE, false};
    case SDL_SCANCODE_KP_EQUALS: return {VK_OEM_PLUS, false};
    case SDL_SCANCODE_APPLICATION: return {VK_APPS, true};
    case SDL_SCANCODE_HELP: return {VK_HELP, false};
    case SDL_SCANCODE_SELECT: return {VK_SELECT, false};
    case SDL_SCANCODE_EXECUTE: return {VK_EXECUTE, false};
    case SDL_SCANCODE_SLEEP: return {VK_SLEEP, true};
    case SDL_SCANCODE_MUTE: return {VK_VOLUME_MUTE, true};
    case SDL_SCANCODE_VOLUMEUP: return {VK_VOLUME_UP, true};
    case SDL_SCANCODE_VOLUMEDOWN: return {VK_VOLUME_DOWN, true};
    case SDL_SCANCODE_AUDIONEXT: return {VK_MEDIA_NEXT_TRACK, true};
    case SDL_SCANCODE_AUDIOPREV: return {VK_MEDIA_PREV_TRACK, true};
    case SDL_SCANCODE_AUDIOSTOP: return {VK_MEDIA_STOP, true};
    case SDL_SCANCODE_AUDIOPLAY: return {VK_MEDIA_PLAY_PAUSE, true};
    case SDL_SCANCODE_MAIL: return {VK_LAUNCH_MAIL, true};
    case SDL_SCANCODE_AC_SEARCH: return {VK_BROWSER_SEARCH, true};
    case SDL_SCANCODE_AC_HOME: return {VK_BROWSER_HOME, true};
    case SDL_SCANCODE_AC_BACK: return {VK_BROWSER_BACK, true};
    case SDL_SCANCODE_AC_FORWARD: return {VK_BROWSER_FORWARD, true};
    case SDL_SCANCODE_AC_STOP: return {VK_BROWSER_STOP, true};
    case SDL_SCANCODE_AC_REFRESH: return {VK_BROWSER_REFRESH, true};
    case SDL_SCANCODE_AC_BOOKMARKS: return {VK_BROWSER_FAVORITES, true};
    // Each modifier keeps its side: right Ctrl and right Alt are extended, while both Shift keys
    // are not.
    case SDL_SCANCODE_LCTRL: return {VK_LCONTROL, false};
    case SDL_SCANCODE_LSHIFT: return {VK_LSHIFT, false};
    case SDL_SCANCODE_LALT: return {VK_LMENU, false};
    case SDL_SCANCODE_LGUI: return {VK_LWIN, true};
    case SDL_SCANCODE_RCTRL: return {VK_RCONTROL, true};
    case SDL_SCANCODE_RSHIFT: return {VK_RSHIFT, false};
    case SDL_SCANCODE_RALT: return {VK_RMENU, true};
    case SDL_SCANCODE_RGUI: return {VK_RWIN, true};
    case SDL_SCANCODE_LANG1: return {VK_HANGUL, false};
    case SDL_SCANCODE_LANG2: return {VK_HANJA, false};
    case SDL_SCANCODE_INTERNATIONAL4: return {VK_CONVERT, false};
    case SDL_SCANCODE_INTERNATIONAL5: return {VK_NONCONVERT, false};
    // Unmapped keys give vk 0, which callers treat as no key at all.
    default: return {0, false};
    }
}

// The set-1 scan code that the key messages carry for a key.
uint8_t ScanOf(SDL_Scancode sc, uint8_t vk) {
    // Keypad keys keep their own scan code whatever Num Lock makes of them.
    switch (sc) {
    // The keypad keys and the right Ctrl, right Alt and keypad Enter keys get fixed codes. Their
    // virtual keys are shared with other keys (VK_RETURN, VK_UP and so on), so MapVirtualKeyW on
    // the vk would give the other key's code.
    case SDL_SCANCODE_KP_7: return 0x47; case SDL_SCANCODE_KP_8: return 0x48; case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_4: return 0x4B; case SDL_SCANCODE_KP_5: return 0x4C; case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_1: return 0x4F; case SDL_SCANCODE_KP_2: return 0x50; case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_0: return 0x52; case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_KP_ENTER: return 0x1C; case SDL_SCANCODE_RCTRL: return 0x1D; case SDL_SCANCODE_RALT: return 0x38;
    // Every other key takes its scan code from its virtual key.
    default: return uint8_t(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    }
}

// Only these cursor ids have SDL equivalents; any other id shows the arrow.
SDL_SystemCursor SystemCursorOf(uint32_t id) {
    switch (id) {
    case IDC_IBEAM: return SDL_SYSTEM_CURSOR_IBEAM;
    case IDC_WAIT: return SDL_SYSTEM_CURSOR_WAIT;
    case IDC_CROSS: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case IDC_SIZEALL: return SDL_SYSTEM_CURSOR_SIZEALL;
    case IDC_NO: return SDL_SYSTEM_CURSOR_NO;
    case IDC_HAND: return SDL_SYSTEM_CURSOR_HAND;
    default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

// Lossy, so a title or text that is not valid UTF-16 still converts.
std::string Utf8(std::u16string_view s) { return Utf16ToUtf8Lossy(s); }

// A null string or invalid UTF-8 gives an empty string.
std::u16string Utf16(const char* s) {
    auto r = Utf8ToUtf16(s ? s : "");
    return r ? *r : std::u16string();
}

// SDL counts the caret of a composition in code points; the messages count UTF-16 units.
int32_t UnitsBefore(const std::u16string& text, int32_t codePoints) {
    int32_t units = 0;
    for (int32_t cp = 0; cp < codePoints && size_t(units) < text.size(); ++cp) {
        const char16_t u = text[size_t(units)];
        units += (u >= 0xD800 && u <= 0xDBFF && size_t(units) + 1 < text.size()) ? 2 : 1;
    }
    return units;
}

// SDL's video drivers that draw into memory only.
bool ShowsNothing(const char* driver) { return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0; }

// Keeps its state only for the thread that calls Pump. The atomic wakePending_ is the one field
// meant to be touched from other threads.
class SdlBackend final : public WindowBackend {
public:
    WindowBackendKind Kind() const override { return WindowBackendKind::Sdl; }

    bool Start() override {
        // The application, not SDL, decides when closing the last window ends anything; the close
        // arrives as OnCloseRequested.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
        SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        // SDL would turn SIGINT and SIGTERM into a quit event that a modal loop (a dialog
        // nobody answers) never looks at: SIGINT keeps its own meaning, and SIGTERM goes
        // through the termination watch, which a second signal gets past.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            OutputDebugStringA(std::string("[SdlBackend::Start] ") + SDL_GetError() + "\n");
            return false;
        }
        // Without a display SDL falls back to drivers that show nothing to anyone; a window
        // there would wait for input that never comes. Only a driver asked for by name runs.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        // An offscreen driver is accepted only when SDL_VIDEODRIVER names exactly that driver.
        if (driver && ShowsNothing(driver) && !(asked && std::strcmp(asked, driver) == 0)) {
            OutputDebugStringA(std::string("[SdlBackend::Start] no display: SDL2 has only its '") + driver +
                               "' driver\n");
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            return false;
        }
        // Two consecutive user event types: one that only wakes the wait and one that carries a
        // termination request.
        wakeEvent_ = SDL_RegisterEvents(2);
        terminateEvent_ = wakeEvent_ + 1;
        // The callback only pushes an event; the request is handled on the pumping thread when
        // Handle sees terminateEvent_.
        StartTerminationWatch([type = terminateEvent_] {
            SDL_Event e{};
            e.type = type;
            SDL_PushEvent(&e);
        });
        // The previous presenter is kept so that Stop can restore it and ShowBox can fall back to
        // it.
        previousPresenter_ = SetMessageBoxPresenter(
            [this](std::u16string_view text, std::u16string_view caption, uint32_t style) {
                return ShowBox(text, caption, style);
            });
        // Text input is on from the start, so key presses are followed by SDL_TEXTINPUT events
        // that Handle merges into the key message.
        SDL_StartTextInput();
        return true;
    }

    void Stop() override {
        // The termination watch stops and the presenter is restored before the subsystems quit,
        // because both call into this object and SDL.
        StopTerminationWatch();
        SetMessageBoxPresenter(previousPresenter_);
        for (auto& [id, w] : windows_) SDL_DestroyWindow(w);
        windows_.clear();
        handles_.clear();
        for (auto& [id, c] : cursors_) SDL_FreeCursor(c);
        cursors_.clear();
        animation_.reset();
        // Frame cursors may be null where ColourCursor failed, so each one is checked before
        // freeing.
        for (auto& [id, frames] : frames_)
            for (SDL_Cursor* c : frames)
                if (c) SDL_FreeCursor(c);
        frames_.clear();
        SDL_StopTextInput();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }

    bool CreateNative(HWND hwnd, std::u16string_view title, const RECT& client, bool popup) override {
        // Windows are created hidden and appear only through SetShowState. A popup is borderless;
        // any other window is resizable.
        uint32_t flags = SDL_WINDOW_HIDDEN | (popup ? SDL_WINDOW_BORDERLESS : SDL_WINDOW_RESIZABLE);
        // The client rectangle is used directly as the SDL window position and size.
        SDL_Window* w = SDL_CreateWindow(Utf8(title).c_str(), client.left, client.top, client.right - client.left,
                                         client.bottom - client.top, flags);
        if (!w) {
            OutputDebugStringA(std::string("[SdlBackend::CreateNative] ") + SDL_GetError() + "\n");
            return false;
        }
        windows_[hwnd] = w;
        handles_[SDL_GetWindowID(w)] = hwnd;
        ApplyFullScreen(w, client, popup);
        return true;
    }

    void DestroyNative(HWND hwnd) override {
        auto it = windows_.find(hwnd);
        if (it == windows_.end()) return;
        // The id is read while the SDL window still exists, then both maps lose the window.
        handles_.erase(SDL_GetWindowID(it->second));
        SDL_DestroyWindow(it->second);
        windows_.erase(it);
    }

    void SetTitle(HWND hwnd, std::u16string_view title) override {
        if (SDL_Window* w = Native(hwnd)) SDL_SetWindowTitle(w, Utf8(title).c_str());
    }

    void SetPlacement(HWND hwnd, const RECT& client, bool popup, bool resizable) override {
        SDL_Window* w = Native(hwnd);
        if (!w) return;
        SDL_SetWindowBordered(w, popup ? SDL_FALSE : SDL_TRUE);
        SDL_SetWindowResizable(w, resizable ? SDL_TRUE : SDL_FALSE);
        // In full screen SDL sizes the window to the desktop, so the requested size and position
        // are applied only when windowed.
        if (!ApplyFullScreen(w, client, popup)) {
            SDL_SetWindowSize(w, client.right - client.left, client.bottom - client.top);
            SDL_SetWindowPosition(w, client.left, client.top);
        }
    }

    void SetShowState(HWND hwnd, ShowState state, bool activate) override {
        SDL_Window* w = Native(hwnd);
        if (!w) return;
        switch (state) {
        case ShowState::Hidden: SDL_HideWindow(w); break;
        case ShowState::Minimized: SDL_MinimizeWindow(w); break;
        case ShowState::Maximized: SDL_ShowWindow(w); SDL_MaximizeWindow(w); break;
        case ShowState::Normal:
            SDL_ShowWindow(w);
            // Restores only a window that is minimized or maximized; a normal window is just
            // shown.
            if (SDL_GetWindowFlags(w) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) SDL_RestoreWindow(w);
            break;
        }
        // Hidden and minimized windows are never raised or given focus, even when activate is set.
        if (activate && state != ShowState::Hidden && state != ShowState::Minimized) {
            SDL_RaiseWindow(w);
            SDL_SetWindowInputFocus(w);
        }
    }

    void PresentPixels(HWND hwnd, const uint32_t* pixels, int32_t width, int32_t height) override {
        SDL_Window* w = Native(hwnd);
        // A dialog's image goes straight to the window system: no GL renderer behind the
        // window's surface.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_Surface* target = w ? SDL_GetWindowSurface(w) : nullptr;
        if (!target || !pixels || width <= 0 || height <= 0) return;
        // Wraps the caller's pixels with a pitch of width * 4 bytes, without copying them. The
        // blit copies them to the window's top-left corner, clipped to the window's surface.
        SDL_Surface* image = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32,
                                                                width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!image) return;
        SDL_BlitSurface(image, nullptr, target, nullptr);
        SDL_FreeSurface(image);
        SDL_UpdateWindowSurface(w);
    }

    void Pump() override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) Handle(e);
        FlushKey();
        AnimateCursor();
    }

    void Wait(uint32_t timeoutMs) override {
        // The all-ones timeout waits without limit. Both calls pass a null event, so the event
        // stays queued for the next Pump.
        if (timeoutMs == 0xFFFFFFFFu)
            SDL_WaitEvent(nullptr);
        else
            SDL_WaitEventTimeout(nullptr, int(timeoutMs));
    }

    void Wake() override {
        // At most one wake event is queued at a time. For example, ten posts between two pumps
        // push one event, and Handle clears the flag when that event comes out.
        if (wakePending_.exchange(true)) return;
        SDL_Event e{};
        e.type = wakeEvent_;
        SDL_PushEvent(&e);
    }

    DisplayMode Desktop() override {
        SDL_DisplayMode m{};
        // If the display query fails, a fixed mode is reported. Depth is always reported as 32,
        // and a refresh rate of 0 is reported as 60.
        if (SDL_GetDesktopDisplayMode(0, &m) != 0) return DisplayMode{1024, 768, 32, 60};
        return DisplayMode{uint32_t(m.w), uint32_t(m.h), 32, uint32_t(m.refresh_rate ? m.refresh_rate : 60)};
    }

    std::vector<DisplayMode> DisplayModes() override {
        std::vector<DisplayMode> modes;
        const int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode m{};
            if (SDL_GetDisplayMode(0, i, &m) == 0)
                modes.push_back(DisplayMode{uint32_t(m.w), uint32_t(m.h), 32, uint32_t(m.refresh_rate ? m.refresh_rate : 60)});
        }
        return modes;
    }

    void WarpMouse(POINT screen) override { SDL_WarpMouseGlobal(screen.x, screen.y); }
    void CaptureMouse(bool on) override { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }

    void SetCursorShape(uint32_t systemCursor) override {
        shape_ = systemCursor;
        animation_.reset();
        // Shape 0 sets no cursor, and UpdatePointer hides the pointer.
        if (systemCursor) {
            if (auto created = FindCreatedCursor(systemCursor); created && !created->frames.empty()) {
                // A created cursor shows its frames in the sequence at its rates, timed from
                // now on the platform clock; the pump moves it on.
                std::vector<SDL_Cursor*>& frames = frames_[systemCursor];
                // A created cursor's frames are turned into SDL cursors once and reused; frames_
                // keeps them until Stop.
                if (frames.empty())
                    for (const AnimatedCursorFrame& f : created->frames) frames.push_back(ColourCursor(f));
                animation_ = Animation{std::move(created), GetTickCount64(), 0};
                animation_->shown = AnimatedCursorFrameAt(*animation_->cursor, 0);
                if (SDL_Cursor* c = frames[animation_->shown]) SDL_SetCursor(c);
            } else {
                // System cursors are created once per id and cached in cursors_.
                SDL_Cursor*& c = cursors_[systemCursor];
                if (!c) c = SDL_CreateSystemCursor(SystemCursorOf(systemCursor));
                if (c) SDL_SetCursor(c);
            }
        }
        UpdatePointer();
    }

    // -1 means no animated cursor is showing.
    int32_t ShownCursorFrame() override { return animation_ ? int32_t(animation_->shown) : -1; }

    void ShowPointer(bool show) override {
        pointerShown_ = show;
        UpdatePointer();
    }

    bool SetClipboardText(const std::u16string& text) override {
        // Remembers the UTF-8 copy so the SDL_CLIPBOARDUPDATE that follows can be recognised as
        // this backend's own update.
        ownClipboard_ = Utf8(text);
        return SDL_SetClipboardText(ownClipboard_->c_str()) == 0;
    }

    std::optional<std::u16string> ClipboardText() override {
        // No text gives nullopt, while text that is not valid UTF-8 gives an empty string.
        if (!SDL_HasClipboardText()) return std::nullopt;
        char* t = SDL_GetClipboardText();
        std::u16string s = Utf16(t);
        SDL_free(t);
        return s;
    }

    void SetTextInput(bool on) override {
        if (on) SDL_StartTextInput(); else SDL_StopTextInput();
    }

    void SetTextInputRect(const RECT& client, HWND) override {
        SDL_Rect r{client.left, client.top, client.right - client.left, client.bottom - client.top};
        SDL_SetTextInputRect(&r);
    }

    void ClearComposition() override {
        SDL_ClearComposition();
        // After this, the next SDL_TEXTINPUT can again join a pending key.
        composing_ = false;
    }

    bool NativeX11Window(HWND hwnd, void** display, unsigned long* window) override {
        SDL_Window* w = Native(hwnd);
        return w && SdlX11Handles(w, display, window);
    }

    bool SetGammaRamp(HWND hwnd, const uint16_t* red, const uint16_t* green, const uint16_t* blue) override {
        SDL_Window* w = Native(hwnd);
        return w && SDL_SetWindowGammaRamp(w, red, green, blue) == 0;
    }

private:
    SDL_Window* Native(HWND hwnd) {
        auto it = windows_.find(hwnd);
        return it == windows_.end() ? nullptr : it->second;
    }

    HWND HandleOf(uint32_t windowId) {
        auto it = handles_.find(windowId);
        return it == handles_.end() ? nullptr : it->second;
    }

    // A popup over the whole desktop is the full-screen window: borderless, desktop-sized.
    bool ApplyFullScreen(SDL_Window* w, const RECT& client, bool popup) {
        // For example, on a 1920x1080 desktop, a popup with client {0, 0, 1920, 1080} goes full
        // screen. A popup of {0, 0, 800, 600}, or any non-popup, is set windowed.
        const DisplayMode d = Desktop();
        const bool full = popup && client.left <= 0 && client.top <= 0 && client.right >= int32_t(d.width) &&
                          client.bottom >= int32_t(d.height);
        SDL_SetWindowFullscreen(w, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        return full;
    }

    // The pointer is visible only when it is wanted and a shape other than 0 is set.
    void UpdatePointer() { SDL_ShowCursor(pointerShown_ && shape_ != 0 ? SDL_ENABLE : SDL_DISABLE); }

    // Builds the surface over the frame's pixels without copying them; the surface can be freed
    // once SDL_CreateColorCursor has made its cursor. The result is null on failure.
    static SDL_Cursor* ColourCursor(const AnimatedCursorFrame& f) {
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(f.argb.data()), int(f.width),
                                                                  int(f.height), 32, int(f.width * 4),
                                                                  SDL_PIXELFORMAT_ARGB8888);
        if (!surface) return nullptr;
        SDL_Cursor* c = SDL_CreateColorCursor(surface, f.hotX, f.hotY);
        SDL_FreeSurface(surface);
        return c;
    }

    // Shows the frame the animated cursor has reached, when it changed.
    void AnimateCursor() {
        if (!animation_) return;
        // The frame comes from the milliseconds since SetCursorShape started the animation, and
        // SDL_SetCursor runs only when the frame changes.
        const uint32_t frame = AnimatedCursorFrameAt(*animation_->cursor, GetTickCount64() - animation_->start);
        if (frame == animation_->shown) return;
        animation_->shown = frame;
        // shape_ is the id the frames were stored under in SetCursorShape; missing or null frames
        // are skipped.
        const std::vector<SDL_Cursor*>& frames = frames_[shape_];
        if (frame < frames.size() && frames[frame]) SDL_SetCursor(frames[frame]);
    }

    void FlushKey() {
        if (!pendingKey_) return;
        // The key is copied and the slot cleared before OnKey runs, so anything OnKey sets off
        // finds no key pending.
        const PendingKey k = *pendingKey_;
        pendingKey_.reset();
        OnKey(k.vk, k.scan, k.extended, true, k.text);
    }

    void Handle(const SDL_Event& e) {
        // A key press and the text it types arrive as two events; they become one message.
        if (pendingKey_ && !(e.type == SDL_TEXTINPUT && !composing_)) FlushKey();
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const KeyCode k = KeyOf(e.key.keysym.scancode, (e.key.keysym.mod & KMOD_NUM) != 0);
            // Unmapped keys send nothing and leave no pending key, so their text arrives through
            // OnText.
            if (!k.vk) break;
            const uint8_t scan = ScanOf(e.key.keysym.scancode, k.vk);
            if (e.type == SDL_KEYUP) {
                OnKey(k.vk, scan, k.extended, false, std::nullopt);
            } else {
                // Key-downs always start with empty text; the text is filled in if a TEXTINPUT
                // comes next.
                pendingKey_ = PendingKey{k.vk, scan, k.extended, std::u16string()};
            }
            break;
        }
        case SDL_TEXTINPUT: {
            const std::u16string text = Utf16(e.text.text);
            if (pendingKey_ && !composing_) {
                pendingKey_->text = text;
                FlushKey();
            } else {
                // Text with no pending key, or arriving during a composition, is the committed
                // result and ends the composition.
                composing_ = false;
                OnText(text);
            }
            break;
        }
        case SDL_TEXTEDITING: {
            const std::u16string text = Utf16(e.edit.text);
            // An empty editing text ends the composition, so the next TEXTINPUT is again joined to
            // a key press.
            composing_ = !text.empty();
            const int32_t start = UnitsBefore(text, e.edit.start);
            // start and length are in code points and become UTF-16 units. For example, with
            // "a😀b", start 1 and length 1 give caret 1 and selection 2.
            OnTextEditing(text, start, UnitsBefore(text, e.edit.start + e.edit.length) - start);
            break;
        }
        case SDL_TEXTEDITING_EXT: {
            const std::u16string text = Utf16(e.editExt.text);
            // SDL allocates the text of this event, and the receiver must free it.
            SDL_free(e.editExt.text);
            composing_ = !text.empty();
            const int32_t start = UnitsBefore(text, e.editExt.start);
            OnTextEditing(text, start, UnitsBefore(text, e.editExt.start + e.editExt.length) - start);
            break;
        }
        case SDL_MOUSEMOTION:
            // Motion synthesised from touch is dropped. Real motion reports its relative movement
            // as raw input before the window move.
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            OnRawMouseMotion(e.motion.xrel, e.motion.yrel);
            OnMouseMove(HandleOf(e.motion.windowID), POINT{e.motion.x, e.motion.y});
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            MouseButton b;
            switch (e.button.button) {
            case SDL_BUTTON_LEFT: b = MouseButton::Left; break;
            case SDL_BUTTON_RIGHT: b = MouseButton::Right; break;
            case SDL_BUTTON_MIDDLE: b = MouseButton::Middle; break;
            case SDL_BUTTON_X1: b = MouseButton::X1; break;
            case SDL_BUTTON_X2: b = MouseButton::X2; break;
            // Other buttons are ignored, and the whole event is dropped.
            default: return;
            }
            OnMouseButton(HandleOf(e.button.windowID), b, e.type == SDL_MOUSEBUTTONDOWN, POINT{e.button.x, e.button.y});
            break;
        }
        case SDL_MOUSEWHEEL: {
            int x = 0, y = 0;
            // The wheel event has no position, so the pointer position comes from
            // SDL_GetMouseState.
            SDL_GetMouseState(&x, &y);
            // preciseY scales to WHEEL_DELTA units, so one notch (1.0) gives 120 and half a notch
            // gives 60. Flipped devices are negated so that positive still means away from the
            // user.
            int32_t delta = int32_t(e.wheel.preciseY * WHEEL_DELTA);
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
            OnMouseWheel(HandleOf(e.wheel.windowID), delta, POINT{x, y});
            break;
        }
        case SDL_WINDOWEVENT:
            HandleWindowEvent(e.window);
            break;
        case SDL_QUIT:
            OnSessionEnding(false);
            break;
        case SDL_CLIPBOARDUPDATE: {
            // Our own copy comes back as an update too; the watchers heard of it already.
            if (ownClipboard_) {
                char* t = SDL_GetClipboardText();
                const bool own = t && *ownClipboard_ == t;
                SDL_free(t);
                ownClipboard_.reset();
                if (own) break;
            }
            OnClipboardChanged();
            break;
        }
        default:
            // User event types are fixed only at run time, so they cannot be case labels.
            if (e.type == wakeEvent_) wakePending_ = false;
            if (e.type == terminateEvent_) {
                TerminationTaken();
                OnSessionEnding(false);
            }
            break;
        }
    }

    void HandleWindowEvent(const SDL_WindowEvent& we) {
        HWND hwnd = HandleOf(we.windowID);
        SDL_Window* w = Native(hwnd);
        // Events for windows that have no handle here are ignored.
        if (!w) return;
        switch (we.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED: OnExposed(hwnd); break;
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            int x = 0, y = 0, cw = 0, ch = 0;
            SDL_GetWindowPosition(w, &x, &y);
            SDL_GetWindowSize(w, &cw, &ch);
            // Moves and size changes both report the window's screen position and client size as
            // one rectangle.
            OnMovedOrResized(hwnd, RECT{x, y, x + cw, y + ch});
            break;
        }
        case SDL_WINDOWEVENT_MINIMIZED: OnMinimized(hwnd); break;
        case SDL_WINDOWEVENT_MAXIMIZED: OnMaximized(hwnd); break;
        case SDL_WINDOWEVENT_RESTORED: OnRestored(hwnd); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: OnFocus(hwnd, true); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: OnFocus(hwnd, false); break;
        case SDL_WINDOWEVENT_CLOSE: OnCloseRequested(hwnd); break;
        default: break;
        }
    }

    int ShowBox(std::u16string_view text, std::u16string_view caption, uint32_t style) {
        // The modal scope lasts until the box is answered or fails.
        const ModalScope modal;
        const std::string t = Utf8(text), c = Utf8(caption);
        SDL_MessageBoxButtonData buttons[2]{};
        int count = 1;
        // The low nibble of style picks the buttons; any value other than OK/Cancel or Yes/No
        // gives a single OK button that Enter and Escape both press.
        switch (style & 0xF) {
        case kMbOkCancel:
            buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kIdOk, "OK"};
            buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdCancel, "Cancel"};
            count = 2;
            break;
        case kMbYesNo:
            buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kIdYes, "Yes"};
            buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdNo, "No"};
            count = 2;
            break;
        default:
            buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdOk, "OK"};
            break;
        }
        uint32_t flags = SDL_MESSAGEBOX_INFORMATION;
        // The next nibble picks the icon; any value other than error or warning shows the box as
        // information.
        if ((style & 0xF0) == kMbIconError) flags = SDL_MESSAGEBOX_ERROR;
        if ((style & 0xF0) == kMbIconWarning) flags = SDL_MESSAGEBOX_WARNING;
        const SDL_MessageBoxData data{flags, nullptr, c.c_str(), t.c_str(), count, buttons, nullptr};
        int pressed = -1;
        // A closed box with no button pressed counts as a failure too.
        if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) {
            // No box could be shown: the caption and text still reach the log.
            OutputDebugStringA(std::string("[SdlBackend::ShowBox] ") + SDL_GetError() + "\n");
            if (previousPresenter_) return previousPresenter_(text, caption, style);
            OutputDebugStringA("[MessageBox] " + c + ": " + t + "\n");
            // With no previous presenter, the box answers as if its first button had been pressed.
            return (style & 0xF) == kMbYesNo ? kIdYes : kIdOk;
        }
        return pressed;
    }

    // A key-down waiting for the TEXTINPUT that carries its text.
    struct PendingKey {
        uint8_t vk;
        uint8_t scan;
        bool extended;
        std::u16string text;
    };

    // windows_ and handles_ are kept in step by CreateNative and DestroyNative, one keyed by
    // handle and one by SDL window id.
    std::map<HWND, SDL_Window*> windows_;
    std::map<uint32_t, HWND> handles_;
    // System cursors by cursor id, created on first use and freed in Stop.
    std::map<uint32_t, SDL_Cursor*> cursors_;
    // The colour cursors of each created cursor's frames, and the one being shown.
    std::map<uint32_t, std::vector<SDL_Cursor*>> frames_;
    // The animated cursor being shown, the tick when it started, and the frame index last set.
    struct Animation {
        std::shared_ptr<const AnimatedCursor> cursor;
        uint64_t start = 0;
        uint32_t shown = 0;
    };
    std::optional<Animation> animation_;
    std::optional<PendingKey> pendingKey_;
    // True while an input method shows a composition, so that its result goes to OnText instead of
    // a pending key.
    bool composing_ = false;
    uint32_t shape_ = IDC_ARROW;
    bool pointerShown_ = true;
    // The text this backend last put on the clipboard, until the next clipboard update is checked.
    std::optional<std::string> ownClipboard_;
    uint32_t wakeEvent_ = 0;
    uint32_t terminateEvent_ = 0;
    // Atomic because Wake can run on whichever thread posts to the UI thread, while Handle clears
    // it on the pumping thread.
    std::atomic<bool> wakePending_{false};
    // The presenter that was in place before Start, restored by Stop and used when SDL cannot show
    // a box.
    MessageBoxPresenter previousPresenter_;
};

}  // namespace

// The backend is returned unstarted; nothing touches SDL until Start.
std::unique_ptr<WindowBackend> MakeSdlBackend() { return std::make_unique<SdlBackend>(); }

// The value is taken as an SDL scan code, whose numbering follows USB keyboard usages. The outputs
// are written only when the function returns true.
bool VirtualKeyOfPlatformKey(int usbUsage, bool numLock, uint8_t* vk, uint8_t* scan, bool* extended) {
    // Values outside SDL's scan-code range are rejected before the cast.
    if (usbUsage <= SDL_SCANCODE_UNKNOWN || usbUsage >= SDL_NUM_SCANCODES) return false;
    const SDL_Scancode sc = SDL_Scancode(usbUsage);
    const KeyCode k = KeyOf(sc, numLock);
    if (!k.vk) return false;
    *vk = k.vk;
    *scan = ScanOf(sc, k.vk);
    *extended = k.extended;
    return true;
}

}  // namespace plat::detail
