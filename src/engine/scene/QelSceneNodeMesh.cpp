// The meshes of a scene node: mesh files loaded onto it with their detail variants, the
// child nodes and mesh entities they build, the mesh map, the position-only meshes, the
// merged entities' switch and the texture passes over the part entities.
#include <algorithm>
#include <optional>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "common/thread/QelThreadLock.h"
#include "engine/anim/QelAnimController.h"
#include "engine/anim/QelSkeletonInst.h"
#include "engine/mesh/QelExportedMesh.h"
#include "engine/mesh/QelMergeMeshEntity.h"
#include "engine/mesh/QelMeshData.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/mesh/QelMeshFactory.h"
#include "engine/mesh/QelShaderMeshEntity.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/scene/QelMeshEntityGroup.h"
#include "engine/scene/QelSceneLog.h"
#include "engine/scene/QelSceneNode.h"

namespace {

using Handle = QelRscHandle<QelMeshData>;

// Child nodes are created at this identity placement; BuildMeshNodes then sets each one's
// position, rotation and scale from its record, while nodes that MergeLODEntity creates keep it.
const QelNode::Vector3 kOrigin{0.0f, 0.0f, 0.0f};
const QelNode::Vector3 kUnitScale{1.0f, 1.0f, 1.0f};
const QelNode::Quaternion kNoTurn{0.0f, 0.0f, 0.0f, 1.0f};

// An empty handle comes back when there is no mesh manager instance, so every caller only has to
// test the handle.
Handle LoadMesh(const MoString& name) {
    QelMeshMgr* meshes = QelMeshMgr::GetInstance();
    return meshes ? meshes->LoadMesh(name) : Handle();
}

// Null, non-drawable node types and drawable nodes that are not scene nodes all give null, so
// callers skip such children together with their subtrees.
QelSceneNode* AsSceneNode(QelNode* node) {
    return node && QelNode::IsDrawableType(node->GetNodeType()) ? dynamic_cast<QelSceneNode*>(node) : nullptr;
}

// Detail level 1, 2 or 3 maps to bit 1, 2 or 4, the same bits BuildMeshNodes puts in its mask; any
// other level gives 0.
uint32_t LevelBit(int32_t level) { return level >= 1 && level <= 3 ? 1u << (level - 1) : 0u; }

// Calls f on every type-2 mesh entity of the node and of its scene-node descendants. Each
// node is held while it is walked, parent before child: the loader thread walks a
// character's nodes while the main thread attaches the next part's entities to them.
template <class F>
void ForEachPartEntity(QelSceneNode& node, F&& f) {
    // A node without a lock is walked unlocked. The lock stays held while the children are walked,
    // so a parent stays locked for as long as any of its descendants is being visited.
    std::optional<QelAutoLock> lock;
    if (QelThreadLock* own = node.GetLock()) lock.emplace(*own, __FILE__, __LINE__);
    // Only entities whose type equals the shader mesh entity type are passed on; other entity
    // kinds on the node are ignored.
    for (const auto& [name, entity] : node.GetEntities())
        if (entity && entity->GetType() == QelShaderMeshEntity::kType) f(*static_cast<QelMeshEntity*>(entity));
    for (const auto& [name, child] : node.GetChildMap())
        if (QelSceneNode* scene = AsSceneNode(child)) ForEachPartEntity(*scene, f);
}

template <class F>
void ForEachSubMesh(QelMeshEntity& entity, F&& f) {
    // Sub-mesh slots that give null are skipped, so the callbacks never see a null sub-mesh.
    for (uint16_t i = 0; i < entity.GetSubMeshCount(); ++i)
        if (QelSubMesh* sub = entity.GetSubMesh(i)) f(*sub);
}

}  // namespace

// ---- QelMeshEntityGroup -----------------------------------------------------------------------

void QelMeshEntityGroup::Clear() {
    // The group owns the entities still in its vector. MergeLODEntity empties that vector once the
    // entities are attached, so clearing a merged group deletes nothing the nodes hold.
    for (QelMeshEntity* entity : entities) delete entity;
    entities.clear();
    mesh.Reset();
}

// ---- Loading ----------------------------------------------------------------------------------

MoString QelSceneNode::LevelFileName(const MoString& name, int32_t level) {
    // Example: "hero.mmf" gives "hero_5.mmf" at level 2 and "hero_2.mmf" at level 3. "a.b.mmf" at
    // level 2 gives "a.b_5.mmf", because only the last "." counts.
    const size_t dot = name.find_last_of(u'.');
    if (dot == MoString::npos || (level != 2 && level != 3)) return name;
    return name.substr(0, dot) + (level == 2 ? u"_5.mmf" : u"_2.mmf");
}

// Example: "Bip01@Head" gives "Head"; a name without "@" comes back whole, and a name ending in
// "@" gives an empty string.
MoString QelSceneNode::AnimationName(const MoString& name) {
    const size_t at = name.find_last_of(u'@');
    return at == MoString::npos ? name : name.substr(at + 1);
}

bool QelSceneNode::LoadMeshEntity(const MoString& name, bool attachToAnimation, uint32_t factoryType, int32_t mode,
                                  bool loadVariants, bool namesOnly, MoString* error) {
    // Cleared first so that a failed load leaves the flag false; neither of the two build paths
    // below sets it back to true.
    m_bHasLodMeshes = false;
    const Handle full = LoadMesh(name);
    if (!full) {
        // The mesh manager found no readable file of that name in its folders.
        if (error) *error = u"no mesh " + name + u" in the mesh folders";
        return false;
    }
    // Without a "." LevelFileName would return the name itself, so the same file would load again
    // as its own variants; such names build alone.
    if (loadVariants && name.find(u'.') != MoString::npos) {
        const Handle half = LoadMesh(LevelFileName(name, 2));
        const Handle fifth = LoadMesh(LevelFileName(name, 3));
        // When neither variant loads, the full file builds by itself, and the empty variant
        // handles are simply dropped.
        if (half || fifth)
            return CreateLODMeshEntities(full, half, fifth, attachToAnimation, factoryType, mode, namesOnly, error);
    }
    return CreateMeshEntities(full, attachToAnimation, factoryType, mode, namesOnly, error);
}

bool QelSceneNode::CreateMeshEntities(const Handle& mesh, bool attachToAnimation, uint32_t factoryType, int32_t mode,
                                      bool namesOnly, MoString* error) {
    // The map is checked under the lock, but the lock is not held while the nodes are built. A
    // file already held counts as success and builds nothing.
    if (!mesh) return false;
    {
        Lock lock(*this, __FILE__, __LINE__);
        if (m_MeshMap.count(mesh->GetName())) return true;
    }
    if (!BuildMeshNodes(mesh, Handle(), Handle(), 0, attachToAnimation, factoryType, mode, namesOnly, error))
        return false;
    Lock lock(*this, __FILE__, __LINE__);
    // emplace leaves an existing entry of the same name in place, so a second insert of one file
    // never replaces the first handle.
    m_MeshMap.emplace(mesh->GetName(), mesh);
    m_bHasLodMeshes = false;
    return true;
}

bool QelSceneNode::CreateLODMeshEntities(const Handle& full, const Handle& half, const Handle& fifth,
                                         bool attachToAnimation, uint32_t factoryType, int32_t mode, bool namesOnly,
                                         MoString* error) {
    const Handle* levels[] = {&full, &half, &fifth};
    {
        Lock lock(*this, __FILE__, __LINE__);
        // The first present level decides whether the model is already on the node. When all three
        // handles are empty the check is skipped and BuildMeshNodes refuses.
        const Handle* first = full ? &full : half ? &half : &fifth;
        if (*first && m_MeshMap.count((*first)->GetName())) return true;
    }
    if (!BuildMeshNodes(full, half, fifth, 0, attachToAnimation, factoryType, mode, namesOnly, error)) return false;
    Lock lock(*this, __FILE__, __LINE__);
    // Each present level is stored under its own file's name, which is the key DetachMeshEntity
    // later finds with LevelFileName.
    for (const Handle* level : levels)
        if (*level) m_MeshMap.emplace((*level)->GetName(), *level);
    return true;
}

bool QelSceneNode::LoadLOD5Mesh(const MoString& name, int32_t mode, bool namesOnly) {
    const size_t dot = name.find_last_of(u'.');
    if (dot == MoString::npos) return false;
    // Four characters from the "." go (fewer when the name ends sooner).
    MoString half = name;
    half.erase(dot, std::min<size_t>(4, half.size() - dot));
    half += u"_5.mmf";
    const Handle mesh = LoadMesh(half);
    if (!mesh) return false;
    bool known = false;
    {
        Lock lock(*this, __FILE__, __LINE__);
        known = m_MeshMap.count(mesh->GetName()) != 0;
    }
    if (!known) {
        // Only the half slot is filled, so variants are on and every entity gets level 2 (l + 1),
        // the node mask is 2, and no node is attached to animation.
        if (!BuildMeshNodes(Handle(), mesh, Handle(), 2, false, 0, mode, namesOnly, nullptr)) return false;
        Lock lock(*this, __FILE__, __LINE__);
        m_MeshMap.emplace(mesh->GetName(), mesh);
    }
    // Set even when the file was already in the map.
    m_bHasLodMeshes = true;
    return true;
}

bool QelSceneNode::BuildMeshNodes(const Handle& full, const Handle& half, const Handle& fifth, int32_t defaultLevel,
                                  bool attachToAnimation, uint32_t factoryType, int32_t mode, bool namesOnly,
                                  MoString* error) {
    // False only when no level is present. Otherwise the result is true even if every record was
    // skipped.
    if (!full && !half && !fifth) return false;
    const Handle* levels[3] = {&full, &half, &fifth};
    const bool variants = half || fifth;
    // Example: full plus half gives 1|2 = 3, and half alone gives 2. The full file alone gives 0,
    // because its bit is set only when a variant exists.
    const uint32_t mask = (half ? 2u : 0u) | (fifth ? 4u : 0u) | (full && variants ? 1u : 0u);
    // The loop runs to the largest mesh count, so a level with more records still builds its extra
    // nodes. A level that has no record at an index adds no entity there.
    uint32_t nodes = 0;
    for (const Handle* level : levels)
        if (*level) nodes = std::max(nodes, (*level)->GetMeshCount());

    for (uint32_t i = 0; i < nodes; ++i) {
        QelExportedMesh* records[3] = {};
        // Records are matched across levels by index. The first present one supplies the node's
        // name, parent, id, placement and collision box; the others only add entities.
        int first = -1;
        for (int l = 0; l < 3; ++l) {
            if (*levels[l]) records[l] = (*levels[l])->GetMesh(uint16_t(i));
            if (records[l] && first < 0) first = l;
        }
        if (first < 0) continue;
        const QelExportedMesh& r = *records[first];
        QelSceneNode* child = nullptr;
        if (r.parentId == QelExportedNode::kNoId) {
            child = AsSceneNode(CreateChildNode(r.name, kOrigin, kNoTurn, kUnitScale));
        } else {
            // A parent is looked up by name below this node. If none is found, the record is
            // skipped with all its levels' entities.
            QelNode* parent = FindChildNode(r.parentName);
            if (!parent) continue;
            QelNode* made = CreateNode(r.name);
            // When the name is already taken, AddChild refuses, the fresh node is deleted and the
            // existing child of that name is used instead.
            if (parent->AddChild(made)) {
                child = AsSceneNode(made);
            } else {
                // A node of that name is there already (another mesh hung it): it is shared.
                delete made;
                child = AsSceneNode(parent->FindDirectChild(r.name));
            }
        }
        // Null when the node made or found is not a drawable scene node; nothing is attached to
        // it.
        if (!child) continue;
        for (int l = 0; l < 3; ++l) {
            if (!records[l]) continue;
            // In mode 2 the flag is written into the shared mesh data's record before the entity
            // is built, and it stays there for later builds.
            if (mode == 2) records[l]->creationFlag = 1;
            // With variants the level is the slot plus one (full 1, half 2, fifth 3); otherwise
            // defaultLevel. This node is the owner, so a child deep in the tree still takes this
            // node's entity mode and skeleton instance.
            AttachMeshEntity(child, error, records[l], this, factoryType, variants ? l + 1 : defaultLevel, namesOnly);
        }
        // A shared child is placed again by every mesh that reaches it, so the last build decides
        // its placement.
        child->SetBoneIndex(r.id);
        child->SetPosition(r.position);
        child->SetRotation(r.rotation);
        child->SetScale(r.scale);
        // The culled flag is set exactly for records whose linksPerVertex is 0, and only those
        // records are attached to animation below.
        child->SetCulled(r.linksPerVertex == 0);
        child->SetLodMask(mask);
        QelOBB box;
        // The box is looked up by record id in the first present level's data.
        if ((*levels[first])->FindNamedBox(r.id, &box)) child->AddCollisionBox(box);
        // GetAnimController creates the controller on first use; the node is registered under the
        // part of its name after "@".
        if (attachToAnimation && r.linksPerVertex == 0) GetAnimController()->AttachNode(AnimationName(r.name), child);
    }
    return true;
}

bool QelSceneNode::AttachMeshEntity(QelSceneNode* target, MoString* error, QelExportedMesh* record,
                                    QelSceneNode* owner, uint32_t factoryType, int32_t level, bool namesOnly) {
    // Any null argument gives false before the factory is asked for anything.
    if (!target || !record || !owner) return false;
    // Membrane records always use factory type 3, whatever type the caller passed.
    QelMeshEntity* entity = QelMeshFactory::CreateMeshEntity(record->IsMembrane() ? 3 : factoryType);
    if (!entity) {
        // Formed in 256 wide characters, as the scene graph's lines with names are.
        MoString line = FormatString(u"[QelSceneNode::AttachMeshEntity] Create Failed [%s]", target->GetName());
        // Cut to 255 characters.
        if (line.size() > 255) line.resize(255);
        QelLogWrite(MainLogHolder(), line);
        if (error) *error = line;
        return false;
    }
    entity->SetName(record->name);
    entity->SetDetailLevel(level);
    entity->SetDynamicTextures(owner->GetEntityMode());
    // The entity is deleted when the record's data cannot be attached, so nothing half-built stays
    // behind.
    if (!entity->AttachMeshNodeData(record, namesOnly, error)) {
        delete entity;
        return false;
    }
    entity->SetSkeletonInst(owner->GetSkeleton());
    owner->OnEntityCreated(entity);
    // AttachEntity leaves the entity with the caller when the name is already taken on the node,
    // so it is deleted here.
    if (!target->AttachEntity(entity, true)) {
        // A name taken on the node leaves the entity with us.
        delete entity;
        return false;
    }
    return true;
}

QelMeshEntityGroup* QelSceneNode::CreateMeshEntity(const MoString& meshName, int32_t level, int32_t mode,
                                                   bool namesOnly) {
    // Levels other than 2 and 3 load meshName itself.
    const MoString fileName = LevelFileName(meshName, level);
    Handle mesh = LoadMesh(fileName);
    if (!mesh) return nullptr;
    auto* group = new QelMeshEntityGroup;
    group->level = level;
    group->mode = mode;
    group->fileName = fileName;
    group->meshName = meshName;
    group->mesh = mesh;
    // Unlike AttachMeshEntity, factory type 0 is used for every record that is not a membrane.
    for (uint32_t i = 0; i < mesh->GetMeshCount(); ++i) {
        QelExportedMesh* record = mesh->GetMesh(uint16_t(i));
        if (mode == 2) record->creationFlag = 1;
        QelMeshEntity* entity = QelMeshFactory::CreateMeshEntity(record->IsMembrane() ? 3 : 0);
        if (!entity) {
            QelLogPrintf256(u"[QelSceneNode::CreateMeshEntity] Create Failed [%s]", fileName);
            delete group;
            return nullptr;
        }
        entity->SetName(record->name);
        entity->SetDetailLevel(level);
        entity->SetDynamicTextures(m_nEntityMode);
        // A record whose data will not attach is dropped. The count then falls short of the mesh
        // count, and MergeLODEntity refuses such a group.
        if (!entity->AttachMeshNodeData(record, namesOnly, nullptr)) {
            delete entity;
            continue;
        }
        group->entities.push_back(entity);
        ++group->count;
    }
    return group;
}

void QelSceneNode::MergeLODEntity(QelMeshEntityGroup& group) {
    // The group is used only when every record produced an entity; otherwise it is left untouched
    // with the caller.
    if (!group.mesh || group.entities.empty() || group.count != int32_t(group.entities.size()) ||
        uint32_t(group.count) != group.mesh->GetMeshCount())
        return;
    // Example: a fifth-detail group (bit 4) with the full "hero.mmf" already held gives mask 4|1 =
    // 5 and lists {fifth, full}.
    uint32_t mask = LevelBit(group.level);
    std::vector<const QelMeshData*> lists = {group.mesh.GetPtr()};
    {
        Lock lock(*this, __FILE__, __LINE__);
        // When the group's file is already on the node, nothing happens.
        if (m_MeshMap.count(group.mesh->GetName())) return;
        const MoString names[3] = {group.meshName, LevelFileName(group.meshName, 2), LevelFileName(group.meshName, 3)};
        for (int l = 0; l < 3; ++l) {
            const auto it = m_MeshMap.find(names[l]);
            if (it == m_MeshMap.end() || !it->second) continue;
            mask |= 1u << l;
            lists.push_back(it->second.GetPtr());
        }
    }
    // With no other level of the model on the node there are no child nodes to join, so the group
    // is left as it is.
    if (lists.size() == 1) return;
    for (size_t i = 0; i < group.entities.size(); ++i) {
        QelMeshEntity* entity = group.entities[i];
        QelSceneNode* target = nullptr;
        const MoString* tried = nullptr;
        // The node is found through the record at the same index in the other held levels, tried
        // in full, half, fifth order; the first node found wins.
        for (size_t l = 1; l < lists.size() && !target; ++l) {
            const QelExportedMesh* other = lists[l]->GetMesh(uint16_t(i));
            if (!other) continue;
            tried = &other->name;
            target = AsSceneNode(FindChildNode(other->name));
        }
        const QelExportedMesh* own = group.mesh->GetMesh(uint16_t(i));
        bool created = false;
        // Without a node, a new one is made at identity placement directly below this node and
        // named after the group's own record (or the entity when there is none).
        if (!target) {
            if (tried) QelLogPrintf(u"[QelSceneNode::MergeLODEntity] Can't find MeshNodeRes : %s", *tried);
            target = AsSceneNode(CreateChildNode(own ? own->name : entity->GetName(), kOrigin, kNoTurn, kUnitScale));
            created = true;
        }
        if (!target) {
            delete entity;
            continue;
        }
        entity->SetSkeletonInst(GetSkeleton());
        OnEntityCreated(entity);
        // An entity whose name is taken on the target is deleted, so ownership always ends up with
        // a node or nowhere.
        if (!target->AttachEntity(entity, true)) delete entity;
        // Only nodes created here are attached to animation; nodes found already were attached by
        // the build that made them.
        if (created && group.attachToAnimation && own && own->linksPerVertex == 0)
            GetAnimController()->AttachNode(AnimationName(own->name), target);
        // Every target node gets the combined mask of all held levels plus the group's own.
        target->SetLodMask(mask);
    }
    m_bHasLodMeshes = true;
    {
        Lock lock(*this, __FILE__, __LINE__);
        m_MeshMap.emplace(group.mesh->GetName(), group.mesh);
    }
    // The entities now belong to nodes or are deleted, and the handle has been copied into the
    // map, so the group gives up both.
    group.entities.clear();
    group.count = 0;
    group.mesh.Reset();
}

// ---- Taking meshes off ------------------------------------------------------------------------

void QelSceneNode::DetachMeshEntity(const MoString& name) {
    // The whole detach, node deletion included, runs under the node's lock.
    Lock lock(*this, __FILE__, __LINE__);
    auto detach = [&](const MoString& file) {
        const auto it = m_MeshMap.find(file);
        if (it == m_MeshMap.end()) return;
        // The handle is copied before the entry is erased, so the mesh data stays loaded while
        // DeleteMeshNodes reads its records.
        const Handle mesh = it->second;
        m_MeshMap.erase(it);
        DeleteMeshNodes(mesh);
    };
    detach(name);
    // Names of four characters or fewer detach only themselves. Example: "a.mmf" (5 characters)
    // also detaches "a_5.mmf" and "a_2.mmf".
    if (name.size() <= 4) return;
    detach(LevelFileName(name, 2));
    detach(LevelFileName(name, 3));
}

void QelSceneNode::DeleteMeshNodes(const Handle& mesh) {
    if (!mesh) return;
    // Nodes leave the animation controller before they are deleted, under the same "@" names
    // BuildMeshNodes used.
    if (m_pAnimController)
        for (const auto& record : mesh->GetMeshes())
            if (record->linksPerVertex == 0) m_pAnimController->DetachNode(AnimationName(record->name));
    for (const auto& record : mesh->GetMeshes()) {
        // Root records are deleted below this node, the others below a parent found by name; when
        // the parent is gone, nothing is deleted for that record.
        if (record->parentId == QelExportedNode::kNoId) {
            DeleteChildNode(record->name);
        } else if (QelNode* parent = FindChildNode(record->parentName)) {
            parent->DeleteChildNode(record->name);
        }
    }
}

void QelSceneNode::ReleaseMeshes() {
    Lock lock(*this, __FILE__, __LINE__);
    // The member map is emptied before any node is deleted; the local map keeps each mesh's data
    // alive until the loop ends.
    MeshMap meshes;
    meshes.swap(m_MeshMap);
    for (const auto& [name, mesh] : meshes) DeleteMeshNodes(mesh);
    m_pMergedEntity[0].reset();
    m_pMergedEntity[1].reset();
    // With the merged entities gone, the parts draw again.
    RecurAlramMerge(false);
    m_bUseMergedEntities = false;
}

// ---- Position-only meshes ---------------------------------------------------------------------

bool QelSceneNode::HasPositionOnlyMeshes() const {
    Lock lock(*this, __FILE__, __LINE__);
    // Only kind-2 simple meshes count here; HasSimpleMeshes asks for kind 1.
    for (const auto& [name, mesh] : m_MeshMap)
        if (mesh && !mesh->GetSimpleMeshes(2).empty()) return true;
    return false;
}

bool QelSceneNode::HasSimpleMeshes() const {
    Lock lock(*this, __FILE__, __LINE__);
    for (const auto& [name, mesh] : m_MeshMap)
        if (mesh && !mesh->GetSimpleMeshes(1).empty()) return true;
    return false;
}

void QelSceneNode::SetSimpleMeshFlagRecursive(uint8_t flag) {
    Lock lock(*this, __FILE__, __LINE__);
    for (const auto& [name, mesh] : m_MeshMap)
        if (mesh)
            for (const auto& simple : mesh->GetSimpleMeshes(2)) simple->m_nFlag = flag;
    // Each scene-node child repeats the pass with its own lock while this node's lock is still
    // held.
    for (const auto& [name, child] : m_Children)
        if (QelSceneNode* scene = AsSceneNode(child)) scene->SetSimpleMeshFlagRecursive(flag);
}

void QelSceneNode::CollectFlaggedSimpleMeshes(std::vector<QelSimpleMesh*>* out) {
    Lock lock(*this, __FILE__, __LINE__);
    for (const auto& [name, mesh] : m_MeshMap)
        if (mesh)
            for (const auto& simple : mesh->GetSimpleMeshes(2))
                if (simple->m_nFlag) out->push_back(simple.get());
    for (const auto& [name, child] : m_Children)
        if (QelSceneNode* scene = AsSceneNode(child)) scene->CollectFlaggedSimpleMeshes(out);
}

void QelSceneNode::CollectSimpleMeshes(std::vector<QelSimpleMesh*>* out) {
    Lock lock(*this, __FILE__, __LINE__);
    for (const auto& [name, mesh] : m_MeshMap)
        if (mesh)
            for (const auto& simple : mesh->GetSimpleMeshes(1)) out->push_back(simple.get());
    // Bone-node children are skipped together with their subtrees, which the flagged variants
    // above do not do.
    for (const auto& [name, child] : m_Children)
        if (child && child->GetNodeType() != kNodeBone)
            if (QelSceneNode* scene = AsSceneNode(child)) scene->CollectSimpleMeshes(out);
}

// ---- Merged entities and the part textures ----------------------------------------------------

void QelSceneNode::EnableMergedEntities() {
    // With neither merged entity there is nothing to draw in place of the parts, so nothing
    // changes.
    if (!m_pMergedEntity[0] && !m_pMergedEntity[1]) return;
    RecurAlramMerge(true);
    m_bUseMergedEntities = true;
}

void QelSceneNode::SetMergedEntityColours(const float colourA[4], const float colourB[4]) {
    ForEachMergedEntity([&](QelEntity* entity) {
        // Only merged mesh entities take the colours. Each gets vector 2 before vector 1.
        if (entity->GetType() != QelMergeMeshEntity::kType) return;
        auto* merged = static_cast<QelMergeMeshEntity*>(entity);
        merged->SetShaderVector2(colourB[0], colourB[1], colourB[2], colourB[3]);
        merged->SetShaderVector1(colourA[0], colourA[1], colourA[2], colourA[3]);
    });
}

void QelSceneNode::ReleaseMergedEntities() {
    {
        // Both merged entities are dropped under the lock; the textures are then reloaded outside
        // it, half detail first.
        Lock lock(*this, __FILE__, __LINE__);
        m_pMergedEntity[0].reset();
        m_pMergedEntity[1].reset();
        RecurAlramMerge(false);
        m_bUseMergedEntities = false;
    }
    ReloadEntityTextures(2);
    ReloadEntityTextures(1);
}

bool QelSceneNode::MergeMeshEntity(QelMergeMeshEntity* merged, int32_t level, bool force, bool yield, bool simple) {
    if (!merged) return false;
    uint16_t expected = 0;
    // Example: a half merged entity with 12 infos makes the full merge expect 12. Other levels
    // expect 0.
    if (level == 1) {
        // The full-detail merge follows the half-detail one, whose order and atlas it takes.
        auto* half = static_cast<QelMergeMeshEntity*>(m_pMergedEntity[1].get());
        if (!half) return false;
        expected = uint16_t(half->Infos().size());
    }
    return merged->MergeMesh(expected, level, force, yield, simple);
}

void QelSceneNode::MergeMeshEntityByLevel(int32_t level, bool force, bool yield, bool simple) {
    // Level 3 and any out-of-range level do nothing.
    if (level == 3 || level < 0 || level > 3) return;
    // A full-detail merge needs the half one, so without it only the part textures of both levels
    // come back.
    if (level == 1 && !m_pMergedEntity[1]) {
        ReloadEntityTextures(2);
        ReloadEntityTextures(1);
        return;
    }
    // Level 2 fills slot 1; levels 0 and 1 fill slot 0.
    const uint32_t target = level == 2 ? 1 : 0;
    uint32_t carried = 0;
    // The replaced entity's state value is carried over, but it is set on the new one only after a
    // successful merge.
    if (auto* old = static_cast<QelMergeMeshEntity*>(m_pMergedEntity[target].get())) carried = old->GetStateValue();
    m_pMergedEntity[target].reset();

    // The index is at most 2 here. Example: node "Hero" at level 2 gives
    // "Hero_MergeMeshEntity_LOD_50".
    static const char16_t* const kLevelNames[] = {u"LOD_NONE", u"LOD_100", u"LOD_50"};
    auto made = std::make_unique<QelMergeMeshEntity>(
        plat::FormatW(u"%s_MergeMeshEntity_%s", GetName(), MoString(kLevelNames[level])));
    QelMergeMeshEntity* merged = made.get();
    merged->SetOwner(this);
    merged->SetSkeletonInst(m_pSkeletonInst.get());
    merged->SetAlphaOverride(m_nDrawSettingOn, m_nDrawSettingLevel);
    // The new entity is in its slot before merging; a level-1 merge reads slot 1, not this one.
    m_pMergedEntity[target] = std::move(made);

    // On failure both merged entities go and the textures reload, full detail first.
    if (!MergeMeshEntity(merged, level, force, yield, simple)) {
        {
            Lock lock(*this, __FILE__, __LINE__);
            m_pMergedEntity[0].reset();
            m_pMergedEntity[1].reset();
            RecurAlramMerge(false);
            m_bUseMergedEntities = false;
        }
        ReloadEntityTextures(1);
        ReloadEntityTextures(2);
        return;
    }
    // A successful half merge drops any existing full one, which must then be merged again on top
    // of it.
    if (target == 1 && m_pMergedEntity[0] && m_pMergedEntity[1]) m_pMergedEntity[0].reset();
    merged->SetStateValue(carried);
    // The parts' textures are released after a successful merge, but only on entities with flag 6.
    ReleaseMeshTexturesRecursive();
}

void QelSceneNode::ApplyMergedTextures(const MoString& textureName) {
    // A never-merge node changes neither its merged entities nor its parts.
    if (m_bNeverMerge) return;
    ForEachMergedEntity([&](QelEntity* entity) {
        if (entity->GetType() == QelMergeMeshEntity::kType)
            static_cast<QelMergeMeshEntity*>(entity)->ReplaceSimpleTexture(textureName);
    });
    Lock lock(*this, __FILE__, __LINE__);
    // Each sub-mesh's diffuse texture is released and replaced by the given name; the three other
    // textures are only released.
    ForEachPartEntity(*this, [&](QelMeshEntity& entity) {
        ForEachSubMesh(entity, [&](QelSubMesh& sub) {
            sub.ReleaseDiffuseTex();
            sub.ReplaceDiffuseTexPtr(textureName);
            sub.ReleaseTexS();
            sub.ReleaseTexUnEn();
            sub.ReleaseTexR();
        });
    });
}

void QelSceneNode::ReleaseMeshTexturesRecursive() {
    Lock lock(*this, __FILE__, __LINE__);
    ForEachPartEntity(*this, [](QelMeshEntity& entity) {
        if (!entity.GetFlag6()) return;
        ForEachSubMesh(entity, [](QelSubMesh& sub) {
            sub.ReleaseDiffuseTex();
            sub.ReleaseTexS();
            sub.ReleaseTexUnEn();
            sub.ReleaseTexR();
        });
    });
}

void QelSceneNode::ReloadEntityTextures(int32_t level) {
    if (m_bNeverMerge) return;
    Lock lock(*this, __FILE__, __LINE__);
    ForEachPartEntity(*this, [level](QelMeshEntity& entity) {
        // Only entities of the given detail level reload. Those whose data has linksPerVertex 0
        // are skipped, and an entity without data still reloads.
        if (entity.GetDetailLevel() != level) return;
        const QelExportedMesh* data = entity.GetMeshNodeData();
        if (data && data->linksPerVertex == 0) return;
        ForEachSubMesh(entity, [](QelSubMesh& sub) {
            // The diffuse texture is always set again; each of the others only when its slot is
            // empty.
            sub.SetDiffuseTex(sub.GetTextureName(QelSubMesh::kDiffuse));
            if (!sub.HasTexture(QelSubMesh::kSpecular)) sub.SetTexS(sub.GetTextureName(QelSubMesh::kSpecular));
            if (!sub.HasTexture(QelSubMesh::kSkin)) sub.SetTexUnEn(sub.GetTextureName(QelSubMesh::kSkin));
            if (!sub.HasTexture(QelSubMesh::kReflect)) sub.SetTexR(sub.GetTextureName(QelSubMesh::kReflect));
        });
    });
}

void QelSceneNode::CollectTextureNames(std::vector<MoString>* names) {
    Lock lock(*this, __FILE__, __LINE__);
    ForEachPartEntity(*this, [names](QelMeshEntity& entity) {
        ForEachSubMesh(entity, [names](QelSubMesh& sub) {
            // Four names per sub-mesh in this order, with repeats across sub-meshes kept.
            for (QelSubMesh::Slot slot :
                 {QelSubMesh::kDiffuse, QelSubMesh::kSpecular, QelSubMesh::kSkin, QelSubMesh::kReflect})
                names->push_back(sub.GetTextureName(slot));
        });
    });
}

void QelSceneNode::ForgetSkeletonInEntities(const QelSkeletonInst* skeleton) {
    Lock lock(*this, __FILE__, __LINE__);
    // dynamic_cast matches every mesh entity kind, not only the type ForEachPartEntity selects,
    // and only the links to this instance are cleared.
    for (const auto& [name, entity] : m_Entities)
        if (auto* mesh = dynamic_cast<QelMeshEntity*>(entity); mesh && mesh->GetSkeletonInst() == skeleton)
            mesh->SetSkeletonInst(nullptr);
    for (const auto& [name, child] : m_Children)
        if (QelSceneNode* scene = AsSceneNode(child)) scene->ForgetSkeletonInEntities(skeleton);
}
