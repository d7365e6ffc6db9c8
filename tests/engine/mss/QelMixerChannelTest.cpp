/*
 * Exercises one mixer channel against the test sound library. Each test plays the one-second chime
 * written in SetUp through the manager's driver, then checks the channel's fields and the sample
 * view or call counts that the library records. The cases cover reuse of a loaded sample, failed
 * starts, positional playback that follows a scene node, recovery from a handle released outside
 * the channel, and muted music.
 */
#include "engine/mss/QelMixerChannel.h"

#include <gtest/gtest.h>

#include "engine/mss/MssTestSupport.h"
#include "engine/mss/QelMssMgr.h"
#include "engine/scene/QelSceneNode.h"

namespace {

using namespace mss_test;
using plat::soundtest::CallCount;
using plat::soundtest::ViewSample;

class MixerChannel : public ::testing::Test {
protected:
    // The tone must be on disk before any Play. The driver is asserted first because every test
    // passes it to the channel, and a null driver would fail each test for an unrelated reason.
    void SetUp() override {
        folder.WriteTone("chime.wav", 1.0);
        ASSERT_NE(manager.GetDriver(), nullptr);
        driver = manager.GetDriver();
    }
    SoundFolder folder;
    QelMssMgr manager;
    plat::HDIGDRIVER driver = nullptr;
};

// The second name differs only in case, yet the library sees no new file or handle call. So the
// file match ignores case and the loaded sample is kept; only volume, pan, priority and the
// playing state change.
TEST_F(MixerChannel, ReplayingItsFileInAnotherCaseReusesTheSampleWithTheNewVolumeAndPan) {
    QelMixerChannel channel(&manager);
    ASSERT_EQ(channel.Play(3, driver, u"chime.wav", 1.0f, 0.5f, false), MSS_PLAY_OK);
    const plat::HSAMPLE sample = channel.m_hMileSample;
    // The counts are taken after the first play, so any rise can come only from the replay.
    const uint64_t files = CallCount("AIL_set_sample_file"), handles = CallCount("AIL_allocate_sample_handle");
    ASSERT_EQ(channel.Play(4, driver, u"CHIME.WAV", 0.25f, 0.1f, false), MSS_PLAY_OK);
    EXPECT_EQ(channel.m_hMileSample, sample);
    EXPECT_EQ(CallCount("AIL_set_sample_file"), files);
    EXPECT_EQ(CallCount("AIL_allocate_sample_handle"), handles);
    EXPECT_FLOAT_EQ(ViewSample(sample).volume, 0.25f);
    EXPECT_FLOAT_EQ(ViewSample(sample).pan, 0.1f);
    EXPECT_EQ(ViewSample(sample).status, plat::SMP_PLAYING);
    EXPECT_EQ(channel.m_nPriority, 4);
}

TEST_F(MixerChannel, AFailedStartLeavesTheChannelEmpty) {
    folder.Write("short.wav", std::vector<uint8_t>(15, 'R'));
    folder.Write("text.wav", TextBytes("This is a text file and no sound at all."));
    struct Case {
        const char16_t* name;
        int budget;           // the library's handles
        int maxActive;        // the owner's bound on active samples
        int32_t result;
        const char* logLine;
    };
    const Case cases[] = {
        {u"short.wav", 64, 64, MSS_NO_RESOURCE, nullptr},
        {u"missing.wav", 64, 64, MSS_NO_RESOURCE, nullptr},
        {u"chime.wav", 64, 0, MSS_MAX_ACTIVE, "active_sample_count Max Handle Count Over"},
        {u"chime.wav", 0, 64, MSS_OUT_OF_HANDLE, "AIL_allocate_sample_handle failed 300"},
        {u"text.wav", 64, 64, MSS_BAD_FILE, nullptr},
    };
    // Each row sets the library's handle budget and the owner's active bound, then plays on a
    // fresh channel. Budget 0 makes handle allocation fail, and maxActive 0 trips the owner's
    // bound. Whatever the cause, the channel ends with no sample and not loaded, and the driver
    // has no sample allocated.
    for (const Case& c : cases) {
        plat::soundtest::SetSampleBudget(c.budget);
        manager.m_nMaxChanelCount = c.maxActive;
        // Reset so that a log line from an earlier row cannot satisfy this row's check.
        folder.log.Reset();
        QelMixerChannel channel(&manager);
        EXPECT_EQ(channel.Play(1, driver, c.name, 1.0f, 0.5f, false), c.result) << c.result;
        EXPECT_EQ(channel.m_hMileSample, nullptr) << c.result;
        EXPECT_EQ(channel.m_bLoaded, 0) << c.result;
        EXPECT_EQ(plat::soundtest::AllocatedSampleCount(driver), 0) << c.result;
        if (c.logLine) {
            EXPECT_TRUE(folder.log.Has(c.logLine)) << c.logLine;
        }
    }
}

TEST_F(MixerChannel, APositionalStartPassesItsDistancesAndFollowsItsNode) {
    TraceHooks hooks;
    QelSceneNode node(u"emitter", nullptr);
    node.SetPosition(10.0f, 0.0f, 0.0f);
    QelSoundPlayInfo info;
    info.m_FileName = u"chime.wav";
    info.m_pNode = &node;
    info.m_fMinDistance = 50.0f;
    info.m_fMaxDistance = 400.0f;
    info.m_fDistance = 10.0f;
    QelMixerChannel channel(&manager);
    ASSERT_EQ(channel.Play3D(driver, info), MSS_PLAY_OK);
    // The view reads back what the channel passed to the library: 3D mode, both distances, the
    // node's x of 10 as the position, and one loop.
    const auto view = ViewSample(channel.m_hMileSample);
    EXPECT_TRUE(view.is3D);
    EXPECT_FLOAT_EQ(view.maxDistance, 400.0f);
    EXPECT_FLOAT_EQ(view.minDistance, 50.0f);
    EXPECT_FLOAT_EQ(view.position[0], 10.0f);
    EXPECT_EQ(view.loopCount, 1);
    EXPECT_FLOAT_EQ(channel.m_fDistance, 10.0f) << "set at once from the request";

    const plat::d3dx::Vector3 listener{0, 0, 0};
    // Update3D sends a position only when the node has moved. The count stays the same while the
    // node is at 10 and rises by one at 20, where the stored distance from the origin listener
    // also becomes 20.
    uint64_t moves = CallCount("AIL_set_sample_3D_position");
    channel.Update3D(listener);
    EXPECT_EQ(CallCount("AIL_set_sample_3D_position"), moves) << "an unmoved node";
    node.SetPosition(20.0f, 0.0f, 0.0f);
    channel.Update3D(listener);
    EXPECT_EQ(CallCount("AIL_set_sample_3D_position"), moves + 1);
    EXPECT_FLOAT_EQ(ViewSample(channel.m_hMileSample).position[0], 20.0f);
    EXPECT_FLOAT_EQ(channel.m_fDistance, 20.0f);

    // The end test: 100 beyond the maximum ends it, 99 beyond does not.
    node.SetPosition(499.0f, 0.0f, 0.0f);
    channel.Update3D(listener);
    EXPECT_TRUE(channel.IsPlaying());
    node.SetPosition(500.0f, 0.0f, 0.0f);
    channel.Update3D(listener);
    EXPECT_FALSE(channel.IsPlaying());
}

// The handle is released through the library directly, so the channel still holds it. The next
// Play sees the invalid status, logs it with the file name, raises the trace, and leaves exactly
// one sample allocated.
TEST_F(MixerChannel, AReleasedHandleIsLetGoWithItsLogLineAndTrace) {
    TraceHooks hooks;
    QelMixerChannel channel(&manager);
    ASSERT_EQ(channel.Play(1, driver, u"chime.wav", 1.0f, 0.5f, false), MSS_PLAY_OK);
    plat::AIL_release_sample_handle(channel.m_hMileSample);
    ASSERT_EQ(channel.Play(1, driver, u"chime.wav", 1.0f, 0.5f, false), MSS_PLAY_OK);
    EXPECT_TRUE(folder.log.Has("nChannel Status is Invalid(1) chime.wav"));
    EXPECT_TRUE(hooks.Has("(!)QelLib::QelMixerChannel::Play(304)\n"));
    EXPECT_EQ(plat::soundtest::AllocatedSampleCount(driver), 1);
}

// A muted call loads and names the sample with loop count 0 but does not start it. A second muted
// call makes no start call; only the unmuted call sets it playing.
TEST_F(MixerChannel, AMutedTrackThatIsNotPlayingStaysSilent) {
    QelMixerChannel channel(&manager);
    channel.PlayBGM(driver, u"chime.wav", 0.5f, true);
    ASSERT_NE(channel.m_hMileSample, nullptr);
    EXPECT_TRUE(ViewSample(channel.m_hMileSample).named);
    EXPECT_EQ(ViewSample(channel.m_hMileSample).loopCount, 0);
    EXPECT_FALSE(channel.IsPlaying());
    const uint64_t starts = CallCount("AIL_start_sample");
    channel.PlayBGM(driver, u"chime.wav", 0.5f, true);
    EXPECT_EQ(CallCount("AIL_start_sample"), starts);
    EXPECT_FALSE(channel.IsPlaying());
    channel.PlayBGM(driver, u"chime.wav", 0.5f, false);
    EXPECT_TRUE(channel.IsPlaying());
}

}  // namespace
