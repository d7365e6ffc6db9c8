// The client on a real X server of its own (Xvfb): its SDL2 window opens with the version as
// its title and shows the intro's language screen (the backdrop and the buttons of the demo
// folder's movie), Alt+F4 closes it, and the client ends cleanly. Skipped, with the reason,
// where no X server can be started.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "demobuild/DemoBuild.h"
#include "engine/core/EngineTestSupport.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/window/Window.h"
#include "platform/window/XTestInput.h"
#include "platform/window/XvfbServer.h"
#include "support/ChildProcess.h"

// The X and SDL libraries keep some allocations until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libX11\nleak:libSDL2\nleak:libdbus\nleak:libxcb\nleak:libXi\nleak:libXext\n";
}

namespace {

template <typename Done>
bool WaitUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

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

TEST(ClientXvfb, ItsWindowShowsTheLanguageScreenAndClosesCleanly) {
    plattest::XvfbServer xvfb;
    std::string why;
    // A screen larger than the window, with a white root around it.
    if (!xvfb.Start(&why, "1280x1024x24", true)) GTEST_SKIP() << "client window test skipped: " << why;
    plat::xtest::Injector x;
    if (!x.Open(xvfb.Display())) GTEST_SKIP() << "client window test skipped: " << x.Error();

    fstest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(dir.Root().string(), error)) << error;
    RegistryFolder registry(dir.NativeString("registry"));
    testsupport::ChildProcess client;
    testsupport::ChildProcess::Options o;
    o.workDir = dir.Root();
    o.env["DISPLAY"] = xvfb.Display();
    o.env["SDL_VIDEODRIVER"] = "x11";
    o.env["QEL_WINDOW_BACKEND"] = "sdl";
    // The client's own process keeps the same libraries' allocations to its end.
    dir.MakeFile("lsan.supp", "leak:libX11\nleak:libSDL2\nleak:libdbus\nleak:libxcb\nleak:libXi\nleak:libXext\n");
    o.env["LSAN_OPTIONS"] = "suppressions=" + dir.NativeString("lsan.supp");
    o.errFile = dir.Native("stderr.txt");
    ASSERT_TRUE(client.Start({(testsupport::ProgramFolder() / "client").string(),
                              "\xC3\x99\xC3\xB2\xC3\x88}\xC3\x86\xC3\x9C\xC3\x9FQ"},
                             o));

    // The window, found by its title through the window registry, then its first frames.
    EXPECT_TRUE(WaitUntil([] { return plat::FindWindowW(nullptr, u"LORVANE_ZNR 3.8.0.0_1200726_v1") != nullptr; }));
    // The window's middle lies on the language screen's backdrop, between its buttons.
    std::vector<uint32_t> middle, corner;
    EXPECT_TRUE(WaitUntil([&] { return x.Capture(632, 504, 16, 16, &middle) && AllOf(middle, demobuild::kDemoBackdropColor); }))
        << "the window's middle is not the language screen's backdrop";
    ASSERT_TRUE(x.Capture(0, 0, 4, 4, &corner));
    EXPECT_TRUE(AllOf(corner, 0xFFFFFF)) << "the window covers the whole screen";
    // Where the client area begins on the screen, and a button of the region's languages in it
    // (its corner, away from the label).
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

    // Alt+F4 over the window: the system's close, which ends the game in the intro.
    x.MoveTo(640, 512);
    x.Key(0xFFE9, true);  // Alt_L
    x.Key(0xFFC1, true);  // F4
    x.Key(0xFFC1, false);
    x.Key(0xFFE9, false);
    x.Flush();
    const testsupport::ChildResult r = client.Wait(20000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0) << dir.ReadFile("stderr.txt");
    const std::vector<std::string> log = enginetest::LogMessages(dir.ReadFile("Data/QelGame.log"));
    EXPECT_NE(std::find(log.begin(), log.end(), "================== Exit Game =================="), log.end());
}

}  // namespace
