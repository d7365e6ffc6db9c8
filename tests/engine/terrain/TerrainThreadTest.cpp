// Patches loaded on the engine's background loader thread and handed to the main thread, and
// zone changes while loads are queued and running. These run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "engine/camera/QelFreeCamera.h"
#include "engine/core/EngineTestSupport.h"
#include "engine/core/QelLibMain.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/dendra/DendraTestSupport.h"
#include "engine/loading/LoadingTestSupport.h"
#include "engine/loading/QelBaseBgLoader.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/terrain/QelPathFinder.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "platform/sync/Sync.h"
#include "support/Poll.h"
#include "zonetool/PathGrid.h"
#include "zonetool/ZoneMake.h"

namespace {

// The engine started with its background loader threaded, and a zone folder.
struct ThreadedTerrain : enginetest::EngineFixture {
    loadingtest::MarkerRecorder markers;

    void SetUp() override {
        Start();
        QelLibMain::GetInstance()->AttachBgLoader(1);
        ASSERT_TRUE(markers.WaitFor(u"S", 1)) << "the loader thread goes idle";
    }
    // Writes the zone into a folder of its name and answers that folder as the game names it.
    MoString WriteZone(const std::u16string& name, uint32_t patches, uint32_t objects = 0) {
        zonew::MakeOptions o;
        o.name = name;
        o.rows = o.cols = patches;
        o.cells = 4;
        o.cellSize = 4.0f;
        o.objects = objects;
        return WriteZone(o);
    }
    MoString WriteZone(const zonew::MakeOptions& o) {
        const std::u16string& name = o.name;
        const std::string sub(name.begin(), name.end());
        std::string error;
        EXPECT_TRUE(zonew::WriteZoneFolder(o, dir.NativeString(sub), error)) << error;
        const MoString folder = dir.Game(name) + u"\\";
        std::shared_ptr<MoVDFile> data = QelVDiskMgr::GetInstance()->AddVDisk(folder + name + u".mvd");
        EXPECT_TRUE(data);
        QelTZoneMgr::GetInstance()->AddSearchDir(data, u"vdisk root\\zoneterrain\\");
        return folder;
    }
    // Hands the main thread the loaded patches as they come until `wanted` came; the loader
    // may go idle between two requests of one window, so its idle marker alone proves nothing.
    size_t TakePatches(QelTerrainSceneMgr& terrain, size_t wanted) {
        size_t handed = 0;
        EXPECT_TRUE(testsupport::PollUntil([&] {
            while (QelPatch* patch = terrain.ProcessLoadedPatch()) {
                EXPECT_TRUE(patch->IsReady());
                ++handed;
            }
            return handed >= wanted;
        })) << handed << " of " << wanted << " patches";
        return handed;
    }
};

TEST_F(ThreadedTerrain, PatchesLoadOnTheLoaderAndReachTheMainThreadOneByOne) {
    QelTerrainSceneMgr terrain(nullptr);
    terrain.m_strDataFolder = WriteZone(u"thread", 4);
    terrain.m_nViewPatchCnt = 1;
    terrain.SetZone(u"thread.ezo", false);
    ASSERT_TRUE(terrain.GetZone());
    terrain.ClearLoadedPatches();
    terrain.SetViewPatchCnt(3);
    terrain.SetCenterPatch(1, 1);
    const size_t handed = TakePatches(terrain, 9);
    // Each patch of the window, one per call, and no other.
    EXPECT_EQ(handed, 9u);
    EXPECT_EQ(terrain.ProcessLoadedPatch(), nullptr);
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 3; ++c) EXPECT_TRUE(terrain.GetPatchByIndex(c, r)->IsReady()) << r << ", " << c;
    EXPECT_FALSE(terrain.GetPatchByIndex(3, 3)->IsReady());
    terrain.ResetRoot();
}

TEST_F(ThreadedTerrain, AZoneChangeWithLoadsQueuedAndRunning) {
    const MoString first = WriteZone(u"first", 6);
    const MoString second = WriteZone(u"second", 3);
    QelTerrainSceneMgr terrain(nullptr);
    for (int round = 0; round < 8; ++round) {
        terrain.m_nViewPatchCnt = 1;
        terrain.m_strDataFolder = round % 2 ? second : first;
        terrain.SetZone(round % 2 ? u"second.ezo" : u"first.ezo", false);
        ASSERT_TRUE(terrain.GetZone()) << round;
        terrain.SetViewPatchCnt(5);
        terrain.SetCenterPatch(2, 2);
        // The next zone while the loader works through the window's requests.
    }
    terrain.m_strDataFolder = first;
    terrain.SetZone(u"first.ezo", false);
    terrain.SetViewPatchCnt(3);
    terrain.SetCenterPatch(1, 1);
    EXPECT_GE(TakePatches(terrain, 9), 9u);
    terrain.ResetRoot();
}

// The loader is held just before it takes its next request while a zone's object and patch
// requests queue up; the manager then goes away, taking its requests out of the queue, and
// the loader, let go, finds nothing of it to run.
TEST_F(ThreadedTerrain, RequestsQueuedForAZoneThatIsDestroyedAreTakenOut) {
    const MoString folder = WriteZone(u"placed", 4, 48);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> armed{true};
    markers.SetOnMarker([&, released](char16_t state) {
        if (state == u'A' && armed.exchange(false)) released.wait_for(std::chrono::seconds(60));
    });
    QelBgRequestQueue* queue = QelLibMain::GetInstance()->FindBgLoader(0)->GetQueue();
    auto terrain = std::make_unique<QelTerrainSceneMgr>(nullptr);
    terrain->m_strDataFolder = folder;
    terrain->m_nViewPatchCnt = 1;
    terrain->SetZone(u"placed.ezo", false);
    ASSERT_TRUE(terrain->GetZone());
    // Every patch's placed objects not made yet, as mesh requests with the patch as target,
    // then the window's patch loads.
    terrain->FinishAllPatches();
    terrain->SetViewPatchCnt(3);
    terrain->SetCenterPatch(2, 2);
    EXPECT_GT(queue->GetSize(), 8u);
    terrain.reset();
    EXPECT_EQ(queue->GetSize(), 0u) << "nothing of the zone is left to run";
    release.set_value();
    EXPECT_TRUE(markers.WaitFor(u"S", 2)) << "the loader goes idle again";
    EXPECT_EQ(markers.Count(u"L"), 0u) << "no request of the zone ran";
    markers.SetOnMarker(nullptr);
}

// The patch reader adds the trees of a patch on the loader's thread while the main thread
// draws the world, whose vegetation step culls and draws the same forest: both hold the
// render device's device lock, so the forest never changes under a cull or a draw.
TEST_F(ThreadedTerrain, TreesOfStreamingPatchesJoinTheForestWhileFramesDraw) {
    dendratest::ForestArchives archives;
    QelWorld world(u"forest");
    Dendra::CDendraRenderer* trees = world.GetDendraRenderer();
    ASSERT_NE(trees, nullptr);
    ASSERT_TRUE(trees->LoadShader(false));
    ASSERT_TRUE(trees->SetTextureFolder(dendratest::ForestArchives::kTreeFolder));
    // Six by six patches of 16 units, a tree of each demo kind in every patch.
    zonew::MakeOptions o;
    o.name = u"woods";
    o.rows = o.cols = 6;
    o.cells = 4;
    o.cellSize = 4.0f;
    o.objects = 0;
    o.grassTexture = u"grass.png";
    const char16_t* const kinds[] = {u"oak.srt", u"pine.srt", u"birch.srt"};
    for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t c = 0; c < 6; ++c)
            for (uint32_t k = 0; k < 3; ++k)
                o.trees.push_back({1, kinds[k], 16.0f * float(c) + 4.0f + 4.0f * float(k), 16.0f * float(r) + 8.0f});
    QelTerrainSceneMgr* terrain = world.GetTerrainSceneMgr();
    ASSERT_NE(terrain, nullptr);
    terrain->m_strDataFolder = WriteZone(o);
    terrain->m_nViewPatchCnt = 1;
    terrain->SetZone(u"woods.ezo", false);
    ASSERT_TRUE(terrain->GetZone());
    terrain->ClearLoadedPatches();
    // The first window loads and the forest is built, as a zone move does.
    terrain->SetViewPatchCnt(3);
    terrain->SetCenterPatch(1, 1);
    EXPECT_EQ(TakePatches(*terrain, 9), 9u);
    trees->BuildForest();
    trees->ResetWind();
    trees->RequestRefresh();
    ASSERT_TRUE(trees->IsForestReady());
    world.m_bTerrain = 1;
    terrain->m_bActive = 1;
    world.m_nVegetation = 1;
    auto instances = [&] {
        Dendra::SForestStats stats;
        QelAutoLock lock(Render()->GetDeviceLock(), __FILE__, __LINE__);
        trees->GetPopulationStats(stats);
        return stats.m_nNumInstances;
    };
    EXPECT_GT(instances(), 0);

    // The next zone: its patches stream in on the loader's thread, their trees joining the
    // forest, while every poll of the main thread draws a frame.
    o.name = u"glade";
    for (zonew::MakeOptions::Tree& t : o.trees) t.x += 2.0f;
    const MoString glade = WriteZone(o);
    QelFreeCamera camera(u"eye", &world);
    camera.SetPosition({48.0f, 80.0f, 0.0f});
    camera.SetLookAt({48.0f, 50.0f, 60.0f});
    terrain->m_strDataFolder = glade;
    terrain->SetZone(u"glade.ezo", false);
    ASSERT_TRUE(terrain->GetZone());
    const int32_t atChange = instances();
    terrain->SetCenterPatch(1, 1);
    size_t handed = 0, frames = 0;
    EXPECT_TRUE(testsupport::PollUntil([&] {
        world.Render(&camera);
        ++frames;
        while (terrain->ProcessLoadedPatch()) ++handed;
        return handed >= 9;
    })) << handed << " of 9 patches";
    world.Render(&camera);
    EXPECT_GT(frames, 0u);
    EXPECT_GE(instances(), atChange);
    EXPECT_EQ(trees->TreeTable().size(), 3u) << "each file loaded once";
    terrain->ResetRoot();
}

// A search on a thread of its own, stopped from the test thread; the main thread's calls
// wait for it and then complete.
TEST_F(ThreadedTerrain, APathSearchOnItsThreadStopsWhenAborted) {
    QelTerrainSceneMgr terrain(nullptr);
    std::vector<std::string> rows(200, std::string(200, '.'));
    for (size_t r = 1; r < rows.size(); r += 2) rows[r][(r * 37) % 200] = '#';
    rows[100][99] = rows[100][101] = rows[99][100] = rows[101][100] = '#';
    ASSERT_EQ(zonew::LoadPathGrid(zonew::PathGridText(200, 4.0f, rows), terrain), "");
    QelPathFinder* finder = terrain.GetPathFinder();
    const plat::d3dx::Vector3 start{2.0f, 0.0f, 798.0f};
    const plat::d3dx::Vector3 goal{402.0f, 0.0f, 398.0f};
    std::atomic<int> result{-1};
    plat::Thread search;
    ASSERT_TRUE(search.Start([&] {
        result = finder->FindPath(start, goal, 0, 0) ? 1 : 0;
        return 0u;
    }));
    terrain.AbortPathFind();
    const bool direct = finder->CheckDirectPath(start, {6.0f, 0.0f, 798.0f}, 0, 0.4f, 0);
    ASSERT_EQ(search.Wait(), plat::kWaitObject0);
    EXPECT_TRUE(direct) << "completes after the search";
    const size_t smooth = finder->GetSmoothPath().size();
    EXPECT_TRUE(smooth == 0u || smooth == 2u) << "the direct walk's two points unless the search ran after it";
    // The walled-in goal is never reached: the search ends on the stop flag or the pool.
    EXPECT_EQ(result.load(), 0);
    terrain.m_spZone.Reset();
}

}  // namespace
