// Clips playing their timelines in a real movie root: frame scripts and their order,
// looping, stopping, gotos, removal of timeline children, parking for onUnload.
#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvPlaceInfo.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "swf/Records.h"

namespace {

using namespace coretest;

// Helpers that build a frame break and a version 8 PlaceObject2, with a name only when one is
// given.
class SpriteTimelineTest : public MovieCoreTest {
protected:
    static swf::Tag Show() { return swf::ShowFrameTag(); }
    static swf::Tag Place(uint16_t id, uint16_t depth, const char* name = nullptr) {
        swf::PlaceTag p;
        p.depth = depth;
        p.characterId = id;
        p.matrix = swf::Matrix::Translate(0, 0);
        if (name) p.name = name;
        return swf::PlaceObject2(p, 8);
    }
};

// Play runs frame 0, and each Frames(1) advances one frame. Wrapping back to frame 0 sets the
// looped flag while the root keeps playing.
TEST_F(SpriteTimelineTest, TheRootPlaysItsFramesAndLoops) {
    ASSERT_TRUE(Play(MovieOf({Script("trace('f1');"), Show(), Script("trace('f2');"), Show()})));
    EXPECT_EQ(TraceText(), "f1");
    EXPECT_EQ(root->GetCurrentRootFrame(), 0u);
    Frames(1);
    EXPECT_EQ(TraceText(), "f1|f2");
    EXPECT_FALSE(root->HasRootLooped());
    Frames(1);
    EXPECT_EQ(TraceText(), "f1|f2|f1");
    EXPECT_TRUE(root->HasRootLooped());
    EXPECT_EQ(root->GetRootPlayState(), MovieImpl::Play_Playing);
}

// With one frame, the first wrap stops the root, so the script traces once in three frames.
TEST_F(SpriteTimelineTest, AOneFrameClipStopsAfterItsFirstWrap) {
    ASSERT_TRUE(Play(MovieOf({Script("trace('only');"), Show()})));
    Frames(3);
    EXPECT_EQ(TraceText(), "only");
    EXPECT_EQ(root->GetRootPlayState(), MovieImpl::Play_Stopped);
    EXPECT_TRUE(root->HasRootLooped());
}

TEST_F(SpriteTimelineTest, FrameOneChildrenGoOnEachWrapOfATwoFrameLoop) {
    // Sprite 2 is placed in frame 2 only; frame 1 keeps sprite 1.
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {Show()}), swf::DefineSprite(2, {Show()}),
                              Place(1, 1, "keep"), Show(), Place(2, 2, "later"), Show()})));
    GmvSprite* keep = Child(Root(), "keep");
    ASSERT_TRUE(keep);
    EXPECT_FALSE(Child(Root(), "later"));
    Frames(1);
    GmvSprite* later = Child(Root(), "later");
    ASSERT_TRUE(later);
    // The create frame is the 0-based frame where the clip was placed.
    EXPECT_EQ(later->GetCreateFrame(), 1u);
    Frames(1);
    EXPECT_EQ(Child(Root(), "keep"), keep) << "frame 1's child is kept, not made again";
    EXPECT_FALSE(Child(Root(), "later"));
    Frames(1);
    EXPECT_TRUE(Child(Root(), "later"));
}

TEST_F(SpriteTimelineTest, GotosGoBackwardForwardAndNowhere) {
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {Show()}), Place(1, 1, "a"), Script("trace('one');"), Show(),
                              Place(1, 2, "b"), Script("trace('two');"), Show(), Script("trace('three');"),
                              Show()})));
    Frames(2);
    EXPECT_EQ(root->GetCurrentRootFrame(), 2u);
    ASSERT_TRUE(Child(Root(), "b"));
    ClearLog();
    // Going back rebuilds frame 0: its actions run, b placed in frame 1 is removed, and the root
    // stops.
    root->GotoRootFrame(0);
    root->GetActionQueue().ExecuteAll();
    EXPECT_EQ(root->GetCurrentRootFrame(), 0u);
    EXPECT_EQ(TraceText(), "one");
    EXPECT_TRUE(Child(Root(), "a"));
    EXPECT_FALSE(Child(Root(), "b")) << "children after the first frame go";
    EXPECT_EQ(root->GetRootPlayState(), MovieImpl::Play_Stopped);
    ClearLog();
    root->GotoRootFrame(0);
    root->GetActionQueue().ExecuteAll();
    EXPECT_EQ(TraceText(), "") << "a goto to the current frame executes nothing";
    // From 0 to 2, frame 1's placement of b is replayed but its trace is not; only frame 2's
    // actions run.
    root->GotoRootFrame(2);
    root->GetActionQueue().ExecuteAll();
    EXPECT_EQ(TraceText(), "three") << "skipped frames place but run no actions";
    EXPECT_TRUE(Child(Root(), "b"));
    ClearLog();
    // The goto is clamped, so it lands on index 2 of three frames.
    root->GotoRootFrame(40);
    EXPECT_EQ(root->GetCurrentRootFrame(), 2u) << "a goto past the end lands on the last frame";
}

// A clip inside its movie has every frame its sprite definition declares (the definition is
// read whole); frames the tag left out are empty. Only a movie that is still loading holds at
// its last loaded frame.
TEST_F(SpriteTimelineTest, AClipHasEveryFrameItsDefinitionDeclares) {
    // The sprite declares five frames and holds two.
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag(), swf::ShowFrameTag()}, 5),
                              Place(1, 1, "c"), Script("stop();"), Show()})));
    GmvSprite* c = Child(Root(), "c");
    ASSERT_TRUE(c);
    ASSERT_EQ(c->GetFrameCount(), 5u);
    ASSERT_EQ(c->GetLoadedFrameCount(), 5u);
    // Frames(3) from 0 reaches 3; two more reach 5, which wraps to 0.
    Frames(3);
    EXPECT_EQ(c->QueryCurrentFrame(), 3) << "the empty frames play too";
    EXPECT_FALSE(c->HasLooped());
    Frames(2);
    EXPECT_EQ(c->QueryCurrentFrame(), 0);
    EXPECT_TRUE(c->HasLooped());
    c->JumpToFrame(4);
    EXPECT_EQ(c->QueryCurrentFrame(), 4);
    c->JumpToFrame(9);
    EXPECT_EQ(c->QueryCurrentFrame(), 4) << "a goto past the frames lands on the last one";
}

TEST_F(SpriteTimelineTest, GotoLabeledFrameFindsLabelsAndLogsUnknownOnes) {
    ASSERT_TRUE(Play(MovieOf({Show(), swf::FrameLabel("here"), Show(), Show()})));
    // The label is on frame index 1, and the offset of 1 moves the goto on to index 2.
    EXPECT_TRUE(root->GotoLabeledFrame("here", 1));
    EXPECT_EQ(root->GetCurrentRootFrame(), 2u);
    EXPECT_FALSE(root->GotoLabeledFrame("nowhere", 0));
    EXPECT_TRUE(log->Has(16, "Error: MovieImpl::GotoLabeledFrame('nowhere') unknown label\n")) << log->All();
}

// stop() halts frame advance, yet onEnterFrame fires on each of the two frames.
TEST_F(SpriteTimelineTest, AStoppedClipStillGetsOnEnterFrame) {
    ASSERT_TRUE(Play(MovieOf({Script("stop(); var n = 0; this.onEnterFrame = function() { trace('tick ' + (++n)); };"),
                              Show(), Show()})));
    Frames(2);
    EXPECT_EQ(TraceText(), "tick 1|tick 2");
    EXPECT_EQ(root->GetCurrentRootFrame(), 0u);
}

// The endless loop is cut off, the rest of its script is lost, and frame 1 still runs.
TEST_F(SpriteTimelineTest, AFrameScriptThatNeverEndsLosesItsEntryAndTheNextFrameRuns) {
    ASSERT_TRUE(Play(MovieOf({Script("trace('before'); while (true) {}"), Show(), Script("trace('next');"), Show()})));
    Frames(1);
    EXPECT_EQ(TraceText(), "before|next");
}

TEST_F(SpriteTimelineTest, CallFrameRunsAnotherFramesActionsAndUnknownFramesAreLogged) {
    ASSERT_TRUE(Play(MovieOf({Script("stop();"), Show(), Script("trace('called');"), Show()})));
    ClearLog();
    // Frame index 1's actions run while the root stays on frame 0.
    Root()->CallFrame(1);
    EXPECT_EQ(TraceText(), "called");
    EXPECT_EQ(root->GetCurrentRootFrame(), 0u);
    Root()->CallFrame(9);
    EXPECT_TRUE(log->Has(16, "Error: _level0, CallFrame('9') - unknown frame\n")) << log->All();
}

TEST_F(SpriteTimelineTest, TimelineAndScriptDepths) {
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {Show()}), Place(1, 1, "t"), Show()})));
    GmvSprite* t = Child(Root(), "t");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetDepth(), 1);
    GmvPlaceInfo place;
    place.characterId = 1;
    // Script depth 0 maps to internal depth 16384. A place with flags 0, not Add_Timeline, is not
    // controlled by the timeline.
    place.depth = GmvSprite::ScriptDepthToInternal(0);
    GmvCharacter* s = Root()->AddDisplayObject(place, root->GetStrings()->Intern("s"), nullptr, nullptr, -1, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetDepth(), 16384);
    EXPECT_FALSE(s->QueryTimelineControl()) << "script placements leave the timeline";
}

// Character 77 was never defined, so nothing is placed and the error is logged at level 16.
TEST_F(SpriteTimelineTest, AnUnknownCharacterIsLogged) {
    ASSERT_TRUE(Play(MovieOf({Place(77, 1, "x"), Show()})));
    EXPECT_TRUE(log->Has(16, "_level0, GmvSprite::AddDisplayObject(): unknown cid = 77\n")) << log->All();
}

}  // namespace
