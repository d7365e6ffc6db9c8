// The screen fade, the volume fader with its direction manager, and the zone-load control.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/file/LogCapture.h"
#include "engine/core/QelLibMain.h"
#include "engine/loading/QelBaseBgLoader.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelSky.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "game/shell/QelGameDirectMgr.h"
#include "game/shell/QelScreenFade.h"
#include "game/shell/ShellTestSupport.h"
#include "support/Poll.h"

namespace {

using namespace shelltest;

// ---- Screen fade -----------------------------------------------------------------------

struct CountingListener : QelScreenFadeListener {
    // Each callback adds one to its own counter, so a second notice would show as 2.
    void OnFadeInFinished() override { ++in; }
    void OnFadeOutFinished() override { ++out; }
    int in = 0;
    int out = 0;
};

// Members are built in declaration order. The recording render system is therefore installed
// before QelRender is built, and the test clock exists, at 5000 ms, before the fade.
class ScreenFade : public ::testing::Test {
protected:
    // The fade works through the render's screen brightness, so that is what the tests read.
    float Factor() const { return render.GetScreenBrightness(); }
    std::shared_ptr<plat::d3d::RecordingSystem> system = std::make_shared<plat::d3d::RecordingSystem>();
    plat::d3d::ScopedRenderSystem install{system};
    QelRender render;
    plat::TestClock clock{5000};
    QelScreenFade fade;
    CountingListener listener;
};

TEST_F(ScreenFade, AFadeInSquaresItsTimeAndTellsTheListenerOnce) {
    fade.SetListener(&listener);
    // A fade-in starts with the factor at 0.
    fade.StartFade(QelScreenFade::kFadeIn, 1000);
    EXPECT_EQ(Factor(), 0.0f);
    clock.Advance(500);
    fade.Update();
    // Halfway through: 500 / 1000 = 0.5, squared gives 0.25.
    EXPECT_FLOAT_EQ(Factor(), 0.25f);
    // A second start while it runs is lost.
    fade.StartFade(QelScreenFade::kFadeOut, 200);
    EXPECT_EQ(fade.GetMode(), QelScreenFade::kFadeIn);
    EXPECT_EQ(fade.GetDuration(), 1000u);
    clock.Advance(500);
    fade.Update();
    // At 1000 ms the factor reaches 1, the listener is told once, and the fade goes idle.
    EXPECT_EQ(Factor(), 1.0f);
    EXPECT_EQ(listener.in, 1);
    EXPECT_EQ(fade.GetMode(), QelScreenFade::kIdle);
    // Once idle, further updates do not repeat the notice.
    fade.Update();
    EXPECT_EQ(listener.in, 1);
    EXPECT_EQ(fade.GetListener(), &listener) << "the listener stays";
}

TEST_F(ScreenFade, AFadeOutFallsLinearlyAndALateFrameEndsItAtOnce) {
    fade.SetListener(&listener);
    fade.StartFade(QelScreenFade::kFadeOut, 1000);
    EXPECT_EQ(Factor(), 1.0f);
    clock.Advance(500);
    fade.Update();
    // A fade-out is linear: 1 - 500 / 1000 = 0.5.
    EXPECT_FLOAT_EQ(Factor(), 0.5f);
    clock.Advance(2500);  // 3000 ms into it
    // Time past the end clamps the factor to 0 and finishes the fade in a single update.
    fade.Update();
    EXPECT_EQ(Factor(), 0.0f);
    EXPECT_EQ(listener.out, 1);
    EXPECT_EQ(fade.GetMode(), QelScreenFade::kIdle);
}

TEST_F(ScreenFade, AFadeOfNoDurationEndsAtItsFirstStep) {
    fade.SetListener(&listener);
    // Even with no duration, the start sets the beginning factor; the first Update then sets the
    // end factor and notifies the listener.
    fade.StartFade(QelScreenFade::kFadeIn, 0);
    EXPECT_EQ(Factor(), 0.0f);
    fade.Update();
    EXPECT_EQ(Factor(), 1.0f) << "the picture is shown again";
    EXPECT_EQ(listener.in, 1);
    // The next fade starts.
    fade.StartFade(QelScreenFade::kFadeOut, 0);
    fade.Update();
    EXPECT_EQ(Factor(), 0.0f);
    EXPECT_EQ(listener.out, 1);
}

TEST_F(ScreenFade, ResetStopsWithoutTellingAndKeepsTheFactor) {
    fade.SetListener(&listener);
    fade.StartFade(QelScreenFade::kFadeOut, 1000);
    clock.Advance(250);
    fade.Update();
    // Reset stops at the current factor (1 - 250 / 1000 = 0.75), drops the listener and goes idle,
    // so later updates tell no one.
    fade.Reset();
    EXPECT_FLOAT_EQ(Factor(), 0.75f);
    EXPECT_EQ(fade.GetListener(), nullptr);
    EXPECT_EQ(fade.GetMode(), QelScreenFade::kIdle);
    clock.Advance(1000);
    fade.Update();
    EXPECT_EQ(listener.out, 0);
    // The fade is registered as the instance.
    EXPECT_EQ(QelScreenFade::Instance(), &fade);
}

// ---- Volume fader and direction manager -------------------------------------------------

TEST(VolumeFader, MovesLinearlyAndStopsAfterItsEnd) {
    plat::TestClock clock{10000};
    QelVolumeFader fader;
    EXPECT_EQ(fader.GetName(), u"VolumeFader");
    // The bound box reaches ±100000, so the fader always counts as visible to the scene manager.
    EXPECT_EQ(fader.GetBoundBox()->GetMin().x, -100000.0f);
    EXPECT_EQ(fader.GetBoundBox()->GetMax().z, 100000.0f);
    struct Step {
        uint64_t at;  // ms after 10000
        int32_t value;
        bool running;
    };
    // 0 to 70 over 1500 ms; truncated toward zero.
    fader.SetFade(10000, 11500, 0, 70);
    // Set but not yet running, an update leaves the value at 0.
    fader.Update();
    EXPECT_EQ(fader.GetValue(), 0) << "active but not running: nothing";
    fader.Run();
    // Value = 70 × elapsed / 1500, truncated. At 10 ms: 0.47 gives 0. At 750: 35. At 1500: 70. At
    // 1501, past the end, it stays 70 and stops running.
    for (const Step s : {Step{0, 0, true}, Step{10, 0, true}, Step{750, 35, true}, Step{1500, 70, true},
                         Step{1501, 70, false}}) {
        clock.SetTicks(10000 + s.at);
        // The scene manager applies the visible fader once a frame: its update.
        fader.Apply(0);
        EXPECT_EQ(fader.GetValue(), s.value) << s.at;
        EXPECT_EQ(fader.IsRunning(), s.running) << s.at;
    }
    // Stopped, a later update changes nothing.
    fader.SetFade(20000, 21000, 70, 0);
    fader.Update();
    EXPECT_EQ(fader.GetValue(), 70);
    // A fade down: negative steps truncate toward zero too.
    fader.Run();
    // 333 ms into a 1000 ms fade from 70 to 0: -70 × 333 / 1000 = -23.31, truncated to -23, which
    // gives 47.
    clock.SetTicks(20333);
    fader.Update();
    EXPECT_EQ(fader.GetValue(), 70 - 23);
}

TEST(VolumeFader, AFutureStartWaitsAndAnEndAtTheStartJumpsThere) {
    plat::TestClock clock{10000};
    QelVolumeFader fader;
    // The start lies 500 ms ahead of the clock, so the value waits at 0 while running.
    fader.SetFade(10500, 11000, 10, 60);
    fader.Run();
    fader.Update();
    EXPECT_EQ(fader.GetValue(), 0);
    EXPECT_TRUE(fader.IsRunning());
    // No time to divide by: at once at the end value, stopped.
    fader.SetFade(10000, 10000, 10, 60);
    fader.Update();
    EXPECT_EQ(fader.GetValue(), 60);
    EXPECT_FALSE(fader.IsRunning());
    EXPECT_FALSE(fader.IsActive());
}

TEST(GameDirectMgr, WithoutTheExtendedSceneManagerNoFaderIsKept) {
    LogCapture log;
    {
        QelGameDirectMgr manager;
        // Init reports success even though the fader could not be made.
        EXPECT_TRUE(manager.Init());
        EXPECT_EQ(manager.Find(u"VolumeFader"), nullptr);
        EXPECT_EQ(manager.Find(u"Other"), nullptr);
    }
    EXPECT_TRUE(log.Has("[QelGameDirectMgr::__GetExtSceneMgr] World has not been created yet"));
    EXPECT_TRUE(log.Has("[QelGameDirectMgr::Init] DT_VOLUME_FADER Create Failed"));
}

// ---- Zone-load control ---------------------------------------------------------------------

class ZoneLoad : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Starting and entering the intro flow creates the world that the sky dome and loaders
        // need.
        Start();
        game->SetNextGameFlow(QelGame::kFlowIntro);
        Pump();
        flows.calls.clear();
        control = QelZoneLoadControl::Instance();
    }
    // A flag of 1 asks for a loader thread and 0 for one that runs on the caller's thread; the
    // loader just attached is found at index 0.
    QelBaseBgLoader* Attach(bool threaded) {
        game->GetEngine()->AttachBgLoader(threaded ? 1 : 0);
        return game->GetEngine()->FindBgLoader(0);
    }
    // Takes messages until the flow heard `count` notices (the loader runs on its own thread).
    bool WaitForNotices(size_t count) {
        // Pumps between checks so notices the loader thread posted reach the flow.
        return testsupport::PollUntil([&] { return flows.calls.size() >= count; }, [&] { Pump(); });
    }
    TestFlows flows;
    QelZoneLoadControl* control = nullptr;
};

TEST_F(ZoneLoad, WithBackgroundLoadingOffTheStepsAreReportedAtOnce) {
    properties->backgroundLoading = 0;
    QelBaseBgLoader* loader = Attach(true);
    // With background loading off, a request for mode 1 leaves the mode at 0 and the loader
    // refusing requests.
    control->SetLoadMode(1);
    EXPECT_EQ(control->GetLoadMode(), 0);
    EXPECT_FALSE(loader->IsAccepting());
    control->BeginLoadStep();
    control->RequestLoadRange(40.0f);
    // Without a pump, so both notices came synchronously from the calls themselves.
    EXPECT_EQ(flows.calls, (std::vector<std::string>{"notice 1", "notice 3"}));
}

TEST_F(ZoneLoad, InBackgroundModeWithoutAReadyLoaderNothingFollows) {
    control->SetLoadMode(1);
    EXPECT_EQ(control->GetLoadMode(), 1);
    // No loader.
    control->BeginLoadStep();
    control->RequestLoadRange(40.0f);
    // A loader that runs requests on the caller's thread.
    Attach(false);
    control->BeginLoadStep();
    control->RequestLoadRange(40.0f);
    Pump();
    // Neither the missing loader nor the one on the caller's thread produced a notice.
    EXPECT_TRUE(flows.calls.empty());
    // Removed so the threaded loader attached next is the one at index 0.
    game->GetEngine()->DetachAllBgLoader();
    // A threaded loader asked to terminate.
    QelBaseBgLoader* loader = Attach(true);
    control->SetLoadMode(1);
    loader->Terminate();
    control->BeginLoadStep();
    control->RequestLoadRange(40.0f);
    // Real time for a stray notice from the terminated thread to be posted before the pump.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Pump();
    EXPECT_TRUE(flows.calls.empty());
}

TEST_F(ZoneLoad, TheLoadersCompletionsArriveAsNoticesOneAndThree) {
    QelBaseBgLoader* loader = Attach(true);
    control->SetLoadMode(1);
    EXPECT_TRUE(loader->IsAccepting());
    // Sorting and normal thread priority are set before the first step.
    control->SetRequestSorting(true);
    control->SetLoaderThreadNormal();
    control->BeginLoadStep();
    // Each step's notice is awaited before the next request, so notice 1 precedes notice 3.
    ASSERT_TRUE(WaitForNotices(1));
    control->RequestLoadRange(40.0f);
    ASSERT_TRUE(WaitForNotices(2));
    EXPECT_EQ(flows.calls, (std::vector<std::string>{"notice 1", "notice 3"}));
    // Mode 0 stops the loader accepting requests.
    control->SetLoadMode(0);
    EXPECT_FALSE(loader->IsAccepting());
}

TEST_F(ZoneLoad, TheSkyDomeIsMadeOnceTakesEachCallsTexturesAndIsReleased) {
    QelTerrainSceneMgr* terrain = game->GetWorld()->GetTerrainSceneMgr();
    ASSERT_NE(terrain, nullptr);
    // The first call makes the dome and hands it to the sky cloud.
    control->SetSkyDome(u"sky_day.dds", u"sky_cloud.dds", u"sky_night.dds");
    EXPECT_TRUE(control->IsSkyDomeMade());
    QelSceneNode* dome = terrain->m_pSkyDome;
    ASSERT_NE(dome, nullptr);
    QelSky* sky = terrain->GetSkyCloud();
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->GetDome(), dome);
    // While a dome exists, further calls keep it rather than making a new one.
    control->SetSkyDome(u"a.dds", u"b.dds", u"c.dds");
    EXPECT_EQ(terrain->m_pSkyDome, dome) << "made once";
    // Clearing releases the dome from both the terrain and the sky.
    control->ClearSkyDome();
    EXPECT_FALSE(control->IsSkyDomeMade());
    EXPECT_EQ(terrain->m_pSkyDome, nullptr);
    EXPECT_EQ(sky->GetDome(), nullptr);
    // Made again after the release.
    control->SetSkyDome(u"a.dds", u"b.dds", u"c.dds");
    EXPECT_NE(terrain->m_pSkyDome, nullptr);
    control->ClearSkyDome();
    // Without the game (as at shutdown) both do nothing, and the control still goes.
    DeleteGame();
    QelZoneLoadControl alone;
    alone.SetSkyDome(u"sky_day.dds", u"sky_cloud.dds", u"sky_night.dds");
    alone.ClearSkyDome();
    EXPECT_FALSE(alone.IsSkyDomeMade());
    EXPECT_EQ(QelZoneLoadControl::Instance(), &alone);
}

}  // namespace
