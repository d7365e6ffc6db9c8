// Broadcasters: listener lists, the inverted remove answer, broadcasts over a copy of the
// list, and the native broadcast the player's own objects use.
#include "movieplayer/script/AsBroadcaster.h"

#include <gtest/gtest.h>

#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::InterpreterTest;

// Scripts run through RunScript, and their traces come back from TraceText joined by "|".
class AsBroadcasterTest : public InterpreterTest {};

// Adding the same listener twice keeps one entry. A broadcast passes only the arguments given
// (arguments.length is 2, then 0). Removing a present listener answers false and removing an
// absent one answers true. Calling either method with no argument returns undefined.
TEST_F(AsBroadcasterTest, AddingTwiceKeepsOneEntryAndRemovingAnswersFalse) {
    RunScript(R"(
        var b = {};
        AsBroadcaster.initialize(b);
        var l = { onPing: function(x, y) { trace('ping ' + x + ' ' + y + ' ' + arguments.length); } };
        trace(b.addListener(l));
        trace(b.addListener(l));
        trace(b._listeners.length);
        b.broadcastMessage('onPing', 1, 2);
        b.broadcastMessage('onPing');
        trace(b.removeListener(l));
        trace(b.removeListener(l));
        trace(b._listeners.length);
        b.broadcastMessage('onPing', 3);
        trace(typeof b.addListener());
        trace(typeof b.removeListener());
    )");
    EXPECT_EQ(TraceText(), "true|true|1|ping 1 2 2|ping undefined undefined 0|false|true|0|undefined|undefined");
}

// The first broadcast calls c even though a removed itself, and it does not call late, which a
// added during the broadcast. The second broadcast calls c, then late.
TEST_F(AsBroadcasterTest, HandlersChangingTheListDuringABroadcastCountFromTheNextOne) {
    RunScript(R"(
        var b = {};
        AsBroadcaster.initialize(b);
        var late = { onGo: function() { trace('late'); } };
        var a = { onGo: function() { trace('a'); b.removeListener(this); b.addListener(late); } };
        var c = { onGo: function() { trace('c'); } };
        b.addListener(a);
        b.addListener(c);
        b.broadcastMessage('onGo');
        trace('--');
        b.broadcastMessage('onGo');
    )");
    EXPECT_EQ(TraceText(), "a|c|--|c|late");
}

// Of [l, m, l], removing l drops the last copy and leaves [l, m]. A second initialize starts an
// empty list, and the for-in prints nothing, so none of b's members are enumerable. With
// _listeners set to a number, both add and remove answer true.
TEST_F(AsBroadcasterTest, RemoveTakesTheLastOccurrenceAndInitializeStartsAFreshList) {
    RunScript(R"(
        var b = {};
        AsBroadcaster.initialize(b);
        var l = {};
        var m = {};
        b._listeners.push(l, m, l);
        trace(b.removeListener(l));
        trace(b._listeners[0] == l);
        trace(b._listeners[1] == m);
        trace(b._listeners.length);
        AsBroadcaster.initialize(b);
        trace(b._listeners.length);
        for (var k in b) trace(k);
        b._listeners = 5;
        trace(b.addListener(l));
        trace(b.removeListener(l));
    )");
    EXPECT_EQ(TraceText(), "false|true|true|2|0|true|true");
}

// Primitives, null, the holes at 3 and 4, and a listener without onE are skipped. A function that
// carries onE is called like an object.
TEST_F(AsBroadcasterTest, ListenersWithoutHandlersAndOtherValuesAreSkipped) {
    RunScript(R"(
        var b = {};
        AsBroadcaster.initialize(b);
        b._listeners.push(7, 'text', null);
        b._listeners[5] = { onE: function(v) { trace('hole skipped ' + v); } };
        b.addListener({});
        var f = function() {};
        f.onE = function(v) { trace('function listener ' + v); };
        b.addListener(f);
        b.broadcastMessage('onE', 'x');
    )");
    EXPECT_EQ(TraceText(), "hole skipped x|function listener x");
}

// Calling AsBroadcaster as a function returns null. The class shows no enumerable members, and
// assigning initialize = 1 leaves it a function.
TEST_F(AsBroadcasterTest, TheClassAndItsInstances) {
    RunScript(R"(
        var a = new AsBroadcaster();
        trace(typeof a);
        trace(a instanceof AsBroadcaster);
        trace(AsBroadcaster());
        trace(typeof a.addListener);
        for (var k in AsBroadcaster) trace(k);
        AsBroadcaster.initialize = 1;
        trace(typeof AsBroadcaster.initialize);
    )");
    EXPECT_EQ(TraceText(), "object|true|null|function|function");
}

TEST_F(AsBroadcasterTest, NativeBroadcastPassesPushedArguments) {
    RunScript(R"(
        var b = {};
        AsBroadcaster.initialize(b);
        b.addListener({ onNative: function(x, y) { trace(this.name + ' ' + x + ' ' + y); }, name: 'one' });
        _global.src = b;
    )");
    GASRunEnvironment* env = Env();
    GASScriptValue src;
    ASSERT_TRUE(env->GetVariable(S("src"), &src));
    GASObjectInterface* broadcaster = src.ToObjectInterface(env);
    ASSERT_NE(broadcaster, nullptr);
    // The arguments are pushed last-first, so the top of the stack ("first") becomes x and the 2
    // below it becomes y.
    env->Push(GASScriptValue(int32_t(2)));
    env->Push(GASScriptValue(S("first")));
    EXPECT_TRUE(AsBroadcaster::BroadcastMessage(env, broadcaster, S("onNative"), 2, env->Stack().TopIndex()));
    // The broadcast leaves its arguments on the stack, so the test pops them itself.
    env->Drop(2);
    // Null objects make each native entry point answer false, and none of them reaches a listener,
    // as the single trace line shows.
    EXPECT_FALSE(AsBroadcaster::BroadcastMessage(env, nullptr, S("onNative"), 0, 0));
    EXPECT_FALSE(AsBroadcaster::AddListener(env, broadcaster, nullptr));
    EXPECT_FALSE(AsBroadcaster::RemoveListener(env, nullptr, broadcaster));
    EXPECT_FALSE(AsBroadcaster::Initialize(movie->scope, nullptr));
    EXPECT_EQ(TraceText(), "one first 2");
}

}  // namespace
