// What the game's process entry asks of the window system: a window of another process found
// by its title, the screen's colour depth and its change, the end of the session on a
// terminate signal, and the scripted close of a run without a user.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/fs/FsTestSupport.h"
#include "platform/time/Clock.h"
#include "platform/window/HeadlessWindowFixture.h"
#include "platform/window/WinMessages.h"
#include "support/ChildProcess.h"
#include "support/Poll.h"

namespace {

using namespace plat;

// The registry folder of these tests, shared with the child they start.
class RegistryFolder {
public:
    RegistryFolder() { ::setenv("QEL_WINDOW_REGISTRY", dir.NativeString("registry").c_str(), 1); }
    ~RegistryFolder() { ::unsetenv("QEL_WINDOW_REGISTRY"); }
    fstest::TempDir dir;
};

// The child's part: holds a window titled "Held Window" until the file "release" appears in
// its folder (at most ten seconds), having said so with the file "holding".
TEST(WindowRegistryChild, HoldsAWindow) {
    const char* folder = std::getenv("QEL_TEST_HOLD_FOLDER");
    if (!folder) GTEST_SKIP() << "only run as the child of WindowRegistry tests";
    ASSERT_TRUE(StartWindowSystem(WindowBackendKind::Headless));
    WNDCLASSEXW cls;
    cls.lpszClassName = u"HeldClass";
    cls.lpfnWndProc = [](HWND h, uint32_t m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); };
    RegisterClassExW(cls);
    HWND hwnd = CreateWindowExW(0, u"HeldClass", u"Held", WS_POPUP, 0, 0, 10, 10, nullptr, 0, 0, nullptr);
    SetWindowTextW(hwnd, u"Held Window");
    const std::string base = folder;
    std::ofstream(base + "/holding") << "1";
    testsupport::PollUntil([&] { return std::filesystem::exists(base + "/release"); });
    DestroyWindow(hwnd);
    StopWindowSystem();
}

bool WaitFor(const std::function<bool()>& done) { return testsupport::PollUntil(done); }

// Starts this program's child part in the registry's folder and waits until it holds its
// window.
::testing::AssertionResult StartHolder(testsupport::ChildProcess& child, const fstest::TempDir& dir) {
    testsupport::ChildProcess::Options o;
    o.env["QEL_TEST_HOLD_FOLDER"] = dir.Root().string();
    if (!child.Start({(testsupport::ProgramFolder() / "platform_tests").string(),
                      "--gtest_filter=WindowRegistryChild.HoldsAWindow"},
                     o))
        return ::testing::AssertionFailure() << "the child did not start";
    if (!WaitFor([&] { return dir.Exists("holding"); }))
        return ::testing::AssertionFailure() << "the child does not hold its window";
    return ::testing::AssertionSuccess();
}

TEST(WindowRegistry, AnotherProcessesWindowIsFoundByItsTitleWhileItExists) {
    RegistryFolder registry;
    const fstest::TempDir& dir = registry.dir;
    EXPECT_EQ(FindWindowW(nullptr, u"Held Window"), nullptr);

    testsupport::ChildProcess child;
    ASSERT_TRUE(StartHolder(child, dir));
    HWND found = FindWindowW(nullptr, u"Held Window");
    EXPECT_NE(found, nullptr);
    EXPECT_FALSE(IsWindow(found)) << "not a window of this process";
    EXPECT_NE(FindWindowW(u"HeldClass", u"Held Window"), nullptr);
    EXPECT_EQ(FindWindowW(u"OtherClass", u"Held Window"), nullptr);
    EXPECT_EQ(FindWindowW(nullptr, u"Held"), nullptr) << "the title was changed";

    dir.MakeFile("release");
    EXPECT_TRUE(WaitFor([] { return FindWindowW(nullptr, u"Held Window") == nullptr; }));
    const testsupport::ChildResult r = child.Wait(60000);
    EXPECT_TRUE(r.exited && r.exitCode == 0);
}

TEST(WindowRegistry, TheWindowOfAProcessThatEndedIsNotFound) {
    RegistryFolder registry;
    const fstest::TempDir& dir = registry.dir;
    testsupport::ChildProcess child;
    ASSERT_TRUE(StartHolder(child, dir));
    child.Kill();  // no chance to remove its entry
    EXPECT_EQ(FindWindowW(nullptr, u"Held Window"), nullptr);
}

using ShellWindowServices = plattest::HeadlessWindowTest;

TEST_F(ShellWindowServices, ASixteenBitDesktopIsChangedToThirtyTwoBitsAndRestored) {
    headless::SetDesktopDepth(16);
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 16);
    DEVMODEW mode{DM_BITSPERPEL, 32, 0, 0, 0};
    EXPECT_EQ(ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    DEVMODEW now{};
    ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &now));
    EXPECT_EQ(now.dmBitsPerPel, 32u);
    mode.dmBitsPerPel = 24;
    EXPECT_EQ(ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
    EXPECT_EQ(ChangeDisplaySettingsW(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 16);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(headless::DepthChanges(), (std::vector<uint32_t>{32, 0}));
}

TEST_F(ShellWindowServices, ATerminateSignalEndsTheSession) {
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(WaitFor([&] {
        Pump();
        for (const plattest::Seen& s : seen)
            if (s.message == WM_ENDSESSION) return true;
        return false;
    }));
    std::vector<uint32_t> session;
    for (const plattest::Seen& s : seen)
        if (s.message == WM_QUERYENDSESSION || s.message == WM_ENDSESSION) session.push_back(s.message);
    EXPECT_EQ(session, (std::vector<uint32_t>{WM_QUERYENDSESSION, WM_ENDSESSION}));
}

// The scripted close comes from the environment when the window system starts.
class ScriptedClose : public plattest::HeadlessWindowTest {
protected:
    void SetUp() override {
        ::setenv("QEL_HEADLESS_CLOSE_MS", "100", 1);
        plattest::HeadlessWindowTest::SetUp();
    }
    void TearDown() override {
        plattest::HeadlessWindowTest::TearDown();
        ::unsetenv("QEL_HEADLESS_CLOSE_MS");
    }
    plat::TestClock clock{5000};
};

TEST_F(ScriptedClose, TheFirstShownWindowIsClosedWhenItsTimeHasCome) {
    clock.Advance(99);
    Pump();
    EXPECT_TRUE(Messages().empty());
    clock.Advance(1);
    Pump();
    // What the close button posts; its default processing sends WM_CLOSE, whose own
    // destroys the window.
    const std::vector<uint32_t> got = Messages();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], WM_SYSCOMMAND);
    EXPECT_EQ(Input()[0].wParam, WPARAM(SC_CLOSE));
    EXPECT_EQ(got[1], WM_CLOSE);
    EXPECT_FALSE(IsWindow(hwnd));
    clock.Advance(1000);
    seen.clear();
    Pump();
    EXPECT_TRUE(Messages().empty()) << "closed once";
}

}  // namespace
