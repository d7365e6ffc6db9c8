/*
 * Routes each visible sub-mesh of a mesh entity into one of the fixed-function draw lists, and
 * draws those lists with the shaders off. AddEntity chooses the list with ListOf, and RemoveEntity
 * uses the same choice to find the sub-mesh again. Adds, removes and every draw pass hold lock B,
 * so a pass never sees an entity half added. Render draws the opaque list, then the optional
 * hooks, then the type 17 list. RenderTransparent draws the alpha list. The static list exists
 * only after Prepare, and only AddStaticEntity and RenderStatic use it.
 */
#include "engine/render/QelSimpleRenderQueue.h"

#include "common/thread/QelAutoLock.h"
#include "engine/camera/QelCamera.h"
#include "engine/fx/QelFixedRenderCell.h"
#include "engine/mesh/QelMaterialInfo.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/render/QelRender.h"
#include "engine/scene/QelSceneNode.h"

using namespace plat::d3d;

namespace {

// The entity types this queue treats apart; any other type goes to the other-entities set.
enum EntityType : int32_t { kCpuMesh = 1, kParticle = 15, kDistanceSorted = 17 };

}  // namespace

// The static list is not made here; Prepare makes it, so AddStaticEntity ignores entities until
// Prepare has run.
QelSimpleRenderQueue::QelSimpleRenderQueue() {
    SetDrawList(kOpaqueList, std::make_unique<QelFixedSolidRenderCell>());
    SetDrawList(kAlphaList, std::make_unique<QelFixedAlphaRenderCell>());
    SetDrawList(kKind17List, std::make_unique<QelFixedFxRenderCell>());
}

void QelSimpleRenderQueue::Prepare() {
    // Only an empty slot is filled, so a list already given through SetDrawList is kept.
    if (!m_pLists[kStaticList]) SetDrawList(kStaticList, std::make_unique<QelFixedExtraRenderCell>());
}

void QelSimpleRenderQueue::SetDrawList(DrawList list, std::unique_ptr<QelSubMeshDrawList> drawList) {
    // An out-of-range index is ignored; a null list empties the slot, so that list takes nothing
    // and draws nothing.
    if (list >= 0 && list < kDrawLists) m_pLists[list] = std::move(drawList);
}

void QelSimpleRenderQueue::Clear() {
    // Lists are emptied but kept, so the next frame adds into the same cells.
    for (auto& list : m_pLists)
        if (list) list->Clear();
    QelRenderQueue::Clear();
}

QelSimpleRenderQueue::DrawList QelSimpleRenderQueue::ListOf(const QelMeshEntity& mesh, const QelSubMesh& sub,
                                                              int32_t type) const {
    // Example: a type 1 entity whose material has m_bAlpha set, while m_bAlphaSort is off, goes to
    // the opaque list. RemoveEntity calls this again, so it finds a sub-mesh only while
    // transparency, the material alpha and alpha sorting are as they were at add.
    if (type == kDistanceSorted) return kKind17List;
    const QelMaterialInfo* part = sub.GetMaterial();
    return m_bAlphaSort && (mesh.IsTransparent() || (part && part->m_bAlpha)) ? kAlphaList : kOpaqueList;
}

void QelSimpleRenderQueue::AddEntity(QelEntity* entity, QelCamera* camera, int32_t mode) {
    // A null entity or camera is dropped silently.
    if (!entity || !camera) return;
    const int32_t type = entity->GetType();
    switch (type) {
        case kCpuMesh:
        case kDistanceSorted: {
            auto* mesh = static_cast<QelMeshEntity*>(entity);
            // One distance per entity, taken from its owner node before the lock is held; all its
            // sub-mesh records sort by that distance.
            const float distance = CameraDistanceSq(camera, mesh->GetOwner());
            // The lock covers the whole loop, so the entity's records enter the lists together.
            QelAutoLock lock(m_LockB, __FILE__, __LINE__);
            for (uint16_t i = 0; i < mesh->GetSubMeshCount(); ++i) {
                QelSubMesh* sub = mesh->GetSubMesh(i);
                // Empty sub-mesh slots are skipped, and a list slot without a cell drops the
                // sub-mesh.
                if (!sub) continue;
                const DrawList list = ListOf(*mesh, *sub, type);
                // The opaque list keeps no order; the other two sort by distance.
                if (list != kOpaqueList) sub->SetDistanceSq(distance);
                if (m_pLists[list]) m_pLists[list]->Add(sub);
            }
            break;
        }
        // Particles go to the particle list; every other type goes to the other-entities set.
        case kParticle: AddParticleEntity(entity); break;
        default: AddOther(entity); break;
    }
}

void QelSimpleRenderQueue::RemoveEntity(QelEntity* entity) {
    if (!entity) return;
    const int32_t type = entity->GetType();
    // Particle entities are left where AddEntity put them; this call does nothing for them.
    if (type == kParticle) return;
    QelAutoLock lock(m_LockB, __FILE__, __LINE__);
    // Only the two mesh kinds have pieces in the lists; every other entity (type 14 among
    // them, which AddEntity files as an other entity) leaves the set.
    if (type == kCpuMesh || type == kDistanceSorted) {
        auto* mesh = static_cast<QelMeshEntity*>(entity);
        for (uint16_t i = 0; i < mesh->GetSubMeshCount(); ++i) {
            QelSubMesh* sub = mesh->GetSubMesh(i);
            if (!sub) continue;
            const DrawList list = ListOf(*mesh, *sub, type);
            if (m_pLists[list]) m_pLists[list]->Remove(sub);
        }
        return;
    }
    m_Others.erase(entity);
}

void QelSimpleRenderQueue::Render(QelCamera* camera, bool hookSwitch1, bool hookSwitch2, bool wireframe,
                                  bool hookSwitch3, bool fxGpu, int32_t solidArg1, int32_t solidArg2) {
    const QelRender* render = QelRender::GetInstance();
    Device* device = QelRender::GetD3DDevice();
    // Nothing is drawn while rendering is off or without a device; lock B is held for the whole
    // pass, so adds wait until it ends.
    if (!render || !render->IsRenderEnable() || !device) return;
    QelAutoLock lock(m_LockB, __FILE__, __LINE__);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // The fill mode set here is put back to solid at the end, so later passes never inherit
    // wireframe.
    device->SetRenderState(RS_FILLMODE, wireframe ? FILL_WIREFRAME : FILL_SOLID);
    ApplyLodBias();
    if (m_pLists[kOpaqueList]) m_pLists[kOpaqueList]->Draw(camera);
    // The hooks run between the opaque list and the type 17 list, so the distance-sorted meshes
    // draw last.
    if (hookSwitch1) {
        PassHook1();
        PassHook2(0);
    }
    if (hookSwitch2) PassHook3();
    if (hookSwitch3) PassHook4();
    if (m_pLists[kKind17List]) m_pLists[kKind17List]->Draw(camera);
    device->SetRenderState(RS_FILLMODE, FILL_SOLID);
}

void QelSimpleRenderQueue::AddStaticEntity(QelEntity* entity) {
    // Only type 1 meshes are taken.
    if (!entity || entity->GetType() != kCpuMesh) return;
    auto* mesh = static_cast<QelMeshEntity*>(entity);
    QelAutoLock lock(m_LockB, __FILE__, __LINE__);
    // Before Prepare there is no static list, and the entity is ignored.
    if (!m_pLists[kStaticList]) return;
    for (uint16_t i = 0; i < mesh->GetSubMeshCount(); ++i)
        if (QelSubMesh* sub = mesh->GetSubMesh(i)) m_pLists[kStaticList]->Add(sub);
}

void QelSimpleRenderQueue::RenderStatic(QelCamera* camera) {
    Device* device = QelRender::GetD3DDevice();
    QelAutoLock lock(m_LockB, __FILE__, __LINE__);
    // The lock is taken before the checks, so an early return also waits for any add in progress.
    if (!m_pLists[kStaticList] || !device) return;
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    m_pLists[kStaticList]->Draw(camera);
    // The pass ends with lighting on and solid fill.
    device->SetRenderState(RS_LIGHTING, 1);
    device->SetRenderState(RS_FILLMODE, FILL_SOLID);
}

void QelSimpleRenderQueue::RenderTransparent(QelCamera* camera) {
    // Only the alpha list is drawn, and no device state is touched here.
    QelAutoLock lock(m_LockB, __FILE__, __LINE__);
    if (m_pLists[kAlphaList]) m_pLists[kAlphaList]->Draw(camera);
}
