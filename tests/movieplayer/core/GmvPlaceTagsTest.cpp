// PlaceObject, PlaceObject2 and PlaceObject3 as frames execute them: the place kinds, moves
// against replaces, blend modes, clip actions of old and new files parsed once, and stored
// bodies cut short.
#include "imagefixtures/ImageFixtures.h"
#include "movieplayer/core/GmvClipEventHandlers.h"
#include "movieplayer/core/GmvPlaceInfo.h"
#include "movieplayer/core/GmvTimelineDef.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/image/GmvPNGState.h"
#include "movieplayer/load/GmvControlTags.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvLoadFlags.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "swf/Records.h"

namespace {

using namespace coretest;

// Each test builds a movie from swf records, plays it through the fixture, and then reads back
// either the stored place tags of the root's frame 0 or the instances they produced on the display
// list.
class PlaceTagsTest : public MovieCoreTest {
protected:
    // Builds the place record that the tag writers take. A null id leaves characterId empty, so
    // the tag names no character. Setting move asks the tag to change what already sits at the
    // depth. The name is copied only when one is given.
    static swf::PlaceTag At(uint16_t depth, std::optional<uint16_t> id, bool move = false, const char* name = nullptr) {
        swf::PlaceTag p;
        p.depth = depth;
        p.characterId = id;
        p.move = move;
        if (name) p.name = name;
        return p;
    }
    // Builds one clip event whose actions are compiled from source for the given file version. The
    // key is stored as the record's key code, and only the key-press test below checks it.
    swf::ClipEvent Event(uint32_t events, const std::string& source, uint8_t version, uint8_t key = 0) {
        swf::ClipEvent e;
        e.events = events;
        e.keyCode = key;
        e.actions = Compile(source, version);
        return e;
    }
    // The place tags frame 0 of the root holds, in order.
    std::vector<GmvPlaceObject2Tag*> PlaceTags() {
        std::vector<GmvPlaceObject2Tag*> out;
        const GmvExecuteTagList tags = binding->GetDefinition()->GetFrameTags(0);
        // The dynamic_cast skips every tag that is not a GmvPlaceObject2Tag. PlaceObject3 tags
        // pass it as well: the first test counts four tags from three PlaceObject2 tags and one
        // PlaceObject3.
        for (uint32_t i = 0; i < tags.Count; ++i)
            if (auto* p = dynamic_cast<GmvPlaceObject2Tag*>(tags.Tags[i])) out.push_back(p);
        return out;
    }
};

TEST_F(PlaceTagsTest, PlaceKindsOfTheThreeTags) {
    // The PlaceObject3 names character 1 at depth 3 with move set, so it is a replace like the
    // third tag, and it adds a blend mode.
    auto three = At(3, 1, true);
    three.blendMode = 15;
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::PlaceObject2(At(1, 1), 8),
                              swf::PlaceObject2(At(1, std::nullopt, true), 8), swf::PlaceObject2(At(1, 1, true), 8),
                              swf::PlaceObject3(three), swf::ShowFrameTag()})));
    const std::vector<GmvPlaceObject2Tag*> tags = PlaceTags();
    ASSERT_EQ(tags.size(), 4u);
    // The kind follows from move and character together: a character without move adds, move
    // without a character moves the instance in place, and both together replace it.
    const uint32_t kinds[] = {GmvPlaceInfo::Place_Add, GmvPlaceInfo::Place_Move, GmvPlaceInfo::Place_Replace,
                              GmvPlaceInfo::Place_Replace};
    // Presence: 1 move, 2 character, 0x80 the third tag's blend mode from its second byte.
    const uint32_t flags[] = {0x2, 0x1, 0x3, 0x83};
    for (size_t i = 0; i < tags.size(); ++i) {
        EXPECT_EQ(tags[i]->GetPlaceType(), kinds[i]) << i;
        EXPECT_EQ(tags[i]->GetPlaceFlags(), flags[i]) << i;
    }
    GmvPlaceInfo info;
    // ReadPlaceInfo decodes the stored body of the fourth tag against the root, and the depth and
    // blend-mode flag come back from that tag alone.
    ASSERT_TRUE(tags[3]->ReadPlaceInfo(&info, Root()));
    EXPECT_EQ(info.blendMode, 1);
    EXPECT_TRUE(info.flags & GmvPlaceInfo::Has_BlendMode);
    EXPECT_EQ(info.depth, 3);
}

TEST_F(PlaceTagsTest, PlaceObject3FiltersComeWithThePlaceRecord) {
    auto with = At(1, 1, false, "f");
    // Two filters, so the reader must walk past both filter records to reach the blend mode that
    // follows them in the body.
    with.filters = std::vector<swf::Filter>{swf::Filter::Blur(0x40000, 0x20000),
                                            swf::Filter::Glow({255, 0, 0, 255}, 0x10000, 0x10000, 0x100)};
    with.blendMode = 3;
    auto none = At(2, 1, false, "n");
    // An engaged but empty filter list, which the test keeps apart from having no list at all.
    none.filters = std::vector<swf::Filter>{};
    none.blendMode = 0;
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::PlaceObject3(with),
                              swf::PlaceObject3(none), swf::ShowFrameTag()})));
    const std::vector<GmvPlaceObject2Tag*> tags = PlaceTags();
    ASSERT_EQ(tags.size(), 2u);
    GmvPlaceInfo info;
    ASSERT_TRUE(tags[0]->ReadPlaceInfo(&info, Root()));
    ASSERT_TRUE(info.flags & GmvPlaceInfo::Has_Filters);
    ASSERT_TRUE(info.filters.Get());
    ASSERT_EQ(info.filters->Count, 2u);
    EXPECT_EQ(info.filters->Filters[0].GetType(), 1) << "blur";
    EXPECT_EQ(info.filters->Filters[1].GetType(), 2) << "glow";
    EXPECT_EQ(info.blendMode, 3) << "the blend mode after the list is still found";
    GmvPlaceInfo empty;
    ASSERT_TRUE(tags[1]->ReadPlaceInfo(&empty, Root()));
    EXPECT_FALSE(empty.flags & GmvPlaceInfo::Has_Filters) << "an empty list gives no filters";
    EXPECT_FALSE(empty.filters.Get());
    // Both tags placed their instance whatever their filter lists held.
    EXPECT_TRUE(Child(Root(), "f") && Child(Root(), "n"));
}

TEST_F(PlaceTagsTest, MoveKeepsTheInstanceAndReplaceMakesANewOne) {
    // A move with no character keeps whatever sits at depth 1 and changes only its matrix, here to
    // an x of 200.
    auto moved = At(1, std::nullopt, true);
    moved.matrix = swf::Matrix::Translate(200, 0);
    // A move that names character 4 at depth 2, where character 1 sits, replaces that instance.
    auto replaced = At(2, 4, true);
    // The script stops the root on frame 0, so the move and the replace on frame 1 run only when
    // GotoRootFrame(1) is called.
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::DefineSprite(4, {swf::ShowFrameTag()}),
                              swf::PlaceObject2(At(1, 1, false, "m"), 8), swf::PlaceObject2(At(2, 1, false, "r"), 8),
                              Script("stop();"), swf::ShowFrameTag(), swf::PlaceObject2(moved, 8),
                              swf::PlaceObject2(replaced, 8), swf::ShowFrameTag()})));
    GmvSprite* m = Child(Root(), "m");
    GmvSprite* r = Child(Root(), "r");
    ASSERT_TRUE(m && r);
    // The extra reference keeps r readable after the replace takes it off the display list, so its
    // unloaded state can still be checked. It is dropped at the end.
    r->AddRef();
    root->GotoRootFrame(1);
    // The same pointer comes back, so the move kept both the instance and its name.
    EXPECT_EQ(Child(Root(), "m"), m);
    EXPECT_EQ(m->GetMatrix().GetX(), 200.0f);
    GmvCharacter* now = Root()->GetDisplayList().GetCharacterAtDepth(2);
    ASSERT_TRUE(now);
    EXPECT_NE(now, r);
    EXPECT_EQ(now->GetId(), 4u);
    EXPECT_TRUE(r->HasStateFlag(GmvCharacter::State_Unloaded));
    r->Release();
}

TEST_F(PlaceTagsTest, AnotherIdAtAnOccupiedDepthGoesBelow) {
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::DefineSprite(2, {swf::ShowFrameTag()}),
                              swf::PlaceObject2(At(1, 1), 8), swf::PlaceObject2(At(1, 2), 8), swf::ShowFrameTag()})));
    // Both characters stay at depth 1. The one placed second is expected at index 0, below the
    // earlier one.
    const GmvDepthList& list = Root()->GetDisplayList();
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetAt(0)->GetId(), 2u);
    EXPECT_EQ(list.GetAt(1)->GetId(), 1u);
}

TEST_F(PlaceTagsTest, ClipActionsOfOldAndNewFiles) {
    // The same two handlers are written into a version 5 file and a version 6 file. The version
    // class each tag reports is expected to differ between them.
    for (uint8_t version : {5, 6}) {
        auto p = At(1, 1, false, "c");
        p.clipActions = swf::ClipActions{};
        p.clipActions->events.push_back(Event(GmvEvent_Load, "trace('loaded');", version));
        p.clipActions->events.push_back(Event(GmvEvent_EnterFrame, "trace('entered');", version));
        // The log is cleared before each Play, so each version's trace text holds only its own
        // handlers.
        ClearLog();
        ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::PlaceObject2(p, version),
                                  swf::ShowFrameTag(), swf::ShowFrameTag()},
                                 version)));
        // After one more frame the log must hold the load handler's line before the enter-frame
        // handler's line.
        Frames(1);
        EXPECT_EQ(TraceText(), "loaded|entered") << int(version);
        auto tags = PlaceTags();
        ASSERT_EQ(tags.size(), 1u);
        EXPECT_EQ(tags[0]->GetVersionClass(), version < 6 ? 3u : 6u);
    }
}

TEST_F(PlaceTagsTest, ClipActionsAreParsedOnce) {
    auto p = At(1, 1, false, "c");
    p.clipActions = swf::ClipActions{};
    p.clipActions->events.push_back(Event(GmvEvent_Load, "trace('x');", 8));
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::PlaceObject2(p, 8),
                              swf::ShowFrameTag()})));
    auto tags = PlaceTags();
    ASSERT_EQ(tags.size(), 1u);
    // A nonzero slot after the frame ran shows the clip actions were already parsed by then.
    const uint32_t slot = tags[0]->GetClipActionSlot();
    EXPECT_NE(slot, 0u);
    GmvPlaceInfo first, second;
    ASSERT_TRUE(tags[0]->ReadPlaceInfo(&first, Root()));
    ASSERT_TRUE(tags[0]->ReadPlaceInfo(&second, Root()));
    // Both reads give the same clipActions pointer and leave the slot unchanged, so the second
    // read reuses the first parse instead of parsing again.
    EXPECT_EQ(first.clipActions, second.clipActions);
    EXPECT_EQ(tags[0]->GetClipActionSlot(), slot);
    ASSERT_TRUE(first.clipActions);
    EXPECT_EQ(first.clipActions->GetRecords().size(), 1u);
}

TEST_F(PlaceTagsTest, KeyPressHandlersAnswerTheirKeyOnly) {
    auto p = At(1, 1, false, "c");
    p.clipActions = swf::ClipActions{};
    // Key code 13 is stored with the handler. The loop below fires 13 and then 32, and only the
    // first may trace.
    p.clipActions->events.push_back(Event(GmvEvent_KeyPress, "trace('enter');", 8, 13));
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::PlaceObject2(p, 8),
                              Script("stop();"), swf::ShowFrameTag()})));
    GmvSprite* c = Child(Root(), "c");
    ASSERT_TRUE(c);
    ClearLog();
    for (uint16_t key : {uint16_t(13), uint16_t(32)}) {
        GmvEventDesc e(GmvEvent_KeyPress);
        e.keyCode = key;
        c->ExecuteEvent(e);
    }
    EXPECT_EQ(TraceText(), "enter");
}

TEST_F(PlaceTagsTest, CutBodiesPlaceWhatTheyNameAndStopTheirHandlers) {
    // A name without its terminating zero.
    swf::Tag cutName = swf::PlaceObject2(At(1, 1, false, "abc"), 8);
    // pop_back drops the body's last byte. Nothing follows the name in this tag, so that byte is
    // the name's terminator.
    cutName.body.pop_back();
    // A clip-action record longer than the tag.
    auto p = At(2, 1, false, "long");
    p.clipActions = swf::ClipActions{};
    p.clipActions->events.push_back(Event(GmvEvent_Load, "trace('fine');", 8));
    swf::ClipEvent bad = Event(GmvEvent_EnterFrame, "trace('never');", 8);
    // A declared length of 5000 bytes runs past the end of the tag. This enter-frame handler is
    // expected never to trace, while the load handler before it still does.
    bad.length = 5000;
    p.clipActions->events.push_back(bad);
    // A clip-action list without its terminating event word.
    auto q = At(3, 1, false, "open");
    q.clipActions = swf::ClipActions{};
    q.clipActions->events.push_back(Event(GmvEvent_Load, "trace('open');", 8));
    // Setting terminate to false leaves out the zero event word that closes the list.
    q.clipActions->terminate = false;
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), cutName, swf::PlaceObject2(p, 8),
                              swf::PlaceObject2(q, 8), Script("stop();"), swf::ShowFrameTag()})));
    Frames(1);
    EXPECT_TRUE(Root()->GetDisplayList().GetCharacterAtDepth(1)) << "placed without the cut name";
    EXPECT_TRUE(Child(Root(), "long"));
    EXPECT_TRUE(Child(Root(), "open"));
    // Only the two load handlers run: the overrunning record is dropped, and the unterminated list
    // still yields its one record.
    EXPECT_EQ(TraceText(), "fine|open");
    EXPECT_TRUE(log->Has(17, "clip actions run past the end of the tag")) << log->All();
    EXPECT_TRUE(log->Has(17, "clip actions have no terminating event word")) << log->All();
}

TEST_F(PlaceTagsTest, ThePlainPlaceObjectGivesItsColourTransformOnlyWhenItHasOne) {
    swf::CxForm tint;
    tint.hasMult = true;
    // A multiplier of 128 is expected to come out as a red factor of 0.5, that is 128 / 256.
    tint.mult[0] = 128;
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}),
                              swf::PlaceObject(1, 1, swf::Matrix::Translate(20, 0)),
                              swf::PlaceObject(1, 2, swf::Matrix::Translate(40, 0), tint), swf::ShowFrameTag()})));
    const GmvExecuteTagList tags = binding->GetDefinition()->GetFrameTags(0);
    std::vector<uint32_t> flags;
    // Only the plain PlaceObject tags are gathered here, through their own class
    // GmvPlaceObjectTag.
    for (uint32_t i = 0; i < tags.Count; ++i)
        if (auto* p = dynamic_cast<GmvPlaceObjectTag*>(tags.Tags[i])) flags.push_back(p->GetPlaceFlags());
    // The tinted tag's flags are the plain tag's 7 plus 8, a bit that appears only when the tag
    // carries a colour transform.
    EXPECT_EQ(flags, (std::vector<uint32_t>{7, 15}));
    ASSERT_EQ(Root()->GetDisplayList().GetCount(), 2u);
    // Index 1 holds the tinted instance. Its red factor is read from the colour matrix's first
    // entry.
    EXPECT_EQ(Root()->GetDisplayList().GetAt(1)->GetColorTransform().M[0][0], 0.5f);
}

TEST_F(PlaceTagsTest, AnImageMoviePlacesItsImageOnceAndKeepsItOnItsOnlyFrame) {
    // The loader is given PNG decoding and an image maker so that an image file can be loaded as a
    // movie. The local references are released once the states are assigned.
    auto* png = new GmvPNGState;
    auto* maker = new GmvImageMaker(true);
    loader->AssignState(State_PNG, png);
    loader->AssignState(State_ImageMaker, maker);
    png->Release();
    maker->Release();
    // The opener serves an 8 by 4 gradient PNG under the name that LoadMovie asks for.
    opener->files["pic.png"] = fixtures::MakePng(fixtures::Gradient(8, 4));
    binding = loader->LoadMovie("pic.png", 3 | LoadFlag_ImageFiles);
    ASSERT_TRUE(binding) << log->All();
    root = GmvMovieRoot::CreateInstance(binding.Get(), true);
    ASSERT_TRUE(root);
    // Right after the root is created, the display list already holds the image at depth 1 as
    // character 1.
    const GmvDepthList& list = Root()->GetDisplayList();
    ASSERT_EQ(list.GetCount(), 1u);
    GmvCharacter* image = list.GetAt(0);
    EXPECT_EQ(image->GetId(), 1u);
    EXPECT_EQ(image->GetDepth(), 1);
    EXPECT_FALSE(image->IsScriptCharacter()) << "the image's shape, nameless";
    // After three frame advances and a jump back to frame 0, the single-frame timeline must still
    // show the same instance rather than place a new one.
    Frames(3);
    root->GotoRootFrame(0);
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetAt(0), image) << "the timeline keeps what it placed";
}

}  // namespace
