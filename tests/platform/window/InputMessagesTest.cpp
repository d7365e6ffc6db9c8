// Scripted input turned into the message sequences the client's code reads.
#include "platform/input/Keyboard.h"
#include "platform/input/RawInput.h"
#include "platform/time/Clock.h"
#include "platform/window/HeadlessWindowFixture.h"

namespace {

using namespace plat;
using plattest::HeadlessWindowTest;
using plattest::Seen;

// Builds the keystroke lParam that the tests expect. The repeat count of 1 sits in the low bits
// and the scan code in bits 16 to 23, followed by the extended (24), context (29), previous-state
// (30) and transition (31) flags. For example, KeyLParam(0x1E, false, false, true, true) is
// 0x001E0001 | 0x40000000 | 0x80000000 = 0xC01E0001, which is the key-up checked below.
constexpr uint32_t KeyLParam(uint8_t scan, bool ext, bool context, bool previous, bool up) {
    return 1u | (uint32_t(scan) << 16) | (ext ? 1u << 24 : 0) | (context ? 1u << 29 : 0) |
           (previous ? 1u << 30 : 0) | (up ? 1u << 31 : 0);
}

// The move and the click land on the same client point, so exactly three input messages arrive:
// the move, the press and the release.
TEST_F(HeadlessWindowTest, ClickGivesMoveDownUpWithPackedCoordinates) {
    headless::MouseMove(hwnd, 10, 20);
    headless::Click(hwnd, MouseButton::Left, 10, 20);
    Pump();
    const auto in = Input();
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[0].message, WM_MOUSEMOVE);
    EXPECT_EQ(in[1].message, WM_LBUTTONDOWN);
    // The press reports the left button as held in wParam.
    EXPECT_EQ(in[1].wParam, WPARAM(MK_LBUTTON));
    EXPECT_EQ(GET_X_LPARAM(in[1].lParam), 10);
    EXPECT_EQ(GET_Y_LPARAM(in[1].lParam), 20);
    EXPECT_EQ(in[2].message, WM_LBUTTONUP);
    // After the release no button is held, so wParam carries no MK_ flags.
    EXPECT_EQ(in[2].wParam, 0u);
    // Each mouse message is preceded by the hit test and WM_SETCURSOR naming it.
    int setCursors = 0;
    // Scans the full record in seen and expects three WM_SETCURSOR messages, one for each mouse
    // message. Each names hwnd and HTCLIENT, because every point lies inside the client area.
    for (const Seen& s : seen)
        if (s.message == WM_SETCURSOR) {
            EXPECT_EQ(s.wParam, WPARAM(hwnd));
            EXPECT_EQ(LOWORD(uintptr_t(s.lParam)), HTCLIENT);
            ++setCursors;
        }
    EXPECT_EQ(setCursors, 3);
    POINT pt;
    // GetCursorPos answers in screen coordinates, so the client point (10, 20) comes back shifted
    // by the client area's screen origin, which is (104, 123) in this fixture.
    ASSERT_TRUE(GetCursorPos(&pt));
    EXPECT_EQ(pt.x, 104 + 10);  // the client area starts inside the frame
    EXPECT_EQ(pt.y, 123 + 20);
}

// One row per timing check. delayMs passes between the two clicks, dx moves the second click to
// the right, and expectDouble tells whether the second press should arrive as WM_RBUTTONDBLCLK.
struct DoubleClickCase {
    const char* name;
    uint32_t delayMs;
    int32_t dx;
    bool expectDouble;
};

TEST_F(HeadlessWindowTest, SecondPressInTimeAndPlaceIsADoubleClick) {
    // The rows bracket both limits: gaps of 120 and 300 ms pair but 501 ms does not, and a shift
    // of 2 pixels pairs but 3 pixels does not.
    const DoubleClickCase cases[] = {
        {"quick, same place", 120, 0, true},
        {"within the 4-pixel box", 300, 2, true},
        {"too late", 501, 0, false},
        {"too far", 100, 3, false},
    };
    for (const auto& c : cases) {
        // Each case builds its own TestClock starting at 1000 and clears seen, so Messages() holds
        // only this case's four messages.
        TestClock clock(1000);
        seen.clear();
        headless::Click(hwnd, MouseButton::Right, 50, 50);
        Pump();
        clock.Advance(c.delayMs);
        headless::Click(hwnd, MouseButton::Right, 50 + c.dx, 50);
        Pump();
        EXPECT_EQ(Messages(), (std::vector<uint32_t>{WM_RBUTTONDOWN, WM_RBUTTONUP,
                                                     c.expectDouble ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN,
                                                     WM_RBUTTONUP}))
            << c.name;
        clock.Advance(1000);  // the next case starts afresh
    }
}

// Three quick clicks at one point. The second pairs with the first into a double click, which uses
// up the pair, so the third press is a plain WM_LBUTTONDOWN even though it also comes within 50
// ms.
TEST_F(HeadlessWindowTest, ThirdPressAfterADoubleClickStartsOver) {
    TestClock clock(1000);
    for (int i = 0; i < 3; ++i) {
        headless::Click(hwnd, MouseButton::Left, 5, 5);
        clock.Advance(50);
        Pump();
    }
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP,
                                                 WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

// The class is given no style here, so two clicks at the same point and the same clock time still
// arrive as plain presses. The procedure records messages from WM_LBUTTONDOWN through
// WM_LBUTTONDBLCLK, a range that includes the up message in between.
TEST_F(HeadlessWindowTest, ClassWithoutDoubleClicksGetsPlainPresses) {
    WNDCLASSEXW cls;
    cls.lpszClassName = u"NoDouble";
    std::vector<uint32_t> got;
    cls.lpfnWndProc = [&](HWND h, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
        if (m >= WM_LBUTTONDOWN && m <= WM_LBUTTONDBLCLK) got.push_back(m);
        return DefWindowProcW(h, m, w, l);
    };
    ASSERT_TRUE(RegisterClassExW(cls));
    HWND other = CreateWindowExW(0, u"NoDouble", u"", WS_POPUP, 0, 0, 100, 100, nullptr, 0, 0, nullptr);
    ShowWindow(other, SW_SHOW);
    TestClock clock(0);
    headless::Click(other, MouseButton::Left, 1, 1);
    headless::Click(other, MouseButton::Left, 1, 1);
    Pump();
    EXPECT_EQ(got, (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    // Destroying the window and unregistering the class frees the name "NoDouble" for any later
    // registration.
    DestroyWindow(other);
    UnregisterClassW(u"NoDouble");
}

// With neither Shift nor Caps Lock down, 'A' types a lower-case 'a'. The key-up repeats the scan
// code with the previous-state and transition bits set.
TEST_F(HeadlessWindowTest, KeyPressGivesKeyDownCharacterKeyUp) {
    headless::KeyPress('A');
    Pump();
    const auto in = Input();
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[0].message, WM_KEYDOWN);
    EXPECT_EQ(in[0].wParam, WPARAM('A'));
    EXPECT_EQ(uint32_t(in[0].lParam), KeyLParam(0x1E, false, false, false, false));
    EXPECT_EQ(in[1].message, WM_CHAR);
    EXPECT_EQ(in[1].wParam, WPARAM('a'));
    EXPECT_EQ(in[2].message, WM_KEYUP);
    EXPECT_EQ(uint32_t(in[2].lParam), KeyLParam(0x1E, false, false, true, true));
}

TEST_F(HeadlessWindowTest, CharactersFollowShiftControlAndTheGivenText) {
    struct Case {
        uint8_t modifier;  // 0: none
        uint8_t vk;
        std::optional<std::u16string> text;
        std::u16string expected;
    };
    // Shift maps keys through the layout ('1' becomes '!'), and Control with a letter gives its
    // control code ('C' gives 0x03). Return and Backspace give "\r" and "\b", and F1 types
    // nothing. A given text replaces the layout's character, so 'Q' with U+00E9 types U+00E9.
    const Case cases[] = {
        {VK_SHIFT, 'A', std::nullopt, u"A"},
        {VK_SHIFT, '1', std::nullopt, u"!"},
        {VK_CONTROL, 'C', std::nullopt, u"\x03"},
        {0, VK_RETURN, std::nullopt, u"\r"},
        {0, VK_BACK, std::nullopt, u"\b"},
        {0, VK_OEM_2, std::nullopt, u"/"},
        {0, 'Q', std::u16string(u"\u00e9"), u"\u00e9"},
        {0, VK_F1, std::nullopt, u""},
    };
    for (const Case& c : cases) {
        seen.clear();
        // A modifier of 0 means none, so only the key itself is pressed and released.
        if (c.modifier) headless::KeyDown(c.modifier);
        headless::KeyDown(c.vk, c.text);
        headless::KeyUp(c.vk);
        if (c.modifier) headless::KeyUp(c.modifier);
        Pump();
        std::u16string typed;
        // Each WM_CHAR carries one UTF-16 unit in wParam. Joining them gives the typed text, which
        // stays empty when the key produces no character.
        for (const Seen& s : Input())
            if (s.message == WM_CHAR) typed += char16_t(s.wParam);
        EXPECT_EQ(typed, c.expected) << int(c.vk);
    }
}

// A second KeyDown with no KeyUp between counts as auto-repeat. The first WM_KEYDOWN has bit 30
// clear, and the repeat has it set because the key was already down.
TEST_F(HeadlessWindowTest, HeldKeyRepeatsWithThePreviousStateBit) {
    headless::KeyDown('W');
    headless::KeyDown('W');
    headless::KeyUp('W');
    Pump();
    std::vector<uint32_t> downs;
    for (const Seen& s : Input())
        if (s.message == WM_KEYDOWN) downs.push_back(uint32_t(s.lParam));
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0] & (1u << 30), 0u);
    EXPECT_NE(downs[1] & (1u << 30), 0u);
}

// While Alt is held, each key goes out as a system key with context bit 29 set, and its character
// arrives as WM_SYSCHAR. The Alt release is the fifth message.
TEST_F(HeadlessWindowTest, AltWithAKeyIsASystemKey) {
    headless::KeyDown(VK_MENU);
    headless::KeyPress('F');
    headless::KeyUp(VK_MENU);
    Pump();
    const auto in = Input();
    ASSERT_EQ(in.size(), 5u);
    EXPECT_EQ(in[0].message, WM_SYSKEYDOWN);
    EXPECT_EQ(in[0].wParam, WPARAM(VK_MENU));
    EXPECT_EQ(uint32_t(in[0].lParam), KeyLParam(0x38, false, true, false, false));
    EXPECT_EQ(in[1].message, WM_SYSKEYDOWN);
    EXPECT_EQ(in[1].wParam, WPARAM('F'));
    EXPECT_EQ(uint32_t(in[1].lParam), KeyLParam(0x21, false, true, false, false));
    EXPECT_EQ(in[2].message, WM_SYSCHAR);
    EXPECT_EQ(in[2].wParam, WPARAM('f'));
    EXPECT_EQ(in[3].message, WM_SYSKEYUP);
    EXPECT_EQ(in[3].wParam, WPARAM('F'));
    // Alt released after another key is a plain key-up.
    EXPECT_EQ(in[4].message, WM_KEYUP);
    EXPECT_EQ(in[4].wParam, WPARAM(VK_MENU));
}

// Alt pressed and released with no other key between produces a WM_SYSCOMMAND after its system key
// messages, and that command's wParam is SC_KEYMENU.
TEST_F(HeadlessWindowTest, AltAloneOpensTheKeyMenuCommand) {
    headless::KeyPress(VK_MENU);
    Pump();
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCOMMAND}));
    EXPECT_EQ(Input()[2].wParam, WPARAM(SC_KEYMENU));
}

// With Control also held, 'Q' is not a system key: any message whose wParam is 'Q' must be a plain
// WM_KEYDOWN or WM_KEYUP.
TEST_F(HeadlessWindowTest, CtrlAltKeyIsNotASystemKey) {
    headless::KeyDown(VK_CONTROL);
    headless::KeyDown(VK_MENU);
    headless::KeyPress('Q');
    Pump();
    for (const Seen& s : Input()) {
        if (s.wParam == 'Q') {
            EXPECT_TRUE(s.message == WM_KEYDOWN || s.message == WM_KEYUP);
        }
    }
}

// The hook posts a quit with code 3 on WM_CLOSE and returns false for every message. The test
// later reads the result back through quit and quitCode.
TEST_F(HeadlessWindowTest, AltF4ClosesTheWindowThroughTheSystemCommand) {
    hook = [&](HWND, uint32_t m, WPARAM, LPARAM, LRESULT*) {
        if (m == WM_CLOSE) PostQuitMessage(3);
        return false;
    };
    headless::KeyDown(VK_MENU);
    headless::KeyDown(VK_F4);
    Pump();
    const auto ms = Messages();
    // No key-up is needed. The F4 system key-down is followed by WM_SYSCOMMAND, WM_CLOSE and
    // WM_DESTROY, after which hwnd is no longer a window.
    const std::vector<uint32_t> expected{WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY};
    EXPECT_EQ(ms, expected);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(quit);
    EXPECT_EQ(quitCode, 3);
}

// Right Control and the Left arrow both set extended bit 24. Each press gives only a key-down and
// a key-up, with no character, so the arrow's key-down sits at index 2.
TEST_F(HeadlessWindowTest, ExtendedKeysCarryTheExtendedBit) {
    headless::KeyPress(VK_RCONTROL);
    headless::KeyPress(VK_LEFT);
    Pump();
    const auto in = Input();
    ASSERT_EQ(in.size(), 4u);
    EXPECT_EQ(in[0].wParam, WPARAM(VK_CONTROL));  // the generic code, the side in the lParam
    EXPECT_EQ(uint32_t(in[0].lParam), KeyLParam(0x1D, true, false, false, false));
    EXPECT_EQ(uint32_t(in[2].lParam), KeyLParam(0x4B, true, false, false, false));
}

// GetAsyncKeyState follows input as soon as it arrives, while GetKeyState follows only the
// messages the thread has taken. In both, the high bit 0x8000 means the key is down.
TEST_F(HeadlessWindowTest, KeyStateFollowsInputAndTheMessagesTaken) {
    headless::KeyDown(VK_RSHIFT);
    MSG m;
    // PM_NOREMOVE confirms that the Right Shift input is queued but leaves it untaken, which is
    // the state checked next.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    // The input arrived, but the thread has not taken the message yet.
    EXPECT_NE(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
    // Right Shift sets both the generic code and the right-hand code, but not the left-hand one.
    EXPECT_NE(GetAsyncKeyState(VK_RSHIFT) & 0x8000, 0);
    EXPECT_EQ(GetAsyncKeyState(VK_LSHIFT) & 0x8000, 0);
    EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
    // Taking the message through Pump brings GetKeyState up to date.
    Pump();
    EXPECT_NE(GetKeyState(VK_SHIFT) & 0x8000, 0);
    EXPECT_NE(GetKeyState(VK_RSHIFT) & 0x8000, 0);
    headless::KeyUp(VK_RSHIFT);
    headless::KeyPress(VK_CAPITAL);
    Pump();
    // After the release the whole async value is zero, not only its high bit.
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
    // The low bit of GetKeyState is the toggle state, which the single Caps Lock press turns on.
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);  // Caps Lock is on
    headless::KeyPress('B');
    Pump();
    // The last message is B's key-up. The one before it is the WM_CHAR, which Caps Lock makes 'B'
    // rather than 'b'.
    EXPECT_EQ(Input().back().message, WM_KEYUP);
    EXPECT_EQ(Input()[Input().size() - 2].wParam, WPARAM('B'));  // the character is upper case
}

// A wheel turn of -2 notches gives a delta of -2 × 120 = -240. Unlike the click messages, the
// lParam here is in screen coordinates, so the point (30, 40) is shifted by the same (104, 123)
// origin.
TEST_F(HeadlessWindowTest, WheelCarriesTheDeltaAndScreenCoordinates) {
    headless::Wheel(hwnd, -2, 30, 40);
    Pump();
    const auto in = Input();
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].message, WM_MOUSEWHEEL);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(in[0].wParam), -240);
    EXPECT_EQ(GET_X_LPARAM(in[0].lParam), 104 + 30);
    EXPECT_EQ(GET_Y_LPARAM(in[0].lParam), 123 + 40);
}

// With capture set, the move still goes to hwnd even though it lies left of and above the client
// area. GET_X_LPARAM and GET_Y_LPARAM sign-extend, so (-5, -7) reads back unchanged.
TEST_F(HeadlessWindowTest, CapturedMouseOutsideTheWindowGivesNegativeCoordinates) {
    SetCapture(hwnd);
    EXPECT_TRUE(headless::MouseCaptured());
    headless::MouseMove(hwnd, -5, -7);
    Pump();
    ReleaseCapture();
    const auto in = Input();
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(in[0].lParam), -5);
    EXPECT_EQ(GET_Y_LPARAM(in[0].lParam), -7);
}

// RawMotion on its own reaches no window until a device is registered.
TEST_F(HeadlessWindowTest, RawMouseInputReachesTheRegisteredWindowFirst) {
    headless::RawMotion(3, 4);
    Pump();
    EXPECT_TRUE(Messages().empty());  // nothing before registration

    // Registers hwnd as the sink for raw mouse input. Each button event then yields a WM_INPUT
    // ahead of its window message, which gives the five-message order checked below.
    RAWINPUTDEVICE device{1, 2, RIDEV_INPUTSINK, hwnd};
    ASSERT_TRUE(RegisterRawInputDevices(&device, 1, sizeof device));
    headless::RawMotion(5, -3);
    headless::MouseDown(hwnd, MouseButton::Left, 1, 1);
    headless::MouseUp(hwnd, MouseButton::Left, 1, 1);
    Pump();
    const auto in = Input();
    ASSERT_EQ(Messages(), (std::vector<uint32_t>{WM_INPUT, WM_INPUT, WM_LBUTTONDOWN, WM_INPUT, WM_LBUTTONUP}));
    // GetRawInputData copies the record behind a WM_INPUT handle and returns its size. Here in[0]
    // is the (5, -3) motion and in[3] is the raw record of the release.
    RAWINPUT raw{};
    uint32_t size = sizeof raw;
    ASSERT_EQ(GetRawInputData(HRAWINPUT(in[0].lParam), RID_INPUT, &raw, &size, sizeof(RAWINPUTHEADER)),
              sizeof(RAWINPUT));
    EXPECT_EQ(raw.header.dwType, RIM_TYPEMOUSE);
    EXPECT_EQ(raw.mouse.lLastX, 5);
    EXPECT_EQ(raw.mouse.lLastY, -3);
    ASSERT_EQ(GetRawInputData(HRAWINPUT(in[3].lParam), RID_INPUT, &raw, &size, sizeof(RAWINPUTHEADER)),
              sizeof(RAWINPUT));
    EXPECT_EQ(raw.mouse.usButtonFlags & (1 << 1), 1 << 1);  // left released: bit 1

    // A handle long replaced, a bad size or a null handle is refused.
    const HRAWINPUT first = HRAWINPUT(in[0].lParam);
    // After 300 newer records, the first handle is refused. A null handle and a size of 4, too
    // small for the record, are refused too, and each failure returns 0xFFFFFFFF.
    for (int i = 0; i < 300; ++i) headless::RawMotion(1, 0);
    Pump();
    EXPECT_EQ(GetRawInputData(first, RID_INPUT, &raw, &size, sizeof(RAWINPUTHEADER)), 0xFFFFFFFFu);
    EXPECT_EQ(GetRawInputData(0, RID_INPUT, &raw, &size, sizeof(RAWINPUTHEADER)), 0xFFFFFFFFu);
    uint32_t small = 4;
    const HRAWINPUT last = HRAWINPUT(Input().back().lParam);
    EXPECT_EQ(GetRawInputData(last, RID_INPUT, &raw, &small, sizeof(RAWINPUTHEADER)), 0xFFFFFFFFu);
    uint32_t needed = 0;
    // A null buffer asks for the size instead: the call returns 0 and writes sizeof(RAWINPUT) to
    // needed.
    EXPECT_EQ(GetRawInputData(last, RID_INPUT, nullptr, &needed, sizeof(RAWINPUTHEADER)), 0u);
    EXPECT_EQ(needed, sizeof(RAWINPUT));

    // RIDEV_REMOVE with no target window ends the mouse registration. The keyboard registration
    // that follows is expected to fail.
    RAWINPUTDEVICE remove{1, 2, RIDEV_REMOVE, nullptr};
    ASSERT_TRUE(RegisterRawInputDevices(&remove, 1, sizeof remove));
    RAWINPUTDEVICE keyboard{1, 6, 0, hwnd};
    EXPECT_FALSE(RegisterRawInputDevices(&keyboard, 1, sizeof keyboard));
}

}  // namespace
