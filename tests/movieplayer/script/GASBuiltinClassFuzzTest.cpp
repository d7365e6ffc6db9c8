// Every native method of the core classes called with random argument counts and values
// (undefined, null, NaN, huge numbers, long texts, objects, clips, functions) and random
// `this` objects, with the extensions switched on and off: no crash, no leak, no read out
// of bounds (the sanitizers watch).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "movieplayer/script/GASArrayObject.h"
#include "movieplayer/script/GASFunction.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::InterpreterTest;

// Collects every member whose value is a native function object. Script-defined functions and
// other values are skipped.
class NativeCollector : public GASMemberVisitor {
public:
    explicit NativeCollector(std::vector<GASScriptValue>* out) : out_(out) {}
    void Visit(const GASInternedString&, const GASScriptValue& value, uint8_t) override {
        if (value.GetType() != GASScriptValue::FunctionRef) return;
        GASScriptObject* f = value.GetFuncRefRaw().function;
        if (f && f->GetObjectType() == GASObjectType_Function && static_cast<GASFunctionObject*>(f)->IsNative())
            out_->push_back(value);
    }

private:
    std::vector<GASScriptValue>* out_;
};

class BuiltinClassFuzzTest : public InterpreterTest {};

TEST_F(BuiltinClassFuzzTest, NativeMethodsSurviveRandomArgumentsAndThisObjects) {
    movie->Root()->AddChild("clip");
    movie->requests.services.textField = movie->Root()->FindChild("clip");
    // long doubles 13 times to 8192 characters, and big holds 120 mixed elements. The pools mix
    // edge numbers, texts, wrappers, arrays, a clip and functions.
    RunScript(R"(
        var long = 'x';
        for (var i = 0; i < 13; i++) long += long;
        var big = [];
        for (var j = 0; j < 40; j++) big.push(j % 7, 'k' + j, {a: j});
        _global.pool = [undefined, null, NaN, 1e308, -1e308, 4294967296, -1, 0, 2.5, 65, 228, 300,
            long, '', 'abc', ',', 'noScale', 'tl', 'clip', true, false, {}, {a: 1, ra: 50, bb: 'x'},
            [1, 'b', null], big, new String('text'), new Number(3), new Boolean(true), clip,
            function(a, b) { return a < b ? -1 : 1; }, function() { return 'x'; }];
        _global.owners = [Math, Number, Number.prototype, Boolean, Boolean.prototype, String,
            String.prototype, Color, Color.prototype, Array.prototype, AsBroadcaster,
            AsBroadcaster.prototype, Key, Mouse, Mouse.prototype, Stage, Stage.prototype, Selection,
            Selection.prototype, flash.external.ExternalInterface];
        _global.thisPool = [new Color(clip), new Color(), new Number(1), new Boolean(false),
            new String('abc'), [3, 1, 2], new AsBroadcaster(), Key, Mouse, Stage, Selection, clip, {}];
    )");
    GASRunEnvironment* env = Env();
    // Copies each element out through GetElement, holes included as undefined. A failing ASSERT
    // here only leaves the lambda.
    const auto arrayOf = [&](const char* name, std::vector<GASScriptValue>* out) {
        GASScriptValue v = Global(name);
        GASScriptObject* o = v.GetObjectRaw();
        ASSERT_TRUE(o && o->GetObjectType() == GASObjectType_Array) << name;
        GASArrayObject* a = static_cast<GASArrayObject*>(o);
        for (uint32_t i = 0; i < a->GetLength(); ++i) {
            out->emplace_back();
            a->GetElement(i, &out->back());
        }
    };
    std::vector<GASScriptValue> pool, owners, thisPool;
    arrayOf("pool", &pool);
    arrayOf("owners", &owners);
    arrayOf("thisPool", &thisPool);
    std::vector<GASScriptValue> methods;
    NativeCollector collect(&methods);
    for (const GASScriptValue& owner : owners) {
        GASObjectInterface* o = owner.ToObjectInterface(env);
        ASSERT_NE(o, nullptr);
        // GASVisit_Hidden also reaches the members that for-in would not list.
        o->VisitMembers(Context(), &collect, GASVisit_Hidden);
        methods.push_back(owner);  // the constructor itself
    }
    // More than 60 native methods plus constructors must be found, or the fuzzing below would
    // cover too little.
    ASSERT_GT(methods.size(), 60u);
    // Then with the extensions on, for the members they add.
    RunScript("_global.gfxExtensions = true;");
    const char* const kExtensionMembers[] = {"getTopMostEntity", "getPosition", "getButtonsState", "setCursorType",
                                             "captureFocus", "moveFocus"};
    for (const GASScriptValue& owner : owners) {
        GASObjectInterface* o = owner.ToObjectInterface(env);
        for (const char* name : kExtensionMembers) {
            GASScriptValue v;
            // These members are looked up only after gfxExtensions is on, and only those that
            // resolve to functions join the pool.
            if (env->GetMemberResolved(o, S(name), &v) && v.IsFunction()) methods.push_back(v);
        }
    }

    // A fixed seed keeps each run's calls the same, so a failure can be reproduced.
    std::mt19937 rng(451);
    int answered = 0;
    for (int round = 0; round < 6000; ++round) {
        // The extensions are off from round 0, 2000 and 4000, and on from 1000, 3000 and 5000.
        if (round % 1000 == 0) RunScript(round % 2000 ? "_global.gfxExtensions = true;" : "_global.gfxExtensions = false;");
        const GASScriptValue& method = methods[rng() % methods.size()];
        const int count = int(rng() % 5);
        // Zero to four arguments are pushed. The `this` object comes from the general pool one
        // time in four, otherwise from thisPool.
        for (int i = count; i-- > 0;) env->Push(pool[rng() % pool.size()]);
        const GASScriptValue holder = rng() % 4 == 0 ? pool[rng() % pool.size()] : thisPool[rng() % thisPool.size()];
        GASScriptValue result;
        const uint32_t before = env->Stack().Size();
        // The arguments are passed by count and the stack's top index. The call must leave the
        // stack at its size from before, and the test then drops the arguments itself.
        env->InvokeFunction(method.ToFunctionRef(env), holder.ToObjectInterface(env), &result, count,
                            env->Stack().TopIndex());
        EXPECT_EQ(env->Stack().Size(), before);
        if (!result.IsUndefined()) ++answered;
        env->Drop(uint32_t(count));
        // A method may throw. Clearing the pending exception lets the next call start clean.
        if (env->HasPendingException()) env->PendingException().SetUnset();
    }
    // Most calls reach a method that does its work rather than stopping at the door.
    EXPECT_GT(answered, 1500);
    // Forces a collection pass before teardown, so the objects the calls created are swept while
    // the sanitizers watch.
    movie->CollectNow();
}

}  // namespace
