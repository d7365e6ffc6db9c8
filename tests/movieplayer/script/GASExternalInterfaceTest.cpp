// ExternalInterface: host values converted for the host's handler, the answer the host
// leaves with the root, the fixed and the allocated argument arrays, and callbacks.
#include "movieplayer/script/GASExternalInterface.h"

#include <gtest/gtest.h>

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/script/GmvHostValue.h"
#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::InterpreterTest;
using scripttest::TestRootServices;

// Records each call as "name:count:types" and stores the queued answer, if any.
class RecordingHandler : public GmvExternalCallHandler {
public:
    explicit RecordingHandler(TestRootServices* services) : services_(services) {}
    // Each argument adds its type number, then quoted text for a string or "=" and the integer
    // part for a number.
    void Callback(MovieImpl*, const char* name, const GmvHostValue* args, uint32_t count) override {
        std::string line = name ? name : "(null)";
        line += ":" + std::to_string(count) + ":";
        for (uint32_t i = 0; i < count; ++i) {
            line += std::to_string(args[i].GetType());
            if (args[i].GetType() == GmvHostValue::String)
                line += std::string("'") + (args[i].payload.string ? args[i].payload.string->text : "") + "'";
            if (args[i].GetType() == GmvHostValue::Number) line += "=" + std::to_string(int(args[i].payload.d));
            // Type numbers from String on must arrive managed and lower ones must not, so this
            // check relies on the order of the type enum.
            const bool managed = args[i].GetType() >= GmvHostValue::String;
            EXPECT_EQ(args[i].IsManaged(), managed) << line;
            line += " ";
        }
        calls.push_back(line);
        // An undefined answer leaves externalResult as it was.
        if (!answer.IsUndefined()) services_->externalResult = answer;
    }
    std::vector<std::string> calls;
    GASScriptValue answer;

private:
    TestRootServices* services_;
};

class ExternalInterfaceTest : public InterpreterTest {
protected:
    TestRootServices& Services() { return movie->requests.services; }
};

// Each of the two calls that finds no handler warns with kind 33, and available reads false.
TEST_F(ExternalInterfaceTest, WithoutAHandlerCallsWarnAndAnswerUndefined) {
    RunScript(R"(
        var EI = flash.external.ExternalInterface;
        trace(EI.available);
        trace(EI.call('f', 1));
        trace(flash.external.ExternalInterface.call());
    )");
    EXPECT_EQ(TraceText(), "false|undefined|undefined");
    EXPECT_EQ(CountKind(33), 2u);
    EXPECT_TRUE(Logged(33, "Warning: ExternalInterface.call - handler is not installed.\n"));
}

// A call with no name reaches the handler as "(null)". In the types line, 2.5 shows as 3=2 because
// the number is cut to an int; the array is 7, the object and function are 6, and the clip is 8.
// The ten and twelve calls check that longer argument lists arrive complete and in order.
TEST_F(ExternalInterfaceTest, ArgumentsAreConvertedIntoHostValues) {
    RecordingHandler handler(&Services());
    Services().externalHandler = &handler;
    movie->Root()->AddChild("clip");
    RunScript(R"(
        var EI = flash.external.ExternalInterface;
        trace(EI.available);
        EI.call('only');
        EI.call();
        EI.call('types', undefined, null, true, 2.5, 7, 'text', [1], {}, function() {}, clip);
        EI.call('ten', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
        EI.call('twelve', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 'last');
    )");
    EXPECT_EQ(TraceText(), "true");
    ASSERT_EQ(handler.calls.size(), 5u);
    EXPECT_EQ(handler.calls[0], "only:0:");
    EXPECT_EQ(handler.calls[1], "(null):0:");
    EXPECT_EQ(handler.calls[2], "types:10:0 1 2 3=2 3=7 4'text' 7 6 6 8 ");
    EXPECT_EQ(handler.calls[3], "ten:10:3=1 3=2 3=3 3=4 3=5 3=6 3=7 3=8 3=9 3=10 ");
    EXPECT_EQ(handler.calls[4], "twelve:12:3=1 3=2 3=3 3=4 3=5 3=6 3=7 3=8 3=9 3=10 3=11 4'last' ");
}

// The second call gives undefined although the first answer was stored and never overwritten. So
// the result comes only from what the handler set during that call.
TEST_F(ExternalInterfaceTest, TheAnswerIsWhatTheHostLeftDuringThisCall) {
    RecordingHandler handler(&Services());
    Services().externalHandler = &handler;
    handler.answer = GASScriptValue(S("from host"));
    RunScript("var EI = flash.external.ExternalInterface; trace(EI.call('a'));");
    handler.answer = GASScriptValue();
    RunScript("trace(EI.call('b'));");
    EXPECT_EQ(TraceText(), "from host|undefined");
}

// addCallback without a function gives undefined and registers nothing. A number as instance is
// stored as null, while objects and clips keep their own types.
TEST_F(ExternalInterfaceTest, CallbacksAreRegisteredWithTheRoot) {
    movie->Root()->AddChild("clip");
    RunScript(R"(
        var EI = flash.external.ExternalInterface;
        trace(EI.addCallback('two', null));
        var o = {};
        trace(EI.addCallback('onHost', o, function() {}));
        trace(EI.addCallback('onClip', clip, function() {}));
        trace(EI.addCallback('onNull', 5, function() {}));
    )");
    EXPECT_EQ(TraceText(), "undefined|true|true|true");
    ASSERT_EQ(Services().externalCallbacks.size(), 3u);
    EXPECT_EQ(Services().externalCallbacks[0].name, "onHost");
    EXPECT_EQ(Services().externalCallbacks[0].instance.GetType(), GASScriptValue::Object);
    EXPECT_EQ(Services().externalCallbacks[1].instance.GetType(), GASScriptValue::Character);
    EXPECT_TRUE(Services().externalCallbacks[2].instance.IsNull());
    EXPECT_EQ(Services().externalCallbacks[2].function.GetType(), GASScriptValue::FunctionRef);
}

}  // namespace
