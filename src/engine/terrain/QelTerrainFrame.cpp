// The terrain's per-frame work: the patches' queued object nodes, the view blockers that
// fade, the game camera kept out of walls and ground, and the visible search (the patch
// window follows the view, patches get their detail state, the re-tessellation runs nearest
// patches first within a budget, placed objects are culled into the render queue).
#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>

#include "common/log/QelLog.h"
#include "engine/camera/QelCamera.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/mesh/QelCollisionMesh.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderQueue.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/scene/QelVecMath.h"
#include "engine/terrain/QelPatchSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "platform/time/Clock.h"

using plat::d3dx::Vector3;
using namespace qelmath;

namespace {

// The process-wide values of the visible search.
Vector3 g_cameraEye{0.0f, 0.0f, 0.0f};
// CollectVisible writes the eye and target each frame. DetailPass, the re-tessellation sort and
// the two accessors read them, and the accessors return references whose values change at the next
// search.
Vector3 g_cameraTarget{0.0f, 0.0f, 0.0f};
// Budget for later re-tessellation restarts, raised to at least 1 when used. SetPatchBudget writes
// it.
int32_t g_patchBudget = 1;
// The profiling counters (only three are written here) and the frame count that zeroes
// them every 100 frames.
int64_t g_profile[9] = {};
// Three slots accumulate the milliseconds of each search phase. Update clears all nine on every
// 100th frame.
uint32_t g_profileFrames = 0;
constexpr uint32_t kProfileFrames = 100;

// The eye is kept this far above the highest surface.
constexpr float kEyeClearance = 0.1f;
// The near limits of the detail pass by terrain-detail level.
constexpr float kNearLimit1 = 200.0f;
constexpr float kNearLimit4 = 600.0f;
// The near limit is 200 for detail level 1, 600 for level 4 and 400 for any other level.
constexpr float kNearLimitOther = 400.0f;
// The object fade band's width.
constexpr float kFadeWidth = 150.0f;
// The restore test accepts a wall farther than the zoom-back distance and nearer than this.
constexpr float kRestoreReach = 1000.0f;
// The view blockers' transparency: at once for a blocking object, then for the list.
constexpr uint16_t kBlockerLevel = 70;
// CollectViewBlockers gives a new blocker level 70 at once; FadeViewBlockers then sets every
// listed node to 42 in the same frame.
constexpr uint16_t kBlockerListLevel = 42;

Vector3 Normalised(const Vector3& v) {
    Vector3 out{};
    plat::d3dx::Vec3Normalize(&out, &v);
    return out;
}

// Milliseconds; only differences between two readings are used.
int64_t NowMs() { return int64_t(plat::GetTickCount64()); }

}  // namespace

const Vector3& QelTerrainSceneMgr::GetLastCameraEye() { return g_cameraEye; }
const Vector3& QelTerrainSceneMgr::GetLastCameraTarget() { return g_cameraTarget; }
void QelTerrainSceneMgr::SetPatchBudget(int32_t budget) { g_patchBudget = budget; }

// ---- UpdateFrame ---------------------------------------------------------------------------------

void QelTerrainSceneMgr::Update(QelCamera* camera) {
    // Order per frame: queued nodes of the visible patches, then any other patch with pending
    // nodes, the object tree rebuild, blockers, the game camera, the water limit, the visible
    // search, and the marks.
    if (!m_spZone || !m_pPatches || !camera) return;
    uint32_t visible = 0;
    // The pairs hold (row, column), while GetPatchByIndex takes the column first.
    for (const auto& [row, column] : m_VisiblePatches)
        if (QelPatch* patch = GetPatchByIndex(uint32_t(column), uint32_t(row))) {
            patch->ProcessNodeQueue();
            ++visible;
        }
    for (size_t i = 0; i < size_t(m_nPatchRows) * m_nPatchCols; ++i)
        if (m_pPatches[i].m_bNodesPending) m_pPatches[i].ProcessNodeQueue();
    RebuildObjectTree();
    QelDebugScreenText(0, 13, "PatchLoaded%3d", int32_t(visible));
    if (!m_bEditMode) FadeViewBlockers();
    // A pulled-in camera keeps collecting; otherwise the zoom-back restore is tried.
    if (CollideGameCamera(camera))
        camera->SetCollectFlag(true);
    else
        RestoreGameCamera(camera);
    UpdateCameraWaterLimit();
    CollectVisible(camera);
    UpdateFootMarks();
    UpdateDecals();
    if (++g_profileFrames >= kProfileFrames) {
        g_profileFrames = 0;
        std::fill(std::begin(g_profile), std::end(g_profile), 0);
    }
}

// ---- FindVisibleEntity -------------------------------------------------------------------------

std::vector<QelPatch*> QelTerrainSceneMgr::WindowPatches() const {
    std::vector<QelPatch*> patches;
    GetVisiblePatchList(&patches);
    return patches;
}

// Gives each visible patch a detail state: 0 in edit mode or near the point, 3 when far or when
// the detail level is below 1, and 4 when beyond the view distance from the eye. It also copies
// the patches into m_ppFramePatches, capped at rows × columns.
void QelTerrainSceneMgr::DetailPass() {
    const QelRender* render = QelRender::GetInstance();
    const int32_t level = render ? render->m_nTerrainDetail : 1;
    const float viewDistance = render ? render->m_fViewDistance : 0.0f;
    const float cell = m_spZone->GetCellSize();
    const float half = float(m_spZone->GetCellsPerPatch()) * cell * 0.5f;
    const float depth = float(m_spZone->m_nVertsZ - 1) * cell;
    const float limit = level == 4 ? kNearLimit4 : level == 1 ? kNearLimit1 : kNearLimitOther;
    const Vector3& point = m_bUseCameraEye ? g_cameraEye : g_cameraTarget;
    uint32_t k = 0;
    for (QelEntity* entity : m_VisiblePatchEntities) {
        auto* patch = dynamic_cast<QelPatch*>(entity);
        if (!patch) continue;
        if (m_bEditMode) {
            patch->m_nDetailState = 0;
        } else if (level < 1) {
            patch->m_nDetailState = 3;
        } else {
            // Columns map to x, and rows count back from the far z edge. For example, cell 2 and
            // 16 cells per patch give half = 16; origin column 32 gives cx = 80; with m_nVertsZ
            // 257, depth is 512, so origin row 0 gives cz = 496.
            const float cx = float(patch->m_nOriginCol) * cell + half;
            const float cz = depth - (float(patch->m_nOriginRow) * cell + half);
            const float d = std::sqrt((point.x - cx) * (point.x - cx) + (point.z - cz) * (point.z - cz));
            // The patch's half diagonal √2·half is added to the limit. For example, a limit of 400
            // and half 16 give state 3 beyond about 422.6.
            patch->m_nDetailState = d > limit + std::sqrt(2.0f) * half ? 3 : 0;
            const QelAABB& box = *patch->GetBoundBox();
            const float halfDiagonal = Length(Sub(box.GetMax(), box.GetMin())) * 0.5f;
            // This test overrides either state above, using the eye rather than the chosen point
            // and the patch's full 3D box.
            if (Length(Sub(g_cameraEye, box.GetCenter())) > halfDiagonal + viewDistance) patch->m_nDetailState = 4;
        }
        // Without the frame array the count stays 0, and the object pass then culls no patch
        // trees.
        if (m_ppFramePatches && k < m_nPatchRows * m_nPatchCols) m_ppFramePatches[k++] = patch;
    }
    m_nFramePatches = k;
}

// A small state machine. State 1 resets the triangle pool, relinks the base triangles, zeroes the
// counters, sets the budget and moves to state 2. State 2 tessellates untessellated window patches
// nearest the target first. A call in state 2 that finds nothing left returns to state 0.
void QelTerrainSceneMgr::RefreshTessellation() {
    if (m_nViewRefreshState == 1) {
        if (QelTessPool* pool = QelPatch::GetTriPool())
            pool->Reset();
        else
            QelLogWriteError(u"QelLib::QelTerrainSceneMgr::FindVisibleEntity", __LINE__, u"QelPatch::GetTriPool() NULL");
        UpdatePatchLods();
        m_spZone->m_nTessTriangles = 0;
        m_spZone->m_nTessSplits = 0;
        const std::vector<QelPatch*> window = WindowPatches();
        if (!window.empty())
            m_nPatchUpdateBudget = m_nPatchUpdateBudget == -1 ? int32_t(window.size()) : std::max(g_patchBudget, 1);
        m_nViewRefreshState = 2;
    }
    if (m_nViewRefreshState != 2) return;
    std::vector<QelPatch*> window = WindowPatches();
    std::stable_sort(window.begin(), window.end(), [](QelPatch* a, QelPatch* b) {
        return HorizontalDistanceSq(g_cameraTarget, a->GetBoundBox()->GetCenter()) <
               HorizontalDistanceSq(g_cameraTarget, b->GetBoundBox()->GetCenter());
    });
    int32_t done = 0;
    for (QelPatch* patch : window) {
        if (patch->m_bTessellated) continue;
        patch->Tessellate();
        ++done;
        // The budget applies only when m_bLimitPatchUpdates is set, and counts patches tessellated
        // in this call. For example, with budget 2 and 5 patches pending, calls do 2, 2 and 1, and
        // a fourth call ends the refresh.
        if (m_bLimitPatchUpdates && done >= m_nPatchUpdateBudget) break;
    }
    if (done == 0) m_nViewRefreshState = 0;
}

// Moves the camera's far distance from the patch distance to the object distance and rebuilds its
// view, projection and frustum. With a render queue, each frame patch's node tree is culled using
// the patch's own cull state, then the object tree. Without a queue, visible nodes are gathered
// into m_VisibleObjectNodes.
void QelTerrainSceneMgr::ObjectPass(QelCamera* camera) {
    camera->SetCollectFarDistance(m_fObjectFarDist);
    camera->SetCollectFlag(true);
    QelDebugScreenText(60, 4, "ObjFar ~%6.1f", m_fObjectFarDist);
    camera->UpdateView();
    if (camera->IsPerspective()) {
        camera->UpdateProjection();
        camera->UpdateFrustum();
    } else {
        camera->UpdateOrthoProjection();
        camera->UpdateOrthoFrustum();
    }
    if (m_pRenderQueue) {
        // The fade band ends at the far distance and starts 150 before it. For example, far 1000
        // gives 850..1000 with a slope of 1/150.
        m_pRenderQueue->SetFadeBand(m_fObjectFarDist - kFadeWidth, m_fObjectFarDist, 1.0f / kFadeWidth);
        // m_bObjectPass gates only the patch trees; the object tree is culled either way.
        for (uint32_t k = 0; k < m_nFramePatches && m_bObjectPass; ++k) {
            QelPatch* patch = m_ppFramePatches[k];
            const int32_t state = camera->CullAABB(*patch->GetBoundBox());
            if (QelQuadTree* tree = patch->GetNodeTree()) tree->Cull(camera, m_pRenderQueue, state);
        }
        if (m_pObjectTree) m_pObjectTree->Cull(camera, m_pRenderQueue, QelCamera::kIntersecting);
        return;
    }
    m_VisibleObjectNodes.clear();
    if (m_bObjectPass)
        for (uint32_t k = 0; k < m_nFramePatches; ++k)
            if (QelQuadTree* tree = m_ppFramePatches[k]->GetNodeTree()) tree->CollectVisible(camera, &m_VisibleObjectNodes);
    if (m_pObjectTree) m_pObjectTree->CollectVisible(camera, &m_VisibleObjectNodes);
}

// Moves the centre patch, collects the patches at the patch far distance, records the eye and
// target, and runs the detail pass, the LOD threshold check, the tessellation step and the object
// pass. Each phase is timed into g_profile.
void QelTerrainSceneMgr::CollectVisible(QelCamera* camera) {
    m_VisibleEntities.clear();
    if (!m_bActive || !m_pPatchTree || !m_spZone || !camera) return;
    const Vector3& centre = GetViewCenterPos();
    uint32_t row = 0, column = 0;
    // The centre patch moves only when the view centre lies on the grid.
    if (GetPatchIndex(centre.x, centre.z, &row, &column)) SetCenterPatch(int32_t(column), int32_t(row));

    const int64_t start = NowMs();
    m_VisiblePatchEntities.clear();
    camera->SetCollectFarDistance(m_fPatchFarDist);
    camera->SetCollectFlag(true);
    m_pPatchTree->CollectVisible(camera, &m_VisiblePatchEntities);
    const int64_t patchPass = NowMs();

    g_cameraEye = camera->GetPosition();
    g_cameraTarget = camera->GetLookAt();
    DetailPass();
    SetCameraViewPos(g_cameraEye);
    const QelRender* render = QelRender::GetInstance();
    const int32_t level = render ? render->m_nTerrainDetail : 1;
    // The threshold is 0.06 for detail level 1, 0.05 for level 2 and 0.03 otherwise.
    const float threshold = level == 1 ? 0.06f : level == 2 ? 0.05f : 0.03f;
    if (threshold != QelPatch::GetLodThreshold()) {
        QelPatch::SetLodThreshold(threshold);
        // The table follows at once, so that the refresh asked for here uses the new detail.
        QelPatch::FillLodTable(threshold);
        m_nViewRefreshState = 1;
    }
    RefreshTessellation();
    if (m_spZone->m_fSkyUpdate < 0.0f) m_spZone->m_fSkyUpdate = 0.0f;
    const int64_t detailPass = NowMs();

    ObjectPass(camera);
    const int64_t objectPass = NowMs();
    g_profile[0] += patchPass - start;
    g_profile[1] += detailPass - patchPass;
    g_profile[2] += objectPass - detailPass;
}

// Resets every patch's tessellation and links each base triangle to the neighbouring patch's
// opposite base triangle; grid edges get null. Patches are stored row-major at c + r × columns.
void QelTerrainSceneMgr::UpdatePatchLods() {
    if (!m_pPatches) return;
    auto at = [&](uint32_t r, uint32_t c) -> QelPatch& { return m_pPatches[size_t(c) + size_t(r) * m_nPatchCols]; };
    for (uint32_t r = 0; r < m_nPatchRows; ++r) {
        for (uint32_t c = 0; c < m_nPatchCols; ++c) {
            QelPatch& patch = at(r, c);
            patch.ResetTess();
            QelTessNode* left = patch.GetLeftBase();
            QelTessNode* right = patch.GetRightBase();
            // The left base triangle's legs lie on the patch's first column and row, the right
            // one's on its last column and row.
            left->leftNeighbour = c > 0 ? at(r, c - 1).GetRightBase() : nullptr;
            left->rightNeighbour = r > 0 ? at(r - 1, c).GetRightBase() : nullptr;
            right->leftNeighbour = c + 1 < m_nPatchCols ? at(r, c + 1).GetLeftBase() : nullptr;
            right->rightNeighbour = r + 1 < m_nPatchRows ? at(r + 1, c).GetLeftBase() : nullptr;
        }
    }
}

// ---- View blockers -------------------------------------------------------------------------------

void QelTerrainSceneMgr::FadeViewBlockers() {
    if (!m_bFadeBlockers) return;
    // The blockers lie along the ray from the stored camera position towards the stored target.
    const Vector3 direction = Normalised(Sub(m_vBlockTargetPos, m_vBlockCamPos));
    CollectViewBlockers(direction, m_vBlockCamPos);
    for (QelSceneNode* node : m_ViewBlockers) node->SetDrawSettingRecursive(1, kBlockerListLevel);
}

// Returns null unless tree fading is on, the owner has a tree renderer and that renderer supports
// fading.
Dendra::CDendraRenderer* QelTerrainSceneMgr::FadingTrees() const {
    Dendra::CDendraRenderer* trees = GetOwner() ? GetOwner()->GetDendraRenderer() : nullptr;
    return m_bFadeTrees && trees && trees->SupportsFading() ? trees : nullptr;
}

// The transform is brought up to date first so the world position is current; the tree renderer
// finds the instance by that position and the node's name.
void QelTerrainSceneMgr::SetTreeSeeThrough(Dendra::CDendraRenderer* trees, QelSceneNode* node, bool on) {
    if (node->IsTransformDirty()) node->UpdateTransform();
    const Vector3& p = node->GetWorldPos();
    const float position[3] = {p.x, p.y, p.z};
    trees->SetInstanceVisible(position, node->GetName().c_str(), on);
}

// Only terrain-object nodes without LOD entries or pick geometry qualify, with bit 0 of the user
// value clear and an object kind of 1, 2 or 14.
uint32_t QelTerrainSceneMgr::CollectViewBlockers(const Vector3& direction, const Vector3& origin) {
    // The drawing turns last frame's blockers back after the frame; the list starts again.
    m_ViewBlockers.clear();
    const uint32_t hits = CollectRayHits(direction, origin);
    if (hits == 0) return 0;
    const Vector3& c = m_vBlockCamPos;
    const Vector3& t = m_vBlockTargetPos;
    for (uint32_t i = 0; i < hits; ++i) {
        QelSceneNode* node = m_pRayHits[i].node;
        if (!node || node->GetNodeType() != QelNode::kNodeTerrainObject) continue;
        auto* object = static_cast<QelPatchSceneNode*>(node);
        if (QelHasLodEntries(node) || QelHasPickGeometry(node)) continue;
        if (object->m_nUserValue & 1) continue;
        const int32_t kind = object->m_nObjKind;
        if (kind != 1 && kind != 2 && kind != 14) continue;
        if (node->IsTransformDirty()) node->UpdateTransform();
        const Vector3& p = node->GetWorldPos();
        const QelAABB& box = node->GetBoundingBox();
        const Vector3& n = box.GetMin();
        const Vector3& x = box.GetMax();
        // Tests whether the camera lies strictly inside the node's non-empty box.
        const bool inside = !box.IsEmpty() && c.x > n.x && c.x < x.x && c.y > n.y && c.y < x.y && c.z > n.z && c.z < x.z;
        bool blocks = false;
        // A non-tree that holds the camera blocks only if the ray hits it nearer than the
        // camera-to-target distance. Any other node blocks when it is horizontally nearer the
        // target than the camera is. For example, a camera 10 from the target and an object 4 from
        // it gives a block.
        if (inside && kind != 14) {
            float distance = 0.0f;
            blocks = node->IntersectRay(origin, direction, &distance) && Length(Sub(c, t)) > distance;
        } else {
            blocks = HorizontalDistanceSq(c, t) > HorizontalDistanceSq(p, t);
        }
        if (!blocks) continue;
        // A blocking tree fades through the tree renderer, when it can.
        if (kind == 14) {
            Dendra::CDendraRenderer* trees = FadingTrees();
            // Without a renderer that can fade, a blocking tree is neither faded nor listed.
            if (!trees) continue;
            SetTreeSeeThrough(trees, node, true);
            m_ViewBlockers.push_back(node);
            continue;
        }
        node->SetDrawSettingRecursive(1, kBlockerLevel);
        m_ViewBlockers.push_back(node);
    }
    // Returns the number of listed blockers, not the number of ray hits.
    return uint32_t(m_ViewBlockers.size());
}

// ---- The game camera -----------------------------------------------------------------------------

QelGameCamera* QelTerrainSceneMgr::FindGameCamera(QelCamera* view) const {
    const QelWorld* world = view ? view->GetWorld() : nullptr;
    // Returns null when the world has no camera named GameCamera or that camera is of another
    // type.
    return world ? dynamic_cast<QelGameCamera*>(world->FindCamera(u"GameCamera")) : nullptr;
}

bool QelTerrainSceneMgr::HighestSurface(float x, float z, float* height) const {
    QelLayerRecord records[QelPatch::kPickRecords + 1];
    uint32_t count = 0;
    // The last record's height is taken as the surface; the array has one slot more than
    // kPickRecords.
    if (!GetHeight(x, z, &count, records) || count == 0) return false;
    *height = records[count - 1].height;
    return true;
}

// Takes the nearest per-node hit and leaves its point in m_vRayHit. A positive node-tree hit that
// is nearer replaces the distance without moving m_vRayHit. Returns true if either kind of hit was
// found.
bool QelTerrainSceneMgr::RayHitDistance(const Vector3& direction, const Vector3& origin, float* distance) {
    const uint32_t hits = CollectRayHitsFiltered(direction, origin);
    m_vRayOrigin = origin;
    bool any = false;
    float best = FLT_MAX;
    Vector3 bestPoint{};
    for (uint32_t i = 0; i < hits; ++i) {
        QelSceneNode* node = m_pRayHits[i].node;
        if (!node) continue;
        uint32_t counter = 0;
        float d = 0.0f;
        // The nearest wall counts: a farther one would put the camera behind the nearer.
        if (RayHitNodeNearest(node, &counter, direction, origin, &d) && (!any || d < best)) {
            best = d;
            bestPoint = m_vRayHit;
            any = true;
        }
    }
    if (any) {
        *distance = best;
        m_vRayHit = bestPoint;
    }
    float t = 0.0f;
    const bool nodes = RayHitNodes(direction, origin, &t);
    if (nodes && t > 0.0f && (!any || *distance > t)) *distance = t;
    return any || nodes;
}

bool QelTerrainSceneMgr::CollideGameCamera(QelCamera* view) {
    QelGameCamera* camera = FindGameCamera(view);
    if (!camera) return false;
    const Vector3 target = camera->GetTarget();
    const Vector3 eye = camera->GetEye();
    if (!camera->IsLocked()) camera->SetDistanceCap(camera->GetMaxDistance());
    bool result = false;
    float hit = 0.0f;
    const Vector3 direction = Normalised(Sub(eye, target));
    // The comparison uses the distance from the target to m_vRayHit, not the returned distance.
    if (RayHitDistance(direction, target, &hit) && camera->GetCurrentDistance() > Length(Sub(m_vRayHit, target))) {
        const float d = Length(Sub(m_vRayHit, camera->GetTarget()));
        // The distance before the pull-in is kept for the restore. For example, current 12, a wall
        // at 8 and no restore distance give restore 12 and distance 8.
        if (m_fCameraRestoreDist == 0.0f || m_fCameraRestoreDist > d) m_fCameraRestoreDist = camera->GetCurrentDistance();
        camera->SetDistance(d);
        result = true;
    }
    float ground = 0.0f;
    // Lifts an eye that is less than kEyeClearance above the highest surface beneath it.
    if (HighestSurface(eye.x, eye.z, &ground) && ground + kEyeClearance > eye.y) {
        Vector3 lifted = eye;
        lifted.y = ground + kEyeClearance;
        const float dist = Length(Sub(target, lifted));
        bool restore = false;
        if (camera->GetCurrentDistance() > m_fCameraLastDist) {
            const float dy = target.y - lifted.y;
            const float across = std::sqrt(HorizontalDistanceSq(target, lifted));
            // The pitch aims from the lifted eye at the target. For example, target y 5, lifted y
            // 7 and across 10 give atan(0.2) ≈ 0.197. With dy 0 the pitch is unchanged; across 0
            // gives atan(±∞) = ±π/2.
            if (dy != 0.0f) camera->SetPitch(-std::atan(dy / across));
            camera->SetDistance(dist);
            camera->SetPosition(lifted);
            result = true;
        } else if (camera->GetMaxDistance() > dist) {
            camera->SetPosition(lifted);
            float blocked = 0.0f;
            // The lifted position stays set even when a wall makes this return false.
            if (RayHitDistance(Normalised(Sub(lifted, target)), target, &blocked)) return false;
            camera->SetDistance(dist);
            camera->SetPosition(lifted);
            restore = true;
        } else if (dist > camera->GetMaxDistance()) {
            camera->SetDistance(dist);
            camera->SetPosition(lifted);
            restore = true;
        }
        if (restore) {
            if (m_fCameraRestoreDist == 0.0f || m_fCameraRestoreDist > dist)
                m_fCameraRestoreDist = camera->GetCurrentDistance();
            result = true;
        }
    }
    // The last distance changes only on frames where the camera was adjusted.
    if (result) m_fCameraLastDist = camera->GetCurrentDistance();
    return result;
}

void QelTerrainSceneMgr::RestoreGameCamera(QelCamera* view) {
    if (m_fCameraRestoreDist == 0.0f) return;
    QelGameCamera* camera = FindGameCamera(view);
    if (!camera) return;
    const Vector3 target = camera->GetTarget();
    const float r = m_fCameraRestoreDist;
    const float p = camera->GetPitch();
    const float y = camera->GetYaw();
    // Pitch is measured from the vertical, with y = r·cos p; for example, p = π/2 puts the
    // candidate level with the target.
    const Vector3 candidate{target.x + r * std::sin(p) * std::sin(y), target.y + r * std::cos(p),
                            target.z + r * std::sin(p) * std::cos(y)};
    float ground = 0.0f;
    const bool above = !HighestSurface(candidate.x, candidate.z, &ground) || candidate.y > ground + kEyeClearance;
    float distance = 0.0f;
    const bool hit = RayHitDistance(Normalised(Sub(candidate, target)), target, &distance);
    const float zoomBack = camera->GetZoomBackDistance();
    // The restore goes ahead when the candidate is above ground and no wall exists, or the wall
    // lies beyond the zoom-back distance and nearer than 1000.
    if ((!hit || (distance > zoomBack && distance < kRestoreReach)) && above) {
        camera->SetZoomDistance(zoomBack);
        m_fCameraRestoreDist = 0.0f;
        view->SetCollectFlag(false);
        // Clearing the restore distance ends restores until the next collision; the last distance
        // returns to the maximum.
        m_fCameraLastDist = camera->GetMaxDistance();
    }
}
