// Interval timers on the platform clock the test drives.
#include "movieplayer/script/GASScriptTimer.h"

#include <gtest/gtest.h>

#include "movieplayer/kernel/GTimer.h"
#include "movieplayer/support/ScriptTestCore.h"
#include "platform/time/Clock.h"

namespace {

using scripttest::InterpreterTest;
using scripttest::TestSprite;

// Fixture that gives each test a test clock and records the movie's timer start from GTimer once
// that clock exists. Timer deadlines are then measured from a point the test controls.
class TimerTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        // The clock is created before GTimer::GetTicks is read, so startTicks comes from the clock
        // the test drives rather than from real time.
        clock_ = std::make_unique<plat::TestClock>(1000);
        movie->requests.startTicks = GTimer::GetTicks();
    }
    void TearDown() override {
        InterpreterTest::TearDown();
        // The clock is dropped only after the base teardown, so anything the interpreter does
        // while shutting down still sees it.
        clock_.reset();
    }
    // One advance of the movie after `ms` milliseconds.
    void Advance(uint64_t ms, float frameSeconds = 0.04f) {
        // Time moves first and the timers are checked second, so a timer due at exactly the new
        // time fires in this same advance; frameSeconds reaches AdvanceTimers on its own, apart
        // from the elapsed milliseconds.
        clock_->Advance(ms);
        movie->requests.AdvanceTimers(frameSeconds);
    }
    std::unique_ptr<plat::TestClock> clock_;
};

// Ids are handed out from 1 upward. Both 100 ms timers stay silent at 99 ms and fire together, in
// creation order, at 100 ms.
TEST_F(TimerTest, TwoTimersGetIdsOneAndTwo) {
    RunScript("function tick() { trace('tick'); } trace(setInterval(tick, 100)); trace(setInterval(tick, 100));");
    EXPECT_EQ(TraceText(), "1|2");
    ClearLog();
    Advance(99);
    EXPECT_TRUE(Traces().empty());
    Advance(1);
    EXPECT_EQ(TraceText(), "tick|tick");
}

// After ten periods pass in one advance the timer fires only once. Its next firing stays on the
// original 100 ms grid, not 100 ms after the late call, so 50 more ms are not enough but 100 are.
TEST_F(TimerTest, AStalledTimerFiresOnceAndResumesOnItsGrid) {
    RunScript("var n = 0; function tick() { n = n + 1; trace('tick ' + n); } setInterval(tick, 100);");
    Advance(1000);  // ten periods pass while the movie stalls
    EXPECT_EQ(TraceText(), "tick 1");
    Advance(50);  // 1050: the grid's next point is 1100
    EXPECT_EQ(Traces().size(), 1u);
    Advance(50);
    EXPECT_EQ(TraceText(), "tick 1|tick 2");
}

// An interval of 0 fires exactly once per AdvanceTimers call, whether the step is 40 ms with a
// 0.04 s frame or 5 ms with a 0.005 s frame.
TEST_F(TimerTest, IntervalZeroFiresOncePerAdvance) {
    RunScript("function tick() { trace('t'); } setInterval(tick, 0);");
    for (int i = 0; i < 3; ++i) Advance(40, 0.04f);
    EXPECT_EQ(TraceText(), "t|t|t");
    ClearLog();
    for (int i = 0; i < 3; ++i) Advance(5, 0.005f);
    EXPECT_EQ(TraceText(), "t|t|t");
}

// The extra setTimeout arguments reach the callback as its parameters. The cleared timeout never
// runs, and the second advance at 20 ms does not repeat the first one. No timer entry is left
// afterwards.
TEST_F(TimerTest, TimeoutsRunOnceWithTheirArgumentsAndClearBeforeTheCall) {
    RunScript("function show(a, b) { trace(a + b); } var once = setTimeout(show, 10, 'x', 'y');"
              "var never = setTimeout(show, 10, 'n', 'o'); clearTimeout(never);");
    Advance(10);
    Advance(10);
    EXPECT_EQ(TraceText(), "xy");
    EXPECT_TRUE(movie->requests.timers.empty());
}

// Tests the object-and-method-name form, which passes extra arguments and binds this to the
// object, and the clip form, whose this prints as the clip's path _level0.clip.
TEST_F(TimerTest, ObjectAndCharacterForms) {
    TestSprite* clip = movie->Root()->AddChild("clip");
    RunScript("function ping() { trace('clip ' + this); }", clip);
    RunScript(R"(
        var o = new Object();
        o.name = 'o';
        o.tick = function (extra) { trace(this.name + extra); };
        setInterval(o, 'tick', 10, '!');
        setInterval(clip, 'ping', 10);
    )");
    Advance(10);
    EXPECT_EQ(TraceText(), "o!|clip _level0.clip");
    ClearLog();
    // A removed clip gets no more calls; its timer keeps its place until cleared.
    clip->SetStateFlag(GmvCharacter::State_Unloaded, true);
    Advance(10);
    EXPECT_EQ(TraceText(), "o!");
    EXPECT_EQ(movie->requests.timers.size(), 2u);
    // Id 2 belongs to the clip's timer, since it was the second one created in this movie.
    RunScript("clearInterval(2);");
    Advance(10);
    // The count is checked after one more advance; only the object's timer remains.
    EXPECT_EQ(movie->requests.timers.size(), 1u);
}

// Each of these calls returns undefined and schedules nothing: a number as the callback, a string
// as the callback, a missing interval, and an object with a method name but no interval.
// clearInterval with no argument, NaN or an unknown id changes nothing.
TEST_F(TimerTest, FormsThatScheduleNothing) {
    RunScript("trace(setInterval(5, 10)); trace(setInterval('f', 10)); function f() {} trace(setInterval(f));"
              "var o = new Object(); trace(setInterval(o, 'm')); clearInterval(); clearInterval(NaN); clearInterval(99);");
    EXPECT_EQ(TraceText(), "undefined|undefined|undefined|undefined");
    EXPECT_TRUE(movie->requests.timers.empty());
}

}  // namespace
