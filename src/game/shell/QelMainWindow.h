#pragma once
// The client's one top-level window: its class, its creation together with the game object,
// its window procedure, and the message loop that drives the game at a fixed 10 ms tick.
// Also hiding the input method's own windows, the start-up splash and the screenshot.
#include <cstdint>

#include "common/string/MoString.h"
#include "platform/crash/Exception.h"
#include "platform/window/WinTypes.h"

class QelGame;

// The window class, "Lorvane".
inline constexpr char16_t kMainWindowClass[] = u"Lorvane";
// Command 105 of WM_COMMAND destroys the window.
constexpr uint32_t kDestroyWindowCommand = 105;

// Registers the class with MainWndProc.
bool RegisterMainWindowClass(uintptr_t instance);
// Creates the window (a popup of the screen's size in full screen, else a framed window of
// the options' size) titled with the version, registers raw mouse input and, the first
// time, creates the game object and the zone-load control and hands the game its start
// values. A window that cannot be made shows "Create Window Fail" and ends the process with
// a failing status. Returns 1.
int CreateMainWindow(uintptr_t instance, int showCommand);
plat::HWND GetMainWindow();
// Forgets the window and the stored instance (the process entry's end).
void ForgetMainWindow();

plat::LRESULT MainWndProc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);

// The start-up splash: large until the entry switches to the small one before the loop.
void SetLargeSplash(bool large);
bool IsLargeSplash();

// Hides the input method's own windows; with the flag, also moves its composition and
// candidate windows off the screen (the interface movies draw that text themselves).
void HideImeWindows(bool moveAway);

// Saves the back buffer as "ScreenShot\\Lorvane_<date and time>.jpg" under the client
// folder and answers the file's path; empty when nothing was saved.
MoString SaveScreenshot();

// One game frame: logic then render; a MoException is logged and the next tick runs.
void RunFrame();

// The message loop: takes every waiting message; when none waits, runs a frame every 10 ms
// (frames missed are not repeated) and sleeps 1 ms every 4001 idle passes.
class QelMessageLoop {
public:
    static constexpr uint32_t kTickMs = 10;
    static constexpr uint32_t kIdleLimit = 4000;

    // The thread's priority (15, no boost, both only advised), the tick clock and a first look
    // at the queue.
    QelMessageLoop();
    // One pass: a message taken and dispatched, or an idle pass. False once WM_QUIT came.
    bool Step();
    // Passes until WM_QUIT. A C++ exception other than MoException that leaves a pass goes
    // to the exception filter; when it answers handled, "[EXCEPTION] RAISED(%d)\n" is logged
    // and the loop ends with a failing status. 0 after WM_QUIT.
    int Run();

    uint32_t GetLast() const { return last_; }
    uint32_t GetIdleCount() const { return idle_; }

    // The filter the loop hands exceptions to: the crash handler's entry unless replaced.
    using ExceptionFilter = int32_t (*)(plat::EXCEPTION_POINTERS* pointers);
    static ExceptionFilter SetExceptionFilter(ExceptionFilter filter);

private:
    uint32_t last_ = 0;
    uint32_t idle_ = kIdleLimit;
    plat::MSG msg_{};
};

// RunMessageLoop: a QelMessageLoop run to its end.
int RunMessageLoop();
