/*
 * Tests how a run environment resolves variable paths, target paths and frames over a small sprite
 * tree. Build makes a fresh movie of a given version: _level0 with children menu and list, a
 * second level, and a _global member named _level1x. Each test calls Build first. Reads go through
 * GetVariable, from the root's environment or from list's, so relative forms such as ../ and
 * _parent are checked from a nested clip. A path that fails to resolve logs an error that names
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::ScriptTest;
using scripttest::TestSprite;

// _level0 { score = 10; menu { x = 3; list { count = 5 } } }, _level1, _global._level1x = 42.
class VariablePathTest : public ScriptTest {
protected:
    // menu and list are set again on every call, so they always point into the newest movie.
    void Build(uint8_t version) {
        MakeMovie(version);
        TestSprite* root = movie->Root();
        menu = root->AddChild("menu");
        list = menu->AddChild("list");
        movie->AddLevel(1);
        Set(root, "score", 10);
        Set(menu, "x", 3);
        Set(list, "count", 5);
        // _level1x lives on _global, so a name that begins like a level path must still resolve as
        // a plain variable, 42.
        movie->global->SetMemberRaw(Context(), S("_level1x"), GASScriptValue(42.0), 0);
        // The label intro is stored as frame 4, which ResolveFrame reads.
        menu->labels["intro"] = 4;
    }
    void Set(TestSprite* s, const char* name, double v) { s->SetMember(Context(), S(name), GASScriptValue(v), 0); }
    // The number a path reads from a target, NaN when it does not resolve.
    double Read(GASRunEnvironment* env, const char* path) {
        GASScriptValue out;
        if (!env->GetVariable(movie->strings.Intern(path), &out)) return NAN;
        return out.ToNumber(env);
    }
    TestSprite* menu = nullptr;
    TestSprite* list = nullptr;
};

// Version 6 matches names without regard to letter case, so _LEVEL0 and MENU resolve there but
// give NaN at 7. Both ':' and '.' may come before the last name of a slash path. Rows with
// fromList resolve from list, where .. is menu and ../.. is the root.
TEST_F(VariablePathTest, PathsAtSwf6And7) {
    const struct {
        const char* path;
        double swf6, swf7;
        bool fromList;
    } cases[] = {
        {"score", 10, 10, false},
        {"_root.menu.x", 3, 3, false},
        {"/menu/list:count", 5, 5, false},
        {"/menu/list.count", 5, 5, false},
        {"menu.list.count", 5, 5, false},
        {"menu:x", 3, 3, false},
        {"_level0.menu.x", 3, 3, false},
        {"_LEVEL0.menu.x", 3, NAN, false},
        {"MENU.x", 3, NAN, false},
        {"_level1x", 42, 42, false},
        {"../x", 3, 3, true},
        {"_parent.x", 3, 3, true},
        {"../../score", 10, 10, true},
        {"count", 5, 5, true},
        {"_root.score", 10, 10, true},
        {"/score", 10, 10, true},
        {"nothing.here", NAN, NAN, false},
    };
    for (uint8_t version : {6, 7}) {
        Build(version);
        for (const auto& c : cases) {
            GASRunEnvironment* env = c.fromList ? list->QueryEnvironment() : Env();
            const double expected = version == 6 ? c.swf6 : c.swf7;
            const double got = Read(env, c.path);
            if (std::isnan(expected)) EXPECT_TRUE(std::isnan(got)) << c.path << " swf" << int(version);
            else EXPECT_EQ(got, expected) << c.path << " swf" << int(version);
        }
    }
    // The failed read of nothing.here leaves a script error that quotes the path.
    EXPECT_TRUE(movie->recordingLog->Has(LogKind_ScriptError,
                                         "Error: GetVariable failed: can't resolve the path \"nothing.here\"\n"))
        << movie->recordingLog->All();
}

// _level5 does not exist, so GetVariable fails. this inside list's environment is list, and it
// converts to its dotted path.
TEST_F(VariablePathTest, SpecialNamesGiveCharactersAndGlobal) {
    Build(7);
    GASScriptValue out;
    ASSERT_TRUE(Env()->GetVariable(S("_root"), &out));
    EXPECT_EQ(out.ToCharacter(Env()), movie->Root());
    ASSERT_TRUE(Env()->GetVariable(S("_level1"), &out));
    EXPECT_EQ(out.ToCharacter(Env()), movie->GetLevel(1));
    EXPECT_FALSE(Env()->GetVariable(S("_level5"), &out));
    ASSERT_TRUE(Env()->GetVariable(S("_global"), &out));
    EXPECT_EQ(out.GetObjectRaw(), movie->global);
    ASSERT_TRUE(list->QueryEnvironment()->GetVariable(S("this"), &out));
    EXPECT_EQ(out.ToCharacter(Env()), list);
    EXPECT_STREQ(out.ToString(Env()).ToCStr(), "_level0.menu.list");
}

// Gmv_ParseLevelPath returns the level number and sets end just past the digits, or returns -1.
// With exact set, only a lowercase _level matches, so _LEVEL3 gives 3 only when exact is false.
// Bare digits parse as well: '42' gives 42. '_level1x' stops before the x, so end is 7. '_level'
// with no digits and '_levelx' fail.
TEST_F(VariablePathTest, LevelPathParsing) {
    const struct {
        const char* text;
        bool exact;
        int level;
        size_t end;
    } cases[] = {
        {"_level0", true, 0, 7},  {"_level12.x", true, 12, 8}, {"_LEVEL3", false, 3, 7}, {"_LEVEL3", true, -1, 0},
        {"_level", true, -1, 0},  {"_levelx", true, -1, 0},    {"42", true, 42, 2},      {"_level1x", true, 1, 7},
        {"", true, -1, 0},        {"_lev", false, -1, 0},
    };
    for (const auto& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(Gmv_ParseLevelPath(c.text, &end, c.exact), c.level) << c.text;
        // end is compared only when a level was found.
        if (c.level >= 0) {
            EXPECT_EQ(size_t(end - c.text), c.end) << c.text;
        }
    }
}

// A bare name is set on the current target, the root. A path whose head does not resolve returns
// false and logs a script error that quotes it.
TEST_F(VariablePathTest, SetVariableFollowsPathsAndReportsFailures) {
    Build(7);
    EXPECT_TRUE(Env()->SetVariable(S("/menu:y"), GASScriptValue(7.0)));
    EXPECT_EQ(Read(Env(), "menu.y"), 7);
    EXPECT_TRUE(Env()->SetVariable(S("menu.list.count"), GASScriptValue(6.0)));
    EXPECT_EQ(Read(list->QueryEnvironment(), "count"), 6);
    EXPECT_TRUE(Env()->SetVariable(S("plain"), GASScriptValue(1.0)));
    EXPECT_EQ(Read(Env(), "_root.plain"), 1);
    EXPECT_FALSE(Env()->SetVariable(S("missing.z"), GASScriptValue(1.0)));
    EXPECT_TRUE(movie->recordingLog->Has(LogKind_ScriptError, "Error: SetVariable failed: can't resolve the path \"missing.z\"\n"));
}

// Both / and . separate names. From list, ../.. reaches the root and /menu starts again at the
// root. An empty path is the current target. A doubled slash is invalid and logs an error, but
// with No_Message the message count stays the same. ResolveTargetValue takes a string path, while
// a number gives null and a script error.
TEST_F(VariablePathTest, TargetPaths) {
    Build(7);
    EXPECT_EQ(Env()->FindTargetByPath(S("menu/list")), list);
    EXPECT_EQ(Env()->FindTargetByPath(S("menu.list")), list);
    EXPECT_EQ(list->QueryEnvironment()->FindTargetByPath(S("../..")), movie->Root());
    EXPECT_EQ(list->QueryEnvironment()->FindTargetByPath(S("/menu")), menu);
    EXPECT_EQ(Env()->FindTargetByPath(S("")), movie->Root());
    EXPECT_EQ(Env()->FindTargetByPath(S("menu/nothing")), nullptr);
    EXPECT_EQ(Env()->FindTargetByPath(S("menu//list")), nullptr);
    EXPECT_TRUE(movie->recordingLog->Has(LogKind_Error, "Error: invalid path 'menu//list'\n")) << movie->recordingLog->All();
    const size_t before = movie->recordingLog->messages.size();
    EXPECT_EQ(Env()->FindTargetByPath(S("menu//list"), GASVariableRequest::No_Message), nullptr);
    EXPECT_EQ(movie->recordingLog->messages.size(), before);
    EXPECT_EQ(Env()->ResolveTargetValue(GASScriptValue(S("menu"))), menu);
    EXPECT_EQ(Env()->ResolveTargetValue(GASScriptValue(1.0)), nullptr);
    EXPECT_TRUE(movie->recordingLog->Has(LogKind_ScriptError, "Error: Invalid movie clip path; neither string nor object\n"));
}

// A number names a frame counted from 1 and comes back counted from 0, so 3 gives 2. With a
// 'path:label' string the clip is resolved and the label looked up on it: intro gives its stored
// 4, and 'menu:2' gives 1. An unknown label or an undefined value fails.
TEST_F(VariablePathTest, FramesByNumberAndByPathAndLabel) {
    Build(7);
    GmvScriptCharacter* character = nullptr;
    uint32_t frame = 0;
    ASSERT_TRUE(Env()->ResolveFrame(GASScriptValue(3.0), &character, &frame));
    EXPECT_EQ(character, movie->Root());
    EXPECT_EQ(frame, 2u);
    ASSERT_TRUE(Env()->ResolveFrame(GASScriptValue(S("/menu:intro")), &character, &frame));
    EXPECT_EQ(character, menu);
    EXPECT_EQ(frame, 4u);
    ASSERT_TRUE(Env()->ResolveFrame(GASScriptValue(S("menu:2")), &character, &frame));
    EXPECT_EQ(frame, 1u);
    EXPECT_FALSE(Env()->ResolveFrame(GASScriptValue(S("menu:outro")), &character, &frame));
    EXPECT_FALSE(Env()->ResolveFrame(GASScriptValue(), &character, &frame));
}

// A local shadows the target's member of the same name. A with-object on the stack comes first for
// reads, so score reads 1. Writing score through the stack leaves the local at 99.
TEST_F(VariablePathTest, LocalsWithBlocksAndGetters) {
    Build(7);
    GASRunEnvironment* env = Env();
    GASActivationFrame* frame = env->PushActivationFrame();
    env->SetLocal(S("score"), GASScriptValue(99.0));
    EXPECT_EQ(Read(env, "score"), 99);  // locals before the target
    GASScriptObject* with = new GASScriptObject(Context(), nullptr);
    with->SetMemberRaw(Context(), S("score"), GASScriptValue(1.0), 0);
    GASWithStack withStack{{with, 0x80000000u}};
    GASScriptValue out;
    ASSERT_TRUE(env->GetVariable(S("score"), &out, &withStack));
    EXPECT_EQ(out.ToNumber(env), 1);
    EXPECT_TRUE(env->SetVariable(S("score"), GASScriptValue(5.0), &withStack));
    EXPECT_EQ(env->FindLocalVariable(S("score"))->ToNumber(env), 99);
    // A name the with-object lacks lands on the existing local, not on the with-object.
    env->SetLocal(S("counter"), GASScriptValue(0.0));
    EXPECT_TRUE(env->SetVariable(S("counter"), GASScriptValue(4.0), &withStack));
    EXPECT_EQ(env->FindLocalVariable(S("counter"))->ToNumber(env), 4);
    EXPECT_FALSE(with->HasMember(Context(), S("counter"), false));
    // A name found neither on the with-object nor among the locals is set on the target, which
    // FindVariableOwner reports as the root.
    EXPECT_TRUE(env->SetVariable(S("fresh"), GASScriptValue(8.0), &withStack));
    EXPECT_FALSE(with->HasMember(Context(), S("fresh"), false));
    EXPECT_EQ(env->FindVariableOwner(S("fresh"), &withStack), static_cast<GASObjectInterface*>(movie->Root()));
    // The frame count goes back to 0 once the pushed activation frame is no longer needed.
    env->SetFrameCount(0);
    (void)frame;
    with->Release();
    // A getter is read through, a __resolve handler is called with the name.
    GASScriptValue getter = env->MakeNativeFunction([](const GASCallContext& call) { call.result->SetNumber(11); });
    // The value holds the native function as the getter and an empty second function, so reading
    // prop calls it and gives 11.
    movie->Root()->SetMemberRaw(Context(), S("prop"),
                                GASScriptValue(getter.GetFuncRefRaw(), GASFuncRef(), movie->GetHeap(), &movie->collector), 0);
    EXPECT_EQ(Read(env, "prop"), 11);
    GASScriptValue resolver = env->MakeNativeFunction([](const GASCallContext& call) {
        call.result->SetString(call.Arg(0).ToString(call.env).Concat("!"));
    });
    // With __resolve on the root, an unknown name calls it with that name, and GetVariable
    // succeeds with its result.
    movie->Root()->SetMember(Context(), S("__resolve"), resolver, 0);
    ASSERT_TRUE(env->GetVariable(S("anything"), &out));
    EXPECT_STREQ(out.ToString(env).ToCStr(), "anything!");
}

}  // namespace

namespace {

// A value that named a clip reaches the clip placed again under the same name.
TEST_F(VariablePathTest, CharacterValueFollowsItsPathAfterUnload) {
    // The held value names list. Once the reference's character is cleared and a new sprite is
    // placed as list, ToCharacter looks the clip up again by its path and finds the new one.
    Build(7);
    GASScriptValue held;
    held.SetObjectInterface(list);
    EXPECT_EQ(held.ToCharacter(Env()), list);
    // The timeline removes the clip and places another under the same name.
    list->PeekCharacterRef()->character = nullptr;
    TestSprite* old = list;
    menu->children.erase(std::find(menu->children.begin(), menu->children.end(), old));
    TestSprite* again = menu->AddChild("list");
    EXPECT_EQ(held.ToCharacter(Env()), again);
    EXPECT_STREQ(held.GetCharacterPath(Env()).ToCStr(), "_level0.menu.list");
    old->Release();
}

}  // namespace
