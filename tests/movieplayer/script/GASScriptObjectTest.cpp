/*
 * Tests the member model of GASScriptObject: how names compare by movie version, the __proto__ and
 * __resolve names that always answer, getter and setter properties found on a prototype, and the
 * ReadOnly, DontDelete and DontEnum flags. It also covers watch callbacks, enumeration over the
 * prototype chain, resolve handlers and the refusal of prototype loops. Objects come from
 * NewObject holding one reference, and each test releases every object it made. SetMember is the
 * path scripts take and it honours flags, watches and setters, while SetMemberRaw stores the way
 * native code does.
 */
#include "movieplayer/script/GASScriptObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::ScriptTest;

class ScriptObjectTest : public ScriptTest {
protected:
    GASScriptObject* NewObject(GASScriptObject* prototype = nullptr) {
        // The caller owns the returned reference and must Release it.
        return new GASScriptObject(Context(), prototype);
    }
};

class NameCollector : public GASMemberVisitor {
public:
    // Records names in visit order and ignores values and flags.
    void Visit(const GASInternedString& name, const GASScriptValue&, uint8_t) override { names.push_back(name.ToCStr()); }
    std::vector<std::string> names;
};

TEST_F(ScriptObjectTest, NamesIgnoreCaseBeforeSwf7) {
    for (uint8_t version : {6, 7}) {
        // MakeMovie rebuilds the movie, so Context carries this version's rule for comparing
        // names.
        MakeMovie(version);
        GASScriptObject* o = NewObject();
        o->SetMember(Context(), S("Foo"), GASScriptValue(1.0), 0);
        GASScriptValue out;
        // In version 6 foo finds Foo, and in version 7 it does not.
        EXPECT_EQ(o->GetMember(Context(), S("foo"), &out), version == 6) << int(version);
        EXPECT_TRUE(o->GetMember(Context(), S("Foo"), &out));
        // HasMember always compares exactly.
        EXPECT_FALSE(o->HasMember(Context(), S("foo"), false));
        o->Release();
    }
}

TEST_F(ScriptObjectTest, ProtoAndResolveAlwaysAnswer) {
    GASScriptObject* o = NewObject();
    GASScriptValue out(5.0);
    EXPECT_TRUE(o->GetMember(Context(), S("__proto__"), &out));
    // An unset __proto__ or __resolve still reports found and overwrites out with undefined,
    // replacing the 5 put there first.
    EXPECT_TRUE(out.IsUndefined());
    out.SetNumber(5);
    EXPECT_TRUE(o->GetMember(Context(), S("__resolve"), &out));
    EXPECT_TRUE(out.IsUndefined());
    GASScriptObject* proto = NewObject();
    o->SetMember(Context(), S("__proto__"), GASScriptValue(proto), 0);
    // Setting __proto__ through SetMember changes the prototype link itself.
    EXPECT_EQ(o->GetPrototype(), proto);
    EXPECT_TRUE(o->GetMember(Context(), S("__proto__"), &out));
    EXPECT_EQ(out.GetObjectRaw(), proto);
    // Writing "__proto__" raises the root's handler-change flag.
    EXPECT_TRUE(movie->HasFlag(MovieImpl::Flag_RebuildAdvanceLists));
    o->Release();
    proto->Release();
}

// The native lambdas capture nothing, so the setter reports its argument through this global,
// which the test clears before and after.
GASScriptValue gSetterSaw;

TEST_F(ScriptObjectTest, InheritedSetterRunsWithoutAnOwnMember) {
    gSetterSaw.SetUndefined();
    GASScriptValue getter = Env()->MakeNativeFunction([](const GASCallContext& call) { call.result->SetNumber(99); });
    GASScriptValue setter = Env()->MakeNativeFunction([](const GASCallContext& call) { gSetterSaw = call.Arg(0); });
    GASScriptObject* proto = NewObject();
    proto->SetMemberRaw(Context(), S("x"),
                        GASScriptValue(getter.GetFuncRefRaw(), setter.GetFuncRefRaw(), movie->GetHeap(), &movie->collector),
                        0);
    GASScriptObject* o = NewObject(proto);
    // x is found on proto as a property, so SetMember calls its setter with 12 and adds no own
    // member to o.
    EXPECT_TRUE(o->SetMember(Context(), S("x"), GASScriptValue(12.0), 0));
    EXPECT_EQ(gSetterSaw.ToNumber(Env()), 12);
    GASScriptValue own;
    EXPECT_FALSE(o->FindMember(Context(), S("x"), &own));
    GASScriptValue through;
    ASSERT_TRUE(o->GetMember(Context(), S("x"), &through));
    ASSERT_EQ(through.GetType(), GASScriptValue::Property);
    GASScriptValue read;
    // GetMember hands back the property itself, and GetPropertyValue runs the getter with o as
    // this, which gives 99.
    EXPECT_TRUE(through.GetPropertyValue(Env(), o, &read));
    EXPECT_EQ(read.ToNumber(Env()), 99);
    o->Release();
    proto->Release();
    gSetterSaw.SetUndefined();
}

TEST_F(ScriptObjectTest, ReadOnlyRefusesScriptsButNotNativeCode) {
    GASScriptObject* o = NewObject();
    o->SetMemberRaw(Context(), S("k"), GASScriptValue(1.0), GASMember_ReadOnly);
    EXPECT_FALSE(o->SetMember(Context(), S("k"), GASScriptValue(2.0), 0));
    GASScriptValue out;
    o->GetMember(Context(), S("k"), &out);
    EXPECT_EQ(out.ToNumber(Env()), 1);
    // SetMemberRaw overwrites the read-only value. Passing flags 0 does not clear ReadOnly, as the
    // next refused write shows.
    EXPECT_TRUE(o->SetMemberRaw(Context(), S("k"), GASScriptValue(3.0), 0));
    o->GetMember(Context(), S("k"), &out);
    EXPECT_EQ(out.ToNumber(Env()), 3);
    // The flags stay with the member.
    EXPECT_FALSE(o->SetMember(Context(), S("k"), GASScriptValue(4.0), 0));
    o->SetMemberRaw(Context(), S("d"), GASScriptValue(1.0), GASMember_DontDelete);
    EXPECT_FALSE(o->DeleteMember(Context(), S("d")));
    EXPECT_TRUE(o->SetMemberFlags(Context(), S("d"), 0));
    // Once SetMemberFlags clears DontDelete the delete succeeds, and a second delete fails because
    // d is already gone.
    EXPECT_TRUE(o->DeleteMember(Context(), S("d")));
    EXPECT_FALSE(o->DeleteMember(Context(), S("d")));
    o->Release();
}

TEST_F(ScriptObjectTest, WatchCallbackDecidesTheStoredValue) {
    GASScriptObject* o = NewObject();
    o->SetMember(Context(), S("hp"), GASScriptValue(10.0), 0);
    GASScriptValue callback = Env()->MakeNativeFunction([](const GASCallContext& call) {
        // name, old value, new value, user data
        const double newValue = call.Arg(2).ToNumber(call.env);
        const double limit = call.Arg(3).ToNumber(call.env);
        // The returned value is what gets stored, so the new 80 is clamped to the user-data limit
        // of 50.
        call.result->SetNumber(newValue > limit ? limit : newValue);
        EXPECT_STREQ(call.Arg(0).ToString(call.env).ToCStr(), "hp");
        EXPECT_EQ(call.Arg(1).ToNumber(call.env), 10);
    });
    EXPECT_TRUE(o->Watch(Context(), S("hp"), callback.GetFuncRefRaw(), GASScriptValue(50.0)));
    EXPECT_TRUE(o->SetMember(Context(), S("hp"), GASScriptValue(80.0), 0));
    GASScriptValue out;
    o->GetMember(Context(), S("hp"), &out);
    EXPECT_EQ(out.ToNumber(Env()), 50);
    EXPECT_TRUE(o->Unwatch(Context(), S("hp")));
    // Removing the only watch drops the whole table, so a second Unwatch finds nothing.
    EXPECT_FALSE(o->HasWatchTable());
    EXPECT_FALSE(o->Unwatch(Context(), S("hp")));
    o->SetMember(Context(), S("hp"), GASScriptValue(80.0), 0);
    o->GetMember(Context(), S("hp"), &out);
    EXPECT_EQ(out.ToNumber(Env()), 80);
    o->Release();
}

TEST_F(ScriptObjectTest, EnumerationListsOwnMembersThenThePrototypes) {
    GASScriptObject* proto = NewObject();
    proto->SetMemberRaw(Context(), S("shared"), GASScriptValue(1.0), 0);
    proto->SetMemberRaw(Context(), S("base"), GASScriptValue(1.0), 0);
    GASScriptObject* o = NewObject(proto);
    o->SetMemberRaw(Context(), S("shared"), GASScriptValue(2.0), 0);
    o->SetMemberRaw(Context(), S("hidden"), GASScriptValue(2.0), GASMember_DontEnum);
    NameCollector own;
    o->VisitMembers(Context(), &own, 0);
    // Without flags only own enumerable members are visited, so hidden is skipped.
    EXPECT_EQ(own.names, std::vector<std::string>{"shared"});
    NameCollector all;
    o->VisitMembers(Context(), &all, GASVisit_Prototypes);
    ASSERT_EQ(all.names.size(), 3u);
    EXPECT_EQ(all.names[0], "shared");
    // With GASVisit_Prototypes the object's own shared comes first and the prototype's shared is
    // listed again, giving three names with no duplicates removed.
    EXPECT_EQ(std::count(all.names.begin(), all.names.end(), "shared"), 2);
    NameCollector hidden;
    o->VisitMembers(Context(), &hidden, GASVisit_Hidden);
    EXPECT_NE(std::find(hidden.names.begin(), hidden.names.end(), "hidden"), hidden.names.end());
    // GASVisit_Hidden adds DontEnum members and the special __proto__ name.
    EXPECT_NE(std::find(hidden.names.begin(), hidden.names.end(), "__proto__"), hidden.names.end());
    o->Release();
    proto->Release();
}

TEST_F(ScriptObjectTest, ResolveHandlerOfAPrototypeAnswersMissingNames) {
    GASScriptObject* proto = NewObject();
    GASScriptValue handler = Env()->MakeNativeFunction([](const GASCallContext& call) { call.result->SetNumber(1); });
    proto->SetMember(Context(), S("__resolve"), handler, 0);
    EXPECT_TRUE(proto->HasResolveHandler());
    GASScriptObject* o = NewObject(proto);
    GASScriptValue out;
    // A missing name still fails, but out receives the prototype's handler typed as
    // ResolveHandler, for the caller to invoke with o as this.
    EXPECT_FALSE(o->GetMember(Context(), S("missing"), &out));
    ASSERT_EQ(out.GetType(), GASScriptValue::ResolveHandler);
    GASScriptValue result;
    EXPECT_TRUE(Env()->CallFunctionValue(out, o, &result, nullptr, 0));
    EXPECT_EQ(result.ToNumber(Env()), 1);
    o->Release();
    proto->Release();
}

// A script that links two prototypes to each other would hang every lookup.
TEST_F(ScriptObjectTest, PrototypeLoopIsRefused) {
    GASScriptObject* a = NewObject();
    GASScriptObject* b = NewObject();
    EXPECT_TRUE(a->SetMember(Context(), S("__proto__"), GASScriptValue(b), 0));
    // b's link back to a would close a loop, so it is refused and b keeps no prototype. a linking
    // to itself is refused as well.
    b->SetMember(Context(), S("__proto__"), GASScriptValue(a), 0);
    EXPECT_EQ(a->GetPrototype(), b);
    EXPECT_EQ(b->GetPrototype(), nullptr);
    a->SetPrototype(Context(), a);
    EXPECT_EQ(a->GetPrototype(), b);
    GASScriptValue out;
    EXPECT_FALSE(a->GetMember(Context(), S("nothing"), &out));
    // The lookup of a missing name ends instead of cycling, and b is not an instance of a because
    // its link stayed empty.
    EXPECT_TRUE(a->IsInstanceOf(Context(), b, false));
    EXPECT_FALSE(b->IsInstanceOf(Context(), a, false));
    a->Release();
    b->Release();
}

TEST_F(ScriptObjectTest, PlaceholderInAPrototypeIsComputedThere) {
    GASScriptObject* grand = NewObject();
    GASScriptObject* proto = NewObject(grand);
    GASScriptObject* o = NewObject(proto);
    GASScriptValue out;
    // "__proto__" of the prototype is its own link, not the object's.
    ASSERT_TRUE(proto->GetMember(Context(), S("__proto__"), &out));
    EXPECT_EQ(out.GetObjectRaw(), grand);
    GASFuncRef constructor;
    o->GetConstructor(Context(), &constructor);
    // No constructor member exists anywhere on the chain, so the reference comes back empty.
    EXPECT_TRUE(constructor.IsEmpty());
    o->Release();
    proto->Release();
    grand->Release();
}

}  // namespace
