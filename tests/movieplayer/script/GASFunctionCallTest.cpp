// Script functions, calls, construction, the global scope and the game's calls.
#include "movieplayer/script/GASDefinedFunction.h"

#include <gtest/gtest.h>

#include "movieplayer/script/GASGlobalCalls.h"
#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::InterpreterTest;
using scripttest::TestSprite;

// Runs each test on a script movie of SWF version 6 and of version 8.
class FunctionCalls : public InterpreterTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        MakeScriptMovie(uint8_t(GetParam()));
    }
    // Every count an entry or a call changes is back where it started.
    void ExpectEnvironmentAtRest(GASRunEnvironment* env) {
        EXPECT_EQ(env->Stack().Size(), 0u);
        EXPECT_EQ(env->GetCallDepth(), 0u);
        EXPECT_EQ(env->GetFrameCount(), 0u);
        EXPECT_EQ(env->GetFunctionCount(), 0u);
        EXPECT_EQ(env->GetLocalRegisterCount(), 0u);
        EXPECT_TRUE(env->TryStack().empty());
        EXPECT_FALSE(env->HasPendingException());
        EXPECT_FALSE(env->IsTargetInvalid());
    }
};

INSTANTIATE_TEST_SUITE_P(Swf, FunctionCalls, ::testing::Values(6, 8));

// deepest stops at 255 although the function aims for 300. The call past the limit returns
// undefined, and every outer level passes that back up.
TEST_P(FunctionCalls, RecursionPastTheLimitReturnsUndefinedAndTheOuterCallsFinish) {
    RunScript(R"(
        var deepest = 0;
        function down(n) {
            deepest = n;
            if (n == 300) { return 'bottom'; }
            var r = down(n + 1);
            if (n == 1) { trace('outer got ' + typeof r); }
            return r;
        }
        down(1);
        trace(deepest);
    )");
    EXPECT_EQ(TraceText(), "outer got undefined|255");
    ExpectEnvironmentAtRest(Env());
}

// In f.call.apply(f, [o, 3, 4]), call runs with f as this, so f gets o as this and 3 and 4 as
// arguments.
TEST_P(FunctionCalls, CallAndApplyPassThisAndArguments) {
    RunScript(R"(
        var o = new Object();
        o.name = 'o';
        function f(a, b) { trace(this.name + ' ' + a + ' ' + b + ' ' + arguments.length); return a + b; }
        trace(f.call(o, 1, 2));
        trace(f.apply(o, [1, 2]));
        trace(f.call.apply(f, [o, 3, 4]));
    )");
    EXPECT_EQ(TraceText(), "o 1 2 2|3|o 1 2 2|3|o 3 4 2|7");
    ExpectEnvironmentAtRest(Env());
}

// f has 3 registers and reads this from r:1 and arguments from r:2. It traces o.name and the
// argument count, then returns arguments[1], which is 20.
TEST_P(FunctionCalls, DefineFunction2PreloadsThisAndArgumentsIntoRegisters) {
    RunAsm(R"(
        DefineFunction2 "f" 3 0x0005 () {
            Push r:1
            Push "name"
            GetMember
            Trace
            Push r:2
            Push "length"
            GetMember
            Trace
            Push r:2
            Push 1
            GetMember
            Return
        }
    )");
    RunScript("var o = new Object(); o.name = 'me'; o.f = f; trace(o.f(10, 20, 30));");
    EXPECT_EQ(TraceText(), "me|3|20");
    ExpectEnvironmentAtRest(Env());
}

// n lives on in the closure: 10 becomes 11 on the first call and 12 on the second.
TEST_P(FunctionCalls, AClosureReadsAnOuterLocalAfterTheOuterCallReturned) {
    RunScript(R"(
        function counter(start) {
            var n = start;
            return function () { n = n + 1; return n; };
        }
        var next = counter(10);
        next();
        trace(next());
    )");
    EXPECT_EQ(TraceText(), "12");
    ExpectEnvironmentAtRest(Env());
}

// D extends C, C extends B and B extends A. super in B must start from A even when the call came
// through C's super, or B.m would run again. D has no m of its own and inherits C's.
TEST_P(FunctionCalls, SuperReachesTheGrandparentNotTheParentAgain) {
    RunScript(R"(
        function A() {}
        A.prototype.m = function () { return 'A'; };
        function B() {}
        function C() {}
        function D() {}
    )");
    RunAsm(R"(
        Push "B"
        GetVariable
        Push "A"
        GetVariable
        Extends
        Push "C"
        GetVariable
        Push "B"
        GetVariable
        Extends
        Push "D"
        GetVariable
        Push "C"
        GetVariable
        Extends
    )");
    RunScript(R"(
        B.prototype.m = function () { return 'B>' + super.m(); };
        C.prototype.m = function () { return 'C>' + super.m(); };
        trace(new C().m());
        trace(new D().m());
    )");
    EXPECT_EQ(TraceText(), "C>B>A|C>B>A");
    ExpectEnvironmentAtRest(Env());
}

// new Object(o) returns o itself, and a fresh object enumerates no members, so constructor is not
// enumerable.
TEST_P(FunctionCalls, NewObjectOfAPrimitiveAndOfAnObject) {
    RunScript(R"(
        var o = new Object();
        trace(new Object(o) == o);
        var plain = new Object();
        trace(plain.constructor == Object);
        var count = 0;
        for (var k in plain) { count = count + 1; }
        trace(count);
    )");
    EXPECT_EQ(TraceText(), "true|true|0");
    // Number, String and Boolean are not registered yet: new Object(5) has no wrapper
    // class to make and falls back to a plain object.
    RunScript("var five = new Object(5); trace(typeof five);");
    EXPECT_EQ(Traces().back(), "object");
}

// Extends points both __constructor__ and constructor of Sub's prototype at Base and sets the
// instance's __constructor__ to Sub, and super() in Sub runs Base on the new object.
TEST_P(FunctionCalls, ExtendsSetsConstructorLinksButNotConstructor) {
    RunScript("function Base() { this.made = 'base'; } function Sub() { super(); }");
    RunAsm(R"(
        Push "Sub"
        GetVariable
        Push "Base"
        GetVariable
        Extends
    )");
    RunScript(R"(
        trace(Sub.prototype.__constructor__ == Base);
        trace(Sub.prototype.constructor == Base);
        var s = new Sub();
        trace(s.__constructor__ == Sub);
        trace(s.made);
        trace(s instanceof Sub);
        trace(s instanceof Base);
    )");
    EXPECT_EQ(TraceText(), "true|true|true|base|true|true");
}

TEST_P(FunctionCalls, ArgumentsKnowsCalleeAndCaller) {
    RunScript(R"(
        function inner() { return arguments.caller == outer; }
        function outer() { trace(arguments.callee == outer); return inner(); }
        trace(outer());
    )");
    EXPECT_EQ(TraceText(), "true|true");
}

TEST_P(FunctionCalls, CallingANonFunctionLogsAndGivesUndefined) {
    RunScript("var x = 5; trace(nothing(1, 2)); trace('on');");
    EXPECT_EQ(TraceText(), "undefined|on");
    EXPECT_TRUE(Logged(32, "CallFunction - attempt to call invalid function"));
    ExpectEnvironmentAtRest(Env());
}

// Cases starting with ';' run as assembler. The log is cleared per case so CountKind sees only
// that case's single message, and the following trace shows that the next entry runs with a fresh
// budget.
TEST_P(FunctionCalls, AnEndlessLoopUsesUpItsBudgetAndTheNextEntryRunsNormally) {
    movie->scope->budget.actionsLimit = 20000;
    struct Case {
        const char* name;
        const char* source;  // a script, or assembler when it starts with ';'
    } cases[] = {
        {"loop in a frame script", "while (true) {} trace('not reached');"},
        {"loop in a called function", "function spin() { while (true) {} } spin(); trace('not reached');"},
        {"loop in a finally block", R"(;
            Try {
                Push "thrown"
                Throw
            } finally {
            again:
                Jump again
            }
            Push "not reached"
            Trace
        )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        if (c.source[0] == ';') RunAsm(c.source);
        else RunScript(c.source);
        EXPECT_TRUE(Traces().empty());
        EXPECT_EQ(CountKind(32), 1u);
        EXPECT_TRUE(Logged(32, "20000 actions"));
        ExpectEnvironmentAtRest(Env());
        RunScript("trace('next frame');");
        EXPECT_EQ(TraceText(), "next frame");
    }
}

// Three clips call each other in a ring: c0, c1, c2, then c0 again. Nested call 100 gets
// undefined, so the innermost level returns its n, 100, and every level passes it up. Each clip's
// environment is checked as well as the root's.
TEST_P(FunctionCalls, NestedBodiesAcrossClipsStopAtTheMovieLimit) {
    movie->scope->budget.bodyLimit = 100;
    const char* names[] = {"c0", "c1", "c2"};
    for (int i = 0; i < 3; ++i) {
        TestSprite* clip = movie->Root()->AddChild(names[i]);
        const std::string next = std::string("_root.") + names[(i + 1) % 3];
        RunScript("function f(n) { var r = " + next + ".f(n + 1); if (r == undefined) { return n; } return r; }",
                  clip);
    }
    RunScript("trace(_root.c0.f(1));");
    EXPECT_EQ(TraceText(), "100");
    EXPECT_EQ(CountKind(32), 1u);
    EXPECT_TRUE(Logged(32, "100 script function calls are nested"));
    for (TestSprite* clip : movie->Root()->children) ExpectEnvironmentAtRest(clip->QueryEnvironment());
    ExpectEnvironmentAtRest(Env());
}

TEST_P(FunctionCalls, TheDefaultNestingLimitHoldsOnTheNativeStack) {
    // Five clips allow 1275 nested bodies by their own limits; the movie's stops them first.
    const int clips = 5;
    for (int i = 0; i < clips; ++i) {
        TestSprite* clip = movie->Root()->AddChild(("d" + std::to_string(i)).c_str());
        const std::string next = "_root.d" + std::to_string((i + 1) % clips);
        RunScript("function f(n) { var r = " + next + ".f(n + 1); if (r == undefined) { return n; } return r; }",
                  clip);
    }
    RunScript("trace(_root.d0.f(1));");
    EXPECT_EQ(TraceText(), std::to_string(GASExecutionBudget::kMaxNestedBodies));
    EXPECT_EQ(CountKind(32), 1u);
}

// Format letters may be separated by commas or spaces, and %b of 0 gives false. From version 7,
// undefined turns into the text "undefined"; below that it becomes an empty string. An unknown
// format letter logs an error, but the call still runs with no arguments and returns true.
TEST_P(FunctionCalls, InvokeParsedPushesTypedArgumentsInOrder) {
    RunScript("function show(a, b, c) { trace(a + '/' + b + '/' + c + '/' + typeof c); return 'done'; }");
    GASScriptValue result;
    const GASHostValue args[] = {GASHostValue::Of(int32_t(3)), GASHostValue::Of("text"), GASHostValue::Of(int32_t(0))};
    EXPECT_TRUE(Env()->InvokeParsed("show", &result, nullptr, "%d, %s,%b", args));
    EXPECT_EQ(TraceText(), "3/text/false/boolean");
    const std::string undefinedText = GetParam() >= 7 ? "undefined" : "";
    EXPECT_STREQ(result.ToString(Env()).ToCStr(), "done");
    ClearLog();
    EXPECT_TRUE(Env()->InvokeParsed("show", &result, nullptr, "%x", {}));
    EXPECT_TRUE(Logged(32, "InvokeParsed('show','%x') - invalid format '%x'"));
    EXPECT_EQ(TraceText(), undefinedText + "/" + undefinedText + "/" + undefinedText + "/undefined");
    ExpectEnvironmentAtRest(Env());
}

// 2.5 does not match %s and arrives as undefined, while the %ls wide text arrives as UTF-8. A name
// that finds no function, or an empty name, returns false.
TEST_P(FunctionCalls, InvokeParsedTurnsAMismatchedArgumentIntoUndefined) {
    RunScript("function show(a, b) { trace(a + '/' + b); }");
    const GASHostValue args[] = {GASHostValue::Of(2.5), GASHostValue::Of(u"w\u00e9")};
    EXPECT_TRUE(Env()->InvokeParsed("show", nullptr, nullptr, "%s %ls", args));
    EXPECT_EQ(TraceText(), (GetParam() >= 7 ? "undefined" : "") + std::string("/w\xC3\xA9"));
    EXPECT_TRUE(Logged(32, "argument 1 does not match '%s'"));
    EXPECT_FALSE(Env()->InvokeParsed("missing", nullptr, nullptr, "%n", {}));
    EXPECT_FALSE(Env()->InvokeParsed("", nullptr, nullptr, "", {}));
}

// The argument is pushed first and passed as one value starting at the top index. The test drops
// it afterwards so the stack ends empty.
TEST_P(FunctionCalls, InvokeByPathRunsWithTheOwnerAsThis) {
    RunScript("var panel = new Object(); panel.title = 'inventory'; panel.open = function (n) { trace(this.title + n); };");
    Env()->Push(GASScriptValue(int32_t(7)));
    GASScriptValue result;
    EXPECT_TRUE(Env()->Invoke("panel.open", &result, nullptr, 1, Env()->Stack().TopIndex()));
    Env()->Drop(1);
    EXPECT_EQ(TraceText(), "inventory7");
}

// Trace keeps at most 1999 bytes before " ...<truncated>". The last case shows that an object's
// own toString is used and that an escaped \r comes out as \n.
TEST_P(FunctionCalls, TraceCutsALongTextAtAWholeCharacter) {
    std::string ascii(2500, 'a');
    RunScript("var s = '" + ascii + "'; trace(s);");
    ASSERT_EQ(Traces().size(), 1u);
    EXPECT_EQ(Traces()[0], std::string(1999, 'a') + " ...<truncated>");
    ClearLog();
    // 1998 ASCII bytes and a two-byte character straddling the limit: the character goes.
    std::string text(1998, 'b');
    text += "\xC3\xA9";
    text += "tail";
    RunScript("trace('" + text + "');");
    EXPECT_EQ(Traces()[0], std::string(1998, 'b') + " ...<truncated>");
    ClearLog();
    RunScript("var o = new Object(); o.toString = function () { return 'custom'; }; trace(o); trace('a\\rb');");
    EXPECT_EQ(TraceText(), "custom|a\nb");
}

// On an empty stack, Add2 adds two undefineds: NaN from version 7, 0 below that. The pops do
// nothing, and StackSwap with one value leaves "x" above an undefined.
TEST_P(FunctionCalls, StackUnderflowReadsUndefinedAndKeepsTheBottom) {
    RunAsm(R"(
        Add2
        Trace
        Pop
        Pop
        Push "x"
        StackSwap
        Trace
        Trace
    )");
    EXPECT_EQ(TraceText(), (GetParam() >= 7 ? "NaN" : "0") + std::string("|x|undefined"));
    ExpectEnvironmentAtRest(Env());
}

// Counts of 2000000000, -5 or NaN must take only the values on the stack. Each case traces once
// and leaves the environment at rest.
TEST_P(FunctionCalls, HugeAndNegativeCountsTakeOnlyWhatIsThere) {
    const char* cases[] = {
        "Push 1, 2, 2000000000\nInitArray\nPush \"length\"\nGetMember\nTrace",
        "Push 1, -5\nInitArray\nPush \"length\"\nGetMember\nTrace\nPop",
        "Push \"k\", 1, 2000000000\nInitObject\nTrace",
        "Push 1, 2000000000, \"f\"\nCallFunction\nTrace",
        "Push 1, NaN, \"f\"\nCallFunction\nTrace\nPop",
        "Push 2000000000, \"Object\"\nNewObject\nTrace",
        "Push 2000000000, \"o\", \"f\"\nCallMethod\nTrace",
        "Push 2000000000, \"o\", undefined\nNewMethod\nTrace",
        "Push 2000000000, \"o\"\nImplementsOp\nPush \"done\"\nTrace",
    };
    RunScript("function f() { return arguments.length; }");
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        ClearLog();
        RunAsm(text);
        EXPECT_EQ(Traces().size(), 1u);
        ExpectEnvironmentAtRest(Env());
    }
}

// Each record is cut short or points outside its data, and running it must still leave the
// environment at rest.
TEST_P(FunctionCalls, RecordsCutShortEndAtTheirEnd) {
    const std::vector<std::vector<uint8_t>> cases = {
        {0x96, 0x05, 0x00, 0x00, 'a', 'b', 'c', 'd'},                   // string without its NUL
        {0x96, 0x03, 0x00, 0x06, 0x00, 0x00},                           // a double cut short
        {0x9B, 0x06, 0x00, 'f', 0x00, 0x05, 0x00, 'a', 0x00},           // parameters past the record
        {0x8F, 0x03, 0x00, 0x07, 0x01, 0x00},                           // a Try record cut short
        {0x96, 0xFF, 0x7F, 0x00},                                       // a length past the data
        {0x99, 0x02, 0x00, 0x00, 0x80},                                 // a jump before the start
        {0x94, 0x02, 0x00, 0xFF, 0x7F, 0x26},                           // With over the end
    };
    for (const auto& bytes : cases) {
        RunBytes(bytes);
        ExpectEnvironmentAtRest(Env());
    }
}

}  // namespace
