// The control, sprite and movie-wide tag loaders of the default table, on movies written by
// the SWF writer.
#include "movieplayer/load/GmvTagLoaders.h"

#include "movieplayer/core/GmvSpriteDefinition.h"
#include "movieplayer/load/GmvControlTags.h"
#include "movieplayer/load/GmvMediaSupport.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/LoadTestSupport.h"

namespace {

using namespace loadtest;

// Keeps one LoadHarness for the whole test, so the definitions and frame tags that Load returns
// stay valid until TearDown resets it before the base teardown.
class TagLoaders : public LoadTest {
protected:
    void TearDown() override {
        h.reset();
        LoadTest::TearDown();
    }
    // Loads the movie through the default table; the harness stays for the test.
    GmvMovieLoadData* Load(std::vector<swf::Tag> tags, uint8_t version = 8) {
        // FWS is the uncompressed signature.
        swf::Movie m = MovieOf(swf::Signature::FWS, std::move(tags));
        m.version = version;
        // Load reuses the harness unless the test reset it, which is why the version loop below
        // resets it before each load.
        if (!h) h = std::make_unique<LoadHarness>();
        return h->Load(Build(m));
    }
    template <class T>
    T* FrameTag(GmvMovieLoadData* d, uint32_t frame, uint32_t index) {
        GmvExecuteTagList list = d->GetFramePlaylist(frame);
        // An index past the frame's count or a tag of another type gives nullptr, which the
        // callers' assertions catch.
        return index < list.Count ? dynamic_cast<T*>(list.Tags[index]) : nullptr;
    }
    GmvSpriteDefinition* Sprite(GmvMovieLoadData* d, uint32_t id) {
        GmvResourceHandle handle;
        // Gives nullptr when the id is unbound or names something other than a sprite.
        if (!d->GetResourceHandle(&handle, id)) return nullptr;
        return dynamic_cast<GmvSpriteDefinition*>(handle.GetResource());
    }
    std::unique_ptr<LoadHarness> h;
};

TEST_F(TagLoaders, PlaceObjectKeepsItsBodyAndFindsItsColourTransform) {
    swf::Matrix moved;
    moved.translateX = 200;
    swf::CxForm cx;
    cx.hasAdd = true;
    cx.add[0] = 10;
    GmvMovieLoadData* d = Load({swf::PlaceObject(3, 9, moved), swf::PlaceObject(4, 10, moved, cx), swf::ShowFrameTag()});
    auto* plain = FrameTag<GmvPlaceObjectTag>(d, 0, 0);
    auto* tinted = FrameTag<GmvPlaceObjectTag>(d, 0, 1);
    ASSERT_TRUE(plain && tinted) << h->log->All();
    EXPECT_EQ(plain->GetCharacterId(), 3);
    EXPECT_EQ(plain->GetDepth(), 9);
    EXPECT_FALSE(plain->HasColorTransform());
    EXPECT_EQ(tinted->GetDepth(), 10);
    EXPECT_TRUE(tinted->HasColorTransform());
    const std::vector<uint8_t> body = swf::PlaceObject(4, 10, moved, cx).body;
    ASSERT_EQ(tinted->GetLength(), body.size());
    // The tinted tag's stored data equals the tag body byte for byte.
    EXPECT_TRUE(std::equal(body.begin(), body.end(), tinted->GetData()));
}

TEST_F(TagLoaders, PlaceObject2WithClipActionsGetsAZeroSlotBehindItsFlags) {
    swf::PlaceTag p;
    p.depth = 7;
    p.characterId = 1;
    p.matrix = swf::Matrix{};
    p.clipActions = swf::ClipActions{};
    GmvMovieLoadData* d = Load({swf::PlaceObject2(p, 8), swf::ShowFrameTag()});
    auto* t = FrameTag<GmvPlaceObject2Tag>(d, 0, 0);
    ASSERT_TRUE(t) << h->log->All();
    const std::vector<uint8_t> body = swf::PlaceObject2(p, 8).body;
    // The stored data is the body with four zero bytes put in after the flags byte: 0x86, the zero
    // slot, then the body from its second byte, starting with depth 7 as 7, 0.
    ASSERT_EQ(t->GetLength(), body.size() + 4);
    const uint8_t* s = t->GetData();
    EXPECT_EQ(std::vector<uint8_t>(s, s + 7), (std::vector<uint8_t>{0x86, 0, 0, 0, 0, 7, 0}));
    EXPECT_TRUE(std::equal(body.begin() + 1, body.end(), s + 5));
    EXPECT_EQ(t->GetDepth(), 7);
    EXPECT_EQ(t->GetClipActionSlot(), 0u);
}

TEST_F(TagLoaders, PlaceObject2RecordsFollowTheFileVersion) {
    swf::PlaceTag p;
    p.depth = 2;
    p.characterId = 1;
    const struct {
        uint8_t version;
        uint32_t versionClass;
    } cases[] = {{5, 3}, {6, 6}, {8, 6}};
    for (const auto& c : cases) {
        h.reset();
        GmvMovieLoadData* d = Load({swf::PlaceObject2(p, c.version), swf::ShowFrameTag()}, c.version);
        auto* t = FrameTag<GmvPlaceObject2Tag>(d, 0, 0);
        ASSERT_TRUE(t) << int(c.version);
        EXPECT_EQ(t->GetVersionClass(), c.versionClass) << int(c.version);
        EXPECT_EQ(t->GetDepth(), 2);
        EXPECT_EQ(t->GetLength(), swf::PlaceObject2(p, c.version).body.size());
    }
}

// The first flags byte stays at 0, the four slot bytes take 1..4, and the depth is still found
// after the second flags byte.
TEST_F(TagLoaders, PlaceObject3KeepsItsDepthAfterBothFlagBytes) {
    swf::PlaceTag p;
    p.depth = 12;
    p.characterId = 1;
    p.clipActions = swf::ClipActions{};
    GmvMovieLoadData* d = Load({swf::PlaceObject3(p), swf::ShowFrameTag()});
    auto* t = FrameTag<GmvPlaceObject3Tag>(d, 0, 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetData()[0], 0x82);
    EXPECT_EQ(t->GetData()[5], 0x00);  // the second flags byte, moved behind the slot
    EXPECT_EQ(t->GetDepth(), 12);
}

TEST_F(TagLoaders, RemovalsAndTheBackgroundColourBecomeFrameTags) {
    GmvMovieLoadData* d = Load({swf::RemoveObject(4, 5), swf::RemoveObject2(6),
                                swf::SetBackgroundColor(swf::Rgba{0x12, 0x34, 0x56, 255}), swf::ShowFrameTag()});
    auto* r1 = FrameTag<GmvRemoveObjectTag>(d, 0, 0);
    auto* r2 = FrameTag<GmvRemoveObject2Tag>(d, 0, 1);
    auto* bg = FrameTag<GmvSetBackgroundColorTag>(d, 0, 2);
    ASSERT_TRUE(r1 && r2 && bg);
    EXPECT_EQ(r1->CharacterId, 4);
    EXPECT_EQ(r1->Depth, 5);
    EXPECT_EQ(r2->Depth, 6);
    EXPECT_EQ(bg->Color.Red, 0x12);
    EXPECT_EQ(bg->Color.Green, 0x34);
    EXPECT_EQ(bg->Color.Blue, 0x56);
}

TEST_F(TagLoaders, AnExportOfAnIdDefinedLaterFails) {
    GmvMovieLoadData* d = Load({swf::ExportAssets({{5, "early"}}), swf::DefineSprite(5, {swf::ShowFrameTag()}),
                                swf::ExportAssets({{5, "late"}}), swf::ShowFrameTag()});
    // When the first export is read, id 5 is not yet defined, so the export is logged at level 16
    // and dropped. The second export follows the sprite and resolves.
    EXPECT_TRUE(h->log->Has(16, "Export error: don't know how to export GmvResource 'early'\n")) << h->log->All();
    GmvResourceHandle handle;
    EXPECT_FALSE(d->GetExportedResource(GString("early"), &handle));
    EXPECT_TRUE(d->GetExportedResource(GString("late"), &handle));
}

TEST_F(TagLoaders, ImportsMakeARecordAndAnInitActionTagEvenWithoutSymbols) {
    GmvMovieLoadData* d = Load({swf::ImportAssets2("lib.swf", {}), swf::ShowFrameTag(),
                                swf::ImportAssets("other.swf", {{30, "a"}, {31, "b"}}), swf::ShowFrameTag()});
    ASSERT_EQ(d->GetImportCount(), 2u);
    GmvImportRecord* first = d->GetFirstImport();
    EXPECT_STREQ(first->Url.ToCStr(), "lib.swf");
    EXPECT_EQ(first->Symbols.GetSize(), 0u);
    EXPECT_EQ(first->Frame, 0u);
    GmvImportRecord* second = first->Next;
    ASSERT_TRUE(second);
    EXPECT_EQ(second->ImportIndex, 1u);
    EXPECT_EQ(second->Frame, 1u);
    ASSERT_EQ(second->Symbols.GetSize(), 2u);
    EXPECT_STREQ(second->Symbols[1].Name.ToCStr(), "b");
    EXPECT_EQ(second->Symbols[1].Id, 31u);
    GmvResourceHandle handle;
    ASSERT_TRUE(d->GetResourceHandle(&handle, 31));
    EXPECT_TRUE(handle.IsIndex());
    // An imported id is bound by index to the bind slot of its symbol, not to a resource.
    EXPECT_EQ(handle.GetBindIndex(), second->Symbols[1].BindIndex);
    GmvExecuteTagList init;
    // An import with no symbols still adds an init action tag for its frame, holding its import
    // index.
    ASSERT_TRUE(d->GetInitActionPlaylist(0, &init));
    ASSERT_EQ(init.Count, 1u);
    auto* t = dynamic_cast<GmvImportExecuteTag*>(init.Tags[0]);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->ImportIndex, 0u);
}

TEST_F(TagLoaders, ACountLongerThanItsTagIsReadNoFurtherAndTheLoadGoesOn) {
    // The counts 40 and 500 exceed the entries written. Each loader stops at its tag's end and
    // logs the tag's type (56, 57). The import is not recorded, and the label after it still
    // loads.
    GmvMovieLoadData* d = Load({swf::ExportAssets({{5, "x"}}, 40), swf::ImportAssets("a.swf", {{1, "y"}}, 500),
                                swf::FrameLabel("after"), swf::ShowFrameTag()});
    EXPECT_EQ(h->State(), GmvMovieLoadData::Load_Loaded) << h->log->All();
    EXPECT_TRUE(h->log->Has(16, "tag 56 at offset")) << h->log->All();
    EXPECT_TRUE(h->log->Has(16, "tag 57 at offset")) << h->log->All();
    EXPECT_EQ(d->GetImportCount(), 0u);
    uint32_t frame = 9;
    EXPECT_TRUE(d->GetLabeledFrame("after", &frame));
}

TEST_F(TagLoaders, AFrameLabelInsideASpriteLabelsTheSpritesFrame) {
    GmvMovieLoadData* d = Load({swf::DefineSprite(8, {swf::ShowFrameTag(), swf::FrameLabel("inner"),
                                                       swf::ShowFrameTag()}),
                                swf::FrameLabel("outer"), swf::ShowFrameTag()});
    GmvSpriteDefinition* sprite = Sprite(d, 8);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->GetResourceId(), 8u);
    uint32_t frame = 9;
    EXPECT_TRUE(sprite->GetLabeledFrame("inner", &frame, false));
    // The inner label follows one ShowFrame of the sprite, so it names sprite frame 1, and the
    // root timeline does not see it.
    EXPECT_EQ(frame, 1u);
    EXPECT_FALSE(d->GetLabeledFrame("inner", &frame));
    EXPECT_TRUE(d->GetLabeledFrame("outer", &frame));
    EXPECT_EQ(frame, 0u);
}

TEST_F(TagLoaders, ScalingGridsAreStoredAsOriginAndSizeAndEmptyOnesRefused) {
    GmvMovieLoadData* d = Load({swf::DefineSprite(1, {swf::ShowFrameTag()}),
                                swf::DefineSprite(2, {swf::ShowFrameTag()}),
                                swf::DefineScalingGrid(1, swf::Rect{20, 220, 40, 140}),
                                swf::DefineScalingGrid(2, swf::Rect{100, 60, 0, 10}),
                                swf::DefineScalingGrid(2, swf::Rect{0, 10, 100, 40}), swf::ShowFrameTag()});
    // The first grid, x 20..220 and y 40..140, is stored as left 20, top 40, then a width of 200
    // and a height of 100 in right and bottom.
    const GRect<float>* grid = Sprite(d, 1)->GetScale9Grid();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->left, 20.0f);
    EXPECT_EQ(grid->top, 40.0f);
    EXPECT_EQ(grid->right, 200.0f);
    EXPECT_EQ(grid->bottom, 100.0f);
    EXPECT_FALSE(Sprite(d, 2)->GetScale9Grid());
    // The second grid has x from 100 to 60, so its width is -40, logged as -40 / 20 = -2. The
    // third has y from 100 to 40, a height of -60, logged as -3. Both grids on sprite 2 are
    // refused, so it has none.
    EXPECT_TRUE(h->log->Has(17, "Scale9Grid has negative width -2.000000\n")) << h->log->All();
    EXPECT_TRUE(h->log->Has(17, "Scale9Grid has negative height -3.000000\n")) << h->log->All();
}

TEST_F(TagLoaders, MetadataAndFileAttributesAreKept) {
    GmvMovieLoadData* d = Load({swf::FileAttributes(0x12345619), swf::Metadata("<rdf/>"), swf::SetTabIndex(1, 2),
                                swf::ShowFrameTag()});
    // Only the low 16 bits of the attributes word are kept.
    EXPECT_EQ(d->GetFileAttributes(), 0x5619);
    size_t length = 0;
    const uint8_t* bytes = d->GetMetadata(&length);
    ASSERT_EQ(length, 7u);  // the text and its terminating zero, as the tag holds them
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes), "<rdf/>");
}

TEST_F(TagLoaders, TheDeprecatedGradientMapTagIsWarnedAboutAndSkipped) {
    GmvMovieLoadData* d = Load({swf::RawTag(1004, {1, 2, 3}), swf::FrameLabel("after"), swf::ShowFrameTag()});
    // Tag 1004 is logged at level 17 and its body skipped, so the label that follows still loads.
    EXPECT_TRUE(h->log->Has(17, "Deprecated tag 1004 - DefineGradientMapLoader encountered, ignored\n"))
        << h->log->All();
    uint32_t frame;
    EXPECT_TRUE(d->GetLabeledFrame("after", &frame));
}

class NameList : public GmvExportNameVisitor {
public:
    void Visit(GmvMovieLoadData*, uint32_t id, const char* name) override { seen.emplace_back(id, name); }
    std::vector<std::pair<uint32_t, std::string>> seen;
};

TEST_F(TagLoaders, ExportedNamesAreVisitedOnceEach) {
    Load({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::DefineSprite(2, {swf::ShowFrameTag()}),
          swf::ExportAssets({{1, "same"}, {2, "same"}}), swf::ExportAssets({{1, "Case"}, {2, "CASE"}}),
          swf::ShowFrameTag()});
    NameList names;
    h->definition->VisitExportedNames(&names);
    ASSERT_EQ(names.seen.size(), 2u);
    std::sort(names.seen.begin(), names.seen.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    // Two exports of "same" leave one entry, bound to the id of the later one.
    EXPECT_EQ(names.seen[1], (std::pair<uint32_t, std::string>{2, "same"}));  // the later export holds
    // "Case" and "CASE" leave a single entry, so the set holds two names in all, and either
    // spelling may survive.
    EXPECT_TRUE(names.seen[0].second == "Case" || names.seen[0].second == "CASE");
}

class RecordingSound : public GmvSoundSupport {
public:
    void LoadSoundTag(GmvLoadRun* run, const GmvTagDesc& tag) override {
        types.push_back(tag.TagType);
        // Reading the first body byte shows each tag arrives positioned at its own body.
        firstBytes.push_back(run->ReadU8());
    }
    std::vector<uint32_t> types;
    std::vector<int> firstBytes;
};

TEST_F(TagLoaders, SoundTagsGoToTheSoundSupportOrAreSkipped) {
    const std::vector<swf::Tag> tags = {swf::RawTag(14, {0x21, 0}), swf::RawTag(15, {0x22}), swf::RawTag(19, {0x23}),
                                        swf::RawTag(1006, {0x24}), swf::RawTag(60, {0x25}), swf::FrameLabel("f"),
                                        swf::ShowFrameTag()};
    GmvMovieLoadData* d = Load(tags);
    EXPECT_EQ(h->State(), GmvMovieLoadData::Load_Loaded);
    // Without sound support installed, all five sound tags are skipped with nothing logged, and
    // the label after them still loads.
    EXPECT_EQ(h->log->messages.size(), 0u) << h->log->All();
    uint32_t frame;
    EXPECT_TRUE(d->GetLabeledFrame("f", &frame));

    h = std::make_unique<LoadHarness>();
    auto sound = Own(new RecordingSound);
    h->core->AssignState(State_MovieRoot34, sound.Get());
    Load(tags);
    // Once the support is assigned, tags 14, 15, 19 and 1006 reach it in file order, but tag 60 is
    // still skipped.
    EXPECT_EQ(sound->types, (std::vector<uint32_t>{14, 15, 19, 1006}));
    EXPECT_EQ(sound->firstBytes, (std::vector<int>{0x21, 0x22, 0x23, 0x24}));
}

}  // namespace
