// Scripts of timed input for the headless window system: their lines as read (and the causes
// of the lines that cannot be), and QEL_HEADLESS_INPUT's events reaching the window shown
// first at their time, as a real mouse and keyboard's messages.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/fs/FsTestSupport.h"
#include "platform/input/VirtualKeys.h"
#include "platform/time/Clock.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/HeadlessWindowFixture.h"

namespace {

using namespace plat;
using Kind = headless::ScriptedInput::Kind;

// Fifteen lines give thirteen events. The comment line and the blank line are skipped, a trailing
// # comment and extra spaces or tabs are dropped, and 0x12C reads as 300.
TEST(ScriptedInput, EveryEventReadsAsWritten) {
    const std::string text =
        "# the player's hand\n"
        "0 move 10 20\n"
        "100 down 1 2 right\n"
        "  200\tup 3 4 middle   # released\n"
        "\n"
        "0x12C click -5 6\n"
        "400 dblclick 7 8\n"
        "500 wheel 9 10 -2\n"
        "600 keydown 0x1B\n"
        "700 keyup 27\n"
        "800 key 65\n"
        "900 char 0xD55C\n"
        "1000 char 0x1F600\n"
        "1100 shot lobby-1.png\n"
        "0 await list-shown";
    std::vector<headless::ScriptedInput> events;
    size_t line = 0;
    std::string error;
    ASSERT_TRUE(headless::ParseScriptedInput(text, &events, &line, &error)) << line << ": " << error;
    ASSERT_EQ(events.size(), 13u);
    const Kind kinds[] = {Kind::Move,  Kind::Down,    Kind::Up,    Kind::Click, Kind::DoubleClick,
                          Kind::Wheel, Kind::KeyDown, Kind::KeyUp, Kind::Key,   Kind::Char,
                          Kind::Char,  Kind::Shot,    Kind::Await};
    // Times are kept as written, not sorted: the await written at 0 keeps 0 after events at 1100.
    const uint32_t whens[] = {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 0};
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, kinds[i]) << i;
        EXPECT_EQ(events[i].when, whens[i]) << i;
    }
    EXPECT_EQ(events[1].button, MouseButton::Right);
    EXPECT_EQ(events[2].button, MouseButton::Middle);
    // A click that names no button uses the left one.
    EXPECT_EQ(events[3].button, MouseButton::Left);
    EXPECT_EQ(events[3].x, -5);
    EXPECT_EQ(events[3].y, 6);
    EXPECT_EQ(events[5].notches, -2);
    // Key codes may be written in hex: 0x1B reads as 27, the same code keyup gives in decimal.
    EXPECT_EQ(events[6].vk, 27);
    EXPECT_EQ(events[9].codepoint, U'\uD55C');
    // char takes code points above 16 bits as well.
    EXPECT_EQ(events[10].codepoint, U'\U0001F600');
    EXPECT_EQ(events[11].file, "lobby-1.png");
    // await keeps its operand in file, as shot does.
    EXPECT_EQ(events[12].file, "list-shown");
}

// Each bad line follows one valid line, so the reported line, counted from 1, must be 2.
TEST(ScriptedInput, ALineThatCannotBeReadIsNamedWithItsCause) {
    struct Case {
        const char* line;
        const char* cause;
    };
    const Case cases[] = {
        {"soon move 1 2", "\"soon\" is not a time"},
        {"-1 move 1 2", "\"-1\" is not a time"},
        {"10", "an event is missing"},
        {"10 wiggle", "unknown event \"wiggle\""},
        {"10 move 1", "move takes X Y"},
        {"10 move 1 2 3", "move takes X Y"},
        {"10 click 1 2 thumb", "unknown button \"thumb\""},
        {"10 click 1 40000", "click: X and Y must be numbers from -32768 to 32767"},
        {"10 dblclick 1 2 left", "dblclick takes X Y"},
        {"10 wheel 1 2", "wheel takes X Y NOTCHES"},
        {"10 wheel 1 2 0", "wheel: NOTCHES must be a number from -273 to 273, not 0"},
        {"10 key", "key takes VK"},
        {"10 keydown 300", "keydown: VK must be a key code from 1 to 254"},
        {"10 char 0xD800", "char: CODEPOINT must be a character from 1 to 0x10FFFF"},
        {"10 char x", "char: CODEPOINT must be a character from 1 to 0x10FFFF"},
        {"10 shot", "shot takes FILE"},
        {"10 shot a.png b.png", "shot takes FILE"},
        {"10 await", "await takes FILE"},
    };
    for (const Case& c : cases) {
        std::vector<headless::ScriptedInput> events;
        size_t line = 0;
        std::string error;
        EXPECT_FALSE(headless::ParseScriptedInput(std::string("5 move 1 1\n") + c.line + "\n", &events, &line, &error))
            << c.line;
        EXPECT_EQ(line, 2u) << c.line;
        EXPECT_EQ(error, c.cause) << c.line;
    }
}

// Writes Script() to a temporary file and points QEL_HEADLESS_INPUT at it before the base SetUp
// starts the window system and shows the window. The variable is removed after the base TearDown.
// Script is virtual, so a derived fixture supplies its own.
class InputScript : public plattest::HeadlessWindowTest {
protected:
    virtual std::string Script() const { return "# clicks and a key\n100 click 30 40\n100 key 0x41\n250 wheel 5 5 1\n"; }
    void SetUp() override {
        dir.MakeFile("input.txt", Script());
        ::setenv("QEL_HEADLESS_INPUT", dir.NativeString("input.txt").c_str(), 1);
        plattest::HeadlessWindowTest::SetUp();
    }
    void TearDown() override {
        plattest::HeadlessWindowTest::TearDown();
        ::unsetenv("QEL_HEADLESS_INPUT");
    }
    fstest::TempDir dir;
    // The test clock starts at 5000; a script time of 100 is reached after 100 ms more, as the
    // first test shows.
    TestClock clock{5000};
};

TEST_F(InputScript, EventsReachTheFirstShownWindowAtTheirTime) {
    // At 99 ms nothing is due yet.
    clock.Advance(99);
    Pump();
    EXPECT_TRUE(Messages().empty());
    clock.Advance(1);
    Pump();
    // The click gives down and up, and key 0x41 gives down and up with the WM_CHAR that Pump's
    // TranslateMessage makes between them. Both events fall at 100 and arrive in script order.
    const std::vector<uint32_t> at100 = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN, WM_CHAR, WM_KEYUP};
    EXPECT_EQ(Messages(), at100);
    // lParam packs x in its low word and y in its high word.
    EXPECT_EQ(Input()[0].lParam, MAKELPARAM(30, 40));
    seen.clear();
    // 100 + 150 reaches 250, the wheel's time.
    clock.Advance(150);
    Pump();
    EXPECT_EQ(Messages(), std::vector<uint32_t>{WM_MOUSEWHEEL});
    seen.clear();
    clock.Advance(1000);
    Pump();
    EXPECT_TRUE(Messages().empty()) << "each event once";
}

// The events behind an await wait for its file however long it takes, and their times
// count from the moment it was seen.
class AwaitScript : public InputScript {
protected:
    std::string Script() const override {
        // The await waits for a file named ready in the same temporary directory; the click after
        // it is due 50 ms after the file is seen.
        return "100 click 1 2\n200 await " + dir.NativeString("ready") + "\n50 click 3 4\n";
    }
};

TEST_F(AwaitScript, LaterEventsWaitForTheFileAndCountFromItsAppearance) {
    clock.Advance(100);
    Pump();
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    seen.clear();
    // A jump of 100000 ms without the file must still hold back the click.
    clock.Advance(100000);
    Pump();
    EXPECT_TRUE(Messages().empty()) << "no file yet";
    dir.MakeFile("ready", "");
    // This Pump is where the file is seen, and the next event's 50 ms count from here.
    Pump();
    clock.Advance(49);
    Pump();
    EXPECT_TRUE(Messages().empty()) << "50 ms after the file was seen, not after the start";
    clock.Advance(1);
    Pump();
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    // The coordinates show that this is the click after the await.
    EXPECT_EQ(Input()[0].lParam, MAKELPARAM(3, 4));
}

}  // namespace
