#pragma once
// The headless window backend: windows live in memory and input comes from a script. Tests
// and the demo on a machine without a display drive the client through these calls; each
// one becomes the same messages a real keyboard, mouse and window manager would cause.
// Scripted input is taken in the next time the UI thread peeks or waits for a message, in
// the order it was given. Calls are safe from any thread.
//
// Two things come from outside the script: a terminate signal ends the session (the UI
// thread's windows hear WM_QUERYENDSESSION, then WM_ENDSESSION; a second signal before that
// ends the process), and when the environment variable QEL_HEADLESS_CLOSE_MS holds a number
// at the start, the window shown first is closed (Close) that many milliseconds of the
// platform clock after it was shown, so a run without a user ends by itself. When
// QEL_HEADLESS_INPUT names a file at the start, the file is a script of timed input for the
// window shown first, one event a line, "MS EVENT ARGS" with MS the milliseconds of the
// platform clock after that window was shown (the events of ScriptedInput, below); a file
// that cannot be read, or a line that cannot, ends the start with the file, the line and the
// cause on standard error and the process with status 2.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/InputTranslator.h"
#include "platform/window/WinTypes.h"
#include "platform/window/WindowSystem.h"

namespace plat {

namespace detail {
class WindowBackend;
std::unique_ptr<WindowBackend> MakeHeadlessBackend();
}  // namespace detail

namespace headless {

// The desktop the headless system reports (default 1920 x 1080, 60 Hz).
void SetDesktop(uint32_t width, uint32_t height, uint32_t refreshRate);
// The screen's colour depth (32 at every start). A change to 32 bits is granted and
// recorded (other depths are refused), and the restore gives the desktop this depth back.
void SetDesktopDepth(uint32_t bitsPerPixel);
// The depth changes asked for since the start, in order: the bits, or 0 for a restore.
std::vector<uint32_t> DepthChanges();

// Keys by virtual-key code; Shift, Ctrl and Alt may be given by side (VK_RCONTROL) or
// generically (left side). `text` overrides what the US layout would type.
void KeyDown(uint8_t vk, std::optional<std::u16string> text = std::nullopt);
void KeyUp(uint8_t vk);
void KeyPress(uint8_t vk);  // down, then up
// Text typed without keys (pasted by the platform, or committed by its input method).
void Text(const std::u16string& text);
// The platform's input method shows a composition (cursor -1: at its end); an empty text
// cancels it. Commit ends it with the text as result.
void Compose(const std::u16string& text, int32_t cursor = -1, int32_t selection = 0);
void Commit(const std::u16string& text);
// A composition with one attribute per UTF-16 unit (ATTR_INPUT where missing), the caret at
// `cursor` (-1: at its end) and the reading typed for it, as the system's own input methods
// report clauses and readings (ImmGetCompositionStringW with GCS_COMPREADSTR answers it).
void ComposeAttributed(const std::u16string& text, int32_t cursor, const std::vector<uint8_t>& attributes,
                       const std::u16string& reading = {});
// The syllable being built shown as the insert-character form of Korean input methods.
void InsertCharacter(char16_t character);
// The input method's candidate list (set or changed, then closed) for the window with the
// keyboard, as ImmGetCandidateListW answers it.
void SetCandidates(uint32_t selection, uint32_t pageStart, uint32_t pageSize, const std::vector<std::u16string>& items);
void CloseCandidates();

// The pointer, in client coordinates of the window it is over.
void MouseMove(HWND hwnd, int32_t x, int32_t y);
void MouseDown(HWND hwnd, MouseButton button, int32_t x, int32_t y);
void MouseUp(HWND hwnd, MouseButton button, int32_t x, int32_t y);
void Click(HWND hwnd, MouseButton button, int32_t x, int32_t y);
void Wheel(HWND hwnd, int32_t notches, int32_t x, int32_t y);
void RawMotion(int32_t dx, int32_t dy);

// What a window manager does.
void Focus(HWND hwnd, bool gained);
void Minimize(HWND hwnd);
void Maximize(HWND hwnd);
void Restore(HWND hwnd);
void MoveResize(HWND hwnd, int32_t x, int32_t y, int32_t clientWidth, int32_t clientHeight);
void Close(HWND hwnd);
void Expose(HWND hwnd);
void EndSession(bool logoff);
void Power(uint32_t pbtEvent);
// Another program put text on the clipboard.
void ExternalClipboard(const std::u16string& text);

// A screen capture for runs without a display: the frame last presented to a window is
// written to `path` as a PNG, in order with the input before it. The render system that
// draws pixels sets the capture while it has a device; without one nothing is written and
// one line on standard error says so.
using FrameCapture = bool (*)(const std::string& path, std::string* why);
void SetFrameCapture(FrameCapture capture);
void Shot(const std::string& path);

// One line of a script of timed input: "WHEN EVENT ARGS", WHEN a number the script's reader
// gives its meaning (milliseconds, frames), EVENT one of
//   move X Y | down X Y [left|right|middle] | up X Y [left|right|middle]
//   click X Y [left|right|middle] | dblclick X Y | wheel X Y NOTCHES
//   keydown VK | keyup VK | key VK | char CODEPOINT | shot FILE
// with X and Y client pixels, VK a Windows key code, numbers in decimal or 0x hexadecimal;
// "#" starts a comment and blank lines are skipped.
struct ScriptedInput {
    enum class Kind { Move, Down, Up, Click, DoubleClick, Wheel, KeyDown, KeyUp, Key, Char, Shot, Await };
    uint32_t when = 0;
    Kind kind = Kind::Move;
    int32_t x = 0, y = 0;
    MouseButton button = MouseButton::Left;
    int32_t notches = 0;
    uint8_t vk = 0;
    char32_t codepoint = 0;
    // shot: the PNG file written; await: the file whose appearance lets the later events
    // come (a path without blanks).
    std::string file;
};
// The script's events in file order; false with the 1-based number of the bad line and the
// cause.
bool ParseScriptedInput(std::string_view text, std::vector<ScriptedInput>* events, size_t* badLine,
                        std::string* error);
// The event on the window through the calls above (Click, KeyPress, Text ...), so that the
// window's messages are those of a real mouse and keyboard.
void DeliverScriptedInput(HWND hwnd, const ScriptedInput& event);

// What the client asked of the platform, for tests to check.
uint32_t CursorShape();  // the system cursor set, 0 for none
bool PointerShown();
bool TextInputOn();
RECT TextInputRect();
bool MouseCaptured();

}  // namespace headless
}  // namespace plat
