// The Date class on a test clock whose time and zone the tests set.
#include "movieplayer/script/GASDateObject.h"

#include <gtest/gtest.h>

#include <memory>

#include "movieplayer/support/ScriptTestCore.h"
#include "platform/time/Clock.h"

namespace {

using scripttest::InterpreterTest;

// The fixture's clock is a TestClock starting at 1000. It is made before the base set-up and
// dropped after the base tear-down, so it spans the interpreter's whole life.
class DateTest : public InterpreterTest {
protected:
    void SetUp() override {
        clock_ = std::make_unique<plat::TestClock>(1000);
        InterpreterTest::SetUp();
    }
    void TearDown() override {
        InterpreterTest::TearDown();
        clock_.reset();
    }
    // Hours east of UTC, as the zone the next dates are made in.
    void SetZoneHours(int hours) { clock_->SetTimeZoneBias(-hours * 60); }

    std::unique_ptr<plat::TestClock> clock_;
};

// Feb 29 2008 is a Friday (5), and getYear counts from 1900 (108). Moving that day to 2009 rolls
// it into Mar 1, but setMonth(1) on Jan 31 stops at Feb 29 instead of rolling over. On k,
// setUTCMonth gives Feb 28, setDate(0) steps back to Jan 31, setHours(25) rolls to Feb 1 at 1:00
// and setMinutes(61) to 2:01. setUTCDate(2) on time 0 gives one day, 86400000, and setMonth() with
// no argument changes nothing.
TEST_F(DateTest, LeapDayAndTheYearSetters) {
    RunScript(R"(
        var d = new Date(2008, 1, 29);
        trace(d.getDate() + ' ' + d.getMonth() + ' ' + d.getDay() + ' ' + d.getFullYear() + ' ' + d.getYear());
        d.setFullYear(2009);
        trace(d.getFullYear() + ' ' + d.getMonth() + ' ' + d.getDate());
        var m = new Date(2008, 2, 1);
        m.setFullYear(2009);
        trace(m.getMonth() + ' ' + m.getDate());
        m.setYear(99);
        trace(m.getFullYear() + ' ' + m.getMonth() + ' ' + m.getDate());
        var j = new Date(2008, 0, 31);
        j.setMonth(1);
        trace(j.getMonth() + ' ' + j.getDate() + ' ' + (j.getTime() == Date.UTC(2008, 1, 29)));
        var k = new Date(2009, 0, 31, 10);
        k.setUTCMonth(1);
        trace(k.getUTCMonth() + ' ' + k.getUTCDate() + ' ' + k.getHours());
        k.setDate(0);
        trace(k.getMonth() + ' ' + k.getDate());
        k.setHours(25);
        trace(k.getMonth() + ' ' + k.getDate() + ' ' + k.getHours());
        k.setMinutes(61);
        k.setSeconds(5);
        k.setMilliseconds(7);
        trace(k.getHours() + ':' + k.getMinutes() + ':' + k.getSeconds() + '.' + k.getMilliseconds());
        k.setTime(0);
        k.setUTCDate(2);
        trace(k.getTime());
        k.setMonth();
        trace(k.getTime());
    )");
    EXPECT_EQ(TraceText(), "29 1 5 2008 108|2009 2 1|2 1|1999 2 1|1 29 true|1 28 10|0 31|1 1 1|2:1:5.7|86400000|"
                           "86400000");
}

// At +9, 20:00 UTC on Dec 31 2008 is 05:00 local on Thursday, Jan 1 2009. setHours(3) sets local
// time, which is 18:00 UTC on Dec 31 and two hours before local 05:00.
TEST_F(DateTest, AZoneEastOfUtcRollsIntoTheNextYear) {
    SetZoneHours(9);
    RunScript(R"(
        var d = new Date(Date.UTC(2008, 11, 31, 20));
        trace(d.getFullYear() + ' ' + d.getMonth() + ' ' + d.getDate() + ' ' + d.getHours() + ' ' + d.getDay());
        trace(d.getUTCFullYear() + ' ' + d.getUTCMonth() + ' ' + d.getUTCDate() + ' ' + d.getUTCHours());
        trace(d.getTimezoneOffset());
        d.setHours(3);
        trace(d.getUTCDate() + ' ' + d.getUTCHours());
        var local = new Date(2009, 0, 1, 5);
        trace(local.getTime() == d.getTime() + 2 * 3600000);
    )");
    EXPECT_EQ(TraceText(), "2009 0 1 5 4|2008 11 31 20|-540|31 18|true");
}

// A date made at +2 keeps offset -120 and still shows hour 2 after the zone moves to -3, while a
// new date gets 180.
TEST_F(DateTest, TheZoneOffsetIsFixedWhenTheDateIsMade) {
    SetZoneHours(2);
    RunScript("_global.d = new Date(0);");
    SetZoneHours(-3);
    RunScript("trace(d.getTimezoneOffset() + ' ' + d.getHours()); trace(new Date(0).getTimezoneOffset());");
    EXPECT_EQ(TraceText(), "-120 2|180");
}

// Two-digit years mean 19xx and a lone year gives 0. Fractional hours count (1.5 h is 5400000 ms),
// months past 11 or below 0 carry into the year, and 1969 gives minus one year of milliseconds.
TEST_F(DateTest, UtcCases) {
    RunScript(R"(
        trace(Date.UTC(2000, 0));
        trace(Date.UTC(99, 0, 1) == Date.UTC(1999, 0, 1));
        trace(Date.UTC(5));
        trace(Date.UTC(1970, 0, 1, 1.5));
        trace(Date.UTC(2008, 12) == Date.UTC(2009, 0));
        trace(Date.UTC(2008, -1) == Date.UTC(2007, 11));
        trace(Date.UTC(1969, 0));
    )");
    EXPECT_EQ(TraceText(), "946684800000|true|0|5400000|true|true|-31536000000");
}

// The day of month is padded with a space ("Mar  5"). The bias of -330 replaces the +5 set just
// before it and shows a half-hour zone as +0530.
TEST_F(DateTest, TheTextForm) {
    SetZoneHours(-5);
    RunScript(R"(
        trace(new Date(2009, 2, 5, 14, 7, 9).toString());
        var d = new Date(2009, 2, 15);
        trace(d);
    )");
    SetZoneHours(5);
    clock_->SetTimeZoneBias(-330);
    RunScript("trace(new Date(0));");
    EXPECT_EQ(TraceText(), "Thu Mar  5 14:07:09 GMT-0500 2009|Sun Mar 15 00:00:00 GMT-0500 2009|"
                           "Thu Jan  1 05:30:00 GMT+0530 1970");
}

// SystemTime months start at 1, so wMonth 7 is July and getMonth gives 6. The zone keeps its
// default offset, shown as GMT+0000.
TEST_F(DateTest, CalledAsAFunctionItGivesTheCurrentTimeAsText) {
    plat::SystemTime now{};
    now.wYear = 2010;
    now.wMonth = 7;
    now.wDay = 4;
    now.wHour = 13;
    clock_->SetLocalTime(now);
    RunScript("trace(Date()); var d = new Date(); trace(d.getFullYear() + ' ' + d.getMonth() + ' ' + d.getHours());");
    EXPECT_EQ(TraceText(), "Sun Jul  4 13:00:00 GMT+0000 2010|2010 6 13");
}

TEST_F(DateTest, MonthsOutsideTheYearCarryIntoIt) {
    RunScript(R"(
        var a = new Date(2008, 12, 1);
        trace(a.getFullYear() + ' ' + a.getMonth() + ' ' + a.getDate());
        var b = new Date(2008, -1, 1);
        trace(b.getFullYear() + ' ' + b.getMonth() + ' ' + b.getDate());
        b.setMonth(25);
        trace(b.getFullYear() + ' ' + b.getMonth());
        b.setUTCMonth(-13);
        trace(b.getFullYear() + ' ' + b.getMonth());
    )");
    EXPECT_EQ(TraceText(), "2009 0 1|2007 11 1|2009 1|2007 11");
}

// One millisecond before 1970 is 23:59:59.999 on Wednesday, Dec 31 1969. 1900 is not a leap year,
// so Feb 29 of it becomes Mar 1.
TEST_F(DateTest, TimesBefore1970BreakDownLikeLaterOnes) {
    RunScript(R"(
        var d = new Date(-1);
        trace(d.getUTCFullYear() + ' ' + d.getUTCMonth() + ' ' + d.getUTCDate() + ' ' + d.getUTCHours() + ' ' +
              d.getUTCMinutes() + ' ' + d.getUTCSeconds() + ' ' + d.getUTCMilliseconds() + ' ' + d.getUTCDay());
        trace(d);
        var old = new Date(1900, 1, 28);
        trace(old.getTime() + ' ' + old.getDay() + ' ' + old.getDate());
        old.setDate(29);
        trace(old.getMonth() + ' ' + old.getDate());
    )");
    EXPECT_EQ(TraceText(), "1969 11 31 23 59 59 999 3|Wed Dec 31 23:59:59 GMT+0000 1969|-2203977600000 3 28|2 1");
}

// Times are clamped to plus or minus 8.64e15 ms, printed as 8.64e+015, and a NaN time reads back
// as 0, which is 1970.
TEST_F(DateTest, ExtremeArgumentsStayWithinTheTimeRange) {
    RunScript(R"(
        var d = new Date(1e300);
        trace(d.getTime());
        d.setFullYear(2147483647);
        trace(d.getTime());
        d.setTime(NaN);
        trace(d.getTime() + ' ' + d.getFullYear());
        d.setHours(-1e20);
        trace(d.getTime());
        var n = new Date(-1e300, 5);
        trace(n.getTime());
    )");
    EXPECT_EQ(TraceText(), "8.64e+015|8.64e+015|0 1970|-8.64e+015|-8.64e+015");
}

TEST_F(DateTest, MethodsCheckTheirThis) {
    RunScript("var o = {f: Date.prototype.getTime}; trace(o.f()); trace(new Date(5).valueOf());");
    EXPECT_EQ(TraceText(), "undefined|5");
    EXPECT_TRUE(Logged(32, "Null or invalid 'this' is used for a method of Date class."));
}

}  // namespace
