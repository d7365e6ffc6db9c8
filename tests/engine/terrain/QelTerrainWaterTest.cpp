// The zone's water: pools and seas from the zone's boxes in the world's extra scene manager,
// their names, the refused boxes, the zone's water values, the camera's sea limit and the
// order of their removal.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/camera/QelGameCamera.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/TerrainTestSupport.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "platform/text/Unicode.h"

namespace {

using namespace terraintest;
using plat::d3dx::Vector3;

class TerrainWater : public TerrainFixture {
protected:
    std::unique_ptr<QelWorld> world = std::make_unique<QelWorld>(u"water");
    QelTerrainSceneMgr* terrain = world->GetTerrainSceneMgr();
    QelExtSceneMgr* ext = world->GetExtSceneMgr();

    // A zone of columns x rows patches of `cells` cells of 10 units.
    void UseZone(uint32_t columns, uint32_t rows, uint32_t cells, const std::vector<zonew::ZoneWaterBox>& boxes = {}) {
        zonew::ZoneFile z = SmallZone(columns, cells, 10.0f);
        z.patchRows = rows;
        z.cellsZ = rows * cells;
        z.env[6] = 7.0f;  // the sea level
        z.waterBoxes = boxes;
        terrain->m_spZone = ZoneFrom(zonew::ZoneBytes(z));
        ASSERT_TRUE(terrain->m_spZone);
    }
    ~TerrainWater() override {
        world.reset();
    }
    std::vector<std::string> Names(size_t branch) const {
        std::vector<std::string> names;
        for (const auto& [name, entity] : ext->GetBranch(branch)->GetEntities())
            names.push_back(plat::Utf16ToUtf8Lossy(name));
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(TerrainWater, ABoxOverTheWholeZoneBecomesASeaOfTiles) {
    UseZone(4, 4, 64);  // S = 2560
    const float s = 2560.0f;
    terrain->AddWater({-1, 0, -1}, {s + 1, 10, s + 1}, 30.0f);
    const size_t side = size_t(std::ceil((s + 2) / 320.0f));
    EXPECT_EQ(ext->GetBranch(QelExtSceneMgr::kSimpleWater)->GetEntityCount(), side * side);
    EXPECT_EQ(ext->GetBranch(QelExtSceneMgr::kLake)->GetEntityCount(), side * side);
    EXPECT_EQ(ext->m_bSea, 1);
    EXPECT_EQ(ext->m_fSeaHeight, 30.0f);
    EXPECT_EQ(ext->GetSeaBox().GetMin().y, 7.0f) << "from the sea level";
    EXPECT_EQ(ext->GetSeaBox().GetMax().y, 27.0f);
    // Tile names carry the node's count and the pinned tick.
    const std::vector<std::string> simple = Names(QelExtSceneMgr::kSimpleWater);
    EXPECT_EQ(simple.front(), "SimpleSea_00_1000");
    const std::vector<std::string> lakes = Names(QelExtSceneMgr::kLake);
    EXPECT_EQ(lakes.front(), "LakeSea_00_1000");
    // Every tile 320 wide, the last one past the box.
    const auto& first = terrain->GetLakeWaters().front()->GetRegions().front();
    EXPECT_EQ(first.box.GetMin().x, -1.0f);
    EXPECT_EQ(first.box.GetMax().x, 319.0f);
    EXPECT_EQ(first.height, 30.0f);
}

TEST_F(TerrainWater, OtherBoxesArePoolsNamedByTheirCountAndTheOriginBoxAddsNothing) {
    UseZone(2, 2, 2);  // S = 40
    terrain->AddWater({0, 0, 0}, {10, 10, 10}, 5.0f);
    EXPECT_EQ(ext->GetBranch(QelExtSceneMgr::kLake)->GetEntityCount(), 0u);
    terrain->AddWater({-1, 0, 5}, {41, 10, 100}, 5.0f);
    terrain->AddWater({3, 0, 3}, {9, 10, 9}, 6.0f);
    EXPECT_EQ(ext->m_bSea, 0);
    EXPECT_EQ(Names(QelExtSceneMgr::kSimpleWater), (std::vector<std::string>{"SimPleWater_00", "SimPleWater_01"}));
    EXPECT_EQ(Names(QelExtSceneMgr::kLake), (std::vector<std::string>{"LakeWater_00", "LakeWater_01"}));
    // Initialised before they were attached: the simple water restored its texture state.
    for (const auto& water : terrain->GetSeaWaters()) EXPECT_TRUE(water->IsWaterEnabled());
    const QelSimpleWater& pool = *terrain->GetSeaWaters()[1];
    EXPECT_EQ(pool.GetRegions()[0].box.GetMin().y, 6.0f);
    EXPECT_EQ(pool.GetRegions()[0].box.GetMax().y, 26.0f);
    EXPECT_EQ(pool.m_Colours[0][0], 0.851f) << "the zone's water-entity colours";
    EXPECT_EQ(terrain->GetLakeWaters()[1]->GetRegions()[0].height, 6.0f);
}

TEST_F(TerrainWater, ANonSquareZoneTestsZAgainstItsRows) {
    UseZone(3, 2, 2);  // 60 wide in x, 40 deep in z
    struct Case {
        Vector3 min, max;
        bool sea;
    };
    const Case cases[] = {
        {{-1, 0, -1}, {61, 10, 41}, true},   // covers both extents
        {{-1, 0, -1}, {41, 10, 61}, false},  // short of the columns on x
        {{-1, 0, -1}, {61, 10, 39}, false},  // short of the rows on z
    };
    for (const Case& c : cases) {
        terrain->ClearWater();
        terrain->AddWater(c.min, c.max, 5.0f);
        EXPECT_EQ(ext->m_bSea != 0, c.sea) << c.max.x << "," << c.max.z;
    }
}

TEST_F(TerrainWater, HostileBoxesAreRefusedWithTheirLine) {
    UseZone(2, 2, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    terrain->AddWater({nan, 0, 5}, {10, 10, 10}, 5.0f);
    EXPECT_EQ(CountLog("[QelTerrainSceneMgr::AddWater] water box refused: not finite"), 1u);
    terrain->AddWater({-1e9f, 0, -1e9f}, {1e9f, 10, 1e9f}, 5.0f);
    EXPECT_EQ(CountLog("[QelTerrainSceneMgr::CreateSea] sea box refused: more than 1024 tiles a side"), 1u);
    EXPECT_EQ(ext->GetBranch(QelExtSceneMgr::kSimpleWater)->GetEntityCount(), 0u);
    EXPECT_EQ(ext->m_bSea, 0);
}

TEST_F(TerrainWater, TheZonesBoxesAndValuesReachTheManagerAndClearWaterLetsGoFirst) {
    zonew::ZoneWaterBox a;
    a.min[0] = 2;
    a.min[2] = 2;
    a.max[0] = 8;
    a.max[1] = 10;
    a.max[2] = 8;
    a.height = 4.0f;
    UseZone(2, 2, 2, {a, a});
    EXPECT_TRUE(terrain->CreateZoneWater());
    EXPECT_EQ(ext->GetBranch(QelExtSceneMgr::kLake)->GetEntityCount(), 2u);
    terrain->ApplyZoneWater();
    const QelLakeWater& lake = *terrain->GetLakeWaters()[0];
    EXPECT_EQ(lake.m_fDullBlendFactor, 0.589f);
    EXPECT_EQ(lake.m_fWaveLength, 0.1f);
    EXPECT_EQ(lake.m_fWindAngle, 45.0f);
    EXPECT_EQ(lake.m_fWindForce, 80.0f);
    EXPECT_EQ(lake.m_fDrawMode, 0.07f);
    EXPECT_EQ(lake.m_fSpecAdd, 0.8f);
    EXPECT_EQ(ext->m_fLakeAlphaSlope, 0.8f);
    EXPECT_EQ(lake.GetRegions()[0].height, 4.0f) << "no override: kept";

    terrain->ClearWater();
    EXPECT_EQ(ext->GetBranch(QelExtSceneMgr::kLake)->GetEntityCount(), 0u);
    EXPECT_EQ(ext->GetBranch(QelExtSceneMgr::kSimpleWater)->GetEntityCount(), 0u);
    EXPECT_TRUE(terrain->GetLakeWaters().empty());

    UseZone(2, 2, 2);
    EXPECT_FALSE(terrain->CreateZoneWater()) << "no boxes";
}

TEST_F(TerrainWater, TheWorldsEndLeavesTheTerrainsClearWaterSafe) {
    UseZone(2, 2, 2);
    terrain->AddWater({3, 0, 3}, {9, 10, 9}, 6.0f);
    // The extra scene manager goes first and lets go of the water; the terrain manager's
    // own clearing then finds none and deletes its entities (the sanitizers watch).
    world.reset();
    SUCCEED();
}

TEST_F(TerrainWater, ASeaKeepsTheGameCameraAboveItAndLakesDoNot) {
    UseZone(2, 2, 2);
    QelGameCamera* camera = world->GetGameCamera(u"GameCamera");
    terrain->AddWater({3, 0, 3}, {9, 10, 9}, 6.0f);
    terrain->UpdateCameraWaterLimit();
    EXPECT_EQ(camera->GetGroundClamp(), 0);
    terrain->AddWater({-1, 0, -1}, {41, 10, 41}, 12.0f);
    terrain->UpdateCameraWaterLimit();
    EXPECT_EQ(camera->GetGroundClamp(), 1);
    EXPECT_EQ(camera->GetMinEyeHeight(), 15.0f);
}

}  // namespace
