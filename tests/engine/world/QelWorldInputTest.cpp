// The window's input to the world's movies: tables of window messages over movie layouts
// (the two input layers, the press, release, wheel and move, a drag that began over the
// world, the right and middle buttons' notifications, the double click, keys, characters
// and message 9), the input-method filter and the message loop's look at key messages. The
// movies are the tests' own: they record what reaches them and say where they are hit.
#include <gtest/gtest.h>

#include <cstdarg>

#include "common/file/LogCapture.h"
#include "engine/world/QelAppCommandHandler.h"
#include "engine/world/WorldTestSupport.h"
#include "movieplayer/core/GmvInputEvent.h"
#include "platform/input/Keyboard.h"
#include "platform/input/VirtualKeys.h"
#include "platform/text/Format.h"
#include "platform/time/Clock.h"
#include "platform/window/WinMessages.h"
#include "platform/window/WindowSystem.h"

namespace {

// A loaded movie of the tests: a rectangle of client pixels in which it is hit (both kinds),
// whether it has the focus, and what reaches it, as lines ("down 0 150 150", "key 65",
// "ProcessRDown(upper_pad,)").
class EventMovie : public QelFlashMovie {
public:
    // The state is set straight to kLoaded and the layer goes to SetInputLayer; x, y, w and h give
    // a half-open hit rectangle, so (100, 100, 200, 200) is hit for x and y from 100 through 299.
    EventMovie(std::string tag, int32_t layer, int32_t x, int32_t y, int32_t w, int32_t h)
        : tag_(std::move(tag)), x_(x), y_(y), w_(w), h_(h) {
        m_nState = kLoaded;
        SetInputLayer(layer);
    }
    // Records one line for each event kind; input-method events return imeAnswer, which the filter
    // tests set to 2 to keep a message or 1 to pass it on to the next movie, and every other event
    // returns 3.
    uint32_t DeliverEvent(const GmvInputEvent& e) override {
        switch (e.type) {
        case GmvInputEvent::MouseMove: Note(plat::FormatA("move %d %d", int(e.x), int(e.y))); break;
        case GmvInputEvent::MouseDown: Note(plat::FormatA("down %u %d %d", e.button, int(e.x), int(e.y))); break;
        case GmvInputEvent::MouseUp: Note(plat::FormatA("up %u %d %d", e.button, int(e.x), int(e.y))); break;
        // %g prints whole deltas without decimals, so a delta of 6 reads "wheel 6" and -12 reads
        // "wheel -12".
        case GmvInputEvent::MouseWheel: Note(plat::FormatA("wheel %g %d %d", double(e.wheelDelta), int(e.x), int(e.y))); break;
        case GmvInputEvent::KeyDown: Note(plat::FormatA("key down %u", e.keyCode)); break;
        case GmvInputEvent::KeyUp: Note(plat::FormatA("key up %u", e.keyCode)); break;
        case GmvInputEvent::Character: Note(plat::FormatA("char %u", e.keyCode)); break;
        case GmvInputEvent::InputMethod:
            // keyPreview is set on the events that PreviewKeyMessage sends, and the line then ends
            // in " preview".
            Note(plat::FormatA("ime 0x%x%s", e.message, e.keyPreview ? " preview" : ""));
            return imeAnswer;
        default: break;
        }
        return 3;
    }
    // Each kind asked for is kept, so a test can tell whether a message was hit-tested and how: 3
    // for presses and wheels, 2 for the middle button's notifications.
    bool HitTest(int32_t x, int32_t y, int kind) override {
        hitKinds.push_back(kind);
        return x >= x_ && x < x_ + w_ && y >= y_ && y < y_ + h_;
    }
    bool HasFocus() override { return focused; }
    // Each advance is noted, so the expected lines show which events were followed by one; a move,
    // for example, is not.
    void Advance(uint32_t now, uint32_t) override { Note("advance"); m_nLastAdvanceTick = now; }
    std::string Invoke(const char* path) override {
        Note(std::string(path) + "()");
        return {};
    }
    // Reads exactly two narrow texts after the pattern and records the pattern verbatim, so a line
    // reads "ProcessMDown(%s,%s: slot,item.3)".
    std::string InvokeArgs(const char* path, const char* pattern, ...) override {
        va_list args;
        va_start(args, pattern);
        // The notifications' pattern: two narrow texts.
        const char* name = va_arg(args, const char*);
        const char* sub = va_arg(args, const char*);
        va_end(args);
        Note(std::string(path) + "(" + pattern + ": " + name + "," + sub + ")");
        return {};
    }
    // Only ProcessDBLClick can be made unavailable, through doubleClicks; the double-click test
    // turns it off on the lower movie so that only the upper one is notified.
    bool IsAvailable(const char* path) override { return std::string(path) == "ProcessDBLClick" ? doubleClicks : true; }

    // Swapping the lines out means each call returns only what arrived since the last call.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    bool focused = true;
    bool doubleClicks = true;
    uint32_t imeAnswer = 0;
    std::vector<int> hitKinds;
    std::vector<std::string> lines;

private:
    void Note(const std::string& line) { lines.push_back(tag_ + " " + line); }
    std::string tag_;
    int32_t x_, y_, w_, h_;
};

// Packs client coordinates into an LPARAM, x in the low word and y in the high word, as the mouse
// messages below carry them.
plat::LPARAM At(int32_t x, int32_t y) { return plat::MAKELPARAM(x, y); }

class WorldInput : public ::testing::Test {
protected:
    // QelRollOver() returns state that outlives each test and that the notification tests fill;
    // resetting it here and again in TearDown keeps one test's element names out of the next test.
    void SetUp() override {
        ASSERT_TRUE(plat::StartWindowSystem(plat::WindowBackendKind::Headless));
        QelRollOver() = QelRollOverState();
        // The upper movie sees the mouse first; the lower one lies under it.
        upper = Put(new EventMovie("upper", 1, 100, 100, 200, 200));
        lower = Put(new EventMovie("lower", 0, 400, 400, 200, 200));
    }
    void TearDown() override {
        QelRollOver() = QelRollOverState();
        plat::StopWindowSystem();
    }
    // Puts the movie in the first empty slot of the world's movie table and returns it, or returns
    // nullptr when every slot is taken.
    EventMovie* Put(EventMovie* movie) {
        for (QelFlashMovie*& slot : world.m_FlashMovies)
            if (!slot) {
                slot = movie;
                return movie;
            }
        return nullptr;
    }
    // The message through the hook; what each movie took, "upper" lines before "lower" ones.
    std::vector<std::string> Send(uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
        // Every routed message must be answered 0; message 9, which is answered 1, is checked
        // apart from this helper.
        EXPECT_EQ(world.OnMouseMessage(nullptr, message, wParam, lParam), 0) << std::hex << message;
        std::vector<std::string> got = upper->Take();
        for (const std::string& l : lower->Take()) got.push_back(l);
        return got;
    }
    plat::TestClock clock{1000};
    QelWorld world{u"w"};
    EventMovie* upper = nullptr;
    EventMovie* lower = nullptr;
};

TEST_F(WorldInput, TheMouseGoesThroughTheUpperLayerFirst) {
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        uint32_t message;
        plat::WPARAM wParam;
        int32_t x, y;
        V expected;
    };
    // The cases share the world's state and must run in order: the press on neither movie starts a
    // drag that keeps the next move unrouted, and the right press leaves the right button held for
    // the move after it.
    const Case cases[] = {
        {"a press on the upper movie stays there", plat::WM_LBUTTONDOWN, 0, 150, 150,
         {"upper down 0 150 150", "upper advance"}},
        {"a release reaches both layers", plat::WM_LBUTTONUP, 0, 150, 150,
         {"upper up 0 150 150", "upper advance", "lower up 0 150 150", "lower advance"}},
        {"a press beside the upper movie reaches the lower one", plat::WM_LBUTTONDOWN, 0, 450, 450,
         {"lower down 0 450 450", "lower advance"}},
        {"its release", plat::WM_LBUTTONUP, 0, 450, 450,
         {"upper up 0 450 450", "upper advance", "lower up 0 450 450", "lower advance"}},
        {"a move is the upper movie's, with no advance", plat::WM_MOUSEMOVE, 0, 500, 500, {"upper move 500 500"}},
        {"a press on neither", plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, 800, 100, {}},
        {"a drag that began over the world is not routed", plat::WM_MOUSEMOVE, plat::MK_LBUTTON, 820, 120, {}},
        {"its release still is", plat::WM_LBUTTONUP, 0, 820, 120,
         {"upper up 0 820 120", "upper advance", "lower up 0 820 120", "lower advance"}},
        {"a right press on the upper movie", plat::WM_RBUTTONDOWN, 0, 150, 150,
         {"upper ProcessRDown(%s,%s: null,)", "upper HideToolTip()", "upper down 1 150 150", "upper advance"}},
        {"a move while the right button is held is not routed", plat::WM_MOUSEMOVE, plat::MK_RBUTTON, 160, 160, {}},
        {"the right release", plat::WM_RBUTTONUP, 0, 150, 150,
         {"upper ProcessRClick(%s,%s: null,)", "upper HideToolTip()", "upper up 1 150 150", "upper advance",
          "lower up 1 150 150", "lower advance"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Send(c.message, c.wParam, At(c.x, c.y)), c.expected) << c.what;
    // Message 9 gets 1 straight back and reaches no movie.
    EXPECT_EQ(world.OnMouseMessage(nullptr, 9, 0, 0), 1);
    EXPECT_TRUE(upper->Take().empty() && lower->Take().empty()) << "message 9 is answered, not routed";
    // Each press in the table was followed by its release, so both held flags must be back at 0.
    EXPECT_EQ(world.m_bLeftHeld, 0);
    EXPECT_EQ(world.m_bRightHeld, 0);
}

// Only the press is hit-tested: once on each movie, with kind 3, where the upper movie misses and
// the lower one hits. The release goes to both movies and the move goes to the upper one, neither
// after a hit test.
TEST_F(WorldInput, PressesAndWheelsAreHitTestedForVisibleShapesMovesAndReleasesAreNot) {
    Send(plat::WM_LBUTTONDOWN, 0, At(450, 450));
    Send(plat::WM_LBUTTONUP, 0, At(450, 450));
    Send(plat::WM_MOUSEMOVE, 0, At(450, 450));
    EXPECT_EQ(upper->hitKinds, std::vector<int>{3});
    EXPECT_EQ(lower->hitKinds, std::vector<int>{3});
}

// The wheel delta in wParam's high word is scaled down by 20 (120 gives 6) and is routed to
// whichever movie the point hits.
TEST_F(WorldInput, TheWheelTurnsInClientPixelsAtAFifthOfAHundredth) {
    // The engine window lies at the desktop's corner: screen pixels are client pixels.
    EXPECT_EQ(Send(plat::WM_MOUSEWHEEL, plat::MAKEWPARAM(0, 120), At(150, 150)),
              (std::vector<std::string>{"upper wheel 6 150 150", "upper advance"}));
    // uint16_t(-240) puts 65296 in the high word; the expected -12 shows that the word is read
    // back as signed -240.
    EXPECT_EQ(Send(plat::WM_MOUSEWHEEL, plat::MAKEWPARAM(0, uint16_t(-240)), At(450, 450)),
              (std::vector<std::string>{"lower wheel -12 450 450", "lower advance"}));
}

// An unfocused upper movie is skipped. The press at 150,150 reaches nobody, because it lies
// outside the lower movie's rectangle, yet the release still reaches the lower one.
TEST_F(WorldInput, MoviesWithoutTheFocusOrOnAnotherLayerSeeNothing) {
    upper->focused = false;
    EXPECT_EQ(Send(plat::WM_LBUTTONDOWN, 0, At(150, 150)), std::vector<std::string>{});
    EXPECT_EQ(world.m_bPressedOnInterface, 1) << "the flag starts set";
    EXPECT_EQ(Send(plat::WM_LBUTTONUP, 0, At(150, 150)),
              (std::vector<std::string>{"lower up 0 150 150", "lower advance"}));
    EXPECT_EQ(world.m_bPressedOnInterface, 0);
    EXPECT_EQ(Send(plat::WM_MOUSEMOVE, 0, At(420, 420)), std::vector<std::string>{"lower move 420 420"})
        << "without the upper movie the move falls through";
    // An inert movie is skipped even when it has the focus, so the move again falls through to the
    // lower movie.
    upper->SetState(QelFlashMovie::kInert);
    upper->focused = true;
    EXPECT_EQ(Send(plat::WM_MOUSEMOVE, 0, At(421, 421)), std::vector<std::string>{"lower move 421 421"});
}

// Keys reach every focused movie whatever its layer or rectangle; "second" has an empty rectangle
// and still gets key 65. The system-key messages arrive as plain key down and key up events.
TEST_F(WorldInput, KeysAndCharactersReachEveryFocusedMovie) {
    lower->focused = false;
    auto* second = Put(new EventMovie("second", 0, 0, 0, 0, 0));
    EXPECT_EQ(Send(plat::WM_KEYDOWN, 'A', 0), (std::vector<std::string>{"upper key down 65"}));
    EXPECT_EQ(second->Take(), std::vector<std::string>{"second key down 65"});
    EXPECT_EQ(Send(plat::WM_SYSKEYDOWN, plat::VK_F10, 0), (std::vector<std::string>{"upper key down 121"}));
    EXPECT_EQ(Send(plat::WM_KEYUP, plat::VK_ESCAPE, 0), (std::vector<std::string>{"upper key up 27"}));
    EXPECT_EQ(Send(plat::WM_SYSKEYUP, plat::VK_MENU, 0), (std::vector<std::string>{"upper key up 18"}));
    EXPECT_EQ(Send(plat::WM_KEYDOWN, 0, 0), std::vector<std::string>{}) << "key 0 is ignored";
    // The character code is passed on unchanged: 0xD55C arrives as 54620.
    EXPECT_EQ(Send(plat::WM_CHAR, 0xD55C, 0), (std::vector<std::string>{"upper char 54620"}));
    // The second movie is emptied of the lines left by the later keys.
    second->Take();
}

// A middle press calls only the notification and HideToolTip, with neither a press event nor an
// advance. It hit-tests with kind 2 and sets m_bMiddleHeld.
TEST_F(WorldInput, TheButtonNotificationsGoToTheMoviesUnderThePointWithTheElementReported) {
    QelRollOver().Inform("upper_pad");
    EXPECT_EQ(Send(plat::WM_MBUTTONDOWN, 0, At(150, 150)),
              (std::vector<std::string>{"upper ProcessMDown(%s,%s: upper_pad,)", "upper HideToolTip()"}));
    EXPECT_EQ(upper->hitKinds, std::vector<int>{2});
    EXPECT_EQ(world.m_bMiddleHeld, 1);
    EXPECT_EQ(Send(plat::WM_MBUTTONUP, 0, At(150, 150)),
              (std::vector<std::string>{"upper ProcessMClick(%s,%s: upper_pad,)", "upper HideToolTip()"}));

    // A name with a sub-name after its first "."; a release onto another element does nothing.
    QelRollOver().Inform2("slot.item.3");
    Send(plat::WM_MBUTTONDOWN, 0, At(450, 450));
    QelRollOver().Inform("elsewhere");
    EXPECT_EQ(Send(plat::WM_MBUTTONUP, 0, At(450, 450)), std::vector<std::string>{});

    QelRollOver().Inform2("slot.item.3");
    EXPECT_EQ(Send(plat::WM_MBUTTONDOWN, 0, At(450, 450)),
              (std::vector<std::string>{"lower ProcessMDown(%s,%s: slot,item.3)", "lower HideToolTip()"}));
    // No movie under the point: the element becomes "RollOut".
    Send(plat::WM_MBUTTONDOWN, 0, At(900, 50));
    EXPECT_STREQ(QelRollOver().currentName, "RollOut");
}

// An element left 249 ms before the double click is still reported; at 250 ms the report is
// "RollOut". Either way the roll-over names are cleared after the notification.
TEST_F(WorldInput, ADoubleClickJustAfterLeavingAnElementIsForThatElement) {
    struct Case {
        uint32_t after;
        std::string element;
    };
    const Case cases[] = {{249, "upper_pad"}, {250, "RollOut"}};
    for (const Case& c : cases) {
        clock.SetTicks(5000);
        QelRollOver().Inform("upper_pad");
        QelRollOver().Inform("RollOut");
        clock.SetTicks(5000 + c.after);
        lower->doubleClicks = false;
        const std::string notice = "upper ProcessDBLClick(%s,%s: " + c.element + ",)";
        EXPECT_EQ(Send(plat::WM_LBUTTONDBLCLK, 0, At(150, 150)),
                  (std::vector<std::string>{notice, "upper HideToolTip()", "upper down 0 150 150", "upper advance"}))
            << c.after;
        EXPECT_STREQ(QelRollOver().currentName, "");
        EXPECT_STREQ(QelRollOver().currentSubName, "");
        // The release clears the held button before the next case.
        Send(plat::WM_LBUTTONUP, 0, At(150, 150));
    }
    // The test of the 250 ms holds across the wrap of the millisecond tick.
    clock.SetTicks(0xFFFFFF80u);
    QelRollOver().Inform("upper_pad");
    QelRollOver().Inform("RollOut");
    clock.SetTicks(0x20);
    EXPECT_EQ(Send(plat::WM_LBUTTONDBLCLK, 0, At(150, 150))[0], "upper ProcessDBLClick(%s,%s: upper_pad,)");
}

// WM_IME_SETCONTEXT is answered 1 before any movie sees it, and a plain key gets 0. Each listed
// input-method message reaches the upper movie, whose answer of 2 makes the filter return 1 and
// keeps the message from the lower movie.
TEST_F(WorldInput, TheInputMethodFilterAnswersOneZeroOrTwo) {
    LogCapture log;
    upper->imeAnswer = 2;
    EXPECT_EQ(QelWorld::OnGfxMsgProcIME(&world, plat::WM_IME_SETCONTEXT, 1, 0, nullptr), 1);
    EXPECT_TRUE(upper->Take().empty()) << "answered at once";
    EXPECT_EQ(QelWorld::OnGfxMsgProcIME(&world, plat::WM_KEYDOWN, 'A', 0, nullptr), 0);
    const uint32_t imeMessages[] = {plat::WM_INPUTLANGCHANGE, plat::WM_IME_STARTCOMPOSITION, plat::WM_IME_ENDCOMPOSITION,
                                    plat::WM_IME_COMPOSITION, plat::WM_IME_NOTIFY, plat::WM_IME_CHAR,
                                    plat::WM_IME_KEYDOWN};
    for (uint32_t m : imeMessages) {
        EXPECT_EQ(QelWorld::OnGfxMsgProcIME(&world, m, 0, 0, nullptr), 1) << std::hex << m;
        EXPECT_EQ(upper->Take(), std::vector<std::string>{plat::FormatA("upper ime 0x%x", m)});
    }
    // A movie that leaves the message: the next one sees it, then the window's default
    // processing.
    upper->imeAnswer = 1;
    EXPECT_EQ(QelWorld::OnGfxMsgProcIME(&world, plat::WM_IME_CHAR, 0x41, 0, nullptr), 2);
    EXPECT_EQ(upper->Take(), std::vector<std::string>{"upper ime 0x286"});
    EXPECT_EQ(lower->Take(), std::vector<std::string>{"lower ime 0x286"});
    // Draw group 0 takes no input-method messages; without a focused movie the filter says so.
    upper->SetDrawGroup(0);
    lower->SetDrawGroup(0);
    EXPECT_EQ(QelWorld::OnGfxMsgProcIME(&world, plat::WM_IME_CHAR, 0x41, 0, nullptr), 2);
    EXPECT_TRUE(upper->Take().empty());
    EXPECT_TRUE(lower->Take().empty());
    EXPECT_EQ(scenetest::LogLines(log), std::vector<std::string>{"[QelWorld::OnGfxMsgProcIME] No Focus"});
}

// Key down, key up and the composition message reach every movie above draw group 0 with the
// preview flag, focused or not; the lower movie is unfocused here and still sees them. The return
// stays 0 even though the upper movie answers 2.
TEST_F(WorldInput, TheLoopsLookAtKeyMessagesReachesEveryMovieAboveGroupZero) {
    lower->focused = false;
    lower->SetDrawGroup(2);
    auto* under = Put(new EventMovie("under", 0, 0, 0, 0, 0));
    under->SetDrawGroup(0);
    upper->imeAnswer = 2;
    for (uint32_t m : {plat::WM_KEYDOWN, plat::WM_KEYUP, plat::WM_IME_COMPOSITION}) {
        plat::MSG msg{};
        msg.message = m;
        EXPECT_EQ(world.PreviewKeyMessage(msg), 0);
        const std::string line = plat::FormatA("ime 0x%x preview", m);
        EXPECT_EQ(upper->Take(), std::vector<std::string>{"upper " + line});
        EXPECT_EQ(lower->Take(), std::vector<std::string>{"lower " + line});
        EXPECT_TRUE(under->Take().empty());
    }
    plat::MSG character{};
    character.message = plat::WM_CHAR;
    // A character message is not shown to the movies at all.
    EXPECT_EQ(world.PreviewKeyMessage(character), 0);
    EXPECT_TRUE(upper->Take().empty());
}

}  // namespace
