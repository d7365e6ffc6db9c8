// Number, Boolean and Math: the wrappers, their constants and methods, the radix and
// precision table of number text, the one-sided max and min, and the random source.
#include "movieplayer/script/GASNumberObject.h"

#include <gtest/gtest.h>

#include "movieplayer/script/GASMath.h"
#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::InterpreterTest;

// Scripts run through InterpreterTest, and TraceText joins the lines each trace wrote with '|', as
// every expected string below shows.
class NumberClassTest : public InterpreterTest {};

// A positive toString argument picks the base and a negative one the count of significant digits,
// so 3.14159 with -3 gives 3.14 and 1/3 with -2 gives 0.33. 1234 with -2 keeps its whole integer
// part, and -20 gives Math.PI no more digits than the default. Negative values in base 2 and 16
// print as 32-bit two's complement, 8.7 in base 8 drops its fraction to give 10, 1e21 shows a
// three-digit exponent, and NaN and -Infinity ignore the base.
TEST_F(NumberClassTest, RadixAndPrecisionText) {
    // value is script text handed to the Number constructor, so expressions such as 1/3 and
    // Math.PI work as well as literals.
    const struct {
        const char* value;
        const char* radix;
        const char* text;
    } cases[] = {
        {"255", "16", "ff"},
        {"-1", "2", "11111111111111111111111111111111"},
        {"-1", "16", "ffffffff"},
        {"8.7", "8", "10"},
        {"0", "2", "0"},
        {"255", "36", "255"},
        {"-7.5", "36", "-7"},
        {"0.1", "10", "0.1"},
        {"1/3", "10", "0.33333333333333"},
        {"5", "10", "5"},
        {"3.14159", "-3", "3.14"},
        {"3.14159", "-20", "3.14159"},
        {"Math.PI", "-20", "3.1415926535898"},
        {"1/3", "-2", "0.33"},
        {"1234", "-2", "1234"},
        {"1/3", "0", "0.33333333333333"},
        {"1e21", "10", "1e+021"},
        {"NaN", "16", "NaN"},
        {"-Infinity", "2", "-Infinity"},
    };
    for (const auto& c : cases) {
        ClearLog();
        RunScript(std::string("var n = new Number(") + c.value + "); trace(n.toString(" + c.radix + "));");
        EXPECT_EQ(TraceText(), c.text) << c.value << " radix " << c.radix;
    }
}

TEST_F(NumberClassTest, ConstructorAndWrapperForms) {
    RunScript(R"(
        trace(Number());
        trace(Number('12') + 1);
        var n = new Number();
        trace(n);
        var f = new Number(5);
        trace(typeof f);
        trace(f + 1);
        trace(f.valueOf() === 5);
        trace((255).toString(16));
        trace(Number.MAX_VALUE);
        trace(Number.MIN_VALUE);
        trace(Number.NaN);
        trace(Number.POSITIVE_INFINITY + ' ' + Number.NEGATIVE_INFINITY);
        Number.MAX_VALUE = 1;
        trace(Number.MAX_VALUE > 1);
        for (var k in Number) trace(k);
    )");
    // The string stops after the read-only check, so assigning Number.MAX_VALUE leaves it
    // unchanged and the for-in over Number traces no names. An empty new Number() traces NaN under
    // this default movie.
    EXPECT_EQ(TraceText(),
              "0|13|NaN|object|6|true|ff|1.7976931348623e+308|2.2250738585072e-308|NaN|Infinity -Infinity|true");
}

TEST_F(NumberClassTest, NumberBeforeVersionSevenWrapsZero) {
    // In a version 6 movie the empty Number wrapper holds 0, not the NaN of the default movie, and
    // the empty Boolean wrapper is false.
    MakeScriptMovie(6);
    RunScript("trace(new Number()); trace(new Boolean());");
    EXPECT_EQ(TraceText(), "0|false");
}

TEST_F(NumberClassTest, BooleanWrapper) {
    RunScript(R"(
        trace(Boolean());
        trace(Boolean(1));
        var b = new Boolean(0);
        trace(b.toString());
        trace(typeof b);
        trace(b.valueOf() === false);
        trace(new Boolean('x'));
    )");
    // new Boolean('x') traces true because a nonempty string converts to true, while the wrapper
    // of 0 prints false through toString.
    EXPECT_EQ(TraceText(), "false|true|false|object|true|true");
}

TEST_F(NumberClassTest, MethodsOnOtherThisObjectsAreRefused) {
    RunScript(R"(
        trace(Number.prototype.toString.call('abc'));
        trace(Boolean.prototype.valueOf.call(5));
        var o = {};
        o.f = Number.prototype.valueOf;
        trace(o.f());
    )");
    // Each method checks its this. A string primitive for Number, the number 5 for Boolean and a
    // plain object borrowing Number's valueOf all give undefined, and each class logs its own
    // message.
    EXPECT_EQ(TraceText(), "undefined|undefined|undefined");
    EXPECT_TRUE(Logged(32, "Null or invalid 'this' is used for a method of Number class."));
    EXPECT_TRUE(Logged(32, "Null or invalid 'this' is used for a method of Boolean class."));
}

TEST_F(NumberClassTest, MathFunctionsAndTheirEdges) {
    RunScript(R"(
        trace(Math.max(NaN, 1));
        trace(Math.max(1, NaN));
        trace(Math.min(NaN, 1));
        trace(Math.min(1, NaN));
        trace(Math.max(1, 2, 3));
        trace(Math.round(-2.5) + ' ' + Math.round(2.5) + ' ' + Math.round(-0.4));
        trace(Math.abs(-3) + ' ' + Math.ceil(1.2) + ' ' + Math.floor(-1.2) + ' ' + Math.sqrt(16));
        trace(Math.pow(2, 10) + ' ' + Math.atan2(1, 1) * 4 + ' ' + Math.exp(0) + ' ' + Math.log(1));
        trace(Math.cos(0) + ' ' + Math.sin(0) + ' ' + Math.tan(0) + ' ' + Math.acos(1) + ' ' + Math.asin(0));
        trace(Math.atan(0) + ' ' + Math.sqrt(-1) + ' ' + Math.abs());
        trace(Math.PI + ' ' + Math.E + ' ' + Math.SQRT2);
        trace(Math.LN2 + ' ' + Math.LN10 + ' ' + Math.LOG2E + ' ' + Math.LOG10E + ' ' + Math.SQRT1_2);
        trace(Math());
        trace(typeof Math);
        Math.PI = 3;
        trace(Math.PI);
        Math.max = 0;
        trace(typeof Math.max);
    )");
    // max and min use only their first two arguments, so max(1, 2, 3) is 2. NaN carries through
    // only when it comes second: max(NaN, 1) is 1 but max(1, NaN) is NaN. round takes halves
    // upward, so -2.5 gives -2 and 2.5 gives 3. Math() returns null, typeof Math is function, and
    // PI can be reassigned while max cannot.
    EXPECT_EQ(TraceText(),
              "1|NaN|1|NaN|2|-2 3 0|3 2 -2 4|1024 3.1415926535898 1 0|1 0 0 0 0|0 NaN NaN|"
              "3.1415926535898 2.718281828459 1.4142135623731|"
              "0.69314718055995 2.302585092994 1.442695040889 0.43429448190325 0.70710678118655|"
              "null|function|3|function");
}

TEST_F(NumberClassTest, RandomComesFromTheReplayStateWhenThereIsOne) {
    auto& services = movie->requests.services;
    // With a replay installed and replaying, both Math.random and the RandomNumber action read the
    // stored random parameter instead of the generator.
    services.replayInstalled = true;
    services.replay.replaying = true;
    // Math.random and the Random action (modulo its argument) draw from the same state.
    const struct {
        const char* stored;
        const char* traced;
        const char* action;
    } cases[] = {{"0", "0", "0"}, {"4294967295", "1", "5"}, {"2147483648", "0.50000000011642", "8"}};
    for (const auto& c : cases) {
        ClearLog();
        services.replay.parameters["random"] = c.stored;
        RunScript("trace(Math.random());");
        RunAsm("Push 10\nRandomNumber\nTrace\n");
        EXPECT_EQ(TraceText(), std::string(c.traced) + "|" + c.action) << c.stored;
    }
    // Recording stores each value drawn from the generator.
    services.replay.replaying = false;
    // Clearing first lets the count check below prove that the draw itself wrote the parameter.
    services.replay.parameters.clear();
    ClearLog();
    RunScript("_global.r = Math.random(); trace(r >= 0 && r <= 1);");
    EXPECT_EQ(TraceText(), "true");
    ASSERT_EQ(services.replay.parameters.count("random"), 1u);
    const double u = std::stod(services.replay.parameters["random"]);
    GASScriptValue r = Global("r");
    // Math.random is the stored raw value over 4294967295, so it can reach 1, which is why the
    // trace accepts r <= 1.
    EXPECT_DOUBLE_EQ(r.ToNumber(Env()), u / 4294967295.0);
    ClearLog();
    RunAsm("Push 1000\nRandomNumber\nTrace\n");
    // The parameter is read after the action ran, so it holds the action's own draw, and its
    // remainder by 1000 is what was traced.
    EXPECT_EQ(TraceText(), std::to_string(std::stoul(services.replay.parameters["random"]) % 1000));
}

}  // namespace
