/*
 * Drives the sound manager through the test sound library. The fixture writes nine one-second
 * tones and a 0.05-second blip, and Start builds a fresh manager after setting the library's
 * handle budget. The tests check start-up counts, the eviction rules for 2D and 3D requests, the
 * pool that finished channels move to, loop sounds ranked by distance, the on/off switches,
 * clearing, the debug dump, the traces, and play requests from a second thread. SetListener is the
 * update step: several checked changes appear only after it runs.
 */
#include "engine/mss/QelMssMgr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "engine/mss/MssTestSupport.h"
#include "engine/scene/QelSceneNode.h"

namespace {

using namespace mss_test;
using plat::soundtest::AllocatedSampleCount;
using plat::soundtest::CallCount;

// Returns the file names in the list's order, so order can be compared directly.
std::vector<std::u16string> Names(const QelMssMgr::ChannelList& list) {
    std::vector<std::u16string> out;
    for (const auto& c : list) out.push_back(c->m_FileName);
    return out;
}

// Places the sound on the x axis, so with the listener at the origin the computed distance equals
// x, as the eviction test checks.
QelSoundPlayInfo Request3D(const char16_t* name, int32_t priority, float x) {
    QelSoundPlayInfo info;
    info.m_FileName = name;
    info.m_nPriority = priority;
    info.m_Position = {x, 0.0f, 0.0f};
    return info;
}

class MssMgr : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav", "g.wav", "h.wav", "i.wav"})
            folder.WriteTone(name, 1.0);
        folder.WriteTone("blip.wav", 0.05);
    }
    // The budget is set before construction because the constructor derives its counts from it.
    // m_bListenerValid is forced on, since SetListener sends no listener position while it is 0.
    QelMssMgr& Start(int32_t budget = 64) {
        plat::soundtest::SetSampleBudget(budget);
        manager = std::make_unique<QelMssMgr>();
        manager->m_bListenerValid = 1;
        return *manager;
    }
    SoundFolder folder;
    std::unique_ptr<QelMssMgr> manager;
};

TEST_F(MssMgr, StartUpCountsFromTheLibrarysBudget) {
    // The rows show the 3D pool as the budget minus 23: 64 gives 41, 30 gives 7 and 20 gives -3.
    // At 64 the 3D channels stop at 31, while at 30 they use all 7.
    struct Case {
        int32_t budget;
        bool ready;
        int32_t pool3D, channels3D;
    };
    // 23 leaves no 3D pool; below 23 the count would be negative and read as no limit.
    const Case cases[] = {{23, false, 0, 0}, {20, false, -3, 0}, {64, true, 41, 31}, {30, true, 7, 7}};
    for (const Case& c : cases) {
        // Each row gets fresh hooks and a reset log, and its manager is reset at the end, so a
        // row's traces begin with its own start-up.
        TraceHooks hooks;
        folder.log.Reset();
        QelMssMgr& m = Start(c.budget);
        EXPECT_EQ(m.IsReady(), c.ready) << c.budget;
        EXPECT_EQ(m.GetDriver() != nullptr, c.ready) << c.budget;
        EXPECT_EQ(m.m_n3DMixPoolCount, c.pool3D) << c.budget;
        if (c.ready) {
            EXPECT_EQ(m.m_n3DMixChannelCount, c.channels3D);
            EXPECT_TRUE(hooks.Has("screen 60 6 MSS ON "));
        } else {
            // A manager that cannot get ready tears itself down during construction and then
            // refuses play requests.
            EXPECT_TRUE(folder.log.Has("QelMSSMGr::Term Start")) << c.budget;
            EXPECT_TRUE(folder.log.Has("QelMSSMGr::Term End")) << c.budget;
            QelSoundPlayInfo info = Request3D(u"a.wav", 1, 0);
            EXPECT_EQ(m.Play3DSound(info), MSS_NOT_READY);
        }
        EXPECT_TRUE(hooks.Has("screen 60 6 MSS OFF"));
        EXPECT_TRUE(hooks.Has("AIL_startup 1\n"));
        // "MSS OFF" first, then the folder the library keeps.
        ASSERT_GE(Traces().size(), 2u);
        EXPECT_EQ(Traces()[0], "screen 60 6 MSS OFF");
        // Only the folder's last part is fixed; the path before it is matched loosely.
        EXPECT_TRUE(std::regex_search(Traces()[1], std::regex("^set miles sound directory .*\\\\MssRedist\n$")))
            << Traces()[1];
        manager.reset();
    }
}

// The variable makes device creation fail during construction and is unset at once so that later
// managers get a device. Every call after that must return without effect, leaving no 2D channel
// and no music channel.
TEST_F(MssMgr, WithoutADeviceTheManagerIsSilent) {
    ::setenv("QEL_SOUND_OUTPUT", "none", 1);
    QelMssMgr& m = Start();
    ::unsetenv("QEL_SOUND_OUTPUT");
    EXPECT_TRUE(folder.log.Has("pDigdriver Create Failed !!!!"));
    QelSoundPlayInfo info = Request3D(u"a.wav", 1, 0);
    EXPECT_EQ(m.Play3DSound(info), MSS_NOT_READY);
    m.Play2DSound(QelSound2DPlayInfo(u"a.wav"));
    m.PlayBGM(u"a.wav");
    EXPECT_EQ(m.AddEnvSound(info), 0);
    m.SetListener();
    m.DumpStatus();
    EXPECT_TRUE(m.Current2D().empty());
    EXPECT_EQ(m.BGMChannel(), nullptr);
}

TEST_F(MssMgr, TwoDRequestsKeepTheirLimitsAndPriorities) {
    QelMssMgr& m = Start();
    // Five playing channels of a higher priority: the request is dropped, none evicted.
    for (const char16_t* name : {u"a.wav", u"b.wav", u"c.wav", u"d.wav", u"e.wav"}) {
        // The clock steps give each channel its own start time, which the equal-priority eviction
        // needs in order to find the earliest.
        folder.clock.Advance(10);
        QelSound2DPlayInfo info(name);
        info.m_nPriority = 5;
        m.Play2DSound(info);
    }
    ASSERT_EQ(m.Current2D().size(), 5u);
    // Five channels fill the 2D channels (m_n2DMixChannelCount is 5 in the dump), so this
    // lower-priority sixth finds every slot held by priority 5.
    QelSound2DPlayInfo low(u"f.wav");
    low.m_nPriority = 1;
    m.Play2DSound(low);
    EXPECT_EQ(Names(m.Current2D()), (std::vector<std::u16string>{u"e.wav", u"d.wav", u"c.wav", u"b.wav", u"a.wav"}))
        << "sorted for the eviction, all kept";
    // An equal priority evicts the earliest started.
    folder.clock.Advance(10);
    QelSound2DPlayInfo equal(u"f.wav");
    equal.m_nPriority = 5;
    // The list is sorted newest first, so a.wav, the oldest, sits last and f.wav takes its place
    // there.
    m.Play2DSound(equal);
    EXPECT_EQ(Names(m.Current2D()), (std::vector<std::u16string>{u"e.wav", u"d.wav", u"c.wav", u"b.wav", u"f.wav"}));
    m.StopAllSounds();

    // The same file three times with limit 2: with restart the oldest copy starts again,
    // without it nothing changes.
    for (int restart : {1, 0}) {
        // StopAllSounds ends the channels but leaves them listed; SetListener then removes them,
        // so each pass starts empty.
        m.StopAllSounds();
        m.SetListener();
        ASSERT_TRUE(m.Current2D().empty());
        for (int i = 0; i < 2; ++i) {
            folder.clock.Advance(100);
            m.Play2DSound(QelSound2DPlayInfo(u"g.wav"));
        }
        const uint32_t oldest = m.Current2D().front()->m_uStartTime;
        folder.clock.Advance(100);
        // The upper-case name still matches g.wav, so this request counts as a third copy of that
        // file.
        QelSound2DPlayInfo third(u"G.WAV");
        third.m_bRestart = restart;
        m.Play2DSound(third);
        EXPECT_EQ(m.Current2D().size(), 2u) << restart;
        // With restart the count stays at two and the front copy gets a new start time; without it
        // the request changes nothing.
        EXPECT_EQ(m.Current2D().front()->m_uStartTime != oldest, restart == 1) << restart;
    }
}

TEST_F(MssMgr, ThreeDRequestsEvictByPriorityThenDistance) {
    TraceHooks hooks;
    // 26 minus 23 leaves a 3D pool of 3, by the rule of the start-up rows.
    QelMssMgr& m = Start(26);  // three 3D channels
    ASSERT_EQ(m.m_n3DMixChannelCount, 3);
    for (auto [name, x] : {std::pair{u"a.wav", 100.0f}, {u"b.wav", 200.0f}, {u"c.wav", 300.0f}}) {
        QelSoundPlayInfo info = Request3D(name, 2, x);
        ASSERT_EQ(m.Play3DSound(info), MSS_PLAY_OK);
        EXPECT_FLOAT_EQ(info.m_fDistance, x);
        EXPECT_FLOAT_EQ(info.m_fVolume, 0.5f) << "scaled by the effects volume";
    }
    struct Case {
        const char16_t* name;
        int32_t priority;
        float x;
        int32_t tieBreak;
        bool plays;
        const char16_t* evicted;
    };
    const Case cases[] = {
        {u"d.wav", 1, 10.0f, 1, false, nullptr},      // a lower priority loses
        {u"d.wav", 2, 400.0f, 1, false, nullptr},     // equal, farther than the farthest: loses
        {u"d.wav", 2, 250.0f, 1, true, u"c.wav"},     // equal and nearer: the farthest goes
        {u"e.wav", 2, 900.0f, 0, true, u"d.wav"},     // no tie-break: equal priority wins
        {u"f.wav", 3, 5000.0f, 1, true, u"e.wav"},    // a higher priority wins at any distance
    };
    // The rows run in order on the same three channels. After row three they hold a, b and d at
    // 250, so row four evicts d as the farthest, and row five evicts e at 900.
    for (const Case& c : cases) {
        Traces().clear();
        QelSoundPlayInfo info = Request3D(c.name, c.priority, c.x);
        info.m_bDistanceTieBreak = c.tieBreak;
        EXPECT_EQ(m.Play3DSound(info), MSS_PLAY_OK);
        bool found = false, evictedStays = false;
        for (const auto& ch : m.Current3D()) {
            // Distance is matched as well, because d.wav is requested at three distances and only
            // this row's request counts.
            found |= ch->m_FileName == c.name && ch->m_fDistance == c.x;
            if (c.evicted) evictedStays |= ch->m_FileName == c.evicted;
        }
        EXPECT_EQ(found, c.plays) << c.x;
        EXPECT_FALSE(evictedStays) << c.x;
        // The trace appears only when a request is dropped, and the 3D list stays at three either
        // way.
        EXPECT_EQ(hooks.Has("(!)QelLib::QelMssMgr::Play3DSound(651)\n"), !c.plays) << c.x;
        EXPECT_EQ(m.Current3D().size(), 3u);
    }
}

// A looping request bound to a node is refused with MSS_BAD_FILE, while an unbound one plays; the
// sample view still reports a loop count of 1 for it.
TEST_F(MssMgr, LoopingThreeDRequestsAndSwitches) {
    QelMssMgr& m = Start();
    QelSceneNode node(u"n", nullptr);
    QelSoundPlayInfo bound = Request3D(u"a.wav", 1, 0);
    bound.m_bLoop = 1;
    bound.m_pNode = &node;
    EXPECT_EQ(m.Play3DSound(bound), MSS_BAD_FILE);
    EXPECT_TRUE(m.Current3D().empty());
    QelSoundPlayInfo free = Request3D(u"a.wav", 1, 0);
    free.m_bLoop = 1;
    ASSERT_EQ(m.Play3DSound(free), MSS_PLAY_OK);
    EXPECT_EQ(plat::soundtest::ViewSample(m.Current3D().front()->m_hMileSample).loopCount, 1);

    m.Play2DSound(QelSound2DPlayInfo(u"b.wav"));
    // Turning effects off stops the 3D and 2D channels already playing, and later 3D requests
    // return MSS_FX_OFF.
    m.SetFxOn(false);
    EXPECT_FALSE(m.Current3D().front()->IsPlaying());
    EXPECT_FALSE(m.Current2D().front()->IsPlaying());
    QelSoundPlayInfo off = Request3D(u"a.wav", 1, 0);
    EXPECT_EQ(m.Play3DSound(off), MSS_FX_OFF);

    // The master switch on, then off: the four switches in their order.
    m.ApplySoundOptions(1, 0, 1, 0, 1, 1);
    EXPECT_TRUE(m.GetFxOn());
    EXPECT_FALSE(m.GetEnvOn());
    EXPECT_TRUE(m.GetWorldEnvOn());
    EXPECT_TRUE(m.GetBGMPlaying());
    EXPECT_EQ(m.GetSoundOn(), 1);
    // Here every getter reads off and GetSoundOn reads 0, even though the first and third
    // arguments match the previous call.
    m.ApplySoundOptions(1, 0, 1, 1, 1, 0);
    EXPECT_FALSE(m.GetFxOn());
    EXPECT_FALSE(m.GetEnvOn());
    EXPECT_FALSE(m.GetWorldEnvOn());
    EXPECT_FALSE(m.GetBGMPlaying());
    EXPECT_EQ(m.GetSoundOn(), 0);
}

TEST_F(MssMgr, FinishedChannelsReturnToThePoolAndTheEarliestPooledMakesRoom) {
    QelMssMgr& m = Start();
    // With the flag cleared, SetListener sends no listener position to the library.
    const uint64_t listenerCalls = CallCount("AIL_set_listener_3D_position");
    m.m_bListenerValid = 0;
    m.SetListener();
    EXPECT_EQ(CallCount("AIL_set_listener_3D_position"), listenerCalls) << "no listener yet";
    m.m_bListenerValid = 1;
    // Eight short sounds, one after another, finish and go to the pool.
    for (const char16_t* name : {u"a.wav", u"b.wav", u"c.wav", u"d.wav", u"e.wav", u"f.wav", u"g.wav", u"blip.wav"}) {
        folder.clock.Advance(10);
        QelSound2DPlayInfo info(name);
        m.Play2DSound(info);
        // Each channel is stopped by hand, and SetListener moves it from the current list to the
        // pool, so after eight files the pool holds one channel per file.
        m.Current2D().back()->Stop();
        m.SetListener();
    }
    ASSERT_EQ(m.Pool2D().size(), 8u);
    EXPECT_TRUE(m.Current2D().empty());
    // A pooled file comes back without a new handle.
    const uint64_t handles = CallCount("AIL_allocate_sample_handle");
    // The pool is keyed by file name; taking c.wav out of it reuses its handle.
    m.Play2DSound(QelSound2DPlayInfo(u"c.wav"));
    EXPECT_EQ(CallCount("AIL_allocate_sample_handle"), handles);
    EXPECT_EQ(m.Pool2D().count(u"c.wav"), 0u);
    // A ninth file: the earliest started pooled channel ("a.wav") is destroyed for it.
    m.Play2DSound(QelSound2DPlayInfo(u"h.wav"));
    // Before the h.wav request seven channels were pooled and c.wav was playing. Afterwards a.wav,
    // the earliest started, is gone, leaving six pooled and two playing.
    EXPECT_EQ(m.Pool2D().count(u"a.wav"), 0u);
    EXPECT_EQ(m.Pool2D().size(), 6u);
    EXPECT_EQ(m.Current2D().size(), 2u);
}

TEST_F(MssMgr, TheTenNearestLoopSoundsHoldChannels) {
    QelMssMgr& m = Start();
    std::vector<std::unique_ptr<QelSceneNode>> nodes;
    // Eleven entries, ids 0 to 10, sit at x = 100 to 1100; AddEnvSound returns 1 for each new id.
    for (int i = 0; i < 11; ++i) {
        nodes.push_back(std::make_unique<QelSceneNode>(u"loop", nullptr));
        nodes.back()->SetPosition(float(100 * (i + 1)), 0.0f, 0.0f);
        QelSoundPlayInfo info = Request3D(u"a.wav", 2, 0);
        info.m_nId = i;
        info.m_pNode = nodes.back().get();
        EXPECT_EQ(m.AddEnvSound(info), 1);
    }
    // Id 3 again, on a different node, is refused with 0.
    QelSoundPlayInfo again = Request3D(u"a.wav", 2, 0);
    again.m_nId = 3;
    again.m_pNode = nodes[0].get();
    EXPECT_EQ(m.AddEnvSound(again), 0) << "one entry per id";
    // An entry out of its range never gets a channel.
    QelSceneNode far(u"far", nullptr);
    far.SetPosition(1000.0f, 0.0f, 0.0f);
    // At 1000 this entry lies beyond its own maximum of 900, and it stays without a channel.
    QelSoundPlayInfo outOfRange = Request3D(u"b.wav", 2, 0);
    outOfRange.m_nId = 99;
    outOfRange.m_fMaxDistance = 900.0f;
    outOfRange.m_pNode = &far;
    m.AddLoopSound(outOfRange);

    auto channelOf = [&](int id) -> QelMixerChannel* {
        for (const auto& e : m.LoopSounds())
            if (e->info.m_nId == id) return e->channel.get();
        return nullptr;
    };
    // SetListener ranks the entries: ids 0 to 9, at 100 to 1000, hold channels, and id 10 at 1100
    // does not.
    m.SetListener();
    for (int i = 0; i < 10; ++i) EXPECT_NE(channelOf(i), nullptr) << i;
    EXPECT_EQ(channelOf(10), nullptr);
    EXPECT_EQ(channelOf(99), nullptr);
    EXPECT_TRUE(channelOf(0)->IsPlaying());
    // The eleventh comes nearest: it gets a channel, the one now eleventh loses its own.
    nodes[10]->SetPosition(50.0f, 0.0f, 0.0f);
    m.SetListener();
    // With id 10 at 50, id 9 at 1000 becomes the eleventh nearest and gives up its channel.
    EXPECT_NE(channelOf(10), nullptr);
    EXPECT_EQ(channelOf(9), nullptr);
    // Environment sounds off: the channels end and stay; on: they start again.
    m.SetEnvOn(false);
    m.SetListener();
    EXPECT_FALSE(channelOf(0)->IsPlaying());
    m.SetEnvOn(true);
    m.SetListener();
    EXPECT_TRUE(channelOf(0)->IsPlaying());
}

// Two loop entries and a one-shot 3D sound all name the same node. RemoveNodeSounds must drop each
// of them before the node is freed.
TEST_F(MssMgr, ANodeGoingAwayTakesEveryLoopEntryOfItsOwn) {
    QelMssMgr& m = Start();
    auto node = std::make_unique<QelSceneNode>(u"shared", nullptr);
    for (int id : {1, 2}) {
        QelSoundPlayInfo info = Request3D(u"a.wav", 2, 0);
        info.m_nId = id;
        info.m_pNode = node.get();
        m.AddEnvSound(info);
    }
    QelSoundPlayInfo follower = Request3D(u"b.wav", 1, 0);
    follower.m_pNode = node.get();
    ASSERT_EQ(m.Play3DSound(follower), MSS_PLAY_OK);
    m.SetListener();
    m.RemoveNodeSounds(node.get());
    node.reset();
    m.SetListener();  // would read the freed node if an entry kept it
    EXPECT_TRUE(m.LoopSounds().empty());
    EXPECT_TRUE(m.Current3D().empty());
}

// Each clear runs on a manager holding a loop channel, a 2D sound and a 3D sound. The follow-up
// calls show what each clear leaves behind: ClearLoopSounds needs StopAllSounds, ClearSoundPool
// and ClearWorldSounds need ClearLoopSounds, and the other two reach zero on their own.
TEST_F(MssMgr, ClearingLeavesNoHandleAllocated) {
    using Clear = void (QelMssMgr::*)();
    const std::pair<const char*, Clear> cases[] = {{"StopAllSounds", &QelMssMgr::StopAllSounds},
                                                   {"ClearSoundPool", &QelMssMgr::ClearSoundPool},
                                                   {"ClearLoopSounds", &QelMssMgr::ClearLoopSounds},
                                                   {"ClearWorldSounds", &QelMssMgr::ClearWorldSounds},
                                                   {"DeleteFileCache", &QelMssMgr::DeleteFileCache}};
    for (const auto& [what, clear] : cases) {
        QelMssMgr& m = Start();
        QelSceneNode node(u"n", nullptr);
        QelSoundPlayInfo loop = Request3D(u"c.wav", 1, 0);
        loop.m_pNode = &node;
        m.AddLoopSound(loop);
        m.Play2DSound(QelSound2DPlayInfo(u"a.wav"));
        QelSoundPlayInfo info = Request3D(u"b.wav", 1, 0);
        m.Play3DSound(info);
        m.SetListener();
        const auto driver = m.GetDriver();
        ASSERT_GE(AllocatedSampleCount(driver), 3);
        (m.*clear)();
        if (std::string(what) == "ClearLoopSounds") {
            EXPECT_TRUE(m.LoopSounds().empty());
            m.StopAllSounds();
        }
        if (std::string(what) == "ClearSoundPool" || std::string(what) == "ClearWorldSounds") m.ClearLoopSounds();
        EXPECT_EQ(AllocatedSampleCount(driver), 0) << what;
        // The manager is destroyed before the scene node it holds, which ends with this iteration.
        manager.reset();
    }
}

TEST_F(MssMgr, RunningOutOfHandlesClearsThePools) {
    // Budget 30 gives a 3D pool of 7; one finished 2D channel is pooled first.
    QelMssMgr& m = Start(30);
    m.Play2DSound(QelSound2DPlayInfo(u"a.wav"));
    m.Current2D().back()->Stop();
    m.SetListener();
    ASSERT_EQ(m.Pool2D().size(), 1u);
    // Every remaining handle taken elsewhere: the library gives none.
    std::vector<plat::HSAMPLE> taken;
    while (plat::HSAMPLE s = plat::AIL_allocate_sample_handle(m.GetDriver())) taken.push_back(s);
    // The loop above drains the library, so the manager's next allocation fails. On that failure
    // the manager logs, clears its pool and reports MSS_OUT_OF_HANDLE.
    QelSoundPlayInfo info = Request3D(u"b.wav", 1, 0);
    EXPECT_EQ(m.Play3DSound(info), MSS_OUT_OF_HANDLE);
    EXPECT_TRUE(folder.log.Has("Result_PlayErr::MSS_OUT_OF_HANDLE  ClearSoundPool()"));
    EXPECT_TRUE(m.Pool2D().empty());
    // The handles taken by the test are returned by the test, since the manager never held them.
    for (plat::HSAMPLE s : taken) plat::AIL_release_sample_handle(s);
}

TEST_F(MssMgr, MusicAndAmbiencePlayOnTheirOwnChannels) {
    QelMssMgr& m = Start();
    m.PlayBGM(u"a.wav");
    m.PlayWorldEnv(u"b.wav");
    ASSERT_TRUE(m.BGMChannel()->IsPlaying());
    EXPECT_TRUE(m.WorldEnvChannel()->IsPlaying());
    // 0.5 matches the default music volume shown in the dump.
    EXPECT_FLOAT_EQ(plat::soundtest::ViewSample(m.BGMChannel()->m_hMileSample).volume, 0.5f);
    // Pausing music keeps the sample on the channel with status stopped, so SetBGMPlaying(true)
    // can start it again.
    m.SetBGMPlaying(false);
    EXPECT_EQ(plat::AIL_sample_status(m.BGMChannel()->m_hMileSample), plat::SMP_STOPPED);
    m.SetBGMPlaying(true);
    EXPECT_TRUE(m.BGMChannel()->IsPlaying());
    m.SetWorldEnvOn(false);
    EXPECT_FALSE(m.WorldEnvChannel()->IsPlaying());
    m.StopBGM();
    EXPECT_FALSE(m.BGMChannel()->IsPlaying());
}

// The dump as the manager writes it, with every address masked.
std::string Masked(std::string text) {
    // Runs of twelve or more hex digits become ADDR. The 8- and 9-digit zero addresses of empty
    // samples are kept, and the expected text relies on that.
    return std::regex_replace(text, std::regex("(0x)?[0-9a-fA-F]{12,}"), "ADDR");
}

TEST_F(MssMgr, TheDumpListsTheStateLineForLine) {
    TraceHooks hooks;
    // The dump goes to MssDbg.txt in the working directory, so the test works inside a temporary
    // one while the guard lives.
    fstest::TempDir cwd;
    fstest::CurrentDirGuard inside(cwd.Root());
    QelMssMgr& m = Start();
    m.Play2DSound(QelSound2DPlayInfo(u"a.wav"));
    m.DumpStatus();
    // The head holds the defaults of a manager started with budget 64: pool counts 8 and 41,
    // channel counts 5 and 31. The music and ambience channels have no sample yet.
    const std::string head =
        "===== MSS DBG Filelog Start =====\r\n\r\nMSS Value Status Start\r\n"
        "\tm_pDigDriver address : ADDR \r\n\tm_bReady :1\r\n\tm_bFxOn :1\r\n\tm_bEnvOn :1\r\n"
        "\tm_bWorldEnvOn :1\r\n\tm_bBGMOn :1\r\n\tm_bVolumeUpdated :0\r\n"
        "\tm_fFxVolume : 0.500000\r\n\tm_fBGMVolume : 0.500000\r\n\tm_fEnvironmentVolume : 1.000000\r\n"
        "\tm_fMinDistance : 30.000000\r\n\tm_fMaxDistance : 300.000000\r\n\tm_fRollOff : 1.750000\r\n"
        "\tm_f3Ddistance : 0.100000\r\n\tm_nMaxChanelCount :64\r\n\tm_n2DMixPoolCount :8\r\n"
        "\tm_n3DMixPoolCount :41\r\n\tm_n2DMixChannelCount :5\r\n\tm_n3DMixChannelCount :31\r\n"
        "MSS Value Status End\r\n\r\n"
        "m_pBGMPlay Address ADDR\r\n\tm_pBGMPlay m_hMileSample Address : 0x00000000 \r\n\tm_pBGMPlay FileName :\r\n"
        "m_pWEnvPlay Address ADDR\r\n\tm_pWEnvPlay m_hMileSample address: 0x00000000 \r\n\tm_pWEnvPlay FileName :\r\n";
    const std::string tail =
        "===== m_k3DCurrentPlay Status Start =====\r\nm_k3DCurrentPlay size : 0\r\n**3DMixer Channel Status**\r\n"
        "**3DMixer Channel Status End**\r\n===== m_k3DCurrentPlay Status End =====\r\n\r\n"
        "===== m_kLoopCurrentPlayFX Status Start =====\r\nm_kLoopCurrentPlayFX size : 0\r\n"
        "**PlayFX Channel Status**\r\n**PlayFX Channel Status End**\r\n===== m_kLoopCurrentPlayFX Status End =====\r\n\r\n"
        "===== m_kLoopCurrentPlayEnv Status Start =====\r\nm_kLoopCurrentPlayEnv size : 0\r\n"
        "**PlayEnv Channel Status**\r\n**PlayEnv Channel Status End\r\n**===== m_kLoopCurrentPlayEnv Status End =====\r\n\r\n"
        "===== m_k2DPool Status Start=====\r\nm_k2DPool size : 0\r\n**2DPool Channel Status**\r\n"
        "**2DPool Channel Status End**\r\n===== m_k2DPool Status end=====\r\n\r\n"
        "===== m_k3DPool Status Start=====\r\nm_k3DPool size : 0\r\n**3DPool Channel Status**\r\n"
        "**3DPool Channel Status End**\r\n===== m_k3DPool Status End=====\r\n\r\n"
        "===== MSS DBG Filelog END =====\r\n\r\n";
    EXPECT_EQ(Masked(cwd.ReadFile("MssDbg.txt")),
              head +
                  "===== m_k2DCurrentPlay Status Start =====\r\nm_k2DCurrentPlay size : 1\r\n**2DMixer Channel Status**\r\n"
                  "\t2DMixer FileName : a.wav\r\n\t2DMixer pMix->m_hMileSample Address : ADDR\r\n"
                  "\t2DMixer pMix->m_bLoaded : 1\r\n\t2DMixer pMix->m_spRsc Name a.wav\r\n\r\n"
                  "**2DMixer Channel Status End**\r\n===== m_k2DCurrentPlay Status End =====\r\n\r\n" +
                  tail);
    // After stop-all the channel stays listed until the next update, without its sample and
    // its resource.
    m.StopAllSounds();
    m.DumpStatus();
    EXPECT_EQ(Masked(cwd.ReadFile("MssDbg.txt")),
              head +
                  "===== m_k2DCurrentPlay Status Start =====\r\nm_k2DCurrentPlay size : 1\r\n**2DMixer Channel Status**\r\n"
                  "\t2DMixer FileName : a.wav\r\n\t2DMixer pMix->m_hMileSample Address : 0x000000000 \r\n"
                  "\t2DMixer pMix->m_bLoaded : 0\r\n\t2DMixer pMix->m_spRsc Name \r\n\r\n"
                  "**2DMixer Channel Status End**\r\n===== m_k2DCurrentPlay Status End =====\r\n\r\n" +
                  tail);
    // A dump that cannot be written says so in the game log and writes nothing.
    std::filesystem::remove(cwd.Native("MssDbg.txt"));
    // A directory under the file's name makes the open fail.
    cwd.MakeDir("MssDbg.txt");
    m.DumpStatus();
    EXPECT_TRUE(folder.log.Has("[QelMssMgr::DumpStatus] MssDbg.txt cannot be opened for writing"));
}

TEST_F(MssMgr, TracesGoToBothHooks) {
    TraceHooks hooks;
    QelMssMgr& m = Start();
    // With tracing on, each play request, the two pool counts and the cache deletion reach one of
    // the hooks.
    m.EnableSoundTrace();
    m.Play2DSound(QelSound2DPlayInfo(u"a.wav"));
    QelSoundPlayInfo info = Request3D(u"b.wav", 1, 0);
    m.Play3DSound(info);
    m.DeleteFileCache();
    EXPECT_TRUE(hooks.Has("[SOUND2D] a.wav\n"));
    EXPECT_TRUE(hooks.Has("[SOUND3D] b.wav\n"));
    EXPECT_TRUE(hooks.Has("screen 20 11 Cur 2D Pool Count 0\n"));
    EXPECT_TRUE(hooks.Has("screen 20 12 Cur 3D Pool Count 0\n"));
    EXPECT_TRUE(hooks.Has("[SOUND ] File Cache is deleted\n"));
}

// A second thread issues 50 pairs of 2D and 3D requests with varied priorities and distances while
// this thread runs SetListener 50 times. Afterwards StopAllSounds must leave no handle allocated.
TEST_F(MssMgr, PlayRequestsFromAnotherThreadWhileTheListenerIsApplied) {
    QelMssMgr& m = Start();
    std::thread player([&] {
        for (int i = 0; i < 50; ++i) {
            m.Play2DSound(QelSound2DPlayInfo(i % 2 ? u"a.wav" : u"b.wav"));
            QelSoundPlayInfo info = Request3D(i % 2 ? u"c.wav" : u"d.wav", i % 3, float(i));
            m.Play3DSound(info);
        }
    });
    for (int i = 0; i < 50; ++i) m.SetListener();
    player.join();
    m.StopAllSounds();
    EXPECT_EQ(AllocatedSampleCount(m.GetDriver()), 0);
}

}  // namespace
