#pragma once
// One square of a quad tree over the ground plane (x, z): the scene nodes whose boxes fit in
// it and in none of its four child squares, the tight bound of everything below it, and its
// culling job for the render device's worker pool. Child index = i x 2 + j, i the x half and
// j the z half (0 the lower, 1 the higher).
//
// A node owns its children and the scene nodes it holds: deleting a node deletes them.
// Every operation but the ray collections, the broadcasts and ShowBounds runs under the
// node's own lock; culling runs on several worker threads at once, each node locking only
// itself.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "engine/render/QelQuadTreeJob.h"
#include "engine/scene/QelAABB.h"
#include "engine/scene/QelEntity.h"
#include "engine/scene/QelNode.h"

class QelCamera;
class QelQuadTree;
class QelRenderQueue;
class QelSceneNode;

// The debug box of a quad node, coloured by the node's depth.
class QelQuadNodeBox : public QelEntity {
public:
    static constexpr int32_t kEntityKind = 11;

    QelQuadNodeBox();
    int32_t GetType() const override { return kEntityKind; }
    // Draws the box with the global ambient of its depth (red, green, blue, cyan, magenta for
    // depths 0 to 4; deeper boxes keep the current one), then restores the ambient.
    void Apply(uintptr_t pass) override;
    // The ambient of a depth; false for depths that keep the current one.
    static bool DepthColour(uint16_t depth, float out[4]);

    QelAABB m_Box;
    uint16_t m_nDepth = 0;
};

class QelQuadNode : public QelQuadTreeJob {
public:
    QelQuadNode(QelQuadTree* tree, QelQuadNode* parent, const float centre[2], float side, uint16_t depth);
    // Deletes the debug box, the children and every held scene node.
    virtual ~QelQuadNode();
    QelQuadNode(const QelQuadNode&) = delete;
    QelQuadNode& operator=(const QelQuadNode&) = delete;

    virtual void UpdateBound(bool recurse);
    virtual QelAABB GetBound();
    virtual QelAABB GetArea();

    // Stores the node in the smallest square below this one that holds its box and answers
    // that square's depth; -1 when that square already holds a node of the name (the node is
    // then neither stored nor owned: the caller keeps it).
    int32_t Insert(QelSceneNode* node);
    QelSceneNode* Find(const MoString& name);
    QelQuadNode* FindHolder(const MoString& name);
    // Takes the name out of this node's own map; the scene node is handed back, not deleted.
    QelSceneNode* Erase(const MoString& name);
    QelSceneNode* Remove(const MoString& name);
    // Empties every map of the subtree without deleting.
    void RemoveAll();
    // Deletes the children and every held scene node; this node stays.
    void DeleteAll();
    void RecalcBound();

    // Hands the held scene nodes to the update-job poster and the children to the worker
    // pool (at once without one). Cull state: 0 outside, 1 inside (never tested again below),
    // 2 not yet known.
    void Cull(QelCamera* camera, QelRenderQueue* queue, int32_t cullState);
    // The same in the calling thread, into a list.
    void CollectVisible(QelCamera* camera, QelEntitySet* list, int32_t cullState);
    // The entities (kind 15 left out) and the scene nodes that the ray hits.
    void CollectEntitiesOnRay(const QelEntity::Vector3& direction, const QelEntity::Vector3& origin,
                              std::vector<QelEntity*>* out);
    void CollectNodesOnRay(const QelEntity::Vector3& direction, const QelEntity::Vector3& origin,
                           std::vector<QelSceneNode*>* out);
    void ShowBounds(bool flag, uint16_t depth);

    // Each visits the node's own map first, then children 0 to 3.
    void BroadcastRefresh();
    void BroadcastSelect(uint8_t value);
    void BroadcastDrawOption(uint8_t value);
    void BroadcastObjectOption(uint8_t value);

    // The worker pool's job: Cull with the camera, the render queue as data and the state.
    void RunQuadTreeJob(QelCamera* camera, void* data, int32_t clipState) override;

    static bool FitsInSquare(QelSceneNode* node, float cx, float cz, float half);

    QelQuadNode* GetChild(int index) const { return m_pChildren[index & 3].get(); }
    uint16_t GetDepth() const { return m_nDepth; }
    const std::map<MoString, QelSceneNode*>& GetObjects() const { return m_Objects; }
    QelQuadNodeBox* GetBoundBox() const { return m_pBoundBox.get(); }
    bool IsShowBound() const { return m_bShowBound != 0; }
    // The bound merged with a box (the patch grows its object tree's root to its bounds).
    void MergeBound(const QelAABB& box);

private:
    // Outside the terrain manager's edit mode, the node's bound against the ray's first 1500
    // units; then the box probe.
    bool RayMayHit(const QelEntity::Vector3& direction, const QelEntity::Vector3& origin);
    void ShowBoundBox();

    std::map<MoString, QelSceneNode*> m_Objects;
    QelQuadTree* m_pTree;
    QelQuadNode* m_pParent;
    std::unique_ptr<QelQuadNode> m_pChildren[4];
    uint16_t m_nDepth;
    float m_vCenter[2];
    float m_fSize;
    float m_fRadius;
    QelAABB m_Bound;
    QelAABB m_Area;
    std::unique_ptr<QelQuadNodeBox> m_pBoundBox;
    uint8_t m_bShowBound = 0;
    uint8_t m_bShowBoundDepth = 0;
    QelThreadLock m_Lock;
};
