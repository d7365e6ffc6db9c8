// ExternalInterface on a played movie: calls out reach the host's handler (the movie's
// state 9) and answer what the host set; callbacks a script registers are called by path.
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/script/GASRootServices.h"
#include "movieplayer/script/GmvHostValue.h"

namespace {

using namespace coretest;

class AnsweringHandler : public GmvExternalCallHandler {
public:
    void Callback(MovieImpl* movie, const char* methodName, const GmvHostValue* args, uint32_t count) override {
        calls.push_back(std::string(methodName ? methodName : "<none>") + "/" + std::to_string(count));
        GmvHostValue answer;
        answer.type = GmvHostValue::Number;
        // A numeric first argument is doubled; a missing or non-numeric one gives -1.
        answer.payload.d = count > 0 && args[0].GetType() == GmvHostValue::Number ? args[0].payload.d * 2 : -1;
        movie->SetCallResult(answer);
    }
    std::vector<std::string> calls;
};

class ExternalCallsTest : public MovieCoreTest {};

TEST_F(ExternalCallsTest, CallsReachTheHostsHandlerAndAnswer) {
    ASSERT_TRUE(Play(MovieOf({Script("stop();"), swf::ShowFrameTag()})));
    // No handler has been installed yet, so `available` is false and `call` returns undefined
    // after a script warning.
    Run("var ei = flash.external.ExternalInterface; trace(ei.available); trace(ei.call('f', 1));");
    EXPECT_EQ(TraceText(), "false|undefined");
    EXPECT_TRUE(log->Has(LogKind_ScriptWarning, "Warning: ExternalInterface.call - handler is not installed.\n"))
        << log->All();

    GCountedRef<AnsweringHandler> handler = loadtest::Own(new AnsweringHandler);
    // Installing the handler as the movie's state 9 is what makes `available` true and routes
    // `call` to it.
    root->AssignState(State_MovieRoot9, handler.Get());
    ClearLog();
    // `call('twice', 21)` answers 42; `call()` reaches the handler with no name and no arguments
    // and answers -1.
    Run("trace(flash.external.ExternalInterface.available); trace(flash.external.ExternalInterface.call('twice', 21));"
        "trace(flash.external.ExternalInterface.call());");
    EXPECT_EQ(TraceText(), "true|42|-1");
    EXPECT_EQ(handler->calls, (std::vector<std::string>{"twice/1", "<none>/0"}));
}

TEST_F(ExternalCallsTest, RegisteredCallbacksAreCalledByPath) {
    // The callback is registered with `o` as its `this`, so it reads `k` = 3 from `o`.
    ASSERT_TRUE(Play(MovieOf({Script("var o = {k: 3}; flash.external.ExternalInterface.addCallback('add', o,"
                                     "function (n) { trace('add ' + n + ' ' + this.k); return n + this.k; }); stop();"),
                              swf::ShowFrameTag()})));
    GmvHostValue arg, result;
    arg.type = GmvHostValue::Number;
    arg.payload.d = 4;
    // The host calls "add" with 4, and the callback's return value 4 + 3 = 7 comes back as a
    // number.
    ASSERT_TRUE(root->CallPathValues("add", &result, &arg, 1));
    EXPECT_EQ(result.GetType(), uint32_t(GmvHostValue::Number));
    EXPECT_DOUBLE_EQ(result.payload.d, 7);
    EXPECT_EQ(TraceText(), "add 4 3");
    // InvokeText builds the argument from a format string, here the number 1, and returns the
    // answer as text: 1 + 3 gives "4".
    const char* text = root->InvokeText("add", "%d", 1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "4");
}

}  // namespace
