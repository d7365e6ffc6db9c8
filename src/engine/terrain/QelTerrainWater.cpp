// The zone's water: pools and tiled seas made from the zone's water boxes and hung in the
// world's extra scene manager, the zone's water values pushed through it, and their
// removal.
#include <cmath>

#include "common/log/QelLog.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelSky.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "platform/time/Clock.h"

namespace dx = plat::d3dx;

namespace {

// The child of the "Sky" branch that CreateSky makes and loads the dome's mesh into.
constexpr const char16_t* kSkyNodeName = u"SkyNode";

bool Finite(const plat::d3dx::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The tiles a side of the span needs (0 for an empty or inverted span).
double TilesFor(float from, float to) {
    // Worked out in double, so a huge span gives a huge count instead of overflowing. ceil rounds
    // a part tile up: a span of 2.5 tiles needs 3, and the last tile overhangs the upper edge.
    return to > from ? std::ceil((double(to) - double(from)) / QelTerrainSceneMgr::kSeaTile) : 0.0;
}

}  // namespace


// False only without a zone or without boxes. It returns true even when AddWater refused every
// box.
bool QelTerrainSceneMgr::CreateZoneWater() {
    if (!m_spZone || m_spZone->m_WaterBoxes.empty()) return false;
    // A copy: the boxes are the zone's, and adding water never changes them.
    const std::vector<QelWaterBox> boxes = m_spZone->m_WaterBoxes;
    for (const QelWaterBox& box : boxes) AddWater(box.box.GetMin(), box.box.GetMax(), box.height);
    return true;
}

// A box reaching past the zone on all four sides becomes a sea. Any other box becomes one pool: a
// simple water and a lake entity, each owned by this manager once its branch takes it.
void QelTerrainSceneMgr::AddWater(const Vector3& min, const Vector3& max, float height) {
    QelExtSceneMgr* ext = m_pOwner ? m_pOwner->GetExtSceneMgr() : nullptr;
    if (!ext || !m_spZone) return;
    // A box whose minimum lies at x = 0 and z = 0 adds no water.
    if (min.x == 0.0f && min.z == 0.0f) return;
    if (!Finite(min) || !Finite(max) || !std::isfinite(height)) {
        QelLogPrintf(u"[QelTerrainSceneMgr::AddWater] water box refused: not finite");
        return;
    }
    const QelTZone& zone = *m_spZone.GetPtr();
    // One patch side in world units, so the zone spans side × columns in x and side × rows in z.
    const float side = float(zone.GetCellsPerPatch()) * zone.GetCellSize();
    // x against the patch columns' extent, z against the rows'.
    const float sizeX = side * float(zone.m_nPatchCols);
    const float sizeZ = side * float(zone.m_nPatchRows);
    // Strictly beyond on every side, so a box flush with the zone's edge stays a pool.
    if (min.x < 0.0f && max.x > sizeX && min.z < 0.0f && max.z > sizeZ) {
        CreateSea(min, max, height);
        return;
    }
    QelSceneNode* simpleNode = ext->GetBranch(QelExtSceneMgr::kSimpleWater);
    QelSceneNode* lakeNode = ext->GetBranch(QelExtSceneMgr::kLake);
    // Both branches are required, so a pool never gets only one of its two entities.
    if (!simpleNode || !lakeNode) return;
    QelWaterBox region;
    region.box = QelAABB(min, max);
    region.height = height;
    const float* c1 = zone.m_WaterEntityColour1.data();
    const float* c2 = zone.m_WaterEntityColour2.data();
    const float* c3 = zone.m_WaterEntityColour3.data();

    auto simple = std::make_unique<QelSimpleWater>();
    simple->SetName(FormatString(u"%s_%02d", MoString(u"SimPleWater"), int32_t(simpleNode->GetEntityCount())));
    simple->SetRegions({region}, height);
    simple->SetColors(c1, c2, c3);
    simple->Initialize();
    // Kept only when the branch takes it. Otherwise the unique_ptr deletes the entity at the end
    // of the scope. The simple waters of pools also go into m_SeaWaters.
    if (simpleNode->AttachEntity(simple.get(), true)) m_SeaWaters.push_back(std::move(simple));

    auto lake = std::make_unique<QelLakeWater>();
    lake->SetName(FormatString(u"%s_%02d", MoString(u"LakeWater"), int32_t(lakeNode->GetEntityCount())));
    lake->SetRegions({region});
    lake->Initialize();
    if (lakeNode->AttachEntity(lake.get(), true)) m_LakeWaters.push_back(std::move(lake));
    QelDebugPrintHook("AddWater height %f\n", double(height));
}

void QelTerrainSceneMgr::CreateSea(const Vector3& min, const Vector3& max, float height) {
    QelExtSceneMgr* ext = m_pOwner ? m_pOwner->GetExtSceneMgr() : nullptr;
    if (!ext || !m_spZone) return;
    const QelTZone& zone = *m_spZone.GetPtr();
    // The sea box runs from the zone's sea level to seaLevel + kSeaDepth, whatever the y of the
    // given box. The height argument is only the surface height given to each tile.
    const float seaLevel = zone.m_fEnvValue7;
    // fmin and fmax order each axis, so a box given with min and max swapped still gives a proper
    // box.
    Vector3 lo{std::fmin(min.x, max.x), seaLevel, std::fmin(min.z, max.z)};
    Vector3 hi{std::fmax(min.x, max.x), seaLevel + kSeaDepth, std::fmax(min.z, max.z)};
    // A hostile box would tile for ever (or until memory runs out).
    if (!Finite(lo) || !Finite(hi) || TilesFor(lo.x, hi.x) > kMaxSeaTilesPerSide ||
        TilesFor(lo.z, hi.z) > kMaxSeaTilesPerSide) {
        // The counts are checked as doubles before any cast to uint32_t, so a count past the cap
        // is refused rather than wrapped.
        QelLogPrintf(u"[QelTerrainSceneMgr::CreateSea] sea box refused: more than %d tiles a side",
                     int32_t(kMaxSeaTilesPerSide));
        return;
    }
    QelSceneNode* simpleNode = ext->GetBranch(QelExtSceneMgr::kSimpleWater);
    QelSceneNode* lakeNode = ext->GetBranch(QelExtSceneMgr::kLake);
    if (!simpleNode || !lakeNode) return;
    // The sea flag, box and height are set only once the box is accepted and both branches exist.
    // The extended scene manager's cull and reflection passes read them.
    ext->m_bSea = 1;
    ext->SetSeaBox(QelAABB(lo, hi));
    ext->m_fSeaHeight = height;
    const float* c1 = zone.m_WaterEntityColour1.data();
    const float* c2 = zone.m_WaterEntityColour2.data();
    const float* c3 = zone.m_WaterEntityColour3.data();
    // Steps counted, not accumulated: a float x += 320 far from 0 could stop moving.
    const uint32_t columns = uint32_t(TilesFor(lo.x, hi.x)), rows = uint32_t(TilesFor(lo.z, hi.z));
    for (uint32_t zi = 0; zi < rows; ++zi) {
        for (uint32_t xi = 0; xi < columns; ++xi) {
            const float x = lo.x + float(xi) * kSeaTile, z = lo.z + float(zi) * kSeaTile;
            QelWaterBox tile;
            tile.box = QelAABB({x, lo.y, z}, {x + kSeaTile, hi.y, z + kSeaTile});
            tile.height = height;
            // Read per tile and joined to the entity count in the tile's two names.
            const int32_t tick = int32_t(plat::GetTickCount());

            auto simple = std::make_unique<QelSimpleWater>();
            simple->SetName(FormatString(u"%s_%02d_%d", MoString(u"SimpleSea"), int32_t(simpleNode->GetEntityCount()),
                                         tick));
            simple->SetRegions({tile}, height);
            simple->SetColors(c1, c2, c3);
            simple->Initialize();
            if (simpleNode->AttachEntity(simple.get(), true)) m_SeaWaters.push_back(std::move(simple));

            auto lake = std::make_unique<QelLakeWater>();
            lake->SetName(
                FormatString(u"%s_%02d_%d", MoString(u"LakeSea"), int32_t(lakeNode->GetEntityCount()), tick));
            lake->SetRegions({tile});
            lake->Initialize();
            if (lakeNode->AttachEntity(lake.get(), true)) m_LakeWaters.push_back(std::move(lake));
        }
    }
}

// The branches let go before the vectors destroy the entities, so no branch keeps a freed pointer.
// Without an extended scene manager, only the vectors are emptied.
void QelTerrainSceneMgr::ClearWater() {
    m_fWaterHeight = 0.0f;
    if (QelExtSceneMgr* ext = m_pOwner ? m_pOwner->GetExtSceneMgr() : nullptr) {
        // The entities are this manager's: the branches only let go of them.
        for (size_t branch : {size_t(QelExtSceneMgr::kSimpleWater), size_t(QelExtSceneMgr::kLake)})
            if (QelSceneNode* node = ext->GetBranch(branch)) node->DetachAllEntities();
        ext->m_bSea = 0;
    }
    m_SeaWaters.clear();
    m_LakeWaters.clear();
}

// The setters write these values into each lake entity. m_WaterValues is read at indices 0 to 10,
// so it must hold at least 11 floats.
void QelTerrainSceneMgr::ApplyZoneWater() {
    QelExtSceneMgr* ext = m_pOwner ? m_pOwner->GetExtSceneMgr() : nullptr;
    if (!ext || !m_spZone) return;
    const QelTZone& zone = *m_spZone.GetPtr();
    const float* v = zone.m_WaterValues;
    ext->SetWaterColour(zone.m_WaterColour.data(), v[0]);
    ext->SetWaterMotion(v[1], v[2], v[3], v[4]);
    ext->SetWaterWaves(v[5], v[6], v[7]);
    ext->SetWaterLight(v[8], v[9], v[10]);
    ext->m_fSeaFloorHeight = zone.m_fWaterValue11;
    // Without the zone's override, kKeepHeight makes SetWaterHeight leave each region's height as
    // it is.
    ext->SetWaterHeight(zone.m_bWaterHeightOverride ? zone.m_fWaterHeightOverride : QelExtSceneMgr::kKeepHeight);
}

void QelTerrainSceneMgr::CreateSky(const MoString& meshPath) {
    // The sky effect is made only once, and it is kept even when the sky branch is missing.
    if (!m_pSkyCloud)
        if (QelShaderMgr* shaders = QelShaderMgr::GetInstance())
            m_pSkyCloud = dynamic_cast<QelSky*>(shaders->CreateShaderEffect(QelShaderMgr::kSkyboxEffect));
    QelExtSceneMgr* ext = m_pOwner ? m_pOwner->GetExtSceneMgr() : nullptr;
    QelSceneNode* skyBranch = ext ? ext->GetBranch(QelExtSceneMgr::kSky) : nullptr;
    if (!skyBranch) return;
    if (!m_pSkyDome) {
        const dx::Vector3 origin{0.0f, 0.0f, 0.0f}, unit{1.0f, 1.0f, 1.0f};
        const dx::Quaternion none{0.0f, 0.0f, 0.0f, 1.0f};
        m_pSkyDome = dynamic_cast<QelSceneNode*>(skyBranch->CreateChildNode(kSkyNodeName, origin, none, unit));
        if (!m_pSkyDome) return;
        MoString error;
        // A failed load is only logged. The node stays, and later calls do not retry because
        // m_pSkyDome is already set.
        if (!m_pSkyDome->LoadMeshEntity(GetFileTitle(meshPath) + u".mmf", false, 0, 0, false, false, &error))
            QelLogPrintf(u"[QelTerrainSceneMgr::CreateSky] %s", error);
        // An effect that already has an owner is not attached again.
        if (m_pSkyCloud && !m_pSkyCloud->GetOwner()) skyBranch->AttachEntity(m_pSkyCloud, true);
    }
    // Applied on every call, so the dome follows the current zone's scale before its transform is
    // rebuilt.
    if (m_spZone) ApplySkyScale();
    m_pSkyDome->UpdateTransform();
    if (m_pSkyCloud && m_spZone) {
        const QelTZone& zone = *m_spZone.GetPtr();
        m_pSkyCloud->SetSkyDome(m_pSkyDome, zone.m_strSkyTexture1, zone.m_strSkyTexture2, zone.m_strSkyTexture3);
    }
}

void QelTerrainSceneMgr::ClearSky() {
    // There is nothing to clear before CreateSky has made the dome.
    if (!m_pSkyDome) return;
    QelLogPrintf(u"[QelTerrainSceneMgr::ClearSky]");
    QelExtSceneMgr* ext = m_pOwner ? m_pOwner->GetExtSceneMgr() : nullptr;
    if (QelSceneNode* skyBranch = ext ? ext->GetBranch(QelExtSceneMgr::kSky) : nullptr)
        skyBranch->DetachAllEntities();
    // The sky keeps plain pointers into the node: it forgets them before the node goes.
    if (m_pSkyCloud) m_pSkyCloud->ForgetDome();
    // The node leaves its parent as it goes.
    delete m_pSkyDome;
    // Cleared so that the next CreateSky builds a new node instead of using the deleted one.
    m_pSkyDome = nullptr;
}
