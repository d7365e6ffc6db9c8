// Patches loaded on the engine's background loader thread and handed to the main thread, and
// zone changes while loads are queued and running. These run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include "engine/core/EngineTestSupport.h"
#include "engine/core/QelLibMain.h"
#include "engine/loading/LoadingTestSupport.h"
#include "engine/loading/QelBaseBgLoader.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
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
    MoString WriteZone(const std::u16string& name, uint32_t patches) {
        zonew::MakeOptions o;
        o.name = name;
        o.rows = o.cols = patches;
        o.cells = 4;
        o.cellSize = 4.0f;
        o.objects = 0;
        const std::string sub(name.begin(), name.end());
        std::string error;
        EXPECT_TRUE(zonew::WriteZoneFolder(o, dir.NativeString(sub), error)) << error;
        const MoString folder = dir.Game(name) + u"\\";
        std::shared_ptr<MoVDFile> data = QelVDiskMgr::GetInstance()->AddVDisk(folder + name + u".mvd");
        EXPECT_TRUE(data);
        QelTZoneMgr::GetInstance()->AddSearchDir(data, u"vdisk root\\zoneterrain\\");
        return folder;
    }
    // Waits until the loader has run everything pushed before and gone idle again.
    void WaitIdle(size_t idleBefore) { ASSERT_TRUE(markers.WaitFor(u"S", idleBefore + 1)); }
};

TEST_F(ThreadedTerrain, PatchesLoadOnTheLoaderAndReachTheMainThreadOneByOne) {
    QelTerrainSceneMgr terrain(nullptr);
    terrain.m_strDataFolder = WriteZone(u"thread", 4);
    terrain.m_nViewPatchCnt = 1;
    terrain.SetZone(u"thread.ezo", false);
    ASSERT_TRUE(terrain.GetZone());
    terrain.ClearLoadedPatches();
    const size_t idle = markers.Count(u"S");
    terrain.SetViewPatchCnt(3);
    terrain.SetCenterPatch(1, 1);
    WaitIdle(idle);
    size_t handed = 0;
    while (QelPatch* patch = terrain.ProcessLoadedPatch()) {
        EXPECT_TRUE(patch->IsReady());
        ++handed;
    }
    EXPECT_EQ(handed, 9u) << "each patch of the window, one per call";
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
    const size_t idle = markers.Count(u"S");
    terrain.m_strDataFolder = first;
    terrain.SetZone(u"first.ezo", false);
    terrain.SetViewPatchCnt(3);
    terrain.SetCenterPatch(1, 1);
    WaitIdle(idle);
    size_t handed = 0;
    while (terrain.ProcessLoadedPatch()) ++handed;
    EXPECT_GE(handed, 9u);
    terrain.ResetRoot();
}

}  // namespace
