// The global scope, the Object and Function classes, the global functions and the event
// tables.
#include "movieplayer/script/GASGlobalScope.h"

#include <gtest/gtest.h>

#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/script/GASEventId.h"
#include "movieplayer/script/GASGlobalCalls.h"
#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::InterpreterTest;
using scripttest::TestSprite;

class GlobalScopeTest : public InterpreterTest {};

// Array starts as a BuiltinClass entry, and typeof alone does not make it. The first new replaces
// it with a FunctionRef, and later reads give that same function. typeof reads Math as a function
// while it stays BuiltinClass.
TEST_F(GlobalScopeTest, ABuiltinClassIsAFunctionBeforeItIsMadeAndIsMadeOnce) {
    EXPECT_EQ(Global("Array").GetType(), GASScriptValue::BuiltinClass);
    RunScript("trace(typeof Array);");
    EXPECT_EQ(Global("Array").GetType(), GASScriptValue::BuiltinClass);
    RunScript("var a = new Array(1, 2); trace(a.length); var first = Array; var b = new Array(); trace(first == Array);");
    EXPECT_EQ(TraceText(), "function|2|true");
    EXPECT_EQ(Global("Array").GetType(), GASScriptValue::FunctionRef);
    // A lazy class reads as a function before it is made; a class that has not landed
    // reads undefined: nothing stands in for it.
    EXPECT_EQ(Global("Math").GetType(), GASScriptValue::BuiltinClass);
    RunScript("trace(typeof Math); trace(typeof LocManager);");
    // Traces accumulate across runs: indices 0 to 2 are the three traces above, so 3 and 4 belong
    // to this run.
    EXPECT_EQ(Traces()[3], "function");
    EXPECT_EQ(Traces()[4], "undefined");
    EXPECT_EQ(Global("Math").GetType(), GASScriptValue::BuiltinClass);
}

// Built-in members of _global are hidden from for-in, so only the member the script adds is
// listed.
TEST_F(GlobalScopeTest, ForInOverGlobalListsNothingBuiltIn) {
    RunScript("var n = 0; for (var k in _global) { n = n + 1; } trace(n); _global.mine = 1;"
              "var names = ''; for (var j in _global) { names = names + j; } trace(names);");
    EXPECT_EQ(TraceText(), "0|mine");
}

// gfxExtensions reads undefined until it is set. gfxVersion has a value only while gfxExtensions
// is true.
TEST_F(GlobalScopeTest, TheExtensionsSwitchAndItsVersionMember) {
    RunScript("trace(_global.gfxExtensions); _global.gfxExtensions = true; trace(_global.gfxExtensions);"
              "trace(_global.gfxVersion); _global.gfxExtensions = false; trace(_global.gfxExtensions);"
              "trace(_global.gfxVersion);");
    EXPECT_EQ(TraceText(), "undefined|true|3.1.82|false|undefined");
}

// While gfxExtensions is unset, assigning noInvisibleAdvance leaves the movie flag alone. Once it
// is on, the member sets and clears the flag and reads back its value.
TEST_F(GlobalScopeTest, NoInvisibleAdvanceFollowsTheGlobalMemberWhileExtensionsAreOn) {
    movie->SetFlag(MovieImpl::Flag_NoInvisibleAdvance, false);
    RunScript("_global.noInvisibleAdvance = true;");
    EXPECT_FALSE(movie->HasFlag(MovieImpl::Flag_NoInvisibleAdvance));
    RunScript("_global.gfxExtensions = true; _global.noInvisibleAdvance = true;");
    EXPECT_TRUE(movie->HasFlag(MovieImpl::Flag_NoInvisibleAdvance));
    RunScript("_global.noInvisibleAdvance = false; trace(_global.noInvisibleAdvance);");
    EXPECT_FALSE(movie->HasFlag(MovieImpl::Flag_NoInvisibleAdvance));
    EXPECT_EQ(TraceText(), "false");
}

// Reset(true) drops script members but keeps gfxLanguage and gfxPlayer. Init and
// InstallGlobalScope then rebuild the scope, so the next script runs and finds the built-in
// classes again.
TEST_F(GlobalScopeTest, ResetKeepsTheGamesMembersOnly) {
    GASScriptObject* global = movie->scope->GetGlobal();
    global->SetMemberCStr(Context(), "gfxLanguage", GASScriptValue(S("de")));
    global->SetMemberCStr(Context(), "gfxPlayer", GASScriptValue(true));
    RunScript("_global.scriptValue = 5;");
    movie->scope->Reset(true);
    movie->scope->Init(movie);
    movie->InstallGlobalScope();
    RunScript("trace(_global.gfxLanguage); trace(_global.gfxPlayer); trace(_global.scriptValue); trace(typeof Object);");
    EXPECT_EQ(TraceText(), "de|true|undefined|function");
}

// registerClass returns false and logs when the second argument is missing or is neither a
// function nor null. Passing null returns true, and it still does when nothing is left registered.
TEST_F(GlobalScopeTest, RegisterClassChecksItsArguments) {
    RunScript("trace(Object.registerClass('sym')); trace(Object.registerClass('sym', 5));"
              "function Cls() {} trace(Object.registerClass('sym', Cls)); trace(Object.registerClass('sym', null));"
              "trace(Object.registerClass('sym', null));");
    EXPECT_EQ(TraceText(), "false|false|true|true|true");
    EXPECT_TRUE(Logged(32, "Too few parameters for Object.registerClass (1)"));
    EXPECT_TRUE(Logged(32, "Second parameter of Object.registerClass(sym, 5) should be function or null"));
}

// isPrototypeOf is true for the object itself, and inherited or built-in members are neither own
// nor enumerable. addProperty with a non-function setter ignores writes and calls the getter on
// each read, so got reaches 2. The watch callback gets the name, old value and new value, and its
// result 4 * 2 = 8 is what gets stored.
TEST_F(GlobalScopeTest, ObjectPrototypeMethods) {
    RunScript(R"(
        var o = new Object();
        o.own = 1;
        trace(o.hasOwnProperty('own'));
        trace(o.hasOwnProperty('toString'));
        trace(o.isPropertyEnumerable('own'));
        trace(Object.prototype.isPropertyEnumerable('toString'));
        trace(o.isPrototypeOf(o));
        trace(Object.prototype.isPrototypeOf(o));
        trace(o.isPrototypeOf(Object.prototype));
        trace(o.toString());
        trace(o.valueOf() == o);
        var got = 0;
        o.addProperty('p', function () { got = got + 1; return 'read'; }, 5);
        trace(o.p);
        o.p = 'ignored';
        trace(o.p + got);
        var seen = '';
        o.watch('w', function (name, oldValue, newValue) { seen = name + ':' + newValue; return newValue * 2; });
        o.w = 4;
        trace(seen + ' ' + o.w);
        trace(o.unwatch('w'));
    )");
    EXPECT_EQ(TraceText(),
              "true|false|true|false|true|true|false|[object Object]|true|read|read2|w:4 8|true");
}

// Function(f) returns f unchanged and Function(5) returns null. new Function() makes a callable
// that returns undefined, and a function's toString is [type Function].
TEST_F(GlobalScopeTest, FunctionClass) {
    RunScript(R"(
        function f() {}
        trace(Function(f) == f);
        trace(Function(5));
        var empty = new Function();
        trace(typeof empty);
        trace(empty());
        trace(f.toString());
        trace(f.valueOf() == f);
        trace(f instanceof Function);
        trace(f.prototype.constructor == f);
    )");
    EXPECT_EQ(TraceText(), "true|null|function|undefined|[type Function]|true|true|true");
}

// new on a function that sets nothing still yields an object. FindClassName names a constructor,
// gives its prototype a .prototype suffix, and gives <unknown> for an object it cannot place.
TEST_F(GlobalScopeTest, AFactoryThatMakesNothingIsReported) {
    RunScript("var noneMade = new Function(); var x = new noneMade(); trace(typeof x);");
    EXPECT_EQ(TraceText(), "object");
    GASScriptValue ctor = Global("Object");
    GASGlobalScope* scope = movie->scope;
    EXPECT_STREQ(scope->FindClassName(Env(), ctor.ToObject(Env())).ToCStr(), "Object");
    GASScriptValue prototype;
    ctor.ToObject(Env())->GetMember(Context(), S("prototype"), &prototype);
    EXPECT_STREQ(scope->FindClassName(Env(), prototype.ToObject(Env())).ToCStr(), "Object.prototype");
    GASScriptObject stray(Context(), nullptr);
    EXPECT_STREQ(scope->FindClassName(Env(), &stray).ToCStr(), "<unknown>");
}

// Each package reads as an object, and Point inside flash.geom reads as a function.
TEST_F(GlobalScopeTest, ThePackagesExistAndStayHidden) {
    RunScript("trace(typeof flash.geom); trace(typeof flash.external); trace(typeof flash.display);"
              "trace(typeof flash.filters); trace(typeof System); trace(typeof flash.geom.Point);");
    EXPECT_EQ(TraceText(), "object|object|object|object|object|function");
}

// GetPackage walks a dotted path under the global object and creates each part. The 300-character
// part is stored under its first 255 characters, and the object returned is that innermost
// package.
TEST_F(GlobalScopeTest, PackagePartsAreCutTo255Characters) {
    const std::string longPart(300, 'p');
    GASScriptObject* made = movie->scope->GetPackage(movie->scope->GetGlobal(), nullptr, ("pkg." + longPart).c_str());
    ASSERT_NE(made, nullptr);
    GASScriptValue pkg = Global("pkg");
    GASScriptValue inner;
    ASSERT_TRUE(pkg.ToObject(Env())->GetMember(Context(), S(std::string(255, 'p').c_str()), &inner));
    EXPECT_EQ(inner.ToObject(Env()), made);
}

// ImplementsOp pops the class K, then the count 1, then that many interfaces (here I), so K's
// instances become instances of I. CastOp pops the object and then the class. It gives null when
// the object is not an instance, and otherwise the object itself, which Equals2 confirms.
TEST_F(GlobalScopeTest, InstanceOfCastAndImplements) {
    RunScript("function I() {} function J() {} function K() {} var k = new K();");
    RunAsm(R"(
        Push "I"
        GetVariable
        Push 1
        Push "K"
        GetVariable
        ImplementsOp
        Push "k"
        GetVariable
        Push "I"
        GetVariable
        InstanceOf
        Trace
        Push "k"
        GetVariable
        Push "J"
        GetVariable
        InstanceOf
        Trace
        Push "J"
        GetVariable
        Push "k"
        GetVariable
        CastOp
        Trace
        Push "I"
        GetVariable
        Push "k"
        GetVariable
        CastOp
        Push "k"
        GetVariable
        Equals2
        Trace
    )");
    EXPECT_EQ(TraceText(), "true|false|null|true");
}

// Delete pops a name and then its object. Delete2 takes a name or a path such as _root.o.b from
// the scope. Each returns true when a member is removed, and false for a name that does not exist.
TEST_F(GlobalScopeTest, DeleteAndDelete2) {
    RunScript("var o = new Object(); o.a = 1; var v = 2;");
    RunAsm(R"(
        Push "o"
        GetVariable
        Push "a"
        Delete
        Trace
        Push "o.a"
        GetVariable
        Trace
        Push "v"
        Delete2
        Trace
        Push "v"
        GetVariable
        Trace
        Push "nothing"
        Delete2
        Trace
        Push "o"
        GetVariable
        Push "b", 1
        SetMember
        Push "_root.o.b"
        Delete2
        Trace
    )");
    EXPECT_EQ(TraceText(), "true|undefined|true|undefined|false|true");
}

// A clip at depth -32769, or one flagged unloaded, counts as gone from the display list, so a
// script run with it as target does nothing.
TEST_F(GlobalScopeTest, ATargetThatLeftTheDisplayListRunsNoFrameActions) {
    TestSprite* clip = movie->Root()->AddChild("gone");
    clip->SetDepth(-32769);
    RunScript("trace('never');", clip);
    EXPECT_TRUE(Traces().empty());
    clip->SetDepth(1);
    clip->SetStateFlag(GmvCharacter::State_Unloaded, true);
    RunScript("trace('never');", clip);
    EXPECT_TRUE(Traces().empty());
}

struct ParseCase {
    const char* expression;
    const char* expected;
};

// parseInt reads a leading 0 as octal, so '09' stops at the 9 and gives 0. A radix of 1 gives NaN,
// and a value past the 32-bit range is clamped to 2147483647. parseFloat has no octal. escape
// encodes each byte of a UTF-8 character, and unescape drops malformed or cut escapes.
TEST_F(GlobalScopeTest, GlobalFunctionTables) {
    const ParseCase cases[] = {
        {"parseInt('0x1F')", "31"},
        {"parseInt('017')", "15"},
        {"parseInt('09')", "0"},  // octal: movies rely on it
        {"parseInt('12abc')", "12"},
        {"parseInt('abc')", "NaN"},
        {"parseInt('ff', 16)", "255"},
        {"parseInt('1', 1)", "NaN"},
        {"parseInt('0x100000000')", "2147483647"},
        {"parseFloat('3.5abc')", "3.5"},
        {"parseFloat('abc')", "NaN"},
        {"parseFloat('017')", "17"},
        {"isNaN()", "true"},
        {"isNaN('x')", "true"},
        {"isNaN(5)", "false"},
        {"isFinite()", "false"},
        {"isFinite(1 / 0)", "false"},
        {"isFinite('12')", "true"},
        {"escape('a b&c')", "a%20b%26c"},
        {"escape('\xC3\xA9')", "%C3%A9"},
        {"unescape('%41%4a')", "AJ"},
        {"unescape('%zz1')", "1"},
        {"unescape('50%')", "50"},
        {"escapeSpecialHTML('a<b')", "a&lt;b"},
        {"escapeSpecialHTML('\"&\\'>')", "&quot;&amp;&apos;&gt;"},
        {"unescapeSpecialHTML('&lt;a&gt;')", "<a>"},
        {"unescapeSpecialHTML('&nbsp;&amp;')", "&nbsp;&"},
        {"getInputLanguage()", "UNKNOWN"},
        {"typeof ASnative(800, 2)", "function"},
        {"typeof ASnative(800, 3)", "undefined"},
        {"updateAfterEvent()", "undefined"},
    };
    // All cases run in one script with one trace each, so the size check keeps each trace lined up
    // with its case.
    std::string source;
    for (const ParseCase& c : cases) source += std::string("trace(") + c.expression + ");\n";
    RunScript(source);
    const std::vector<std::string> lines = Traces();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].expected) << cases[i].expression;
}

// Flag 1 hides members from for-in, flag 4 makes them read-only, and the fourth argument clears
// flags. The name list may be a comma string or an array, and a listed name that does not exist is
// not created.
TEST_F(GlobalScopeTest, ASSetPropFlagsHidesAndProtects) {
    RunScript(R"(
        var o = new Object(); o.a = 1; o.b = 2; o.c = 3;
        ASSetPropFlags(o, null, 1);
        var n = 0; for (var k in o) { n = n + 1; } trace(n);
        ASSetPropFlags(o, 'b,missing', 0, 1);
        trace(o.isPropertyEnumerable('b'));
        trace(o.isPropertyEnumerable('a'));
        trace(o.missing);
        trace(o.hasOwnProperty('missing'));
        ASSetPropFlags(o, ['c'], 4);
        o.c = 30; trace(o.c);
        ASSetPropFlags(o, 'c', 0, 4);
        o.c = 31; trace(o.c);
    )");
    EXPECT_EQ(TraceText(), "0|true|false|undefined|false|3|31");
}

// Each pass makes a fresh movie at SWF 5 or 6. At 5, the second three-argument call clears the
// hiding set by the first, so a is listed. At 6, a stays hidden.
TEST_F(GlobalScopeTest, ASSetPropFlagsWithThreeArgumentsClearsEverythingAtSwf5) {
    for (int v : {5, 6}) {
        MakeScriptMovie(uint8_t(v));
        RunScript("var o = new Object(); o.a = 1; ASSetPropFlags(o, 'a', 1); ASSetPropFlags(o, 'a', 4);"
                  "var n = 0; for (var k in o) { n = n + 1; } trace(n);");
        EXPECT_EQ(TraceText(), v == 5 ? "1" : "0") << "SWF " << v;
    }
}

// Ids 0x2 and 0x3 both name onEnterFrame, while 0 and 0x8000A give <unknown>.
TEST_F(GlobalScopeTest, EventHandlerNames) {
    const struct {
        uint32_t id;
        const char* name;
    } cases[] = {
        {0x1, "onLoad"},        {0x2, "onEnterFrame"}, {0x3, "onEnterFrame"},     {0x400, "onPress"},
        {0x20000, "@keyPress@"}, {0x40000, "onConstruct"}, {0x80000, "onLoadStart"}, {0x80009, "onXMLData"},
        {0x8000A, "<unknown>"},  {0, "<unknown>"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(GASEventId::GetFunctionName(GmvEventDesc(c.id), &movie->strings).ToCStr(), c.name)
            << std::hex << c.id;
}

// Each row holds a key code, its ascii code and the press code expected. In the last two rows, 65
// passes its ascii 97 through, while 17 with ascii 3 gives 0.
TEST_F(GlobalScopeTest, KeyPressCodes) {
    const struct {
        uint32_t key;
        uint8_t ascii;
        int code;
    } cases[] = {{8, 0, 8},   {9, 0, 18},  {13, 13, 13}, {27, 27, 19}, {33, 0, 16}, {34, 0, 17}, {35, 0, 4},
                 {36, 0, 3},  {37, 0, 1},  {38, 0, 14},  {39, 0, 2},   {40, 0, 15}, {45, 0, 5},  {46, 0, 6},
                 {65, 97, 97}, {17, 3, 0}};
    for (const auto& c : cases) {
        GmvEventDesc event(GmvEvent_KeyDown);
        event.keyCode = uint16_t(c.key);
        event.asciiCode = c.ascii;
        EXPECT_EQ(GASEventId::GetKeyPressCode(event), c.code) << c.key;
    }
}

// A script object with a chosen type that counts each GetObjectType call in asked, so a test can
// see how often a cast checks the type.
class TypedObject : public GASScriptObject {
public:
    TypedObject(const GASStringContext& context, int type) : GASScriptObject(context, nullptr), type_(type) {}
    int GetObjectType() const override {
        ++asked;
        return type_;
    }
    mutable int asked = 0;

private:
    int type_;
};

// ToScriptObject accepts type 42 and rejects 43, and each cast asks the type once: two casts of
// last give 2 and one of beyond gives 1. The root sprite casts to character and to sprite but not
// to a script object.
TEST_F(GlobalScopeTest, CastsAskTheTypeOnce) {
    TestSprite* sprite = movie->Root();
    GASScriptObject plain(Context(), nullptr);
    TypedObject last(Context(), 42);
    TypedObject beyond(Context(), 43);
    EXPECT_EQ(GASScriptObject::ToScriptObject(&last), &last);
    EXPECT_EQ(GASScriptObject::ToScriptObject(&beyond), nullptr);
    EXPECT_EQ(GmvScriptCharacter::ToCharacter(&last), nullptr);
    EXPECT_EQ(last.asked, 2);
    EXPECT_EQ(beyond.asked, 1);
    EXPECT_EQ(GmvScriptCharacter::ToCharacter(sprite), sprite);
    EXPECT_EQ(GmvScriptCharacter::ToSprite(sprite), sprite);
    EXPECT_EQ(GmvScriptCharacter::ToCharacter(&plain), nullptr);
    EXPECT_EQ(GmvScriptCharacter::ToSprite(&plain), nullptr);
    EXPECT_EQ(GASScriptObject::ToScriptObject(&plain), &plain);
    EXPECT_EQ(GASScriptObject::ToScriptObject(sprite), nullptr);
    EXPECT_EQ(GASScriptObject::ToScriptObject(nullptr), nullptr);
}

}  // namespace
