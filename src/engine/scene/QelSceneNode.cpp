/*
 * A scene-graph node that owns named entities, child nodes, collision boxes, two merged entities,
 * and an optional animation controller and skeleton instance. Most operations take the node's
 * lock, then walk its entities and children, recursing into scene children and, in some cases,
 * bone children. The per-frame walks (RunUpdateJob, CollectEntities,
 * AddEntitiesShadowMapRecursive) cull against the node's bound box, update controllers, and hand
 * entities to a render queue, an entity set or the shadow-map generator. Update rebuilds the bound
 * box from the entities and the children's boxes as they stand, then moves the collision boxes
 * into the world. Entity changes pass CheckEntityChangeAllowed, and deleted entities leave the
 * owner manager's visible set.
 */
#include "engine/scene/QelSceneNode.h"

#include <cassert>
#include <cmath>

#include "common/log/QelLog.h"
#include "engine/anim/QelAnimController.h"
#include "engine/anim/QelSkeletonInst.h"
#include "engine/camera/QelCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/mesh/QelMeshData.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelDecal.h"
#include "engine/render/QelRenderQueue.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/scene/IntersectRayBoxes.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelSceneLog.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelVecMath.h"
#include "engine/shadow/QelPSMGenerator.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"

using namespace qelmath;

namespace {

// The kinds that take colour and material changes.
bool IsMaterialKind(int32_t kind) {
    return kind == QelSceneNode::kEntityMesh || kind == QelSceneNode::kEntitySkinnedMesh ||
           kind == QelSceneNode::kEntityPlainMesh;
}

// The kinds CullAndSubmit queues when the node does not use merged entities.
bool IsSubmittedKind(int32_t kind) {
    return kind == QelSceneNode::kEntityMesh || kind == QelSceneNode::kEntitySkinnedMesh ||
           kind == QelSceneNode::kEntityKind8 || kind == QelSceneNode::kEntityTrace ||
           kind == QelSceneNode::kEntityKind19;
}

// CollectEntities takes every kind except these four; kEntityKind8 and kEntityTrace are queued by
// CullAndSubmit but never collected.
bool IsCollectedKind(int32_t kind) {
    return kind != QelSceneNode::kEntityKind8 && kind != QelSceneNode::kEntityKind9 &&
           kind != QelSceneNode::kEntityKind10 && kind != QelSceneNode::kEntityTrace;
}

// The node must be non-null. The type check comes first, so dynamic_cast runs only on drawable
// types.
QelSceneNode* AsScene(QelNode* node) {
    return QelNode::IsDrawableType(node->GetNodeType()) ? dynamic_cast<QelSceneNode*>(node) : nullptr;
}

QelBoneNode* AsBone(QelNode* node) {
    return node->GetNodeType() == QelNode::kNodeBone ? dynamic_cast<QelBoneNode*>(node) : nullptr;
}

// Squared, so callers compare it with squared thresholds and need no square root.
float DistanceSq(const QelNode::Vector3& a, const QelNode::Vector3& b) { return LengthSq(Sub(a, b)); }

// Exact float equality of the corners and the same emptiness.
bool SameBox(const QelAABB& a, const QelAABB& b) {
    const auto same = [](const QelNode::Vector3& p, const QelNode::Vector3& q) {
        return p.x == q.x && p.y == q.y && p.z == q.z;
    };
    return a.IsEmpty() == b.IsEmpty() && same(a.GetMin(), b.GetMin()) && same(a.GetMax(), b.GetMax());
}

}  // namespace

QelSceneNode::QelSceneNode(const MoString& name, QelSceneMgr* owner) : QelNode(name), m_pOwner(owner) {
    // The box stays empty until the first RecalcBoundBox.
    m_BoundBox.SetEmpty();
}

QelSceneNode::~QelSceneNode() {
    // Leaving the parent first means the parent's child map no longer holds this node. It also
    // means the assert in DeleteAllEntities sees no parent and passes even while jobs run.
    // Entities go before the children, so each one leaves the owner's visible set or is handed to
    // the owner.
    LeaveParent();
    DeleteAllEntities();
    DeleteAllChildNodes();
    // After the children: the bone nodes are gone, and nothing reaches the instance's maps.
    m_pSkeletonInst.reset();
    m_pAnimController.reset();
    m_CollisionBoxes.clear();
    {
        Lock lock(*this, __FILE__, __LINE__);
        m_MeshMap.clear();
    }
    m_pMergedEntity[0].reset();
    m_pMergedEntity[1].reset();
    m_CreatedEntities.clear();
}

void QelSceneNode::CheckEntityChangeAllowed() const {
    // The update jobs walk down from the scene's root, so a node that is not in a tree yet
    // (one the loader thread is still filling) is out of their reach, and so is everything
    // under a locked node taken out of its tree (a character's model while the loader builds
    // it: the character holds it until it puts it back).
    [[maybe_unused]] const auto detachedLockedTop = [this] {
        // Climbs to the topmost ancestor. top != this leaves out the node itself, which the
        // !GetParent() test already covers.
        const QelNode* top = this;
        while (top->GetParent()) top = top->GetParent();
        return top != this && top->HasLock();
    };
    // Passes when the node is locked, has no parent, runs while no update jobs are running, or
    // sits under a detached locked top. Without assertions the check compiles away.
    assert((HasLock() || !GetParent() || !QelRender::UpdateJobsRunning() || detachedLockedTop()) &&
           "entities change on a node without a lock while jobs run");
}

// Children made here share this node's scene manager.
QelNode* QelSceneNode::CreateNode(const MoString& name) { return new QelSceneNode(name, m_pOwner); }

// ---- Playback -------------------------------------------------------------------------------

// A node never acts on its own controller here; its caller does.
void QelSceneNode::Play() {
    // Only children of type kNodeScene start their controllers, while Stop covers every drawable
    // type. Each child then recurses into its own children while this node's lock is held.
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children) {
        if (!child || child->GetNodeType() != kNodeScene) continue;
        if (QelSceneNode* scene = AsScene(child); scene && scene->m_pAnimController) scene->m_pAnimController->Play();
        child->Play();
    }
}

void QelSceneNode::Stop() {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children) {
        // Every drawable child's controller stops, and the call recurses below it.
        if (!child || !IsDrawableType(child->GetNodeType())) continue;
        if (QelSceneNode* scene = AsScene(child); scene && scene->m_pAnimController) scene->m_pAnimController->Stop();
        child->Stop();
    }
}

void QelSceneNode::StopAnimations() { Stop(); }

void QelSceneNode::Finish() {
    Lock lock(*this, __FILE__, __LINE__);
    // Only forwarded; no controller is touched here.
    for (auto& [name, child] : m_Children)
        if (child && IsDrawableType(child->GetNodeType())) child->Finish();
}

void QelSceneNode::UpdateControllers() {
    // Without an animation controller, nothing updates, even when a fourth controller or a
    // skeleton instance exists. Otherwise the order is controller, fourth controller, skeleton
    // instance.
    if (!m_pAnimController) return;
    m_pAnimController->Update();
    if (m_pFourthController) m_pFourthController->Update();
    if (m_pSkeletonInst) m_pSkeletonInst->Update();
    // The per-frame mark, cleared at the start of RunUpdateJob and CollectEntities.
    m_bControllersUpdated = true;
}

// ---- Entities -------------------------------------------------------------------------------

bool QelSceneNode::AttachEntity(QelEntity* entity, bool markDirty) {
    if (!entity) return false;
    CheckEntityChangeAllowed();
    {
        Lock lock(*this, __FILE__, __LINE__);
        // emplace never replaces, so names stay unique. On a duplicate, the entity is logged, left
        // without an owner and stays the caller's.
        auto [it, inserted] = m_Entities.emplace(entity->GetName(), entity);
        if (!inserted) {
            QelLogPrintf256(u"[QelSceneNode::AttachEntity] Same name entity exist, Scene[%s] Entity[%s]", m_strName,
                            entity->GetName());
            return false;
        }
        entity->SetOwner(this);
        // The node's stored draw setting reaches entities attached after SetDrawSettingRecursive.
        entity->SetDrawSetting(m_nDrawSettingOn, m_nDrawSettingLevel);
    }
    // MarkChanged runs outside the lock, and only when asked.
    if (markDirty) MarkChanged();
    return true;
}

QelEntity* QelSceneNode::FindEntity(const MoString& name) {
    Lock lock(*this, __FILE__, __LINE__);
    auto it = m_Entities.find(name);
    return it == m_Entities.end() ? nullptr : it->second;
}

QelEntity* QelSceneNode::GetEntityByIndex(uint16_t index) {
    Lock lock(*this, __FILE__, __LINE__);
    // The index counts in the map's iteration order.
    if (index >= m_Entities.size()) return nullptr;
    auto it = m_Entities.begin();
    std::advance(it, index);
    return it->second;
}

uint32_t QelSceneNode::GetEntityCount() const {
    Lock lock(*this, __FILE__, __LINE__);
    return uint32_t(m_Entities.size());
}

QelEntity* QelSceneNode::DetachEntity(const MoString& name) {
    CheckEntityChangeAllowed();
    QelEntity* entity = nullptr;
    {
        Lock lock(*this, __FILE__, __LINE__);
        auto it = m_Entities.find(name);
        // An unknown name changes nothing and skips MarkChanged.
        if (it == m_Entities.end()) return nullptr;
        entity = it->second;
        m_Entities.erase(it);
        // From here the caller owns the entity.
        if (entity) entity->SetOwner(nullptr);
    }
    MarkChanged();
    return entity;
}

void QelSceneNode::DeleteEntity(const MoString& name) {
    QelEntity* entity = DetachEntity(name);
    if (!entity) return;
    // The frame's visible list must not keep a deleted entity.
    if (m_pOwner) m_pOwner->RemoveVisibleEntity(entity);
    delete entity;
}

void QelSceneNode::DetachAllEntities() {
    CheckEntityChangeAllowed();
    {
        Lock lock(*this, __FILE__, __LINE__);
        // The entities are only released, not deleted; whoever holds them must delete them.
        for (auto& [name, entity] : m_Entities)
            if (entity) entity->SetOwner(nullptr);
        m_Entities.clear();
    }
    MarkChanged();
}

void QelSceneNode::DeleteAllEntities() {
    CheckEntityChangeAllowed();
    {
        Lock lock(*this, __FILE__, __LINE__);
        for (auto& [name, entity] : m_Entities) {
            if (!entity) continue;
            entity->SetOwner(nullptr);
            // An entity is deleted directly when the node has no scene manager.
            if (m_pOwner) {
                // An entity the owner removes later is the owner's from here on.
                if (m_pOwner->DeferEntityDeletion(entity)) continue;
                m_pOwner->RemoveVisibleEntity(entity);
            }
            delete entity;
        }
        m_Entities.clear();
    }
    MarkChanged();
}

void QelSceneNode::ClearEntities() {
    Lock lock(*this, __FILE__, __LINE__);
    // Removes the child nodes and the mesh map; the node's own entities stay.
    DeleteAllChildNodes();
    m_MeshMap.clear();
}

void QelSceneNode::OnEntityCreated(QelEntity* entity) {
    // Only while collection is switched on.
    if (m_bCollectCreatedEntities) m_CreatedEntities.push_back(entity);
}

void QelSceneNode::TakeCreatedEntities(QelEntity** out, uint32_t* count) {
    // out must have room for every collected entity. With out null, count is not written and the
    // list is kept.
    if (!out) return;
    for (size_t i = 0; i < m_CreatedEntities.size(); ++i) out[i] = m_CreatedEntities[i];
    *count = uint32_t(m_CreatedEntities.size());
    m_CreatedEntities.clear();
}

void QelSceneNode::SetRenderParameter(uint16_t index, float value) {
    // Any index other than 0 is ignored.
    if (index == 0) m_fRenderParameter = value;
}

uint32_t QelSceneNode::GetMergedEntityMask() const {
    // Merged entity 0 alone yields 0, the same as none.
    if (m_pMergedEntity[0] && m_pMergedEntity[1]) return 3;
    if (m_pMergedEntity[1]) return 2;
    return 0;
}

QelEntity* QelSceneNode::GetMergedEntity(uint32_t index) const {
    // Indices of 2 or more answer null here and are ignored by SetMergedEntity.
    return index < 2 ? m_pMergedEntity[index].get() : nullptr;
}

void QelSceneNode::SetMergedEntity(uint32_t index, std::unique_ptr<QelEntity> entity) {
    if (index < 2) m_pMergedEntity[index] = std::move(entity);
}

// ---- Material and colour --------------------------------------------------------------------

void QelSceneNode::SetAmbient(const float c[4]) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : m_Entities)
        if (entity && IsMaterialKind(entity->GetType())) entity->SetAmbient(c[0], c[1], c[2], c[3]);
}

void QelSceneNode::SetDiffuse(const float c[4]) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : m_Entities)
        if (entity && IsMaterialKind(entity->GetType())) entity->SetDiffuse(c[0], c[1], c[2], c[3]);
}

void QelSceneNode::SetSpecular(const float c[4]) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : m_Entities)
        if (entity && IsMaterialKind(entity->GetType())) entity->SetSpecular(c[0], c[1], c[2], c[3]);
}

void QelSceneNode::SetMaterial(const plat::d3d::Material& material, bool lockMaterial) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : m_Entities) {
        if (!entity || !IsMaterialKind(entity->GetType())) continue;
        entity->SetMaterial(material);
        // The lock flag is set on the same entities as the material.
        entity->SetMaterialLocked(lockMaterial);
    }
}

void QelSceneNode::SetMaterialObjectRecursive(const QelMaterial& material, bool lockMaterial) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : m_Entities) {
        if (!entity || !IsMaterialKind(entity->GetType())) continue;
        entity->MutableMaterial() = material;
        entity->SetMaterialLocked(lockMaterial);
    }
    // Recurses through the virtual call into every child, not only scene children.
    for (auto& [name, child] : m_Children)
        if (child) child->SetMaterialObjectRecursive(material, lockMaterial);
}

// ---- Recursive settings ---------------------------------------------------------------------

void QelSceneNode::SetNodeFlagsRecursive(bool caster, bool receiver) {
    {
        // Scene children are set first, under the lock; the node's own flags are set after it is
        // released.
        Lock lock(*this, __FILE__, __LINE__);
        for (auto& [name, child] : m_Children)
            if (QelSceneNode* scene = child ? AsScene(child) : nullptr) scene->SetNodeFlagsRecursive(caster, receiver);
    }
    m_bShadowCaster = caster;
    m_bShadowReceiver = receiver;
}

void QelSceneNode::SetRenderMode(int32_t mode) {
    // Mode 9 refuses a switch to 8 or 3, and then the children are left untouched as well. For
    // example, a node in mode 9 ignores 3 but accepts 0.
    if (m_nRenderMode == 9 && (mode == 8 || mode == 3)) return;
    m_nRenderMode = mode;
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children) {
        if (!child) continue;
        const int32_t type = child->GetNodeType();
        // Forwarded to drawable and bone children alike.
        if (IsDrawableType(type) || type == kNodeBone) child->SetRenderMode(mode);
    }
}

void QelSceneNode::SetRenderFlagRecursive(uint8_t flag) {
    m_nRenderFlag = flag;
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children) {
        if (!child) continue;
        const int32_t type = child->GetNodeType();
        if (IsDrawableType(type) || type == kNodeBone) child->SetRenderFlagRecursive(flag);
    }
}

void QelSceneNode::SetZoneObjectValueRecursive(float value) {
    m_fZoneObjectValue = value;
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children)
        if (QelSceneNode* scene = child ? AsScene(child) : nullptr) scene->SetZoneObjectValueRecursive(value);
}

void QelSceneNode::SetEntityTagRecursive(int32_t tag) {
    Lock lock(*this, __FILE__, __LINE__);
    // The tag is stored only in the entities; the node keeps no copy of it.
    for (auto& [name, entity] : m_Entities)
        if (entity) entity->SetReserved(tag);
    for (auto& [name, child] : m_Children)
        if (QelSceneNode* scene = child ? AsScene(child) : nullptr) scene->SetEntityTagRecursive(tag);
}

void QelSceneNode::SetDrawSettingRecursive(uint8_t on, uint16_t level) {
    // Stored on the node as well, for the entities AttachEntity adds later.
    m_nDrawSettingOn = on;
    m_nDrawSettingLevel = level;
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : m_Entities)
        if (entity) entity->SetDrawSetting(on, level);
    ForEachMergedEntity([&](QelEntity* e) { e->SetDrawSetting(on, level); });
    for (auto& [name, child] : m_Children) {
        if (!child) continue;
        // Bone children pass the setting to what hangs below them.
        if (QelSceneNode* scene = AsScene(child))
            scene->SetDrawSettingRecursive(on, level);
        else if (QelBoneNode* bone = AsBone(child))
            bone->SetDrawSettingBelow(on, level);
    }
}

void QelSceneNode::SetDrawValueRecursive(uint8_t value) {
    Lock lock(*this, __FILE__, __LINE__);
    // Children are set before the node's own entities, merged entities and value.
    for (auto& [name, child] : m_Children)
        if (QelSceneNode* scene = child ? AsScene(child) : nullptr) scene->SetDrawValueRecursive(value);
    for (auto& [name, entity] : m_Entities)
        if (entity) entity->SetDrawValue(value);
    ForEachMergedEntity([&](QelEntity* e) { e->SetDrawValue(value); });
    m_nDrawValue = value;
}

void QelSceneNode::SetEntitiesEnabled(bool enabled, bool withBones) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : m_Entities)
        if (entity) entity->SetEnabled(enabled ? 1 : 0);
    ForEachMergedEntity([&](QelEntity* e) { e->SetEnabled(enabled ? 1 : 0); });
    for (auto& [name, child] : m_Children) {
        if (!child) continue;
        // Scene children always follow; bone children only when withBones is set.
        if (QelSceneNode* scene = AsScene(child))
            scene->SetEntitiesEnabled(enabled, withBones);
        else if (QelBoneNode* bone = AsBone(child); bone && withBones)
            bone->SetEntitiesEnabledBelow(enabled, withBones);
    }
}

void QelSceneNode::SetEntityFlagRecursive(uint8_t flag) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : m_Entities)
        if (entity) entity->SetShowBox(flag);
    // Reaches every child through the virtual call, while SetEntityOptionRecursive reaches only
    // scene children.
    for (auto& [name, child] : m_Children)
        if (child) child->SetEntityFlagRecursive(flag);
}

void QelSceneNode::SetEntityOptionRecursive(uint8_t option) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : m_Entities)
        if (entity) entity->SetShowOBB(option);
    for (auto& [name, child] : m_Children)
        if (QelSceneNode* scene = child ? AsScene(child) : nullptr) scene->SetEntityOptionRecursive(option);
}

void QelSceneNode::SetEntityByteRecursive(uint8_t value) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : m_Entities)
        if (entity) entity->SetExtraByte(0, value);
    for (auto& [name, child] : m_Children)
        if (QelSceneNode* scene = child ? AsScene(child) : nullptr) scene->SetEntityByteRecursive(value);
}

void QelSceneNode::MarkMeshEntitiesRecursive() {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : m_Entities) {
        if (!entity) continue;
        const int32_t kind = entity->GetType();
        if (kind == kEntityMesh || kind == kEntitySkinnedMesh) entity->SetExtraByte(1, 1);
    }
    for (auto& [name, child] : m_Children)
        if (QelSceneNode* scene = child ? AsScene(child) : nullptr) scene->MarkMeshEntitiesRecursive();
}

void QelSceneNode::SetCollisionScaleRecursive(float scale) {
    Lock lock(*this, __FILE__, __LINE__);
    for (QelBoxPair& pair : m_CollisionBoxes)
        for (float& e : pair.local.extent) e *= scale;
    if (m_pSkeletonInst) m_pSkeletonInst->SetBoxScale(scale);
    for (auto& [name, child] : m_Children)
        if (QelSceneNode* scene = child ? AsScene(child) : nullptr) scene->SetCollisionScaleRecursive(scale);
}

void QelSceneNode::SetEntityFloatRecursive(float value) {
    Lock lock(*this, __FILE__, __LINE__);
    // Children before the node's own entities and merged entities, as in the two methods that
    // follow.
    for (auto& [name, child] : m_Children)
        if (QelSceneNode* scene = child ? AsScene(child) : nullptr) scene->SetEntityFloatRecursive(value);
    for (auto& [name, entity] : m_Entities)
        if (entity) entity->SetEntityFloat(value);
    ForEachMergedEntity([&](QelEntity* e) { e->SetEntityFloat(value); });
}

void QelSceneNode::SetEntityVectorRecursive(const void* vector) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children)
        if (QelSceneNode* scene = child ? AsScene(child) : nullptr) scene->SetEntityVectorRecursive(vector);
    for (auto& [name, entity] : m_Entities)
        if (entity) entity->SetEntityVector(vector);
    ForEachMergedEntity([&](QelEntity* e) { e->SetEntityVector(vector); });
}

void QelSceneNode::SetEntityPairRecursive(uint32_t value, const void* pointer) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children)
        if (QelSceneNode* scene = child ? AsScene(child) : nullptr) scene->SetEntityPairRecursive(value, pointer);
    for (auto& [name, entity] : m_Entities)
        if (entity) entity->SetEntityPair(value, pointer);
    ForEachMergedEntity([&](QelEntity* e) { e->SetEntityPair(value, pointer); });
}

bool QelSceneNode::AllowsRenderA(uint16_t value) const {
    // 0, 6 and 9 refuse; 2 allows only a non-zero value; any other mode allows.
    switch (m_nRenderMode) {
        case 0:
        case 6:
        case 9: return false;
        case 2: return value != 0;
        default: return true;
    }
}

bool QelSceneNode::AllowsRenderB(uint16_t value) const {
    // Unlike AllowsRenderA, mode 9 allows and mode 1 refuses: mode 9 gives A false and B true, and
    // mode 1 gives A true and B false.
    switch (m_nRenderMode) {
        case 0:
        case 6: return false;
        case 2: return value != 0;
        default: return m_nRenderMode != 1;
    }
}

// ---- Transform and boxes --------------------------------------------------------------------

bool QelSceneNode::Update(bool fromParent, bool force) {
    // The base update comes first, so the box and the collision boxes use the fresh world matrix.
    // The method always answers false.
    QelNode::Update(fromParent, force);
    RecalcBoundBox();
    return false;
}

void QelSceneNode::RecalcBoundBox() {
    Lock lock(*this, __FILE__, __LINE__);
    m_BoundBox.SetEmpty();
    // The merged entities replace the node's own entities in the box, and a node merged into an
    // ancestor adds no entities at all.
    if (m_bUseMergedEntities) {
        ForEachMergedEntity([&](QelEntity* e) { m_BoundBox.Merge(*e->GetBoundBox()); });
    } else if (!m_bMergedIntoAncestor) {
        for (auto& [name, entity] : m_Entities)
            if (entity) m_BoundBox.Merge(*entity->GetBoundBox());
    }
    for (auto& [name, child] : m_Children) {
        if (!child) continue;
        // Scene children add their bound boxes and bone children their bounds.
        if (QelSceneNode* scene = AsScene(child))
            m_BoundBox.Merge(scene->GetBoundingBox());
        else if (QelBoneNode* bone = AsBone(child))
            m_BoundBox.Merge(bone->GetBounds());
    }
    UpdateCollisionBoxes();
}

void QelSceneNode::UpdateCollisionBoxes() {
    if (m_CollisionBoxes.empty()) return;
    const Matrix& world = GetWorldMatrix();
    // Each world box is rebuilt from its unchanged local box.
    for (QelBoxPair& pair : m_CollisionBoxes) QelOBB::Transform(world, pair.local, &pair.world);
}

void QelSceneNode::AddCollisionBox(const QelOBB& local) {
    Lock lock(*this, __FILE__, __LINE__);
    QelBoxPair pair{local, local};
    // The world box is filled at once, so the new box is usable before the next update.
    QelOBB::Transform(GetWorldMatrix(), local, &pair.world);
    m_CollisionBoxes.push_back(pair);
}

bool QelSceneNode::HasBoneBoxes() const { return m_pSkeletonInst && m_pSkeletonInst->GetBoneBoxCount() > 0; }

void QelSceneNode::GetBoundBox(QelOBB* out) {
    // Bone boxes, when present, are the whole answer.
    if (HasBoneBoxes()) {
        m_pSkeletonInst->GetBox(out);
        return;
    }
    bool first = true;
    // The first box is copied, and each later one is merged in, which averages the orientations.
    auto add = [&](const QelOBB& box) {
        if (first)
            *out = box;
        else
            out->Merge(box);
        first = false;
    };
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : m_Entities)
        if (entity) add(entity->GetOBB());
    for (auto& [name, child] : m_Children) {
        QelSceneNode* scene = child ? AsScene(child) : nullptr;
        if (!scene) continue;
        QelOBB childBox;
        scene->GetBoundBox(&childBox);
        add(childBox);
    }
    // With nothing found, the result is the default box: identity axes and zero extents at the
    // origin.
    if (first) *out = QelOBB();
}

void QelSceneNode::GetMeshBound(QelAABB* box) {
    Lock lock(*this, __FILE__, __LINE__);
    // Merges into the caller's box without resetting it, and takes only skinned-mesh entities.
    for (auto& [name, entity] : m_Entities)
        if (entity && entity->GetType() == kEntitySkinnedMesh) box->Merge(*entity->GetBoundBox());
    for (auto& [name, child] : m_Children)
        if (child && child->GetNodeType() == kNodeScene)
            if (auto* scene = dynamic_cast<QelSceneNode*>(child)) scene->GetMeshBound(box);
}

QelNode* QelSceneNode::FindBoneChild() {
    Lock lock(*this, __FILE__, __LINE__);
    // The first bone child in map order.
    for (auto& [name, child] : m_Children)
        if (child && child->GetNodeType() == kNodeBone) return child;
    return nullptr;
}

// ---- Lights ---------------------------------------------------------------------------------

void QelSceneNode::CollectLights() {
    QelLightMgr* lights = QelLightMgr::GetInstance();
    if (!lights) return;
    QelLightList range, point;
    int32_t rangeVersion = 0, pointVersion = 0;
    // Uses the bound box from the last RecalcBoundBox.
    QelLightMgr::CollectRangeLights(&range, &rangeVersion, lights, m_BoundBox.GetMin(), m_BoundBox.GetMax());
    QelLightMgr::CollectPointLights(&point, &pointVersion, lights, m_BoundBox.GetMin(), m_BoundBox.GetMax());
    UpdateLightsAndSettingEntities(range, point);
}

void QelSceneNode::UpdateLightsAndSettingEntities(const QelLightList& rangeLights, const QelLightList& pointLights) {
    QelNode::UpdateLightsAndSettingEntities(rangeLights, pointLights);
    // A node merged into an ancestor gets only the base handling; merged entities take the lights
    // in place of the node's own entities.
    if (m_bMergedIntoAncestor) return;
    Lock lock(*this, __FILE__, __LINE__);
    if (m_bUseMergedEntities) {
        ForEachMergedEntity([&](QelEntity* e) { e->SetLights(rangeLights, pointLights); });
        return;
    }
    for (auto& [name, entity] : m_Entities)
        if (entity) entity->SetLights(rangeLights, pointLights);
}

void QelSceneNode::RecurResetLights() {
    QelNode::RecurResetLights();
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : m_Entities)
        if (entity) entity->ResetLights();
}

void QelSceneNode::DecalShadowCircle() {
    if (!m_pParent) {
        QelLogPrintf256(u"[QelSceneNode::DecalShadowCircle] Null Parent : %s", m_strName);
        return;
    }
    // The circle is laid by the terrain of the parent's scene manager's world, through the
    // mesh manager's shadow decal; a scene manager without terrain lays none.
    if (!IsDrawableType(m_pParent->GetNodeType())) return;
    const auto* parent = static_cast<const QelSceneNode*>(m_pParent);
    const QelSceneMgr* owner = parent->GetOwner();
    const QelWorld* world = owner ? owner->GetOwner() : nullptr;
    QelTerrainSceneMgr* terrain = world ? world->GetTerrainSceneMgr() : nullptr;
    QelMeshMgr* meshes = QelMeshMgr::GetInstance();
    if (!terrain || !meshes) return;
    // The transform is refreshed first, so the decal sits at the current position. The radius is
    // used for both sides, and nothing is drawn when the projection fails.
    if (IsTransformDirty()) UpdateTransform();
    QelDecal& decal = meshes->GetDecal();
    if (terrain->ProjectDecal(&decal, GetWorldPos(), m_fShadowCircleRadius, m_fShadowCircleRadius, kShadowDecalDepth,
                              false, {0.0f, 0.0f, 0.0f}))
        decal.DrawPlain();
}

// ---- Picking --------------------------------------------------------------------------------

QelNode* QelSceneNode::PickRay(const Vector3& origin, const Vector3& direction, float* distance) {
    // Collision boxes, when present, decide alone: entities and children are not tried.
    if (!m_CollisionBoxes.empty()) return IntersectRayBoxes(this, origin, direction, distance) ? this : nullptr;
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : m_Entities)
        if (entity && entity->PickRay(origin, direction, distance)) return this;
    // The lock is released and taken again between the entity loop and the child loop. The first
    // hit returns, with whatever distance that test wrote, not the nearest one.
    lock.Unlock();
    Lock children(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children)
        if (child)
            if (QelNode* hit = child->PickRay(origin, direction, distance)) return hit;
    return nullptr;
}

bool QelSceneNode::IntersectRay(const Vector3& origin, const Vector3& direction, float* distance) {
    // The order of precedence is bone boxes, then collision boxes, then entities, then children.
    if (HasBoneBoxes()) return m_pSkeletonInst->IntersectRay(origin, direction, distance);
    if (!m_CollisionBoxes.empty()) return IntersectRayBoxes(this, origin, direction, distance);
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : m_Entities)
        if (entity && entity->PickRay(origin, direction, distance)) return true;
    lock.Unlock();
    Lock children(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children)
        if (child && child->IntersectRay(origin, direction, distance)) return true;
    return false;
}

bool QelSceneNode::IntersectRayFaces(const Vector3& origin, const Vector3& direction, float* distance) {
    // Bone boxes short-circuit only on a hit; otherwise the face tests run under one lock.
    if (HasBoneBoxes() && m_pSkeletonInst->IntersectRay(origin, direction, distance)) return true;
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : m_Entities)
        if (entity && entity->IntersectRayFaces(origin, direction, distance)) return true;
    for (auto& [name, child] : m_Children)
        if (QelSceneNode* scene = child ? AsScene(child) : nullptr)
            if (scene->IntersectRayFaces(origin, direction, distance)) return true;
    return false;
}

bool QelSceneNode::IntersectSquare(const Vector3& origin, const Vector3& direction, Vector3* hitPoint,
                                   Vector3* normal, float* distance) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : m_Entities)
        if (entity && entity->IntersectSquare(origin, direction, hitPoint, normal, distance)) return true;
    lock.Unlock();
    Lock children(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children)
        if (QelSceneNode* scene = child ? AsScene(child) : nullptr)
            if (scene->IntersectSquare(origin, direction, hitPoint, normal, distance)) return true;
    return false;
}

bool QelSceneNode::IntersectSquareFaces(const Vector3& c1, const Vector3& c2, const Vector3& c3, const Vector3& c4,
                                        const Vector3& direction, Vector3* hitPoint, Vector3* normal,
                                        float* distance) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : m_Entities)
        if (entity && entity->IntersectSquareFaces(c1, c2, c3, c4, direction, hitPoint, normal, distance)) return true;
    lock.Unlock();
    Lock children(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children)
        if (QelSceneNode* scene = child ? AsScene(child) : nullptr)
            if (scene->IntersectSquareFaces(c1, c2, c3, c4, direction, hitPoint, normal, distance)) return true;
    return false;
}

bool QelSceneNode::TestOBB(const QelOBB& box) {
    Lock lock(*this, __FILE__, __LINE__);
    // True only when every collision box, entity and scene child meets the box. A node with none
    // of them answers true.
    for (const QelBoxPair& pair : m_CollisionBoxes)
        if (!pair.world.Intersect(box)) return false;
    for (auto& [name, entity] : m_Entities)
        if (entity && !entity->IntersectOBB(box)) return false;
    for (auto& [name, child] : m_Children)
        if (QelSceneNode* scene = child ? AsScene(child) : nullptr)
            if (!scene->TestOBB(box)) return false;
    return true;
}

// ---- Walks ----------------------------------------------------------------------------------

bool QelSceneNode::CullAndSubmit(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) {
    // False means the node and its subtree are skipped.
    if (!m_bVisible) return false;
    // Only an intersecting state is tested. A node found inside passes inside downward, so nothing
    // below it is tested again.
    if (m_bCulled && clipState == QelCamera::kIntersecting) {
        clipState = camera->CullAABB(m_BoundBox);
        if (clipState == QelCamera::kOutside) return false;
    }
    // Submits nothing but answers true, so the walk still visits the children.
    if (m_bMergedIntoAncestor) return true;
    UpdateControllers();
    auto offer = [&](QelEntity* entity) {
        // A node found fully inside takes its entities without a test.
        const int32_t entityState = clipState == QelCamera::kInside ? clipState : camera->CullAABB(*entity->GetBoundBox());
        if (entityState != QelCamera::kOutside && queue) queue->AddEntity(entity, camera, 1);
    };
    Lock lock(*this, __FILE__, __LINE__);
    // Both merged entities are offered, whatever their kind.
    if (m_bUseMergedEntities) {
        ForEachMergedEntity([&](QelEntity* e) {
            if (e->IsEnabled()) offer(e);
        });
    } else {
        for (auto& [name, entity] : m_Entities)
            if (entity && entity->IsEnabled() && IsSubmittedKind(entity->GetType())) offer(entity);
    }
    return true;
}

void QelSceneNode::RunUpdateJob(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) {
    // Written only when it changes: the walk otherwise reads its nodes without dirtying them.
    if (m_bControllersUpdated) m_bControllersUpdated = false;
    // The dummy step replaces CullAndSubmit, so the node's own entities are never queued.
    if (m_bDummyModel) {
        RunDummyModelStep(camera, queue, clipState);
        return;
    }
    if (!CullAndSubmit(camera, queue, clipState)) return;
    QelRender* render = QelRender::GetInstance();
    // A blob shadow needs a skeleton, the caster flag, the renderer's blob mode and a position
    // within the squared distance of the camera.
    if (HasSkeleton() && IsShadowCaster() && render && render->m_nShadowMode == kBlobShadowMode && m_pOwner &&
        DistanceSq(GetWorldPos(), camera->GetPosition()) < kSkeletonShadowDistanceSq)
        m_pOwner->AddShadowCaster(this);
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children) {
        if (!child) continue;
        // With a renderer and a queue, each child becomes its own job; otherwise the walk recurses
        // on this thread.
        if (render && queue)
            render->PostUpdateJob(child, queue, camera, clipState);
        else
            child->RunUpdateJob(camera, queue, clipState);
    }
}

void QelSceneNode::RunDummyModelStep(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) {
    if (!m_bVisible) return;
    // The state is not narrowed: an intersecting node passes intersecting on, so its children test
    // their own boxes.
    if (m_bCulled && clipState == QelCamera::kIntersecting && camera->CullAABB(m_BoundBox) == QelCamera::kOutside)
        return;
    if (GetChildCount() == 0) return;
    if (QelNode* pad = FindDirectChild(u"NamePad"); pad && IsDrawableType(pad->GetNodeType()))
        pad->RunUpdateJob(camera, queue, clipState);
    const Vector3 position = GetWorldPos();
    const Vector3 eye = camera->GetPosition();
    if (QelNode* model = FindDirectChild(u"DUMMY_MODEL")) {
        // Turns the model about the vertical axis to face the eye in the XZ plane. An eye at +1 on
        // x gives dx=1 and dz=0, so acos(0) is a quarter turn about -Y. With dx exactly 0, the
        // last rotation stays.
        float dx = eye.x - position.x, dz = eye.z - position.z;
        const float length = std::sqrt(dx * dx + dz * dz);
        if (length > 0.0f) {
            dx /= length;
            dz /= length;
            if (dx != 0.0f) {
                // The clamp keeps rounding from pushing acos outside -1 to 1.
                const float cosine = -dz < -1.0f ? -1.0f : (-dz > 1.0f ? 1.0f : -dz);
                const Vector3 axis = dx > 0.0f ? Vector3{0.0f, -1.0f, 0.0f} : Vector3{0.0f, 1.0f, 0.0f};
                model->SetRotationAxisAngle(axis, std::acos(cosine));
            }
        }
        model->RunUpdateJob(camera, queue, clipState);
    }
    // Listed by distance alone, without the caster flag or the shadow mode.
    if (m_pOwner && DistanceSq(position, eye) < kDummyShadowDistanceSq) m_pOwner->AddShadowCaster(this);
}

void QelSceneNode::CollectEntities(QelCamera* camera, QelEntitySet* entities, int32_t clipState) {
    // Unlike UpdateControllers, this updates neither the fourth controller nor merged entities.
    // Only the node's own entities are collected, and the merged-into-ancestor flag is not
    // checked.
    m_bControllersUpdated = false;
    if (!m_bVisible) return;
    if (m_bCulled && clipState == QelCamera::kIntersecting) {
        clipState = camera->CullAABB(m_BoundBox);
        if (clipState == QelCamera::kOutside) return;
    }
    // Models animate under a scene manager that only collects, too.
    if (m_pAnimController) {
        m_pAnimController->Update();
        if (m_pSkeletonInst) m_pSkeletonInst->Update();
        m_bControllersUpdated = true;
    }
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : m_Entities) {
        if (!entity || !entity->IsEnabled() || !IsCollectedKind(entity->GetType())) continue;
        // An entity is tested on its own only when the node is culled and not fully inside; a node
        // with culling off takes every entity.
        if (m_bCulled && clipState != QelCamera::kInside &&
            camera->CullAABB(*entity->GetBoundBox()) == QelCamera::kOutside)
            continue;
        entities->insert(entity);
    }
    for (auto& [name, child] : m_Children)
        if (child) child->CollectEntities(camera, entities, clipState);
}

void QelSceneNode::AddEntitiesShadowMapRecursive(QelPSMGenerator* generator, int32_t clipState) {
    const bool caster = IsShadowCaster();
    const bool receiver = IsShadowReceiver();
    // A node that is neither caster nor receiver is skipped together with its subtree.
    if (!caster && !receiver) return;
    if (clipState != QelPSMGenerator::kInside) {
        clipState = generator->ClassifyBox(m_BoundBox, caster);
        if (clipState == QelPSMGenerator::kIgnore) return;
    }
    // Where the shadow only enters, only casters take part.
    if (clipState == QelPSMGenerator::kShadowEnters && !caster) return;
    {
        Lock lock(*this, __FILE__, __LINE__);
        for (auto& [name, child] : m_Children) {
            if (!child || !child->IsAlive()) {
                QelLogPrintf(u"QelSceneNode::AddEntitiesShadowMapRecursive Invalid pNode !!");
                continue;
            }
            // Children go before the node's own entities; a missing or dead child is logged and
            // skipped.
            child->AddEntitiesShadowMapRecursive(generator, clipState);
        }
    }
    if (m_bMergedIntoAncestor) return;
    auto offer = [&](QelEntity* entity) {
        // Below a node found inside nothing is tested; an entity whose box is the node's own
        // has the class just found for that box.
        const QelAABB& box = *entity->GetBoundBox();
        const int32_t entityClass = clipState == QelPSMGenerator::kInside || SameBox(box, m_BoundBox)
                                        ? clipState
                                        : generator->ClassifyBox(box, caster);
        if (entityClass != QelPSMGenerator::kIgnore) generator->AddShadowEntity(entity, caster, caster, entityClass);
    };
    Lock lock(*this, __FILE__, __LINE__);
    if (m_bUseMergedEntities) {
        // Merged entity 1 is preferred, and 0 is offered only when 1 is missing or disabled.
        QelEntity* half = m_pMergedEntity[1].get();
        QelEntity* full = m_pMergedEntity[0].get();
        if (half && half->IsEnabled())
            offer(half);
        else if (full && full->IsEnabled())
            offer(full);
        return;
    }
    for (auto& [name, entity] : m_Entities)
        if (entity && entity->IsEnabled() && entity->GetType() == kEntitySkinnedMesh) offer(entity);
}
