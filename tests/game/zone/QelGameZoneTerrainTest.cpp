// The zone on the terrain of the demo zones: what each move hands the terrain scene manager
// (the zone, its information, the data folder, the start position, the loading callback,
// the view, the zone-map marks as mask kinds), the zone-map points, ground positions, the
// height under a loading character, the cell attribute, and a character lifted onto what
// stands on the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/mesh/QelCollisionMesh.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelSky.h"
#include "engine/scene/QelEntity.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelPatch.h"
#include "engine/terrain/QelPatchSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/item/QelItem.h"
#include "game/item/QelItemManager.h"
#include "game/item/QelItemTypeIcon.h"
#include "game/options/QelClientProperty.h"
#include "game/zone/QelZonePlan.h"
#include "game/zone/ZoneTestSupport.h"
#include "zonetool/ZoneMake.h"

namespace {

using zonetest::ZoneFixture;
using Vec3 = plat::d3dx::Vector3;

// A square deck 8 wide round its node, its box in world terms. With faces it is pick
// geometry (the terrain's pick answers 1); without, only its own face test answers the
// ray's distance to the deck's plane (the pick answers 2).
class DeckEntity : public QelEntity, public QelCollisionSource {
public:
    DeckEntity(const Vec3& centre, bool faces) : QelEntity(u"deck"), centre_(centre), faces_(faces) {
        m_BoundBox.Set({centre.x - 4.0f, centre.y - 0.5f, centre.z - 4.0f}, {centre.x + 4.0f, centre.y + 0.5f, centre.z + 4.0f});
        part_.vertices = {{-4.0f, 0.0f, -4.0f}, {4.0f, 0.0f, -4.0f}, {4.0f, 0.0f, 4.0f}, {-4.0f, 0.0f, 4.0f}};
        part_.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    }
    int32_t GetType() const override { return 2; }
    void Apply(uintptr_t) override {}
    bool PickRay(const Vec3& origin, const Vec3& direction, float* distance) override {
        if (!plat::d3dx::BoxBoundProbe(&m_BoundBox.GetMin(), &m_BoundBox.GetMax(), &origin, &direction)) return false;
        *distance = 0.0f;
        return true;
    }
    bool IntersectRayFaces(const Vec3& origin, const Vec3& direction, float* distance) override {
        if (faces_ || direction.y >= 0.0f) return false;
        *distance = (centre_.y - origin.y) / direction.y;
        return *distance >= 0.0f;
    }
    void GetCollisionParts(std::vector<QelCollisionPart*>* out) override {
        if (faces_) out->push_back(&part_);
    }

private:
    QelCollisionPart part_;
    Vec3 centre_;
    bool faces_;
};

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
        {demobuild::kZoneB, {200.0f, 0.0f, 100.0f}, "\xC8\xA3\xBC\xF6", 21, 512.0f},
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
    for (auto it = begin; it != end; ++it) found |= it->second.x == 12.0f && it->second.y == 508.0f;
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

// The end of each move: the world keeping the fog colour, the sky dome made from
// the demo's mesh with its three layers, standing over the view before any frame, and the
// lake water updated from then on.
TEST_F(ZoneTerrain, EachMoveShowsTheSkyDomeTheFogAndTheWater) {
    AdoptPlayer();
    // The intro's language choice loads the client base data, whose define names the mesh.
    ASSERT_NE(game->GetExcelData(), nullptr);
    game->GetExcelData()->InitCBD();
    ASSERT_EQ(game->GetEffectDefine(u"ID_EF_MESH_SKYDOME"), u"skydome_01");
    QelWorld* world = game->GetWorld();
    QelExtSceneMgr* ext = world->GetExtSceneMgr();
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->m_bWaterOff1, 1) << "no lake pass before a zone is there";
    QelGameZone* zone = EnterZone(demobuild::kZoneA.proto);
    ASSERT_NE(zone, nullptr);
    QelTerrainSceneMgr* terrain = Terrain();
    QelRender* render = QelRender::GetInstance();
    ASSERT_NE(render, nullptr);
    for (const demobuild::DemoZone* step : {&demobuild::kZoneA, &demobuild::kZoneB}) {
        if (step == &demobuild::kZoneB) {
            ext->m_bWaterOff1 = 1;
            world->m_FogColour = {};
            ASSERT_TRUE(zone->MoveZone(step->proto, {200.0f, 0.0f, 300.0f}, 0, false));
        }
        EXPECT_EQ(ext->m_bWaterOff1, 0) << step->terrain;
        const uint32_t fog = render->GetFogColor();
        const std::array<float, 4> expected = {float((fog >> 16) & 0xff) / 255.0f, float((fog >> 8) & 0xff) / 255.0f,
                                               float(fog & 0xff) / 255.0f, float((fog >> 24) & 0xff) / 255.0f};
        EXPECT_EQ(world->m_FogColour, expected);
        ASSERT_NE(terrain->m_pSkyDome, nullptr) << step->terrain;
        const QelSky* sky = terrain->GetSkyCloud();
        ASSERT_NE(sky, nullptr);
        EXPECT_EQ(sky->GetDome(), terrain->m_pSkyDome);
        for (size_t layer = 0; layer < 3; ++layer) EXPECT_NE(sky->GetLayer(layer), nullptr) << "layer " << layer;
        const Vec3& view = terrain->GetViewCenterPos();
        const Vec3& dome = terrain->m_pSkyDome->GetPosition();
        EXPECT_EQ(dome.x, view.x);
        EXPECT_EQ(dome.z, view.z);
        EXPECT_LT(dome.y, view.y) << "a little below the view, so that the rim stays under the horizon";
    }
    EXPECT_EQ(LogCount("[QelTerrainSceneMgr::CreateSky]"), 0u) << RawLog();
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
    // The skill icons are refreshed with the local player's MP when the cell attribute
    // changes, and only then.
    std::unique_ptr<QelItemManager> items;
    if (!g_pItemMgr) items = std::make_unique<QelItemManager>();
    ASSERT_TRUE(g_pItemMgr->InsertItem(QelItemFactory::Create(0x070a7777, 1), 0x070a7777));
    QelItemTypeIcon* skill = g_pItemMgr->FindTypeGroup(0x070a7777);
    ASSERT_NE(skill, nullptr);
    QelMyCharacter* me = game->GetMyCharacter();
    ASSERT_NE(me, nullptr);
    me->m_nMP = 123;
    zone->UpdateCellAttribute(kind);
    EXPECT_EQ(zone->m_bCellAttribute, 1);
    EXPECT_EQ(skill->m_nUsableMp, 123);
    me->m_nMP = 45;
    zone->UpdateCellAttribute(kind);
    EXPECT_EQ(skill->m_nUsableMp, 123) << "the flag did not change";
    EXPECT_TRUE(loading.GetNextMovingPosHeight(12.0f, 1020.0f, &height, &kind, nullptr, true));
    EXPECT_EQ(kind, 1);
    zone->UpdateCellAttribute(kind);
    EXPECT_EQ(zone->m_bCellAttribute, 0);
    EXPECT_EQ(skill->m_nUsableMp, 45);
    zone->UpdateCellAttribute(200);
    EXPECT_EQ(zone->m_bCellAttribute, 0) << "a kind without a row";
    EXPECT_FALSE(loading.GetNextMovingPosHeight(-8.0f, 1020.0f, &height, &kind, nullptr, true)) << "off the grid";

    // Without the world's terrain (the zone left) there is no ground.
    zone->Leave();
    const plat::d3dx::Vector3 none = zone->GetGroundPos(100.0f, 100.0f);
    EXPECT_EQ(none.y, 0.0f);
    EXPECT_EQ(none.z, 0.0f);
}

TEST_F(ZoneTerrain, ACharacterIsLiftedOntoWhatTheRayAheadMeets) {
    AdoptPlayer();
    QelGameZone* zone = EnterZone(demobuild::kZoneA.proto);
    ASSERT_NE(zone, nullptr);
    QelTerrainSceneMgr* terrain = Terrain();
    // The start position: world (100, 924), inside the terrain's window.
    const float x = 100.0f, z = 924.0f;
    float ground = 0.0f;
    uint8_t mask = 0;
    Vec3 normal{};
    ASSERT_TRUE(terrain->GetTerrainInfo(x, z, &ground, &mask, &normal));
    QelPatch* patch = terrain->GetPatch(x, z);
    ASSERT_NE(patch, nullptr);

    chartest::TestCharacter c;
    auto* model = new QelSceneNode(u"model", nullptr);
    model->SetPosition(x, ground, z);
    c.SetCharNode(model);
    // The model has no box: the ray starts 15 above its position, towards 0.6 ahead.
    const Vec3 east{1.0f, 0.0f, 0.0f};
    Vec3 p{x, ground, z};
    EXPECT_EQ(c.LiftOntoObjects(east, p), 1) << "nothing stands there";
    EXPECT_EQ(p.y, ground);

    struct Case {
        const char16_t* name;
        bool faces;       // pick geometry, or only a face test
        float above;      // the deck over the ground
        float standing;   // the position's height over the ground
        int32_t result;
        float lifted;     // the position's height after, over the ground
    };
    const Case cases[] = {
        {u"deck", true, 5.0f, 0.0f, 3, 0.0f},      // pick geometry: left to the walk layers
        {u"roof", false, 5.0f, 0.0f, 2, 5.0f},     // lifted to the hit
        {u"low", false, 5.0f, 8.0f, 2, 8.0f},      // a hit below the position never lowers it
        {u"high", false, 20.0f, 0.0f, 1, 0.0f},    // above the ray's start: not met
    };
    for (const Case& k : cases) {
        const std::u16string name = k.name;
        auto* node = new QelPatchSceneNode(name, terrain);
        const Vec3 centre{x, ground + k.above, z};
        node->SetPosition(centre.x, centre.y, centre.z);
        node->AttachEntity(new DeckEntity(centre, k.faces), true);
        node->m_nObjKind = 2;
        node->Update(true, true);
        patch->InsertSceneNode(node);
        Vec3 at{x, ground + k.standing, z};
        const std::string label = plat::Utf16ToUtf8Lossy(name);
        EXPECT_EQ(c.LiftOntoObjects(east, at), k.result) << label;
        EXPECT_NEAR(at.y, ground + k.lifted, 1e-3f) << label;
        EXPECT_EQ(at.x, x);
        EXPECT_EQ(at.z, z);
        // A kind the pick passes over: the patch keeps the node, the next case is alone.
        node->m_nObjKind = 14;
    }
    // While loading nothing is lifted, whatever stands there.
    c.SetBgLoadingState(true);
    p = {x, ground, z};
    EXPECT_EQ(c.LiftOntoObjects(east, p), 1);
}

// A cell that carries no walker but is marked as a carrier (flag 7): the position update asks
// the lift along the character's facing, and stands it on what the lift finds there.
TEST_F(ZoneTerrain, APositionOnACarrierCellIsLiftedByThePositionUpdate) {
    AdoptPlayer();
    QelGameZone* zone = EnterZone(demobuild::kZoneA.proto);
    ASSERT_NE(zone, nullptr);
    QelTerrainSceneMgr* terrain = Terrain();
    const float x = 100.0f, z = 924.0f;
    float ground = 0.0f;
    uint8_t mask = 0;
    Vec3 normal{};
    ASSERT_TRUE(terrain->GetTerrainInfo(x, z, &ground, &mask, &normal));
    QelPatch* patch = terrain->GetPatch(x, z);
    ASSERT_NE(patch, nullptr);
    terrain->SetMaskKind(mask, mask, "carrier", 1u << QelBaseCharacter::kCarrierMaskFlag, 0);

    struct Case {
        const char16_t* name;
        bool deck;
        bool faces;
        float y;  // over the ground, after the update
    };
    const Case cases[] = {
        {u"nothing there", false, false, 0.0f},          // lift result 1
        {u"a roof ahead", false, false, 5.0f},           // 2: on the roof
        {u"pick geometry", true, true, 0.0f},            // 3: left to the walk layers
    };
    uint32_t key = 300;
    for (const Case& k : cases) {
        const std::string label = plat::Utf16ToUtf8Lossy(k.name);
        QelPatchSceneNode* node = nullptr;
        if (k.deck || k.y > 0.0f) {
            node = new QelPatchSceneNode(std::u16string(k.name), terrain);
            const Vec3 centre{x, ground + 5.0f, z};
            node->SetPosition(centre.x, centre.y, centre.z);
            node->AttachEntity(new DeckEntity(centre, k.faces), true);
            node->m_nObjKind = 2;
            node->Update(true, true);
            patch->InsertSceneNode(node);
        }
        chartest::TestCharacter c;
        c.m_NetKey = key++;
        auto* model = new QelSceneNode(u"model", nullptr);
        model->SetPosition(x, ground, z);
        c.SetCharNode(model);
        c.m_MoveDir = {1.0f, 0.0f};
        c.m_ServerPos = {x, ground, z};
        c.UpdatePosition();
        EXPECT_NEAR(c.m_ServerPos.y, ground + k.y, 1e-3f) << label;
        EXPECT_NEAR(model->GetPosition().y, ground + k.y, 1e-3f) << label;
        EXPECT_EQ(model->GetPosition().x, x) << label;
        // Out of the next case's way.
        if (node) node->m_nObjKind = 14;
    }
}

}  // namespace
