// The world's terrain step: one background-loaded patch reaches the main thread per frame,
// after the worker pool has finished the frame's jobs.
#include <gtest/gtest.h>

#include <thread>

#include "engine/camera/QelGameCamera.h"
#include "engine/terrain/QelPatch.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/WorldTestSupport.h"
#include "platform/render/RenderTestDevice.h"
#include "platform/sync/ThreadMeter.h"

namespace {

using namespace worldtest;

TEST(WorldTerrain, AFrameHandsOverOneLoadedPatchAfterThePoolsWait) {
    for (const bool terrainOn : {true, false}) {
        plat::ThreadScript script;
        script.SetProcessorCount(4);
        RecordingDeviceFixture device;
        QelRender render;
        ASSERT_TRUE(render.HasUpdatePool());
        QelWorld world(u"Terrain World");
        scenetest::RecordingQueue queue;
        QelTerrainSceneMgr* terrain = world.GetTerrainSceneMgr();
        QelPatch patches[2];
        terrain->QueueLoadedPatch(&patches[0]);
        terrain->QueueLoadedPatch(&patches[1]);
        // A gated job on the pool: the patch is not taken while it runs.
        Gate gate;
        auto* posting = new PostingNode(u"posting", &queue);
        world.GetSceneMgr()->GetRoot()->AddChild(posting);
        posting->AddChild(new JobNode(u"job", &gate));
        world.m_bObject = 1;
        world.m_bTerrain = terrainOn ? 1 : 0;
        QelGameCamera* camera = world.GetGameCamera(u"GameCamera");
        std::atomic<bool> queuedDuringJob{false};
        std::thread frame([&] { world.Update(camera); });
        ASSERT_TRUE(gate.WaitForArrivals(1));
        queuedDuringJob = terrain->HasLoadedPatches();
        gate.Open();
        frame.join();
        EXPECT_TRUE(queuedDuringJob) << terrainOn;
        // One patch left with the switch set; both without it.
        EXPECT_EQ(terrain->ProcessLoadedPatch(), terrainOn ? &patches[1] : &patches[0]) << terrainOn;
        EXPECT_EQ(terrain->ProcessLoadedPatch(), terrainOn ? nullptr : &patches[1]) << terrainOn;
    }
}

}  // namespace

namespace {

using namespace worldtest;

// The terrain's steps in the frame: its draw in the opaque section (the fill mode of its
// wireframe switch), the wireframe scene, the solid fill mode back before the terrain marks.
class WorldTerrainFrame : public WorldFixture {};

TEST_F(WorldTerrainFrame, TheTerrainsStepsComeInTheirOrderOnlyWithTheSwitch) {
    QelGameCamera* camera = world->GetGameCamera(u"GameCamera");
    QelTerrainSceneMgr* terrain = world->GetTerrainSceneMgr();
    terrain->m_bActive = 1;
    terrain->m_bWireframe = 1;
    struct Case {
        uint8_t terrainOn;
        bool drawFlag;
        std::vector<std::string> fillModes;
    } cases[] = {
        // The default states' solid, then Render's fill mode, again after the patches, the
        // wireframe scene, solid for the marks.
        {1, true, {"3", "2", "2", "2", "3"}},
        // A pass camera without its draw flag: Render stops after its first states.
        {1, false, {"3", "2", "2", "3"}},
        {0, true, {"3"}},
    };
    for (const Case& c : cases) {
        world->m_bTerrain = c.terrainOn;
        camera->SetDrawFlag(c.drawFlag);
        StartRecording();
        world->Render(camera);
        std::vector<std::string> modes;
        for (const std::string& call : Calls())
            if (call.rfind("SetRenderState(FILLMODE, ", 0) == 0) modes.push_back(call.substr(25, call.size() - 26));
        EXPECT_EQ(modes, c.fillModes) << int(c.terrainOn) << c.drawFlag;
        const std::vector<std::string> calls = Calls();
        const size_t world0 = IndexOf(calls, "SetTransform(WORLD)");
        if (c.terrainOn) {
            EXPECT_LT(IndexOf(calls, "BeginScene()"), world0);
            EXPECT_LT(world0, IndexOf(calls, "EndScene()"));
        }
    }
}

}  // namespace
