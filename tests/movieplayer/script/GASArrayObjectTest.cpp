// Arrays: holes, the length protocol, index names, the methods and the recursion guard.
#include "movieplayer/script/GASArrayObject.h"

#include <gtest/gtest.h>

#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::InterpreterTest;

// Every test runs once for SWF 6 and once for SWF 8. SetUp replaces the base movie with a script
// movie of that version.
class ArrayTest : public InterpreterTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        MakeScriptMovie(uint8_t(GetParam()));
    }
    // What a hole or an undefined element reads as text, in every version.
    std::string Undefined() const { return "undefined"; }
};

INSTANTIATE_TEST_SUITE_P(Swf, ArrayTest, ::testing::Values(6, 8));

TEST_P(ArrayTest, AnIndexWritePastTheEndLeavesHoles) {
    RunScript(R"(
        var a = [];
        a[5] = 1;
        trace(a.length);
        trace(a.join());
        var c = a.concat();
        trace(c.length);
        var n = 0;
        for (var k in c) { n = n + 1; }
        trace(n);
    )");
    const std::string u = Undefined();
    // The length is 6 and join shows five holes before the 1. concat keeps the length of 6, but
    // for-in counts only the one element that was set, so holes are not members.
    EXPECT_EQ(TraceText(), "6|" + u + "," + u + "," + u + "," + u + "," + u + ",1|6|1");
}

TEST_P(ArrayTest, ANegativeLengthEmptiesTheArrayAndIsKept) {
    RunScript("var a = [1, 2, 3]; a.length = -3; trace(a.length); trace(a[0]); a.push(7); trace(a.length);"
              "var b = [1, 2, 3]; b.length = 1; trace(b.join('-')); b.length = 3; trace(b.length);");
    // A length of -3 reads back as set, yet a[0] is gone. push then gives length 1. Cutting b to
    // length 1 drops 2 and 3, and growing it back to 3 restores only the length.
    EXPECT_EQ(TraceText(), "-3|" + Undefined() + "|1|1|3");
}

TEST_P(ArrayTest, ConstructorForms) {
    RunScript(R"(
        var a = new Array(3); trace(a.length);
        var b = new Array('3'); trace(b.length); trace(b[0]);
        var c = new Array(1, 2); trace(c.length);
        var d = Array(4, 5, 6); trace(d.length);
        var e = new Array(); trace(e.length);
        trace(Array.NUMERIC + Array.DESCENDING);
    )");
    // new Array('3') makes one element '3' rather than a length. Array(...) without new builds the
    // same way as with new. NUMERIC (16) + DESCENDING (2) = 18.
    EXPECT_EQ(TraceText(), "3|1|3|2|3|0|18");
}

TEST_P(ArrayTest, SliceAndSplice) {
    RunScript(R"(
        var a = [1, 2, 3, 4, 5];
        trace(a.slice(-2).join());
        trace(a.slice(1, -1).join());
        trace(a.slice(3000000000).join());
        var removed = a.splice(1);
        trace(removed.join() + ' / ' + a.join());
        var b = [1, 2, 3, 4];
        trace(b.splice(1, 2, 'x', 'y', 'z').join() + ' / ' + b.join());
        trace(typeof b.splice());
        trace(b.join());
    )");
    // Negative slice bounds count from the end. A start of 3000000000 yields the whole array here.
    // splice(1) removes everything from index 1 on. splice() with no arguments returns undefined
    // and leaves b as it was.
    EXPECT_EQ(TraceText(), "4,5|2,3,4|1,2,3,4,5|2,3,4,5 / 1|2,3 / 1,x,y,z,4|undefined|1,x,y,z,4");
}

TEST_P(ArrayTest, PushPopShiftUnshiftReverse) {
    RunScript(R"(
        var a = [];
        trace(a.push());
        trace(typeof a.pop());
        trace(typeof a.shift());
        trace(a.push(1, 2, 3));
        trace(a.pop());
        trace(a.unshift(0));
        trace(a.shift());
        trace(a.reverse().join());
        trace(a.toString() + a.valueOf());
    )");
    // push() with no arguments returns the length 0. pop and shift on an empty array give
    // undefined. toString and valueOf both read "2,1".
    EXPECT_EQ(TraceText(), "0|undefined|undefined|3|3|3|0|2,1|2,12,1");
}

TEST_P(ArrayTest, DeleteOfAnIndexKeepsTheLength) {
    RunScript("var a = [1, 2, 3];");
    // Assembled because Delete leaves its result on the stack for Trace. The member "2" exists and
    // is deleted (true). "2x" is no member (false).
    RunAsm(R"(
        Push "a"
        GetVariable
        Push "2"
        Delete
        Trace
        Push "a"
        GetVariable
        Push "2x"
        Delete
        Trace
    )");
    RunScript("trace(a.length); trace(typeof a[2]);");
    EXPECT_EQ(TraceText(), "true|false|3|undefined");
}

TEST_P(ArrayTest, ANegativeNumberIndexIsAnOrdinaryMember) {
    // -1 is not an index: it is stored as a named member, the same one '-1' reads, and the length
    // stays 2.
    RunScript("var a = [1, 2]; a[-1] = 'minus'; trace(a[-1]); trace(a['-1']); trace(a.length);");
    EXPECT_EQ(TraceText(), "minus|minus|2");
}

TEST_P(ArrayTest, AnIndexPastTheLimitIsRefusedWithAWarning) {
    // Both 2147483647 and '4294967295' are refused, so the length stays 1 and each write logs one
    // kind-33 warning.
    RunScript("var a = [1]; a[2147483647] = 1; trace(a.length); a['4294967295'] = 2; trace(a.length);");
    EXPECT_EQ(TraceText(), "1|1");
    EXPECT_EQ(CountKind(33), 2u);
    EXPECT_TRUE(Logged(33, "array index 2147483647"));
}

TEST_P(ArrayTest, AnArrayThatHoldsItselfStopsAtTheRecursionLimit) {
    // toString of an array that holds itself nests until the 256-level guard stops it. The result
    // is still a string, and the value stack and call depth are back to zero.
    RunScript("var a = [1]; a.push(a); var s = a.toString(); trace(typeof s);");
    // The guard ends the nesting with its message; the text keeps what it joined.
    EXPECT_TRUE(Logged(32, "256 levels of recursion is reached"));
    EXPECT_EQ(TraceText(), "string");
    EXPECT_EQ(Env()->Stack().Size(), 0u);
    EXPECT_EQ(Env()->GetCallDepth(), 0u);
}

TEST_P(ArrayTest, AChainOfDistinctArraysStopsAtTheSameRecursionLimit) {
    // Each array nests once only, but converting the chain nests the native stack once per link.
    RunScript("var a = []; for (var i = 0; i < 100000; i++) a = [a]; trace(String(a).length);");
    EXPECT_EQ(TraceText(), "0");
    EXPECT_EQ(CountKind(32), 1u);
    EXPECT_TRUE(Logged(32, "256 levels of recursion is reached"));
}

TEST_P(ArrayTest, ApplyAndArgumentsAreArrays) {
    RunScript(R"(
        function f() { return arguments.length + ':' + arguments.join('+'); }
        trace(f.apply(null, [1, 2, 3]));
        trace(f.apply(null, 'not an array'));
    )");
    // A second apply argument that is no array passes no arguments at all, so the result is "0:".
    EXPECT_EQ(TraceText(), "3:1+2+3|0:");
}

TEST_P(ArrayTest, MethodsRefuseAThisThatIsNoArray) {
    // join copied onto a plain object returns undefined and logs the invalid-this message instead
    // of joining.
    RunScript("var o = new Object(); o.join = Array.prototype.join; trace(typeof o.join());");
    EXPECT_EQ(TraceText(), "undefined");
    EXPECT_TRUE(Logged(32, "Null or invalid 'this' is used for a method of Array class."));
}

}  // namespace
