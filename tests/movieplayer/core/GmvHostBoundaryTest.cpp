// The host's side of a movie: variables read and written by path, sticky variables kept
// for the next placement of their level, arrays, calls by path with host values and the
// functions scripts expose to the host.
#include <cstring>

#include <cmath>
#include <random>

#include "movieplayer/core/GmvHostFunction.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GmvHostValue.h"

namespace {

using namespace coretest;

// Builds an unmanaged Number by setting only the type code and the double payload, so the test
// never has to release it.
GmvHostValue NumberValue(double d) {
    GmvHostValue v;
    v.type = GmvHostValue::Number;
    v.payload.d = d;
    return v;
}

// The value keeps the caller's pointer rather than a copy of the text, so only string literals or
// text that outlives the value should be passed.
GmvHostValue TextValue(const char* text) {
    GmvHostValue v;
    v.type = GmvHostValue::String;
    v.payload.text = text;
    return v;
}

// A String can hold its text in two ways: as a plain pointer when unmanaged, or as an interned
// node when managed. A managed value with no node reads as empty text, and a value that is not a
// String gives a marker so a comparison fails visibly.
std::string TextOf(const GmvHostValue& v) {
    if (v.GetType() != GmvHostValue::String) return "<not text>";
    if (!v.IsManaged()) return v.payload.text;
    return v.payload.string ? v.payload.string->text : "";
}

// Every test plays its own movie and reaches it through the shared `root` pointer and `log` that
// come from MovieCoreTest.
class HostBoundaryTest : public MovieCoreTest {
protected:
    // The movie has one frame: the script tag runs first, then ShowFrame.
    GmvMovieRoot* PlayScript(const std::string& source) { return Play(MovieOf({Script(source), swf::ShowFrameTag()})); }
    // The value is read back as the script would print it. The host value is turned into a script
    // value, stringified through the environment, and copied into a std::string before the host
    // value is released, so the returned text outlives the release. A path that does not resolve
    // gives "<missing>".
    std::string Read(const char* path) {
        GmvHostValue v;
        if (!root->GetVariable(&v, path)) return "<missing>";
        GASRunEnvironment* env = Root()->QueryEnvironment();
        GASScriptValue script;
        FromHostValue(env, v, &script);
        std::string text = script.ToString(env).ToCStr();
        GASReleaseHostValue(&v);
        return text;
    }
};

// "a", "_root.o.b", "_level0.o.b" and "o.b" all resolve from level 0. A path with a segment that
// does not exist answers false rather than failing.
TEST_F(HostBoundaryTest, VariablesByPath) {
    ASSERT_TRUE(PlayScript("var a = 5; var o = {b: 'x'};"));
    EXPECT_TRUE(root->HasVariable("a"));
    EXPECT_TRUE(root->HasVariable("_root.o.b"));
    EXPECT_FALSE(root->HasVariable("_root.nothing.here"));
    EXPECT_EQ(Read("_level0.o.b"), "x");

    // Mode 0 is a plain set that puts nothing into the sticky table.
    EXPECT_TRUE(root->SetVariable("_root.o.b", TextValue("changed"), 0));
    EXPECT_EQ(Read("o.b"), "changed");
    EXPECT_TRUE(root->SetVariable("n", NumberValue(2.5), 0));
    GmvHostValue n;
    ASSERT_TRUE(root->GetVariable(&n, "n"));
    EXPECT_EQ(n.GetType(), uint32_t(GmvHostValue::Number));
    EXPECT_DOUBLE_EQ(n.payload.d, 2.5);

    GmvHostValue text;
    ASSERT_TRUE(root->GetVariable(&text, "o.b"));
    // Reading a string gives a managed value that holds a reference to the movie's interned
    // string. GASReleaseHostValue drops that reference and resets the type to Undefined.
    EXPECT_TRUE(text.IsManaged());
    EXPECT_EQ(TextOf(text), "changed");
    GASReleaseHostValue(&text);
    EXPECT_EQ(text.type, uint32_t(GmvHostValue::Undefined));
}

// A null path is refused before any lookup, and an error line is logged.
TEST_F(HostBoundaryTest, NullPathIsLoggedAndRefused) {
    ASSERT_TRUE(PlayScript(""));
    EXPECT_FALSE(root->SetVariable(nullptr, NumberValue(1), 0));
    EXPECT_TRUE(log->Has(LogKind_Error, "Error: NULL pathToVar passed to SetVariable/SetDouble()\n")) << log->All();
}

// Mode 1 keeps only failed sets, and only until the next placement. Mode 2 keeps every set, marks
// it permanent, and applies it again on each placement.
TEST_F(HostBoundaryTest, StickyVariablesKeptForTheNextPlacement) {
    struct Case {
        int mode;
        bool keptAfterSet;  // remembered although the set worked
        bool onSecond;      // set again on a second placement
    };
    // The same steps run for mode 1 and for mode 2. SCOPED_TRACE names the mode in any failure.
    for (const Case c : {Case{1, false, false}, Case{2, true, true}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(PlayScript(""));
        // The clip holds no "o": the set through it fails and is kept for "_level0.o".
        EXPECT_FALSE(root->SetVariable("_root.o.score", NumberValue(7), c.mode));
        // The target is stored in normalized form: "_root.o.score" is filed under "_level0.o" with
        // the name "score".
        const auto* list = root->GetStickyTable().Find("_level0.o");
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size(), 1u);
        EXPECT_STREQ((*list)[0].name.ToCStr(), "score");
        EXPECT_EQ((*list)[0].permanent, c.mode == 2);

        // The set works because "score" is a plain name on the root clip. Mode 2 still files it
        // under "_level0", while mode 1 leaves the table without that entry.
        EXPECT_TRUE(root->SetVariable("_root.score", NumberValue(3), c.mode));
        EXPECT_EQ(root->GetStickyTable().Find("_level0") != nullptr, c.keptAfterSet);
        // A set that worked is not kept by mode 1; one that is kept is set on placement.
        root->RememberSticky("_root.score", GASScriptValue(int32_t(3)), c.mode);
        // Rewind places level 0 again and applies its sticky entries. The value is there in both
        // modes because RememberSticky added it.
        root->Rewind();
        EXPECT_EQ(Read("score"), "3");
        // A placement uses up the non-permanent entries, so after one Rewind only mode 2 still has
        // a "_level0" list.
        EXPECT_EQ(root->GetStickyTable().Find("_level0") != nullptr, c.mode == 2);
        root->Rewind();
        // On a second placement the value comes back only when the entry was permanent.
        EXPECT_EQ(Read("score"), c.onSecond ? "3" : "<missing>");
        // The table is emptied so that the next mode starts with none of this mode's entries.
        root->ClearSticky();
    }
}

// TargetOf splits a path into the clip that holds the variable and the variable's name. "_root"
// becomes "_level0", and bare or relative paths are put under "_level0". A colon separates target
// from name just as a dot does. An empty path gives an empty target and an empty name.
TEST_F(HostBoundaryTest, StickyTargets) {
    struct Case {
        const char* path;
        const char* target;
        const char* name;
    };
    const Case cases[] = {
        {"x", "_level0", "x"},
        {"_root.score", "_level0", "score"},
        {"_root.menu.title", "_level0.menu", "title"},
        {"_level2.a", "_level2", "a"},
        {"menu.a", "_level0.menu", "a"},
        {"_root:a", "_level0", "a"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string name;
        EXPECT_EQ(GmvStickyTable::TargetOf(c.path, &name), c.target) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

// Four remembers go to the same "_level0" list. x is added first. y and then z are each inserted
// at position 1, right after x, so z ends up before y. The second x replaces the first and, in
// mode 2, marks it permanent.
TEST_F(HostBoundaryTest, PlainNameStoredUnderLevel0) {
    ASSERT_TRUE(PlayScript(""));
    root->RememberSticky("x", GASScriptValue(int32_t(1)), 1);
    root->RememberSticky("y", GASScriptValue(int32_t(2)), 1);
    root->RememberSticky("z", GASScriptValue(int32_t(3)), 2);
    root->RememberSticky("x", GASScriptValue(int32_t(4)), 2);
    const auto* list = root->GetStickyTable().Find("_level0");
    ASSERT_TRUE(list);
    // New names go right after the first one; a second remember replaces and makes permanent.
    ASSERT_EQ(list->size(), 3u);
    EXPECT_STREQ((*list)[0].name.ToCStr(), "x");
    EXPECT_TRUE((*list)[0].permanent);
    EXPECT_STREQ((*list)[1].name.ToCStr(), "z");
    EXPECT_STREQ((*list)[2].name.ToCStr(), "y");
    // The list pointer from Find is still valid after this remember, since the entry is replaced
    // in place. A later mode-1 remember does not clear the permanent flag.
    root->RememberSticky("x", GASScriptValue(int32_t(5)), 1);
    EXPECT_TRUE((*list)[0].permanent);
}

// Element type codes are used as the test exercises them: 0 is int32, 1 is double, 3 is narrow
// text, 4 is wide text, and 5 is the host value.
TEST_F(HostBoundaryTest, Arrays) {
    ASSERT_TRUE(PlayScript("var list = [0,1,2,3,4,5,6,7,'eight',9,10,11]; var number = 4;"));
    // The length is the array's element count. A number or a missing path is not an array and
    // answers 0.
    EXPECT_EQ(root->GetArrayLength("list"), 12u);
    EXPECT_EQ(root->GetArrayLength("number"), 0u);
    EXPECT_EQ(root->GetArrayLength("missing"), 0u);

    const char* texts[10] = {};
    // Reading starts at index 8 and asks for 10 slots, but only items 8 to 11 exist, so 4 slots
    // are filled. texts[0] is 'eight', texts[3] is "11", and texts[4] keeps its zero start value.
    ASSERT_TRUE(root->GetArrayItems(3, "list", 8, texts, 10));
    EXPECT_STREQ(texts[0], "eight");
    EXPECT_STREQ(texts[3], "11");
    EXPECT_EQ(texts[4], nullptr);

    const char16_t* wide[4] = {};
    // The same range is read as wide text, this time into exactly the 4 slots it needs.
    ASSERT_TRUE(root->GetArrayItems(4, "list", 8, wide, 4));
    EXPECT_EQ(std::u16string(wide[0]), u"eight");
    EXPECT_EQ(std::u16string(wide[3]), u"11");

    int32_t ints[3] = {-1, -1, -1};
    // Three ints are read from index 5, which gives 5, 6 and 7.
    ASSERT_TRUE(root->GetArrayItems(0, "list", 5, ints, 3));
    EXPECT_EQ(ints[0], 5);
    EXPECT_EQ(ints[2], 7);
    // Reading items from a path that is not an array fails.
    EXPECT_FALSE(root->GetArrayItems(0, "number", 0, ints, 1));

    const double values[3] = {1.5, 2.5, 3.5};
    // Writing 3 doubles from index 2 creates "made" with length 2 + 3 = 5. Indices 0 and 1 are
    // holes, and index 4 holds values[2], which is 3.5.
    ASSERT_TRUE(root->SetArrayItems(1, "made", 2, values, 3, 0));
    EXPECT_EQ(root->GetArrayLength("made"), 5u);
    double back[5] = {};
    ASSERT_TRUE(root->GetArrayItems(1, "made", 0, back, 5));
    EXPECT_DOUBLE_EQ(back[0], 0);
    EXPECT_DOUBLE_EQ(back[4], 3.5);

    // The length can shrink an array (from 12 to 2 here), and setting it on a missing path creates
    // a new array of that length.
    ASSERT_TRUE(root->SetArrayLength("list", 2, 0));
    EXPECT_EQ(root->GetArrayLength("list"), 2u);
    ASSERT_TRUE(root->SetArrayLength("fresh", 3, 0));
    EXPECT_EQ(root->GetArrayLength("fresh"), 3u);

    GmvHostValue array;
    // MakeArray gives a managed Array that holds a movie reference, so it must be released.
    root->MakeArray(&array);
    EXPECT_EQ(array.type, uint32_t(GmvHostValue::Array | GmvHostValue::Flag_Managed));
    GASReleaseHostValue(&array);
}

TEST_F(HostBoundaryTest, CallPathValuesAndRegisteredCallbacks) {
    ASSERT_TRUE(PlayScript("function add(a, b) { trace('add ' + a + ' ' + b); return a + b; }"
                           "function other(a) { trace('other ' + a); return 'other'; }"));
    // The host number 2 and the host string "x" arrive as script values. The script's `+` then
    // joins them as text, giving "2x".
    GmvHostValue args[2] = {NumberValue(2), TextValue("x")};
    GmvHostValue result;
    ASSERT_TRUE(root->CallPathValues("add", &result, args, 2));
    EXPECT_EQ(TextOf(result), "2x");
    GASReleaseHostValue(&result);
    EXPECT_EQ(Traces().back(), "add 2 x");

    // A failed call leaves the result untouched, so its earlier 11 is still there.
    GmvHostValue untouched = NumberValue(11);
    EXPECT_FALSE(root->CallPathValues("missing", &untouched, args, 2));
    EXPECT_DOUBLE_EQ(untouched.payload.d, 11);

    // A function exposed under the name of an existing path wins over it.
    GASRunEnvironment* env = Root()->QueryEnvironment();
    // A callback registered under "add" takes precedence over the script function of that name. It
    // has an undefined `this` and dispatches to `other`.
    GASScriptValue other;
    ASSERT_TRUE(env->GetVariable(root->GetStrings()->Intern("other"), &other));
    root->RegisterCallback(root->GetStrings()->Intern("add"), GASScriptValue(), other);
    // The argument count is 1, so only the first host value, 2, is passed.
    ASSERT_TRUE(root->CallPathValues("add", &result, args, 1));
    EXPECT_EQ(TextOf(result), "other");
    GASReleaseHostValue(&result);
    EXPECT_EQ(Traces().back(), "other 2");
}

TEST_F(HostBoundaryTest, TextAnswers) {
    ASSERT_TRUE(PlayScript("var win = {}; var count = 12.5;"
                           "win.setData = function(n, s, b) { trace('set ' + n + ' ' + s + ' ' + b);"
                           "  return n + ':' + s + ':' + (b ? 'yes' : 'no'); };"));
    // InvokeText reads its extra arguments according to a printf-like format: %d is an int, %ls is
    // UTF-16 text, and %b is a bool. It returns the call's result as text held by the root.
    const char* first = root->InvokeText("_root.win.setData", "%d,%ls,%b", 7, u"abc", true);
    ASSERT_TRUE(first);
    EXPECT_STREQ(first, "7:abc:yes");
    EXPECT_EQ(Traces().back(), "set 7 abc true");
    // The text is copied so it can be compared after the failed call below.
    const std::string kept = first;

    // A failed call answers null and leaves the text of the last one.
    EXPECT_EQ(root->InvokeText("_root.win.nothing", ""), nullptr);
    EXPECT_EQ(kept, first);

    // GetVariableText stringifies the way scripts do: 12.5 gives "12.5", an object gives "[object
    // Object]", and a member that does not exist gives null.
    const char* second = root->GetVariableText("count");
    ASSERT_TRUE(second);
    EXPECT_STREQ(second, "12.5");
    EXPECT_STREQ(root->GetVariableText("win.missing"), nullptr);
    EXPECT_STREQ(root->GetVariableText("win"), "[object Object]");

    // The third argument is the number 0. The script's ternary treats it as false, which yields
    // "no".
    GmvHostValue args[3] = {NumberValue(1), TextValue("t"), NumberValue(0)};
    EXPECT_STREQ(root->InvokeArgsText("win.setData", args, 3), "1:t:no");

    GmvHostValue result;
    // Conversions in the CallPath format may be separated by spaces. The result is a managed
    // string and has to be released.
    ASSERT_TRUE(root->CallPath("win.setData", &result, "%s %f %b", "s", 2.25, false));
    EXPECT_EQ(TextOf(result), "s:2.25:no");
    GASReleaseHostValue(&result);
    EXPECT_FALSE(root->CallPath("win.none", &result, ""));
}

TEST_F(HostBoundaryTest, EachHostCallIsOneEntryOfTheActionBudget) {
    ASSERT_TRUE(PlayScript("function spin() { var i = 0; while (true) { i++; } }"
                           "function small(n) { var s = 0; for (var i = 0; i < n; i++) s += i; return s; }"));
    // Lowering the action limit makes the endless loop in `spin` run out after 5000 actions.
    root->globalScope->budget.actionsLimit = 5000;
    // The loop is abandoned when its entry runs out; the next call starts a fresh entry.
    root->InvokeText("spin", "");
    // small(100) sums 0 through 99, which gives 4950. It succeeds right after the aborted spin
    // because each host call starts a new count.
    EXPECT_STREQ(root->InvokeText("small", "%d", 100), "4950");
    GmvHostValue n = NumberValue(100);
    GmvHostValue result;
    // The result of the aborted call is not checked; the point is that the next call below still
    // runs in full.
    root->CallPathValues("spin", &result, nullptr, 0);
    ASSERT_TRUE(root->CallPathValues("small", &result, &n, 1));
    EXPECT_DOUBLE_EQ(result.payload.d, 4950);
}

// HostFormatConversions gives one letter per argument the format consumes: d for an int, w for
// %ls, b for a bool, s for narrow text, and f for a double. %hf also gives f. %n and %u give
// nothing, a trailing "%" or "%l" gives nothing, and %hx is skipped without stopping the %d that
// follows.
TEST_F(HostBoundaryTest, FormatConversions) {
    struct Case {
        const char* format;
        const char* kinds;
    };
    const Case cases[] = {
        {"%d,%ls,%b", "dwb"}, {"%hf %f", "ff"}, {"%n%u%s", "s"}, {"", ""}, {"%", ""}, {"%l", ""}, {"%hx%d", "d"},
    };
    for (const Case& c : cases) EXPECT_EQ(HostFormatConversions(c.format), c.kinds) << c.format;
}

// The value stored by SetCallResult is read back as the external call value.
TEST_F(HostBoundaryTest, SetCallResultKeepsTheValue) {
    ASSERT_TRUE(PlayScript(""));
    root->SetCallResult(NumberValue(4));
    EXPECT_DOUBLE_EQ(root->GetExternalCallValue()->ToNumber(Root()->QueryEnvironment()), 4);
}

// With level 0 unloaded there is no root clip for a path to start from. Every query then fails, or
// answers 0 for a length, whatever the mode.
TEST_F(HostBoundaryTest, WithoutLevel0EverythingAnswersEmpty) {
    ASSERT_TRUE(PlayScript("var a = 1;"));
    root->UnloadLevel(0);
    GmvHostValue v;
    EXPECT_FALSE(root->HasVariable("a"));
    EXPECT_FALSE(root->GetVariable(&v, "a"));
    EXPECT_FALSE(root->SetVariable("a", NumberValue(1), 2));
    EXPECT_EQ(root->GetArrayLength("a"), 0u);
    EXPECT_FALSE(root->CallPathValues("a", &v, nullptr, 0));
}

}  // namespace

namespace {

using namespace coretest;

// Counts its calls and keeps what the last one received.
class RecordingHandler : public GmvHostFunctionHandler {
public:
    // Called by the movie each time the wrapped function runs. The argument is read only when at
    // least one was passed and it is a Number. The result is written only when `answer` is set;
    // otherwise the movie's result slot is left as it is.
    void Call(const GmvHostCallParams& params) override {
        ++calls;
        thisType = params.thisValue->GetType();
        argCount = params.argCount;
        // This is true when the block of all values starts at the `this` entry, with the arguments
        // after it.
        firstIsAll = params.allValues == params.thisValue;
        if (params.argCount > 0 && params.firstArg->GetType() == GmvHostValue::Number)
            firstArg = params.firstArg->payload.d;
        if (answer) {
            params.result->type = GmvHostValue::Number;
            params.result->payload.d = 42;
        }
    }
    int calls = 0;
    uint32_t thisType = 99;
    uint32_t argCount = 0;
    bool firstIsAll = false;
    double firstArg = 0;
    bool answer = false;
};

// This fixture adds nothing; it groups the tests that look at the host value itself.
class HostValueTest : public HostBoundaryTest {};

TEST_F(HostValueTest, RequestedTypes) {
    ASSERT_TRUE(PlayScript("var n = 12; var t = 'x\u00e9';"));
    GmvHostValue v;
    // When Flag_Requested is combined with a type on input, the reader converts to that type: here
    // the number 12 becomes the managed wide string "12".
    v.type = GmvHostValue::Flag_Requested | GmvHostValue::WideString;
    ASSERT_TRUE(root->GetVariable(&v, "n"));
    EXPECT_EQ(v.type, uint32_t(GmvHostValue::WideString | GmvHostValue::Flag_Managed));
    EXPECT_EQ(std::u16string(v.payload.wideText), u"12");
    GASReleaseHostValue(&v);

    v.type = GmvHostValue::Flag_Requested | GmvHostValue::Number;
    // A non-numeric string converted to Number gives NaN, as the script's number conversion does.
    ASSERT_TRUE(root->GetVariable(&v, "t"));
    EXPECT_EQ(v.GetType(), uint32_t(GmvHostValue::Number));
    EXPECT_TRUE(std::isnan(v.payload.d));

    // The value is reset so that the request bits set next start from a default value.
    v = GmvHostValue();
    v.type = GmvHostValue::Flag_Requested | GmvHostValue::Boolean;
    ASSERT_TRUE(root->GetVariable(&v, "n"));
    EXPECT_EQ(v.GetType(), uint32_t(GmvHostValue::Boolean));
    EXPECT_TRUE(v.payload.b);

    GmvHostValue wide;
    wide.type = GmvHostValue::Flag_Requested | GmvHostValue::WideString;
    // MakeWideString fills the value with a managed copy of the text, whose reference the test
    // then has to drop.
    root->MakeWideString(&wide, u"w\u00e9");
    EXPECT_EQ(std::u16string(wide.payload.wideText), u"w\u00e9");
    // A second reference through the interface, then both dropped.
    wide.owner->AddRefManaged(&wide);
    // After AddRefManaged the text has two references. The copy shares the payload, so releasing
    // `wide` leaves the text readable through `copy` until the second release.
    GmvHostValue copy = wide;
    GASReleaseHostValue(&wide);
    EXPECT_EQ(std::u16string(copy.payload.wideText), u"w\u00e9");
    GASReleaseHostValue(&copy);
}

// Reading into a value that already holds a managed string first drops that string's reference, so
// a value can be reused without a release in between.
TEST_F(HostValueTest, AStringConvertedTwiceReleasesTheFirst) {
    ASSERT_TRUE(PlayScript("var a = 'first text'; var b = 'second text';"));
    GmvHostValue v;
    ASSERT_TRUE(root->GetVariable(&v, "a"));
    GASInternedStringNode* first = v.payload.string;
    // The count is taken while `v` still holds its reference to the first string, which is what
    // makes held - 1 the expected count.
    const int32_t held = first->count;
    ASSERT_TRUE(root->GetVariable(&v, "b"));
    EXPECT_EQ(first->count, held - 1);
    EXPECT_EQ(TextOf(v), "second text");
    GASReleaseHostValue(&v);
}

TEST_F(HostValueTest, FromHostValueByType) {
    ASSERT_TRUE(PlayScript(""));
    GASRunEnvironment* env = Root()->QueryEnvironment();
    struct Case {
        GmvHostValue value;
        const char* text;
    };
    GmvHostValue b;
    b.type = GmvHostValue::Boolean;
    b.payload.b = true;
    GmvHostValue w;
    w.type = GmvHostValue::WideString;
    w.payload.wideText = u"wide";
    GmvHostValue odd;
    // The converter does not handle this type code and leaves the output as it was.
    odd.type = 9;
    GmvHostValue nul;
    nul.type = GmvHostValue::Null;
    const Case cases[] = {
        {GmvHostValue(), "undefined"}, {nul, "null"}, {b, "true"}, {NumberValue(1.5), "1.5"},
        {TextValue("narrow"), "narrow"}, {w, "wide"}, {odd, "kept"},
    };
    for (const Case& c : cases) {
        // Each output starts as the string "kept", so an output the converter did not touch shows
        // up as "kept".
        GASScriptValue out(root->GetStrings()->Intern("kept"));
        FromHostValue(env, c.value, &out);
        EXPECT_STREQ(out.ToString(env).ToCStr(), c.text);
    }
}

TEST_F(HostValueTest, MakeObject) {
    ASSERT_TRUE(PlayScript("_global.pkg = {}; _global.pkg.Point = function(x, y) { this.x = x; this.y = y; };"));
    GmvHostValue made;
    // With no class path, MakeObject builds a plain managed Object.
    root->MakeObject(&made, nullptr, nullptr, 0);
    EXPECT_EQ(made.type, uint32_t(GmvHostValue::Object | GmvHostValue::Flag_Managed));

    GmvHostValue args[2] = {NumberValue(3), NumberValue(4)};
    // The class path is resolved member by member from the global scope, and the constructor is
    // called with 3 and 4, so p.y ends up as 4.
    root->MakeObject(&made, "pkg.Point", args, 2);
    ASSERT_EQ(made.type, uint32_t(GmvHostValue::Object | GmvHostValue::Flag_Managed));
    ASSERT_TRUE(root->SetVariable("p", made, 0));
    EXPECT_EQ(Read("p.y"), "4");

    // "Array" with two arguments gives a managed Array. p.y is still a number, which is why its
    // array length reads 0.
    root->MakeObject(&made, "Array", args, 2);
    EXPECT_EQ(made.type, uint32_t(GmvHostValue::Array | GmvHostValue::Flag_Managed));
    EXPECT_EQ(root->GetArrayLength("p.y"), 0u);

    // A missing middle segment leaves the value undefined, its reference dropped.
    root->MakeObject(&made, "pkg.missing.Point", args, 2);
    EXPECT_EQ(made.type, uint32_t(GmvHostValue::Undefined));
    // A class name that does not resolve gives Undefined as well.
    root->MakeObject(&made, "NoSuchClass", nullptr, 0);
    EXPECT_EQ(made.type, uint32_t(GmvHostValue::Undefined));
}

TEST_F(HostValueTest, HostFunctions) {
    ASSERT_TRUE(PlayScript(""));
    auto handler = GCountedRef<RecordingHandler>::Adopt(new RecordingHandler);
    GmvHostValue function;
    // MakeFunction wraps the handler in a managed function Object.
    root->MakeFunction(&function, handler.Get(), nullptr);
    ASSERT_EQ(function.type, uint32_t(GmvHostValue::Object | GmvHostValue::Flag_Managed));
    ASSERT_TRUE(root->SetVariable("_global.hostFn", function, 0));
    // The reference is dropped once the function is stored: from then on the global variable keeps
    // the function alive.
    GASReleaseHostValue(&function);

    // Called without `this`: a null first entry. A callback that sets no result answers undefined.
    GASRunEnvironment* env = Root()->QueryEnvironment();
    GASScriptValue fn;
    ASSERT_TRUE(env->GetVariable(root->GetStrings()->Intern("_global.hostFn"), &fn));
    // One argument is pushed, the call is made with a null `this` and an argument count of 1 at
    // the top of the stack, and the pushed argument is then dropped again.
    env->Push(GASScriptValue(5.0));
    // `answer` starts at 1.0 so that the test can see the call set it to undefined.
    GASScriptValue answer(1.0);
    env->InvokeFunction(fn.ToFunctionRef(env), nullptr, &answer, 1, env->Stack().TopIndex());
    env->Drop(1);
    EXPECT_EQ(handler->calls, 1);
    EXPECT_EQ(handler->thisType, uint32_t(GmvHostValue::Null));
    EXPECT_TRUE(handler->firstIsAll);
    EXPECT_EQ(handler->argCount, 1u);
    EXPECT_DOUBLE_EQ(handler->firstArg, 5);
    EXPECT_TRUE(answer.IsUndefined());

    // Once `answer` is set the handler returns 42. Called as a method of `o` with no arguments, it
    // sees an Object as `this` and an argument count of 0.
    handler->answer = true;
    Run("var o = {f: _global.hostFn}; trace(o.f());");
    EXPECT_EQ(handler->thisType, uint32_t(GmvHostValue::Object));
    EXPECT_EQ(handler->argCount, 0u);
    EXPECT_EQ(Traces().back(), "42");
}

}  // namespace

namespace {

using namespace coretest;

// Seeded random arrays of host values of every type code, managed or not, written into the
// movie and read back in every element type: nothing crashes, every managed value read is
// released once, and the movie leaves nothing behind.
TEST_F(HostValueTest, RandomHostValueArrays) {
    // The array and the object give the later reads managed values of both kinds.
    ASSERT_TRUE(PlayScript("var o = {}; var list = [1, 'two', o, null, undefined, true];"));
    // The seed is fixed, so every run draws the same values and a failure can be repeated.
    std::mt19937 random(4242);
    const char* texts[] = {"", "a", "\xC3\xA9t\xC3\xA9", "long text of a few words"};
    const char16_t* wides[] = {u"", u"w", u"\u4E2D\u6587"};
    for (int round = 0; round < 200; ++round) {
        // Each round writes between 0 and 8 values.
        const uint32_t count = random() % 9;
        std::vector<GmvHostValue> values(count);
        for (GmvHostValue& v : values) {
            // Codes 0 to 15 include codes the switch below has no case for; those values keep
            // their default payload.
            const uint32_t type = random() % 16;
            // Object, Array and DisplayObject codes are filled by reading "o" or "list" from the
            // movie, so each of them becomes a managed Object or Array.
            if (type == GmvHostValue::Object || type == GmvHostValue::Array || type == GmvHostValue::DisplayObject) {
                // Managed values only come from the movie.
                root->GetVariable(&v, random() % 2 ? "o" : "list");
                continue;
            }
            // Half of the String codes become managed strings made by the movie, and the rest stay
            // as plain text pointers.
            if (type == GmvHostValue::String && random() % 2) {
                root->MakeString(&v, texts[random() % 4]);
                continue;
            }
            // One value in four also carries Flag_Requested, so the writer sees request bits on
            // its input as well.
            v.type = type | (random() % 4 == 0 ? uint32_t(GmvHostValue::Flag_Requested) : 0u);
            switch (type) {
            case GmvHostValue::Boolean: v.payload.b = random() % 2; break;
            case GmvHostValue::Number: v.payload.d = double(int32_t(random())) / 7.0; break;
            case GmvHostValue::String: v.payload.text = texts[random() % 4]; break;
            case GmvHostValue::WideString: v.payload.wideText = wides[random() % 3]; break;
            default: break;
            }
        }
        // Writing starts at index 0 to 3, which leaves up to three holes in front of the values.
        const uint32_t first = random() % 4;
        // Type 5 writes host values, and the last argument picks mode 0, 1 or 2 at random. An
        // empty round passes a null pointer with a count of 0.
        ASSERT_TRUE(root->SetArrayItems(5, "fuzz", first, values.empty() ? nullptr : values.data(), count,
                                        int(random() % 3)));
        const uint32_t length = root->GetArrayLength("fuzz");
        // Two slots more than the length make the read run past the end of the array. Some slots
        // ask for a conversion to a random type code from 0 to 8.
        std::vector<GmvHostValue> back(length + 2);
        for (GmvHostValue& v : back)
            if (random() % 3 == 0) v.type = GmvHostValue::Flag_Requested | (random() % 9);
        ASSERT_TRUE(root->GetArrayItems(5, "fuzz", random() % 3, back.data(), uint32_t(back.size())));
        // Every slot is released, whether or not the read filled it.
        for (GmvHostValue& v : back) GASReleaseHostValue(&v);
        // The same array is read as each element type from 0 to 4; only that nothing crashes is
        // checked here.
        for (int type = 0; type < 5; ++type) {
            std::vector<double> scratch(length + 1);
            root->GetArrayItems(type, "fuzz", 0, scratch.data(), length + 1);
        }
        // The managed values made this round are released.
        for (GmvHostValue& v : values) GASReleaseHostValue(&v);
        // A call with no arguments and a null result pointer also has to work.
        root->CallPathValues("list.push", nullptr, values.data(), 0);
    }
    // The random modes may have put entries into the sticky table, so it is emptied before the
    // movie is torn down.
    root->ClearSticky();
}

}  // namespace
