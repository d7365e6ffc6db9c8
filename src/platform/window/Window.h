#pragma once
// Top-level windows: classes, creation, window procedures, default processing, placement
// and the other window services the client's code calls. A window belongs to the thread
// that created it; its messages go to that thread's queue.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window/WinMessages.h"
#include "platform/window/WinTypes.h"

namespace plat {

struct WNDCLASSEXW {
    uint32_t style = 0;  // CS_DBLCLKS turns a second press in time into a double click
    WindowProc lpfnWndProc;
    uint32_t hIcon = 0;    // icon resource ids, kept for the resource stand-in
    uint32_t hIconSm = 0;
    std::u16string lpszClassName;
};

// False when the name is empty, the procedure missing or the class already registered.
bool RegisterClassExW(const WNDCLASSEXW& cls);
bool UnregisterClassW(std::u16string_view className);

// Creates a top-level window of a registered class. x, y, width and height give the outer
// rectangle in screen coordinates (CW_USEDEFAULT places it); the client area is that
// rectangle less the frame that the style implies (nothing for WS_POPUP). Null, with a log
// line, when the window system is not started, the class is unknown or the platform
// refuses the window.
HWND CreateWindowExW(uint32_t exStyle, std::u16string_view className, std::u16string_view title,
                     uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                     HWND parent, uintptr_t menu, uintptr_t instance, void* param);
// Sends WM_DESTROY, then forgets the window; later calls with its handle fail.
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);

LRESULT DispatchMessageW(const MSG* msg);
// Calls the window procedure at once on the window's own thread. From another thread the
// message is refused (0, with a log line): nothing in the client sends across threads.
LRESULT SendMessageW(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
// What the system does with a message the window procedure leaves to it: closing on
// WM_CLOSE, minimise, maximise, restore and close from WM_SYSCOMMAND, Alt+F4, paint
// validation, input-method results turned into WM_IME_CHAR and then WM_CHAR, and so on.
LRESULT DefWindowProcW(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
// Posts WM_CHAR (or WM_SYSCHAR) for the characters a key press types. Answers true for the
// four key messages, whether or not they typed anything.
bool TranslateMessage(const MSG* msg);

bool ShowWindow(HWND hwnd, int command);  // answers whether the window was visible before
bool UpdateWindow(HWND hwnd);             // sends WM_PAINT now when the window needs painting
bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase);
bool ValidateRect(HWND hwnd, const RECT* rect);
struct PAINTSTRUCT {
    bool fErase;
    RECT rcPaint;
};
// Painting only marks the window as painted here: drawing goes through the renderer.
uintptr_t BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
bool EndPaint(HWND hwnd, const PAINTSTRUCT* ps);

bool SetWindowTextW(HWND hwnd, std::u16string_view text);
std::u16string GetWindowTextW(HWND hwnd);
// Finds a top-level window by title (and class, when given); either may be null to match
// any. This process's windows come first, then those of other processes that run the
// window system (a handle of theirs only tells that the window exists).
HWND FindWindowW(const char16_t* className, const char16_t* title);

bool GetClientRect(HWND hwnd, RECT* rect);  // left and top are 0
bool GetWindowRect(HWND hwnd, RECT* rect);  // screen coordinates, frame included
bool ScreenToClient(HWND hwnd, POINT* pt);
bool ClientToScreen(HWND hwnd, POINT* pt);
// Grows a client rectangle by the frame of the style (caption, sizing border, menu bar).
bool AdjustWindowRect(RECT* rect, uint32_t style, bool menu);
bool MoveWindow(HWND hwnd, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
bool SetWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags);
// GWL_STYLE and GWL_EXSTYLE; the new style takes effect at the next SetWindowPos with
// SWP_FRAMECHANGED, or at once for the minimised, maximised and visible bits.
int32_t GetWindowLongW(HWND hwnd, int index);
int32_t SetWindowLongW(HWND hwnd, int index, int32_t value);
bool IsIconic(HWND hwnd);
bool IsZoomed(HWND hwnd);
bool IsWindowVisible(HWND hwnd);
HWND GetActiveWindow();
HWND GetForegroundWindow();
bool SetForegroundWindow(HWND hwnd);

// Mouse capture: while a window holds it, the mouse messages go to it even outside it.
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();
HWND GetCapture();
// The cursor in screen coordinates.
bool GetCursorPos(POINT* pt);
bool SetCursorPos(int32_t x, int32_t y);

// The timing of double clicks.
uint32_t GetDoubleClickTime();

}  // namespace plat
