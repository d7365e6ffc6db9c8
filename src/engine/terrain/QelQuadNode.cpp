/*
 * Keeps scene nodes in a quadtree over the x–z plane and answers culling, visibility and ray
 * queries from it. Insert descends into the first of four child squares that wholly holds a node's
 * box, creating children on demand, and stores the node by name where none fits or at maximum
 * depth. Each node owns its children and deletes the scene nodes left in its map. Bounds are kept
 * apart from insertion: UpdateBound recomputes them bottom-up, and Cull, CollectVisible and the
 * ray queries prune subtrees with them. QelQuadNodeBox draws a node's bound tinted by its depth.
 */
#include "engine/terrain/QelQuadNode.h"

#include <algorithm>
#include <cmath>

#include "common/thread/QelAutoLock.h"
#include "engine/camera/QelCamera.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderQueue.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelPatchSceneNode.h"
#include "engine/terrain/QelQuadTree.h"
#include "engine/terrain/QelTerrainSceneMgr.h"

using Vector3 = QelEntity::Vector3;

namespace {

constexpr const char* kSite = "Terrain\\QelQuadNode";
// How far a ray reaches for the quick rejection outside edit mode.
constexpr float kRaySegment = 1500.0f;

// RGBA tints for depths 0 to 4.
constexpr float kDepthColours[5][4] = {
    {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f},
    {0.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 1.0f},
};

// Without a render device, its world or the world's terrain manager, rays are unlimited as
// in edit mode.
bool RaysUnlimited() {
    const QelTerrainSceneMgr* terrain = QelTerrainSceneMgr::FromRenderDevice();
    return !terrain || terrain->m_bEditMode;
}

}  // namespace

QelQuadNodeBox::QelQuadNodeBox() : QelEntity(u"QuadNodeBox") { m_bShowBox = 1; }

// Depths of 5 and above have no tint, and Apply then draws with the current ambient.
bool QelQuadNodeBox::DepthColour(uint16_t depth, float out[4]) {
    if (depth >= 5) return false;
    std::copy(kDepthColours[depth], kDepthColours[depth] + 4, out);
    return true;
}

void QelQuadNodeBox::Apply(uintptr_t) {
    QelRender* render = QelRender::GetInstance();
    if (!render) return;
    // The ambient is saved and restored around the draw so the tint does not reach later
    // rendering.
    const std::array<float, 4> previous = render->GetGlobalAmbient();
    float c[4];
    if (DepthColour(m_nDepth, c)) render->SetGlobalAmbient1(c[0], c[1], c[2], c[3]);
    DrawBoundBox(m_Box);
    render->SetGlobalAmbient1(previous[0], previous[1], previous[2], previous[3]);
}

// centre holds x then z, and m_fRadius is half the square's diagonal; for example, side 100 gives
// about 70.7. The area spans y 0 to 10, and the bound starts equal to it.
QelQuadNode::QelQuadNode(QelQuadTree* tree, QelQuadNode* parent, const float centre[2], float side, uint16_t depth)
    : m_pTree(tree), m_pParent(parent), m_nDepth(depth), m_vCenter{centre[0], centre[1]}, m_fSize(side),
      m_fRadius(std::sqrt(2.0f) * side * 0.5f) {
    const float half = side * 0.5f;
    m_Area.Set({centre[0] - half, 0.0f, centre[1] - half}, {centre[0] + half, 10.0f, centre[1] + half});
    m_Bound = m_Area;
}

// The debug box goes first; DeleteAll then destroys the children and deletes every scene node
// still held.
QelQuadNode::~QelQuadNode() {
    m_pBoundBox.reset();
    DeleteAll();
}

QelAABB QelQuadNode::GetBound() {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    return m_Bound;
}

QelAABB QelQuadNode::GetArea() {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    return m_Area;
}

void QelQuadNode::MergeBound(const QelAABB& box) {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    m_Bound.Merge(box);
}

// Only x and z are tested, inclusive at the edges, so height never keeps a node out of a quadrant.
bool QelQuadNode::FitsInSquare(QelSceneNode* node, float cx, float cz, float half) {
    const QelAABB& box = node->GetBoundingBox();
    const Vector3& n = box.GetMin();
    const Vector3& x = box.GetMax();
    return cx - half <= n.x && cz - half <= n.z && x.x <= cx + half && x.z <= cz + half;
}

// Returns the depth where the node was stored, or -1 for a name already in that map. No bound is
// changed.
int32_t QelQuadNode::Insert(QelSceneNode* node) {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    if (m_nDepth < m_pTree->GetMaxDepth()) {
        const float half = m_fSize * 0.5f;
        const float quarter = half * 0.5f;
        // The child slot is i * 2 + j, where i picks the x half and j the z half. For example, a
        // side-256 node at (0, 0) has children of side 128 at (±64, ±64); a box spanning x -10 to
        // 10 fits neither x half and stays here.
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 2; ++j) {
                const float centre[2] = {i == 0 ? m_vCenter[0] - quarter : m_vCenter[0] + quarter,
                                         j == 0 ? m_vCenter[1] - quarter : m_vCenter[1] + quarter};
                if (!FitsInSquare(node, centre[0], centre[1], quarter)) continue;
                std::unique_ptr<QelQuadNode>& child = m_pChildren[i * 2 + j];
                // A child's lock is taken while this node's lock is still held, so locks go parent
                // before child.
                if (!child) child = std::make_unique<QelQuadNode>(m_pTree, this, centre, half, uint16_t(m_nDepth + 1));
                return child->Insert(node);
            }
        }
    }
    // A duplicate name is refused, and the node is not stored anywhere.
    if (!m_Objects.emplace(node->GetName(), node).second) return -1;
    if (node->GetNodeType() == QelNode::kNodeTerrainObject) static_cast<QelPatchSceneNode*>(node)->m_pHolder = this;
    return m_nDepth;
}

// Only this node's map is searched, not its children's.
QelSceneNode* QelQuadNode::Find(const MoString& name) {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    const auto it = m_Objects.find(name);
    return it == m_Objects.end() ? nullptr : it->second;
}

// The search is depth first, this node before its children in slot order, and the first holder
// found wins.
QelQuadNode* QelQuadNode::FindHolder(const MoString& name) {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    if (m_Objects.count(name)) return this;
    for (const auto& child : m_pChildren)
        if (child)
            if (QelQuadNode* holder = child->FindHolder(name)) return holder;
    return nullptr;
}

// The quadtree no longer deletes the returned node.
QelSceneNode* QelQuadNode::Erase(const MoString& name) {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    const auto it = m_Objects.find(name);
    if (it == m_Objects.end()) return nullptr;
    QelSceneNode* node = it->second;
    m_Objects.erase(it);
    return node;
}

// FindHolder and Erase each take the holder's lock separately.
QelSceneNode* QelQuadNode::Remove(const MoString& name) {
    QelQuadNode* holder = FindHolder(name);
    return holder ? holder->Erase(name) : nullptr;
}

// Empties every map in the subtree without deleting the scene nodes; the children stay.
void QelQuadNode::RemoveAll() {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    m_Objects.clear();
    for (const auto& child : m_pChildren)
        if (child) child->RemoveAll();
}

// Children are destroyed first, each clearing its own subtree, and then this node's scene nodes
// are deleted.
void QelQuadNode::DeleteAll() {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    for (auto& child : m_pChildren) child.reset();
    for (auto& [name, node] : m_Objects) delete node;
    m_Objects.clear();
}

// The bound is built from the children's current bounds and the object boxes, not from the area,
// so a node holding nothing ends with an empty bound.
void QelQuadNode::RecalcBound() {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    m_Bound.SetEmpty();
    for (const auto& child : m_pChildren)
        if (child) m_Bound.Merge(child->GetBound());
    for (const auto& [name, node] : m_Objects) m_Bound.Merge(node->GetBoundingBox());
}

// Children are refreshed first so RecalcBound merges their new bounds, and the lock is released
// before RecalcBound takes it again.
void QelQuadNode::UpdateBound(bool recurse) {
    if (!recurse) return;
    {
        QelAutoLock lock(m_Lock, kSite, __LINE__);
        for (const auto& child : m_pChildren)
            if (child) child->UpdateBound(true);
    }
    RecalcBound();
}

// Copies the current bound and depth into the lazily made box; Cull and CollectVisible call it
// with the lock held.
void QelQuadNode::ShowBoundBox() {
    if (!m_pBoundBox) m_pBoundBox = std::make_unique<QelQuadNodeBox>();
    m_pBoundBox->m_Box = m_Bound;
    m_pBoundBox->m_nDepth = m_nDepth;
}

void QelQuadNode::Cull(QelCamera* camera, QelRenderQueue* queue, int32_t cullState) {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    // The box is queued before the cull test, so it shows even for nodes out of view.
    if (m_bShowBound) {
        ShowBoundBox();
        if (queue) queue->AddEntity(m_pBoundBox.get(), camera, 0);
    }
    // Only an intersecting state tests this bound; any other state passes down unchanged, so
    // children skip their own test.
    if (cullState == QelCamera::kIntersecting) cullState = camera->CullAABB(m_Bound);
    if (cullState == QelCamera::kOutside) return;
    QelRender* render = QelRender::GetInstance();
    // With a renderer, objects and children become jobs carrying this cull state; without one,
    // they run inline.
    for (const auto& [name, node] : m_Objects) {
        if (render)
            render->PostUpdateJob(node, queue, camera, cullState);
        else
            node->RunUpdateJob(camera, queue, cullState);
    }
    for (const auto& child : m_pChildren) {
        if (!child) continue;
        if (render)
            render->PostQuadTreeJob(child.get(), queue, camera, cullState);
        else
            child->Cull(camera, queue, cullState);
    }
}

void QelQuadNode::RunQuadTreeJob(QelCamera* camera, void* data, int32_t clipState) {
    Cull(camera, static_cast<QelRenderQueue*>(data), clipState);
}

void QelQuadNode::CollectVisible(QelCamera* camera, QelEntitySet* list, int32_t cullState) {
    QelAutoLock lock(m_Lock, kSite, __LINE__);
    if (m_bShowBound) {
        ShowBoundBox();
        list->insert(m_pBoundBox.get());
    }
    if (cullState == QelCamera::kIntersecting) cullState = camera->CullAABB(m_Bound);
    if (cullState == QelCamera::kOutside) return;
    for (const auto& [name, node] : m_Objects) node->CollectEntities(camera, list, cullState);
    for (const auto& child : m_pChildren)
        if (child) child->CollectVisible(camera, list, cullState);
}

bool QelQuadNode::RayMayHit(const Vector3& direction, const Vector3& origin) {
    // An empty bound never counts as a hit.
    if (m_Bound.IsEmpty()) return false;
    const Vector3& n = m_Bound.GetMin();
    const Vector3& x = m_Bound.GetMax();
    // Outside edit mode, the ray is cut to a 1500-unit segment, assuming a unit direction, whose
    // extent must overlap the bound. For example, from (0, 0, 0) along +x, a bound starting at x
    // 2000 is rejected.
    if (!RaysUnlimited()) {
        const Vector3 e{origin.x + direction.x * kRaySegment, origin.y + direction.y * kRaySegment,
                        origin.z + direction.z * kRaySegment};
        if (n.x > std::max(origin.x, e.x) || n.z > std::max(origin.z, e.z) || std::min(origin.x, e.x) > x.x ||
            std::min(origin.z, e.z) > x.z)
            return false;
        // A ray straight up or down skips the y overlap test.
        const bool vertical = direction.y == 1.0f || direction.y == -1.0f;
        if (!vertical && (n.y > std::max(origin.y, e.y) || std::min(origin.y, e.y) > x.y)) return false;
    }
    return plat::d3dx::BoxBoundProbe(&n, &x, &origin, &direction);
}

void QelQuadNode::CollectEntitiesOnRay(const Vector3& direction, const Vector3& origin, std::vector<QelEntity*>* out) {
    // A miss returns before any object or child is tried.
    if (!RayMayHit(direction, origin)) return;
    for (const auto& [name, node] : m_Objects) {
        for (const auto& [entityName, entity] : node->GetEntities()) {
            // Null entities and entities of type 15 are never reported.
            if (!entity || entity->GetType() == 15) continue;
            if (entity->IntersectRay(origin, direction)) out->push_back(entity);
        }
    }
    for (const auto& child : m_pChildren)
        if (child) child->CollectEntitiesOnRay(direction, origin, out);
}

void QelQuadNode::CollectNodesOnRay(const Vector3& direction, const Vector3& origin, std::vector<QelSceneNode*>* out) {
    if (!RayMayHit(direction, origin)) return;
    const bool edit = RaysUnlimited();
    for (const auto& [name, node] : m_Objects) {
        if (!node) continue;
        if (node->GetNodeType() == QelNode::kNodeTerrainObject) {
            const auto* object = static_cast<const QelPatchSceneNode*>(node);
            // Terrain objects need m_bFlag0, and outside edit mode those with m_bType14 are
            // skipped.
            if (!object->m_bFlag0 || (!edit && object->m_bType14)) continue;
        }
        float distance = 0.0f;
        if (node->IntersectRay(origin, direction, &distance)) out->push_back(node);
    }
    for (const auto& child : m_pChildren)
        if (child) child->CollectNodesOnRay(direction, origin, out);
}

// Sets the same flags through the whole subtree without locking; any non-zero depth sets
// m_bShowBoundDepth to 1.
void QelQuadNode::ShowBounds(bool flag, uint16_t depth) {
    m_bShowBound = flag ? 1 : 0;
    m_bShowBoundDepth = uint8_t(depth != 0);
    for (const auto& child : m_pChildren)
        if (child) child->ShowBounds(flag, depth);
}

// Each broadcast visits this node's objects, then every child, without taking locks.
void QelQuadNode::BroadcastRefresh() {
    for (const auto& [name, node] : m_Objects) node->MarkMeshEntitiesRecursive();
    for (const auto& child : m_pChildren)
        if (child) child->BroadcastRefresh();
}

void QelQuadNode::BroadcastSelect(uint8_t value) {
    for (const auto& [name, node] : m_Objects) node->SetEntityByteRecursive(value);
    for (const auto& child : m_pChildren)
        if (child) child->BroadcastSelect(value);
}

void QelQuadNode::BroadcastDrawOption(uint8_t value) {
    for (const auto& [name, node] : m_Objects) node->SetEntityOptionRecursive(value);
    for (const auto& child : m_pChildren)
        if (child) child->BroadcastDrawOption(value);
}

void QelQuadNode::BroadcastObjectOption(uint8_t value) {
    for (const auto& [name, node] : m_Objects) node->SetEntityFlagRecursive(value);
    for (const auto& child : m_pChildren)
        if (child) child->BroadcastObjectOption(value);
}
