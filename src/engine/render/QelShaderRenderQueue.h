#pragma once
// The render queue of the shader-driven frame: 22 render groups, in this order: five Solid
// groups (link groups 0 to 4), the Transparent group, five FxGpu, five Bump and five Membrane
// groups, and the Glow group; and the world-text list with its own lock.
//
// AddEntity turns each visible sub-mesh of a mesh entity (types 2, 16, 19, 21) into its draw
// record, made on the sub-mesh's first visit and refreshed on every visit, and hands the
// record to exactly one group under that group's lock. Name pads (type 8) go to the world-text
// list, particle render entities (type 15) to the particle list, anything else to the
// other-entities set. Nothing is added or drawn while the render device's rendering is off.
//
// The world's render step calls the passes: Render (the opaque Solid and Bump groups, then the
// FxGpu groups), RenderTransparent, RenderMembrane, RenderGlow, RenderWorldText and
// RenderOthers; the shadow-map generator calls AddShadowCaster and RenderShadowCasters on a
// queue of its own. The passes run on the main thread after the worker pool has finished.
#include <array>
#include <list>
#include <memory>

#include "engine/render/QelBumpRenderGroup.h"
#include "engine/render/QelFxGpuRenderGroup.h"
#include "engine/render/QelGlowRenderGroup.h"
#include "engine/render/QelMembraneRenderGroup.h"
#include "engine/render/QelRenderQueue.h"
#include "engine/render/QelSolidRenderGroup.h"
#include "engine/render/QelTransparentRenderGroup.h"

class QelMeshEntity;
class QelSubMesh;

class QelShaderRenderQueue : public QelRenderQueue {
public:
    static constexpr int kLinkGroups = 5;
    // The shader ids: the mesh effects by link group, the effect meshes' and the glow's.
    static constexpr int32_t kMeshShader = 3;
    static constexpr int32_t kFxMeshShader = 13;
    static constexpr int32_t kGlowShader = 20;
    // The declarations of the mesh manager's table the groups draw with, by link group.
    static constexpr uint32_t kSolidDeclaration = 0;
    static constexpr uint32_t kMembraneDeclaration = 10;
    static constexpr uint32_t kBumpDeclaration = 15;
    static constexpr uint32_t kGlowDeclaration = 0;
    // The reserved value of type 2 entities that never reach a group.
    static constexpr int32_t kExcludedReserved = 14;
    // The render device's shadow mode of perspective shadow maps.
    static constexpr int32_t kShadowMapMode = 3;

    QelShaderRenderQueue();
    ~QelShaderRenderQueue() override;

    void Clear() override;
    // Every group looks its shader up again (under lock B).
    void ResetShaders() override;
    void AddEntity(QelEntity* entity, QelCamera* camera, int32_t mode) override;
    // Frees the draw records of every sub-mesh of types 2, 16 and 19 (each leaves its group
    // first) and takes the entity out of the lists.
    void RemoveEntity(QelEntity* entity) override;
    void Render(QelCamera* camera, bool hookSwitch1, bool hookSwitch2, bool wireframe, bool hookSwitch3, bool fxGpu,
                int32_t solidArg1, int32_t solidArg2) override;
    void RenderShadowCasters(QelCamera* camera) override;
    void Prepare() override {}
    void AddStaticEntity(QelEntity* entity) override {}
    void RenderStatic(QelCamera* camera) override {}
    void RenderTransparent(QelCamera* camera) override;
    void RenderMembrane(QelCamera* camera) override;
    void RenderGlow(QelCamera* camera) override;
    void RenderWorldText(QelCamera* camera) override;

    // The shadow pass's add: every sub-mesh's shadow record into the Solid group of its link
    // group (container 1 for a skinned entity).
    void AddShadowCaster(QelEntity* entity, QelCamera* shadowCamera);

    // ---- The groups ----
    QelSolidRenderGroup& GetSolidGroup(int linkGroup) { return m_Solid[linkGroup]; }
    QelTransparentRenderGroup& GetTransparentGroup() { return m_Transparent; }
    QelFxGpuRenderGroup& GetFxGpuGroup(int linkGroup) { return m_FxGpu[linkGroup]; }
    QelBumpRenderGroup& GetBumpGroup(int linkGroup) { return m_Bump[linkGroup]; }
    QelMembraneRenderGroup& GetMembraneGroup(int linkGroup) { return m_Membrane[linkGroup]; }
    QelGlowRenderGroup& GetGlowGroup() { return m_Glow; }
    // All 22 in their order.
    std::array<QelRenderGroup*, 22> GetGroups();
    size_t GetWorldTextCount() const { return m_WorldText.size(); }

    // The detail level a node's mask and the entity's wanted detail choose (0: none); types
    // 2 and 21 differ in that a merged entity never takes the fifth level for 0 and 1.
    static int32_t ChooseDetailLevel(int32_t wanted, uint32_t mask, bool merged);

private:
    void AddMeshEntity(QelMeshEntity* entity, QelCamera* camera, int32_t type);
    void AddFxMeshEntity(QelMeshEntity* entity, QelCamera* camera);
    void AddMembraneEntity(QelMeshEntity* entity, QelCamera* camera);
    // A group drawn under its lock.
    void RenderLocked(QelRenderGroup& group, QelCamera* camera, int32_t arg1, int32_t arg2);

    QelSolidRenderGroup m_Solid[kLinkGroups];
    QelTransparentRenderGroup m_Transparent;
    QelFxGpuRenderGroup m_FxGpu[kLinkGroups];
    QelBumpRenderGroup m_Bump[kLinkGroups];
    QelMembraneRenderGroup m_Membrane[kLinkGroups];
    QelGlowRenderGroup m_Glow;
    std::list<QelEntity*> m_WorldText;
    QelThreadLock m_WorldTextLock;
};
