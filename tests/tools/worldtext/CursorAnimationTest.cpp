// Animated cursors in motion: the frame each moment of the driven clock shows, and the SDL2
// window backend on an X server of its own (Xvfb) moving through the frames of a cursor made
// by worldtext as the clock advances, without waiting for real time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "imagefixtures/ImageFixtures.h"
#include "platform/time/Clock.h"
#include "platform/window/Cursor.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/XvfbServer.h"
#include "support/Required.h"
#include "worldtext/WorldText.h"

// The X and SDL libraries keep some allocations until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libX11\nleak:libSDL2\nleak:libdbus\nleak:libxcb\nleak:libXi\nleak:libXext\n";
}

namespace {

using namespace plat;

TEST(CursorAnimation, TheFrameOfEachMoment) {
    // Steps of 6, 12 and 0 jiffies (0 counts as one) showing frames 2, 0 and 1.
    AnimatedCursor cursor;
    cursor.frames.resize(3);
    cursor.rates = {6, 12, 0};
    cursor.sequence = {2, 0, 1};
    struct Case {
        uint64_t ms;
        uint32_t frame;
    };
    const Case cases[] = {{0, 2},   {99, 2},  {100, 0}, {299, 0}, {300, 1},
                          {316, 1}, {317, 2}, {417, 0}, {3170, 2}};
    for (const Case& c : cases) EXPECT_EQ(AnimatedCursorFrameAt(cursor, c.ms), c.frame) << c.ms << " ms";
    EXPECT_EQ(AnimatedCursorFrameAt(AnimatedCursor{}, 500), 0u) << "no steps";
}

TEST(CursorAnimation, TheSdlWindowShowsTheFramesInSequenceAtTheirRates) {
    plattest::XvfbServer xvfb;
    std::string why;
    if (!xvfb.Start(&why)) QEL_SKIP_UNLESS_REQUIRED() << "SDL2 cursor test skipped: " << why;
    const char* oldDisplay = std::getenv("DISPLAY");
    struct RestoreEnv {
        std::string display;
        ~RestoreEnv() {
            if (display.empty()) unsetenv("DISPLAY"); else setenv("DISPLAY", display.c_str(), 1);
            unsetenv("SDL_VIDEODRIVER");
        }
    } restore{oldDisplay ? oldDisplay : ""};
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!StartWindowSystem(WindowBackendKind::Sdl))
        QEL_SKIP_UNLESS_REQUIRED() << "SDL2 cursor test skipped: SDL2 cannot open " << xvfb.Display();
    ASSERT_EQ(ActiveWindowBackend(), WindowBackendKind::Sdl);
    TestClock clock(1000);

    // Three frames of 6 jiffies (100 ms) each.
    const std::vector<uint8_t> bytes = worldtext::MakeAnimatedCursor(
        {fixtures::Gradient(16, 16), fixtures::Gradient(16, 16), fixtures::Gradient(16, 16)}, 6, 1, 2);
    const HCURSOR cursor = CreateIconFromResource(bytes.data(), uint32_t(bytes.size()), false, kCursorResourceVersion);
    ASSERT_NE(cursor, 0u);
    auto pump = [] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        return ShownCursorFrame();
    };
    SetCursor(cursor);
    EXPECT_EQ(pump(), 0);
    clock.Advance(99);
    EXPECT_EQ(pump(), 0);
    const int32_t expected[] = {1, 2, 0, 1};
    for (int32_t frame : expected) {
        clock.Advance(100);
        EXPECT_EQ(pump(), frame);
    }
    // Set again, the cursor starts over; a system cursor has no frames.
    SetCursor(cursor);
    EXPECT_EQ(pump(), 0);
    SetCursor(LoadCursorW(0, IDC_ARROW));
    EXPECT_EQ(pump(), -1);
    EXPECT_TRUE(DestroyCursor(cursor));
    StopWindowSystem();
    EXPECT_EQ(ShownCursorFrame(), -1);
}

}  // namespace
