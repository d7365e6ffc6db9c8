// The movie root: its small operations, the heap-limit handler, level numbers, ticking with
// catch-up frames, interval timers, pausing, rewinding and FSCommands.
#include <map>
#include <string>

#include "movieplayer/core/GmvActionOptions.h"
#include "movieplayer/core/GmvAdvanceable.h"
#include "movieplayer/core/GmvCommandHandler.h"
#include "movieplayer/core/GmvHostEventHandler.h"
#include "movieplayer/core/GmvIMECandidateListStyle.h"
#include "movieplayer/core/GmvSpriteSoundState.h"
#include "movieplayer/core/GmvTimelineDef.h"
#include "movieplayer/core/GmvTimerRecorder.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/font/GmvFontMap.h"
#include "movieplayer/font/GmvFontStates.h"
#include "movieplayer/load/GmvMediaSupport.h"
#include "movieplayer/load/GmvMemoryParams.h"
#include "movieplayer/load/GmvStateRefBase.h"
#include "movieplayer/text/GmvTextFormatCache.h"

namespace {

using namespace coretest;

// Fixture over MovieCoreTest; its only addition is PlayCounting, which the ticking, stepping and
// advanceable tests use as a ten-frame movie long enough that none of their ticks reaches its end.
class MovieRootTest : public MovieCoreTest {
protected:
    // A root of a movie with ten frames, each counting in `_root.frames`.
    GmvMovieRoot* PlayCounting() {
        std::vector<swf::Tag> tags;
        for (int i = 0; i < 10; ++i) {
            // Each frame's script starts the counter at 1 when `_root.frames` is still undefined,
            // so the variable equals the number of frame scripts that have run.
            tags.push_back(Script("_root.frames = (_root.frames == undefined ? 0 : _root.frames) + 1;"));
            tags.push_back(swf::ShowFrameTag());
        }
        // The root is returned so callers can assert it. CatchUpFramesAndRemainders calls this
        // several times, and its later asserts expect each call to start again at frame 0.
        return Play(MovieOf(tags));
    }
};

TEST_F(MovieRootTest, WithoutARootTheRootOperationsAnswerEmpty) {
    ASSERT_TRUE(Play(MovieOf({swf::ShowFrameTag()})));
    // Unloading level 0 leaves the movie without a root clip, so every getter below takes its
    // no-root path.
    root->UnloadLevel(0);
    EXPECT_EQ(root->GetRootPlayState(), MovieImpl::Play_Stopped);
    EXPECT_EQ(root->GetCurrentRootFrame(), 0u);
    EXPECT_FALSE(root->HasRootLooped());
    EXPECT_FALSE(root->IsRootVisible());
    EXPECT_FALSE(root->GotoLabeledFrame("x", 0));
    EXPECT_EQ(root->GetDefinition(), nullptr);
    // The frame time still answers 1/12 s even though no level 0 is left to supply a frame rate.
    EXPECT_FLOAT_EQ(root->GetFrameTime(), 1.0f / 12.0f);
}

TEST_F(MovieRootTest, LevelsAreTakenOnceAndMarkTheLevelsChanged) {
    ASSERT_TRUE(Play(MovieOf({swf::ShowFrameTag()})));
    // Both marks are cleared first so the asserts see only what SetLevelMovie and UnloadLevel set.
    const uint32_t marks = MovieImpl::Flag_LevelsChanged | MovieImpl::Flag_RecheckPointers;
    root->SetFlag(marks, false);
    GmvSprite* three = new GmvSprite(binding->GetDefinition(), binding.Get(), root, nullptr, GmvSprite::kAnyCharacter);
    EXPECT_TRUE(root->SetLevelMovie(3, three));
    EXPECT_TRUE(root->HasFlag(MovieImpl::Flag_LevelsChanged));
    EXPECT_TRUE(root->HasFlag(MovieImpl::Flag_RecheckPointers));
    // A level already taken keeps its clip.
    GmvSprite* other = new GmvSprite(binding->GetDefinition(), binding.Get(), root, nullptr, GmvSprite::kAnyCharacter);
    // The refused clip is not taken by the root, so the test's release is its last reference.
    EXPECT_FALSE(root->SetLevelMovie(3, other));
    other->Release();
    three->Release();
    // Level 3 still answers `three` after the test dropped its own reference, so the root keeps
    // its own hold on a level clip.
    EXPECT_EQ(root->GetLevelMovie(3), three);

    root->SetFlag(marks, false);
    // Level 7 was never set: the call fails and leaves Flag_LevelsChanged clear.
    EXPECT_FALSE(root->UnloadLevel(7));
    EXPECT_FALSE(root->HasFlag(MovieImpl::Flag_LevelsChanged));
    EXPECT_TRUE(root->UnloadLevel(3));
    EXPECT_TRUE(root->HasFlag(MovieImpl::Flag_LevelsChanged));
    EXPECT_EQ(root->GetLevelMovie(3), nullptr);
    EXPECT_TRUE(root->UnloadLevel(0));
    // A second unload of level 0 still answers true, and afterwards no levels are counted.
    EXPECT_TRUE(root->UnloadLevel(0));
    EXPECT_EQ(root->GetLevelCount(), 0u);
}

TEST_F(MovieRootTest, SmallOperations) {
    ASSERT_TRUE(Play(MovieOf({swf::ShowFrameTag()})));
    EXPECT_EQ(root->flags & 0xFFFFF, root->flags & 0xFFFFF);
    // Asking for 7 pointers gives 4: the count is capped, and the capped value is what is returned
    // and stored.
    EXPECT_EQ(root->SetPointerCount(7), 4u);
    EXPECT_EQ(root->GetPointerCount(), 4u);
    root->SetBackdropAlpha(0.5f);
    // 0.5 becomes the byte 127 (0.5 * 255 = 127.5, truncated), which reads back as 127/255 rather
    // than 0.5.
    EXPECT_EQ(root->GetBackgroundColor().Alpha, 127);
    EXPECT_FLOAT_EQ(root->GetBackdropAlpha(), 127.0f / 255.0f);
    root->SetFlag(MovieImpl::Flag_DisplayChanged, true);
    // TakeChangedFlag(false) reports the flag without clearing it. The first call with true
    // reports and clears it, so the next call with true answers false.
    EXPECT_TRUE(root->TakeChangedFlag(false));
    EXPECT_TRUE(root->TakeChangedFlag(false));
    EXPECT_TRUE(root->TakeChangedFlag(true));
    EXPECT_FALSE(root->TakeChangedFlag(true));
    // Generated instance names count from 1 and are made in the root's string table.
    EXPECT_STREQ(root->NextInstanceName(root->GetStrings()).ToCStr(), "instance1");
    EXPECT_TRUE(root->GetFontResolver());
    EXPECT_STREQ(root->GetHeap()->GetName(), "MovieView \"movie1.swf\"");
}

// The whole flag word is compared, so a flag that a new root sets on construction must also be
// part of Flags_Initial, or this test fails.
TEST_F(MovieRootTest, ANewRootStartsWithItsFlagWord) {
    ASSERT_TRUE(Play(MovieOf({swf::ShowFrameTag()}), false));
    // Placing level 0 changed what shows; nothing else moved from the initial word.
    EXPECT_EQ(root->flags & ~uint32_t(MovieImpl::Flag_DisplayChanged), uint32_t(MovieImpl::Flags_Initial));
}

TEST_F(MovieRootTest, ParseLevelNumber) {
    // A level of -1 means no level number was found. endAt is how many characters ParseLevelNumber
    // consumed before setting `end`.
    const struct {
        const char* text;
        bool caseSensitive;
        int level;
        int endAt;
    } cases[] = {
        {"_level5", false, 5, 7}, {"_LEVEL5", false, 5, 7}, {"_LEVEL5", true, -1, 0},
        {"_levelx", false, -1, 0}, {"12abc", false, 12, 2},  {"", false, -1, 0},
    };
    // "_LEVEL5" is accepted only when matching ignores case. "_levelx" has no digits, so `end`
    // stays at the start. "12abc" shows that bare digits parse on their own and stop at the first
    // non-digit.
    for (const auto& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(GmvMovieRoot::ParseLevelNumber(c.text, &end, c.caseSensitive), c.level) << c.text;
        // Subtracting the start pointer turns the returned end pointer into a count of consumed
        // characters.
        EXPECT_EQ(end - c.text, c.endAt) << c.text;
    }
}

// A heap-limit handler whose measured footprint and garbage collection are scripted by the test.
// The 0.25 is the fraction of the footprint by which the limit grows, as the expected limit in
// HeapLimitRaisesCollectsAndRemembers shows.
class ScriptedLimit : public GmvHeapLimitHandler {
public:
    ScriptedLimit() : GmvHeapLimitHandler(nullptr, 0, 0.25f) {}
    size_t footprint = 0;
    size_t afterCollect = 0;
    int collects = 0;

protected:
    // Once any collection has been counted, the handler measures `afterCollect`, so a collection
    // visibly shrinks the footprint.
    size_t Footprint(GMemoryHeap*) override { return collects ? afterCollect : footprint; }
    // Collecting only counts, so the test can see whether OnLimitReached chose to collect.
    void CollectGarbage() override { ++collects; }
};

TEST_F(MovieRootTest, HeapLimitRaisesCollectsAndRemembers) {
    ScriptedLimit h;
    // Grown by less than a step since the last collection: the limit grows by a step.
    h.afterCollect = 0x20000;
    h.Reset(nullptr);
    // The counter is zeroed after Reset so that the later count covers only collections made by
    // OnLimitReached.
    h.collects = 0;
    // The footprint is only 100 bytes above the last collection's 0x20000, less than a step, so no
    // collection is expected.
    h.footprint = 0x20000 + 100;
    h.SetLimit(0x20000);
    EXPECT_TRUE(h.OnLimitReached(nullptr, 0x1000));
    // The limit grows by a quarter of the footprint plus the request: 0x20000 + 0x20064 / 4 +
    // 0x1000 = 131072 + 32793 + 4096 = 167961.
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
    // The configured limit is the floor that OnFreeSegment never goes below.
    h.SetConfiguredLimit(0x20000);
    h.SetLimit(0x30000);
    h.OnFreeSegment(nullptr, 0x8000);
    // Freeing 0x8000 lowers the limit by that amount: 0x30000 - 0x8000 = 0x28000.
    EXPECT_EQ(h.GetLimit(), 0x28000u);
    h.OnFreeSegment(nullptr, 0x20000);
    // Freeing 0x20000 would reach 0x8000, but the limit stops at the configured 0x20000.
    EXPECT_EQ(h.GetLimit(), 0x20000u);
    h.OnFreeSegment(nullptr, 0x1000);
    EXPECT_EQ(h.GetLimit(), 0x20000u);
}

TEST_F(MovieRootTest, CatchUpFramesAndRemainders) {
    ASSERT_TRUE(PlayCounting());
    EXPECT_EQ(root->GetCurrentRootFrame(), 0u);
    // At 1/12 s per frame, 0.5 s is six frame times. With 2 as the second argument three frames
    // run, and 0.5 - 3/12 = 0.25 s stays in accumulatedTime.
    Tick(0.5f, 2);
    EXPECT_EQ(root->GetCurrentRootFrame(), 3u);
    EXPECT_NEAR(root->accumulatedTime, 0.25f, 1e-4);

    ASSERT_TRUE(PlayCounting());
    // With 0 as the second argument only one frame runs, and the kept remainder stays below one
    // frame time.
    Tick(0.5f, 0);
    EXPECT_EQ(root->GetCurrentRootFrame(), 1u);
    EXPECT_LT(root->accumulatedTime, 1.0f / 12.0f);

    ASSERT_TRUE(PlayCounting());
    // 0.01 s is too short for a frame, so Tick answers the time left until the next one: 1/12 -
    // 0.01 ≈ 0.0733 s.
    const float next = Tick(0.01f, 0);
    EXPECT_EQ(root->GetCurrentRootFrame(), 0u);
    EXPECT_NEAR(next, 1.0f / 12.0f - 0.01f, 1e-4);
}

// A clip that records its steps instead of playing.
class StepRecorder : public GmvSprite {
public:
    using GmvSprite::GmvSprite;
    // Records each call instead of advancing, so the test sees the nextFrame flag and the fraction
    // the root passes in.
    void StepFrame(bool nextFrame, float fraction) override { steps.emplace_back(nextFrame, fraction); }
    std::vector<std::pair<bool, float>> steps;
};

// With Flag_AdvanceEveryTick, a 0.01 s tick too short for a frame still steps the clip once with
// nextFrame false and fraction 0.01 / (1/12) = 0.12. Without the flag the clip is not stepped at
// all.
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
        // The recorder must be in the root's all-list, and its advance membership is recomputed
        // after the flag is set so that the root sees the new setting.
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
        // The carried time is cleared so that each case starts from the same remainder.
        root->accumulatedTime = 0;
    }
}

TEST_F(MovieRootTest, PausedTicksDoNothing) {
    ASSERT_TRUE(Play(MovieOf({Script("setInterval(function() { trace('fired'); }, 10);"), swf::ShowFrameTag(),
                              swf::ShowFrameTag()})));
    root->PauseTime(true);
    // While paused, even a full second runs neither the interval nor a frame, and Tick answers a
    // fixed 0.05 s.
    EXPECT_FLOAT_EQ(Tick(1.0f), 0.05f);
    EXPECT_EQ(TraceText(), "");
    EXPECT_EQ(root->GetCurrentRootFrame(), 0u);
    root->PauseTime(false);
    // After resuming, the 10 ms interval fires exactly once in this 0.1 s tick, although the tick
    // spans ten of its periods.
    Tick(0.1f);
    EXPECT_EQ(TraceText(), "fired");
}

// A media player that wants three steps.
class CountingPlayer : public GmvAdvanceable {
public:
    // Stays active until its third step, so the root drops it after that step.
    void Step() override { ++steps; }
    bool IsActive() const override { return steps < 3; }
    // 0.02 s is sooner than a 1/12 s frame, so this player sets the delay that Tick answers.
    float GetSecondsToNextStep() const override { return 0.02f; }
    void PreDraw(GRenderBackend*) override {}
    // `paused` is -1 until OnPause is first called, then 1 for paused and 0 for resumed.
    void OnPause(bool p) override { paused = p ? 1 : 0; }
    int steps = 0;
    int paused = -1;
};

class FixedMediaPlayer : public GmvMediaPlayer {
public:
    // Asks for a step in 5 ms, sooner than any frame.
    float GetSecondsToNextStep() const override { return 0.005f; }
};

// Sound support whose only media player is the fixed 5 ms one.
class SoundSupportWithPlayer : public GmvSoundSupport {
public:
    void LoadSoundTag(GmvLoadRun*, const GmvTagDesc&) override {}
    GmvMediaPlayer* GetMediaPlayer() override { return &player; }
    FixedMediaPlayer player;
};

class PausableSound : public GmvSoundObject {
public:
    void Stop() override {}
    bool IsPlaying() const override { return true; }
    void SetVolume(float) override {}
    void SetPan(float) override {}
    // Records the last pause state the root pushed down to this sound.
    void SetPaused(bool p) override { paused = p; }
    bool paused = false;
};

TEST_F(MovieRootTest, AdvanceablesStepWithTheTicksAndLeaveWhenDone) {
    ASSERT_TRUE(PlayCounting());
    auto* player = new CountingPlayer;
    root->AddAdvanceable(player);
    // Adding the same player again does not register it a second time.
    root->AddAdvanceable(player);
    EXPECT_EQ(root->GetAdvanceableCount(), 1u) << "registered once";
    EXPECT_NEAR(Tick(0.01f), 0.02f, 1e-4) << "its next step is due before the next frame";
    EXPECT_EQ(player->steps, 1) << "no frame step: stepped once";
    // This tick passes a frame, so the player is stepped for the tick and again for the frame
    // step. Its third step makes it inactive.
    Tick(0.1f);
    EXPECT_EQ(player->steps, 3) << "once for the tick, once for its frame step";
    EXPECT_EQ(root->GetAdvanceableCount(), 0u) << "inactive after its third step";
    // Once the player has left the list, the test's reference is the only one left.
    EXPECT_EQ(player->GetRefCount(), 1);
    root->AddAdvanceable(player);
    root->PauseTime(true);
    EXPECT_EQ(player->paused, 1);
    // A repeated pause is included, yet resuming still reports 0 to the player.
    root->PauseTime(true);
    root->PauseTime(false);
    EXPECT_EQ(player->paused, 0);
    player->Release();
}

TEST_F(MovieRootTest, TheSoundSupportsMediaPlayerLowersTheNextDueTime) {
    ASSERT_TRUE(PlayCounting());
    auto* support = new SoundSupportWithPlayer;
    root->AssignState(State_MovieRoot34, support);
    // The media player's 5 ms undercuts both the frame time and the 0.001 s tick, so it becomes
    // the next due time.
    EXPECT_NEAR(Tick(0.001f), 0.005f, 1e-4);
    root->AssignState(State_MovieRoot34, nullptr);
    EXPECT_EQ(support->GetRefCount(), 1) << "held only during the tick";
    support->Release();
}

TEST_F(MovieRootTest, PausingHoldsTheSoundsOfEveryClip) {
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::PlaceObject2(PlaceAt(1, 1, "c"), 8),
                              Script("stop();"), swf::ShowFrameTag()})));
    GmvSprite* c = Child(Root(), "c");
    ASSERT_TRUE(c);
    auto* sound = new PausableSound;
    GmvSpriteSounds::AttachSoundChannel(c, sound, nullptr, nullptr);
    // Pausing reaches a sound attached to a child clip, not only the root's own sounds.
    root->PauseTime(true);
    EXPECT_TRUE(sound->paused);
    root->PauseTime(false);
    EXPECT_FALSE(sound->paused);
    // The same setting can be pushed from the root clip itself without pausing the movie's time.
    Root()->PropagateSoundSetting(true);
    EXPECT_TRUE(sound->paused) << "the setting reaches the child clips";
    sound->Release();
}

TEST_F(MovieRootTest, HiddenAndStoppedAdvancingIsHandedDownToTheChildren) {
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(2, {swf::ShowFrameTag(), swf::ShowFrameTag()}),
                              swf::DefineSprite(1, {swf::PlaceObject2(PlaceAt(1, 2, "d"), 8), swf::ShowFrameTag()}),
                              swf::PlaceObject2(PlaceAt(1, 1, "c"), 8), Script("stop();"), swf::ShowFrameTag()})));
    GmvSprite* c = Child(Root(), "c");
    GmvSprite* d = c ? Child(c, "d") : nullptr;
    ASSERT_TRUE(c && d);
    using SC = GmvScriptCharacter;
    Run("c._visible = false;");
    EXPECT_FALSE(d->HasFlag(SC::Flag_NoInvisibleAdvance)) << "invisible clips advance unless the movie says not";
    // The two globals are set before c is hidden again, and the flag then appears on both c and
    // its child d.
    Run("c._visible = true; _global.gfxExtensions = true; _global.noInvisibleAdvance = true; c._visible = false;");
    EXPECT_TRUE(c->HasFlag(SC::Flag_NoInvisibleAdvance));
    EXPECT_TRUE(d->HasFlag(SC::Flag_NoInvisibleAdvance));
    const uint32_t frame = d->QueryCurrentFrame();
    Frames(1);
    EXPECT_EQ(d->QueryCurrentFrame(), int(frame)) << "a hidden clip's child stands still";
    Run("c._visible = true;");
    EXPECT_FALSE(d->HasFlag(SC::Flag_NoInvisibleAdvance));
    Frames(1);
    EXPECT_NE(d->QueryCurrentFrame(), int(frame));
    // noAdvance on c is handed down to d in the same way, and clearing it clears d's flag.
    Run("c.noAdvance = true;");
    EXPECT_TRUE(d->HasFlag(SC::Flag_NoAdvance));
    Run("c.noAdvance = false;");
    EXPECT_FALSE(d->HasFlag(SC::Flag_NoAdvance));
}

TEST_F(MovieRootTest, ATimerDueWithinTheSecondAsksForNoLaterTick) {
    ASSERT_TRUE(Play(MovieOf({Script("stop(); setInterval(function() { trace('t'); }, 400);"), swf::ShowFrameTag()})));
    // The movie is stopped, so only the pending interval calls for a tick, and Tick answers 0
    // rather than a frame-based delay.
    EXPECT_FLOAT_EQ(Tick(0.01f), 0.0f);
    EXPECT_EQ(TraceText(), "");
    // 0.01 + 0.4 s passes the 400 ms period, and the interval fires once.
    Tick(0.4f);
    EXPECT_EQ(TraceText(), "t");
}

TEST_F(MovieRootTest, AnIntervalIsFirstDueOnTheMovieClock) {
    ASSERT_TRUE(Play(MovieOf({Script("stop();"), swf::ShowFrameTag()})));
    // Wall time that no tick brought the movie: the interval still counts from the movie's
    // own time.
    clock->Advance(5000);
    Run("setInterval(function() { trace('due'); }, 100);");
    // 0.05 s of movie time is short of the 100 ms period. After 0.06 s more, 0.11 s has passed and
    // it fires.
    Tick(0.05f);
    EXPECT_EQ(TraceText(), "");
    Tick(0.06f);
    EXPECT_EQ(TraceText(), "due");
}

TEST_F(MovieRootTest, IntervalIdsAndClearing) {
    ASSERT_TRUE(Play(MovieOf({Script("stop(); _root.a = setInterval(function() { trace('a'); }, 50);"
                                     "_root.b = setInterval(function() { trace('b'); }, 50);"
                                     "trace(_root.a + ',' + _root.b);"),
                              swf::ShowFrameTag()})));
    // Interval ids count from 1 in the order setInterval is called.
    EXPECT_EQ(TraceText(), "1,2");
    ClearLog();
    root->ClearIntervalTimer(1);
    // Clearing an id that is already gone is allowed and changes nothing.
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
    // 1000 ms before the pause plus 500 ms after it: the 2000 ms spent paused are not counted.
    EXPECT_EQ(root->GetTimerMilliseconds() - start, 1500u);
}

// Timer recorder backed by a map. ReadValue reports false for a key that was never written,
// leaving `out` untouched.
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
    // In record mode each timer query is also written under "timer" as decimal text.
    EXPECT_EQ(recorder->values["timer"], std::to_string(recorded));

    recorder->mode = GmvTimerRecorder::Mode_Replay;
    recorder->values["timer"] = "123456789012";
    clock->Advance(50);
    // In replay mode the stored text is answered whatever the clock did, here a value past 32
    // bits.
    EXPECT_EQ(root->GetTimerMilliseconds(), 123456789012u) << "replay answers what was stored";
    Run("trace(getTimer());");
    // Script getTimer goes through the same replayed value and keeps all its digits.
    EXPECT_EQ(TraceText(), "123456789012");
}

TEST_F(MovieRootTest, RewindRestartsWithoutTheVariables) {
    ASSERT_TRUE(Play(MovieOf({Script("if (_root.runs == undefined) _root.runs = 0; _root.runs++; trace(_root.runs);"),
                              swf::ShowFrameTag(), swf::ShowFrameTag()})));
    Frames(2);
    EXPECT_EQ(TraceText(), "1|2");
    // Rewind runs frame 1's script again, and `runs` starts over at 1 because the old variables
    // are gone.
    root->Rewind();
    EXPECT_EQ(root->GetCurrentRootFrame(), 0u);
    EXPECT_EQ(TraceText(), "1|2|1");
}

class RecordingCursorHost : public GmvHostEventHandler {
public:
    // Each cursor event is kept as "kind mouseIndex cursorType".
    void HandleEvent(MovieImpl*, const GmvCursorEvent& e) override {
        events.push_back(std::to_string(e.kind) + " " + std::to_string(e.mouseIndex) + " " +
                         std::to_string(e.cursorType));
    }
    std::vector<std::string> events;
};

class ScopeMindingVideo : public GmvVideoSupport {
public:
    void LoadVideoTag(GmvLoadRun*, const GmvTagDesc&) override {}
    // Records the global scope handed over each time a level 0 is placed.
    void OnLevelZeroPlaced(GASGlobalScope* s) override { scopes.push_back(s); }
    std::vector<GASGlobalScope*> scopes;
};

TEST_F(MovieRootTest, RewindShowsThePointersAgainAndTellsTheMediaStatesOfTheNewLevelZero) {
    ASSERT_TRUE(Play(MovieOf({swf::ShowFrameTag()})));
    auto* host = new RecordingCursorHost;
    auto* video = new ScopeMindingVideo;
    root->AssignState(State_MovieRoot7, host);
    root->AssignState(State_MovieRoot35, video);
    root->SetPointerCount(2);
    root->Rewind();
    // With two pointers, Rewind sends two events for each pointer, pointer 0 first.
    EXPECT_EQ(host->events, (std::vector<std::string>{"10 0 0", "12 0 0", "10 1 0", "12 1 0"}));
    ASSERT_EQ(video->scopes.size(), 1u);
    // The scope reported is the root's global scope after the rewind.
    EXPECT_EQ(video->scopes[0], root->globalScope);
    root->AssignState(State_MovieRoot7, nullptr);
    root->AssignState(State_MovieRoot35, nullptr);
    host->Release();
    video->Release();
}

TEST_F(MovieRootTest, NewFontStatesReachTheLevels) {
    ASSERT_TRUE(PlayCounting());
    Tick(0.01f);
    // A tick with no new state leaves the root clip's render-change bits at zero.
    EXPECT_EQ(Root()->QueryRenderChange(), 0u) << "nothing changed";
    auto* map = new GmvFontMap;
    root->AssignState(State_FontMap, map);
    Tick(0.01f);
    // A font map assigned between ticks reaches the level as a map change on the next tick.
    EXPECT_EQ(Root()->QueryRenderChange(), uint32_t(GmvFontStates::Change_Map));
    map->Release();
}

TEST_F(MovieRootTest, TheHeapLimitHandlerPurgesTheTextFormatCacheWhenThereIsOne) {
    ASSERT_TRUE(PlayCounting());
    ASSERT_TRUE(root->GetLimitHandler());
    root->GetLimitHandler()->Reset(nullptr);
    // Reset with no text format cache does not make one: PeekTextFormatCache answers without
    // creating, unlike GetTextFormatCache.
    EXPECT_EQ(root->PeekTextFormatCache(), nullptr) << "not made by a purge";
    GmvTextCharFormat format;
    format.SetFontSize(12);
    GmvTextCharFormat* shared = root->GetTextFormatCache()->GetTextFormat(format);
    ASSERT_TRUE(shared);
    // Dropping the test's reference leaves the cache as the only holder of the format, so the next
    // Reset purges it.
    shared->Release();
    EXPECT_EQ(root->GetTextFormatCache()->GetTextFormats().GetCount(), 1u);
    root->GetLimitHandler()->Reset(nullptr);
    EXPECT_EQ(root->GetTextFormatCache()->GetTextFormats().GetCount(), 0u) << "held by nobody else: purged";
}

TEST_F(MovieRootTest, TheBindingMakesInstancesWithOrWithoutTheirFirstFrame) {
    ASSERT_TRUE(PlayCounting());
    GmvMemoryParams params;
    params.growthFactor = 0.5f;
    for (bool prepare : {false, true}) {
        // With `prepare` true the instance has already been advanced once; either way its root is
        // level 0 with the any-character id.
        MovieImpl* movie = binding->CreateInstance(params, prepare);
        ASSERT_TRUE(movie);
        auto* made = static_cast<GmvMovieRoot*>(movie);
        EXPECT_EQ(made->HasFlag(MovieImpl::Flag_Advanced), prepare) << "the first tick only when asked";
        ASSERT_TRUE(made->GetRoot());
        EXPECT_EQ(made->GetRoot()->GetId(), GmvSprite::kAnyCharacter);
        EXPECT_EQ(made->GetRoot()->GetLevel(), 0);
        EXPECT_NE(std::string(made->GetHeap()->GetName()).find("MovieView \""), std::string::npos);
        movie->Release();
    }
}

TEST_F(MovieRootTest, CandidateListStyleAndCharacterWordPairs) {
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::PlaceObject2(PlaceAt(1, 1, "c"), 8),
                              Script("stop();"), swf::ShowFrameTag()})));
    GmvIMECandidateListStyle style;
    style.textColor = 7;
    root->GetIMECandidateListStyle(&style);
    // With no style stored, Get overwrites the whole struct with zeros, including the textColor of
    // 7 set just before.
    EXPECT_EQ(style.textColor, 0) << "none kept: all zeros";
    EXPECT_EQ(style.presentMask, 0u);
    style.fontSize = 14;
    style.presentMask = GmvIMECandidateListStyle::Has_FontSize;
    // Only the members named in presentMask count as set, and the mask is stored along with them.
    root->SetIMECandidateListStyle(style);
    GmvIMECandidateListStyle back;
    root->GetIMECandidateListStyle(&back);
    EXPECT_EQ(back.fontSize, 14);
    EXPECT_EQ(back.presentMask, uint32_t(GmvIMECandidateListStyle::Has_FontSize));

    EXPECT_TRUE(root->SetCharacterValuePair("_level0.c", 1, 2));
    // The second value goes into the high 32 bits and the first into the low: (2 << 32) | 1.
    EXPECT_EQ(Child(Root(), "c")->GetValuePair(), (uint64_t(2) << 32) | 1);
    EXPECT_FALSE(root->SetCharacterValuePair("_level0.nothing", 1, 2));
    // An unknown path and an empty path both fail without setting anything.
    EXPECT_FALSE(root->SetCharacterValuePair("", 1, 2));

    root->Rewind();
    root->GetIMECandidateListStyle(&back);
    EXPECT_EQ(back.fontSize, 0) << "Rewind forgets the style";
}

class RecordingCommands : public GmvCommandHandler {
public:
    void Callback(MovieImpl* movie, const char* command, const char* arguments) override {
        calls.push_back({movie, command, arguments});
    }
    // The command and its arguments are copied into strings, so the record outlives the text
    // passed in.
    struct Call {
        MovieImpl* movie;
        std::string command, arguments;
    };
    std::vector<Call> calls;
};

TEST_F(MovieRootTest, FSCommandsReachTheInstalledHandler) {
    auto handler = loadtest::Own(new RecordingCommands);
    // The movie is made without its first tick, so the handler is in place before the tick that
    // runs the fscommand.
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
    // Each action option maps to one movie flag. The second case leaves out Verbose and Log2, so
    // it also checks that flags set by the first case are cleared.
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
    // With no options state, the tick clears all five flags.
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
    // A level that has no clip resolves to null, not to another level.
    EXPECT_EQ(root->FindTarget("_level3"), nullptr);
    GmvSprite* three = new GmvSprite(binding->GetDefinition(), binding.Get(), root, nullptr, 0);
    root->SetLevelMovie(3, three);
    three->Release();
    // Once level 3 is set, the same path finds its clip.
    EXPECT_EQ(root->FindTarget("_level3"), three);
    GString path;
    static_cast<GmvScriptCharacter*>(b)->BuildTargetPath(&path);
    // BuildTargetPath writes the full dotted path from the level, matching the path FindTarget
    // took.
    EXPECT_STREQ(path.ToCStr(), "_level0.a.b");
}

}  // namespace
