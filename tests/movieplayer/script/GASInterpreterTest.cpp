// The action loop and the action set, run on the scripted core at SWF 6 and 8.
#include "movieplayer/script/GASActionBlock.h"

#include <gtest/gtest.h>

#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::InterpreterTest;
using scripttest::TestSprite;

// Parameterized fixture: after the base SetUp, each test rebuilds the movie at the SWF version
// given by the parameter.
class InterpreterVersions : public InterpreterTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        MakeScriptMovie(uint8_t(GetParam()));
    }
};

// 6 and 8 fall on either side of the SWF 7 change in how If converts a string.
INSTANTIATE_TEST_SUITE_P(Swf, InterpreterVersions, ::testing::Values(6, 8));

// The empty stack afterwards shows that the compiled script leaves nothing behind.
TEST_P(InterpreterVersions, ArithmeticAndTraceOfACompiledScript) {
    RunScript("var a = 2; var b = a * 3 + 1; trace(b); trace('x' + b); trace(7 % 3); trace(1 / 4);");
    EXPECT_EQ(TraceText(), "7|x7|1|0.25");
    EXPECT_EQ(Env()->Stack().Size(), 0u);
}

// Once the inner With ends, a and b resolve in outer. Once both end, a is looked up from the root
// and is undefined.
TEST_P(InterpreterVersions, NestedWithDropsOnlyTheInnerEntryWhenItEnds) {
    RunScript("var outer = new Object(); outer.a = 'outer a'; outer.b = 'outer b';"
              "var inner = new Object(); inner.a = 'inner a';");
    RunAsm(R"(
        Push "outer"
        GetVariable
        With {
            Push "inner"
            GetVariable
            With {
                Push "a"
                GetVariable
                Trace
            }
            Push "a"
            GetVariable
            Trace
            Push "b"
            GetVariable
            Trace
        }
        Push "a"
        GetVariable
        Trace
    )");
    EXPECT_EQ(TraceText(), "inner a|outer a|outer b|undefined");
}

// Both catches run, one into register 1 and one into the variable e. Afterwards no exception is
// pending, the register is cleared and no frame remains.
TEST_P(InterpreterVersions, CatchIntoARegisterAndIntoAName) {
    RunAsm(R"(
        Try r:1 {
            Push "boom"
            Throw
            Push "not reached"
            Trace
        } catch {
            Push r:1
            Trace
        }
        Try "e" {
            Push 42
            Throw
        } catch {
            Push "e"
            GetVariable
            Trace
        }
        Push "after"
        Trace
    )");
    EXPECT_EQ(TraceText(), "boom|42|after");
    EXPECT_FALSE(Env()->HasPendingException());
    EXPECT_TRUE(Env()->GetGlobalRegister(1).IsUndefined());  // the catch register is cleared
    EXPECT_EQ(Env()->GetFrameCount(), 0u);                   // the catch frame is gone
    EXPECT_EQ(Env()->Stack().Size(), 0u);
}

// The throw inside f runs f's finally and skips the rest of f. It also skips the remaining try
// body in the caller and lands in the caller's catch.
TEST_P(InterpreterVersions, FinallyRunsAndTheExceptionReachesTheCaller) {
    RunAsm(R"(
        DefineFunction "f" () {
            Try {
                Push "thrown"
                Throw
            } finally {
                Push "finally"
                Trace
            }
            Push "not reached"
            Trace
        }
        Try "e" {
            Push 0
            Push "f"
            CallFunction
            Pop
            Push "not reached either"
            Trace
        } catch {
            Push "caught "
            Push "e"
            GetVariable
            Add2
            Trace
        }
    )");
    EXPECT_EQ(TraceText(), "finally|caught thrown");
    EXPECT_FALSE(Env()->HasPendingException());
    EXPECT_EQ(Env()->Stack().Size(), 0u);
}

// The jump to the label inside finally runs the finally code once, and it does not run again when
// the try block ends.
TEST_P(InterpreterVersions, FinallyWithoutAnExceptionRunsOnce) {
    RunAsm(R"(
        Try {
            Push "body"
            Trace
            Jump done
        } finally {
            done:
            Push "finally"
            Trace
        }
        Push "end"
        Trace
    )");
    EXPECT_EQ(TraceText(), "body|finally|end");
}

// A throw from the finally skips the catch of its own Try and reaches the outer one.
TEST_P(InterpreterVersions, AThrowFromAFinallyRunInLineLeavesItsOwnCatchAlone) {
    RunAsm(R"(
        Try "outer" {
            Try "e" {
                Push "body"
                Trace
                Jump fin
            } catch {
                Push "inner catch"
                Trace
            } finally {
            fin:
                Push "from finally"
                Throw
            }
        } catch {
            Push "outer caught "
            Push "outer"
            GetVariable
            Add2
            Trace
        }
    )");
    EXPECT_EQ(TraceText(), "body|outer caught from finally");
    EXPECT_FALSE(Env()->HasPendingException());
}

// The outermost block discards an uncaught throw, so nothing is left pending and the next script
// runs.
TEST_P(InterpreterVersions, AnUnhandledExceptionIsDroppedByTheOutermostBlock) {
    RunAsm(R"(
        Push "lost"
        Throw
        Push "not reached"
        Trace
    )");
    EXPECT_TRUE(Traces().empty());
    EXPECT_FALSE(Env()->HasPendingException());
    RunScript("trace('next');");
    EXPECT_EQ(TraceText(), "next");
}

// The second pool is ignored and a message is logged, so index 0 still reads first.
TEST_P(InterpreterVersions, ASecondDifferentConstantPoolKeepsTheFirst) {
    RunAsm(R"(
        ConstantPool "first"
        Push c8:0
        Trace
        ConstantPool "second" "other"
        Push c8:0
        Trace
    )");
    EXPECT_EQ(TraceText(), "first|first");
    EXPECT_TRUE(Logged(32, "DeclDict was already processed at 0"));
}

// Only the first string fits. Index 0 traces a, indices 1 and 2 trace <invalid>, and the overrun
// is logged.
TEST_P(InterpreterVersions, PoolStringsOverrunningTheRecordBecomeInvalid) {
    // A pool of three where the record holds one and a half strings.
    RunBytes({0x88, 0x07, 0x00, 0x03, 0x00, 'a', 0x00, 'b', 'c', 'd',  //
              0x96, 0x02, 0x00, 0x08, 0x00, 0x26,                      //
              0x96, 0x02, 0x00, 0x08, 0x01, 0x26,                      //
              0x96, 0x02, 0x00, 0x08, 0x02, 0x26, 0x00});
    EXPECT_EQ(TraceText(), "a|<invalid>|<invalid>");
    EXPECT_TRUE(Logged(32, "Action buffer dict length exceeded"));
}

TEST_P(InterpreterVersions, PushOfADoubleTakesTheHighWordFirst) {
    // 1.0 is 0x3FF0000000000000: high word 3FF00000, low word 0, each little-endian.
    RunBytes({0x96, 0x09, 0x00, 0x06, 0x00, 0x00, 0xF0, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x26, 0x00});
    EXPECT_EQ(TraceText(), "1");
}

// A Push record whose last entry is cut by the record's end pushes the entries before it
// and nothing of the cut one; an unknown type pushes nothing and uses its type byte only.
struct CutPushCase {
    std::vector<uint8_t> payload;
    // The number of values the record is expected to leave on the stack.
    uint32_t pushed;
};
const CutPushCase kCutPushCases[] = {
    {{0x07, 0x01, 0x00}, 0},                                // integer short of 4 bytes
    {{0x07, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00}, 1},  // integer, then a cut double
    {{0x01, 0x00, 0x00, 0x80}, 0},                          // float short of 4 bytes
    {{0x00, 'a', 'b'}, 0},                                  // string without its NUL
    {{0x00, 'a', 0x00, 0x05}, 1},                           // string, then a Boolean without its byte
    {{0x04}, 0},                                            // register without its number
    {{0x08}, 0},                                            // pool index without its byte
    {{0x09, 0x01}, 0},                                      // long pool index short of 2 bytes
    {{0x02, 0x03, 0x0A, 0x05, 0x01}, 3},                    // null, undefined, an unknown type, true
};

// Each case wraps its payload in a Push record whose length byte is the payload size, runs it, and
// counts new stack entries against the depth taken before. Popping them afterwards starts every
// case from the same depth.
TEST_P(InterpreterVersions, APushEntryCutByTheRecordEndPushesNothingOfIt) {
    for (const CutPushCase& c : kCutPushCases) {
        const uint32_t before = Env()->Stack().Size();
        std::vector<uint8_t> bytes = {0x96, uint8_t(c.payload.size()), 0x00};
        bytes.insert(bytes.end(), c.payload.begin(), c.payload.end());
        bytes.push_back(0x00);
        RunBytes(bytes);
        EXPECT_EQ(Env()->Stack().Size() - before, c.pushed) << int(c.payload[0]) << " of " << c.payload.size();
        Env()->Stack().PopN(Env()->Stack().Size() - before);
    }
}

// Numbers met by the arithmetic and compare actions, integers or doubles: the result's type
// and value. A compare with NaN has no answer (undefined).
struct NumberActionCase {
    const char* what;
    std::vector<uint8_t> actions;  // after pushing the integer 7 and then the operand below
    std::vector<uint8_t> operand;  // a Push entry
    GASScriptValue::Type type;
    double value;  // the number, or 1/0 for a Boolean
};
const std::vector<uint8_t> kIntTwo = {0x07, 0x02, 0x00, 0x00, 0x00};
const std::vector<uint8_t> kDoubleHalf = {0x06, 0x00, 0x00, 0xE0, 0x3F, 0x00, 0x00, 0x00, 0x00};
const std::vector<uint8_t> kDoubleNaN = {0x06, 0x00, 0x00, 0xF8, 0x7F, 0x00, 0x00, 0x00, 0x00};
// With 7 below and 2 or 0.5 on top: 7 + 2 = 9, 7 * 0.5 = 3.5, 7 % 2 = 1, and 7 < 2 is false. The
// last two cases give 9 + 1 = 10 and, after dropping the operand, 7 - 1 = 6.
const NumberActionCase kNumberActionCases[] = {
    {"int + int", {0x47}, kIntTwo, GASScriptValue::Number, 9},
    {"int + double", {0x47}, kDoubleHalf, GASScriptValue::Number, 7.5},
    {"int - int", {0x0B}, kIntTwo, GASScriptValue::Number, 5},
    {"int * double", {0x0C}, kDoubleHalf, GASScriptValue::Number, 3.5},
    {"int % int", {0x3F}, kIntTwo, GASScriptValue::Number, 1},
    {"int < int", {0x48}, kIntTwo, GASScriptValue::Boolean, 0},
    {"int > int", {0x67}, kIntTwo, GASScriptValue::Boolean, 1},
    {"int < double", {0x48}, kDoubleHalf, GASScriptValue::Boolean, 0},
    {"int < NaN", {0x48}, kDoubleNaN, GASScriptValue::Undefined, 0},
    {"int > NaN", {0x67}, kDoubleNaN, GASScriptValue::Undefined, 0},
    {"(int + int) then ++", {0x47, 0x50}, kIntTwo, GASScriptValue::Number, 10},
    {"drop then --", {0x17, 0x51}, kIntTwo, GASScriptValue::Number, 6},
};

// The record length is 5 for the integer 7 entry (a type byte and four value bytes) plus the
// operand's size, so 10 with kIntTwo and 14 with kDoubleHalf. Exactly one value must be left, and
// it is read with the raw getters so that no conversion hides its type.
TEST_P(InterpreterVersions, NumberActionsGiveTheirTypeAndValue) {
    for (const NumberActionCase& c : kNumberActionCases) {
        std::vector<uint8_t> bytes = {0x96, uint8_t(5 + c.operand.size()), 0x00, 0x07, 0x07, 0x00, 0x00, 0x00};
        bytes.insert(bytes.end(), c.operand.begin(), c.operand.end());
        bytes.insert(bytes.end(), c.actions.begin(), c.actions.end());
        bytes.push_back(0x00);
        const uint32_t before = Env()->Stack().Size();
        RunBytes(bytes);
        ASSERT_EQ(Env()->Stack().Size(), before + 1) << c.what;
        const GASScriptValue& top = Env()->Stack().Top();
        EXPECT_EQ(top.GetType(), c.type) << c.what;
        if (c.type == GASScriptValue::Number) {
            EXPECT_EQ(top.GetNumberRaw(), c.value) << c.what;
        }
        if (c.type == GASScriptValue::Boolean) {
            EXPECT_EQ(top.GetBoolRaw(), c.value != 0) << c.what;
        }
        Env()->Stack().PopN(1);
    }
}

// The If action takes a Boolean as it lies and converts anything else; either way it pops
// its condition. A string is true from SWF 7 on when not empty, before that by its number.
struct IfCase {
    std::vector<uint8_t> condition;  // a Push entry
    const char* six;
    const char* eight;
};
// Every case except the string gives the same answer at both versions. The string 'x' is false at
// SWF 6, where it goes by its number, and true at 8.
const IfCase kIfCases[] = {
    {{0x05, 0x01}, "t", "t"},
    {{0x05, 0x00}, "f", "f"},
    {{0x07, 0x01, 0x00, 0x00, 0x00}, "t", "t"},
    {{0x07, 0x00, 0x00, 0x00, 0x00}, "f", "f"},
    {{0x03}, "f", "f"},
    {{0x00, 'x', 0x00}, "f", "t"},
};

// ClearLog lets each case's TraceText hold only its own trace, and the empty stack shows that If
// popped its condition.
TEST_P(InterpreterVersions, IfTakesBooleansAndConvertsOtherConditions) {
    for (const IfCase& c : kIfCases) {
        // Push condition; If to "t"; trace "f"; Jump to the end; trace "t".
        std::vector<uint8_t> bytes = {0x96, uint8_t(c.condition.size()), 0x00};
        bytes.insert(bytes.end(), c.condition.begin(), c.condition.end());
        const std::vector<uint8_t> rest = {0x9D, 0x02, 0x00, 12,   0x00, 0x96, 0x03, 0x00, 0x00, 'f', 0x00, 0x26,
                                           0x99, 0x02, 0x00, 7,    0x00, 0x96, 0x03, 0x00, 0x00, 't', 0x00, 0x26,
                                           0x00};
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        ClearLog();
        RunBytes(bytes);
        EXPECT_EQ(TraceText(), GetParam() >= 7 ? c.eight : c.six) << int(c.condition[0]);
        EXPECT_EQ(Env()->Stack().Size(), 0u);
    }
}

TEST_P(InterpreterVersions, CharToAsciiTakesTheFirstByteAsSigned) {
    // Movies written for the player rely on the signed first byte.
    RunAsm(R"(
        Push "\xC3\xA9t\xC3\xA9"
        CharToAscii
        Trace
        Push "A"
        CharToAscii
        Trace
    )");
    // The first byte of é in UTF-8 is 0xC3, which is 195, and as a signed byte that is 195 - 256 =
    // -61. The raw byte 0xE9 below gives 233 - 256 = -23.
    EXPECT_EQ(TraceText(), "-61|65");
    RunBytes({0x96, 0x03, 0x00, 0x00, 0xE9, 0x00, 0x32, 0x26, 0x00});
    EXPECT_EQ(Traces().back(), "-23");
}

// MBStringLength counts characters, so héllo with its two-byte é has length 5. StringExtract takes
// a 1-based start: index 2 for 3 characters gives bcd, and a length of -1 takes the rest.
TEST_P(InterpreterVersions, StringActions) {
    RunAsm(R"(
        Push "h\xC3\xA9llo"
        MBStringLength
        Trace
        Push "abcdef", 2, 3
        StringExtract
        Trace
        Push "abcdef", 0, -1
        StringExtract
        Trace
        Push "abc", "abd"
        StringLess
        Trace
        Push 0x41
        MBAsciiToChar
        Trace
    )");
    EXPECT_EQ(TraceText(), "5|bcd|abcdef|true|A");
}

// A request to a window such as _blank records nothing, so only three of the four requests reach
// loads. The traced method follows the flags' low two bits, so 2 gives 2 and 0x81 gives 1, and
// 0x81 also marks a variables load.
TEST_P(InterpreterVersions, GetURL2ToAWindowDoesNothingAndToALevelLoads) {
    RunAsm(R"(
        Push "page.html", "_blank"
        GetURL2 0
        Push "movie.swf", "_level1"
        GetURL2 2
        Push "vars.txt", "_root"
        GetURL2 0x81
        Push "clip.swf", "holder"
        GetURL2 0x40
    )");
    const auto& loads = movie->requests.loads;
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_EQ(loads[0].target, "_level1");
    EXPECT_EQ(loads[0].url, "movie.swf");
    EXPECT_EQ(loads[0].method, 2);
    EXPECT_FALSE(loads[0].variables);
    EXPECT_EQ(loads[1].target, "_root");
    EXPECT_TRUE(loads[1].variables);
    EXPECT_EQ(loads[1].method, 1);
    EXPECT_EQ(loads[2].target, "holder");
    EXPECT_EQ(Env()->Stack().Size(), 0u);
}

// Both GetURL and GetURL2 send an FSCommand: URL to fsCommands with the prefix cut off and the
// target as its argument. No load is recorded for either.
TEST_P(InterpreterVersions, FSCommandReachesTheHandlerAndIsNeverLoaded) {
    RunAsm(R"(
        GetURL "FSCommand:quit" ""
        Push "FSCommand:show", "inventory"
        GetURL2 0
    )");
    const auto& commands = movie->requests.fsCommands;
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].first, "quit");
    EXPECT_EQ(commands[0].second, "");
    EXPECT_EQ(commands[1].first, "show");
    EXPECT_EQ(commands[1].second, "inventory");
    EXPECT_TRUE(movie->requests.loads.empty());
}

// StartDrag pops the target, the lock flag and the constrain flag, and pops four bounds more only
// when constrain is true. marker, pushed first, is still there for Trace. The bounds pop as
// bottom, right, top, left and are stored times 20, so 1, 2, 3, 4 become 20, 40, 60, 80.
TEST_P(InterpreterVersions, StartDragPopsThreeOrSevenValues) {
    RunAsm(R"(
        Push "marker"
        Push 0, true, ""
        StartDrag
        Push 1, 2, 3, 4
        Push true, false, ""
        StartDrag
        Trace
    )");
    EXPECT_EQ(TraceText(), "marker");
    const auto& drags = movie->requests.drags;
    ASSERT_EQ(drags.size(), 2u);
    EXPECT_FALSE(drags[0].constrain);
    EXPECT_TRUE(drags[1].constrain);
    EXPECT_FALSE(drags[1].lockCenter);
    EXPECT_FLOAT_EQ(drags[1].left, 20);
    EXPECT_FLOAT_EQ(drags[1].top, 40);
    EXPECT_FLOAT_EQ(drags[1].right, 60);
    EXPECT_FLOAT_EQ(drags[1].bottom, 80);
}

// The child gets the movie's global object, so scripts that target it find the same globals.
// SetTarget and SetTarget2 both reach the child, as the two traced paths show.
TEST_P(InterpreterVersions, SetTargetAndSetTarget2) {
    TestSprite* child = movie->Root()->AddChild("mc");
    child->QueryEnvironment()->SetGlobalObject(movie->scope->GetGlobal());
    RunAsm(R"(
        SetTarget "mc"
        Push "this"
        GetVariable
        TargetPath
        Trace
        SetTarget ""
        Push "_root.mc"
        SetTarget2
        Push "this"
        GetVariable
        TargetPath
        Trace
        Push "mc"
        SetTarget2
        Stop
    )");
    EXPECT_EQ(TraceText(), "_level0.mc|_level0.mc");
    // A plain child name keeps the entry target and marks it invalid until the block ends.
    EXPECT_EQ(Env()->GetTarget(), movie->Root());
    EXPECT_FALSE(Env()->IsTargetInvalid());
    // Run as its own block, SetTarget2 with the plain name does not give this the child's path.
    RunAsm(R"(
        Push "mc"
        SetTarget2
        Push "this"
        GetVariable
        TargetPath
        Trace
    )");
    EXPECT_NE(Traces().back(), "_level0.mc");
}

TEST_P(InterpreterVersions, TypeOfEachKind) {
    RunScript("trace(typeof undefined); trace(typeof null); trace(typeof true); trace(typeof 1);"
              "trace(typeof 'a'); trace(typeof new Object()); trace(typeof function () {}); trace(typeof this);"
              "trace(typeof Array);");
    EXPECT_EQ(TraceText(), "undefined|null|boolean|number|string|object|function|movieclip|function");
}

// The order of members in for-in is not fixed, so either order passes.
TEST_P(InterpreterVersions, EnumerateListsMembers) {
    RunScript("var o = new Object(); o.x = 1; o.y = 2; var s = ''; for (var k in o) { s = s + k; } trace(s);");
    const std::string text = TraceText();
    EXPECT_TRUE(text == "xy" || text == "yx") << text;
    EXPECT_EQ(Env()->Stack().Size(), 0u);
}

// StoreRegister stores the top value without popping it, so one Pop empties the stack. Register 4
// lies past the four registers available outside a function body, so it stays undefined.
TEST_P(InterpreterVersions, StoreRegisterOutsideAFunction2BodyUsesTheFourGlobalRegisters) {
    RunAsm(R"(
        Push 5
        StoreRegister 4
        StoreRegister 2
        Pop
        Push r:2
        Trace
        Push r:4
        Trace
    )");
    EXPECT_EQ(TraceText(), "5|undefined");
}

// The traces show the root's frames are loaded up to somewhere between 2 and 5. Frame 2 runs its
// trace, while frame 5 and the 40 from the stack skip to their labels; the 40 is clamped to the
// last frame, which is not loaded.
TEST_P(InterpreterVersions, WaitForFrameSkipsUntilTheFrameIsLoaded) {
    movie->requests.frameCounts[movie->Root()] = {10, 3};
    RunAsm(R"(
        WaitForFrame 2 first
        Push "frame 2 is loaded"
        Trace
    first:
        WaitForFrame 5 second
        Push "not yet"
        Trace
    second:
        Push 40
        WaitForFrame2 third
        Push "clamped to the last frame: not yet"
        Trace
    third:
        Push "after"
        Trace
    )");
    EXPECT_EQ(TraceText(), "frame 2 is loaded|after");
}

// A native function that unloads the clip running the script, as a movie core would when a
// call removes it.
void UnloadTarget(const GASCallContext& call) {
    // Only the state flag is set, and the test below expects the running block to stop once it
    // sees the flag.
    call.env->GetTarget()->SetStateFlag(GmvCharacter::State_Unloaded, true);
}

// unloadMe is installed on the global object so that the script run in clip finds it, and no trace
// after the call runs.
TEST_P(InterpreterVersions, ABlockStopsWhenACallUnloadsItsTarget) {
    TestSprite* clip = movie->Root()->AddChild("clip");
    clip->QueryEnvironment()->SetGlobalObject(movie->scope->GetGlobal());
    GASScriptValue native = Env()->MakeNativeFunction(&UnloadTarget);
    movie->scope->GetGlobal()->SetMemberRaw(Context(), S("unloadMe"), native, 0);
    RunScript("trace('before'); unloadMe(); trace('not reached');", clip);
    EXPECT_EQ(TraceText(), "before");
}

// Nine With entries are opened on o, and the ninth is entered without its object. depth is still
// found through the eight below it. Register 1 holds o so that each With can push it.
TEST_P(InterpreterVersions, ANinthWithRunsWithoutItsObject) {
    std::string text = "Push \"o\"\nGetVariable\nStoreRegister 1\nPop\n";
    for (int i = 0; i < 9; ++i) text += "Push r:1\nWith {\n";
    text += "Push \"depth\"\nGetVariable\nTrace\n";
    for (int i = 0; i < 9; ++i) text += "}\n";
    RunScript("var o = new Object(); o.depth = 'found';");
    RunAsm(text);
    EXPECT_EQ(TraceText(), "found");
}

// GetConstructor meets a lazy Array link and makes the class. The global Array then becomes a
// FunctionRef holding the same function that GetConstructor returned.
TEST_P(InterpreterVersions, AConstructorLinkToABuiltinClassMakesTheClass) {
    GASScriptObject object(Context(), nullptr);
    GASScriptValue lazy;
    lazy.SetBuiltinClass(S("Array"));
    object.SetMemberRaw(Context(), S("__constructor__"), lazy, 0);
    GASFuncRef ctor;
    object.GetConstructor(Context(), &ctor);
    ASSERT_FALSE(ctor.IsEmpty());
    EXPECT_EQ(Global("Array").GetType(), GASScriptValue::FunctionRef);
    EXPECT_EQ(Global("Array").GetFuncRefRaw().function, ctor.function);
}

// Joins the lines with '|' between them, and an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += (all.empty() ? "" : "|") + line;
    return all;
}

// From frame 3, NextFrame logs goto 4 and PreviousFrame logs goto 3. Frame numbers taken from the
// stack are lowered by one, so 2 gives goto 1 and Call 10 gives call 9, while GotoFrame's operand
// 5 is logged as it is. An unknown label logs nothing, and GotoFrame2's flag adds play for 1 and
// stop for 0.
TEST_P(InterpreterVersions, FrameActionsDriveTheTargetsTimeline) {
    TestSprite* root = movie->Root();
    root->labels["menu"] = 7;
    root->currentFrame = 3;
    RunAsm(R"(
        NextFrame
        PreviousFrame
        Play
        Stop
        GotoFrame 5
        GoToLabel "menu"
        GoToLabel "nowhere"
        Push 2
        GotoFrame2 1
        Push "menu"
        GotoFrame2 0
        Push 10
        Call
    )");
    EXPECT_EQ(Joined(root->timeline), "goto 4|goto 3|play|stop|goto 5|goto 7|goto 1|play|goto 7|stop|call 9");
}

// After SetTarget2 with a plain name, Stop, GotoFrame and Call reach no timeline. SetTarget to mc
// then makes the child play. After SetTarget to a missing path, Stop is dropped, and only Play is
// logged once the empty SetTarget returns the target to the root.
TEST_P(InterpreterVersions, AnInvalidTargetIgnoresTimelineActionsUntilTheNextSetTarget) {
    TestSprite* root = movie->Root();
    TestSprite* child = root->AddChild("mc");
    RunAsm(R"(
        Push "mc"
        SetTarget2
        Stop
        GotoFrame 4
        Push 1
        Call
        SetTarget "mc"
        Play
        SetTarget "/nowhere"
        Stop
        SetTarget ""
        Play
    )");
    EXPECT_EQ(Joined(root->timeline), "play");
    EXPECT_EQ(Joined(child->timeline), "play");
}

}  // namespace
