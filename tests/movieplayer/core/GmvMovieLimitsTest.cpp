// Tiny movies that used to overflow the native stack, freeze a tick or hold gigabytes: each
// now stops the offending step with one error line and plays on. Also the CloneSprite,
// RemoveSprite and Random actions and the checked conversions of script numbers.
#include <algorithm>

#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/script/GASActionBlock.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASStringTable.h"
#include "movieplayer/support/MemoryBound.h"
#include "swf/Records.h"

namespace {

using namespace coretest;

class MovieLimitsTest : public MovieCoreTest {
protected:
    static swf::Tag Place(uint16_t id, uint16_t depth, const char* name = nullptr) {
        swf::PlaceTag p = PlaceAt(depth, id, name);
        return swf::PlaceObject2(p, 8);
    }
    // Log lines of any kind that hold the text.
    size_t Lines(const std::string& part) const {
        return size_t(std::count_if(log->messages.begin(), log->messages.end(), [&](const RecordingLog::Message& m) {
            return m.text.find(part) != std::string::npos;
        }));
    }
    // Clips below the root, following the child at `depth` each time.
    size_t ChainLength(int32_t depth) const {
        size_t n = 0;
        for (GmvCharacter* c = Root(); c && c->QueryObjectType() == GASObjectType_Sprite; ++n)
            c = static_cast<GmvSprite*>(c)->GetDisplayList().GetCharacterAtDepth(depth);
        return n - 1;
    }
    GASExecutionBudget& Budget() { return root->globalScope->budget; }
};

TEST_F(MovieLimitsTest, ACatchBlockThatJumpsBackToItsTryIsStoppedOnce) {
    // Every throw nests one more catch section; the clip's call depth stops the nesting.
    ASSERT_TRUE(Play(MovieOf({Assemble("top:\n"
                                  "Try \"e\" {\n"
                                  "  Push \"x\"\n"
                                  "  Throw\n"
                                  "} catch {\n"
                                  "  Jump top\n"
                                  "}\n"
                                  "Push \"after\"\n"
                                  "Trace\n"),
                              swf::ShowFrameTag()})));
    EXPECT_EQ(Lines("a catch or finally block nests deeper than 255 bodies"), 1u) << log->All();
    EXPECT_EQ(TraceText(), "after");
    Frames(2);
    EXPECT_EQ(TraceText(), "after");
}

TEST_F(MovieLimitsTest, AFrameThatCallsItselfIsRefusedPastTheClipsCallDepth) {
    ASSERT_TRUE(Play(MovieOf({Assemble("Push 1\nCall\nPush \"done\"\nTrace\n"), swf::ShowFrameTag()})));
    EXPECT_EQ(Lines("a frame called with the Call action nests deeper than 255 bodies"), 1u) << log->All();
    // 255 nested runs of the frame and the frame itself each reach their trace.
    EXPECT_EQ(Traces().size(), 256u);
}

TEST_F(MovieLimitsTest, TheMoviesNestedBodiesFitTheNativeStackOnEveryPath) {
    // Ten clips call into each other in a ring (`n` is the next clip), so that no clip nears
    // its own 255 and the movie's limit of nested bodies ends each chain: the deepest native
    // paths from one body into the next must all fit the stack that far.
    struct Case {
        const char* what;
        swf::Tag clip;      // the clip's frame actions
        const char* start;  // run on the root once the ring is closed
    };
    const Case cases[] = {
        {"function calls", Script("function f() { return 1 + n.f(); }"), "c0.f()"},
        {"getters", Script("this.addProperty('p', function () { return n.p + 1; }, null);"), "c0.p"},
        {"toString conversions", Script("var o = {toString: function () { return 'x' + n.o; }};"), "c0.o"},
        // Sorting two elements compares them once: each comparator sorts again.
        {"sort comparators", Script("function c(a, b) { [2, 1].sort(n.c); return 0; }"), "[2, 1].sort(c0.c)"},
        {"clip method arguments",
         Script("var o = {}; o.valueOf = o.toString = function () { n.gotoAndStop(n.o); return 1; };"), "c0.o"},
        {"sortOn conversions", Script("var o = {toString: function () { [{v: n.o}, {v: 'a'}].sortOn('v'); return 'x'; }};"),
         "c0.o"},
        {"catch blocks",
         Assemble("DefineFunction \"f\" () {\n"
             "  Try \"e\" {\n    Push 1\n    Throw\n  } catch {\n"
             "    Push 0\n    Push \"n\"\n    GetVariable\n    Push \"f\"\n    CallMethod\n    Return\n  }\n"
             "}\n"),
         "c0.f()"},
    };
    for (const Case& c : cases) {
        std::vector<swf::Tag> tags = {swf::DefineSprite(2, {c.clip, swf::ShowFrameTag()})};
        for (uint16_t i = 0; i < 10; ++i) tags.push_back(Place(2, uint16_t(i + 1), ("c" + std::to_string(i)).c_str()));
        tags.push_back(swf::ShowFrameTag());
        ASSERT_TRUE(Play(MovieOf(tags))) << c.what;
        ClearLog();
        Run(std::string("for (var i = 0; i < 10; i++) this['c' + i].n = this['c' + ((i + 1) % 10)];"
                        "trace(String(") +
            c.start + ").length > 0);");
        EXPECT_EQ(Lines(std::to_string(GASExecutionBudget::kMaxNestedBodies) + " script function calls are nested"), 1u)
            << c.what << "\n" << log->All();
        EXPECT_EQ(TraceText(), "true") << c.what;
    }
}

TEST_F(MovieLimitsTest, SpritesThatPlaceThemselvesOrEachOtherNestOnlySoDeep) {
    struct Case {
        const char* what;
        std::vector<swf::Tag> tags;
    };
    const Case cases[] = {
        {"itself", {swf::DefineSprite(1, {Place(1, 1), swf::ShowFrameTag()}), Place(1, 1), swf::ShowFrameTag()}},
        {"each other",
         {swf::DefineSprite(1, {Place(2, 1), swf::ShowFrameTag()}), swf::DefineSprite(2, {Place(1, 1), swf::ShowFrameTag()}),
          Place(1, 1), swf::ShowFrameTag()}},
    };
    for (const Case& c : cases) {
        ClearLog();
        ASSERT_TRUE(Play(MovieOf(c.tags))) << c.what;
        EXPECT_EQ(Lines("clips made inside each other exceed 64"), 1u) << c.what << "\n" << log->All();
        EXPECT_EQ(ChainLength(1), GmvCreationScope::kMaxNesting) << c.what;
        Frames(2);
    }
}

TEST_F(MovieLimitsTest, AScriptBuiltChainOfClipsStopsAtTheNestingBound) {
    ASSERT_TRUE(Play(MovieOf({Script("var m = this;"
                                     "for (var i = 0; i < 400; i++) {"
                                     "  var n = m.createEmptyMovieClip('c', 1);"
                                     "  if (n == undefined) { trace('refused at ' + i); break; }"
                                     "  m = n;"
                                     "}"),
                              swf::ShowFrameTag()})));
    // The level's root clip is the first of the 256 levels.
    EXPECT_EQ(TraceText(), "refused at 255");
    EXPECT_EQ(Lines("clips would nest deeper than 256"), 1u) << log->All();
    EXPECT_EQ(ChainLength(1 + GmvSprite::kTimelineDepthEnd), 255u);
    Frames(2);
    root->DeliverEvent(PointerInput(GmvInputEvent::MouseMove, 5, 5));
    Frames(1);
}

TEST_F(MovieLimitsTest, InterfacesThatImplementThemselvesOrEachOtherAnswerInstanceof) {
    // I implements J and itself, J implements I: an object of I is an instance of J, not of K.
    ASSERT_TRUE(Play(MovieOf({Assemble("DefineFunction \"I\" () {\n}\n"
                                  "DefineFunction \"J\" () {\n}\n"
                                  "DefineFunction \"K\" () {\n}\n"
                                  "Push \"J\"\nGetVariable\nPush \"I\"\nGetVariable\nPush 2\n"
                                  "Push \"I\"\nGetVariable\nImplementsOp\n"
                                  "Push \"I\"\nGetVariable\nPush 1\nPush \"J\"\nGetVariable\nImplementsOp\n"
                                  "Push \"x\"\nPush 0\nPush \"I\"\nNewObject\nSetVariable\n"
                                  "Push \"x\"\nGetVariable\nPush \"J\"\nGetVariable\nInstanceOf\nTrace\n"
                                  "Push \"x\"\nGetVariable\nPush \"K\"\nGetVariable\nInstanceOf\nTrace\n"
                                  "Push \"K\"\nGetVariable\nPush \"x\"\nGetVariable\nCastOp\nTrace\n"),
                              swf::ShowFrameTag()})));
    EXPECT_EQ(TraceText(), "true|false|null");
}

TEST_F(MovieLimitsTest, TheTicksScriptsShareOneBudgetAndTheNextTickStartsAfresh) {
    // Three clips loop for ever in every frame.
    const uint16_t looping = 2;
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(looping, {Script("while (true) {}"), swf::ShowFrameTag(),
                                                          Script("while (true) {}"), swf::ShowFrameTag()}),
                              Place(looping, 1, "a"), Place(looping, 2, "b"), Place(looping, 3, "c"),
                              swf::ShowFrameTag()}),
                     false));
    Budget().actionsLimit = 600;
    Budget().tickLimit = 1000;
    for (int tick = 0; tick < 3; ++tick) {
        ClearLog();
        Frames(1);
        // The first entry spends its own 600, the second the tick's other 400, the third
        // does not run.
        EXPECT_EQ(Lines("ran 600 actions without finishing"), 1u) << tick << "\n" << log->All();
        EXPECT_EQ(Lines("ran 1000 actions in one tick"), 1u) << tick << "\n" << log->All();
    }
    // A call between ticks has only its own count.
    ClearLog();
    Run("var n = 0; while (n < 800) n++; trace(n);");
    EXPECT_EQ(TraceText(), "");
    EXPECT_EQ(Lines("ran 600 actions without finishing"), 1u);
    Budget().actionsLimit = GASExecutionBudget::kActionsPerEntry;
    ClearLog();
    Run("var n = 0; while (n < 800) n++; trace(n);");
    EXPECT_EQ(TraceText(), "800");
}

TEST_F(MovieLimitsTest, StringsPastTheCapAreNotMadeAndTheMoviePlaysOn) {
    memorybound::LargestAllocation largest;
    ASSERT_TRUE(Play(MovieOf({Script("var s = 'x';"
                                     "for (var i = 0; i < 30; i++) s = s + s;"
                                     "trace(s.length);"
                                     "var t = 'y'; for (var j = 0; j < 24; j++) t = t.concat(t);"
                                     "trace(t.length);"
                                     "var a = [t, t]; trace(a.join('').length);"
                                     "trace('on');"),
                              swf::ShowFrameTag()})));
    // Doubling passes the cap of 2^24 bytes at the 25th step; the empty string doubles to itself.
    EXPECT_EQ(TraceText(), "0|16777216|0|on");
    EXPECT_EQ(Lines("is longer than the 16777216 a script string may hold"), 1u) << log->All();
    EXPECT_EQ(Lines("Array.join would make a string longer than 16777216 bytes"), 1u);
    EXPECT_LT(largest.Bytes(), size_t(80) << 20);
}

TEST_F(MovieLimitsTest, CloneSpriteCopiesToTheScriptDepthsAndRemoveSpriteRemovesOnlyThere) {
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(2, {swf::ShowFrameTag()}), Place(2, 1, "clip"),
                              Assemble("Push \"clip\"\nPush \"copy\"\nPush 5\nCloneSprite\n"
                                  "Push \"clip\"\nPush \"far\"\nPush 2147483647\nCloneSprite\n"),
                              swf::ShowFrameTag()})));
    GmvSprite* copy = Child(Root(), "copy");
    ASSERT_TRUE(copy) << log->All();
    EXPECT_EQ(copy->GetDepth(), 5 + GmvSprite::kTimelineDepthEnd);
    EXPECT_FALSE(Child(Root(), "far")) << "a depth past the script zone is refused";
    ClearLog();
    RunActions(Assemble("Push \"clip\"\nRemoveSprite\nPush \"copy\"\nRemoveSprite\n").body);
    EXPECT_FALSE(Child(Root(), "copy"));
    EXPECT_TRUE(Child(Root(), "clip")) << "a timeline clip stays";
    EXPECT_EQ(Lines("removeMovieClip(\"_level0.clip\") failed - depth must be >= 0"), 1u) << log->All();
}

TEST_F(MovieLimitsTest, ScriptNumbersBecomeFramesAndTabIndexesThroughTheCheckedConversion) {
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(2, {swf::ShowFrameTag()}), Place(2, 1, "clip"),
                              Assemble("Push NaN\nCall\nPush 1e10\nCall\n"), swf::ShowFrameTag()})));
    EXPECT_EQ(Lines("CallFrame('-1') - unknown frame"), 1u) << log->All();
    EXPECT_EQ(Lines("CallFrame('1410065407') - unknown frame"), 1u) << log->All();
    ClearLog();
    Run("clip.tabIndex = 1e10; trace(clip.tabIndex); clip.tabIndex = NaN; trace(clip.tabIndex);"
        "clip.tabIndex = -70000; trace(clip.tabIndex);");
    // 1e10 wraps to 1410065408 (0x540BE400), whose low 16 bits are -7168; -70000 keeps -4464.
    EXPECT_EQ(TraceText(), "-7168|0|-4464");
}

}  // namespace
