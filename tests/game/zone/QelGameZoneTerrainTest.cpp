// The zone on the terrain of the demo zones: what each move hands the terrain scene manager
// (the zone, its information, the data folder, the start position, the loading callback,
// the view, the zone-map marks as mask kinds), the zone-map points, ground positions, the
// height under a loading character and the cell attribute.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "game/options/QelClientProperty.h"
#include "game/zone/QelZonePlan.h"
#include "game/zone/ZoneTestSupport.h"
#include "zonetool/ZoneMake.h"

namespace {

using zonetest::ZoneFixture;

class ZoneTerrain : public ZoneFixture {
protected:
    QelTerrainSceneMgr* Terrain() const { return game->GetWorld()->GetTerrainSceneMgr(); }
    // How many cells of a demo zone have the mask kind of the zone-map mark (1): the zone
    // writer gives kind 2 to the cells whose global row + column is a multiple of 7.
    static size_t MarkCells(const demobuild::DemoZone& zone) {
        const zonew::MakeOptions o = demobuild::DemoZoneOptions(zone);
        const uint32_t side = o.rows * o.cells;
        size_t n = 0;
        for (uint32_t r = 0; r < side; ++r)
            for (uint32_t c = 0; c < side; ++c) n += (r + c) % 7 != 0;
        return n;
    }
};

TEST_F(ZoneTerrain, EachMoveHandsTheTerrainItsZone) {
    AdoptPlayer();
    QelGameZone* zone = EnterZone(demobuild::kZoneA.proto);
    ASSERT_NE(zone, nullptr);
    QelTerrainSceneMgr* terrain = Terrain();
    struct Step {
        const demobuild::DemoZone& zone;
        plat::d3dx::Vector3 start;
        const char* firstMarkName;
        uint32_t firstMarkValue;
        float extent;
    };
    const Step steps[] = {
        {demobuild::kZoneA, {100.0f, 0.0f, 100.0f}, "\xB8\xB6\xC0\xBB", 11, 1024.0f},
        {demobuild::kZoneB, {200.0f, 0.0f, 100.0f}, "\xC8\xA3\xBC\xF6", 21, 256.0f},
    };
    for (const Step& s : steps) {
        if (&s.zone != &demobuild::kZoneA) {
            // The old zone's environment sounds go with the move.
            terrain->m_EnvSounds.push_back(new QelSceneNode(u"EnvSound_old", nullptr));
            ASSERT_TRUE(zone->MoveZone(s.zone.proto, s.start, 0, false));
            EXPECT_TRUE(terrain->m_EnvSounds.empty());
        }
        ASSERT_TRUE(terrain->GetZone()) << s.zone.terrain;
        EXPECT_EQ(terrain->GetZone()->GetName(), plat::Utf8ToUtf16(s.zone.terrain).value());
        EXPECT_EQ(QelZonePlan::Extent(*terrain->GetTZoneRef().GetPtr()), s.extent);
        EXPECT_EQ(terrain->m_vStartMapPos.x, s.start.x);
        EXPECT_EQ(terrain->m_vStartMapPos.z, s.start.z);
        EXPECT_EQ(terrain->m_strDataFolder, QelClientProperty::Instance()->GetDataPath());
        EXPECT_EQ(terrain->m_pfnProgress, &QelGameZone::TerrainProgress);
        EXPECT_EQ(terrain->m_bMinViewNine, 0) << "no special zone";
        // The zone's information file: the zone writer's values.
        EXPECT_FLOAT_EQ(terrain->GetMiddleGray(), 0.3f);
        EXPECT_EQ(terrain->GetGlareType(), 5);
        // The marks are the mask kinds 1 to 3; the others stay invalid.
        const QelTerrainSceneMgr::MaskKind* first = terrain->GetMaskKind(1);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->name, s.firstMarkName);
        EXPECT_EQ(first->flags, 0x10000011u);
        EXPECT_EQ(first->doorId, s.firstMarkValue);
        EXPECT_NE(terrain->GetMaskKind(3), nullptr);
        EXPECT_EQ(terrain->GetMaskKind(0), nullptr);
        EXPECT_EQ(terrain->GetMaskKind(4), nullptr);
        EXPECT_EQ(terrain->m_nZoneMapMarkCount, 3u);
        // Every cell of the first mark's kind is a zone-map point of its value; the other
        // marks are not shown on the zone map.
        EXPECT_EQ(zone->GetZoneMapPoints().count(s.firstMarkValue), MarkCells(s.zone));
        EXPECT_EQ(zone->GetZoneMapPoints().size(), MarkCells(s.zone));
        // After the notices the terrain shows the view of the patch-size option (2: 12, odd).
        EXPECT_EQ(terrain->m_nViewPatchCnt, 13u);
        EXPECT_EQ(terrain->m_bActive, 1);
    }
    // Cell (row 0, column 1) of zone B is a point at its centre.
    bool found = false;
    const auto [begin, end] = zone->GetZoneMapPoints().equal_range(21);
    for (auto it = begin; it != end; ++it) found |= it->second.x == 12.0f && it->second.y == 252.0f;
    EXPECT_TRUE(found);
    // The terrain is cleared before each new load and loads at the small view meanwhile.
    EXPECT_TRUE(LogInOrder({"[QelTerrainSceneMgr::Clear]", "****************** First Delete All Rsc Complete",
                            "[QelTerrainSceneMgr::SetViewPatchCnt]", "[QelTerrainSceneMgr::SetZone]",
                            "(!)Zone Loaded : "}));

    // Leave clears the terrain.
    zone->Leave();
    EXPECT_FALSE(terrain->GetZone());
    EXPECT_EQ(terrain->m_bActive, 0);
}

TEST_F(ZoneTerrain, GroundPositionsAndHeightsComeFromTheTerrain) {
    AdoptPlayer();
    QelGameZone* zone = EnterZone(demobuild::kZoneA.proto);
    ASSERT_NE(zone, nullptr);
    const zonew::MakeOptions ground = demobuild::DemoZoneOptions();
    // The map position (100, 100) is world (100, 1024 - 100) on zone A.
    const plat::d3dx::Vector3 at = zone->GetGroundPos(100.0f, 100.0f);
    EXPECT_EQ(at.x, 100.0f);
    EXPECT_EQ(at.z, 924.0f);
    EXPECT_NEAR(at.y, zonew::SurfaceHeight(ground, 100.0f, 924.0f), 1.5f);
    const plat::d3dx::Vector3 outside = zone->GetGroundPos(-50.0f, 100.0f);
    EXPECT_EQ(outside.x, 0.0f);
    EXPECT_EQ(outside.y, 0.0f);
    EXPECT_EQ(outside.z, 0.0f);

    // A character still loading stands its placeholder on the ground.
    chartest::TestCharacter loading;
    auto* placeholder = new QelSceneNode(u"placeholder", nullptr);
    loading.SetPlaceholderNode(placeholder);
    loading.SetBgLoadingState(true);
    loading.UpdateElapsed(100.0f, 999.0f, 924.0f, 0.0f, 0);
    EXPECT_NEAR(placeholder->GetPosition().y, at.y, 0.01f);
    EXPECT_EQ(placeholder->GetPosition().z, 924.0f);

    // The height query answers the mask kind: the forest (kind 2) at global cell (0, 0),
    // which carries the cell attribute; the village (kind 1) next to it does not.
    float height = 0.0f;
    uint8_t kind = QelBaseCharacter::kNoAttribute;
    EXPECT_TRUE(loading.GetNextMovingPosHeight(4.0f, 1020.0f, &height, &kind, nullptr, true));
    EXPECT_EQ(kind, 2);
    zone->UpdateCellAttribute(kind);
    EXPECT_EQ(zone->m_bCellAttribute, 1);
    EXPECT_TRUE(loading.GetNextMovingPosHeight(12.0f, 1020.0f, &height, &kind, nullptr, true));
    EXPECT_EQ(kind, 1);
    zone->UpdateCellAttribute(kind);
    EXPECT_EQ(zone->m_bCellAttribute, 0);
    zone->UpdateCellAttribute(200);
    EXPECT_EQ(zone->m_bCellAttribute, 0) << "a kind without a row";
    EXPECT_FALSE(loading.GetNextMovingPosHeight(-8.0f, 1020.0f, &height, &kind, nullptr, true)) << "off the grid";

    // Without the world's terrain (the zone left) there is no ground.
    zone->Leave();
    const plat::d3dx::Vector3 none = zone->GetGroundPos(100.0f, 100.0f);
    EXPECT_EQ(none.y, 0.0f);
    EXPECT_EQ(none.z, 0.0f);
}

}  // namespace
