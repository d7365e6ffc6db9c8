// The client on a real X server of its own (Xvfb): its SDL2 window opens with the version as
// its title and shows the intro's language screen (the backdrop and the buttons of the demo
// folder's movie), Alt+F4 or a terminate signal closes it, and the client ends cleanly. Skipped, with the reason, where no X server can be started (failed when the
// environment requires it).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>

#include "demobuild/DemoBuild.h"
#include "engine/core/EngineTestSupport.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/window/Window.h"
#include "platform/window/XTestInput.h"
#include "platform/window/XvfbServer.h"
#include "support/ChildProcess.h"
#include "support/Poll.h"
#include "support/Required.h"

// The X and SDL libraries keep some allocations until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libX11\nleak:libSDL2\nleak:libdbus\nleak:libxcb\nleak:libXi\nleak:libXext\n";
}

namespace {

// The window registry of the test, for the test's own look at the client's window.
class RegistryFolder {
public:
    explicit RegistryFolder(const std::string& folder) { ::setenv("QEL_WINDOW_REGISTRY", folder.c_str(), 1); }
    ~RegistryFolder() { ::unsetenv("QEL_WINDOW_REGISTRY"); }
};

bool AllOf(const std::vector<uint32_t>& pixels, uint32_t colour) {
    for (uint32_t p : pixels)
        if (p != colour) return false;
    return !pixels.empty();
}

// The first pixel of the row, from the left, that is not the colour; -1 for none.
int FirstOther(const std::vector<uint32_t>& pixels, int width, int row, uint32_t colour) {
    for (int x = 0; x < width; ++x)
        if (pixels[size_t(row) * size_t(width) + size_t(x)] != colour) return x;
    return -1;
}

// The demo client started on an X server of its own, with the SDL2 window system.
class ClientXvfb : public ::testing::Test {
protected:
    // False when the test cannot run here (it then ends the test).
    bool Start() {
        std::string why;
        // A screen larger than the window, with a white root around it.
        if (!xvfb.Start(&why, "1280x1024x24", true)) {
            reason = why;
            return false;
        }
        if (!x.Open(xvfb.Display())) {
            reason = x.Error();
            return false;
        }
        std::string error;
        EXPECT_TRUE(demobuild::WriteDemoClient(dir.Root().string(), error)) << error;
        registry = std::make_unique<RegistryFolder>(dir.NativeString("registry"));
        testsupport::ChildProcess::Options o;
        o.workDir = dir.Root();
        o.env["DISPLAY"] = xvfb.Display();
        o.env["SDL_VIDEODRIVER"] = "x11";
        o.env["QEL_WINDOW_BACKEND"] = "sdl";
        // The client's own process keeps the same libraries' allocations to its end.
        dir.MakeFile("lsan.supp", "leak:libX11\nleak:libSDL2\nleak:libdbus\nleak:libxcb\nleak:libXi\nleak:libXext\n");
        o.env["LSAN_OPTIONS"] = "suppressions=" + dir.NativeString("lsan.supp");
        o.errFile = dir.Native("stderr.txt");
        EXPECT_TRUE(client.Start({(testsupport::ProgramFolder() / "client").string(),
                                  "\xC3\x99\xC3\xB2\xC3\x88}\xC3\x86\xC3\x9C\xC3\x9FQ"},
                                 o));
        return true;
    }
    // The window, found by its title through the window registry, then its first frames: the
    // language screen's backdrop in the middle, between its buttons.
    void ExpectLanguageScreen() {
        EXPECT_TRUE(testsupport::PollUntil([] { return plat::FindWindowW(nullptr, u"LORVANE_ZNR 3.8.0.0_1200726_v1") != nullptr; }));
        std::vector<uint32_t> middle, corner;
        EXPECT_TRUE(testsupport::PollUntil(
            [&] { return x.Capture(632, 504, 16, 16, &middle) && AllOf(middle, demobuild::kDemoBackdropColor); }))
            << "the window's middle is not the language screen's backdrop";
        ASSERT_TRUE(x.Capture(0, 0, 4, 4, &corner));
        EXPECT_TRUE(AllOf(corner, 0xFFFFFF)) << "the window covers the whole screen";
        // Where the client area begins on the screen, and a button of the region's languages in
        // it (its corner, away from the label).
        std::vector<uint32_t> screen;
        ASSERT_TRUE(x.Capture(0, 0, 1280, 1024, &screen));
        const int left = FirstOther(screen, 1280, 512, 0xFFFFFF);
        int top = -1;
        for (int y = 0; y < 1024 && top < 0; ++y)
            if (screen[size_t(y) * 1280 + 640] != 0xFFFFFF) top = y;
        ASSERT_GE(left, 0);
        ASSERT_GE(top, 0);
        const demobuild::DemoLanguageButton& korean = demobuild::DemoLanguageButtonOf(0);
        std::vector<uint32_t> button;
        ASSERT_TRUE(x.Capture(left + korean.x + 4, top + korean.y + 4, 8, 8, &button));
        EXPECT_TRUE(AllOf(button, demobuild::kDemoButtonColor)) << std::hex << button[0];
    }
    // The client ended by itself with status 0; its game log.
    std::vector<std::string> ExpectCleanEnd() {
        const testsupport::ChildResult r = client.Wait(60000);
        EXPECT_FALSE(r.timedOut);
        EXPECT_TRUE(r.exited) << "signal " << r.signal;
        EXPECT_EQ(r.exitCode, 0) << dir.ReadFile("stderr.txt");
        return enginetest::LogMessages(dir.ReadFile("Data/QelGame.log"));
    }

    plattest::XvfbServer xvfb;
    plat::xtest::Injector x;
    fstest::TempDir dir;
    std::unique_ptr<RegistryFolder> registry;
    testsupport::ChildProcess client;
    std::string reason;
};

TEST_F(ClientXvfb, ItsWindowShowsTheLanguageScreenAndClosesCleanly) {
    if (!Start()) QEL_SKIP_UNLESS_REQUIRED() << "client window test skipped: " << reason;
    ExpectLanguageScreen();
    // Alt+F4 over the window: the system's close, which ends the game in the intro.
    x.MoveTo(640, 512);
    x.Key(0xFFE9, true);  // Alt_L
    x.Key(0xFFC1, true);  // F4
    x.Key(0xFFC1, false);
    x.Key(0xFFE9, false);
    x.Flush();
    const std::vector<std::string> log = ExpectCleanEnd();
    EXPECT_NE(std::find(log.begin(), log.end(), "================== Exit Game =================="), log.end());
}

// A terminate signal on the desktop ends the session as the system's end of a session
// would: the window hears it, the game clears and the entry's shutdown tail runs to the end.
TEST_F(ClientXvfb, ATerminateSignalEndsTheSessionInOrder) {
    if (!Start()) QEL_SKIP_UNLESS_REQUIRED() << "client window test skipped: " << reason;
    ExpectLanguageScreen();
    ASSERT_EQ(::kill(client.Pid(), SIGTERM), 0);
    const std::vector<std::string> log = ExpectCleanEnd();
    EXPECT_TRUE(enginetest::InOrder(log, {"WM_QUERYENDSESSION: 0", "WM_ENDSESSION: 0",
                                          "##############[QelGame::ClearGame End!!]##############",
                                          "[QelGame::Clear]",
                                          "================== Exit Game =================="}));
}

}  // namespace
