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
