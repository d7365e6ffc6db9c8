/*
 * Tests of the load run, each feeding a movie built in memory through a harness and a per-test tag
 * table of test loaders, then reading the load data: load state, frame playlists, tag counts,
 * labels, exports, init actions and frame bind records, plus the log messages the run writes.
 * `h.Load` opens the file and executes the run in one call. `h.Open` followed by
 * `h.run->Execute()` leaves room between the two steps to attach a waiting thread or a frame
 * binder first. Tag 9 serves as a marker tag, so `TagsOf` shows each playlist as pairs of tag type
 * and marker value.
 */
#include "movieplayer/load/GmvLoadRun.h"

#include <gtest/gtest.h>

#include <thread>

#include "LoadTestSupport.h"
#include "TestTagLoaders.h"
#include "movieplayer/load/GmvFrameBinder.h"
#include "movieplayer/load/GmvProgressHandler.h"
#include "movieplayer/load/GmvResourceCreator.h"
#include "swf/Tags.h"

namespace {

using loadtest::Build;
using loadtest::LoadHarness;
using loadtest::LoadTest;
using loadtest::MovieOf;
using loadtest::Own;
using loadtest::TagsOf;
using loadtest::TestTag;
using loadtest::TestTagLoaders;

using Tags = std::vector<std::pair<uint32_t, int>>;

// Tag type 9 with a three-byte body whose first byte is the value `TagsOf` reports, so `RunTag(1)`
// shows up as {9, 1}. With the two-byte short header, each such tag takes 5 bytes in the file.
swf::Tag RunTag(uint8_t value) { return swf::RawTag(9, {value, 0, 0}); }

// The movie is uncompressed, so the offsets in the log messages are byte offsets into the file
// exactly as built.
swf::Movie Plain(std::vector<swf::Tag> tags) { return MovieOf(swf::Signature::FWS, std::move(tags)); }

class LoadRun : public LoadTest {
protected:
    // Each fixture holds its own copy of the test table, so a test that replaces a loader with
    // `SetTagLoader` changes only its own run.
    GmvTagTable table = TestTagLoaders::Table();
};

TEST_F(LoadRun, TagsAfterTheLastShowFrameStillMakeAFrame) {
    LoadHarness h;
    // The last `RunTag(2)` has no ShowFrame after it. The run still closes it into frame 1 when
    // the load ends, which is why the header declares 2 frames and the log stays empty.
    swf::Movie m = Plain({RunTag(1), swf::ShowFrameTag(), RunTag(2)});
    m.frameCount = 2;
    GmvMovieLoadData* data = h.Load(Build(m), &table);
    EXPECT_EQ(h.State(), GmvMovieLoadData::Load_Loaded) << h.log->All();
    EXPECT_EQ(data->GetLoadingFrame(), 2u);
    EXPECT_EQ(TagsOf(data->GetFramePlaylist(0)), (Tags{{9, 1}}));
    EXPECT_EQ(TagsOf(data->GetFramePlaylist(1)), (Tags{{9, 2}}));
    // The four tags are RunTag(1), ShowFrame, RunTag(2) and the End tag that `Build` appends.
    EXPECT_EQ(data->GetTagCount(), 4u);  // the End tag too
    EXPECT_EQ(h.log->messages.size(), 0u) << h.log->All();
}

TEST_F(LoadRun, AFileThatEndsRightAfterItsLastShowFrameHasNoExtraFrame) {
    LoadHarness h;
    swf::Movie m = Plain({RunTag(1), swf::ShowFrameTag(), RunTag(2), swf::ShowFrameTag()});
    // Without the End tag the file stops right after the second ShowFrame, and no empty third
    // frame is made from the nothing that follows.
    m.appendEnd = false;
    GmvMovieLoadData* data = h.Load(Build(m), &table);
    EXPECT_EQ(h.State(), GmvMovieLoadData::Load_Loaded);
    EXPECT_EQ(data->GetLoadingFrame(), 2u);
    EXPECT_EQ(h.definition->GetFrameCount(), 2u);
    EXPECT_EQ(data->GetFramePlaylist(2).Count, 0u);
}

TEST(LoadRunNotices, ThresholdIsAThirtiethOfTheFileAtLeast8192Bytes) {
    // The threshold is the file size divided by 30, with a floor of 8192. For 300000 bytes that
    // gives 10000. For 30000 bytes, 1000 is below the floor, so 8192. For an empty file it is
    // 8192.
    EXPECT_EQ(GmvLoadRun::NoticeThreshold(300000), 10000u);
    EXPECT_EQ(GmvLoadRun::NoticeThreshold(30000), 8192u);
    EXPECT_EQ(GmvLoadRun::NoticeThreshold(0), 8192u);
}

TEST_F(LoadRun, ExtensionTagsReachTheirLoadersAndTypesOutsideTheTableAreSkipped) {
    TestTagLoaders::extensionTags.clear();
    std::vector<swf::Tag> tags;
    // Types 1001 through 1010 make ten extension tags. Only 1001 to 1009 should reach
    // `TestTagLoaders`, because 1010 has no slot in the table.
    for (uint16_t type = 1001; type <= 1010; ++type) tags.push_back(swf::RawTag(type, {1}));
    // Tag 85 has no loader, so it is skipped without failing the load.
    tags.push_back(swf::RawTag(85, {1}));
    tags.push_back(swf::ShowFrameTag());
    LoadHarness h;
    h.Load(Build(Plain(tags)), &table);
    EXPECT_EQ(h.State(), GmvMovieLoadData::Load_Loaded) << h.log->All();
    EXPECT_EQ(TestTagLoaders::extensionTags, (std::vector<uint32_t>{1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009}));
    EXPECT_TRUE(GmvTagTable::Default().GetTagLoader(1000, nullptr));  // read with the header: nothing to do
    EXPECT_FALSE(GmvTagTable::Default().GetTagLoader(85, nullptr));
    EXPECT_FALSE(GmvTagTable::Default().GetTagLoader(1010, nullptr));
    // 1009 is the last extension type with a slot; its index is 94.
    EXPECT_EQ(GmvTagTable::IndexOf(1009), 94);
}

TEST_F(LoadRun, ACancelBetweenTagsKeepsTheFramesBeforeIt) {
    LoadHarness h;
    const int destroyed = TestTag::destroyed;
    GmvMovieLoadData* data = h.Load(
        Build(Plain({RunTag(1), swf::ShowFrameTag(), RunTag(2), swf::RawTag(12, {}), RunTag(3), swf::ShowFrameTag()})), &table);
    EXPECT_EQ(h.State(), GmvMovieLoadData::Load_Cancelled);
    // Only frame 0 was committed before the cancel; the second frame never closed.
    EXPECT_EQ(data->GetLoadingFrame(), 1u);
    EXPECT_EQ(TagsOf(data->GetFramePlaylist(0)), (Tags{{9, 1}}));
    // Exactly one tag object is destroyed: RunTag(2), which had been read into the second frame
    // when the run stopped.
    EXPECT_EQ(TestTag::destroyed, destroyed + 1);  // the second frame's tag was let go
}

TEST_F(LoadRun, AnEarlyEndStopsWithAWarning) {
    LoadHarness h;
    GmvMovieLoadData* data =
        h.Load(Build(Plain({RunTag(1), swf::ShowFrameTag(), swf::EndTag(), RunTag(2), swf::ShowFrameTag()})), &table);
    EXPECT_EQ(h.State(), GmvMovieLoadData::Load_Loaded);
    EXPECT_EQ(data->GetLoadingFrame(), 1u);
    EXPECT_TRUE(h.log->Has(17,
                           "Warning: GmvLoader - GmvStream-end tag hit, but not at the end of the file yet; stopping for "
                           "safety\n"));
}

TEST_F(LoadRun, MoreShowFramesThanTheHeaderSaysGrowTheFramesWithAWarning) {
    LoadHarness h;
    swf::Movie m = Plain({RunTag(1), swf::ShowFrameTag(), RunTag(2), swf::ShowFrameTag(), RunTag(3), swf::ShowFrameTag()});
    // The header declares one frame but the file holds three ShowFrames.
    m.frameCount = 1;
    GmvMovieLoadData* data = h.Load(Build(m), &table);
    EXPECT_EQ(h.State(), GmvMovieLoadData::Load_Loaded);
    EXPECT_EQ(h.definition->GetFrameCount(), 1u);  // what the file declares
    EXPECT_EQ(data->GetLoadingFrame(), 3u);
    EXPECT_EQ(TagsOf(data->GetFramePlaylist(2)), (Tags{{9, 3}}));
    // One warning is logged for each frame past the declared count: frames 2 and 3 give two. The
    // message checked is the second one, written when three frames had been found.
    EXPECT_EQ(h.log->Count(17), 2u);
    EXPECT_TRUE(h.log->Has(17, "an extra frame is found in 'movie.swf', framecnt = 1, actual frames = 3\n"));
}

TEST_F(LoadRun, ALabelOrAnExportGivenTwiceNamesTheLaterOne) {
    LoadHarness h;
    GmvMovieLoadData* data = h.Load(Build(Plain({
                                        swf::FrameLabel("intro"),
                                        swf::ExportAssets({{1, "button"}}),
                                        swf::ShowFrameTag(),
                                        swf::FrameLabel("intro"),
                                        swf::ExportAssets({{2, "button"}}),
                                        swf::ShowFrameTag(),
                                    })),
                                    &table);
    ASSERT_EQ(h.State(), GmvMovieLoadData::Load_Loaded) << h.log->All();
    uint32_t frame = 99;
    EXPECT_TRUE(h.definition->GetLabeledFrame("intro", &frame, false));
    // The second `intro` label sits on frame 1, and it replaces the first label's frame 0.
    EXPECT_EQ(frame, 1u);
    GmvResourceHandle handle;
    ASSERT_TRUE(data->GetExportedResource(GString("button"), &handle));
    // The second export binds `button` to id 2, so the handle's bind index is 2, not 1.
    EXPECT_EQ(handle.GetBindIndex(), 2u);
    GString name;
    EXPECT_TRUE(data->GetExportName(GmvResourceHandle::FromIndex(2), &name));
    EXPECT_STREQ(name.ToCStr(), "button");
    // Id 3 was never exported, so no export name comes back for it.
    EXPECT_FALSE(data->GetExportName(GmvResourceHandle::FromIndex(3), &name));
}

TEST_F(LoadRun, InitActionsGoToTheirFrame) {
    LoadHarness h;
    // The DoInitAction precedes the first ShowFrame, so it belongs to frame 0's init list, not to
    // its playlist.
    GmvMovieLoadData* data = h.Load(
        Build(Plain({swf::DoInitAction(5, {0}), RunTag(1), swf::ShowFrameTag(), RunTag(2), swf::ShowFrameTag()})), &table);
    ASSERT_EQ(h.State(), GmvMovieLoadData::Load_Loaded);
    GmvExecuteTagList init;
    ASSERT_TRUE(h.definition->GetInitActionTags(0, &init));
    EXPECT_EQ(TagsOf(init), (Tags{{59, 5}}));
    // Frame 1 exists but has no init actions: the call succeeds with an empty list. Frame 2 is
    // past the last frame, so the call fails.
    ASSERT_TRUE(h.definition->GetInitActionTags(1, &init));
    EXPECT_EQ(init.Count, 0u);
    EXPECT_FALSE(h.definition->GetInitActionTags(2, &init));
    EXPECT_EQ(data->GetCommittedInitActionFrames(), 2u);
}

TEST_F(LoadRun, WaitingForTheFirstFrameEndsWhenItIsInAndAfterAFailure) {
    {
        LoadHarness h;
        swf::Movie m = Plain({RunTag(1), swf::ShowFrameTag()});
        // Fifty more marker tags make the second frame long, so the run has work left after frame
        // 0 is in.
        for (int i = 0; i < 50; ++i) m.Add(RunTag(uint8_t(i)));
        m.Add(swf::ShowFrameTag());
        // `Open` without `Execute`, so the waiting thread starts before any frame has loaded.
        ASSERT_TRUE(h.Open(Build(m), &table));
        GmvMovieLoadData* data = h.definition->GetLoadData();
        std::atomic<bool> woke{false};
        // This thread blocks in `WaitForLoadingFrame(0)` until the run below commits frame 0;
        // `woke` shows it was released.
        std::thread waiter([&] {
            data->WaitForLoadingFrame(0);
            woke = true;
        });
        h.run->Execute();
        waiter.join();
        EXPECT_TRUE(woke);
        data->WaitForLoadingFrame(1);  // loaded: returns at once
    }
    {
        LoadHarness h;
        std::vector<uint8_t> bytes = Build(Plain({RunTag(1), RunTag(2), swf::ShowFrameTag()}));
        // Cutting 6 bytes removes the End tag and the ShowFrame (2 bytes each) and the last two
        // body bytes of RunTag(2). Frame 0 can never be completed, so the load fails.
        bytes.resize(bytes.size() - 6);
        GmvMovieLoadData* data = h.Load(bytes, &table);
        EXPECT_EQ(h.State(), GmvMovieLoadData::Load_Failed);
        data->WaitForLoadingFrame(0);  // failed before the frame: returns at once
        // After a failure the job-end wait also returns, rather than blocking on a run that has
        // already stopped.
        data->WaitForLoadJobEnd();
    }
}

// Refuses every new segment once armed.
class RefusingLimit : public GHeapLimitHandler {
public:
    // Returning false refuses every request to grow the heap past its limit.
    bool OnLimitReached(GMemoryHeap*, size_t) override { return false; }
    void OnSegmentReleased(GMemoryHeap*, size_t) override {}
};

// A global instance, so it still exists for as long as the heap refers to it; the test detaches it
// at its end.
RefusingLimit g_refusing;

// Uses up the movie heap: no more tag data can be had.
void ExhaustTagData(GmvLoadRun* run, const GmvTagDesc&) {
    // Runs as the loader of tag 9, inside the run, so the heap it starves is the one the run
    // allocates from.
    GMemoryHeap* heap = run->GetLoadData()->GetMovieHeap();
    heap->SetLimitHandler(&g_refusing);
    // With the limit at the current footprint, the heap cannot take another segment.
    heap->SetLimit(heap->GetFootprint());
    // Allocating 1000, then 64, then 16 bytes until each size fails fills the free space left in
    // existing segments. After that, not even a small frame bind record fits.
    for (size_t size : {1000, 64, 16})
        while (run->GetLoadData()->AllocTagData(size)) {
        }
}

TEST_F(LoadRun, AFrameBindRecordThatCannotBeAllocatedFailsTheLoad) {
    // Every RunTag now exhausts the heap, so the first ShowFrame cannot allocate its frame bind
    // record.
    table.SetTagLoader(9, ExhaustTagData);
    LoadHarness h;
    GmvMovieLoadData* data = h.Load(Build(Plain({RunTag(1), swf::ShowFrameTag(), RunTag(2), swf::ShowFrameTag()})), &table);
    EXPECT_EQ(h.State(), GmvMovieLoadData::Load_Failed);
    // The failure happens at the first ShowFrame, so no frame is committed.
    EXPECT_EQ(data->GetLoadingFrame(), 0u);
    EXPECT_TRUE(h.log->Has(16, "Error: GmvLoader - no memory for frame 0 of 'movie.swf'\n")) << h.log->All();
    // Detaches the global handler from the movie heap before the harness releases it.
    data->GetMovieHeap()->SetLimitHandler(nullptr);
}

// Refused or short input fails the load with the tag and offset logged.
TEST_F(LoadRun, UntrustworthyTagsFailTheLoad) {
    {
        swf::Tag bad = RunTag(1);
        // The header claims 5000 bytes of body where only 3 follow.
        bad.length = 5000;
        LoadHarness h;
        h.Load(Build(Plain({swf::ShowFrameTag(), bad, swf::ShowFrameTag()})), &table);
        EXPECT_EQ(h.State(), GmvMovieLoadData::Load_Failed);
        // The header ends at 21 bytes, and the first ShowFrame fills bytes 21 and 22. That places
        // the bad tag at offset 23.
        EXPECT_TRUE(h.log->Has(16, "Error: GmvLoader - tag ends beyond the end of the data: tag 9 at offset 23 in "
                                   "'movie.swf'\n"))
            << h.log->All();
        // The frame before the bad tag was committed, so it stays loaded.
        EXPECT_EQ(h.definition->GetLoadedFrameCount(), 1u);
    }
    {
        // The header promises more than the file holds: the tags run into nothing.
        swf::Movie m = Plain({RunTag(1), swf::ShowFrameTag()});
        m.appendEnd = false;
        std::vector<uint8_t> bytes = Build(m);
        // Byte 4 is the low byte of the little-endian file length that follows the 3-byte
        // signature and the version byte. Adding 10 claims 10 bytes more than the file holds.
        bytes[4] += 10;
        LoadHarness h;
        h.Load(bytes, &table);
        EXPECT_EQ(h.State(), GmvMovieLoadData::Load_Failed);
        // RunTag(1) takes bytes 21 to 25 and the ShowFrame bytes 26 and 27. At offset 28 the run
        // finds no bytes, reads a tag of type 0 and reports it.
        EXPECT_TRUE(h.log->Has(16, "Error: GmvLoader - the file ends before its data: tag 0 at offset 28"))
            << h.log->All();
    }
    {
        // The same with a compressed file, whose data simply stops.
        swf::Movie m = MovieOf(swf::Signature::CWS, {RunTag(1), swf::ShowFrameTag(), RunTag(2), swf::ShowFrameTag()});
        std::vector<uint8_t> bytes = Build(m);
        // Cutting 8 bytes off the compressed stream stops the data partway through the tags.
        bytes.resize(bytes.size() - 8);
        LoadHarness h;
        h.Load(bytes, &table);
        EXPECT_EQ(h.State(), GmvMovieLoadData::Load_Failed) << h.log->All();
        // Exactly one error is logged, even though the stream stops in the middle of data.
        EXPECT_EQ(h.log->Count(16), 1u) << h.log->All();
    }
}

TEST_F(LoadRun, ALoaderStopsReadingAShortTagAndTheLoopGoesOnAtTheNextTag) {
    // Two exports announced, one there: the loader stops at the second.
    swf::Tag exports = swf::ExportAssets({{1, "one"}}, 2);
    LoadHarness h;
    GmvMovieLoadData* data = h.Load(Build(Plain({exports, RunTag(4), swf::ShowFrameTag()})), &table);
    EXPECT_EQ(h.State(), GmvMovieLoadData::Load_Loaded);
    // The error names the export tag (type 56), which is the first tag after the 21-byte header.
    EXPECT_TRUE(h.log->Has(16, "Error: GmvLoader - tag 56 at offset 21 is too short\n")) << h.log->All();
    GmvResourceHandle handle;
    // The record read before the short one is kept, and the RunTag after the export tag still
    // reaches frame 0.
    EXPECT_TRUE(data->GetExportedResource(GString("one"), &handle));
    EXPECT_EQ(TagsOf(data->GetFramePlaylist(0)), (Tags{{9, 4}}));
}

// Notes what the loop tells it.
class Observer : public GmvProgressHandler {
public:
    // Records each tag in the order the run reports it. The run is expected to pass no flags for
    // plain tags.
    void TagLoaded(const char* url, const GmvTagDesc& tag, uint32_t flags) override {
        tags.push_back(tag);
        lastUrl = url;
        EXPECT_EQ(flags, 0u);
    }
    std::vector<GmvTagDesc> tags;
    std::string lastUrl;
};

// Counts the three notifications a frame binder gets from the run.
class CountingBinder : public GmvFrameBinder {
public:
    void BindStep() override { ++steps; }
    void FinishBinding() override { ++finishes; }
    void CancelBinding() override { ++cancels; }
    int steps = 0, finishes = 0, cancels = 0;
};

TEST_F(LoadRun, TheObserverSeesEveryTagAndTheBinderEveryFrame) {
    LoadHarness h;
    auto observer = Own(new Observer);
    // Installed as the core's state of kind 0, from which the run takes its progress handler.
    h.core->AssignState(0, observer.Get());
    auto binder = Own(new CountingBinder);
    ASSERT_TRUE(h.Open(Build(Plain({RunTag(7), swf::ShowFrameTag(), RunTag(8)})), &table));
    // The binder is attached between `Open` and `Execute`, so it sees every frame.
    h.run->SetFrameBinder(binder.Get());
    h.run->Execute();
    // Four tags: RunTag(7), ShowFrame, RunTag(8) and the appended End tag.
    ASSERT_EQ(observer->tags.size(), 4u);
    EXPECT_EQ(observer->lastUrl, "movie.swf");
    EXPECT_EQ(observer->tags[0].TagType, 9u);
    EXPECT_EQ(observer->tags[0].TagOffset, h.run->GetStartPosition());
    // `TagLength` counts the 3 body bytes only. The body starts 2 bytes after the tag, past the
    // short header.
    EXPECT_EQ(observer->tags[0].TagLength, 3);
    EXPECT_EQ(observer->tags[0].TagDataOffset, h.run->GetStartPosition() + 2);
    EXPECT_EQ(observer->tags[1].TagType, 1u);
    EXPECT_EQ(binder->steps, 1);     // the ShowFrame
    // The trailing RunTag(8) forms a frame that is bound by `FinishBinding`, not by a second
    // `BindStep`.
    EXPECT_EQ(binder->finishes, 1);  // the load's end, with the frame of the trailing tags
    // Dropping the run afterwards reaches the binder as one cancel.
    h.run->OnDropped(false);
    EXPECT_EQ(binder->cancels, 1);
}

// Makes nothing; only the records are looked at.
class NullCreator : public GmvResourceCreator {
public:
    // Always returns false: the test reads only the bind records and never binds them.
    bool MakeResource(void*, GCountedRef<GmvResource>*, const GmvBindContext&, GMemoryHeap*) const override {
        return false;
    }
};
const NullCreator g_creator;
// Only the address is used, as the creator data stored in each record.
int g_creatorData = 0;

// Reads the tag's first body byte as a resource id and queues it for binding with the current
// frame. Bind indices follow the order of these calls.
void BindLater(GmvLoadRun* run, const GmvTagDesc&) { run->AddResourceToBind(run->ReadU8(), &g_creator, &g_creatorData); }

TEST_F(LoadRun, FrameBindRecordsCarryTheFramesResourcesToBind) {
    table.SetTagLoader(9, BindLater);
    LoadHarness h;
    GmvMovieLoadData* data =
        h.Load(Build(Plain({RunTag(40), RunTag(41), swf::ShowFrameTag(), swf::ShowFrameTag(), RunTag(42), swf::ShowFrameTag()})),
               &table);
    ASSERT_EQ(h.State(), GmvMovieLoadData::Load_Loaded);
    const GmvFrameBindRecord* r0 = data->GetFirstFrameBindRecord();
    ASSERT_TRUE(r0);
    EXPECT_EQ(r0->FrameIndex, 0u);
    EXPECT_EQ(r0->ResourceCount, 2u);
    // 5 + 5 + 2 = 12 bytes: the two RunTags and the ShowFrame that ends the frame.
    EXPECT_EQ(r0->Bytes, 12u);  // two 5-byte tags and a ShowFrame
    ASSERT_TRUE(r0->FirstResource);
    EXPECT_EQ(r0->FirstResource->Creator, &g_creator);
    EXPECT_EQ(r0->FirstResource->BindIndex, 0u);
    const GmvFrameBindRecord* r1 = r0->Next.load();
    ASSERT_TRUE(r1);
    // An empty frame still gets a record, so the list holds one record for each frame.
    EXPECT_EQ(r1->ResourceCount, 0u);
    const GmvFrameBindRecord* r2 = r1->Next.load();
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->ResourceCount, 1u);
    EXPECT_EQ(r2->FirstResource->BindIndex, 2u);
    EXPECT_EQ(r2->Next.load(), nullptr);
    GmvResourceHandle handle;
    // Id 41 was the second resource queued, so its handle is an index handle with bind index 1.
    ASSERT_TRUE(data->GetResourceHandle(&handle, 41));
    EXPECT_TRUE(handle.IsIndex());
    EXPECT_EQ(handle.GetBindIndex(), 1u);
    EXPECT_EQ(data->GetBindingIndexCount(), 3u);
}

TEST_F(LoadRun, TheDefinitionHoldsItsDataInAHeapOfItsOwn) {
    LoadHarness h;
    h.Load(Build(Plain({swf::ShowFrameTag()})), &table);
    GmvMovieDefinition& d = *h.definition;
    EXPECT_STREQ(d.GetHeap()->GetName(), "MovieData \"movie.swf\"");
    // The definition's heap carries the movie's URL in its name and heap tag 4.
    EXPECT_EQ(d.GetHeap()->GetDesc().HeapTag, 4u);
    EXPECT_EQ(d.GetResourceTypeCode(), 0x8000u);
    EXPECT_STREQ(d.GetReportInterface()->GetFileName().ToCStr(), "movie.swf");
    EXPECT_EQ(d.GetVersion(), 8u);
    EXPECT_EQ(d.GetFileFlags(), 0u);
    GMemoryHeap* images = d.GetLoadData()->GetImagesHeap();
    ASSERT_TRUE(images);
    EXPECT_STREQ(images->GetName(), "_Images");
    // A second call returns the same images heap, not a new one.
    EXPECT_EQ(d.GetLoadData()->GetImagesHeap(), images);
    // Every movie has the empty clip under 65537.
    GmvResourceHandle handle;
    // Id 65537 is there even though this movie defines no characters.
    ASSERT_TRUE(d.GetLoadData()->GetResourceHandle(&handle, 65537));
    auto* empty = static_cast<GmvCharDefinition*>(handle.GetResource());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetResourceTypeCode(), 0x8400u);
    // The empty clip is a timeline of one frame.
    EXPECT_EQ(static_cast<GmvTimelineDef*>(empty)->GetFrameCount(), 1u);
}

}  // namespace
