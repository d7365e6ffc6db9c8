/*
 * Sorts the entities handed in by type into fixed render groups, builds each sub-mesh's render
 * record on first sight, and draws the groups in separate passes. A colour or shadow record is
 * created once per sub-mesh, and the fields set then stay fixed. Each add refreshes its per-frame
 * flags and pass, and puts it in exactly one group. Each group has its own lock, held both while
 * records are written into it and while it draws. m_LockB guards the shared view-projection store,
 * shader resets and shadow group selection, and m_WorldTextLock guards the world-text list. Clear
 * empties every group, the world text and the base queue, so records must be added again for each
 * frame.
 */
#include "engine/render/QelShaderRenderQueue.h"

#include <algorithm>

#include "common/thread/QelAutoLock.h"
#include "engine/camera/QelCamera.h"
#include "engine/mesh/QelMaterialInfo.h"
#include "engine/mesh/QelMergeMeshEntity.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/mesh/QelVertexBuffer.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderMeshItem.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/scene/QelSceneNode.h"

using namespace plat::d3d;

namespace {

// Type codes as GetType returns them; any other type goes to AddParticleEntity only for kParticle
// and to AddOther otherwise.
enum EntityType : int32_t {
    kWorldText = 8,
    kParticle = 15,
    kShaderMesh = 2,
    kFxMesh = 16,
    kMembrane = 19,
    kMergedMesh = 21,
};

// False also when no render instance exists, so every caller that checks this may then use the
// instance.
bool RenderingEnabled() {
    const QelRender* render = QelRender::GetInstance();
    return render && render->IsRenderEnable();
}

// Calls visit(sub, linkGroup) for each sub-mesh of the entity in order, passing over those
// of a link group the queue has no groups for, until visit returns false.
template <class Visit>
void ForEachPiece(QelMeshEntity* entity, Visit&& visit) {
    const uint16_t count = entity->GetSubMeshCount();
    for (uint16_t i = 0; i < count; ++i) {
        QelSubMesh* sub = entity->GetSubMesh(i);
        if (!sub) continue;
        const uint8_t linkGroup = entity->GetLinkGroup(*sub);
        // The group arrays are indexed by link group, so a sub-mesh whose group is out of range is
        // passed over rather than queued.
        if (linkGroup >= QelShaderRenderQueue::kLinkGroups) continue;
        // A false return ends the walk for the whole entity, which the adders use when a record
        // cannot be allocated.
        if (!visit(sub, linkGroup)) return;
    }
}

// The fields a new colour record takes from its sub-mesh.
void FillFromSubMesh(QelRenderMeshItem& cell, QelSubMesh* sub, uint8_t linkGroup) {
    const QelMaterialInfo* part = sub->GetMaterial();
    cell.linkGroup = linkGroup;
    // A sub-mesh without material counts as neither alpha nor glow.
    cell.materialAlpha = part && part->m_bAlpha ? 1 : 0;
    cell.glow = part && part->m_bGlow ? 1 : 0;
    cell.bump = sub->GetBumpTexture() ? 1 : 0;
    cell.skinDivide = sub->GetSkinDivideFlag() ? 1 : 0;
    cell.mapBlend = sub->GetMapBlendFlag() ? 1 : 0;
    cell.glowVariant = sub->GetGlowVariantFlag() ? 1 : 0;
    cell.subMesh = sub;
}

// The sub-mesh's record of that entry, made and published when it has none; null when it
// could not be allocated. Of two threads that make one at once, the second frees its own.
template <class Fill>
QelRenderMeshItem* EntryOf(QelSubMesh* sub, QelSubMesh::RenderEntry entry, Fill&& fill) {
    // An existing record is returned as it is, so `fill` runs only once per sub-mesh and entry;
    // fields it sets are fixed from the first add on.
    if (QelRenderMeshItem* cell = sub->GetRenderEntry(entry)) return cell;
    QelRenderMeshItem* fresh = QelRenderMeshItem::Create();
    if (!fresh) return nullptr;
    fill(*fresh);
    // PublishRenderEntry returns whichever record ended up filed, which is another thread's when
    // that thread published first.
    QelRenderMeshItem* filed = sub->PublishRenderEntry(entry, fresh);
    if (filed != fresh) QelRenderMeshItem::Destroy(fresh);
    return filed;
}

// The record keeps a back pointer to the group it was last added to.
void AddTo(QelRenderGroup& group, QelRenderMeshItem* cell) {
    group.Add(cell);
    cell->group = &group;
}

// The container index selects a sub-list inside the container group.
void AddTo(QelContainerRenderGroup& group, QelRenderMeshItem* cell, int container) {
    group.AddTo(container, cell);
    cell->group = &group;
}

}  // namespace

// Link group i takes declaration layout base + i and shader base + i. Membrane and bump groups
// have their own declaration bases but the mesh shader, and declarations are null when no mesh
// manager exists.
QelShaderRenderQueue::QelShaderRenderQueue() {
    const QelMeshMgr* meshes = QelMeshMgr::GetInstance();
    auto declaration = [meshes](uint32_t layout) { return meshes ? meshes->GetShaderDecl().Get(layout) : nullptr; };
    for (int i = 0; i < kLinkGroups; ++i) {
        m_Solid[i].SetDeclaration(declaration(kSolidDeclaration + i));
        m_Solid[i].SetShader(kMeshShader + i);
        m_FxGpu[i].SetDeclaration(declaration(kSolidDeclaration + i));
        m_FxGpu[i].SetShader(kFxMeshShader + i);
        m_Membrane[i].SetDeclaration(declaration(kMembraneDeclaration + i));
        m_Membrane[i].SetShader(kMeshShader + i);
        m_Bump[i].SetDeclaration(declaration(kBumpDeclaration + i));
        m_Bump[i].SetShader(kMeshShader + i);
    }
    m_Glow.SetDeclaration(declaration(kGlowDeclaration));
    m_Glow.SetShader(kGlowShader);
}

// Records still held by sub-meshes name groups of this queue; they leave it as the groups go.
QelShaderRenderQueue::~QelShaderRenderQueue() = default;

// Solid groups, transparent, Fx, bump, membrane, then glow. The size 22 must equal four link-group
// arrays plus the two single groups, since Clear walks every entry.
std::array<QelRenderGroup*, 22> QelShaderRenderQueue::GetGroups() {
    std::array<QelRenderGroup*, 22> out{};
    size_t n = 0;
    for (auto& g : m_Solid) out[n++] = &g;
    out[n++] = &m_Transparent;
    for (auto& g : m_FxGpu) out[n++] = &g;
    for (auto& g : m_Bump) out[n++] = &g;
    for (auto& g : m_Membrane) out[n++] = &g;
    out[n++] = &m_Glow;
    return out;
}

// ---- Per frame ----

void QelShaderRenderQueue::Clear() {
    // Each group is emptied under its own lock, the same one adds and draws take.
    for (QelRenderGroup* group : GetGroups()) {
        QelAutoLock lock(group->GetLock(), __FILE__, __LINE__);
        group->Clear();
    }
    {
        QelAutoLock lock(m_WorldTextLock, __FILE__, __LINE__);
        m_WorldText.clear();
    }
    QelRenderQueue::Clear();
}

void QelShaderRenderQueue::ResetShaders() {
    // Only shader state is reset; the groups keep their records.
    QelAutoLock lock(m_LockB, __FILE__, __LINE__);
    for (auto& g : m_Solid) g.ResetShader();
    for (auto& g : m_FxGpu) g.ResetShader();
    for (auto& g : m_Bump) g.ResetShader();
    for (auto& g : m_Membrane) g.ResetShader();
    m_Glow.ResetShader();
    m_Transparent.ResetShader();
}

// ---- Adds ----

int32_t QelShaderRenderQueue::ChooseDetailLevel(int32_t wanted, uint32_t mask, bool merged) {
    // Row `wanted` lists detail levels 1 to 3 in order of preference, and mask bit level-1 marks a
    // level the node has. For example, wanted 1 with mask 0b101 tries 2 (absent), then 1 (present)
    // and returns 1. A merged entity with wanted 0 or 1 never picks level 3, so mask 0b100 then
    // gives 0.
    static const int32_t kOrders[3][3] = {{1, 2, 3}, {2, 1, 3}, {3, 2, 1}};
    if (wanted < 0 || wanted > 2) return 0;
    for (int32_t level : kOrders[wanted]) {
        if (merged && level == 3 && wanted <= 1) continue;
        if (mask & (1u << (level - 1))) return level;
    }
    return 0;
}

void QelShaderRenderQueue::AddEntity(QelEntity* entity, QelCamera* camera, int32_t mode) {
    // A null entity or camera, or disabled rendering, queues nothing.
    if (!entity || !camera || !RenderingEnabled()) return;
    const int32_t type = entity->GetType();
    switch (type) {
        case kShaderMesh:
        case kMergedMesh: AddMeshEntity(static_cast<QelMeshEntity*>(entity), camera, type); break;
        case kFxMesh: AddFxMeshEntity(static_cast<QelMeshEntity*>(entity), camera); break;
        case kMembrane: AddMembraneEntity(static_cast<QelMeshEntity*>(entity), camera); break;
        case kWorldText: {
            QelAutoLock lock(m_WorldTextLock, __FILE__, __LINE__);
            m_WorldText.push_back(entity);
            break;
        }
        case kParticle: AddParticleEntity(entity); break;
        default: AddOther(entity); break;
    }
}

void QelShaderRenderQueue::AddMeshEntity(QelMeshEntity* entity, QelCamera* camera, int32_t type) {
    const bool merged = type == kMergedMesh;
    // Non-merged entities with the excluded reserved value are never drawn; merged ones skip this
    // test.
    if (!merged && entity->GetReserved() == kExcludedReserved) return;

    // The detail-level filter: a level the node carries is drawn only when it is the one the
    // entity's wanted detail picks.
    QelSceneNode* node = entity->GetOwner();
    // A zero mask disables the filter. Merged entities take a mask only from a node of scene type.
    uint32_t mask = 0;
    if (node) {
        if (!merged)
            mask = node->GetLodMask();
        else if (node->GetNodeType() == QelNode::kNodeScene)
            mask = node->GetMergedEntityMask();
    }
    const int32_t level = entity->GetDetailLevel();
    const int32_t wanted = entity->GetWantedDetail();
    // For example, level 2, mask 0b011 and wanted 0 choose level 1, so this entity is skipped.
    if (level != 0 && mask != 0 && wanted >= 0 && wanted <= 2 && ChooseDetailLevel(wanted, mask, merged) != level)
        return;

    const QelRender* render = QelRender::GetInstance();
    const bool skinned = entity->HasBoneLinks();
    const float distance = CameraDistanceSq(camera, node);
    // Merged entities ignore mesh data alpha.
    const bool transparent = entity->IsTransparent() || (!merged && entity->HasMeshDataAlpha());
    // This runs before the zero-alpha return, so a fully faded entity still gets its world box
    // refreshed.
    entity->UpdateWorldBox();
    if (transparent && entity->GetAlphaValue() == 0) return;

    const bool model3 = QelRender::IsShaderModel3();
    // Uses the render instance whose existence AddEntity checked.
    const bool mixOption = render->m_bMixMapOption != 0;
    const bool shadowMaps = render->m_nShadowMode == kShadowMapMode;
    auto* asMerged = merged ? static_cast<QelMergeMeshEntity*>(entity) : nullptr;
    ForEachPiece(entity, [&](QelSubMesh* sub, uint8_t linkGroup) {
        QelSceneNode* answering = entity->GetSubMeshNode(*sub);
        QelRenderMeshItem* cell = EntryOf(sub, QelSubMesh::kColourEntry, [&](QelRenderMeshItem& c) {
            FillFromSubMesh(c, sub, linkGroup);
            if (merged) {
                c.skinDivide = 1;
                c.sceneNode = answering;
            }
            // Glow wins over skinning. Skinned pieces use the mesh shader plus the link group;
            // others use the base mesh shader.
            c.shaderId = uint8_t(c.glow ? kGlowShader : skinned ? kMeshShader + linkGroup : kMeshShader);
        });
        if (!cell) return false;

        // This frame's values.
        const uint8_t mixA = mixOption && (merged ? asMerged->GetMixMapFlagA() : sub->GetFlagA()) ? 1 : 0;
        // The mix-map flags are zero unless the option is on. Merged entities read them from the
        // entity, others from the sub-mesh.
        const uint8_t mixB = mixOption && (merged ? asMerged->GetMixMapFlagB() : sub->GetFlagB()) ? 1 : 0;
        const uint8_t bump = (merged ? asMerged->GetBumpFlag() : sub->GetBumpTexture() != nullptr) ? 1 : 0;
        // The skin map as well: a part's textures load in the background after its meshes
        // are first drawn, and a flag kept from the first fill would leave it unused.
        const uint8_t skinDivide = merged || sub->GetSkinDivideFlag() ? 1 : 0;
        // These flags come from the node that answers for the sub-mesh, and are zero when there is
        // none.
        const uint8_t character = answering && answering->AllowsRenderA(linkGroup) ? 1 : 0;
        const uint8_t secondNode = answering && answering->AllowsRenderB(linkGroup) ? 1 : 0;
        const uint8_t gpuEffect = answering && answering->IsRenderModeTen() ? 1 : 0;
        // A piece receives shadow only in shadow-map mode, when it is not a character and has no
        // shadow cell.
        const uint8_t receivesShadow = shadowMaps && !character && !sub->GetShadowCell() ? 1 : 0;
        uint8_t pass;
        // Model 3 gives pass 3, 4 or 1. Model 2 gives pass 6, 7 or 1 + mixA + 2 × mapBlend, so
        // mixA 1 with mapBlend set gives pass 4. mapBlend is kept from the first fill while mixA
        // is this frame's value.
        if (model3)
            pass = cell->alternatePass ? 3 : merged ? 4 : 1;
        else
            pass = cell->alternatePass ? 6 : merged ? 7 : uint8_t(1 + mixA + (cell->mapBlend ? 2 : 0));

        // Exactly one group, tested in this order.
        QelRenderGroup* group;
        int container = -1;
        // A merged entity's glow record is not put in m_Glow; it goes on to the later tests.
        if (!merged && cell->glow)
            group = &m_Glow;
        else if (m_bAlphaSort && (transparent || cell->materialAlpha))
            group = &m_Transparent;
        else if (bump)
            group = &m_Bump[linkGroup];
        else if (gpuEffect) {
            group = &m_FxGpu[linkGroup];
            // Fx records split by the sub-mesh's container index, and solid ones split link group
            // 0 from the rest.
            container = sub->GetContainerIndex() ? 1 : 0;
        } else {
            group = &m_Solid[linkGroup];
            container = linkGroup == 0 ? 0 : 1;
        }

        // Record fields and sub-mesh state are written under the chosen group's lock, which
        // RenderLocked also holds while drawing.
        QelAutoLock lock(group->GetLock(), __FILE__, __LINE__);
        cell->mixMapA = mixA;
        cell->mixMapB = mixB;
        cell->bump = bump;
        cell->skinDivide = skinDivide;
        cell->character = character;
        cell->secondNode = secondNode;
        cell->gpuEffect = gpuEffect;
        cell->receivesShadow = receivesShadow;
        cell->pass = pass;
        // The sub-mesh carries the distance, shader id and pass that the draw reads.
        sub->SetDistanceSq(distance);
        sub->SetShaderId(cell->shaderId);
        sub->SetPassIndex(cell->pass);
        // Only Fx and solid choices set a container, and those groups are container groups.
        if (container >= 0)
            AddTo(*static_cast<QelContainerRenderGroup*>(group), cell, container);
        else
            AddTo(*group, cell);
        return true;
    });
}

void QelShaderRenderQueue::AddFxMeshEntity(QelMeshEntity* entity, QelCamera* camera) {
    const int32_t wanted = entity->GetWantedDetail();
    // Wanted detail outside 0 to 2 drops the whole entity.
    if (wanted < 0 || wanted > 2) return;
    const float distance = CameraDistanceSq(camera, entity->GetOwner());
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    ForEachPiece(entity, [&](QelSubMesh* sub, uint8_t linkGroup) {
        QelRenderMeshItem* cell = EntryOf(sub, QelSubMesh::kColourEntry, [&](QelRenderMeshItem& c) {
            FillFromSubMesh(c, sub, linkGroup);
            c.shaderId = uint8_t(kMeshShader + linkGroup);
            // The pass comes from the mesh pass table, with the link group as its link count. A
            // known material class replaces it, and it is 0 without a shader manager. It is
            // computed only at first fill, so later changes of material kind do not alter it.
            int32_t pass = 0;
            if (shaders) {
                const QelVertexBuffer* buffer = entity->GetVertexBuffer(*sub);
                const uint8_t subKey = buffer && QelVertexBuffer::IsEffectKind(buffer->GetKind()) ? 1 : 0;
                pass = shaders->FindFxMeshShaderPass(subKey, linkGroup);
                const int32_t materialClass = shaders->FindFxMaterialClass(entity->GetFxMaterialKind());
                if (materialClass != -1) pass = materialClass;
            }
            c.pass = uint8_t(pass);
        });
        if (!cell) return false;
        QelFxGpuRenderGroup& group = m_FxGpu[linkGroup];
        QelAutoLock lock(group.GetLock(), __FILE__, __LINE__);
        sub->SetDistanceSq(distance);
        sub->SetShaderId(cell->shaderId);
        sub->SetPassIndex(cell->pass);
        // Fx mesh records always go to the Fx group, whatever their alpha or bump state.
        AddTo(group, cell, sub->GetContainerIndex() ? 1 : 0);
        return true;
    });
}

void QelShaderRenderQueue::AddMembraneEntity(QelMeshEntity* entity, QelCamera* camera) {
    const int32_t wanted = entity->GetWantedDetail();
    // Only wanted detail 0 or 1 is drawn.
    if (wanted != 0 && wanted != 1) return;
    const bool skinned = entity->HasBoneLinks();
    const bool model3 = QelRender::IsShaderModel3();
    const QelMeshMgr* meshes = QelMeshMgr::GetInstance();
    const bool bumpOption = meshes && meshes->GetBump();
    const float distance = CameraDistanceSq(camera, entity->GetOwner());
    ForEachPiece(entity, [&](QelSubMesh* sub, uint8_t linkGroup) {
        QelRenderMeshItem* cell = EntryOf(sub, QelSubMesh::kColourEntry, [&](QelRenderMeshItem& c) {
            FillFromSubMesh(c, sub, linkGroup);
            c.shaderId = uint8_t(skinned ? kMeshShader + linkGroup : kMeshShader);
            // The pass depends only on the shader model seen at the first fill.
            c.pass = uint8_t(model3 ? QelMembraneRenderGroup::kModel3Pass : QelMembraneRenderGroup::kModel2Pass);
        });
        if (!cell) return false;
        // Bump is recomputed each frame and needs both the mesh manager's bump option and a bump
        // texture.
        const uint8_t bump = bumpOption && sub->GetBumpTexture() ? 1 : 0;
        QelMembraneRenderGroup& group = m_Membrane[linkGroup];
        QelAutoLock lock(group.GetLock(), __FILE__, __LINE__);
        cell->bump = bump;
        sub->SetDistanceSq(distance);
        sub->SetShaderId(cell->shaderId);
        sub->SetPassIndex(cell->pass);
        AddTo(group, cell);
        return true;
    });
}

// Shadow casters use the separate shadow entry, so their records do not disturb the colour
// records. They are queued into the solid groups, split by skinning.
void QelShaderRenderQueue::AddShadowCaster(QelEntity* entity, QelCamera* shadowCamera) {
    if (!entity || !RenderingEnabled()) return;
    const int32_t type = entity->GetType();
    if (type != kShaderMesh && type != kMergedMesh) return;
    auto* mesh = static_cast<QelMeshEntity*>(entity);
    if (mesh->GetSubMeshCount() == 0) return;
    // The owner node is updated before its sub-meshes are queued.
    if (QelSceneNode* node = mesh->GetOwner()) node->Update(false, false);
    const bool skinned = mesh->HasBoneLinks();
    ForEachPiece(mesh, [&](QelSubMesh* sub, uint8_t linkGroup) {
        QelRenderMeshItem* cell = EntryOf(sub, QelSubMesh::kShadowEntry, [&](QelRenderMeshItem& c) {
            c.linkGroup = linkGroup;
            c.shaderId = uint8_t(skinned ? kMeshShader + linkGroup : kMeshShader);
            c.pass = 1;
            c.boneLod = 1;
            c.subMesh = sub;
        });
        if (!cell) return false;
        QelSolidRenderGroup* group;
        {
            // m_LockB is held only while picking the group; the add itself takes the group's lock.
            QelAutoLock lock(m_LockB, __FILE__, __LINE__);
            group = &m_Solid[linkGroup];
        }
        QelAutoLock lock(group->GetLock(), __FILE__, __LINE__);
        sub->SetShaderId(cell->shaderId);
        sub->SetPassIndex(cell->pass);
        AddTo(*group, cell, skinned ? 1 : 0);
        return true;
    });
}

void QelShaderRenderQueue::RemoveEntity(QelEntity* entity) {
    if (!entity) return;
    const int32_t type = entity->GetType();
    // Only these three types release their sub-meshes' records; other types get only ForgetEntity
    // and world-text removal.
    if (type == kShaderMesh || type == kFxMesh || type == kMembrane) {
        auto* mesh = static_cast<QelMeshEntity*>(entity);
        const uint16_t count = mesh->GetSubMeshCount();
        for (uint16_t i = 0; i < count; ++i)
            if (QelSubMesh* sub = mesh->GetSubMesh(i)) sub->ReleaseRenderEntries();
    }
    // Nothing of a removed entity may be drawn later in the frame.
    ForgetEntity(entity);
    QelAutoLock lock(m_WorldTextLock, __FILE__, __LINE__);
    m_WorldText.remove(entity);
}

// ---- Passes ----

void QelShaderRenderQueue::RenderLocked(QelRenderGroup& group, QelCamera* camera, int32_t arg1, int32_t arg2) {
    // The group's lock is held for the whole draw, so adds to that group wait until it finishes.
    QelAutoLock lock(group.GetLock(), __FILE__, __LINE__);
    group.Render(camera, arg1, arg2);
}

void QelShaderRenderQueue::Render(QelCamera* camera, bool hookSwitch1, bool hookSwitch2, bool wireframe,
                                  bool hookSwitch3, bool fxGpu, int32_t solidArg1, int32_t solidArg2) {
    const QelRender* render = QelRender::GetInstance();
    Device* device = QelRender::GetD3DDevice();
    if (!camera || !device || !RenderingEnabled()) return;
    {
        QelAutoLock lock(m_LockB, __FILE__, __LINE__);
        // The view-projection store is shared by all groups, hence m_LockB.
        QelRenderGroup::StoreViewProjection(camera);
    }
    device->SetRenderState(RS_FILLMODE, wireframe ? FILL_WIREFRAME : FILL_SOLID);
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    device->SetRenderState(RS_LIGHTING, 0);
    ApplyLodBias();

    // Alpha to coverage on the multisampled back buffer at the top quality level.
    const bool coverage =
        render->m_nGraphicQuality == 4 && render->GetMultiSampleLevel() > 0 && render->IsAlphaToCoverage();
    const bool pointSizeMethod = render->IsAlphaToCoverageAlternate();
    if (coverage) {
        if (pointSizeMethod)
            device->SetRenderState(RS_POINTSIZE, FOURCC_A2M1);
        else
            device->SetRenderState(RS_ADAPTIVETESS_Y, FOURCC_ATOC);
    }
    for (auto& g : m_Solid) RenderLocked(g, camera, solidArg1, solidArg2);
    // Bump groups always draw with (1, 0), whatever solid arguments the caller passes.
    for (auto& g : m_Bump) RenderLocked(g, camera, 1, 0);
    if (coverage) {
        if (pointSizeMethod)
            device->SetRenderState(RS_POINTSIZE, FOURCC_A2M0);
        else
            device->SetRenderState(RS_ADAPTIVETESS_Y, 0);
    }

    // The first switch runs two hooks together.
    if (hookSwitch1) {
        PassHook1();
        PassHook2(0);
    }
    if (hookSwitch2) PassHook3();
    if (hookSwitch3) PassHook4();
    if (fxGpu)
        for (auto& g : m_FxGpu) RenderLocked(g, camera, solidArg1, 0);
    // Lighting and solid fill are restored even after a wireframe pass.
    device->SetRenderState(RS_LIGHTING, 1);
    device->SetRenderState(RS_FILLMODE, FILL_SOLID);
}

void QelShaderRenderQueue::RenderShadowCasters(QelCamera* camera) {
    if (!camera) return;
    {
        QelAutoLock lock(m_LockB, __FILE__, __LINE__);
        QelRenderGroup::StoreViewProjection(camera);
    }
    // Only the solid and bump groups draw here, since AddShadowCaster fills the solid groups.
    for (auto& g : m_Solid) RenderLocked(g, camera, 1, 0);
    for (auto& g : m_Bump) RenderLocked(g, camera, 1, 0);
}

void QelShaderRenderQueue::RenderTransparent(QelCamera* camera) {
    if (!camera) return;
    {
        QelAutoLock lock(m_LockB, __FILE__, __LINE__);
        QelRenderGroup::StoreViewProjection(camera);
    }
    // The transparent group draws only the records AddMeshEntity sent there while alpha sorting
    // was on.
    RenderLocked(m_Transparent, camera, 1, 0);
}

void QelShaderRenderQueue::RenderMembrane(QelCamera* camera) {
    Device* device = QelRender::GetD3DDevice();
    if (!camera || !device || !RenderingEnabled()) return;
    {
        QelAutoLock lock(m_LockB, __FILE__, __LINE__);
        QelRenderGroup::StoreViewProjection(camera);
    }
    // Alpha blending is left on after this pass; only lighting is restored.
    device->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device->SetRenderState(RS_LIGHTING, 0);
    for (auto& g : m_Membrane) RenderLocked(g, camera, 1, 0);
    device->SetRenderState(RS_LIGHTING, 1);
}

void QelShaderRenderQueue::RenderGlow(QelCamera* camera) {
    if (!camera || !RenderingEnabled()) return;
    {
        QelAutoLock lock(m_LockB, __FILE__, __LINE__);
        QelRenderGroup::StoreViewProjection(camera);
    }
    // Only non-merged glow records reach this group.
    RenderLocked(m_Glow, camera, 1, 0);
}

void QelShaderRenderQueue::RenderWorldText(QelCamera* camera) {
    QelAutoLock lock(m_WorldTextLock, __FILE__, __LINE__);
    // The camera pointer is passed as an integer argument. The list is emptied after drawing, so
    // each text draws once per add.
    for (QelEntity* entity : m_WorldText) entity->Apply(reinterpret_cast<uintptr_t>(camera));
    m_WorldText.clear();
}
