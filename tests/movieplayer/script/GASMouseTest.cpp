// The Mouse object: cursor requests to the host, the plain and extended listener
// arguments, double clicks on the driven clock, and the extension functions.
#include "movieplayer/script/GASMouse.h"

#include <gtest/gtest.h>

#include <memory>

#include "movieplayer/support/ScriptTestCore.h"
#include "platform/time/Clock.h"

namespace {

using scripttest::InterpreterTest;
using scripttest::TestRootServices;
using scripttest::TestSprite;

// Each test gets a driven clock started at 5000 and a child clip named btn under the root to use
// as an event target.
class MouseTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        clock_ = std::make_unique<plat::TestClock>(5000);
        button = movie->Root()->AddChild("btn");
    }
    void TearDown() override {
        // The clock is dropped only after the interpreter fixture is torn down, so it outlives the
        // movie.
        InterpreterTest::TearDown();
        clock_.reset();
    }
    TestRootServices& Services() { return movie->requests.services; }
    // Flags a failure, without stopping the test, when no Mouse listener has registered with the
    // root services.
    GASMouseListener* Listener() {
        EXPECT_NE(Services().mouseListener, nullptr);
        return Services().mouseListener;
    }
    std::unique_ptr<plat::TestClock> clock_;
    TestSprite* button = nullptr;
};

// Every handler traces its name, its argument count and its arguments, so the trace shows which
// argument form each event used.
const char* const kTraceAll = R"(
    function show(name, args) {
        var s = name + ' ' + args.length;
        for (var i = 0; i < args.length; i++) s += ' ' + args[i];
        trace(s);
    }
    var l = {};
    l.onMouseDown = function(b, t, i, x, y, d) { show('down', arguments); };
    l.onMouseUp = function(b, t, i, x, y) { show('up', arguments); };
    l.onMouseMove = function(i, x, y) { show('move', arguments); };
    l.onMouseWheel = function(d, t, i, x, y) { show('wheel', arguments); };
    Mouse.addListener(l);
)";

TEST_F(MouseTest, DoubleClicksNeedTheSamePixelWithin300Milliseconds) {
    // The position 210, 400 traces as 10.5 and 20, the stored values divided by 20. The third
    // field is the button state.
    Services().mice[0] = {210, 400, 1};
    RunScript(std::string("_global.gfxExtensions = true;") + kTraceAll);
    // Clock times are 5000, 5250, 5600 and 5700. The second down comes 250 after the first at the
    // same pixel, so it gets six arguments ending in true. The third comes 350 later and the
    // fourth moves to x 11.5, so neither is a double click.
    Listener()->OnMouseDown(0, 1, nullptr);
    clock_->Advance(250);
    Listener()->OnMouseDown(0, 1, nullptr);
    clock_->Advance(350);
    Listener()->OnMouseDown(0, 1, nullptr);
    clock_->Advance(100);
    Services().mice[0].x = 230;  // the next pixel
    Listener()->OnMouseDown(0, 1, nullptr);
    EXPECT_EQ(TraceText(), "down 5 1 null 0 10.5 20|down 6 1 null 0 10.5 20 true|down 5 1 null 0 10.5 20|"
                           "down 5 1 null 0 11.5 20");
}

TEST_F(MouseTest, ExtendedArgumentForms) {
    Services().mice[0] = {100, 60, 0};
    RunScript(std::string("_global.gfxExtensions = true;") + kTraceAll + R"(
        var q = {};
        q.onMouseDown = function() { trace('q ' + arguments.length); };
        q.onMouseUp = 5;
        Mouse.addListener(q);
    )");
    // Button 0 is no button: every listener gets the extended form. A listener without
    // parameters is skipped for the right button and gets the plain form for the left.
    Listener()->OnMouseDown(0, 0, button);
    // The up goes only to l, because q.onMouseUp holds a number and not a function.
    Listener()->OnMouseUp(0, 2, button);
    // This down comes at the same pixel with no clock advance since the first down, so l sees a
    // double click with six arguments.
    Listener()->OnMouseDown(0, 2, nullptr);
    clock_->Advance(1000);
    Listener()->OnMouseDown(0, 1, nullptr);
    // Move passes the mouse index and the position: 0, then 5 and 3 from the stored 100 and 60.
    Listener()->OnMouseMove(0);
    Listener()->OnMouseWheel(0, -3, button);
    EXPECT_EQ(TraceText(), "down 5 null _level0.btn 0 5 3|q 5|up 5 2 _level0.btn 0 5 3|down 6 2 null 0 5 3 true|"
                           "down 5 1 null 0 5 3|q 0|move 3 0 5 3|wheel 5 -3 _level0.btn 0 5 3");
}

TEST_F(MouseTest, PlainArgumentFormsWithoutTheExtensions) {
    // Without gfxExtensions, down, up and move handlers get no arguments. Wheel gets the delta,
    // plus the target only when there is one.
    RunScript(kTraceAll);
    Listener()->OnMouseDown(0, 1, button);
    Listener()->OnMouseUp(0, 1, button);
    Listener()->OnMouseMove(0);
    Listener()->OnMouseWheel(0, 2, button);
    Listener()->OnMouseWheel(0, -1, nullptr);
    EXPECT_EQ(TraceText(), "down 0|up 0|move 0|wheel 2 2 _level0.btn|wheel 1 -1");
    EXPECT_FALSE(Listener()->IsListenerListEmpty());
    RunScript("Mouse.removeListener(l);");
    EXPECT_TRUE(Listener()->IsListenerListEmpty());
    // Assigning a number to _listeners makes the list count as non-empty again, so the check does
    // not need an array there.
    RunScript("Mouse._listeners = 3;");
    EXPECT_FALSE(Listener()->IsListenerListEmpty());
}

TEST_F(MouseTest, CursorRequestsGoToTheHostsHandler) {
    // Without a user event handler, show and hide each log a warning and return undefined.
    RunScript("trace(Mouse.show()); Mouse.hide(2);");
    EXPECT_EQ(TraceText(), "undefined");
    EXPECT_TRUE(Logged(33, "Warning: no user event handler interface is installed; Mouse.show failed.\n"));
    EXPECT_TRUE(Logged(33, "Warning: no user event handler interface is installed; Mouse.hide failed.\n"));
    Services().userEventHandler = true;
    ClearLog();
    RunScript(R"(
        Mouse.show();
        Mouse.hide(2);
        trace(typeof Mouse.setCursorType);
        _global.gfxExtensions = true;
        Mouse.setCursorType(Mouse.IBEAM, 1);
        trace(Mouse());
    )");
    EXPECT_EQ(TraceText(), "undefined|null");
    EXPECT_EQ(CountKind(33), 0u);
    // The expected host events in order: show with type 0 and mouse 0, hide with mouse index 2,
    // and setCursorType with IBEAM (2) for mouse 1.
    const struct {
        int kind;
        int32_t type;
        uint32_t index;
    } expected[] = {{10, 0, 0}, {11, 0, 2}, {12, 2, 1}};
    ASSERT_EQ(Services().cursorEvents.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Services().cursorEvents[i].kind, expected[i].kind);
        EXPECT_EQ(Services().cursorEvents[i].cursorType, expected[i].type);
        EXPECT_EQ(Services().cursorEvents[i].mouseIndex, expected[i].index);
    }
    // SendCursorEvent returns true while the host handler is installed and false once it is gone.
    EXPECT_TRUE(GASMouse::SendCursorEvent(movie, 1, 0));
    Services().userEventHandler = false;
    EXPECT_FALSE(GASMouse::SendCursorEvent(movie, 1, 0));
}

TEST_F(MouseTest, AScriptCursorFunctionRaisesTheRootsFlag) {
    RunScript(R"(
        _global.gfxExtensions = true;
        var builtIn = Mouse.setCursorType;
        Mouse.setCursorType = function(t) { trace('mine ' + t); };
        Mouse.setCursorType(1);
    )");
    // While setCursorType holds a script function the root carries Flag_ScriptCursor, and the
    // script function is what runs.
    EXPECT_TRUE(movie->HasFlag(MovieImpl::Flag_ScriptCursor));
    // Putting the built-in function back clears the flag.
    RunScript("Mouse.setCursorType = builtIn;");
    EXPECT_FALSE(movie->HasFlag(MovieImpl::Flag_ScriptCursor));
    EXPECT_EQ(TraceText(), "mine 1");
}

TEST_F(MouseTest, ExtensionMembersAndConstants) {
    // The position 219, 41 traces as 10.95 and 2.05. The button state 5 is what getButtonsState
    // reports for mouse 0.
    Services().mice[0] = {219, 41, 5};
    Services().topMost = button;
    // Before gfxExtensions the constants and the extension functions are undefined. Mouse index 1
    // has no state here, so its queries return undefined. A lone numeric argument to
    // getTopMostEntity also gives undefined and records no query.
    RunScript(R"(
        trace(typeof Mouse.LEFT + ' ' + typeof Mouse.getPosition);
        _global.gfxExtensions = true;
        trace(Mouse.LEFT + ' ' + Mouse.RIGHT + ' ' + Mouse.MIDDLE + ' ' + Mouse.ARROW + ' ' + Mouse.HAND + ' ' + Mouse.IBEAM);
        trace(Mouse.getButtonsState() + ' ' + Mouse.getButtonsState(1));
        var p = Mouse.getPosition(0);
        trace(p.x + ' ' + p.y + ' ' + Mouse.getPosition(1));
        trace(Mouse.getTopMostEntity());
        trace(Mouse.getTopMostEntity(false));
        trace(Mouse.getTopMostEntity(1));
        trace(Mouse.getTopMostEntity(30, 40));
        trace(Mouse.getTopMostEntity(30, 40, false));
    )");
    EXPECT_EQ(TraceText(), "undefined undefined|1 2 3 0 1 2|5 undefined|10.95 2.05 undefined|_level0.btn|_level0.btn|"
                           "undefined|_level0.btn|_level0.btn");
    const struct {
        float x, y;
        bool testAll;
    } expected[] = {{219, 41, true}, {219, 41, false}, {600, 800, true}, {600, 800, false}};
    ASSERT_EQ(Services().topMostQueries.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Services().topMostQueries[i].x, expected[i].x) << i;
        EXPECT_EQ(Services().topMostQueries[i].y, expected[i].y) << i;
        EXPECT_EQ(Services().topMostQueries[i].testAll, expected[i].testAll) << i;
    }
}

}  // namespace

namespace {

// A Mouse or Key object that goes with its world leaves the root's listener slots empty:
// the root must not call into freed objects.
TEST_F(MouseTest, TheInputObjectsLeaveTheRootWhenTheyGo) {
    // Each input object registers with the root once it has a listener.
    RunScript("Mouse.addListener({}); Key.addListener({});");
    ASSERT_NE(Services().mouseListener, nullptr);
    ASSERT_NE(Services().keys->GetListener(), nullptr);
    // Resetting the scope and clearing both environments' global objects lets the forced
    // collection free the Mouse and Key objects, which must then empty the root's slots.
    movie->scope->Reset(false);
    movie->Root()->QueryEnvironment()->SetGlobalObject(nullptr);
    button->QueryEnvironment()->SetGlobalObject(nullptr);
    movie->CollectNow();
    EXPECT_EQ(Services().mouseListener, nullptr);
    EXPECT_EQ(Services().keys->GetListener(), nullptr);
    // Events that still arrive reach nobody.
    Services().keys->NotifyListener(Env(), 65, 97, 0, GmvKeyStateTable::Event_KeyDown);
}

}  // namespace
