#pragma once
// The render queue of machines that skin on the processor (the mesh manager's skinning mode
// 0): four draw lists of the mesh subsystem instead of render groups. Fixed-function meshes
// (type 1) go to the opaque list or, transparent, to the alpha list ordered by distance; the
// distance-sorted meshes (type 17) to their own list; particles to the particle list and
// everything else to the other-entities set. Its passes draw with the shaders off.
//
// The lists are the fixed-function render cells: the constructor makes the opaque, alpha and
// type-17 lists, Prepare the static list (once). SetDrawList replaces one; a list the queue
// has not been given takes nothing and draws nothing.
#include <memory>

#include "engine/mesh/QelSubMeshDrawList.h"
#include "engine/render/QelRenderQueue.h"

class QelMeshEntity;
class QelSubMesh;

class QelSimpleRenderQueue : public QelRenderQueue {
public:
    enum DrawList : int { kStaticList = 0, kOpaqueList, kAlphaList, kKind17List, kDrawLists };

    void Clear() override;
    void AddEntity(QelEntity* entity, QelCamera* camera, int32_t mode) override;
    void RemoveEntity(QelEntity* entity) override;
    void Render(QelCamera* camera, bool hookSwitch1, bool hookSwitch2, bool wireframe, bool hookSwitch3, bool fxGpu,
                int32_t solidArg1, int32_t solidArg2) override;
    QelSimpleRenderQueue();
    // The static list, made on the first call.
    void Prepare() override;
    void AddStaticEntity(QelEntity* entity) override;
    void RenderStatic(QelCamera* camera) override;
    // The alpha list.
    void RenderTransparent(QelCamera* camera) override;
    void RenderMembrane(QelCamera* camera) override {}
    void RenderGlow(QelCamera* camera) override {}
    void RenderWorldText(QelCamera* camera) override {}

    void SetDrawList(DrawList list, std::unique_ptr<QelSubMeshDrawList> drawList);
    QelSubMeshDrawList* GetDrawList(DrawList list) const { return m_pLists[list].get(); }

private:
    // The list a piece of a mesh entity of the type goes to: the type 17 list, else the alpha
    // list for a transparent entity or an alpha part while alpha sorting is on, else the
    // opaque list.
    DrawList ListOf(const QelMeshEntity& mesh, const QelSubMesh& sub, int32_t type) const;

    std::unique_ptr<QelSubMeshDrawList> m_pLists[kDrawLists];
};
