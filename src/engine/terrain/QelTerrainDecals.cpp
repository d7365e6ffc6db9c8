// What the terrain scene manager places on or over the ground: decals and foot marks laid on
// the terrain mesh (or flat on an object's surface), area-skill effects placed as patch
// objects, the sky dome that follows the view, the game camera's water limit, the
// environment sounds' nodes, and the quad tree of standalone object nodes.
#include <algorithm>
#include <cmath>

#include "common/log/QelLog.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/mss/QelMssMgr.h"
#include "engine/render/QelDecal.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelSky.h"
#include "engine/resource/QelTerrainTxtrMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "platform/crt/Random.h"
#include "platform/time/Clock.h"

using plat::d3dx::Vector3;

namespace {

// Blocks per chunk of the two decal pools.
constexpr uint32_t kDecalChunk = 50;
constexpr uint32_t kFootMarkChunk = 100;
// The depth of the box a terrain decal or a foot mark is clipped to, and a quad decal's.
constexpr float kDecalDepth = 100.0f;
constexpr float kQuadDecalDepth = 50.0f;
// The sky dome hangs this far below the view.
constexpr float kSkyDrop = 50.0f;

Vector3 Normalised(const Vector3& v) {
    Vector3 out{};
    plat::d3dx::Vec3Normalize(&out, &v);
    return out;
}
Vector3 Cross(const Vector3& a, const Vector3& b) {
    Vector3 out{};
    plat::d3dx::Vec3Cross(&out, &a, &b);
    return out;
}
float Distance(const Vector3& a, const Vector3& b) {
    const Vector3 d{a.x - b.x, a.y - b.y, a.z - b.z};
    return plat::d3dx::Vec3Length(&d);
}

// Without a render instance the elapsed time is 0, so decals and foot marks do not age.
float FrameSeconds() {
    const QelRender* render = QelRender::GetInstance();
    return render ? render->GetElapsedTime() : 0.0f;
}

}  // namespace

// A function-local static, made on first use and shared by every terrain scene manager.
QelDecalPool<QelDecal>& QelTerrainSceneMgr::DecalPool() {
    static QelDecalPool<QelDecal> pool(kDecalChunk);
    return pool;
}

QelDecalPool<QelFootMark>& QelTerrainSceneMgr::FootMarkPool() {
    static QelDecalPool<QelFootMark> pool(kFootMarkChunk);
    return pool;
}

// ---- Decals --------------------------------------------------------------------------------------

bool QelTerrainSceneMgr::RectReachesCircle(const QelAABB& box, float x, float z, float r) {
    // Box and point are truncated toward zero, and the point is tested against the box grown by r
    // on each side. It is a square test, so points near the corners pass even beyond the circle: a
    // box spanning x 0 to 10 with r 5 accepts x 14.9, whose truncated value 14 is at most 15.
    const float left = std::trunc(box.GetMin().x);
    const float right = std::trunc(box.GetMax().x);
    const float bottom = std::trunc(box.GetMin().z);
    const float top = std::trunc(box.GetMax().z);
    const float px = std::trunc(x);
    const float pz = std::trunc(z);
    return !(px < left - r || px > right + r || pz < bottom - r || pz > top + r);
}

// Fails only when no patches lie around the centre. Otherwise every nearby patch that has vertices
// and reaches the decal's radius is projected in four half-patch quadrants until ProjectOnGrid
// reports no room, and the draw vertices are built even after such a stop.
bool QelTerrainSceneMgr::LayOnPatches(QelDecal* decal, const Vector3& centre, const Vector3& side,
                                      const Vector3& normal, float width, float length, float depth,
                                      const float range[4]) {
    std::vector<QelPatch*> patches;
    GetPatchesAround(centre, &patches);
    if (patches.empty()) return false;
    decal->Setup(side, normal, width, length, centre, depth);
    bool room = true;
    for (QelPatch* patch : patches) {
        if (!room) break;
        if (patch->m_pVertices.empty() || !RectReachesCircle(*patch->GetBoundBox(), centre.x, centre.z, decal->radius))
            continue;
        const uint32_t cells = m_spZone->GetCellsPerPatch();
        // With 16 cells per side the quadrants start at offsets 0 and 8, and a row of the vertex
        // grid holds cells + 1 vertices.
        const uint32_t h = cells / 2;
        static constexpr uint32_t kQuadrants[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
        for (const auto& q : kQuadrants) {
            // (column offset, row offset) in half patches.
            room = decal->ProjectOnGrid(q[1] * h, cells + 1, centre, q[0] * h, h, patch->m_pVertices.data(),
                                        uint32_t(sizeof(QelPatchVertex)));
            if (!room) break;
        }
    }
    decal->BuildDrawVertices(range[0], range[1], range[2], range[3]);
    return true;
}

bool QelTerrainSceneMgr::ProjectDecal(QelDecal* decal, const Vector3& p, float width, float length, float depth,
                                      bool randomFacing, const Vector3& facing) {
    if (!decal) return false;
    QelPatch* patch = GetPatch(p.x, p.z);
    if (!patch) return false;
    float height = 0.0f;
    Vector3 normal{0.0f, 1.0f, 0.0f};
    bool onObject = false;
    // A point where the patch has no height fails the projection.
    if (!patch->GetHeight(p.x, p.z, &height, &normal, &onObject)) return false;
    Vector3 f{};
    // The facing runs from p toward a random point on the y = 0 plane; a given facing is reversed;
    // with neither, the facing runs from p toward the origin.
    if (randomFacing) {
        const float r1 = float(plat::CrtRand() % 100 - 50);
        const float r2 = float(plat::CrtRand() % 100 - 50);
        f = {r1 - p.x, -p.y, r2 - p.z};
    } else if (facing.x != 0.0f || facing.y != 0.0f || facing.z != 0.0f) {
        f = {-facing.x, -facing.y, -facing.z};
    } else {
        f = {-p.x, -p.y, -p.z};
    }
    f = Normalised(f);
    // The side axis is perpendicular to both the ground normal and the facing.
    const Vector3 side = Normalised(Cross(normal, f));
    // On an object the decal lies flat at the surface height and no patch is touched.
    if (onObject) {
        decal->SetupFlat(side, {p.x, height, p.z}, width, length, normal);
        return true;
    }
    // The full texture range runs from (0, 0) to (1, 1).
    static constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    return LayOnPatches(decal, p, side, normal, width, length, depth, kWhole);
}

bool QelTerrainSceneMgr::ProjectQuadDecal(QelDecal* decal, const Vector3& p0, const Vector3& p1, const Vector3& p2,
                                          const Vector3& p3, const float range[4], bool* done, float* groundHeight) {
    if (!decal) return false;
    *done = false;
    const Vector3 corners[4] = {p0, p1, p2, p3};
    // The centre is the middle of the corners' bounding box. Width is the distance from p0 to p1,
    // and length is the distance from p0 to p3.
    Vector3 n = p0, x = p0;
    for (const Vector3& c : corners) {
        n = {std::min(n.x, c.x), std::min(n.y, c.y), std::min(n.z, c.z)};
        x = {std::max(x.x, c.x), std::max(x.y, c.y), std::max(x.z, c.z)};
    }
    const Vector3 centre{(n.x + x.x) * 0.5f, (n.y + x.y) * 0.5f, (n.z + x.z) * 0.5f};
    const float width = Distance(p1, p0);
    const float length = Distance(p3, p0);
    QelPatch* patch = GetPatch(centre.x, centre.z);
    if (!patch) return false;
    float height = 0.0f;
    bool onObject = false;
    // The ground height is reported even when the decal lands on an object. In that case the call
    // returns true with done left false.
    if (!patch->GetHeight(centre.x, centre.z, &height, nullptr, &onObject)) return false;
    *groundHeight = height;
    if (onObject) return true;
    const Vector3 up{0.0f, 1.0f, 0.0f};
    const Vector3 d = Normalised({p1.x - p0.x, p1.y - p0.y, p1.z - p0.z});
    // The side axis is the reverse of p0 to p1's horizontal direction. For p0 to p1 along (1, 0,
    // 0), up × d is (0, 0, -1), and up × that is (-1, 0, 0).
    const Vector3 side = Normalised(Cross(up, Normalised(Cross(up, d))));
    if (!LayOnPatches(decal, centre, side, up, width, length, kQuadDecalDepth, range)) return false;
    *done = true;
    return true;
}

bool QelTerrainSceneMgr::AddTerrainDecal(float lifetime, const MoString& texture, const Vector3& position, float width,
                                         float length) {
    QelDecal* decal = DecalPool().Create();
    if (!decal) return false;
    decal->SetTexture(texture, lifetime);
    // A random facing is used, and the pool block is released when projection fails, so nothing is
    // kept for a decal that could not be laid.
    if (!ProjectDecal(decal, position, width, length, kDecalDepth, true, {0.0f, 0.0f, 0.0f})) {
        QelDecal::Release(decal);
        return false;
    }
    m_Decals.push_back(decal);
    return true;
}

bool QelTerrainSceneMgr::AddTerrainFootMark(const Vector3& facing, const Vector3& position, bool a, bool b, bool c,
                                            bool d, const MoString& textureSet, float width, float length) {
    QelFootMark* mark = FootMarkPool().Create();
    if (!mark) {
        QelLogPrintf(u"%d : [%s] Failed new !!", 7498, MoString(u"QelLib::QelTerrainSceneMgr::AddTerrainFootMark"));
        return false;
    }
    // With d, the first index is 0 or 1 from a and the second is 0 or 1 from c. Without d, the
    // first index is 2 or 3 (with b) or 4 or 5 (without b), and the second stays 8. For example, d
    // with a false and c true gives 1 and 0.
    int32_t first = 0, second = 8;
    if (d) {
        first = a ? 0 : 1;
        second = c ? 0 : 1;
    } else if (b) {
        first = a ? 2 : 3;
    } else {
        first = a ? 4 : 5;
    }
    if (!mark->SetFootMarkTexture(facing, textureSet, position, d, first, second) ||
        !ProjectDecal(mark, position, width, length, kDecalDepth, false, facing)) {
        QelDecal::Release(mark);
        return false;
    }
    m_FootMarks.push_back(mark);
    return true;
}

template <class T>
static void UpdateList(std::vector<T*>& list, float seconds) {
    if (list.empty()) return;
    // A decal whose Update returns false is released and removed; the survivors keep their order.
    std::erase_if(list, [seconds](T* decal) {
        if (decal->Update(seconds)) return false;
        QelDecal::Release(decal);
        return true;
    });
}

void QelTerrainSceneMgr::UpdateDecals() { UpdateList(m_Decals, FrameSeconds()); }

void QelTerrainSceneMgr::UpdateFootMarks() { UpdateList(m_FootMarks, FrameSeconds()); }

// ---- Placed effects ------------------------------------------------------------------------------

bool QelTerrainSceneMgr::AddWideSkillEffect(const MoString& effect, const Vector3& position) {
    QelPatch* patch = GetPatch(position.x, position.z);
    if (!patch) return false;
    QelPatchObjInfo record;
    // Two effects in one millisecond would share a name and the second would be lost: the
    // number goes up until the name is free in the patch.
    uint32_t number = plat::GetTickCount();
    // The count from GetTickCount is formatted as a signed 32-bit value.
    record.name = FormatString(u"WideSkill_%s_%d", effect, int32_t(number));
    while (patch->m_Objects.count(record.name)) record.name = FormatString(u"WideSkill_%s_%d", effect, int32_t(++number));
    // Effects are added as patch objects of type 11, with a random yaw from 0 to 0.99 and a scale
    // of 1.
    record.type = 11;
    record.position[0] = position.x;
    record.position[1] = position.y;
    record.position[2] = position.z;
    record.yaw = float(plat::CrtRand() % 100) * 0.01f;
    record.scale = 1.0f;
    record.userValue = 0;
    record.file = effect;
    patch->AddObject(record);
    return true;
}

// ---- Sky and camera ------------------------------------------------------------------------------

void QelTerrainSceneMgr::UpdateSkyPos(QelCamera* camera) {
    // Nothing moves or renders until the manager is active and has a sky dome; the cloud is drawn
    // only after the dome is placed.
    if (!m_bActive || !m_pSkyDome) return;
    PlaceSkyDome();
    if (m_pSkyCloud) m_pSkyCloud->Render(camera);
}

void QelTerrainSceneMgr::PlaceSkyDome() {
    if (!m_pSkyDome) return;
    const Vector3& p = GetViewCenterPos();
    m_pSkyDome->SetPosition(p.x, p.y - kSkyDrop, p.z);
    m_pSkyDome->UpdateTransform();
}

// The manager, the zone and the dome all get the same scale, and the zone's sky range is
// recomputed from its patch size.
void QelTerrainSceneMgr::ApplySkyScale() {
    if (!m_spZone || !m_pSkyDome) return;
    m_fSkyScale = kSkyScaleSeven;
    m_spZone->SetSkyScale(kSkyScaleSeven);
    m_spZone->UpdateSkyRangeForScaleSeven();
    m_pSkyDome->SetScale(kSkyScaleSeven);
    m_pSkyDome->UpdateTransform();
}

void QelTerrainSceneMgr::UpdateCameraWaterLimit() {
    // The camera is looked up by the name "GameCamera" and must be a QelGameCamera; otherwise
    // nothing changes.
    QelCamera* found = m_pOwner ? m_pOwner->FindCamera(u"GameCamera") : nullptr;
    auto* camera = dynamic_cast<QelGameCamera*>(found);
    if (!camera) return;
    // A sea keeps the camera 3 units above its surface; lakes may be entered (under water).
    QelExtSceneMgr* ext = m_pOwner ? m_pOwner->GetExtSceneMgr() : nullptr;
    if (ext && ext->m_bSea) {
        camera->SetGroundClamp(1, ext->m_fSeaHeight + kSeaCameraRise);
        camera->MarkViewDirty();
    } else
        camera->SetGroundClamp(0, camera->GetMinEyeHeight());
}

// ---- Environment sounds --------------------------------------------------------------------------

void QelTerrainSceneMgr::RemoveEnvSound(QelSceneNode* node) {
    if (!node) return;
    const auto found = std::find(m_EnvSounds.begin(), m_EnvSounds.end(), node);
    if (found == m_EnvSounds.end()) return;
    m_EnvSounds.erase(found);
    // Two sounds of one name share a node: it goes with the last of them.
    if (std::find(m_EnvSounds.begin(), m_EnvSounds.end(), node) != m_EnvSounds.end()) return;
    // The node's sounds are removed before the node is deleted.
    if (QelMssMgr* sounds = QelMssMgr::GetInstance()) sounds->RemoveNodeSounds(node);
    delete node;
}

void QelTerrainSceneMgr::ClearEnvSounds() {
    // Sorting and removing duplicates make a node listed for several sounds be deleted only once.
    std::sort(m_EnvSounds.begin(), m_EnvSounds.end());
    m_EnvSounds.erase(std::unique(m_EnvSounds.begin(), m_EnvSounds.end()), m_EnvSounds.end());
    QelMssMgr* sounds = QelMssMgr::GetInstance();
    for (QelSceneNode* node : m_EnvSounds) {
        if (sounds) sounds->RemoveNodeSounds(node);
        delete node;
    }
    m_EnvSounds.clear();
    m_nLoopingEnvSounds = 0;
}

// ---- Object nodes --------------------------------------------------------------------------------

void QelTerrainSceneMgr::AddObjectNode(QelSceneNode* node) {
    if (!node) return;
    if (!m_pObjectTree) {
        // The tree is made on the first node. Its side is one patch longer than the larger patch
        // count, and its depth is the smallest with 2^depth of at least that count, capped at 31.
        // For 5 patches of 64 this gives side 384, centre 160 on both axes, and depth 3.
        const uint32_t n = std::max(m_nPatchRows, m_nPatchCols);
        const float p = PatchWorldSize();
        const float side = p * float(n + 1);
        const float centre[2] = {side * 0.5f - p * 0.5f, side * 0.5f - p * 0.5f};
        uint16_t depth = 0;
        while (depth < 31 && (uint64_t(1) << depth) < n) ++depth;
        m_nObjectTreeDepth = depth;
        m_pObjectTree = std::make_unique<QelQuadTree>(centre, side, depth);
    }
    // A node the tree refuses is deleted here, so the manager takes ownership of every node passed
    // in.
    if (m_pObjectTree->AddObject(node) < 0) {
        QelLogPrintf(u"[QelTerrainSceneMgr::AddObjectNode] %s is held already; the new node is dropped", node->GetName());
        delete node;
        return;
    }
    m_pObjectTree->UpdateBound();
    m_ObjectNodes.push_back(node);
}

void QelTerrainSceneMgr::RebuildObjectTree() {
    if (!m_pObjectTree || !m_pObjectTree->GetRoot()) return;
    const QelAABB area = m_pObjectTree->GetRoot()->GetArea();
    const QelAABB content = m_pObjectTree->GetRoot()->GetBound();
    if (content.IsEmpty()) return;
    const Vector3& an = area.GetMin();
    const Vector3& ax = area.GetMax();
    const Vector3& bn = content.GetMin();
    const Vector3& bx = content.GetMax();
    // The tree is rebuilt only when the content's x/z bound leaves the tree's area.
    if (bn.x >= an.x && bn.z >= an.z && bx.x <= ax.x && bx.z <= ax.z) return;
    m_pObjectTree->RemoveAllObjects();
    m_pObjectTree.reset();
    const float minX = std::min(an.x, bn.x), maxX = std::max(ax.x, bx.x);
    const float minZ = std::min(an.z, bn.z), maxZ = std::max(ax.z, bx.z);
    // The new square covers the union of area and content plus 1. An area spanning -32 to 352 with
    // content reaching 400 gives a side of at least 433.
    const float side = std::max(maxX - minX, maxZ - minZ) + 1.0f;
    const float centre[2] = {0.5f * (minX + maxX), 0.5f * (minZ + maxZ)};
    m_pObjectTree = std::make_unique<QelQuadTree>(centre, side, m_nObjectTreeDepth);
    // Every node is re-added to the new tree at the old depth, and any node it refuses is deleted
    // and dropped from the list.
    std::erase_if(m_ObjectNodes, [&](QelSceneNode* node) {
        if (m_pObjectTree->AddObject(node) >= 0) return false;
        delete node;
        return true;
    });
    m_pObjectTree->UpdateBound();
}

void QelTerrainSceneMgr::ShowObjectTreeBounds(bool value, uint16_t depth) {
    if (!m_pPatches) return;
    // The patch count is multiplied in size_t, so large grids do not overflow 32 bits.
    for (size_t i = 0; i < size_t(m_nPatchRows) * m_nPatchCols; ++i)
        if (QelQuadTree* tree = m_pPatches[i].GetNodeTree())
            if (QelQuadNode* root = tree->GetRoot()) root->ShowBounds(value, depth);
}

void QelTerrainSceneMgr::RefreshPatchMeshes() {
    if (!m_pPatches) return;
    for (size_t i = 0; i < size_t(m_nPatchRows) * m_nPatchCols; ++i)
        if (QelQuadTree* tree = m_pPatches[i].GetNodeTree())
            if (QelQuadNode* root = tree->GetRoot()) root->BroadcastRefresh();
}

void QelTerrainSceneMgr::SetNodeColour(QelSceneNode* node, float value) {
    if (!node) return;
    // The node and its children become a grey of the given value, with alpha 1.
    const float colour[4] = {value, value, value, 1.0f};
    node->SetColorRecursive(colour);
}

bool QelTerrainSceneMgr::SetZoneImageShown(bool on) {
    // The shown flag is set before loading, so it stays on even when no image could be loaded.
    m_bZoneImageShown = on ? 1 : 0;
    if (!on) {
        m_spZoneImage.Reset();
        return true;
    }
    QelTerrainTxtrMgr* textures = QelTerrainTxtrMgr::GetInstance();
    // Showing fails without a zone, a zone image name or a texture manager. The result tells
    // whether a texture was obtained.
    if (!m_spZone || m_spZone->m_strZoneImage.empty() || !textures) return false;
    m_spZoneImage = textures->LoadTxtr(m_spZone->m_strZoneImage, QelRender::IsDefaultPoolTexture());
    return bool(m_spZoneImage);
}
