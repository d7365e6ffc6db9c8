/*
 * Keeps the window system's own table of classes and windows and carries out the Win32-style calls
 * on it, forwarding placement, visibility, titles and capture to the active backend. Every window
 * is a WindowObject in g_windows, keyed by its handle value and guarded by one recursive mutex, so
 * helpers that lock can run inside sections that already hold it. A window belongs to the thread
 * that created it: sending, dispatching and destroying happen only there, and DestroyWindow drops
 * its queued messages. Client rectangles are kept in screen coordinates, and outer rectangles are
 * derived from the style's frame sizes. A paint request is a per-window flag set by showing,
 * invalidating or resizing, and cleared by validating.
 */
#include "platform/window/Window.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/input/Ime.h"
#include "platform/input/Keyboard.h"
#include "platform/process/Process.h"
#include "platform/sync/Sync.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "platform/window/Backend.h"
#include "platform/window/InputTranslator.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowInternal.h"
#include "platform/window/WindowRegistry.h"

namespace plat {
namespace detail {
namespace {

// One window's record. style keeps only the frame bits; visibility and the minimised or maximised
// state live in visible and state, and GetWindowLongW merges them back.
struct WindowObject {
    HWND handle = nullptr;
    uint32_t thread = 0;
    std::u16string className;
    uint32_t classStyle = 0;
    WindowProc proc;
    std::u16string title;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    RECT client{};  // on the screen
    bool visible = false;
    ShowState state = ShowState::Hidden;
    // Set when the window must be repainted; TakePaintRequest reports it and ValidateRect clears
    // it.
    bool needsPaint = false;
};

// Recursive because functions such as GetShowState and ValidateRect call Find, which locks again
// while the lock is already held.
std::recursive_mutex g_mutex;
std::map<std::u16string, WNDCLASSEXW> g_classes;
// Shared pointers let a caller keep using a record after DestroyWindow has erased it from the map.
std::map<uintptr_t, std::shared_ptr<WindowObject>> g_windows;
// Handles are handed out in steps of 4 from here and never reused, so an old handle misses the map
// instead of naming a new window.
uintptr_t g_nextHandle = 0x10010;
HWND g_active = nullptr;
HWND g_capture = nullptr;
// Written only by SetLastCursorPos and SetCursorPos; GetCursorPos reads nothing else.
POINT g_cursor{0, 0};

// Frame sizes of the classic look the client was laid out for.
constexpr int kCaption = 19;
constexpr int kSizeFrame = 4;
constexpr int kFixedFrame = 3;
constexpr int kMenu = 19;

// Takes the lock itself and returns a shared record, or null for an unknown or destroyed handle.
std::shared_ptr<WindowObject> Find(HWND h) {
    std::lock_guard lock(g_mutex);
    auto it = g_windows.find(reinterpret_cast<uintptr_t>(h));
    return it == g_windows.end() ? nullptr : it->second;
}

// Frame insets of a style as left, top, right and bottom. WS_CAPTION is two bits, and the caption
// height is added only when both are set. Example: WS_OVERLAPPEDWINDOW has a thick frame and a
// caption, giving {4, 23, 4, 4}; a popup has none.
RECT FrameOf(uint32_t style) {
    if (style & WS_POPUP) return RECT{0, 0, 0, 0};
    const int frame = (style & WS_THICKFRAME) ? kSizeFrame : ((style & WS_CAPTION) ? kFixedFrame : 0);
    const int caption = (style & WS_CAPTION) == WS_CAPTION ? kCaption : 0;
    return RECT{frame, frame + caption, frame, frame};
}

// Callers hold g_mutex, since the client rectangle is read here.
RECT OuterOf(const WindowObject& w) {
    const RECT f = FrameOf(w.style);
    return RECT{w.client.left - f.left, w.client.top - f.top, w.client.right + f.right,
                w.client.bottom + f.bottom};
}

bool IsPopup(const WindowObject& w) { return (w.style & WS_POPUP) != 0; }

// This thread's last key-down message as it was queued, with any text the platform gave for it.
thread_local QueuedMessage t_lastKey;

bool IsKeyDownMessage(uint32_t m) { return m == WM_KEYDOWN || m == WM_SYSKEYDOWN; }

}  // namespace

uint32_t WindowThreadId(HWND hwnd) {
    auto w = Find(hwnd);
    return w ? w->thread : 0;
}

// Thread id 0 stands for an unknown window, so it never matches.
bool IsWindowOfThread(HWND hwnd, uint32_t threadId) { return WindowThreadId(hwnd) == threadId && threadId != 0; }

// Returns the first visible window of the thread that needs paint, in handle order, or null. The
// flag is not cleared here, so the same window comes back until it is validated.
HWND TakePaintRequest(uint32_t threadId, HWND filter) {
    std::lock_guard lock(g_mutex);
    for (auto& [id, w] : g_windows)
        if (w->thread == threadId && w->needsPaint && w->visible && (!filter || filter == w->handle))
            return w->handle;
    return nullptr;
}

// Sends WM_NCHITTEST with the screen point, then WM_SETCURSOR with the hit-test answer and the
// mouse message packed in lParam. Both are skipped while any window holds the capture, and for
// wheel messages.
void SendMouseRetrievalMessages(const MSG& msg) {
    if (GetCapture() || msg.message == WM_MOUSEWHEEL) return;
    const LRESULT hit = SendMessageW(msg.hwnd, WM_NCHITTEST, 0, MAKELPARAM(msg.pt.x, msg.pt.y));
    SendMessageW(msg.hwnd, WM_SETCURSOR, WPARAM(msg.hwnd), MAKELPARAM(int32_t(hit), int32_t(msg.message)));
}

bool WindowClassHasDoubleClicks(HWND hwnd) {
    auto w = Find(hwnd);
    return w && (w->classStyle & CS_DBLCLKS);
}

LRESULT CallWindowProcedure(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hwnd);
    if (!w || !w->proc) return 0;
    WindowProc proc = w->proc;  // a copy: the procedure may destroy its own window
    return proc(hwnd, message, wParam, lParam);
}

// Only key-down messages are kept, which is what TranslateMessage looks up.
void RememberKeyText(const QueuedMessage& qm) {
    if (IsKeyDownMessage(qm.msg.message)) t_lastKey = qm;
}

POINT LastCursorPos() {
    std::lock_guard lock(g_mutex);
    return g_cursor;
}

void SetLastCursorPos(POINT pt) {
    std::lock_guard lock(g_mutex);
    g_cursor = pt;
}

ShowState GetShowState(HWND hwnd) {
    std::lock_guard lock(g_mutex);
    auto w = Find(hwnd);
    return w ? w->state : ShowState::Hidden;
}

// Hidden is the only invisible state; a minimised window stays visible.
void NoteShowState(HWND hwnd, ShowState state) {
    std::lock_guard lock(g_mutex);
    if (auto w = Find(hwnd)) {
        w->state = state;
        w->visible = state != ShowState::Hidden;
    }
}

// Only a change of width or height counts as a resize, and it marks the window for paint only when
// the class has CS_HREDRAW or CS_VREDRAW. Example: moving an 800x600 client leaves needsPaint
// alone, while resizing it to 1024x768 sets it.
void NoteClientRect(HWND hwnd, const RECT& client) {
    std::lock_guard lock(g_mutex);
    if (auto w = Find(hwnd)) {
        const bool resized = (client.right - client.left) != (w->client.right - w->client.left) ||
                             (client.bottom - client.top) != (w->client.bottom - w->client.top);
        w->client = client;
        if (resized && (w->classStyle & (CS_HREDRAW | CS_VREDRAW))) w->needsPaint = true;
    }
}

// The origin is the screen position of the client area's top-left corner; ScreenToClient and
// ClientToScreen shift by it.
bool ClientOrigin(HWND hwnd, POINT* origin) {
    auto w = Find(hwnd);
    if (!w) return false;
    std::lock_guard lock(g_mutex);
    *origin = POINT{w->client.left, w->client.top};
    return true;
}

// g_active changes only here and when a window is destroyed or all are forgotten; GetActiveWindow
// and GetForegroundWindow report it.
void NoteActiveWindow(HWND hwnd) {
    std::lock_guard lock(g_mutex);
    g_active = hwnd;
}

void MarkNeedsPaint(HWND hwnd) {
    std::lock_guard lock(g_mutex);
    if (auto w = Find(hwnd)) w->needsPaint = true;
}

std::vector<HWND> WindowsOfThread(uint32_t threadId) {
    std::lock_guard lock(g_mutex);
    std::vector<HWND> out;
    for (auto& [id, w] : g_windows)
        if (w->thread == threadId) out.push_back(w->handle);
    return out;
}

std::vector<HWND> AllWindows() {
    std::lock_guard lock(g_mutex);
    std::vector<HWND> out;
    for (auto& [id, w] : g_windows) out.push_back(w->handle);
    return out;
}

// Drops every window at once, without WM_DESTROY or any call to the backend. IME contexts and
// registry entries are released first, outside the lock.
void ForgetAllWindows() {
    std::vector<HWND> left = AllWindows();
    for (HWND h : left) ForgetImeContext(h);
    RegistryRemoveAll();
    std::lock_guard lock(g_mutex);
    g_windows.clear();
    g_active = nullptr;
    g_capture = nullptr;
}

}  // namespace detail

using namespace detail;

// A class needs a name and a procedure. A second registration of the same name is refused, and the
// first one stays.
bool RegisterClassExW(const WNDCLASSEXW& cls) {
    if (cls.lpszClassName.empty() || !cls.lpfnWndProc) {
        OutputDebugStringA("[RegisterClassExW] a class needs a name and a window procedure\n");
        return false;
    }
    std::lock_guard lock(g_mutex);
    if (!g_classes.emplace(cls.lpszClassName, cls).second) {
        OutputDebugStringA("[RegisterClassExW] class already registered\n");
        return false;
    }
    return true;
}

bool UnregisterClassW(std::u16string_view className) {
    std::lock_guard lock(g_mutex);
    return g_classes.erase(std::u16string(className)) != 0;
}

HWND CreateWindowExW(uint32_t exStyle, std::u16string_view className, std::u16string_view title,
                     uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                     HWND parent, uintptr_t menu, uintptr_t instance, void* param) {
    WindowBackend* backend = Backend();
    if (!backend) {
        OutputDebugStringA("[CreateWindowExW] the window system is not started\n");
        return nullptr;
    }
    // With the SDL backend only the UI thread may create windows; with any other backend the
    // calling thread becomes the owner.
    if (backend->Kind() == WindowBackendKind::Sdl && GetCurrentThreadId() != UiThreadId()) {
        OutputDebugStringA("[CreateWindowExW] windows are created on the thread that started the window system\n");
        return nullptr;
    }
    auto w = std::make_shared<WindowObject>();
    {
        std::lock_guard lock(g_mutex);
        auto cls = g_classes.find(std::u16string(className));
        if (cls == g_classes.end()) {
            OutputDebugStringA("[CreateWindowExW] unknown window class\n");
            return nullptr;
        }
        w->className = cls->second.lpszClassName;
        w->classStyle = cls->second.style;
        w->proc = cls->second.lpfnWndProc;
        // The handle is taken under the lock, so a later failure still uses up that number.
        w->handle = reinterpret_cast<HWND>(g_nextHandle);
        g_nextHandle += 4;
    }
    w->thread = GetCurrentThreadId();
    w->title = std::u16string(title);
    // The state bits are dropped here and applied below through ShowWindow, which keeps visible
    // and state in step.
    w->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w->exStyle = exStyle;
    const DisplayMode desk = backend->Desktop();
    // Width and height default to three quarters of the desktop, and the position to centred.
    // Example: on a 1920x1080 desktop a framed window gets 1440x810 at (240, 135). y is replaced
    // only when x is CW_USEDEFAULT.
    if (width == CW_USEDEFAULT || width <= 0) width = int32_t(desk.width * 3 / 4);
    if (height == CW_USEDEFAULT || height <= 0) height = int32_t(desk.height * 3 / 4);
    if (x == CW_USEDEFAULT) {
        // A popup starts at the screen's corner; a framed window is centred.
        x = (style & WS_POPUP) ? 0 : (int32_t(desk.width) - width) / 2;
        y = (style & WS_POPUP) ? 0 : (int32_t(desk.height) - height) / 2;
    }
    const RECT f = FrameOf(w->style);
    // x, y, width and height give the outer rectangle; the client is inset by the frame and
    // clamped to zero size when the frame is larger.
    w->client = RECT{x + f.left, y + f.top, x + width - f.right, y + height - f.bottom};
    if (w->client.right < w->client.left) w->client.right = w->client.left;
    if (w->client.bottom < w->client.top) w->client.bottom = w->client.top;
    EnsureQueue();
    {
        std::lock_guard lock(g_mutex);
        // The window is published before the backend makes its native window, and withdrawn if the
        // backend refuses.
        g_windows[reinterpret_cast<uintptr_t>(w->handle)] = w;
    }
    if (!backend->CreateNative(w->handle, w->title, w->client, IsPopup(*w))) {
        std::lock_guard lock(g_mutex);
        g_windows.erase(reinterpret_cast<uintptr_t>(w->handle));
        OutputDebugStringA("[CreateWindowExW] the platform refused the window\n");
        return nullptr;
    }
    RegistryPut(w->handle, w->className, w->title);
    // WS_MAXIMIZE picks a maximised show, and WS_MINIMIZE is not applied.
    if (style & WS_VISIBLE) ShowWindow(w->handle, (style & WS_MAXIMIZE) ? SW_MAXIMIZE : SW_SHOW);
    return w->handle;
}

bool DestroyWindow(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w) return false;
    if (w->thread != GetCurrentThreadId()) {
        OutputDebugStringA("[DestroyWindow] a window is destroyed by its own thread\n");
        return false;
    }
    // WM_DESTROY must go before the record is erased, since SendMessageW refuses handles it cannot
    // find.
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    if (WindowBackend* b = Backend()) b->DestroyNative(hwnd);
    RegistryRemove(hwnd);
    ForgetImeContext(hwnd);
    {
        std::lock_guard lock(g_mutex);
        g_windows.erase(reinterpret_cast<uintptr_t>(hwnd));
        if (g_active == hwnd) g_active = nullptr;
        if (g_capture == hwnd) g_capture = nullptr;
    }
    // Messages still queued for the window go with it.
    RemoveQueued(w->thread, [hwnd](const QueuedMessage& m) { return m.msg.hwnd == hwnd; });
    return true;
}

bool IsWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

// A message with no window, or for another thread's window, is dropped with 0.
LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    if (!IsWindowOfThread(msg->hwnd, GetCurrentThreadId())) return 0;
    return CallWindowProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Calls the procedure directly and never queues, so a window of another thread gets nothing and
// the caller gets 0.
LRESULT SendMessageW(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    const uint32_t thread = WindowThreadId(hwnd);
    if (thread == 0) return 0;
    if (thread != GetCurrentThreadId()) {
        OutputDebugStringA("[SendMessageW] refused: the window belongs to another thread\n");
        return 0;
    }
    return CallWindowProcedure(hwnd, message, wParam, lParam);
}

// Any message not handled below, and any unknown window, gives 0.
LRESULT DefWindowProcW(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hwnd);
    if (!w) return 0;
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT:
        ValidateRect(hwnd, nullptr);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    // A screen point inside the half-open client rectangle is HTCLIENT; anything else, the frame
    // included, is HTNOWHERE.
    case WM_NCHITTEST: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        std::lock_guard lock(g_mutex);
        const RECT& c = w->client;
        return (pt.x >= c.left && pt.x < c.right && pt.y >= c.top && pt.y < c.bottom) ? HTCLIENT : HTNOWHERE;
    }
    case WM_SETCURSOR:
        return 0;  // the class has no cursor of its own: the cursor stays as it was set
    // Answering 1 lets the end of the session go ahead.
    case WM_QUERYENDSESSION:
        return 1;
    case WM_SYSKEYDOWN:
        // Bit 29 of lParam is the context code, set while Alt is down, so only Alt+F4 becomes
        // SC_CLOSE.
        if (wParam == VK_F4 && (lParam & (1 << 29))) SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSKEYUP:
        if (wParam == VK_MENU || wParam == VK_F10) SendMessageW(hwnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
        return 0;
    case WM_SYSCHAR:
        // Alt+character would pick a menu; the window has none.
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are masked off, so 0xF061 is handled as SC_CLOSE. That sends WM_CLOSE,
        // which by default destroys the window. SC_KEYMENU falls through and does nothing.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        default: break;
        }
        return 0;
    // Each UTF-16 unit of the result, a surrogate half included, is posted as its own WM_IME_CHAR
    // with lParam 1.
    case WM_IME_COMPOSITION:
        // The system's input-method window types the result as WM_IME_CHAR messages.
        if (lParam & GCS_RESULTSTR)
            for (char16_t c : ImeResultString(hwnd)) PostMessageW(hwnd, WM_IME_CHAR, c, 1);
        return 0;
    case WM_IME_CHAR:
        // Input-method text then reaches the procedure as WM_CHAR, the same way typed keys do.
        PostMessageW(hwnd, WM_CHAR, wParam, lParam);
        return 0;
    default:
        return 0;
    }
}

// Returns false for anything but key messages, and true for key-up without posting. A key-down
// posts one WM_CHAR, or one WM_SYSCHAR for WM_SYSKEYDOWN, per UTF-16 unit of its text, with the
// key's lParam. A key with no text posts nothing.
bool TranslateMessage(const MSG* msg) {
    if (!msg) return false;
    const uint32_t m = msg->message;
    if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN && m != WM_KEYUP && m != WM_SYSKEYUP) return false;
    if (!IsKeyDownMessage(m)) return true;
    std::u16string text;
    const MSG& last = t_lastKey.msg;
    // The remembered text is used only when this is the very message RememberKeyText kept, down to
    // its time.
    if (t_lastKey.hasKeyText && last.hwnd == msg->hwnd && last.message == m && last.wParam == msg->wParam &&
        last.lParam == msg->lParam && last.time == msg->time) {
        text = t_lastKey.keyText;
    } else {
        // Otherwise the text is worked out from the virtual key and the modifiers. The high bit of
        // GetKeyState means held; the low bit of Caps Lock and Num Lock means on.
        auto held = [](int vk) { return (GetKeyState(vk) & 0x8000) != 0; };
        text = KeyCharacters(uint8_t(msg->wParam), held(VK_SHIFT), held(VK_CONTROL), held(VK_MENU),
                             GetKeyState(VK_CAPITAL) & 1, GetKeyState(VK_NUMLOCK) & 1);
    }
    const uint32_t charMessage = m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    for (char16_t c : text) PostMessageW(msg->hwnd, charMessage, c, msg->lParam);
    return true;
}

// Returns whether the window was visible before. Hiding and minimising do not activate. Any
// command not listed acts like SW_SHOW, which only turns a hidden window Normal.
bool ShowWindow(HWND hwnd, int command) {
    auto w = Find(hwnd);
    if (!w) return false;
    bool wasVisible;
    ShowState state;
    {
        std::lock_guard lock(g_mutex);
        wasVisible = w->visible;
        state = w->state;
    }
    bool activate = true;
    switch (command) {
    case SW_HIDE: state = ShowState::Hidden; activate = false; break;
    case SW_SHOWMINIMIZED: case SW_MINIMIZE: state = ShowState::Minimized; activate = false; break;
    case SW_MAXIMIZE: state = ShowState::Maximized; break;
    case SW_RESTORE: case SW_SHOWNORMAL: state = ShowState::Normal; break;
    default:  // SW_SHOW keeps a minimised or maximised window as it is
        if (state == ShowState::Hidden) state = ShowState::Normal;
        break;
    }
    NoteShowState(hwnd, state);
    // Becoming visible from hidden always asks for a paint.
    if (!wasVisible && state != ShowState::Hidden) MarkNeedsPaint(hwnd);
    if (WindowBackend* b = Backend()) b->SetShowState(hwnd, state, activate);
    return wasVisible;
}

// Sends WM_PAINT at once, on this thread only, when the window is visible and needs paint.
// Otherwise nothing is sent, and the result is still true.
bool UpdateWindow(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w) return false;
    bool paint;
    {
        std::lock_guard lock(g_mutex);
        paint = w->needsPaint && w->visible;
    }
    if (paint) SendMessageW(hwnd, WM_PAINT, 0, 0);
    return true;
}

// The rectangle and erase flag are ignored, and the whole window is marked. The platform input is
// woken only for windows of the UI thread.
bool InvalidateRect(HWND hwnd, const RECT*, bool) {
    if (!Find(hwnd)) return false;
    MarkNeedsPaint(hwnd);
    if (WindowThreadId(hwnd) == UiThreadId()) WakePlatformInput();
    return true;
}

// The rectangle is ignored; the whole window counts as painted.
bool ValidateRect(HWND hwnd, const RECT*) {
    std::lock_guard lock(g_mutex);
    auto w = Find(hwnd);
    if (!w) return false;
    w->needsPaint = false;
    return true;
}

// Validates the whole window before drawing, so an invalidation made while painting sets the flag
// again. The drawing handle returned is the window handle itself, or 0 for an unknown window. The
// paint record gets true and the full client rectangle.
uintptr_t BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    RECT rc{};
    if (!GetClientRect(hwnd, &rc)) return 0;
    ValidateRect(hwnd, nullptr);
    if (ps) *ps = PAINTSTRUCT{true, rc};
    return reinterpret_cast<uintptr_t>(hwnd);
}

bool EndPaint(HWND hwnd, const PAINTSTRUCT*) { return IsWindow(hwnd); }

// The registry entry is refreshed with the class name and the new title, and then the backend gets
// the title.
bool SetWindowTextW(HWND hwnd, std::u16string_view text) {
    auto w = Find(hwnd);
    if (!w) return false;
    std::u16string className;
    {
        std::lock_guard lock(g_mutex);
        w->title = std::u16string(text);
        className = w->className;
    }
    RegistryPut(hwnd, className, text);
    if (WindowBackend* b = Backend()) b->SetTitle(hwnd, text);
    return true;
}

std::u16string GetWindowTextW(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w) return {};
    std::lock_guard lock(g_mutex);
    return w->title;
}

// A null class or title matches anything. The first matching own window in handle order wins, and
// RegistryFindForeign is asked only when none matches.
HWND FindWindowW(const char16_t* className, const char16_t* title) {
    {
        std::lock_guard lock(g_mutex);
        for (auto& [id, w] : g_windows) {
            if (className && w->className != className) continue;
            if (title && w->title != title) continue;
            return w->handle;
        }
    }
    return RegistryFindForeign(className, title);
}

// Relative to the client area itself: the origin is 0,0, and right and bottom are the width and
// height.
bool GetClientRect(HWND hwnd, RECT* rect) {
    auto w = Find(hwnd);
    if (!w || !rect) return false;
    std::lock_guard lock(g_mutex);
    *rect = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    return true;
}

bool GetWindowRect(HWND hwnd, RECT* rect) {
    auto w = Find(hwnd);
    if (!w || !rect) return false;
    std::lock_guard lock(g_mutex);
    *rect = OuterOf(*w);
    return true;
}

bool ScreenToClient(HWND hwnd, POINT* pt) {
    POINT o;
    if (!pt || !ClientOrigin(hwnd, &o)) return false;
    pt->x -= o.x;
    pt->y -= o.y;
    return true;
}

bool ClientToScreen(HWND hwnd, POINT* pt) {
    POINT o;
    if (!pt || !ClientOrigin(hwnd, &o)) return false;
    pt->x += o.x;
    pt->y += o.y;
    return true;
}

// Grows a client rectangle into the outer one for a style, adding 19 at the top for a menu.
// Example: {0, 0, 640, 480} with WS_OVERLAPPEDWINDOW becomes {-4, -23, 644, 484}; with a menu, the
// top is -42.
bool AdjustWindowRect(RECT* rect, uint32_t style, bool menu) {
    if (!rect) return false;
    const RECT f = FrameOf(style);
    rect->left -= f.left;
    rect->top -= f.top + (menu ? kMenu : 0);
    rect->right += f.right;
    rect->bottom += f.bottom;
    return true;
}

// x, y, cx and cy describe the outer rectangle. Of the insert-after values, only HWND_TOPMOST and
// HWND_NOTOPMOST have any effect, and that effect is only on the extended style.
bool SetWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags) {
    auto w = Find(hwnd);
    if (!w) return false;
    RECT client;
    bool popup = false, resizable = false;
    {
        std::lock_guard lock(g_mutex);
        RECT outer = OuterOf(*w);
        // A move keeps the size by shifting right and bottom along with left and top. Example:
        // outer {0, 0, 640, 480} moved to (100, 50) becomes {100, 50, 740, 530}.
        if (!(flags & SWP_NOMOVE)) {
            outer.right += x - outer.left;
            outer.bottom += y - outer.top;
            outer.left = x;
            outer.top = y;
        }
        if (!(flags & SWP_NOSIZE)) {
            outer.right = outer.left + cx;
            outer.bottom = outer.top + cy;
        }
        if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
        if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
        const RECT f = FrameOf(w->style);
        client = RECT{outer.left + f.left, outer.top + f.top, outer.right - f.right, outer.bottom - f.bottom};
        if (client.right < client.left) client.right = client.left;
        if (client.bottom < client.top) client.bottom = client.top;
        popup = IsPopup(*w);
        // Only framed windows with a thick frame are resizable on the platform.
        resizable = !popup && (w->style & WS_THICKFRAME) != 0;
    }
    // The record is updated before the backend moves the native window; a change of size may mark
    // it for paint.
    NoteClientRect(hwnd, client);
    if (WindowBackend* b = Backend()) b->SetPlacement(hwnd, client, popup, resizable);
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOW);
    return true;
}

// A null insert-after leaves the topmost bit as it is. With repaint, the whole window is
// invalidated afterwards.
bool MoveWindow(HWND hwnd, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) {
    if (!SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER)) return false;
    if (repaint) InvalidateRect(hwnd, nullptr, true);
    return true;
}

// GWL_STYLE is rebuilt from the stored frame bits plus WS_VISIBLE, WS_MINIMIZE and WS_MAXIMIZE
// taken from the show state. Indices other than GWL_STYLE and GWL_EXSTYLE give 0.
int32_t GetWindowLongW(HWND hwnd, int index) {
    auto w = Find(hwnd);
    if (!w) return 0;
    std::lock_guard lock(g_mutex);
    if (index == GWL_EXSTYLE) return int32_t(w->exStyle);
    if (index != GWL_STYLE) return 0;
    uint32_t s = w->style;
    if (w->visible) s |= WS_VISIBLE;
    if (w->state == ShowState::Minimized) s |= WS_MINIMIZE;
    if (w->state == ShowState::Maximized) s |= WS_MAXIMIZE;
    return int32_t(s);
}

// Returns the old value as GetWindowLongW reports it. The state bits of a new style are dropped,
// so this cannot show, minimise or maximise a window. Other indices store nothing.
int32_t SetWindowLongW(HWND hwnd, int index, int32_t value) {
    auto w = Find(hwnd);
    if (!w) return 0;
    const int32_t old = GetWindowLongW(hwnd, index);
    std::lock_guard lock(g_mutex);
    if (index == GWL_EXSTYLE) w->exStyle = uint32_t(value);
    // The client area keeps its place: the outer rectangle follows the new frame.
    if (index == GWL_STYLE) w->style = uint32_t(value) & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    return old;
}

bool IsIconic(HWND hwnd) { return GetShowState(hwnd) == ShowState::Minimized; }
bool IsZoomed(HWND hwnd) { return GetShowState(hwnd) == ShowState::Maximized; }

bool IsWindowVisible(HWND hwnd) {
    std::lock_guard lock(g_mutex);
    auto w = Find(hwnd);
    return w && w->visible;
}

HWND GetActiveWindow() {
    std::lock_guard lock(g_mutex);
    return g_active;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

// Asks the backend to show the window activated, and a hidden one as Normal. The recorded show
// state and g_active are not changed here.
bool SetForegroundWindow(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w) return false;
    const ShowState state = GetShowState(hwnd);
    if (WindowBackend* b = Backend()) b->SetShowState(hwnd, state == ShowState::Hidden ? ShowState::Normal : state, true);
    return true;
}

// Returns the previous capture window. For an unknown hwnd it returns null, and the capture stays
// as it was.
HWND SetCapture(HWND hwnd) {
    if (!IsWindow(hwnd)) return nullptr;
    HWND previous;
    {
        std::lock_guard lock(g_mutex);
        previous = g_capture;
        g_capture = hwnd;
    }
    if (WindowBackend* b = Backend()) b->CaptureMouse(true);
    return previous;
}

bool ReleaseCapture() {
    {
        std::lock_guard lock(g_mutex);
        g_capture = nullptr;
    }
    if (WindowBackend* b = Backend()) b->CaptureMouse(false);
    return true;
}

HWND GetCapture() {
    std::lock_guard lock(g_mutex);
    return g_capture;
}

// Reports the last recorded position, not a fresh reading from the platform.
bool GetCursorPos(POINT* pt) {
    if (!pt) return false;
    *pt = LastCursorPos();
    return true;
}

bool SetCursorPos(int32_t x, int32_t y) {
    // Recorded before the warp, so GetCursorPos returns the new position at once.
    SetLastCursorPos(POINT{x, y});
    if (WindowBackend* b = Backend()) b->WarpMouse(POINT{x, y});
    return true;
}

uint32_t GetDoubleClickTime() { return 500; }

}  // namespace plat
