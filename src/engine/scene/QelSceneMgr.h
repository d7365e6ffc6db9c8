#pragma once
// One scene graph: the root scene node "RootNode" (never culled), the entities found
// visible in the current frame, and the scene nodes that want a blob shadow on the ground
// this frame. The world and the extra scene managers make plain ones; the terrain's scene
// manager derives from it and brings a spatial structure that replaces the plain
// collection, rendering and picking. A manager given a walk queue (the world's render queue)
// walks its graph into that queue, which the world's passes draw, instead of collecting a
// list: the collected list is drawn only by whoever calls RenderVisible.
//
// Threads: scene nodes add themselves as shadow casters from the worker pool's jobs, under
// the shadow lock; drawing and emptying the list happen on the main thread after the jobs.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "engine/scene/QelNode.h"
#include "platform/render/D3DXMath.h"

class QelCamera;
class QelEntity;
class QelSceneNode;
class QelWorld;
class QelQuadTreeJob;
class QelRenderQueue;

class QelSceneMgr {
public:
    static constexpr float kDefaultFarDistance = 1000.0f;
    // PickNearest starts from this distance.
    static constexpr float kPickStartDistance = 99900.0f;
    // The predefined effect of the blob shadows and the shadow vertex declaration.
    static constexpr int32_t kShadowShader = 10;
    static constexpr size_t kShadowDeclaration = 0;
    // The walks start with the clip state "intersecting", so the root's box is tested.
    static constexpr int32_t kWalkClipState = 2;

    explicit QelSceneMgr(QelWorld* owner);
    virtual ~QelSceneMgr();
    QelSceneMgr(const QelSceneMgr&) = delete;
    QelSceneMgr& operator=(const QelSceneMgr&) = delete;

    // Empties the shadow list, gives the camera the far distance and its collect flag, then
    // collects the visible entities: through the spatial structure when there is one; else
    // with a walk queue the root's update job goes to the worker pool and the walk puts what
    // it finds into the queue (the visible list stays empty); else the root collects into the
    // visible list.
    virtual void CollectVisible(QelCamera* camera);
    // The root's update (from parent, not forced), then CollectVisible.
    virtual void Update(QelCamera* camera);
    // Each visible entity's render operation with the pass.
    virtual void RenderVisible(uintptr_t pass);
    // A fresh, empty "RootNode" in place of the old root and its subtree.
    virtual void ResetRoot();
    virtual void ShowBoxes(uint8_t on);
    virtual void ShowOrientedBoxes(uint8_t on);
    // The visible entity at the point whose node is nearest to it; null when none.
    virtual QelEntity* PickNearest(const plat::d3dx::Vector3& point, int32_t mode);
    // A manager that removes entities later takes the entity here and answers true; it then
    // owns and deletes it. The base removes nothing later.
    virtual bool DeferEntityDeletion(QelEntity* entity) { return false; }

    // Appended under the shadow lock; null is ignored.
    void AddShadowCaster(QelSceneNode* node);
    // Draws the blob shadows of the listed nodes and empties the list.
    void RenderShadows(QelCamera* camera);
    // The entity leaves the visible list (it is going away).
    void RemoveVisibleEntity(QelEntity* entity);

    QelSceneNode* GetRoot() const { return m_pRoot.get(); }
    // Not owned; null goes back to collecting the visible list.
    void SetWalkQueue(QelRenderQueue* queue) { m_pWalkQueue = queue; }
    QelRenderQueue* GetWalkQueue() const { return m_pWalkQueue; }
    const QelEntitySet& GetVisibleEntities() const { return m_VisibleEntities; }
    uint32_t GetVisibleCount() const { return uint32_t(m_VisibleEntities.size()); }
    std::vector<QelSceneNode*> GetShadowCasters();
    QelWorld* GetOwner() const { return m_pOwner; }
    const MoString& GetName() const { return m_strName; }
    void SetName(const MoString& name) { m_strName = name; }
    float GetFarDistance() const { return m_fFarDistance; }
    void SetFarDistance(float distance) { m_fFarDistance = distance; }
    QelThreadLock& GetLock() { return m_Lock; }

protected:
    void CreateRoot();

    MoString m_strName;
    QelWorld* m_pOwner;
    std::unique_ptr<QelSceneNode> m_pRoot;
    QelThreadLock m_Lock;
    QelThreadLock m_ShadowLock;
    QelEntitySet m_VisibleEntities;
    float m_fFarDistance = kDefaultFarDistance;
    std::vector<QelSceneNode*> m_ShadowCasters;
    // The terrain's spatial structure; none in the base.
    QelQuadTreeJob* m_pSpatial = nullptr;
    QelRenderQueue* m_pWalkQueue = nullptr;
};
