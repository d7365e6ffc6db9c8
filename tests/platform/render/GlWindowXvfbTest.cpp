// The OpenGL backend on a real SDL2 window, on an X server of the test's own (Xvfb): the
// device draws into the window's context, presents, and reads its frame back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/XvfbServer.h"
#include "support/GlScreenshot.h"
#include "support/Required.h"

using namespace plat;
using namespace plat::d3d;

// Each early exit (skip, ASSERT) still leaves through RestoreEnv's destructor, so the process
// environment is put back for later tests.
TEST(GlWindowXvfb, DrawsIntoAnSdlWindowAndReadsBack) {
    plattest::XvfbServer xvfb;
    std::string why;
    if (!xvfb.Start(&why)) QEL_SKIP_UNLESS_REQUIRED() << "OpenGL window test skipped: " << why;
    // The saved value lets RestoreEnv put DISPLAY back; an unset DISPLAY is saved as empty and
    // comes back unset, as does a set but empty one.
    const char* oldDisplay = std::getenv("DISPLAY");
    const std::string savedDisplay = oldDisplay ? oldDisplay : "";
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // RestoreEnv is built right after the overrides, so its destructor runs at every exit from the
    // test body that follows.
    struct RestoreEnv {
        std::string display;
        ~RestoreEnv() {
            if (display.empty()) unsetenv("DISPLAY"); else setenv("DISPLAY", display.c_str(), 1);
            unsetenv("SDL_VIDEODRIVER");
        }
    } restore{savedDisplay};
    if (!StartWindowSystem(WindowBackendKind::Sdl)) QEL_SKIP_UNLESS_REQUIRED() << "OpenGL window test skipped: SDL2 cannot open " << xvfb.Display();
    WNDCLASSEXW cls{};
    cls.lpszClassName = u"GlWindow";
    // Every message goes to the default handler; the test needs a window, not any message
    // handling.
    cls.lpfnWndProc = [](HWND h, uint32_t m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); };
    ASSERT_TRUE(RegisterClassExW(cls));
    HWND hwnd = CreateWindowExW(0, u"GlWindow", u"Lorvane", WS_POPUP, 0, 0, 64, 64, nullptr, 0, 0, nullptr);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    {
        gltest::GlFixture f;
        gltest::DeviceOptions o;
        o.window = hwnd;
        std::string error;
        // When the device cannot open, the window, the window system and the class are released in
        // the same order as at the end of the test before skipping.
        if (!f.Open(o, &error)) {
            DestroyWindow(hwnd);
            StopWindowSystem();
            UnregisterClassW(u"GlWindow");
            QEL_SKIP_UNLESS_REQUIRED() << "OpenGL window test skipped: " << error;
        }
        EXPECT_TRUE(f.backend->DrawsToWindow());
        Device* d = f.device;
        // Expected holds the same two fills: the whole 64 x 64 target in 0xFF0000FF, then the
        // rectangle from (8, 16) to (40, 48) in 0xFFFFFF00.
        d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
        const Rect r{8, 16, 40, 48};
        d->Clear(1, &r, CLEAR_TARGET, 0xFFFFFF00, 1.0f, 0);
        EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), OK);
        gltest::Expected e(64, 64);
        e.Fill(0, 0, 64, 64, 0xFF0000FF);
        e.Fill(8, 16, 40, 48, 0xFFFFFF00);
        // A tolerance of 0 demands exact pixels, first from the back buffer, then from the frame
        // read back after Present.
        EXPECT_TRUE(gltest::MatchesImage(gltest::ReadBackBuffer(d), e, 0));
        RgbaImage shown;
        ASSERT_TRUE(f.backend->ReadPresentedFrame(&shown));
        EXPECT_TRUE(gltest::MatchesImage(shown, e, 0));
    }
    DestroyWindow(hwnd);
    StopWindowSystem();
    UnregisterClassW(u"GlWindow");
}
