/*
 * Exercises the state a GASRunEnvironment keeps while scripts run: a value stack stored in pages,
 * local and global register files, the activation frame list and its reuse, nested exception
 * blocks, the log context, native calls and the check for a vanished target. Each test pushes what
 * it needs and pops it back, so registers, frames and stack end at the depth where they started.
 */
#include "movieplayer/script/GASRunEnvironment.h"

#include <gtest/gtest.h>

#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::RecordingLog;
using scripttest::ScriptTest;

class RunEnvironmentTest : public ScriptTest {};

TEST_F(RunEnvironmentTest, ValueStackPagesOfThirtyTwo) {
    // Pages hold 32 values, so the 33rd push opens a second page. GetAt counts down from the top:
    // with 33 values GetAt(32) is the first pushed 0 and GetAt(33) lies past the bottom.
    GASValueStack& stack = Env()->Stack();
    for (int i = 0; i < 32; ++i) stack.Push(GASScriptValue(int32_t(i)));
    EXPECT_EQ(stack.GetPageCount(), 1u);
    stack.Push(GASScriptValue(int32_t(32)));
    EXPECT_EQ(stack.GetPageCount(), 2u);
    EXPECT_EQ(stack.Top().GetIntRaw(), 32);
    EXPECT_EQ(stack.GetAt(32)->GetIntRaw(), 0);
    EXPECT_EQ(stack.GetAt(33), nullptr);
    stack.Pop();
    EXPECT_EQ(stack.GetPageCount(), 1u);
    // Popping the 33rd value empties the second page, which is kept as a free page instead of
    // being dropped.
    EXPECT_EQ(stack.GetFreePageCount(), 1u);
    EXPECT_EQ(stack.Top().GetIntRaw(), 31);
    stack.Push(GASScriptValue(int32_t(99)));
    EXPECT_EQ(stack.GetFreePageCount(), 0u);  // the kept page is used again
    stack.PopN(100);
    EXPECT_EQ(stack.Size(), 0u);
    EXPECT_EQ(stack.GetPageCount(), 1u);
}

TEST_F(RunEnvironmentTest, LocalRegistersCountFromTheEnd) {
    GASRunEnvironment* env = Env();
    // Register indexes count from the most recently pushed block, and each PopLocalRegisters must
    // match its push.
    env->PushLocalRegisters(2);
    env->GetLocalRegister(0).SetInt(10);
    env->GetLocalRegister(1).SetInt(11);
    EXPECT_EQ(env->GetLocalRegisterCount(), 2u);
    env->PushLocalRegisters(1);  // an inner function's register
    env->GetLocalRegister(0).SetInt(20);
    // Once the inner block is popped, 0 and 1 again name the outer registers holding 10 and 11.
    env->PopLocalRegisters(1);
    EXPECT_EQ(env->GetLocalRegister(0).GetIntRaw(), 10);
    EXPECT_EQ(env->GetLocalRegister(1).GetIntRaw(), 11);
    env->PopLocalRegisters(2);
}

// The original went on with global register 0 and overwrote it.
TEST_F(RunEnvironmentTest, InvalidLocalRegisterIsLoggedAndLeavesRegisterZeroAlone) {
    GASRunEnvironment* env = Env();
    env->GetGlobalRegister(0).SetInt(7);
    env->PushLocalRegisters(2);
    // An index past the current block yields an undefined scratch value. Writing to it touches no
    // real register, the next fetch is undefined again, and the error names both the index and the
    // block size.
    GASScriptValue& stray = env->GetLocalRegister(5);
    EXPECT_TRUE(stray.IsUndefined());
    stray.SetInt(123);
    EXPECT_EQ(env->GetGlobalRegister(0).GetIntRaw(), 7);
    EXPECT_TRUE(env->GetLocalRegister(5).IsUndefined());
    EXPECT_TRUE(movie->recordingLog->Has(LogKind_Error, "Invalid local register 5, stack only has 2 entries\n"))
        << movie->recordingLog->All();
    env->PopLocalRegisters(2);
}

TEST_F(RunEnvironmentTest, LogContextAppendsTheSourceAsPlainText) {
    GASRunEnvironment* env = Env();
    RecordingLog* sink = new RecordingLog;
    GASActionLogContext context;
    context.log = sink;
    context.sourceName = "menu%s%d.swf";
    context.appendSource = true;
    // The environment reads this context on each message, as the later change of appendSource
    // shows, so it is cleared before the local context ends.
    env->SetLogContext(&context);
    env->LogScriptError("Error: %s is not a function\n", "gotoAndPlay");
    env->LogScriptWarning("100%% done\n");
    context.appendSource = false;
    env->LogScriptError("plain %d\n", 3);
    env->SetLogContext(nullptr);
    ASSERT_EQ(sink->messages.size(), 3u);
    EXPECT_EQ(sink->messages[0].kind, LogKind_ScriptError);
    // The message is formatted first and the source name is appended as plain text, so its %s and
    // %d stay literal and the warning's %% becomes a single %.
    EXPECT_EQ(sink->messages[0].text, "Error: gotoAndPlay is not a function : menu%s%d.swf\n");
    EXPECT_EQ(sink->messages[1].kind, LogKind_ScriptWarning);
    EXPECT_EQ(sink->messages[1].text, "100% done : menu%s%d.swf\n");
    EXPECT_EQ(sink->messages[2].text, "plain 3\n");
    // Without a context the movie's log takes the message.
    env->LogScriptError("to the movie\n");
    EXPECT_TRUE(movie->recordingLog->Has(LogKind_ScriptError, "to the movie\n"));
    sink->Release();
}

TEST_F(RunEnvironmentTest, FinishedFramesAreReusedOnlyWhenNothingHoldsThem) {
    GASRunEnvironment* env = Env();
    const GASStringContext c = env->GetContext();
    const GASInternedString x = c.strings->Intern("x");
    const uint32_t base = env->GetFrameCount();

    GASActivationFrame* first = env->PushActivationFrame();
    ASSERT_TRUE(first);
    first->SetMemberRaw(c, x, GASScriptValue(1.0), 0);
    first->thisValue.SetNumber(3);
    first->argCount = 2;
    env->SetFrameCount(base);
    // Dropping the count back and pushing again returns the same frame, reset to no members, an
    // undefined this, zero arguments and no parent.
    GASActivationFrame* again = env->PushActivationFrame();
    EXPECT_EQ(again, first) << "a frame nothing captured serves the next call";
    EXPECT_EQ(again->GetMemberCount(), 0u);
    EXPECT_TRUE(again->thisValue.IsUndefined());
    EXPECT_EQ(again->argCount, 0);
    EXPECT_EQ(again->parent, nullptr);

    // A closure's hold keeps the frame and its locals out of reuse.
    again->SetMemberRaw(c, x, GASScriptValue(2.0), 0);
    again->AddRef();
    env->SetFrameCount(base);
    // The push must then supply another frame, and the held frame keeps x at 2 until its Release.
    GASActivationFrame* fresh = env->PushActivationFrame();
    EXPECT_NE(fresh, again);
    GASScriptValue v;
    ASSERT_TRUE(again->GetMember(c, x, &v));
    EXPECT_EQ(v.ToNumber(env), 2.0);
    env->SetFrameCount(base);
    again->Release();
}

class FrameReuseTest : public scripttest::InterpreterTest {};

TEST_F(FrameReuseTest, CallsSeeNoLocalsOfEarlierCallsAndClosuresKeepTheirOwn) {
    RunScript("function f(a) { trace(typeof(x) + ' ' + a); var x = a; }"
              "f(1); f(2);"
              "function make(v) { var w = v * 10; return function() { return v + ':' + w; }; }"
              "var p = make(1); var q = make(2); f(3);"
              "trace(p() + ' ' + q());");
    // Each call of f sees x as undefined before its var runs, though the earlier call set it. p
    // and q keep their own v and w even after f(3) takes a frame.
    EXPECT_EQ(TraceText(), "undefined 1|undefined 2|undefined 3|1:10 2:20");
}

TEST_F(RunEnvironmentTest, OutermostBlockDropsAnUncaughtException) {
    GASRunEnvironment* env = Env();
    env->EnterBlock();
    env->EnterBlock();
    env->PendingException().SetInt(1);
    // Leaving an inner block keeps the exception pending, and only leaving the outermost block
    // drops it.
    env->LeaveBlock();
    EXPECT_TRUE(env->HasPendingException());
    env->LeaveBlock();
    EXPECT_FALSE(env->HasPendingException());
}

TEST_F(RunEnvironmentTest, NativeCallsSeeTheirArgumentsInOrder) {
    GASScriptValue f = Env()->MakeNativeFunction([](const GASCallContext& call) {
        ASSERT_EQ(call.argCount, 3);
        // With arguments 1, 2 and 3 the result is 1*100 + 2*10 + 3 = 123, which checks their
        // order. An index past argCount reads undefined.
        call.result->SetNumber(call.Arg(0).ToNumber(call.env) * 100 + call.Arg(1).ToNumber(call.env) * 10 +
                               call.Arg(2).ToNumber(call.env));
        EXPECT_TRUE(call.Arg(3).IsUndefined());
    });
    const GASScriptValue args[3] = {GASScriptValue(1.0), GASScriptValue(2.0), GASScriptValue(3.0)};
    GASScriptValue result;
    const uint32_t depth = Env()->Stack().Size();
    EXPECT_TRUE(Env()->CallFunctionValue(f, nullptr, &result, args, 3));
    EXPECT_EQ(result.ToNumber(Env()), 123);
    // The call pops everything it pushed, leaving the stack at its former depth, and a number
    // value is refused as not callable.
    EXPECT_EQ(Env()->Stack().Size(), depth);
    EXPECT_FALSE(Env()->CallFunctionValue(GASScriptValue(1.0), nullptr, &result, nullptr, 0));
}

TEST_F(RunEnvironmentTest, TargetGoneByDepthOrUnload) {
    GASRunEnvironment* env = Env();
    GmvScriptCharacter* target = env->GetTarget();
    EXPECT_FALSE(env->IsTargetGone(0));
    target->SetDepth(-2);  // taken off the display list
    // At depth -2 the target counts as gone for arguments 0 and 3 but not for 1. At depth -1 the
    // unloaded flag alone makes it gone for 1.
    EXPECT_TRUE(env->IsTargetGone(0));
    EXPECT_TRUE(env->IsTargetGone(3));
    EXPECT_FALSE(env->IsTargetGone(1));
    target->SetDepth(-1);
    target->SetStateFlag(GmvCharacter::State_Unloaded, true);
    EXPECT_TRUE(env->IsTargetGone(1));
    target->SetStateFlag(GmvCharacter::State_Unloaded, false);
}

TEST_F(RunEnvironmentTest, ActivationFramesStackUp) {
    GASRunEnvironment* env = Env();
    GASActivationFrame* outer = env->PushActivationFrame();
    GASActivationFrame* inner = env->PushActivationFrame();
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(env->GetFrame(0), inner);
    EXPECT_EQ(env->GetFrame(1), outer);
    EXPECT_EQ(env->GetFrame(2), nullptr);
    // GetFrame(0) is the innermost frame. After the count is raised past the two pushed frames,
    // the test expects null at index 0.
    env->SetFrameCount(3);
    EXPECT_EQ(env->GetFrame(0), nullptr);
    env->SetFrameCount(0);
    EXPECT_EQ(env->GetFrameCount(), 0u);
}

}  // namespace
