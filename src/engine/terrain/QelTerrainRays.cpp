// The terrain scene manager's ray queries over the patch tree (object nodes met by a ray,
// nearest patches first; the terrain triangle a ray hits; triangle tests against the
// collision geometry of object nodes) and the picking and surface queries that the game's
// characters and input use (the placed object under the mouse, the highest object surface
// under a step, the terrain under a screen point, the nearest walkable cell).
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "common/log/QelLog.h"
#include "engine/camera/QelCamera.h"
#include "engine/mesh/QelCollisionMesh.h"
#include "engine/mesh/QelIntersectRayTriangle.h"
#include "engine/render/QelRender.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/scene/QelVecMath.h"
#include "engine/terrain/QelPatchSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "platform/render/Device.h"

using plat::d3dx::Vector3;
using namespace qelmath;

namespace {

// The ray queries' sort point is the visible search's camera eye: the picks move it to their
// own ray origin before they sort.
Vector3 g_sortReference{0.0f, 0.0f, 0.0f};

// The steps of CollideObjects: the body's ray runs this far above the ground.
constexpr float kStepRaise = 20.0f;
// Starting height for CollideObjects' highest surface: a face or mesh hit is taken only when its
// height is above it, so a surface at -10000 or lower is never reported.
constexpr float kNoSurface = -10000.0f;
// FindNearestWalkableCell looks 8 cells back and 7 ahead on both axes.
constexpr int32_t kWalkBack = 8;
constexpr int32_t kWalkAhead = 7;
// Starting best distance for FindNearestWalkableCell: a cell is taken only when its centre is
// closer than this, and the query returns 1 only if some cell beat it.
constexpr float kWalkStart = 99999.0f;


// The object kinds the picks take part with.
bool Pickable(QelSceneNode* node) {
    // A null node or any node that is not a terrain object returns false here, so the static_cast
    // below only ever sees terrain object nodes.
    if (!node || node->GetNodeType() != QelNode::kNodeTerrainObject) return false;
    const int32_t kind = static_cast<QelPatchSceneNode*>(node)->m_nObjKind;
    // IsLineBlocked keeps its own kind list (1, 2 and 14), so kind 13 takes part in the picks but
    // never blocks a line.
    return kind == 1 || kind == 2 || kind == 13;
}

// The node's collision parts, each turned into world space once.
std::vector<QelCollisionPart*> WorldParts(QelSceneNode* node) {
    std::vector<QelCollisionPart*> parts;
    // The vector holds pointers to the node's parts, so the vertex rewrite below changes the parts
    // themselves.
    QelGetCollisionParts(node, &parts);
    if (parts.empty()) return parts;
    const plat::d3dx::Matrix& world = node->GetWorldMatrix();
    for (QelCollisionPart* part : parts) {
        // The transformed flag makes the world matrix apply to a part's vertices only on the first
        // query. Later calls hand back the same world-space vertices instead of transforming them
        // a second time.
        if (!part || part->transformed) continue;
        for (Vector3& v : part->vertices) plat::d3dx::Vec3TransformCoord(&v, &v, &world);
        part->transformed = true;
    }
    return parts;
}

// Every triangle of the parts that the ray hits, in index order.
template <class F>
void ForEachHit(const std::vector<QelCollisionPart*>& parts, const Vector3& origin, const Vector3& direction,
                bool wantNormal, F&& f) {
    for (QelCollisionPart* part : parts) {
        if (!part) continue;
        const size_t vertices = part->vertices.size();
        // Indices are read in whole triples, and a tail of one or two indices is ignored. For
        // example, 7 indices give the triangles starting at 0 and 3, and index 6 is dropped.
        for (size_t i = 0; i + 2 < part->indices.size(); i += 3) {
            const uint16_t a = part->indices[i], b = part->indices[i + 1], c = part->indices[i + 2];
            // A triangle with any index past the vertex list is skipped rather than read out of
            // range.
            if (a >= vertices || b >= vertices || c >= vertices) continue;
            Vector3 hit{}, normal{};
            float t = 0.0f;
            // The normal is asked for only when wantNormal is set. When f returns false, the whole
            // walk ends, including any later parts.
            if (QelIntersectRayTriangle(origin, direction, part->vertices[a], part->vertices[b], part->vertices[c], &hit,
                                        &t, wantNormal ? &normal : nullptr))
                if (!f(hit, normal)) return;
        }
    }
}

// Sorts ray records by the x/z distance of their node's box centre, nearest first.
void SortNearest(std::vector<QelTerrainSceneMgr::RayHit>& hits, uint32_t count) {
    // Only the first count records are sorted. The stable sort keeps the tree's collection order
    // for nodes at equal x/z distance.
    std::stable_sort(hits.begin(), hits.begin() + count,
                     [](const QelTerrainSceneMgr::RayHit& a, const QelTerrainSceneMgr::RayHit& b) {
                         // A record with a null node sorts after every record with a node, and two
                         // null records compare equal.
                         if (!a.node || !b.node) return a.node && !b.node;
                         return HorizontalDistanceSq(g_sortReference, a.node->GetBoundingBox().GetCenter()) <
                                HorizontalDistanceSq(g_sortReference, b.node->GetBoundingBox().GetCenter());
                     });
}

}  // namespace

// PickTerrain, PickObject and CollideObjects overwrite this point. A value set here only lasts
// until the next of those calls, and SortedPatchesOnRay, CollectHits and IsLineBlocked sort by
// whatever value is current.
void QelTerrainSceneMgr::SetSortReference(const Vector3& point) { g_sortReference = point; }

const Vector3& QelTerrainSceneMgr::GetSortReference() { return g_sortReference; }

// ---- Ray queries over the patch tree -------------------------------------------------------------

uint32_t QelTerrainSceneMgr::SortedPatchesOnRay(const Vector3& direction, const Vector3& origin) {
    // The list is cleared first so that the returned count and the list both describe this call
    // only, including the early return for a missing tree.
    m_ppSortedPatches.clear();
    if (!m_pPatchTree || !m_pPatchTree->GetRoot()) return 0;
    std::vector<QelEntity*> entities;
    m_pPatchTree->GetRoot()->CollectEntitiesOnRay(direction, origin, &entities);
    // The room is the view patch count squared, for example 5 gives 25 patches. The room is filled
    // in collection order before sorting, so extra patches are dropped by tree order, not by
    // distance.
    const size_t room = size_t(m_nViewPatchCnt) * m_nViewPatchCnt;
    for (QelEntity* entity : entities)
        if (auto* patch = dynamic_cast<QelPatch*>(entity); patch && m_ppSortedPatches.size() < room)
            m_ppSortedPatches.push_back(patch);
    // The sort measures from g_sortReference, not from origin, so it orders by the ray origin only
    // when the caller has set it there.
    std::stable_sort(m_ppSortedPatches.begin(), m_ppSortedPatches.end(), [](QelPatch* a, QelPatch* b) {
        return HorizontalDistanceSq(g_sortReference, a->GetBoundBox()->GetCenter()) <
               HorizontalDistanceSq(g_sortReference, b->GetBoundBox()->GetCenter());
    });
    return uint32_t(m_ppSortedPatches.size());
}

uint32_t QelTerrainSceneMgr::CollectHits(const Vector3& direction, const Vector3& origin, bool filtered) {
    // The record array is allocated at full size once. Each call overwrites only the first count
    // entries, so entries past count keep older records.
    if (m_pRayHits.empty()) m_pRayHits.assign(kMaxRayHits, RayHit{});
    const uint32_t patches = SortedPatchesOnRay(direction, origin);
    uint32_t count = 0;
    std::vector<QelSceneNode*> nodes;
    // Patches are visited nearest first, so the records come grouped by patch in that order, and
    // collection stops at kMaxRayHits records.
    for (uint32_t i = 0; i < patches && count < kMaxRayHits; ++i) {
        QelPatch* patch = m_ppSortedPatches[i];
        QelQuadTree* tree = patch->GetNodeTree();
        if (!tree || !tree->GetRoot()) continue;
        nodes.clear();
        tree->GetRoot()->CollectNodesOnRay(direction, origin, &nodes);
        for (QelSceneNode* node : nodes) {
            if (count >= kMaxRayHits) break;
            // The filtered form keeps only nodes that have LOD entries or pick geometry.
            if (filtered && !QelHasLodEntries(node) && !QelHasPickGeometry(node)) continue;
            m_pRayHits[count++] = {patch->m_nPatchRow, patch->m_nPatchCol, node};
        }
    }
    return count;
}

uint32_t QelTerrainSceneMgr::CollectRayHits(const Vector3& direction, const Vector3& origin) {
    // The unfiltered form records every node on the ray in every patch the ray meets.
    return CollectHits(direction, origin, false);
}

uint32_t QelTerrainSceneMgr::CollectRayHitsFiltered(const Vector3& direction, const Vector3& origin) {
    return CollectHits(direction, origin, true);
}

bool QelTerrainSceneMgr::PickTerrain(const Vector3& direction, const Vector3& origin, QelPickRecord* out,
                                     int32_t* value) {
    // The sort point moves to the ray origin, so both the patch order and the record sort below
    // measure from where the ray starts.
    g_sortReference = origin;
    if (m_pPickSlots.empty()) m_pPickSlots.assign(kPickSlots, QelPickRecord{});
    // Every slot starts each call at kind 1, the value handed back in *value for the nearest
    // record.
    for (QelPickRecord& slot : m_pPickSlots) slot.kind = 1;
    const uint32_t patches = SortedPatchesOnRay(direction, origin);
    if (patches == 0) return false;
    uint32_t count = 0;
    // CheckPick advances count, and no further patch is asked once kPickSlots records are filled.
    for (uint32_t i = 0; i < patches && count < kPickSlots; ++i)
        m_ppSortedPatches[i]->CheckPick(m_pPickSlots.data(), &count, origin, direction);
    if (count == 0) return false;
    // Records are ranked by x/z distance only, so the nearest record in plan wins whatever its
    // height.
    std::stable_sort(m_pPickSlots.begin(), m_pPickSlots.begin() + count, [](const QelPickRecord& a, const QelPickRecord& b) {
        return HorizontalDistanceSq(g_sortReference, a.point) < HorizontalDistanceSq(g_sortReference, b.point);
    });
    const QelPickRecord& nearest = m_pPickSlots[0];
    if (out) *out = nearest;
    // The nearest record is also cached in the manager's pick fields. When nothing is hit, the
    // previous pick's values are left in place.
    m_bPickValid = 1;
    m_vPickPos = nearest.point;
    m_byPickMaskKind = nearest.mask;
    m_nPickCell1 = nearest.gridRow;
    m_nPickCell2 = nearest.gridCol;
    if (value) *value = nearest.kind;
    return true;
}

void QelTerrainSceneMgr::CollectPatchPickNodes(const Vector3& direction, const Vector3& origin,
                                               std::vector<QelSceneNode*>* out) {
    if (!m_pPatchTree || !m_pPatchTree->GetRoot()) return;
    std::vector<QelEntity*> entities;
    m_pPatchTree->GetRoot()->CollectEntitiesOnRay(direction, origin, &entities);
    for (QelEntity* entity : entities)
        if (auto* patch = dynamic_cast<QelPatch*>(entity)) patch->CollectPickNodes(out);
}

bool QelTerrainSceneMgr::IsLineBlocked(const Vector3& from, const Vector3& to) {
    Vector3 direction = Sub(from, to);
    plat::d3dx::Vec3Normalize(&direction, &direction);
    // The ray starts at `to` and runs along the normalised difference of the two endpoints, while
    // reach is the full distance between them.
    const uint32_t hits = CollectRayHits(direction, to);
    const float reach = Length(Sub(to, from));
    for (uint32_t i = 0; i < hits; ++i) {
        QelSceneNode* node = m_pRayHits[i].node;
        // Invisible nodes and nodes with pick geometry never block.
        if (!node || !node->IsVisible() || QelHasPickGeometry(node)) continue;
        if (node->GetNodeType() != QelNode::kNodeTerrainObject) continue;
        const int32_t kind = static_cast<QelPatchSceneNode*>(node)->m_nObjKind;
        if (kind != 1 && kind != 2 && kind != 14) continue;
        const QelAABB& box = node->GetBoundingBox();
        const Vector3& n = box.GetMin();
        const Vector3& x = box.GetMax();
        // `to` must lie strictly inside the box, and an empty box counts as outside.
        const bool inside = !box.IsEmpty() && to.x > n.x && to.x < x.x && to.y > n.y && to.y < x.y && to.z > n.z &&
                            to.z < x.z;
        // For kinds 1 and 2 with `to` inside their box, the node's own ray test decides. The line
        // is blocked only if that hit is nearer than reach.
        if (kind != 14 && inside) {
            float distance = 0.0f;
            if (node->IntersectRay(to, direction, &distance) && distance < reach) return true;
            continue;
        }
        const Vector3& p = node->GetWorldPos();
        const float height = (p.y - from.y) * (p.y - from.y);
        // The same height term is added to both sides, so only x/z distances decide. For example,
        // from (0,0,0), to (10,0,0) and a node at (4,5,0) give 16+25 < 100+25, so the line is
        // blocked.
        if (HorizontalDistanceSq(from, p) + height < HorizontalDistanceSq(from, to) + height) return true;
    }
    return false;
}

// Distances are measured from the m_vRayOrigin member, not from origin. counter goes up once per
// triangle hit, and m_vRayHit takes the nearest hit.
bool QelTerrainSceneMgr::RayHitNodeNearest(QelSceneNode* node, uint32_t* counter, const Vector3& direction,
                                           const Vector3& origin, float* distance) {
    if (!node) return false;
    bool any = false;
    // *distance is reset on every call, even when the node is not hit.
    float best = kNodeHitStart;
    *distance = best;
    ForEachHit(WorldParts(node), origin, direction, false, [&](const Vector3& hit, const Vector3&) {
        ++*counter;
        const float d = Length(Sub(hit, m_vRayOrigin));
        if (!any || d < best) {
            best = d;
            m_vRayHit = hit;
            *distance = d;
        }
        any = true;
        return true;
    });
    return any;
}

bool QelTerrainSceneMgr::RayHitNode(QelSceneNode* node, const Vector3& direction, const Vector3& origin, Vector3* out) {
    // The nearest hit is measured from origin, and *out is left untouched when no triangle is hit.
    if (!node) return false;
    bool any = false;
    float best = FLT_MAX;
    ForEachHit(WorldParts(node), origin, direction, false, [&](const Vector3& hit, const Vector3&) {
        const float d = Length(Sub(hit, origin));
        if (!any || d < best) {
            best = d;
            *out = hit;
        }
        any = true;
        return true;
    });
    return any;
}

bool QelTerrainSceneMgr::RayHitNodes(const Vector3& direction, const Vector3& origin, float* distance) {
    bool any = false;
    for (QelSceneNode* node : m_PickNodes) {
        if (!node) continue;
        float bound = 0.0f;
        // The bounds test comes first, so the triangle walk only runs for nodes whose bounds the
        // ray meets. *distance ends holding the result of the last node that reached
        // RayHitNodeNearest.
        if (!node->IntersectRay(origin, direction, &bound)) continue;
        uint32_t counter = 0;
        if (RayHitNodeNearest(node, &counter, direction, origin, distance)) any = true;
    }
    return any;
}

void QelTerrainSceneMgr::PickObjectCandidates(const Vector3& direction, const Vector3& origin,
                                              const std::vector<QelSceneNode*>& nodes, QelPickRecord* records,
                                              uint32_t* count, int32_t mode) {
    std::vector<QelSceneNode*> held;
    // The pick segment runs kPickReach along direction from origin, and its bounding box is the
    // prefilter below.
    const Vector3 end{origin.x + direction.x * kPickReach, origin.y + direction.y * kPickReach,
                      origin.z + direction.z * kPickReach};
    // Only an exactly vertical direction skips the y-range test, leaving the x/z overlap and the
    // node's ray test to decide.
    const bool vertical = direction.y == 1.0f || direction.y == -1.0f;
    for (QelSceneNode* node : nodes) {
        if (held.size() >= kMaxPickCandidates) break;
        if (!node) continue;
        const QelAABB& box = node->GetBoundingBox();
        // In edit mode the box prefilter is skipped, and even nodes with empty boxes go straight
        // to the ray test.
        if (!m_bEditMode) {
            if (box.IsEmpty()) continue;
            const Vector3& n = box.GetMin();
            const Vector3& x = box.GetMax();
            if (n.x > std::max(origin.x, end.x) || n.z > std::max(origin.z, end.z) || std::min(origin.x, end.x) > x.x ||
                std::min(origin.z, end.z) > x.z)
                continue;
            if (!vertical && (n.y > std::max(origin.y, end.y) || std::min(origin.y, end.y) > x.y)) continue;
        }
        float distance = 0.0f;
        if (!node->IntersectRay(origin, direction, &distance)) continue;
        held.push_back(node);
    }
    // The comparator uses >, so candidates are ordered farthest first by 3D distance of their
    // world position from g_sortReference. This function does not set that point itself.
    if (held.size() >= 2)
        std::stable_sort(held.begin(), held.end(), [](QelSceneNode* a, QelSceneNode* b) {
            return Length(Sub(a->GetWorldPos(), g_sortReference)) > Length(Sub(b->GetWorldPos(), g_sortReference));
        });
    // Each held node appends its hits to records in that farthest-first order. A nonzero mode asks
    // for normals.
    for (QelSceneNode* node : held) CalMHeight(node, records, count, origin, direction, mode != 0);
}

// ---- Object picking and surface queries ----------------------------------------------------------

int32_t QelTerrainSceneMgr::PickObject(const Vector3& origin, const Vector3& direction, Vector3* hit, Vector3* normal,
                                       uint32_t option) {
    (void)option;
    g_sortReference = origin;
    // best starts at kPickReach, so hits at or beyond that distance are never taken. *hit is
    // written only when a nearer hit is found.
    float best = kPickReach;
    int32_t result = 0;
    const uint32_t n = CollectRayHits(direction, origin);
    if (n == 0) return 0;
    if (n > 1) SortNearest(m_pRayHits, n);
    for (uint32_t i = 0; i < n; ++i) {
        QelSceneNode* node = m_pRayHits[i].node;
        if (!Pickable(node)) continue;
        // The mesh test gives result 1. The face test below still runs for the same node, and it
        // replaces the mesh hit with result 2 if it is nearer.
        if (QelHasLodEntries(node) || QelHasPickGeometry(node)) {
            Vector3 point{};
            if (RayHitNode(node, direction, origin, &point)) {
                const float d = Length(Sub(point, origin));
                if (d < best) {
                    *hit = point;
                    best = d;
                    result = 1;
                }
            }
        }
        float bound = 0.0f, t = 0.0f;
        if (node->IntersectRay(origin, direction, &bound) && node->IntersectRayFaces(origin, direction, &t)) {
            // The face test answers the distance along the ray.
            const Vector3 point{origin.x + direction.x * t, origin.y + direction.y * t, origin.z + direction.z * t};
            // With a unit direction this equals t. Otherwise it is t times the direction's length.
            const float d = Length(Sub(point, origin));
            if (d < best) {
                *hit = point;
                best = d;
                result = 2;
            }
        }
    }
    (void)normal;
    // 0 means no hit, and otherwise the value names the test that produced the nearest hit.
    return result;
}

int32_t QelTerrainSceneMgr::CollideObjects(const Vector3& body, float step, const Vector3& direction, Vector3* surface,
                                           uint32_t option1, uint32_t option2) {
    // The face step takes no option of its own.
    (void)option1;
    (void)option2;
    g_sortReference = body;
    const Vector3 target{body.x + direction.x * step, body.y + direction.y * step, body.z + direction.z * step};
    const Vector3 origin{body.x, body.y + kStepRaise, body.z};
    // For example, a body at (0,0,0) with direction (1,0,0) and step 5 gives target (5,0,0),
    // origin (0,20,0), raised (5,20,0) and the ray (1,0,0).
    const Vector3 raised{target.x, target.y + kStepRaise, target.z};
    Vector3 ray = Sub(raised, origin);
    plat::d3dx::Vec3Normalize(&ray, &ray);
    // The nodes come from the level sweep 20 units above the ground, from the body to the raised
    // target.
    const uint32_t n = CollectRayHits(ray, origin);
    if (n == 0) return 0;
    if (n > 1) SortNearest(m_pRayHits, n);
    float highest = kNoSurface;
    int32_t result = 0;
    for (uint32_t i = 0; i < n; ++i) {
        QelSceneNode* node = m_pRayHits[i].node;
        if (!Pickable(node)) continue;
        bool stepped = false;
        float bound = 0.0f, reach = 0.0f;
        Vector3 top{}, facing{};
        // The step test answers the highest point of the faces it meets under the swept quad.
        if (node->IntersectRay(origin, ray, &bound) &&
            node->IntersectSquareFaces(body, origin, target, raised, direction, &top, &facing, &reach) &&
            top.y > highest) {
            // A face step reports the target's x/z at the face height, with result 2.
            const float height = top.y;
            *surface = {target.x, height, target.z};
            highest = height;
            result = 2;
            stepped = true;
        }
        // The mesh test only runs for nodes the face step did not take. It casts straight down
        // from the raised target, and the nearest hit to that point is the node's top surface
        // there.
        if (!stepped && (QelHasLodEntries(node) || QelHasPickGeometry(node))) {
            Vector3 point{};
            if (RayHitNode(node, {0.0f, -1.0f, 0.0f}, raised, &point) && point.y > highest) {
                *surface = point;
                highest = point.y;
                result = 1;
            }
        }
    }
    // Across nodes the highest surface wins whatever the sort order. result names the test that
    // gave it, and 0 leaves *surface untouched.
    return result;
}

bool QelTerrainSceneMgr::PickTerrainFromScreen(int32_t x, int32_t y, const Matrix& projection, const Matrix& view,
                                               uint32_t width, uint32_t height, QelPickRecord* out, int32_t* value) {
    // A zero width or height returns false before the division by it.
    if (width == 0 || height == 0) return false;
    // The pixel maps into -1..1, is divided by the projection scale, and y is flipped. For
    // example, width 800 gives 0 at x = 400 and 1/_11 at x = 800, with z = 1 as view-space
    // forward.
    const Vector3 v{(2.0f * float(x) / float(width) - 1.0f) / projection._11,
                    -(2.0f * float(y) / float(height) - 1.0f) / projection._22, 1.0f};
    Matrix inverse{};
    if (!plat::d3dx::MatrixInverse(&inverse, nullptr, &view)) return false;
    // The view-space vector is turned by the inverse view's 3x3 part and is left unnormalised.
    const Vector3 direction{v.x * inverse._11 + v.y * inverse._21 + v.z * inverse._31,
                            v.x * inverse._12 + v.y * inverse._22 + v.z * inverse._32,
                            v.x * inverse._13 + v.y * inverse._23 + v.z * inverse._33};
    // The inverse view's translation row is the camera position, which becomes the ray origin.
    const Vector3 origin{inverse._41, inverse._42, inverse._43};
    return PickTerrain(direction, origin, out, value);
}

bool QelTerrainSceneMgr::PickTerrainAtScreenPoint(Vector3* out, int32_t x, int32_t y, QelCamera* camera) {
    if (!camera) return false;
    QelPickRecord record;
    // The view and projection are refreshed first so that the pick uses the camera's current
    // state.
    camera->UpdateView();
    if (camera->IsPerspective())
        camera->UpdateProjection();
    else
        camera->UpdateOrthoProjection();
    const plat::d3d::Device* device = QelRender::GetD3DDevice();
    // Without a device the size is 0, so PickTerrainFromScreen returns false.
    const uint32_t width = device ? device->Parameters().BackBufferWidth : 0;
    const uint32_t height = device ? device->Parameters().BackBufferHeight : 0;
    int32_t value = 0;
    if (!PickTerrainFromScreen(x, y, camera->GetProjection(), camera->GetView(), width, height, &record, &value))
        return false;
    *out = record.point;
    return true;
}

void QelTerrainSceneMgr::CalMHeight(QelSceneNode* node, QelPickRecord* records, uint32_t* count,
                                    const Vector3& origin, const Vector3& direction, bool wantNormal) {
    if (!node || !m_spZone) return;
    const std::vector<QelCollisionPart*> parts = WorldParts(node);
    if (parts.empty()) return;
    // The cell count on x bounds both the row and the column.
    const int64_t side = m_spZone->m_nCellsX;
    auto over = [] { QelLogPrintf(u"[QelTerrainSceneMgr::CalMHeight] Pick Count Over"); };
    if (*count >= kMaxPickCandidates) {
        // A full set of records is left as it is.
        over();
        return;
    }
    // Each hit is written to records[*count]. The count moves on only for a hit inside the grid,
    // so an off-grid record is overwritten by the next hit.
    ForEachHit(parts, origin, direction, wantNormal, [&](const Vector3& hit, const Vector3& normal) {
        QelPickRecord& r = records[*count];
        r.point = hit;
        if (wantNormal) r.normal = normal;
        r.kind = 2;
        uint32_t patchRow = 0, patchCol = 0;
        // The patch row and column are written only when GetPatchIndex succeeds. Otherwise the
        // slot keeps its earlier values.
        if (GetPatchIndex(hit.x, hit.z, &patchRow, &patchCol)) {
            r.patchRow = int32_t(patchRow);
            r.patchCol = int32_t(patchCol);
        }
        int32_t gridRow = -1, gridCol = -1;
        WorldToCellIndex(hit.x, hit.z, &gridRow, &gridCol);
        r.gridRow = gridRow;
        r.gridCol = gridCol;
        // A hit off the grid keeps the record for the next one.
        if (gridRow >= 0 && gridCol >= 0 && gridRow < side && gridCol < side) ++*count;
        // Reaching the cap logs the overflow and stops ForEachHit, even when the last slot was
        // filled exactly.
        if (*count >= kMaxPickCandidates) {
            over();
            *count = kMaxPickCandidates;
            return false;
        }
        return true;
    });
}

void QelTerrainSceneMgr::GetPatchesAround(const Vector3& position, std::vector<QelPatch*>* out) const {
    uint32_t row = 0, column = 0;
    if (!m_spZone || !GetPatchIndex(position.x, position.z, &row, &column)) return;
    // The signed loop keeps row 0 minus 1 at -1 instead of wrapping. The 3x3 block is clipped to
    // both the zone's and the manager's patch counts.
    for (int64_t r = int64_t(row) - 1; r <= int64_t(row) + 1; ++r)
        for (int64_t c = int64_t(column) - 1; c <= int64_t(column) + 1; ++c) {
            if (r < 0 || c < 0 || r >= int64_t(m_spZone->m_nPatchRows) || c >= int64_t(m_spZone->m_nPatchCols) ||
                r >= int64_t(m_nPatchRows) || c >= int64_t(m_nPatchCols))
                continue;
            // GetPatchByIndex takes the column first. Patches are appended to out without clearing
            // it.
            if (QelPatch* patch = GetPatchByIndex(uint32_t(c), uint32_t(r))) out->push_back(patch);
        }
}

int32_t QelTerrainSceneMgr::FindNearestWalkableCell(const Vector3& position, float* x, float* z, uint8_t* kind,
                                                    int32_t mode) const {
    *x = -1.0f;
    *z = -1.0f;
    // *x and *z are set to -1 first, so every failure returns those values.
    if (!m_spZone) return 0;
    const int64_t side = m_spZone->m_nCellsX;
    int32_t row = -1, column = -1;
    WorldToCellIndex(position.x, position.z, &row, &column);
    auto cellAt = [&](int64_t r, int64_t c) -> const QelMHGridCell* {
        if (r < 0 || c < 0 || r >= side || c >= side) return nullptr;
        return GetWorldGrid(int32_t(c), int32_t(r));
    };
    const QelMHGridCell* here = cellAt(row, column);
    // The query gives up when the position's own cell is off the grid or has no MGrid entries,
    // whatever its neighbours hold.
    if (!here || here->vMGrid.empty()) return 0;
    // The window reaches the grid's last row and column too.
    const int64_t firstColumn = std::max<int64_t>(0, int64_t(column) - kWalkBack);
    // For example, column 3 in a 100-cell grid scans 0..10, and column 97 scans 89..99.
    const int64_t lastColumn = std::min<int64_t>(side - 1, int64_t(column) + kWalkAhead);
    const int64_t firstRow = std::max<int64_t>(0, int64_t(row) - kWalkBack);
    const int64_t lastRow = std::min<int64_t>(side - 1, int64_t(row) + kWalkAhead);
    float best = kWalkStart;
    for (int64_t r = firstRow; r <= lastRow; ++r)
        for (int64_t c = firstColumn; c <= lastColumn; ++c) {
            const QelMHGridCell* cell = cellAt(r, c);
            // A negative mode matches no cell, and only the first MGrid entry's mask is tested.
            if (!cell || cell->vMGrid.empty() || mode < 0 || !HasMaskFlag(cell->vMGrid[0].mask, uint32_t(mode)))
                continue;
            float cx = 0.0f, cz = 0.0f;
            // CellCenterToWorld takes the row first, while GetWorldGrid takes the column first.
            CellCenterToWorld(int32_t(r), int32_t(c), &cx, &cz);
            const float d = std::sqrt((position.x - cx) * (position.x - cx) + (position.z - cz) * (position.z - cz));
            // The strict < keeps the first cell met in the row-major scan when two cells are
            // equally near. *kind is written only when a cell is found.
            if (d < best) {
                best = d;
                *x = cx;
                *z = cz;
                *kind = cell->vMGrid[0].mask;
            }
        }
    return best < kWalkStart ? 1 : 0;
}
