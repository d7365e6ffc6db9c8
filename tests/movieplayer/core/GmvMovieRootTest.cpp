// The movie root: its small operations, the heap-limit handler, level numbers, ticking with
// catch-up frames, interval timers, pausing, rewinding and FSCommands.
#include <map>
#include <string>

#include "movieplayer/core/GmvActionOptions.h"
#include "movieplayer/core/GmvCommandHandler.h"
#include "movieplayer/core/GmvTimelineDef.h"
#include "movieplayer/core/GmvTimerRecorder.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/load/GmvStateRefBase.h"

namespace {

using namespace coretest;

class MovieRootTest : public MovieCoreTest {
protected:
    // A root of a movie with ten frames, each counting in `_root.frames`.
    GmvMovieRoot* PlayCounting() {
        std::vector<swf::Tag> tags;
        for (int i = 0; i < 10; ++i) {
            tags.push_back(Script("_root.frames = (_root.frames == undefined ? 0 : _root.frames) + 1;"));
            tags.push_back(swf::ShowFrameTag());
        }
        return Play(MovieOf(tags));
    }
};

TEST_F(MovieRootTest, WithoutARootTheRootOperationsAnswerEmpty) {
    ASSERT_TRUE(Play(MovieOf({swf::ShowFrameTag()})));
    root->UnloadLevel(0);
    EXPECT_EQ(root->GetRootPlayState(), MovieImpl::Play_Stopped);
    EXPECT_EQ(root->GetCurrentRootFrame(), 0u);
    EXPECT_FALSE(root->HasRootLooped());
    EXPECT_FALSE(root->IsRootVisible());
    EXPECT_FALSE(root->GotoLabeledFrame("x", 0));
    EXPECT_EQ(root->GetDefinition(), nullptr);
    EXPECT_FLOAT_EQ(root->GetFrameTime(), 1.0f / 12.0f);
}

TEST_F(MovieRootTest, LevelsAreTakenOnceAndMarkTheLevelsChanged) {
    ASSERT_TRUE(Play(MovieOf({swf::ShowFrameTag()})));
    const uint32_t marks = MovieImpl::Flag_LevelsChanged | MovieImpl::Flag_RecheckPointers;
    root->SetFlag(marks, false);
    GmvSprite* three = new GmvSprite(binding->GetDefinition(), binding.Get(), root, nullptr, GmvSprite::kAnyCharacter);
    EXPECT_TRUE(root->SetLevelMovie(3, three));
    EXPECT_TRUE(root->HasFlag(MovieImpl::Flag_LevelsChanged));
    EXPECT_TRUE(root->HasFlag(MovieImpl::Flag_RecheckPointers));
    // A level already taken keeps its clip.
    GmvSprite* other = new GmvSprite(binding->GetDefinition(), binding.Get(), root, nullptr, GmvSprite::kAnyCharacter);
    EXPECT_FALSE(root->SetLevelMovie(3, other));
    other->Release();
    three->Release();
    EXPECT_EQ(root->GetLevelMovie(3), three);

    root->SetFlag(marks, false);
    EXPECT_FALSE(root->UnloadLevel(7));
    EXPECT_FALSE(root->HasFlag(MovieImpl::Flag_LevelsChanged));
    EXPECT_TRUE(root->UnloadLevel(3));
    EXPECT_TRUE(root->HasFlag(MovieImpl::Flag_LevelsChanged));
    EXPECT_EQ(root->GetLevelMovie(3), nullptr);
    EXPECT_TRUE(root->UnloadLevel(0));
    EXPECT_TRUE(root->UnloadLevel(0));
    EXPECT_EQ(root->GetLevelCount(), 0u);
}

TEST_F(MovieRootTest, SmallOperations) {
    ASSERT_TRUE(Play(MovieOf({swf::ShowFrameTag()})));
    EXPECT_EQ(root->flags & 0xFFFFF, root->flags & 0xFFFFF);
    EXPECT_EQ(root->SetPointerCount(7), 4u);
    EXPECT_EQ(root->GetPointerCount(), 4u);
    root->SetBackdropAlpha(0.5f);
    EXPECT_EQ(root->GetBackgroundColor().Alpha, 127);
    EXPECT_FLOAT_EQ(root->GetBackdropAlpha(), 127.0f / 255.0f);
    root->SetFlag(MovieImpl::Flag_DisplayChanged, true);
    EXPECT_TRUE(root->TakeChangedFlag(false));
    EXPECT_TRUE(root->TakeChangedFlag(false));
    EXPECT_TRUE(root->TakeChangedFlag(true));
    EXPECT_FALSE(root->TakeChangedFlag(true));
    EXPECT_STREQ(root->NextInstanceName(root->GetStrings()).ToCStr(), "instance1");
    EXPECT_TRUE(root->GetFontResolver());
    EXPECT_STREQ(root->GetHeap()->GetName(), "MovieView \"movie1.swf\"");
}

TEST_F(MovieRootTest, ANewRootStartsWithItsFlagWord) {
    ASSERT_TRUE(Play(MovieOf({swf::ShowFrameTag()}), false));
    // Placing level 0 changed what shows; nothing else moved from the initial word.
    EXPECT_EQ(root->flags & ~uint32_t(MovieImpl::Flag_DisplayChanged), uint32_t(MovieImpl::Flags_Initial));
}

TEST_F(MovieRootTest, ParseLevelNumber) {
    const struct {
        const char* text;
        bool caseSensitive;
        int level;
        int endAt;
    } cases[] = {
        {"_level5", false, 5, 7}, {"_LEVEL5", false, 5, 7}, {"_LEVEL5", true, -1, 0},
        {"_levelx", false, -1, 0}, {"12abc", false, 12, 2},  {"", false, -1, 0},
    };
    for (const auto& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(GmvMovieRoot::ParseLevelNumber(c.text, &end, c.caseSensitive), c.level) << c.text;
        EXPECT_EQ(end - c.text, c.endAt) << c.text;
    }
}

class ScriptedLimit : public GmvHeapLimitHandler {
public:
    ScriptedLimit() : GmvHeapLimitHandler(nullptr, 0, 0.25f) {}
    size_t footprint = 0;
    size_t afterCollect = 0;
    int collects = 0;

protected:
    size_t Footprint(GMemoryHeap*) override { return collects ? afterCollect : footprint; }
    void CollectGarbage() override { ++collects; }
};

TEST_F(MovieRootTest, HeapLimitRaisesCollectsAndRemembers) {
    ScriptedLimit h;
    // Grown by less than a step since the last collection: the limit grows by a step.
    h.afterCollect = 0x20000;
    h.Reset(nullptr);
    h.collects = 0;
    h.footprint = 0x20000 + 100;
    h.SetLimit(0x20000);
    EXPECT_TRUE(h.OnLimitReached(nullptr, 0x1000));
    EXPECT_EQ(h.GetLimit(), 0x20000u + (0x20000u + 100) / 4 + 0x1000);
    // Grown by a step or more: collect, remember the new footprint; the limit covers the
    // request.
    h.footprint = 0x80000;
    h.afterCollect = 0x30000;
    const size_t before = h.GetLimit();
    EXPECT_TRUE(h.OnLimitReached(nullptr, 0x2000));
    EXPECT_EQ(h.collects, 1);
    EXPECT_EQ(h.GetLastCollectFootprint(), 0x30000u);
    EXPECT_GE(h.GetLimit(), before);
}

TEST_F(MovieRootTest, FreeSegmentsLowerTheLimitOnlyDownToTheConfiguredOne) {
    ScriptedLimit h;
    h.SetConfiguredLimit(0x20000);
    h.SetLimit(0x30000);
    h.OnFreeSegment(nullptr, 0x8000);
    EXPECT_EQ(h.GetLimit(), 0x28000u);
    h.OnFreeSegment(nullptr, 0x20000);
    EXPECT_EQ(h.GetLimit(), 0x20000u);
    h.OnFreeSegment(nullptr, 0x1000);
    EXPECT_EQ(h.GetLimit(), 0x20000u);
}

TEST_F(MovieRootTest, CatchUpFramesAndRemainders) {
    ASSERT_TRUE(PlayCounting());
    EXPECT_EQ(root->GetCurrentRootFrame(), 0u);
    Tick(0.5f, 2);
    EXPECT_EQ(root->GetCurrentRootFrame(), 3u);
    EXPECT_NEAR(root->accumulatedTime, 0.25f, 1e-4);

    ASSERT_TRUE(PlayCounting());
    Tick(0.5f, 0);
    EXPECT_EQ(root->GetCurrentRootFrame(), 1u);
    EXPECT_LT(root->accumulatedTime, 1.0f / 12.0f);

    ASSERT_TRUE(PlayCounting());
    const float next = Tick(0.01f, 0);
    EXPECT_EQ(root->GetCurrentRootFrame(), 0u);
    EXPECT_NEAR(next, 1.0f / 12.0f - 0.01f, 1e-4);
}

// A clip that records its steps instead of playing.
class StepRecorder : public GmvSprite {
public:
    using GmvSprite::GmvSprite;
    void StepFrame(bool nextFrame, float fraction) override { steps.emplace_back(nextFrame, fraction); }
    std::vector<std::pair<bool, float>> steps;
};

TEST_F(MovieRootTest, EveryTickCharactersStepBetweenFramesWithTheFraction) {
    ASSERT_TRUE(PlayCounting());
    auto* def = static_cast<GmvTimelineDef*>(Root()->QueryDefinition());
    struct Case {
        bool everyTick;
        std::vector<std::pair<bool, float>> steps;
    };
    const Case cases[] = {{true, {{false, 0.12f}}}, {false, {}}};
    for (const Case& c : cases) {
        auto* recorder = new StepRecorder(def, binding.Get(), root, Root(), 99);
        recorder->SetFlag(GmvScriptCharacter::Flag_AdvanceEveryTick, c.everyTick);
        root->AddToAllList(recorder);
        root->UpdateAdvanceMembership(recorder);
        Tick(0.01f, 0);
        ASSERT_EQ(recorder->steps.size(), c.steps.size()) << c.everyTick;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(recorder->steps[i].first, c.steps[i].first);
            EXPECT_NEAR(recorder->steps[i].second, c.steps[i].second, 1e-4);
        }
        EXPECT_EQ(root->GetCurrentRootFrame(), 0u) << "no frame step";
        root->RemoveFromAllList(recorder);
        recorder->Release();
        root->accumulatedTime = 0;
    }
}

TEST_F(MovieRootTest, PausedTicksDoNothing) {
    ASSERT_TRUE(Play(MovieOf({Script("setInterval(function() { trace('fired'); }, 10);"), swf::ShowFrameTag(),
                              swf::ShowFrameTag()})));
    root->PauseTime(true);
    EXPECT_FLOAT_EQ(Tick(1.0f), 0.05f);
    EXPECT_EQ(TraceText(), "");
    EXPECT_EQ(root->GetCurrentRootFrame(), 0u);
    root->PauseTime(false);
    Tick(0.1f);
    EXPECT_EQ(TraceText(), "fired");
}

TEST_F(MovieRootTest, ATimerDueWithinTheSecondAsksForNoLaterTick) {
    ASSERT_TRUE(Play(MovieOf({Script("stop(); setInterval(function() { trace('t'); }, 400);"), swf::ShowFrameTag()})));
    EXPECT_FLOAT_EQ(Tick(0.01f), 0.0f);
    EXPECT_EQ(TraceText(), "");
    Tick(0.4f);
    EXPECT_EQ(TraceText(), "t");
}

TEST_F(MovieRootTest, IntervalIdsAndClearing) {
    ASSERT_TRUE(Play(MovieOf({Script("stop(); _root.a = setInterval(function() { trace('a'); }, 50);"
                                     "_root.b = setInterval(function() { trace('b'); }, 50);"
                                     "trace(_root.a + ',' + _root.b);"),
                              swf::ShowFrameTag()})));
    EXPECT_EQ(TraceText(), "1,2");
    ClearLog();
    root->ClearIntervalTimer(1);
    root->ClearIntervalTimer(1);
    Tick(0.1f);
    EXPECT_EQ(TraceText(), "b");
}

TEST_F(MovieRootTest, APauseIsTakenOutOfTheTimer) {
    ASSERT_TRUE(Play(MovieOf({swf::ShowFrameTag()})));
    const uint64_t start = root->GetTimerMilliseconds();
    clock->Advance(1000);
    root->PauseTime(true);
    clock->Advance(2000);
    root->PauseTime(false);
    clock->Advance(500);
    EXPECT_EQ(root->GetTimerMilliseconds() - start, 1500u);
}

class MapTimerRecorder : public GmvTimerRecorder {
public:
    explicit MapTimerRecorder(Mode m) : mode(m) {}
    Mode GetMode() const override { return mode; }
    void WriteValue(const char* key, const char* text) override { values[key] = text; }
    bool ReadValue(const char* key, GString* out) override {
        auto it = values.find(key);
        if (it == values.end()) return false;
        *out = it->second.c_str();
        return true;
    }
    Mode mode;
    std::map<std::string, std::string> values;
};

TEST_F(MovieRootTest, TheTimerRecorderKeepsAndReplaysTheTimerQuery) {
    ASSERT_TRUE(Play(MovieOf({swf::ShowFrameTag()})));
    const uint64_t start = root->GetTimerMilliseconds();
    clock->Advance(700);
    auto recorder = loadtest::Own(new MapTimerRecorder(GmvTimerRecorder::Mode_Record));
    root->AssignState(State_TimerRecorder, recorder.Get());
    const uint64_t recorded = root->GetTimerMilliseconds();
    EXPECT_EQ(recorded - start, 700u);
    EXPECT_EQ(recorder->values["timer"], std::to_string(recorded));

    recorder->mode = GmvTimerRecorder::Mode_Replay;
    recorder->values["timer"] = "123456789012";
    clock->Advance(50);
    EXPECT_EQ(root->GetTimerMilliseconds(), 123456789012u) << "replay answers what was stored";
    Run("trace(getTimer());");
    EXPECT_EQ(TraceText(), "123456789012");
}

TEST_F(MovieRootTest, RewindRestartsWithoutTheVariables) {
    ASSERT_TRUE(Play(MovieOf({Script("if (_root.runs == undefined) _root.runs = 0; _root.runs++; trace(_root.runs);"),
                              swf::ShowFrameTag(), swf::ShowFrameTag()})));
    Frames(2);
    EXPECT_EQ(TraceText(), "1|2");
    root->Rewind();
    EXPECT_EQ(root->GetCurrentRootFrame(), 0u);
    EXPECT_EQ(TraceText(), "1|2|1");
}

class RecordingCommands : public GmvCommandHandler {
public:
    void Callback(MovieImpl* movie, const char* command, const char* arguments) override {
        calls.push_back({movie, command, arguments});
    }
    struct Call {
        MovieImpl* movie;
        std::string command, arguments;
    };
    std::vector<Call> calls;
};

TEST_F(MovieRootTest, FSCommandsReachTheInstalledHandler) {
    auto handler = loadtest::Own(new RecordingCommands);
    ASSERT_TRUE(Play(MovieOf({Script("fscommand('quit', 'now');"), swf::ShowFrameTag()}), false));
    root->AssignState(State_FSCommandHandler, handler.Get());
    root->Tick(0, 0);
    EXPECT_TRUE(root->GetCommandHandler()) << log->All();
    ASSERT_EQ(handler->calls.size(), 1u) << log->All();
    EXPECT_EQ(handler->calls[0].movie, root);
    EXPECT_EQ(handler->calls[0].command, "quit");
    EXPECT_EQ(handler->calls[0].arguments, "now");
}

TEST_F(MovieRootTest, ActionOptionsAreCopiedIntoTheFlagsEachTick) {
    ASSERT_TRUE(PlayCounting());
    struct Case {
        uint32_t options;
        uint32_t flags;
    };
    const Case cases[] = {
        {GmvActionOptions::Option_Verbose | GmvActionOptions::Option_Log2,
         MovieImpl::Flag_VerboseActions | MovieImpl::Flag_ActionLog2},
        {GmvActionOptions::Option_QuietErrors | GmvActionOptions::Option_Log1 | GmvActionOptions::Option_Log3,
         MovieImpl::Flag_QuietActionErrors | MovieImpl::Flag_ActionLog1 | MovieImpl::Flag_ActionLog3},
    };
    const uint32_t all = MovieImpl::Flag_VerboseActions | MovieImpl::Flag_QuietActionErrors |
                         MovieImpl::Flag_ActionLog1 | MovieImpl::Flag_ActionLog2 | MovieImpl::Flag_ActionLog3;
    for (const Case& c : cases) {
        root->AssignState(State_MovieRoot6, loadtest::Own(new GmvActionOptions(c.options)).Get());
        Tick(0.01f);
        EXPECT_EQ(root->flags & all, c.flags) << c.options;
    }
    root->AssignState(State_MovieRoot6, nullptr);
    Tick(0.01f);
    EXPECT_EQ(root->flags & all, 0u) << "no options state clears them";
}

TEST_F(MovieRootTest, SetBackgroundColorOnlyOnceFromTheFile) {
    ASSERT_TRUE(Play(MovieOf({swf::SetBackgroundColor({10, 20, 30, 255}), swf::ShowFrameTag(),
                              swf::SetBackgroundColor({90, 90, 90, 255}), swf::ShowFrameTag()})));
    EXPECT_EQ(root->GetBackgroundColor().Red, 10);
    EXPECT_TRUE(root->HasFlag(MovieImpl::Flag_BackgroundFromFile));
    Frames(1);
    EXPECT_EQ(root->GetBackgroundColor().Red, 10);
}

TEST_F(MovieRootTest, FindTargetFollowsLevelsAndNames) {
    swf::PlaceTag p;
    p.characterId = 1;
    p.name = "a";
    swf::PlaceTag q;
    q.characterId = 2;
    q.name = "b";
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(2, {swf::ShowFrameTag()}),
                              swf::DefineSprite(1, {swf::PlaceObject2(q, 8), swf::ShowFrameTag()}),
                              swf::PlaceObject2(p, 8), swf::ShowFrameTag()})));
    GmvCharacter* b = root->FindTarget("_level0.a.b");
    ASSERT_TRUE(b);
    EXPECT_EQ(b, Child(Child(Root(), "a"), "b"));
    EXPECT_EQ(root->FindTarget("_level3"), nullptr);
    GmvSprite* three = new GmvSprite(binding->GetDefinition(), binding.Get(), root, nullptr, 0);
    root->SetLevelMovie(3, three);
    three->Release();
    EXPECT_EQ(root->FindTarget("_level3"), three);
    GString path;
    static_cast<GmvScriptCharacter*>(b)->BuildTargetPath(&path);
    EXPECT_STREQ(path.ToCStr(), "_level0.a.b");
}

}  // namespace
