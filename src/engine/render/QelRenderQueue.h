#pragma once
// The base of the render queues. A queue collects, every frame, the entities the scene walk
// found visible for one camera, sorts their drawable pieces into render groups and draw lists,
// and draws them in a fixed order of passes that the world's render step calls. The scene walk
// submits through AddEntity from the worker pool's threads as well as the main thread, so a
// queue guards its lists: lock A the particle list, lock B the other-entities set (and the
// simple queue's lists and passes).
//
// Two kinds derive from it: the shader queue (QelShaderRenderQueue, the render groups) and the
// simple queue (QelSimpleRenderQueue, the fixed-function draw lists); the registry
// (QelRenderQueueMgr) makes the kind the mesh manager's skinning mode asks for.
//
// The passes take the camera as the argument they hand to the entities' Apply.
#include <cstdint>
#include <set>
#include <vector>

#include "common/thread/QelThreadLock.h"

class QelEntity;
class QelCamera;
class QelSceneNode;
class QelFrkNode;

class QelRenderQueue {
public:
    static constexpr size_t kParticleReserve = 256;

    QelRenderQueue();
    // ---- The operations in their slot order ----
    // The mip-map LOD bias on sampler 0.
    virtual void ApplyLodBias();
    virtual ~QelRenderQueue() = default;
    QelRenderQueue(const QelRenderQueue&) = delete;
    QelRenderQueue& operator=(const QelRenderQueue&) = delete;
    // Empties the other-entities set (lock B) and the particle list (lock A).
    virtual void Clear();
    virtual void ResetShaders() {}
    // One visible entity for the camera; mode 1 from the visibility walk.
    virtual void AddEntity(QelEntity* entity, QelCamera* camera, int32_t mode) = 0;
    // The entity is going away: nothing of it may stay in the queue.
    virtual void RemoveEntity(QelEntity* entity) = 0;
    // The opaque passes, with the world's switches: hooks 1 and 2 (hook switch 1), hook 3
    // (hook switch 2), hook 4 (hook switch 3), wireframe, the FxGpu groups, and the two
    // arguments of the Solid groups.
    virtual void Render(QelCamera* camera, bool hookSwitch1, bool hookSwitch2, bool wireframe, bool hookSwitch3,
                        bool fxGpu, int32_t solidArg1, int32_t solidArg2) = 0;
    virtual void PassHook1() {}
    virtual void PassHook2(int32_t value) {}
    virtual void PassHook3() {}
    virtual void PassHook4() {}
    virtual void RenderShadowCasters(QelCamera* camera) {}
    virtual void Prepare() = 0;
    virtual void AddStaticEntity(QelEntity* entity) = 0;
    virtual void RenderStatic(QelCamera* camera) = 0;
    virtual void RenderTransparent(QelCamera* camera) = 0;
    virtual void RenderMembrane(QelCamera* camera) = 0;
    virtual void RenderGlow(QelCamera* camera) = 0;
    virtual void RenderWorldText(QelCamera* camera) = 0;
    // The other entities draw themselves, then the particles (more than 3 vertices and a
    // cell) sorted by their keys through the effect manager's particle renderer, the
    // blend kind 0 ones before its flush; the counts go to the screen text.
    virtual void RenderOthers(QelCamera* camera);

    // What the particle scene nodes call with their particle render entity (lock A).
    void AddParticleEntity(QelEntity* entity);
    // Queues a Frk node whose bounding box RenderOthers draws before the particles (lock B);
    // the list is emptied there and by Clear.
    void AddBoundsNode(QelFrkNode* node);
    size_t GetBoundsCount() const { return m_BoundsNodes.size(); }

    bool GetAlphaSort() const { return m_bAlphaSort != 0; }
    void SetAlphaSort(bool on) { m_bAlphaSort = on ? 1 : 0; }
    float GetLodBias() const { return m_fLodBias; }
    void SetLodBias(float bias) { m_fLodBias = bias; }
    QelThreadLock& GetLockA() { return m_LockA; }
    QelThreadLock& GetLockB() { return m_LockB; }
    size_t GetOtherCount() const { return m_Others.size(); }
    size_t GetParticleCount() const { return m_Particles.size(); }

    // The fade band of placed objects the terrain's visible search sets each frame: objects
    // fade from its start to its end distance, at its scale per unit.
    void SetFadeBand(float start, float end, float scale) {
        m_fFadeStart = start;
        m_fFadeEnd = end;
        m_fFadeScale = scale;
    }
    float GetFadeStart() const { return m_fFadeStart; }
    float GetFadeEnd() const { return m_fFadeEnd; }
    float GetFadeScale() const { return m_fFadeScale; }

protected:
    float m_fFadeStart = 0.0f;
    float m_fFadeEnd = 0.0f;
    float m_fFadeScale = 0.0f;
    // Into the other-entities set under lock B.
    void AddOther(QelEntity* entity);
    // Out of the other-entities set and the particle list.
    void ForgetEntity(QelEntity* entity);
    // The squared distance from the camera's eye to the node's world position (0 without a
    // node), by which a queue orders the pieces it sorts.
    static float CameraDistanceSq(QelCamera* camera, QelSceneNode* node);

    std::set<QelEntity*> m_Others;
    uint8_t m_bAlphaSort = 1;
    float m_fLodBias = 0.0f;
    // Kept for the owners of the queue; the queues do not read them.
    uint8_t m_bFlag = 1;
    float m_fDistanceSq[2] = {1024.0f * 1024.0f, 1220.0f * 1220.0f};
    std::vector<QelEntity*> m_Particles;
    std::vector<QelFrkNode*> m_BoundsNodes;  // under lock B
    QelThreadLock m_LockA;
    QelThreadLock m_LockB;
};
