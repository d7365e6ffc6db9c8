// Gotos rebuild the display list from the net effect of the skipped frames: characters that
// the skipped frames place and take away again are never made, kept ones are moved in place.
#include "movieplayer/core/GmvPlaceInfo.h"
#include "movieplayer/core/GmvTimelineSnapshot.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/load/GmvControlTags.h"
#include "movieplayer/core/GmvTimelineDef.h"
#include "swf/Records.h"

#include <tuple>

namespace {

using namespace coretest;

// Every movie here starts with two sprite definitions, ids 1 and 2, followed by the test's own
// tags. Gotos on the root timeline are then checked against traces, child identity and matrices.
class TimelineSnapshotTest : public MovieCoreTest {
protected:
    static swf::Tag Show() { return swf::ShowFrameTag(); }
    // A place tag with no character id becomes a move of whatever already sits at the depth (move
    // is set from !id). Every tag starts at a zero translation, so x 0 reads as "as placed".
    static swf::PlaceTag At(uint16_t depth, std::optional<uint16_t> id, const char* name = nullptr) {
        swf::PlaceTag p;
        p.depth = depth;
        p.characterId = id;
        p.move = !id;
        p.matrix = swf::Matrix::Translate(0, 0);
        if (name) p.name = name;
        return p;
    }
    // A move-only PlaceObject2 that changes nothing but the x of the matrix.
    static swf::Tag MoveTo(uint16_t depth, float x) {
        auto p = At(depth, std::nullopt);
        p.matrix = swf::Matrix::Translate(x, 0);
        return swf::PlaceObject2(p, 8);
    }
    // A clip event whose actions are compiled from source, for handlers attached to a placement.
    swf::ClipEvent Event(uint32_t events, const std::string& source) {
        swf::ClipEvent e;
        e.events = events;
        e.actions = Compile(source);
        return e;
    }
    // Sprite 1 keeps still; sprite 2 says when it is made.
    std::vector<swf::Tag> Sprites() {
        return {swf::DefineSprite(1, {Show()}), swf::DefineSprite(2, {Script("trace('made ' + this._name);"), Show()})};
    }
    // The sprite definitions go first so that place tags later in the list can refer to ids 1 and
    // 2.
    std::vector<swf::Tag> With(std::vector<swf::Tag> tags) {
        std::vector<swf::Tag> all = Sprites();
        all.insert(all.end(), tags.begin(), tags.end());
        return all;
    }
    // GotoRootFrame only queues the target frame's actions, so ExecuteAll runs them before the
    // test reads the traces.
    void Goto(uint32_t frame) {
        root->GotoRootFrame(frame);
        root->GetActionQueue().ExecuteAll();
    }
};

// The stop() in frame 0 holds playback there, so Goto(4) skips frames 1 to 3. Their net effect is
// a at x 300 and no b at all.
TEST_F(TimelineSnapshotTest, AForwardGotoMakesNothingThatTheSkippedFramesTakeAwayAgain) {
    // Frame 0: a; frame 1: b (made and traced); frame 2: b removed, a moved; frame 3: a moved
    // again; frame 4: stop.
    ASSERT_TRUE(Play(MovieOf(With({swf::PlaceObject2(At(1, 1, "a"), 8), Script("stop();"), Show(),
                                   swf::PlaceObject2(At(2, 2, "b"), 8), Show(), swf::RemoveObject2(2), MoveTo(1, 100),
                                   Show(), MoveTo(1, 300), Show(), Script("trace('four');"), Show()}))));
    // Taken before the goto, so that afterwards the same object proves a was moved, not remade.
    GmvSprite* a = Child(Root(), "a");
    ASSERT_TRUE(a);
    // Only the goto's own traces remain. "four" comes from the target frame's script, and there is
    // no "made b".
    ClearLog();
    Goto(4);
    EXPECT_EQ(TraceText(), "four") << "b is never made";
    EXPECT_FALSE(Child(Root(), "b"));
    EXPECT_EQ(Child(Root(), "a"), a);
    EXPECT_EQ(a->GetMatrix().GetX(), 300.0f) << "the last move of the skipped frames wins";
}

// Frames 0 to 4, with stop() in frame 4; a is placed in frame 0, b in frame 1, b is removed and a
// moved to x 100 in frame 2, and frame 3 has no tags.
TEST_F(TimelineSnapshotTest, ABackwardGotoMakesNothingThatTheEarlierFramesTakeAwayAgain) {
    ASSERT_TRUE(Play(MovieOf(With({swf::PlaceObject2(At(1, 1, "a"), 8), Show(), swf::PlaceObject2(At(2, 2, "b"), 8),
                                   Show(), swf::RemoveObject2(2), MoveTo(1, 100), Show(), Show(),
                                   Script("stop();"), Show()}))));
    // Four ticks at 12 frames per second carry playback from frame 0 to the stop in frame 4.
    Frames(4);
    ASSERT_EQ(root->GetCurrentRootFrame(), 4u);
    GmvSprite* a = Child(Root(), "a");
    ASSERT_TRUE(a);
    // Moves a to x 50 by hand, so the later checks show that the goto resets the matrix from the
    // timeline rather than leaving it alone.
    a->SetLocalMatrix(GMatrix2D(1, 0, 50, 0, 1, 0));
    ClearLog();
    // Rebuilding frames 0 to 3 places b in frame 1 and removes it again in frame 2, so b is never
    // made. The x 100 of frame 2 is the last move.
    Goto(3);
    EXPECT_EQ(TraceText(), "");
    EXPECT_FALSE(Child(Root(), "b"));
    EXPECT_EQ(Child(Root(), "a"), a) << "kept and moved in place";
    EXPECT_EQ(a->GetMatrix().GetX(), 100.0f);
    // Only frames 0 and 1 count now, so a goes back to x 0, and b, placed by the target frame
    // itself, is created and traces.
    Goto(1);
    EXPECT_EQ(TraceText(), "made b") << "frame 1 itself places b";
    EXPECT_EQ(Child(Root(), "a"), a);
    EXPECT_EQ(a->GetMatrix().GetX(), 0.0f);
}

// Frames: 0 holds a stop(), 1 places b with an unload handler, 2 removes b, and 3 is empty.
// Goto(3) from frame 0 skips both the place and the removal.
TEST_F(TimelineSnapshotTest, ASkippedRemovalOfAClipWithAnUnloadHandlerStillRunsIt) {
    auto b = At(2, 2, "b");
    // The optional clip actions are engaged first, then the unload handler is added to them.
    b.clipActions = swf::ClipActions{};
    b.clipActions->events.push_back(Event(GmvEvent_Unload, "trace('bye ' + this._name);"));
    ASSERT_TRUE(Play(MovieOf(With({Script("stop();"), Show(), swf::PlaceObject2(b, 8), Show(), swf::RemoveObject2(2),
                                   Show(), Show()}))));
    ClearLog();
    Goto(3);
    // The unload handler runs from the unload queue, which is processed here separately from the
    // action queue drained by Goto.
    root->ProcessUnloadQueue();
    // b's own first-frame script was queued for a clip that is gone by the time it would run.
    EXPECT_EQ(TraceText(), "bye b");
    EXPECT_FALSE(Child(Root(), "b"));
}

// a is already present before the skipped range (placed in frame 0), so removing it in frame 2
// must take away a live clip during the jump to frame 3.
TEST_F(TimelineSnapshotTest, ASkippedRemovalTakesAwayWhatWasThereBeforeTheRange) {
    ASSERT_TRUE(Play(MovieOf(With({swf::PlaceObject2(At(1, 1, "a"), 8), Script("stop();"), Show(), Show(),
                                   swf::RemoveObject2(1), Show(), Show()}))));
    ASSERT_TRUE(Child(Root(), "a"));
    Goto(3);
    EXPECT_FALSE(Child(Root(), "a"));
}

// The building rules on their own, with tags read from a movie's frames.
TEST_F(TimelineSnapshotTest, EntriesFollowTheBuildingRules) {
    // Frame 0 holds four control tags: x placed at depth 5, a move of depth 5, a removal at depth
    // 7 where nothing was placed, and an unnamed place at depth 3. A script tag follows them.
    ASSERT_TRUE(Play(MovieOf(With({swf::PlaceObject2(At(5, 1, "x"), 8), MoveTo(5, 10), swf::RemoveObject2(7),
                                   swf::PlaceObject2(At(3, 1), 8), Script("stop();"), Show()}))));
    // Reads the tags of frame 0 back from the root's timeline definition; dropping the action tags
    // leaves exactly the four control tags, in order.
    const GmvExecuteTagList frame = static_cast<GmvTimelineDef*>(Root()->QueryDefinition())->GetFrameTags(0);
    std::vector<GmvExecuteTag*> places;
    for (uint32_t i = 0; i < frame.Count; ++i)
        if (!frame.Tags[i]->IsActionTag()) places.push_back(frame.Tags[i]);
    ASSERT_EQ(places.size(), 4u);

    // Entries come out ordered by depth (3 before 5) even though depth 5 was fed first. Only
    // relative mode keeps the empty removal at depth 7 as a third entry.
    struct Case {
        GmvTimelineSnapshot::Mode mode;
        // depth, kind, flags of the entries in order
        std::vector<std::tuple<int32_t, int, int>> entries;
    };
    const Case cases[] = {
        {GmvTimelineSnapshot::Mode_Absolute, {{3, 0, 0}, {5, 0, 0}}},
        {GmvTimelineSnapshot::Mode_Relative, {{3, 0, 0}, {5, 0, 0}, {7, 3, 2}}},
    };
    for (const Case& c : cases) {
        GmvTimelineSnapshot s(Root(), c.mode);
        for (GmvExecuteTag* t : places) t->AddToSnapshot(&s, 0);
        ASSERT_EQ(s.GetEntries().size(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const GmvSnapshotEntry& e = s.GetEntries()[i];
            EXPECT_EQ(e.depth, std::get<0>(c.entries[i]));
            EXPECT_EQ(e.kind, std::get<1>(c.entries[i]));
            EXPECT_EQ(e.flags, std::get<2>(c.entries[i]));
        }
        // Entry 1 is depth 5, where the place and the later move merged into a single entry.
        const GmvSnapshotEntry& x = s.GetEntries()[1];
        EXPECT_EQ(x.tags[0], places[0]) << "the base tag stays";
        EXPECT_EQ(x.tags[3], places[1]) << "the move sets the matrix";
        EXPECT_EQ(x.tags[2], places[0]) << "and leaves the id";
    }
    {
        // A remove after a move deletes the move entry; in relative mode it leaves a removal.
        GmvTimelineSnapshot s(Root(), GmvTimelineSnapshot::Mode_Relative);
        // A move with no earlier place at its depth makes a Kind_Move entry on its own.
        places[1]->AddToSnapshot(&s, 0);
        ASSERT_EQ(s.GetEntries().size(), 1u);
        EXPECT_EQ(s.GetEntries()[0].kind, GmvSnapshotEntry::Kind_Move);
        // In relative mode the removal replaces the move entry at the same depth rather than
        // dropping it, so the count stays 1.
        s.AddRemove(5);
        ASSERT_EQ(s.GetEntries().size(), 1u);
        EXPECT_EQ(s.GetEntries()[0].kind, GmvSnapshotEntry::Kind_Remove);
        s.AddRemove(5);
        EXPECT_EQ(s.GetEntries().size(), 1u) << "one removal per depth";
        // The place is fed with frame 2, and that frame is stored as the entry's createFrame.
        places[0]->AddToSnapshot(&s, 2);
        ASSERT_EQ(s.GetEntries().size(), 2u) << "a place after a removal follows it";
        EXPECT_EQ(s.GetEntries()[1].kind, GmvSnapshotEntry::Kind_Place);
        EXPECT_EQ(s.GetEntries()[1].createFrame, 2u);
    }
}

}  // namespace
