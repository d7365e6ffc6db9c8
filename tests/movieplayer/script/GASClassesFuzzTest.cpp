// Every native method of the flash.geom, Date, SharedObject, System, filter and loader
// classes called with random arguments and random `this` objects: no crash, no leak and
// no read out of bounds under the sanitizers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "movieplayer/script/GASClassSupport.h"
#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::InterpreterTest;

// Fixture that gathers every callable member of a class so the test can call each one blindly.
class ClassesFuzzTest : public InterpreterTest {
protected:
    // One fuzz target: label reads like "Point()", "Point.name" or "Point.prototype.name", and
    // function is the value later passed to CallFunctionValue.
    struct Method {
        std::string label;
        GASScriptValue function;
    };
    // The class's statics and its prototype's methods (hidden ones too).
    void CollectMethods(const char* package, const char* className, std::vector<Method>* out) {
        // The class is read as a member of this package object. An ASSERT here returns from this
        // helper only, so a missing class ends collection for that class while the caller carries
        // on.
        GASScriptObject* container = GASFindPackage(Env(), package);
        ASSERT_NE(container, nullptr);
        GASScriptValue ctor;
        ASSERT_TRUE(container->GetMemberInEnv(Env(), S(className), &ctor));
        GASScriptObject* ctorObject = ctor.ToObject(Env());
        ASSERT_NE(ctorObject, nullptr) << className;
        // The constructor goes in first, so calling it with a random this is fuzzed too.
        out->push_back({std::string(className) + "()", ctor});
        struct Collect : GASMemberVisitor {
            std::vector<Method>* out;
            std::string prefix;
            // Only FunctionRef members are kept; plain properties and the flags byte are ignored.
            void Visit(const GASInternedString& n, const GASScriptValue& v, uint8_t) override {
                if (v.GetType() == GASScriptValue::FunctionRef) out->push_back({prefix + n.ToCStr(), v});
            }
        } collect;
        collect.out = out;
        collect.prefix = std::string(className) + ".";
        ctorObject->VisitMembers(Context(), &collect, GASVisit_Hidden);
        GASScriptValue prototype;
        // The prototype is visited only when the lookup succeeds and it converts to an object. The
        // prefix is switched first so its labels differ from the statics'.
        if (ctorObject->GetMember(Context(), S("prototype"), &prototype) && prototype.ToObject(Env())) {
            collect.prefix = std::string(className) + ".prototype.";
            prototype.ToObject(Env())->VisitMembers(Context(), &collect, GASVisit_Hidden);
        }
    }
};

TEST_F(ClassesFuzzTest, EveryNativeMethodWithRandomArguments) {
    movie->Root()->AddChild("clip")->AddChild("inner");
    RunScript(R"(
        var G = flash.geom;
        var F = flash.filters;
        _global.pool = [undefined, null, true, false, 0, -1, 1.5, NaN, Infinity, -1e300, 4294967301, '', 'abc',
            'a=b&c=%zz', 'img://x', '_level0', '_LEVEL9', 'clip', '10', {x: 1, y: 2, width: 3, height: 4},
            [1, 2, 3], new G.Point(1, 2), new G.Rectangle(0, 0, 5, 5), new G.Matrix(), new G.ColorTransform(),
            new G.Transform(clip), new Date(0), new F.GlowFilter(), new F.BlurFilter(), new F.DropShadowFilter(),
            new LoadVars(), new MovieClipLoader(), new flash.display.BitmapData(), System.IME, System.capabilities, clip, function () { return 1; }];
    )");
    std::vector<Method> methods;
    const struct {
        const char* package;
        const char* name;
    } classes[] = {{"flash.geom", "Point"},          {"flash.geom", "Rectangle"},         {"flash.geom", "Matrix"},
                   {"flash.geom", "ColorTransform"}, {"flash.geom", "Transform"},         {nullptr, "Date"},
                   {nullptr, "SharedObject"},        {"flash.filters", "BitmapFilter"},   {"flash.filters", "GlowFilter"},
                   {"flash.filters", "BlurFilter"},  {"flash.filters", "DropShadowFilter"}, {nullptr, "LoadVars"},
                   {nullptr, "MovieClipLoader"},     {"System", "IME"},                   {"System", "capabilities"},
                   {"flash.display", "BitmapData"}};
    for (const auto& c : classes) CollectMethods(c.package, c.name, &methods);
    // More than 100 functions shows that the class lookups succeeded rather than failing quietly.
    ASSERT_GT(methods.size(), 100u);

    GASScriptObject* pool = Global("pool").ToObject(Env());
    ASSERT_NE(pool, nullptr);
    std::vector<GASScriptValue> values;
    // Reads pool[0], pool[1], ... by index name until a lookup fails or gives undefined. Index 0
    // is exempt because the pool starts with undefined on purpose.
    for (uint32_t i = 0;; ++i) {
        GASScriptValue v;
        if (!pool->GetMemberInEnv(Env(), S(std::to_string(i).c_str()), &v) || (v.IsUndefined() && i > 0)) break;
        values.push_back(v);
    }
    // A low count means some pool entry past index 0 came out undefined and cut the scan short.
    ASSERT_GT(values.size(), 30u);

    // A fixed seed makes each run call the same methods with the same arguments, so a failure
    // repeats.
    std::mt19937 random(4600);
    GASRunEnvironment* env = Env();
    for (int round = 0; round < 20000; ++round) {
        const Method& m = methods[random() % methods.size()];
        const GASScriptValue& self = values[random() % values.size()];
        GASScriptValue args[6];
        // From 0 to 6 arguments, never more than the six slots of args.
        const int count = int(random() % 7);
        for (int i = 0; i < count; ++i) args[i] = values[random() % values.size()];
        GASScriptValue result;
        // this is drawn from the same pool, so methods also meet primitives, clips and objects of
        // other classes as their this.
        env->CallFunctionValue(m.function, self.ToObjectInterface(env), &result, args, count);
        // Reading back what the call made exercises the computed members too.
        result.ToString(env);
        // A call may leave an exception pending; clearing it keeps it from carrying into the next
        // round.
        env->PendingException().SetUnset();
    }
    // A final collection walks the objects the calls created, so a broken reference among them
    // shows up within this test.
    movie->CollectNow();
}

}  // namespace
