// The placed objects of a patch: records become scene content once (a loader request whose
// answer is a node, or a node made at once), nodes wait in the patch's queue until the main
// thread inserts them into the patch's node tree, and the content goes again when the patch
// is released, except the nodes of kept objects.
//
// Left for their subsystems: the environment sounds, and the meshes, skeletons and
// animations a node loads; until they exist those objects make no content of their own. Trees are drawn by the vegetation renderer; their nodes carry the
// collision boxes of the tree model.
#include <algorithm>
#include <cmath>
#include <new>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/anim/QelAnimController.h"
#include "engine/core/QelLibMain.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/frk/FrkMgr.h"
#include "engine/frk/QelFrkNode.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/loading/QelBGMesh.h"
#include "engine/loading/QelBaseBgLoader.h"
#include "engine/loading/QelCommonBgLoader.h"
#include "engine/mesh/QelCollisionMesh.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/mesh/QelMeshFactory.h"
#include "engine/render/QelRender.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/terrain/QelPatch.h"
#include "engine/terrain/QelPatchSceneNode.h"
#include "engine/terrain/QelQuadTree.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "platform/time/Clock.h"

using plat::d3dx::Vector3;

namespace {

constexpr const char* kSite = "Terrain\\QelPatch";
// Function name printed by LogFailedNew, used by both PostBGLoading and MakeTreeCollision.
constexpr const char16_t* kPostFunction = u"QelLib::QelPatch::PostBGLoading";
// Axis of every yaw turn in this file.
const Vector3 kUp{0.0f, 1.0f, 0.0f};

// Object types (the record's type field).
enum ObjectType : int32_t {
    // CreateObject treats any type above kBuilding14 as kPlain. Types 2, 3, 4, 7, 13 and 14 share
    // the building branch.
    kGrass = 0,
    kTree = 1,
    kKeptEffect = 5,
    kSound = 6,
    kPlain = 8,
    kMeshObject = 9,
    kMarker = 10,
    kOneShotEffect = 11,
    kDummy = 12,
    kBuilding14 = 14,
};

// Request mesh kinds.
constexpr int32_t kMeshKindObject = 2;
// MakeRequest turns these into loader entity types: grass becomes 5, tree becomes 6, and any other
// kind 0. PostBGLoading switches on the kind the answer reports.
constexpr int32_t kMeshKindGrass = 13;
constexpr int32_t kMeshKindTree = 14;

// A tree node carries at most this many collision boxes, as entities of their own kind.
constexpr size_t kMaxTreeCollisionBoxes = 12;
// Mesh factory kind of each collision-box entity; it has the same value as kMeshKindTree.
constexpr int32_t kTreeCollisionKind = 14;

// Returns the extension as SplitPath gives it; the comparisons below expect it with its dot, as in
// ".srt".
MoString Extension(const MoString& file) {
    MoString drive, folder, title, extension;
    SplitPath(file, drive, folder, title, extension);
    return extension;
}

// Exact float comparison: only (0, 0, 0, 1) counts as identity.
bool IsIdentity(const float q[4]) { return q[0] == 0.0f && q[1] == 0.0f && q[2] == 0.0f && q[3] == 1.0f; }

// A rotation of all zeros is no rotation: it is read as the identity, so the node turns by
// the yaw alone (a zero quaternion would collapse the node).
void NormaliseRotation(float q[4]) {
    if (q[0] == 0.0f && q[1] == 0.0f && q[2] == 0.0f && q[3] == 0.0f) q[3] = 1.0f;
}

// An effect object turns by its yaw alone when it plays once, else by its rotation where it
// has one.
void TurnEffectNode(QelSceneNode* node, QelPatchObjInfo* record, bool yawOnly) {
    // For a one-shot effect the record's rotation is neither normalised nor used.
    if (!yawOnly) NormaliseRotation(record->rotation);
    if (yawOnly || IsIdentity(record->rotation))
        node->SetRotationAxisAngle(kUp, record->yaw);
    else
        node->SetRotation({record->rotation[0], record->rotation[1], record->rotation[2], record->rotation[3]});
}

// For example, this prints "3470 : [QelLib::QelPatch::PostBGLoading] Failed : new
// QelPatchSceneNode".
void LogFailedNew(int line, const char16_t* what) {
    QelLogPrintf(u"%d : [%s] Failed : new %s", line, MoString(kPostFunction), MoString(what));
}

}  // namespace

// ---- Records -----------------------------------------------------------------------------------

void QelPatch::AddObject(const QelPatchObjInfo& source) {
    // Records are keyed by name, and a second record with the same name is ignored so the first
    // stays. A grass or tree record whose file is not ".srt" is logged and stored as a building.
    // Otherwise its file name can be swapped for the scene manager's substitute, looked up by
    // title plus extension. Each added record is created at once through the loader.
    if (!m_pSceneMgr || !m_pSceneMgr->m_bCreatePatchObjects) return;
    if (m_Objects.count(source.name)) return;
    QelPatchObjInfo record = source;
    if (record.type == kGrass || record.type == kTree) {
        MoString drive, folder, title, extension;
        SplitPath(record.file, drive, folder, title, extension);
        if (extension != u".srt") {
            record.type = QelPatchObjInfo::kBuilding;
            QelLogPrintf(u"%d : [%s] Error Data.. This File is not Tree Model!! ObjName : %s / ObjFile : %s ", 3369,
                         MoString(u"QelLib::QelPatch::AddObject"), record.name, record.file);
        } else if (m_pSceneMgr->m_bSubstituteFileNames) {
            MoString substitute;
            if (m_pSceneMgr->GetFileNameSubstitute(title + extension, &substitute)) record.file = substitute;
        }
    }
    // emplace always inserts here because the name was checked above; kept refers to the stored
    // copy, not to source.
    auto inserted = m_Objects.emplace(record.name, record);
    QelPatchObjInfo& kept = inserted.first->second;
    // The type is tested again on the stored copy because a bad tree file was just turned into a
    // building. The vegetation renderer receives the stored record's address.
    if ((kept.type == kGrass || kept.type == kTree) && Extension(kept.file) == u".srt")
        if (QelWorld* world = m_pSceneMgr->GetOwner())
            if (Dendra::CDendraRenderer* trees = world->GetDendraRenderer()) trees->AddTree(&kept);
    CreateObject(&kept, true);
}

// Uses nothrow allocation and returns null on failure. Only the position is set; rotation, scale
// and insertion are left to the caller.
QelSceneNode* QelPatch::MakeObjectNode(const QelPatchObjInfo& record) {
    auto* node = new (std::nothrow) QelPatchSceneNode(record.name, m_pSceneMgr);
    if (!node) return nullptr;
    node->SetPosition(record.position[0], record.position[1], record.position[2]);
    return node;
}

// Returns null when the loader cannot make the entity. The priority and file go with the request;
// the viewer position is passed as the address of the scene manager's m_vViewPos.x.
QelRscEvent* QelPatch::MakeRequest(const QelPatchObjInfo& record, int32_t meshKind, uint32_t priority) {
    const int32_t type = meshKind == kMeshKindGrass ? 5 : meshKind == kMeshKindTree ? 6 : 0;
    auto* request = static_cast<QelBGMesh*>(QelBaseBgLoader::CreateEntity(type));
    if (!request) return nullptr;
    // The request's fields as the patch's PostBGLoading reads them back: the placement holds
    // the yaw, the rotation, the colour factor (offset), the scale and the keep flag; the
    // user fields the far distance, the type-14 flag, the record's handle and its user value;
    // the two names the attach bone and the animation.
    request->SetName(record.name);
    request->SetPriority(priority);
    request->SetFileName(record.file);
    request->SetTargetRsc(this);
    request->SetPosition(record.position[0], record.position[1], record.position[2]);
    if (m_pSceneMgr) request->SetViewerPosition(&m_pSceneMgr->m_vViewPos.x);
    QelBGEntity::Placement& placement = request->GetPlacement();
    placement.angle = record.yaw;
    std::copy(record.rotation, record.rotation + 4, placement.rotation);
    // Only the request's copy is normalised; the record keeps its own rotation values.
    NormaliseRotation(placement.rotation);
    placement.offset = record.colourFactor;
    placement.scale = record.scale;
    placement.flags = record.keep;
    QelBGEntity::UserFields& user = request->GetUserFields();
    user.value = record.farDistance;
    user.flag = record.type == kBuilding14 ? 1 : 0;
    user.data = record.handle;
    user.number = int32_t(record.userValue);
    request->m_strFirstName = record.boneName;
    request->m_strSecondName = record.aniFile;
    return request;
}

// With useLoader, the request is pushed to loader 0 when that loader is a QelCommonBgLoader, and
// it is not deleted here. Otherwise the request runs at once on this thread and is deleted right
// after.
void QelPatch::SubmitRequest(QelRscEvent* request, bool useLoader) {
    if (!request) return;
    const QelLibMain* engine = QelLibMain::GetInstance();
    auto* loader = engine ? dynamic_cast<QelCommonBgLoader*>(engine->FindBgLoader(0)) : nullptr;
    if (loader && useLoader) {
        loader->PushRequest(request);
        return;
    }
    request->Execute();
    delete request;
}

// Runs under m_csLoad, the lock PostBGLoading also takes. created is set before any work, so a
// record is tried once per round even when it fails, for example on a wrong extension.
// ReleaseObjects and ReleaseKeptNodes clear it again. Edit mode clears keep.
void QelPatch::CreateObject(QelPatchObjInfo* record, bool useLoader) {
    QelAutoLock lock(m_csLoad, kSite, __LINE__);
    if (!record || record->created) return;
    record->created = 1;
    const bool edit = IsEditMode();
    if (edit) record->keep = 0;
    // For example, type 20 becomes kPlain (8) and falls to the default branch.
    const int32_t type = record->type > kBuilding14 ? kPlain : record->type;
    const MoString extension = Extension(record->file);
    switch (type) {
        case kGrass:
        case kTree:
            if (extension != u".srt") {
                if (type == kGrass)
                    QelLogPrintf(u"== Terrain of the wrong object properties : %s The file name property is not OBJ_GRASS ==",
                                 record->file);
                else
                    QelLogPrintf(u"Terrain of the wrong object properties : %s The file name property is not OBJ_TREE",
                                 record->file);
                return;
            }
            SubmitRequest(MakeRequest(*record, type == kGrass ? kMeshKindGrass : kMeshKindTree, kVegetationPriority),
                          useLoader);
            return;
        case 2:
        case 3:
        case 4:
        case 7:
        case 13:
        case kBuilding14:
            if (extension == u".srt") {
                QelLogPrintf(u"Terrain of the wrong object properties : %s The file name property is not OBJ_BUILDING",
                             record->file);
                return;
            }
            // In edit mode an effect file is a kept effect node.
            if (edit && extension == u".cfx") {
                CreateEffectObject(record, false, false);
                return;
            }
            if (edit && extension == u".psb") {
                CreateFrkObject(record, false, false);
                return;
            }
            // Outside edit mode, a building with far distance 0 becomes kept, so ReleaseObjects
            // puts its node back rather than deleting it.
            if (!edit && !record->keep && record->farDistance == 0.0f) record->keep = 1;
            SubmitRequest(MakeRequest(*record, kMeshKindObject, kBuildingPriority), useLoader);
            return;
        case kMeshObject:
            if (!edit && !record->keep && record->farDistance == 0.0f) record->keep = 1;
            SubmitRequest(MakeRequest(*record, kMeshKindObject, kMeshObjectPriority), useLoader);
            return;
        case kKeptEffect:
        case kOneShotEffect:
            // The two extension checks are independent, so any other extension creates nothing.
            // Type 11 plays once; type 5 may get the always-update rule.
            if (extension == u".cfx") CreateEffectObject(record, type == kOneShotEffect, type == kKeptEffect);
            if (extension == u".psb") CreateFrkObject(record, type == kOneShotEffect, type == kKeptEffect);
            return;
        case kSound:
        case kMarker: {
            // A sound registers with the manager's environment sounds; in edit mode it shows a
            // marker too, as a marker does.
            if (!edit) return;
            QelSceneNode* node = MakeObjectNode(*record);
            if (!node) return;
            node->SetRotationAxisAngle(kUp, record->yaw);
            node->SetScale(record->scale);
            node->SetZoneObjectValueRecursive(record->farDistance);
            node->Update(true, false);
            static_cast<QelPatchSceneNode*>(node)->m_nUserValue = record->userValue;
            InsertSceneNode(node);
            return;
        }
        // In edit mode a dummy loads as a mesh, synchronously. Otherwise it becomes a child of a
        // "DummyObj" node under the world scene's root, with its full rotation and uniform scale.
        // Since it never enters the patch tree, ReleaseObjects does not remove it.
        case kDummy: {
            if (edit) {
                SubmitRequest(MakeRequest(*record, kMeshKindObject, kMeshObjectPriority), false);
                return;
            }
            const QelRender* render = QelRender::GetInstance();
            // The world comes from the renderer's current world first, and from the scene
            // manager's owner only when that is missing.
            QelWorld* world = render ? render->GetCurrentWorld() : nullptr;
            if (!world && m_pSceneMgr) world = m_pSceneMgr->GetOwner();
            QelSceneMgr* scene = world ? world->GetSceneMgr() : nullptr;
            if (!scene) return;
            QelNode* dummies = scene->GetRoot()->CreateChildNode(u"DummyObj", {0.0f, 0.0f, 0.0f},
                                                                 {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f});
            const float* q = record->rotation;
            const float s = record->scale;
            auto* node = dynamic_cast<QelSceneNode*>(
                dummies ? dummies->CreateChildNode(record->name, {record->position[0], record->position[1], record->position[2]},
                                                   {q[0], q[1], q[2], q[3]}, {s, s, s})
                        : nullptr);
            if (node) node->SetZoneObjectValueRecursive(record->farDistance);
            return;
        }
        default: {
            QelSceneNode* node = MakeObjectNode(*record);
            if (!node) return;
            node->SetRotationAxisAngle(kUp, record->yaw);
            node->SetScale(record->scale);
            node->Update(true, false);
            static_cast<QelPatchSceneNode*>(node)->m_nUserValue = record->userValue;
            node->SetZoneObjectValueRecursive(record->farDistance);
            InsertSceneNode(node);
            return;
        }
    }
}

// Makes an effect, attaches it to a new node of object kind 15, starts it and inserts the node. A
// one-shot effect turns by yaw and scales the node; any other effect uses its rotation and scales
// the effect root instead. One-shots are stored by node name in m_OneShotEffects at slot
// m_nOneShotCount, which Frk one-shots also advance. Others stay in m_KeptEffects until
// ReleaseObjects.
void QelPatch::CreateEffectObject(QelPatchObjInfo* record, bool oneShot, bool alwaysUpdateRule) {
    QelFxManager* manager = QelFxManager::GetInstance();
    QelFxEffectPtr effect(manager ? manager->CreateEffect(record->file) : nullptr);
    if (!effect) return;
    auto* node = static_cast<QelPatchSceneNode*>(MakeObjectNode(*record));
    if (!node) return;
    // The always-update flag is set only for this one file, and only when the type is kKeptEffect.
    if (alwaysUpdateRule && record->file == u"ef_bg_custom_warf.cfx") node->m_bAlwaysUpdate = 1;
    TurnEffectNode(node, record, oneShot);
    if (oneShot) node->SetScale(record->scale);
    node->SetZoneObjectValueRecursive(record->farDistance);
    node->m_nUserValue = record->userValue;
    node->m_nObjKind = 15;
    effect->Attach(node);
    if (!oneShot)
        if (QelFxSceneNode* root = effect->GetRoot()) root->SetUniformScale(record->scale);
    effect->Start();
    node->Update(true, false);
    if (oneShot)
        m_OneShotEffects[m_nOneShotCount++] = OneShotEffect{node->GetName(), std::move(effect)};
    else
        m_KeptEffects.push_back(std::move(effect));
    InsertSceneNode(node);
}

// Retires at most the first stopped one-shot effect: it is detached, its entry erased, then its
// node is removed by name from the tree and deleted. The name is copied before the erase destroys
// the entry, and the loop returns at once so the erased iterator is never advanced.
void QelPatch::RetireOneShotEffect() {
    for (auto it = m_OneShotEffects.begin(); it != m_OneShotEffects.end(); ++it) {
        if (!it->second.effect->IsStopped()) continue;
        it->second.effect->Detach();
        const MoString name = it->second.nodeName;
        m_OneShotEffects.erase(it);  // releases and deletes the effect
        if (m_pNodeTree) delete m_pNodeTree->RemoveObject(name);
        return;
    }
}

// The Frk node is registered as one-shot or kept before the scene node is made. Unlike an effect,
// the node is scaled in both modes. The file name is converted to a narrow string for the Frk
// manager.
void QelPatch::CreateFrkObject(QelPatchObjInfo* record, bool oneShot, bool alwaysUpdateRule) {
    FrkMgr* manager = FrkMgr::GetInstance();
    QelFrkNode* frk = manager ? manager->CreateFrkNode(WideToAnsiTls(record->file.c_str())) : nullptr;
    if (!frk) return;
    if (oneShot)
        m_OneShotFrkEffects[m_nOneShotCount++] = OneShotFrkEffect{record->name, frk};
    else
        m_KeptFrkEffects.push_back(frk);
    auto* node = static_cast<QelPatchSceneNode*>(MakeObjectNode(*record));
    if (!node) return;
    if (alwaysUpdateRule && frk->m_strEffectName == u"ef_bg_custom_warf.psb") node->m_bAlwaysUpdate = 1;
    TurnEffectNode(node, record, oneShot);
    node->SetScale(record->scale);
    node->SetZoneObjectValueRecursive(record->farDistance);
    node->m_nUserValue = record->userValue;
    node->m_nObjKind = 15;
    frk->Attach(node);
    frk->Play();
    node->Update(true, false);
    InsertSceneNode(node);
}

// Retires the first inactive one-shot Frk node, then deletes its patch node by name; it stops
// after one, as RetireOneShotEffect does.
void QelPatch::RetireOneShotFrkEffect() {
    for (auto it = m_OneShotFrkEffects.begin(); it != m_OneShotFrkEffects.end(); ++it) {
        if (!it->second.node->IsInactive()) continue;
        delete it->second.node;  // its effect through the Frk manager; it leaves its parent
        const MoString name = it->second.nodeName;
        m_OneShotFrkEffects.erase(it);
        if (m_pNodeTree) delete m_pNodeTree->RemoveObject(name);
        return;
    }
}

// ---- Nodes -------------------------------------------------------------------------------------

void QelPatch::QueueNode(QelSceneNode* node) {
    m_NodeQueue.Push(node);
    // The flag tells the patch that queued nodes are waiting for ProcessNodeQueue, which clears
    // it.
    m_bNodesPending = 1;
}

// Null on an empty queue, which ends the draining loop in CreateObjects.
QelSceneNode* QelPatch::PopNode() { return m_NodeQueue.Empty() ? nullptr : m_NodeQueue.Pop(); }

// Needs m_pNodeTree, which InsertSceneNode checks first. The patch box is the node tree's bound
// (its root's when there is one) merged with the terrain box. The carrier node and the scene
// manager's patch tree are then updated from it.
void QelPatch::RefreshBounds() {
    m_pNodeTree->UpdateBound();
    QelAABB bounds = m_pNodeTree->GetRoot() ? m_pNodeTree->GetRoot()->GetBound() : m_pNodeTree->GetBound();
    bounds.Merge(m_TerrainBounds);
    m_BoundBox = bounds;
    if (QelSceneNode* carrier = QelEntity::GetOwner()) carrier->Update(true, true);
    if (m_pSceneMgr)
        if (QelQuadTree* patches = m_pSceneMgr->GetPatchTree()) patches->UpdateBound();
}

// Ownership of node passes here: it ends up in the patch tree, with the scene manager, or deleted.
// A kept terrain-object node is linked to its record through keptNode.
void QelPatch::InsertSceneNode(QelSceneNode* node) {
    if (!node) return;
    if (!m_pNodeTree) {
        // Without a tree nobody would own the node.
        delete node;
        return;
    }
    node->Update(true, true);
    auto* object = node->GetNodeType() == QelNode::kNodeTerrainObject ? static_cast<QelPatchSceneNode*>(node) : nullptr;
    QelPatchObjInfo* record = nullptr;
    if (object && object->m_bKeep) {
        const auto found = m_Objects.find(node->GetName());
        if (found == m_Objects.end()) {
            QelLogPrintf(u"[QelPatch::InsertSceneNode] Unknown Keep Object : %s\n", node->GetName());
        } else {
            record = &found->second;
            record->keptNode = node;
        }
        // For example, a kept node with zone value 300, no pick geometry, no LOD entries and type
        // 2 goes to the scene manager and its record is erased. With zone value 0 it stays in the
        // patch.
        const bool staysHere = node->GetZoneObjectValue() == 0.0f || QelHasPickGeometry(node) ||
                               QelHasLodEntries(node) || (record && record->type == kMeshObject);
        if (!staysHere && m_pSceneMgr) {
            if (record) m_Objects.erase(found);
            m_pSceneMgr->AddObjectNode(node);
            return;
        }
    }
    // A negative result means the tree refused the node; the record's link is cleared before the
    // node is deleted.
    if (m_pNodeTree->AddObject(node) < 0) {
        // A second node of one name: the tree keeps the first.
        QelLogPrintf(u"[QelPatch::InsertSceneNode] %s is held already; the new node is dropped", node->GetName());
        if (record && record->keptNode == node) record->keptNode = nullptr;
        delete node;
        return;
    }
    RefreshBounds();
}

// Drains the queue on the main thread; before the patch is loaded, nodes just wait. Once ready,
// the last-use tick is refreshed.
void QelPatch::ProcessNodeQueue() {
    if (!m_bLoaded) return;
    while (!m_NodeQueue.Empty()) InsertSceneNode(m_NodeQueue.Pop());
    m_bNodesPending = 0;
    if (!IsReady()) return;
    m_dwLastUse = plat::GetTickCount();
    // At most one stopped one-shot effect of each kind leaves a frame.
    RetireOneShotEffect();
    RetireOneShotFrkEffect();
}

// Kept nodes are pulled out before DeleteAllObjects so they survive, then added back. Records
// without a kept node are marked uncreated so CreateObjects can make them again. The pick and LOD
// name lists are rebuilt from kept nodes alone. Sound records ask the scene manager to drop their
// environment sound by handle.
void QelPatch::ReleaseObjects() {
    if (!m_bObjectsCreated) return;
    m_KeptEffects.clear();  // each detached, released and deleted
    for (QelFrkNode* node : m_KeptFrkEffects) delete node;
    m_KeptFrkEffects.clear();
    m_PickNodeNames.clear();
    m_LodNodeNames.clear();
    // The collision objects of the nodes that go are deleted after them.
    const std::vector<CollisionObject> collision = TakeTreeNodeCollision();
    if (m_pNodeTree) {
        for (auto& [name, record] : m_Objects)
            if (record.keep && record.keptNode) m_pNodeTree->RemoveObject(name);
        m_pNodeTree->DeleteAllObjects();
    }
    for (auto& [name, record] : m_Objects) {
        if (record.type == kSound && m_pSceneMgr)
            m_pSceneMgr->RemoveEnvSound(reinterpret_cast<QelSceneNode*>(record.handle));
        if (record.keep && record.keptNode) {
            if (QelHasPickGeometry(record.keptNode)) m_PickNodeNames.push_back(name);
            if (QelHasLodEntries(record.keptNode)) m_LodNodeNames.push_back(name);
            // A kept node the tree refuses is deleted, and its record is reset so the object is
            // created again.
            if (m_pNodeTree && m_pNodeTree->AddObject(record.keptNode) < 0) {
                delete record.keptNode;
                record.keptNode = nullptr;
                record.created = 0;
            }
        } else {
            record.created = 0;
        }
    }
    m_bObjectsCreated = 0;
}

// Removes kept nodes completely: each leaves the tree, loses its children and is deleted. keep is
// cleared so a later release treats the record as ordinary.
void QelPatch::ReleaseKeptNodes() {
    for (auto& [name, record] : m_Objects) {
        if (!record.keep) continue;
        if (QelSceneNode* node = record.keptNode) {
            if (m_pNodeTree) m_pNodeTree->RemoveObject(name);
            node->DeleteAllChildNodes();
            delete node;
        }
        record.keptNode = nullptr;
        record.created = 0;
        record.keep = 0;
    }
}

// Runs once per release round, guarded by m_bObjectsCreated. Through the loader, nodes arrive
// later through PostBGLoading and ProcessNodeQueue. Without it, requests run at once and the nodes
// they queue are inserted here.
void QelPatch::CreateObjects(bool useLoader) {
    if (!m_pSceneMgr || !m_pSceneMgr->m_bCreatePatchObjects || m_bObjectsCreated) return;
    for (auto& [name, record] : m_Objects) CreateObject(&record, useLoader);
    if (!useLoader)
        while (QelSceneNode* node = PopNode()) InsertSceneNode(node);
    m_bObjectsCreated = 1;
}

// Creates, through the loader, only the records still uncreated that have a non-zero far distance.
void QelPatch::CreatePendingObjects() {
    QelAutoLock lock(m_csLoad, kSite, __LINE__);
    for (auto& [name, record] : m_Objects)
        if (!record.created && record.farDistance != 0.0f) CreateObject(&record, true);
}

// ---- The loader's answer -------------------------------------------------------------------------

void QelPatch::PostBGLoading(QelRscEvent* event) {
    // Builds a node from the loader's answer and queues it; insertion waits for ProcessNodeQueue.
    // Whatever the kind, the node takes its colour from the offset, its position, the yaw, the
    // zone value, the scale, the user number, the entity tag by kind, and the type-14 flag.
    QelAutoLock lock(m_csLoad, kSite, __LINE__);
    auto* request = dynamic_cast<QelBGEntity*>(event);
    if (!request || !m_pSceneMgr) return;
    auto* node = new (std::nothrow) QelPatchSceneNode(request->GetName(), m_pSceneMgr);
    if (!node) {
        LogFailedNew(3470, u"QelPatchSceneNode");
        return;
    }
    const int32_t kind = request->GetMeshKind();
    const QelBGEntity::Placement& placement = request->GetPlacement();
    const QelBGEntity::UserFields& user = request->GetUserFields();
    switch (kind) {
        // Kinds 1 and 2 are meshes: the answer's first and second names give the attach bone and
        // the animation.
        case 1:
        case kMeshKindObject:
            // The bone, then the model (once mesh entities load from files), then the
            // animation, restarted; what the node then holds decides the lists.
            if (const auto* mesh = dynamic_cast<const QelBGMesh*>(request)) {
                if (!mesh->m_strFirstName.empty()) node->AttachBone(mesh->m_strFirstName);
                if (!mesh->m_strSecondName.empty())
                    if (QelAnimController* animation = node->GetAnimController())
                        if (animation->LoadAndPlay(mesh->m_strSecondName, true)) animation->Play();
            }
            if (QelHasPickGeometry(node)) {
                m_bHasPickNodes = 1;
                m_PickNodeNames.push_back(node->GetName());
            }
            if (QelHasLodEntries(node)) {
                m_bHasLodNodes = 1;
                m_LodNodeNames.push_back(node->GetName());
            }
            // Bit 0 of the flags carries the record's keep value, set in MakeRequest.
            if (placement.flags & 1) node->m_bKeep = 1;
            break;
        // An entity that the node refuses is deleted here.
        case 3:
        case 6:
        case 9:
            // The creator's entity rides in the creator value.
            if (auto* entity = reinterpret_cast<QelEntity*>(request->GetCreatorValue()))
                if (!node->AttachEntity(entity, true)) delete entity;
            break;
        case kMeshKindTree: {
            const MoString extension = Extension(request->GetFileName());
            // user.data is the record's handle, which MakeRequest stored.
            if (extension == u".srt" || extension == u".spt") MakeTreeCollision(node, user.data);
            break;
        }
        default:
            // Grass (".srt": the vegetation renderer's): the node stands for it and holds nothing.
            break;
    }
    const float* position = request->GetPosition();
    m_pSceneMgr->SetNodeColour(node, placement.offset);
    node->SetPosition(position[0], position[1], position[2]);
    // The yaw is applied first; a non-identity rotation then replaces it.
    node->SetRotationAxisAngle(kUp, placement.angle);
    node->SetZoneObjectValueRecursive(user.value);
    if (!IsIdentity(placement.rotation))
        node->SetRotation({placement.rotation[0], placement.rotation[1], placement.rotation[2], placement.rotation[3]});
    node->SetScale(placement.scale);
    node->m_nUserValue = uint32_t(user.number);
    node->SetEntityTagRecursive(kind);
    node->m_bType14 = user.flag;
    QueueNode(node);
}

// Turns up to 12 of the tree's collision shapes into box entities on the node. When both centres
// are equal the shape is a sphere, giving a cube of half-size r. Otherwise the box runs from a - r
// to (a.x + r, b.y + r, a.z + r). For example, a = (0, 0, 0), b = (0, 4, 0), r = 1 gives low (-1,
// -1, -1) and high (1, 5, 1). In each corner, bit 0 picks x, bit 1 picks z, and k >= 4 picks the
// high y.
void QelPatch::MakeTreeCollision(QelSceneNode* node, uint64_t handle) {
    if (handle == 0 || !m_pSceneMgr) return;
    QelWorld* world = m_pSceneMgr->GetOwner();
    Dendra::CDendraRenderer* trees = world ? world->GetDendraRenderer() : nullptr;
    std::vector<Dendra::CCore::SCollisionObject> shapes;
    if (!trees || !trees->CopyTreeCollision(uintptr_t(handle), &shapes)) return;
    const size_t count = std::min<size_t>(shapes.size(), kMaxTreeCollisionBoxes);
    for (size_t i = 0; i < count; ++i) {
        const Dendra::CCore::SCollisionObject& shape = shapes[i];
        const float r = shape.m_fRadius;
        const float* a = shape.m_afCenter1;
        const float* b = shape.m_afCenter2;
        const bool sphere = a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
        const Vector3 low{a[0] - r, a[1] - r, a[2] - r};
        const Vector3 high = sphere ? Vector3{a[0] + r, a[1] + r, a[2] + r} : Vector3{a[0] + r, b[1] + r, a[2] + r};
        Vector3 corners[8];
        for (int k = 0; k < 8; ++k)
            corners[k] = {(k & 1) ? high.x : low.x, k >= 4 ? high.y : low.y, (k & 2) ? high.z : low.z};
        // The box stays in the node's frame: the entity's world box follows the node's matrix.
        QelOBB box;
        QelOBB::FitPoints(corners, &box);
        // Both objects are held by unique_ptr until they are handed over, so any early continue
        // frees them.
        std::unique_ptr<QelMeshEntity> entity(QelMeshFactory::CreateMeshEntity(0, kTreeCollisionKind));
        auto object = std::unique_ptr<QelExportedMesh>(new (std::nothrow) QelExportedMesh);
        if (!entity || !object) {
            LogFailedNew(3660, u"TREECOLENTITY");
            continue;
        }
        const int32_t index = int32_t(i);
        entity->SetName(FormatString(u"TREECOLENTITY_%d", index));
        object->kind = 2;
        object->name = FormatString(u"TREECOLMESHNODE_%d", index);
        object->obb = box;
        object->aabb = QelAABB(low, high);
        // An entity that refuses the object is still attached, without it.
        const bool held = entity->AttachMeshNodeData(object.get(), false, nullptr);
        // The mesh object is stored in m_CollisionObjects under the node's name so it outlives the
        // entity that refers to it. It is popped again if the node refuses the entity.
        if (held) m_CollisionObjects.push_back({node->GetName(), std::move(object)});
        if (!node->AttachEntity(entity.get(), true)) {
            if (held) m_CollisionObjects.pop_back();
            continue;
        }
        // The node now owns the entity.
        entity.release();
    }
}

// Entries are moved out only when their node is found in the tree and is not kept; all others
// stay. The caller decides when the returned objects are destroyed.
std::vector<QelPatch::CollisionObject> QelPatch::TakeTreeNodeCollision() {
    // Only the objects of nodes the node tree holds go with it; queued and kept nodes keep
    // theirs.
    std::vector<CollisionObject> taken;
    if (!m_pNodeTree) return taken;
    for (auto it = m_CollisionObjects.begin(); it != m_CollisionObjects.end();) {
        auto record = m_Objects.find(it->nodeName);
        const bool kept = record != m_Objects.end() && record->second.keep && record->second.keptNode;
        if (!kept && m_pNodeTree->FindObject(it->nodeName)) {
            taken.push_back(std::move(*it));
            it = m_CollisionObjects.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

// ---- Pick nodes --------------------------------------------------------------------------------

void QelPatch::CollectPickNodes(std::vector<QelSceneNode*>* out) {
    // Keeps only names whose node is still in the tree and still has pick geometry. A node already
    // in *out is not added again, since a name can be listed more than once.
    if (!m_pNodeTree) return;
    for (const MoString& name : m_PickNodeNames) {
        QelSceneNode* node = m_pNodeTree->FindObject(name);
        if (!node || !QelHasPickGeometry(node)) continue;
        if (std::find(out->begin(), out->end(), node) == out->end()) out->push_back(node);
    }
}

// Limited to this patch's pick nodes, in mode 0.
void QelPatch::PickObjects(QelPickRecord* records, uint32_t* count, const Vector3& origin, const Vector3& direction) {
    std::vector<QelSceneNode*> nodes;
    CollectPickNodes(&nodes);
    if (!nodes.empty() && m_pSceneMgr) m_pSceneMgr->PickObjectCandidates(direction, origin, nodes, records, count, 0);
}

// The candidates come from the scene manager along the ray, not from this patch's list. mode is
// passed through: 0 for the layer lists, 1 for the highest surface.
void QelPatch::RayPickObjects(QelPickRecord* records, uint32_t* count, const Vector3& origin,
                              const Vector3& direction, int32_t mode) {
    if (!m_pSceneMgr) return;
    std::vector<QelSceneNode*> nodes;
    m_pSceneMgr->CollectPatchPickNodes(direction, origin, &nodes);
    if (!nodes.empty()) m_pSceneMgr->PickObjectCandidates(direction, origin, nodes, records, count, mode);
}
