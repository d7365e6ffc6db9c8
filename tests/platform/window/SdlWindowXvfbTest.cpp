// A real SDL2 window on an X server of its own (Xvfb): it opens, takes input that goes
// through the X server, and closes cleanly. Skipped, with the reason, where no X server can
// be started.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/input/Keyboard.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/XTestInput.h"
#include "platform/window/XvfbServer.h"
#include "support/Poll.h"
#include "support/Required.h"

// The X and SDL libraries keep some allocations until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer reads these newline-separated rules at start-up; each "leak:" rule drops
    // reports whose stack passes through that library, so only allocations made outside them count
    // as leaks.
    return "leak:libX11\nleak:libSDL2\nleak:libdbus\nleak:libxcb\nleak:libXi\nleak:libXext\n";
}

namespace {

using namespace plat;
using plattest::XvfbServer;

// One entry for each message the window procedure receives, kept in arrival order so the test can
// check both content and sequence.
struct Got {
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};

// Runs the message loop until `done` holds or five seconds passed (the X server answers
// in its own time).
// Takes messages until `done` holds (the X server answers at its own pace).
template <typename Done>
bool PumpUntil(Done done) {
    // Each polling round drains the whole queue. TranslateMessage comes before dispatch so that,
    // as in Win32, a key-down also yields the WM_CHAR expected later. Dispatch reaches the lambda
    // window procedure, which fills `got`.
    return testsupport::PollUntil(done, [] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    });
}

TEST(SdlWindowXvfb, RealWindowTakesInputAndClosesCleanly) {
    XvfbServer xvfb;
    std::string why;
    if (!xvfb.Start(&why)) QEL_SKIP_UNLESS_REQUIRED() << "SDL2 window test skipped: " << why;
    const char* oldDisplay = std::getenv("DISPLAY");
    // An unset DISPLAY is saved as "", and RestoreEnv treats "" as unset, so a DISPLAY that was
    // set but empty comes back unset.
    const std::string savedDisplay = oldDisplay ? oldDisplay : "";
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // Its destructor runs on every exit below, including ASSERT returns and skips. SDL_VIDEODRIVER
    // is always unset rather than restored.
    struct RestoreEnv {
        std::string display;
        ~RestoreEnv() {
            if (display.empty()) unsetenv("DISPLAY"); else setenv("DISPLAY", display.c_str(), 1);
            unsetenv("SDL_VIDEODRIVER");
        }
    } restore{savedDisplay};

    if (!StartWindowSystem(WindowBackendKind::Sdl)) QEL_SKIP_UNLESS_REQUIRED() << "SDL2 window test skipped: SDL2 cannot open " << xvfb.Display();
    ASSERT_EQ(ActiveWindowBackend(), WindowBackendKind::Sdl);
    // These match the "1024x768x24" screen that XvfbServer::Start uses by default.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);

    std::vector<Got> got;
    WNDCLASSEXW cls;
    cls.style = CS_DBLCLKS;
    cls.lpszClassName = u"XvfbWindow";
    // Captures `got` by reference, so `got` must outlive the window. Each message is recorded
    // before default processing.
    cls.lpfnWndProc = [&](HWND h, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
        got.push_back({m, w, l});
        return DefWindowProcW(h, m, w, l);
    };
    ASSERT_TRUE(RegisterClassExW(cls));
    // Placed at 0,0, so client and screen coordinates agree: the pointer move to (50,60) is
    // expected back as (50,60) both in WM_LBUTTONDOWN and from GetCursorPos.
    HWND hwnd = CreateWindowExW(0, u"XvfbWindow", u"Lorvane", WS_POPUP, 0, 0, 320, 240, nullptr, 0, 0, nullptr);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    auto seenMessage = [&](uint32_t message, WPARAM w) {
        for (const Got& g : got)
            if (g.message == message && g.wParam == w) return true;
        return false;
    };
    // Input is injected only once the window is active, so the synthetic key and click have this
    // window as their target.
    ASSERT_TRUE(PumpUntil([&] { return seenMessage(WM_ACTIVATE, WA_ACTIVE); })) << "the window never became active";

    xtest::Injector x;
    // The skip ends the test, so the window, the window system and the class are torn down first.
    if (!x.Open(xvfb.Display())) {
        DestroyWindow(hwnd);
        StopWindowSystem();
        UnregisterClassW(u"XvfbWindow");
        QEL_SKIP_UNLESS_REQUIRED() << "SDL2 window test skipped: " << x.Error();
    }
    // Clearing here leaves only messages caused by the injected input.
    got.clear();
    x.MoveTo(50, 60);
    x.Button(1, true);
    x.Button(1, false);
    x.Key(0x61, true);  // 'a'
    x.Key(0x61, false);
    x.Flush();
    // WM_KEYUP is the last event injected, so its arrival means the click and key-down came in
    // too. Its wParam is the virtual key 'A', not the character.
    ASSERT_TRUE(PumpUntil([&] { return seenMessage(WM_KEYUP, 'A'); })) << "the synthetic input did not arrive";

    // Moves, activation and other messages are filtered out, leaving only the relative order of
    // click and key messages.
    std::vector<uint32_t> order;
    for (const Got& g : got)
        if (g.message == WM_LBUTTONDOWN || g.message == WM_LBUTTONUP || g.message == WM_KEYDOWN ||
            g.message == WM_CHAR || g.message == WM_KEYUP)
            order.push_back(g.message);
    EXPECT_EQ(order, (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
    for (const Got& g : got) {
        if (g.message == WM_LBUTTONDOWN) {
            EXPECT_EQ(GET_X_LPARAM(g.lParam), 50);
            EXPECT_EQ(GET_Y_LPARAM(g.lParam), 60);
        }
        if (g.message == WM_KEYDOWN) {
            EXPECT_EQ(g.wParam, WPARAM('A'));
            // Bits 16–23 of a keystroke lParam carry the scan code.
            EXPECT_EQ((uint32_t(g.lParam) >> 16) & 0xFF, 0x1Eu);
        }
        if (g.message == WM_CHAR) {
            // WM_CHAR carries the lowercase character because no Shift was pressed, while
            // WM_KEYDOWN carried the virtual key 'A'.
            EXPECT_EQ(g.wParam, WPARAM('a'));
        }
    }
    POINT pt;
    GetCursorPos(&pt);
    EXPECT_EQ(pt.x, 50);
    x.Close();

    // Tear-down order: destroy the window, stop the backend, then unregister the class it used.
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_FALSE(IsWindow(hwnd));
    StopWindowSystem();
    EXPECT_EQ(ActiveWindowBackend(), WindowBackendKind::None);
    UnregisterClassW(u"XvfbWindow");
}

}  // namespace
