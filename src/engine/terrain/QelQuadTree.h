#pragma once
// A quad tree over the ground plane (x, z) that holds scene nodes in the smallest square
// containing their box: a patch's placed objects, the terrain manager's patch nodes and its
// standalone objects. Height plays no part in the partition. The tree owns its root and,
// through it, every scene node it holds; RemoveObject and RemoveAllObjects detach without
// deleting.
#include <cstdint>
#include <memory>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "engine/scene/QelAABB.h"
#include "engine/scene/QelNode.h"
#include "engine/terrain/QelQuadNode.h"

class QelCamera;
class QelRenderQueue;
class QelSceneNode;

class QelQuadTree {
public:
    QelQuadTree(const float centre[2], float side, uint16_t maxDepth);
    virtual ~QelQuadTree();
    QelQuadTree(const QelQuadTree&) = delete;
    QelQuadTree& operator=(const QelQuadTree&) = delete;

    // 0 when stored; -1 when the square already holds a node of that name (the caller keeps
    // the node).
    int32_t AddObject(QelSceneNode* node);
    QelSceneNode* FindObject(const MoString& name);
    QelSceneNode* RemoveObject(const MoString& name);
    void RemoveAllObjects();
    // Deletes every held node; the root stays.
    void DeleteAllObjects();
    // A new root from the stored centre and side (the old one and what it held are deleted).
    void Reset();
    // A new centre for the next Reset.
    void SetCenter(const float centre[2]);
    void UpdateBound();
    void Cull(QelCamera* camera, QelRenderQueue* queue, int32_t cullState);
    void CollectVisible(QelCamera* camera, QelEntitySet* list);

    QelQuadNode* GetRoot() const { return m_pRoot.get(); }
    uint16_t GetMaxDepth() const { return m_nMaxDepth; }
    const float* GetCenter() const { return m_vCenter; }
    float GetSize() const { return m_fSize; }
    const QelAABB& GetBound() const { return m_Bound; }

private:
    uint16_t m_nMaxDepth;
    float m_vCenter[2];
    float m_fSize;
    QelAABB m_Bound;
    std::unique_ptr<QelQuadNode> m_pRoot;
    QelThreadLock m_Lock;
};
