/*
 * Tests how a DefineSprite tag becomes a sprite definition. The definition holds one tag list per
 * frame. It compares the declared frame count with the frames actually read, tracks frame labels
 * and the button-label flags they set, and supports empty init and rejection of nested sprites.
 * Each test loads a built SWF through a LoadHarness with a test tag table, then fetches sprite 5
 * by its resource handle. It checks the frames, labels and log lines the loader produced.
 */
#include "movieplayer/core/GmvSpriteDefinition.h"

#include <gtest/gtest.h>

#include "movieplayer/load/LoadTestSupport.h"
#include "movieplayer/load/TestTagLoaders.h"
#include "swf/Tags.h"

namespace {

using loadtest::Build;
using loadtest::LoadHarness;
using loadtest::LoadTest;
using loadtest::MovieOf;
using loadtest::Own;
using loadtest::TagsOf;
using loadtest::TestTagLoaders;

using Tags = std::vector<std::pair<uint32_t, int>>;

// A raw tag with code 9 and a single payload byte; TagsOf reports it as the pair {9, value}, which
// shows which frame each record landed in.
swf::Tag Rec(uint8_t value) { return swf::RawTag(9, {value}); }

class SpriteDefinition : public LoadTest {
protected:
    // Loads a movie whose first frame defines sprite 5 from `tags`, and finds the sprite.
    GmvSpriteDefinition* LoadSprite(LoadHarness& h, const std::vector<swf::Tag>& tags,
                                    std::optional<uint16_t> frameCount) {
        // The movie's only frame defines sprite 5, so the sprite's tags are read while that frame
        // loads.
        h.Load(Build(MovieOf(swf::Signature::FWS, {swf::DefineSprite(5, tags, frameCount), swf::ShowFrameTag()})),
               &table);
        // A failed load still returns so the test can report the log; the handle lookup below then
        // decides whether a sprite came back.
        EXPECT_EQ(h.State(), GmvMovieLoadData::Load_Loaded) << h.log->All();
        GmvResourceHandle handle;
        // Returns null when id 5 was never registered, which the callers' ASSERT_TRUE turns into a
        // failure.
        if (!h.definition->GetLoadData()->GetResourceHandle(&handle, 5)) return nullptr;
        return static_cast<GmvSpriteDefinition*>(handle.GetResource());
    }
    GmvTagTable table = TestTagLoaders::Table();
};

// Declared frame count 0 and no ShowFrame: the pending tags still form frame 0, so the count is 1
// while no frame counts as loaded.
TEST_F(SpriteDefinition, FrameCountZeroWithoutShowFrameIsOneFrameHoldingThePendingTags) {
    LoadHarness h;
    GmvSpriteDefinition* sprite = LoadSprite(h, {Rec(1), Rec(2)}, 0);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->GetFrameCount(), 1u);
    EXPECT_EQ(sprite->GetLoadedFrameCount(), 0u);
    EXPECT_EQ(TagsOf(sprite->GetFrameTags(0)), (Tags{{9, 1}, {9, 2}}));
    // The sprite's tags are its own, not the movie's.
    EXPECT_EQ(h.definition->GetLoadData()->GetFramePlaylist(0).Count, 0u);
    EXPECT_EQ(sprite->GetResourceTypeCode(), 0x8400u);
    EXPECT_EQ(sprite->GetVersion(), 8u);
}

// Declared 2 frames but three ShowFrames: the declared count stays 2, the loaded count grows to 3,
// frame index 2 holds Rec(3), and one message is logged at level 16.
TEST_F(SpriteDefinition, AnExtraShowFrameGrowsTheFramesWithItsMessage) {
    LoadHarness h;
    GmvSpriteDefinition* sprite =
        LoadSprite(h, {Rec(1), swf::ShowFrameTag(), Rec(2), swf::ShowFrameTag(), Rec(3), swf::ShowFrameTag()}, 2);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->GetFrameCount(), 2u);
    EXPECT_EQ(sprite->GetLoadedFrameCount(), 3u);
    EXPECT_EQ(TagsOf(sprite->GetFrameTags(2)), (Tags{{9, 3}}));
    EXPECT_EQ(h.log->Count(16), 1u);
    EXPECT_TRUE(h.log->Has(16, "An extra frame is found for sprite id = 5, framecnt = 2, actual frames = 3\n"));
}

// "_up" and "_over" set button flags, "007" sets none, and the second "_up" on frame 3 replaces
// frame 0 with a logged warning.
TEST_F(SpriteDefinition, ButtonLabelsAndNumericLabels) {
    LoadHarness h;
    GmvSpriteDefinition* sprite = LoadSprite(h,
                                             {swf::FrameLabel("_up"), swf::ShowFrameTag(), swf::FrameLabel("_over"),
                                              swf::ShowFrameTag(), swf::FrameLabel("007"), swf::ShowFrameTag(),
                                              swf::FrameLabel("_up"), swf::ShowFrameTag()},
                                             std::nullopt);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->GetButtonLabelFlags(), GmvSpriteDefinition::Label_Up | GmvSpriteDefinition::Label_Over);
    EXPECT_TRUE(h.log->Has(16, "AddFrameName(3, '_up') -- frame name already assigned to frame 0; overriding\n"));
    uint32_t frame = 99;
    EXPECT_TRUE(sprite->GetLabeledFrame("_up", &frame, false));
    EXPECT_EQ(frame, 3u);
    // A numeric text names the frame of that number: the label "007" is never reached so.
    EXPECT_TRUE(sprite->GetLabeledFrame("007", &frame, true));
    EXPECT_EQ(frame, 6u);
    EXPECT_TRUE(sprite->GetLabeledFrame("007", &frame, false));
    EXPECT_EQ(frame, 2u);
    // Leading space, a plus sign and a trailing tab are accepted: 3 gives index 2.
    EXPECT_TRUE(sprite->GetLabeledFrame(" +3\t", &frame, true));
    EXPECT_EQ(frame, 2u);
    // Neither numbers of a frame nor labels.
    for (const char* text : {"", "0", "-2", "3x", "1 2", "99999999999"})
        EXPECT_FALSE(sprite->GetLabeledFrame(text, &frame, true)) << text;
    EXPECT_FALSE(sprite->GetLabeledFrame("_down", &frame, true));
}

// The sprite is built straight on the loaded movie's data, so it is released by hand at the end.
TEST_F(SpriteDefinition, LabelsAreCaseSensitive) {
    LoadHarness h;
    h.Load(Build(MovieOf(swf::Signature::FWS, {swf::ShowFrameTag()})), &table);
    auto* sprite = new GmvSpriteDefinition(h.definition->GetLoadData());
    sprite->AddFrameName(GString("_Up"), nullptr);
    sprite->AddFrameName(GString("_downs"), nullptr);
    // "_Up" differs in case and "_downs" has an extra letter, so neither matches a button label.
    EXPECT_EQ(sprite->GetButtonLabelFlags(), 0);
    sprite->AddFrameName(GString("_down"), nullptr);
    EXPECT_EQ(sprite->GetButtonLabelFlags(), GmvSpriteDefinition::Label_Down);
    sprite->Release();
}

// An empty sprite has one frame; asking for frame 1, past the end, also gives an empty list rather
// than failing.
TEST_F(SpriteDefinition, InitEmptyGivesOneEmptyFrame) {
    LoadHarness h;
    h.Load(Build(MovieOf(swf::Signature::FWS, {swf::ShowFrameTag()})), &table);
    auto sprite = Own(new GmvSpriteDefinition(h.definition->GetLoadData()));
    sprite->InitEmpty();
    EXPECT_EQ(sprite->GetFrameCount(), 1u);
    EXPECT_EQ(sprite->GetFrameTags(0).Count, 0u);
    EXPECT_EQ(sprite->GetFrameTags(1).Count, 0u);
    GmvExecuteTagList init;
    EXPECT_FALSE(sprite->GetInitActionTags(0, &init));
    // It has no resource id of its own but reports the URL of the movie whose load data it shares.
    EXPECT_EQ(sprite->GetResourceId(), GmvCharDefinition::kNoResourceId);
    EXPECT_STREQ(sprite->GetFileUrl(), "movie.swf");
}

// A sprite defined inside a sprite's tags fails the whole movie load and logs the nesting error at
// level 16.
TEST_F(SpriteDefinition, ASpriteInsideASpriteFailsTheLoad) {
    LoadHarness h;
    h.Load(Build(MovieOf(swf::Signature::FWS,
                         {swf::DefineSprite(5, {swf::DefineSprite(6, {Rec(1), swf::ShowFrameTag()}), swf::ShowFrameTag()}),
                          swf::ShowFrameTag()})),
           &table);
    EXPECT_EQ(h.State(), GmvMovieLoadData::Load_Failed);
    EXPECT_TRUE(h.log->Has(16, "tags nested more than two deep: tag 9")) << h.log->All();
}

}  // namespace
