// Activation, window commands, geometry, clipboard, cursor, display and session messages.
#include "platform/sys/Version.h"
#include "platform/time/TimerPeriod.h"
#include "platform/window/Clipboard.h"
#include "platform/window/Cursor.h"
#include "platform/window/HeadlessWindowFixture.h"

namespace {

using namespace plat;
using plattest::HeadlessWindowTest;
using plattest::Seen;

// Keeps the order of `in` and returns copies of the matching entries.
std::vector<Seen> Only(const std::vector<Seen>& in, uint32_t message) {
    std::vector<Seen> out;
    for (const Seen& s : in)
        if (s.message == message) out.push_back(s);
    return out;
}

TEST_F(HeadlessWindowTest, ShowingAWindowActivatesIt) {
    HWND second = CreateWindowExW(0, u"TestWindow", u"Second", WS_POPUP, 0, 0, 10, 10, nullptr, 0, 0, nullptr);
    ShowWindow(second, SW_SHOW);
    Pump();
    // The first window hears it lost the activation; the second that it has it.
    const auto acts = Only(Input(), WM_ACTIVATE);
    // Deactivation of the old window is delivered before activation of the new one.
    ASSERT_EQ(acts.size(), 2u);
    EXPECT_EQ(acts[0].wParam, WPARAM(WA_INACTIVE));
    EXPECT_EQ(acts[1].wParam, WPARAM(WA_ACTIVE));
    EXPECT_EQ(GetActiveWindow(), second);
    DestroyWindow(second);
}

TEST_F(HeadlessWindowTest, MinimiseAndRestoreTellActivationAndCommands) {
    EXPECT_EQ(GetActiveWindow(), hwnd);
    // A user minimise is a system command followed by deactivation. MAKEWPARAM puts the minimised
    // flag (1) in the high word.
    headless::Minimize(hwnd);
    Pump();
    EXPECT_TRUE(IsIconic(hwnd));
    auto in = Input();
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].message, WM_SYSCOMMAND);
    EXPECT_EQ(in[0].wParam, WPARAM(SC_MINIMIZE));
    EXPECT_EQ(in[1].message, WM_ACTIVATE);
    EXPECT_EQ(in[1].wParam, MAKEWPARAM(WA_INACTIVE, 1));  // inactive, minimised
    EXPECT_EQ(GetActiveWindow(), nullptr);

    // Input() is read from `seen`, so clearing it limits the next check to the restore.
    seen.clear();
    headless::Restore(hwnd);
    Pump();
    EXPECT_FALSE(IsIconic(hwnd));
    in = Input();
    // Restoring gives three messages: activation while still iconic (high word 1), SC_RESTORE,
    // then activation again with high word 0.
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[0].message, WM_ACTIVATE);
    EXPECT_EQ(in[0].wParam, MAKEWPARAM(WA_ACTIVE, 1));  // activated while still minimised
    EXPECT_EQ(in[1].message, WM_SYSCOMMAND);
    EXPECT_EQ(in[1].wParam, WPARAM(SC_RESTORE));
    EXPECT_EQ(in[2].message, WM_ACTIVATE);
    EXPECT_EQ(in[2].wParam, MAKEWPARAM(WA_ACTIVE, 0));

    seen.clear();
    // Taking focus away first makes the maximise run begin with WA_INACTIVE and end with WA_ACTIVE
    // around SC_MAXIMIZE.
    headless::Focus(hwnd, false);
    headless::Maximize(hwnd);
    Pump();
    EXPECT_TRUE(IsZoomed(hwnd));
    in = Input();
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[0].wParam, WPARAM(WA_INACTIVE));
    EXPECT_EQ(in[1].wParam, WPARAM(SC_MAXIMIZE));
    EXPECT_EQ(in[2].wParam, WPARAM(WA_ACTIVE));
}

TEST_F(HeadlessWindowTest, MinimisingFromTheProgramNeedsNoCommand) {
    ShowWindow(hwnd, SW_MINIMIZE);
    Pump();
    EXPECT_TRUE(IsIconic(hwnd));
    // A minimise by the program, unlike one by the user, brings no WM_SYSCOMMAND, only the
    // activation change.
    EXPECT_EQ(Messages(), std::vector<uint32_t>{WM_ACTIVATE});
    EXPECT_NE(GetWindowLongW(hwnd, GWL_STYLE) & int32_t(WS_MINIMIZE), 0);
    // The system command of a restore goes through default processing.
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    // SendMessageW is synchronous, so no Pump is needed before checking.
    EXPECT_FALSE(IsIconic(hwnd));
}

TEST_F(HeadlessWindowTest, GeometryFollowsTheFrameOfTheStyle) {
    RECT rc;
    ASSERT_TRUE(GetClientRect(hwnd, &rc));
    EXPECT_EQ(rc.right, 640);
    EXPECT_EQ(rc.bottom, 480);
    ASSERT_TRUE(GetWindowRect(hwnd, &rc));
    EXPECT_EQ(rc.left, 100);
    // The window rectangle is the 640x480 client plus the frame of the fixture window's style.
    EXPECT_EQ(rc.bottom, 100 + 507);

    // The main window's sizing: AdjustWindowRect with a menu, less the menu's height.
    RECT want{0, 0, 1024, 768};
    AdjustWindowRect(&want, WS_OVERLAPPEDWINDOW, true);
    // The menu height is removed again because the window is created without a menu (menu argument
    // 0). The client then comes out exactly 1024x768.
    want.bottom -= GetSystemMetrics(SM_CYMENU);
    HWND w = CreateWindowExW(0, u"TestWindow", u"Main", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                             want.right - want.left, want.bottom - want.top, nullptr, 0, 0, nullptr);
    ASSERT_TRUE(GetClientRect(w, &rc));
    EXPECT_EQ(rc.right, 1024);
    EXPECT_EQ(rc.bottom, 768);
    // WS_POPUP has no frame, so a screen-sized popup has the headless screen's 1920x1080 as its
    // client.
    HWND popup = CreateWindowExW(0, u"TestWindow", u"Full", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                                 GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, 0, 0, nullptr);
    ASSERT_TRUE(GetClientRect(popup, &rc));
    EXPECT_EQ(rc.right, 1920);
    EXPECT_EQ(rc.bottom, 1080);
    POINT p{0, 0};
    ClientToScreen(popup, &p);
    EXPECT_EQ(p.x, 0);

    // Re-styled for windowed play and moved.
    SetWindowLongW(popup, GWL_STYLE, int32_t(WS_OVERLAPPEDWINDOW));
    // With WS_OVERLAPPEDWINDOW the frame takes 8 pixels of width and 27 of height: 808−8=800 and
    // 627−27=600.
    ASSERT_TRUE(MoveWindow(popup, 10, 20, 808, 627, true));
    ASSERT_TRUE(GetClientRect(popup, &rc));
    EXPECT_EQ(rc.right, 800);
    EXPECT_EQ(rc.bottom, 600);
    DestroyWindow(w);
    DestroyWindow(popup);
}

TEST_F(HeadlessWindowTest, UserResizeGivesOneExitSizeMoveForARun) {
    // Two MoveResize calls before a single Pump form one run, so one WM_EXITSIZEMOVE arrives. The
    // client ends at the last size, 820.
    headless::MoveResize(hwnd, 50, 60, 800, 600);
    headless::MoveResize(hwnd, 50, 60, 820, 600);
    Pump();
    EXPECT_EQ(Only(Input(), WM_EXITSIZEMOVE).size(), 1u);
    RECT rc;
    GetClientRect(hwnd, &rc);
    EXPECT_EQ(rc.right, 820);
    // WM_PAINT is counted in `seen` because Input() does not carry it.
    EXPECT_EQ(Only(seen, WM_PAINT).size(), 1u);  // the class redraws on resize
}

TEST_F(HeadlessWindowTest, SessionEndAsksFirstThenTells) {
    // The hook answers WM_QUERYENDSESSION itself. Returning true keeps the message away from
    // default processing.
    hook = [](HWND, uint32_t m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_QUERYENDSESSION) return false;
        *r = 0;  // the client answers 0 after handling it
        return true;
    };
    headless::EndSession(true);
    Pump();
    const auto in = Input();
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].message, WM_QUERYENDSESSION);
    EXPECT_EQ(uint32_t(in[0].lParam), ENDSESSION_LOGOFF);
    EXPECT_EQ(in[1].message, WM_ENDSESSION);
    // After the hook's 0 answer, the test expects WM_ENDSESSION's wParam to be 0.
    EXPECT_EQ(in[1].wParam, 0u);
    headless::Power(PBT_APMSUSPEND);
    Pump();
    // A power event is delivered as WM_POWERBROADCAST, with the event code in wParam.
    EXPECT_EQ(Input().back().message, WM_POWERBROADCAST);
    EXPECT_EQ(Input().back().wParam, WPARAM(PBT_APMSUSPEND));
}

TEST_F(HeadlessWindowTest, ClipboardTextAndItsWatchers) {
    HWND next = SetClipboardViewer(hwnd);
    // SetClipboardViewer returns the previous head of the viewer chain, which is null while the
    // chain is empty.
    EXPECT_EQ(next, nullptr);
    ASSERT_TRUE(OpenClipboard(hwnd));
    EXPECT_FALSE(OpenClipboard(hwnd));  // held already
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, u"\ud55c\uae00 text"));
    // Only CF_UNICODETEXT is accepted; format 1 is refused.
    EXPECT_FALSE(SetClipboardData(1, u"x"));
    ASSERT_TRUE(CloseClipboard());
    // Closing after a change notifies the viewer exactly once.
    EXPECT_EQ(Only(seen, WM_DRAWCLIPBOARD).size(), 1u);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), std::optional<std::u16string>(u"\ud55c\uae00 text"));
    CloseClipboard();
    // Reading needs the clipboard to be open; once it is closed, the data reads as nullopt.
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), std::nullopt);  // closed

    headless::ExternalClipboard(u"pasted");
    Pump();
    // A change made outside this process also notifies the viewer, raising the count to 2.
    EXPECT_EQ(Only(seen, WM_DRAWCLIPBOARD).size(), 2u);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));

    // A second watcher joins in front; leaving the chain tells the first one in it.
    HWND other = CreateWindowExW(0, u"TestWindow", u"Other", WS_POPUP, 0, 0, 5, 5, nullptr, 0, 0, nullptr);
    // The new viewer takes the head of the chain and gets back the previous head, hwnd.
    EXPECT_EQ(SetClipboardViewer(other), hwnd);
    seen.clear();
    ChangeClipboardChain(hwnd, nullptr);
    const auto changes = Only(seen, WM_CHANGECBCHAIN);
    ASSERT_EQ(changes.size(), 1u);
    // WM_CHANGECBCHAIN names the removed window in wParam.
    EXPECT_EQ(changes[0].wParam, WPARAM(hwnd));
    DestroyWindow(other);
}

TEST_F(HeadlessWindowTest, CursorImageAndDisplayCounter) {
    const HCURSOR arrow = LoadCursorW(0, IDC_ARROW);
    ASSERT_NE(arrow, 0u);
    // An unknown cursor id loads as 0.
    EXPECT_EQ(LoadCursorW(0, 1), 0u);
    SetCursor(LoadCursorW(0, IDC_HAND));
    EXPECT_EQ(headless::CursorShape(), IDC_HAND);
    // SetCursor returns the previously set cursor.
    EXPECT_EQ(SetCursor(0), LoadCursorW(0, IDC_HAND));
    EXPECT_EQ(headless::CursorShape(), 0u);  // a null cursor hides the pointer image
    SetCursor(arrow);
    // ShowCursor keeps a counter starting at 0, and the pointer shows only while it is 0 or more:
    // false→−1, false→−2, true→−1 (still hidden), true→0 (shown).
    EXPECT_EQ(ShowCursor(false), -1);
    EXPECT_FALSE(headless::PointerShown());
    EXPECT_EQ(ShowCursor(false), -2);
    EXPECT_EQ(ShowCursor(true), -1);
    EXPECT_FALSE(headless::PointerShown());
    EXPECT_EQ(ShowCursor(true), 0);
    EXPECT_TRUE(headless::PointerShown());
    ASSERT_TRUE(SetCursorPos(300, 200));
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 300);
}

TEST(WindowSystem, DisplayAnswersAndSystemVersion) {
    ASSERT_TRUE(StartWindowSystem(WindowBackendKind::Headless));
    // A second start while one backend runs is refused.
    EXPECT_FALSE(StartWindowSystem(WindowBackendKind::Headless));
    EXPECT_EQ(ActiveWindowBackend(), WindowBackendKind::Headless);
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1920);
    ReleaseDC(nullptr, dc);
    DEVMODEW mode{DM_BITSPERPEL, 32, 0, 0, 0};
    EXPECT_EQ(ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    mode.dmBitsPerPel = 16;
    // From the 32-bit default, only 32 bits is accepted; 16 is a bad mode.
    EXPECT_EQ(ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
    EXPECT_EQ(ChangeDisplaySettingsW(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    StopWindowSystem();
    EXPECT_EQ(ActiveWindowBackend(), WindowBackendKind::None);
    // After the window system stops, creating a window fails.
    EXPECT_EQ(CreateWindowExW(0, u"TestWindow", u"", 0, 0, 0, 1, 1, nullptr, 0, 0, nullptr), nullptr);

    OSVERSIONINFOW v{};
    ASSERT_TRUE(GetVersionExW(&v));
    // The reported version is fixed.
    EXPECT_EQ(v.dwMajorVersion, 5u);
    EXPECT_EQ(v.dwMinorVersion, 1u);
    EXPECT_EQ(v.dwBuildNumber, 2600u);
    EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_NT);
    // timeBeginPeriod(1) is paired with timeEndPeriod(1); a period of 0 is refused with
    // TIMERR_NOCANDO.
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}

TEST_F(HeadlessWindowTest, RegistrationAndCreationErrors) {
    WNDCLASSEXW cls;
    cls.lpszClassName = u"TestWindow";
    cls.lpfnWndProc = [](HWND, uint32_t, WPARAM, LPARAM) -> LRESULT { return 0; };
    // The fixture has already registered "TestWindow", so registering it again fails, and an empty
    // class name fails as well.
    EXPECT_FALSE(RegisterClassExW(cls));  // already there
    cls.lpszClassName = u"";
    EXPECT_FALSE(RegisterClassExW(cls));
    EXPECT_EQ(CreateWindowExW(0, u"Unknown", u"", 0, 0, 0, 1, 1, nullptr, 0, 0, nullptr), nullptr);
    // With no class given, any class matches. The title is compared as a whole, so this finds the
    // fixture window.
    EXPECT_EQ(FindWindowW(nullptr, u"Test"), hwnd);
    EXPECT_EQ(FindWindowW(u"TestWindow", u"Nope"), nullptr);
    // Text set with SetWindowTextW reads back unchanged through GetWindowTextW.
    SetWindowTextW(hwnd, u"LORVANE_ZNR");
    EXPECT_EQ(GetWindowTextW(hwnd), u"LORVANE_ZNR");
}

}  // namespace
