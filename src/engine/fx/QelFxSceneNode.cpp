/*
 * Drives a tree of effect nodes. Play-state changes fan out to the node's timing group, its
 * animation, its effect controllers and its children. Each frame the culling pass advances the
 * effect before the node's entities are queued or collected. A chunked record loads and saves the
 * node's settings, mesh records, controllers and attached nodes. Controllers write into
 * m_Settings, and its material form is pushed to the mesh entities. MarkAsEffectRoot creates the
 * timing group, and timing controllers join it through AddToTimingGroup on the root.
 */
#include "engine/fx/QelFxSceneNode.h"

#include <algorithm>

#include "engine/anim/QelAnimController.h"
#include "engine/camera/QelCamera.h"
#include "engine/fx/QelFxMeshController.h"
#include "engine/fx/QelFxParticleController.h"
#include "engine/mesh/QelMeshData.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderQueue.h"
#include "engine/scene/IntersectRayBoxes.h"
#include "platform/crt/Random.h"

using namespace qelmath;

namespace {
// An error text equal to this on entry makes ApplyMeshRecord pass over a file that fails to load
// instead of stopping.
constexpr char16_t kSkip[] = u"skip";

bool IsSkip(const MoString* error) { return error && *error == kSkip; }

// Gives null for a missing node or for one whose type IsEffectType rejects, so the recursive walks
// below descend only into effect nodes.
QelFxSceneNode* AsFx(QelNode* node) {
    return node && QelFxSceneNode::IsEffectType(node->GetNodeType()) ? static_cast<QelFxSceneNode*>(node) : nullptr;
}
}  // namespace

// Flattens the settings into the material the mesh entities take: the three colour channels,
// alpha, the blend and op values, and the two uv values.
QelFxMaterial QelFxRenderSettings::ToMaterial() const {
    QelFxMaterial m;
    m.r = colour[0];
    m.g = colour[1];
    m.b = colour[2];
    m.a = alpha;
    m.srcBlend = srcBlend;
    m.destBlend = destBlend;
    m.colorOp = colorOp;
    m.alphaOp = alphaOp;
    m.u = uv[0];
    m.v = uv[1];
    return m;
}

// Both back-pointers are set here, before any controller is loaded into this node.
QelFxSceneNode::QelFxSceneNode(const MoString& name, QelSceneMgr* owner) : QelSceneNode(name, owner) {
    m_Settings.owner = this;
    m_pPoolOwner = this;
}

QelFxSceneNode::~QelFxSceneNode() {
    // Controllers write into this node: they go before its fields do.
    QelFxControllerPool::Clear();
    // The timing group goes next, then the attached nodes, which this node holds as raw owning
    // pointers.
    m_pTimingGroup.reset();
    for (auto& [name, node] : m_AttachedNodes) delete node;
    m_AttachedNodes.clear();
}

// ---- Play state ----

void QelFxSceneNode::Start() {
    // Changes only this node's state and timing group; Play adds the animation, the controllers
    // and the children.
    m_nPlayState = kPlaying;
    if (m_pTimingGroup) m_pTimingGroup->Start();
}

void QelFxSceneNode::PlayStateStop() {
    m_nPlayState = kStopped;
    if (m_pTimingGroup) m_pTimingGroup->Stop();
}

void QelFxSceneNode::Pause() {
    m_nPlayState = kPaused;
    if (m_pTimingGroup) m_pTimingGroup->Pause();
}

// Starts this node, its animation, every controller, and each child that is not a base node. A
// scene child also has its own animation played before its Play call.
void QelFxSceneNode::Play() {
    Start();
    if (QelAnimController* anim = FindAnimController()) anim->Play();
    for (size_t i = 0; i < m_Controllers.size(); ++i) m_Controllers[i]->Start();
    for (auto& [name, child] : GetChildMap()) {
        if (!child) continue;
        if (child->GetNodeType() == kNodeScene)
            if (QelAnimController* anim = static_cast<QelSceneNode*>(child)->FindAnimController()) anim->Play();
        if (child->GetNodeType() != kNodeBase) child->Play();
    }
}

// Mirrors Play: the same parts, stopped in the same order.
void QelFxSceneNode::Stop() {
    PlayStateStop();
    if (QelAnimController* anim = FindAnimController()) anim->Stop();
    for (size_t i = 0; i < m_Controllers.size(); ++i) m_Controllers[i]->Stop();
    for (auto& [name, child] : GetChildMap()) {
        if (!child) continue;
        if (child->GetNodeType() == kNodeScene)
            if (QelAnimController* anim = static_cast<QelSceneNode*>(child)->FindAnimController()) anim->Stop();
        if (child->GetNodeType() != kNodeBase) child->Stop();
    }
}

// Pauses the node and its controllers and leaves the animation and the children as they are.
void QelFxSceneNode::Finish() {
    Pause();
    for (size_t i = 0; i < m_Controllers.size(); ++i) m_Controllers[i]->Pause();
}

// Puts the node in the ending state and stops its timing, animation and controllers. It then ends
// effect children and skips bones; other scene children only have their animation stopped.
void QelFxSceneNode::End() {
    m_nPlayState = kEnding;
    if (m_pTimingGroup) m_pTimingGroup->Stop();
    if (QelAnimController* anim = FindAnimController()) anim->Stop();
    for (size_t i = 0; i < m_Controllers.size(); ++i) m_Controllers[i]->Stop();
    for (auto& [name, child] : GetChildMap()) {
        if (!child) continue;
        if (child->GetNodeType() == kNodeScene)
            if (QelAnimController* anim = static_cast<QelSceneNode*>(child)->FindAnimController()) anim->Stop();
        if (child->GetNodeType() == kNodeBone) continue;
        if (QelFxSceneNode* fx = AsFx(child))
            fx->End();
    }
}

// Changes only the state and the timing group; UpdateEffect later stops the node once it has
// entities.
void QelFxSceneNode::BeginEnd() {
    m_nPlayState = kEnding;
    if (m_pTimingGroup) m_pTimingGroup->Stop();
}

// The flag marks a node made for a mesh, so SaveChildren writes that node's children but not the
// node itself.
QelNode* QelFxSceneNode::CreateNode(const MoString& name) {
    auto* node = new QelFxSceneNode(name, GetOwner());
    node->m_bMeshNode = true;
    return node;
}

// ---- Per frame ----

void QelFxSceneNode::UpdateEffect() {
    // Without a renderer the frame time is zero, so the controllers do not advance.
    const QelRender* render = QelRender::GetInstance();
    UpdateEffect(render ? render->GetElapsedTime() : 0.0f);
}

void QelFxSceneNode::UpdateEffect(float frameSeconds) {
    // The root's own group runs its timing controllers; its list of groups holds only the
    // groups that were activated, so walking that list would leave a started effect's
    // timing keys unfired.
    if (m_pTimingGroup) m_pTimingGroup->Update(frameSeconds * 30.0f);
    UpdateControllers();
    // Frame seconds times 30 is the tick count the controllers take; 0.1 s gives 3 ticks. A result
    // flag asking to stop the owner stops this whole node, its animation and its children.
    const uint32_t result = QelFxControllerPool::Update(frameSeconds * 30.0f);
    if (result & (QelFxIController::kTexStopOwner | QelFxIController::kStopOwner)) Stop();
    // The state first: counting the entities takes the node's lock.
    if (m_nPlayState == kEnding && GetEntityCount() > 0) Stop();
    // The entities keep a copy of the settings: hand them the frame's values.
    if (!m_MeshEntities.empty() || m_bMeshAttached) ApplyRenderSettings();
}

// Advances the animation. Once its whole layer has ended and the node is not kept running, it
// stops the effect: the parent when that is an effect scene node, otherwise this node and its
// animation.
void QelFxSceneNode::UpdateControllers() {
    QelAnimController* anim = FindAnimController();
    if (!anim) return;
    anim->Update();
    if (!anim->GetLayer(QelAnimController::kWholeLayer).ended || m_bKeepRunning) return;
    QelNode* parent = GetParent();
    if (parent && parent->GetNodeType() == kNodeFxScene) {
        parent->Stop();
    } else {
        anim->Stop();
        Stop();
    }
}

// Shared by queue submission and set collection. A stopped or hidden node gives false, and callers
// then skip its children too. The whole-node cull is tested only when clipState says the parent
// intersects the view.
bool QelFxSceneNode::CollectInto(QelCamera* camera, QelRenderQueue* queue, QelEntitySet* entities, int32_t clipState) {
    if (m_nPlayState == kStopped || !IsVisible()) return false;
    if (IsCulled() && clipState == QelCamera::kIntersecting && camera &&
        camera->CullAABB(GetBoundingBox()) == QelCamera::kOutside)
        return false;
    // The effect advances only for nodes that passed the checks above, so hidden or culled effects
    // do not run.
    UpdateEffect();
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : GetEntities()) {
        if (!entity) continue;
        const int32_t kind = entity->GetType();
        // Entities of type 15 skip the enabled check, the type check and the per-entity culling,
        // and are always added.
        if (kind != 15) {
            if (!entity->IsEnabled() || kind == kEntityKind9) continue;
            // Each entity is culled on its own only when collecting into a set, not when
            // submitting to the queue.
            if (entities && clipState == QelCamera::kIntersecting && camera &&
                camera->CullAABB(*entity->GetBoundBox()) == QelCamera::kOutside)
                continue;
        }
        // A set takes precedence over the queue; with neither one, the entity is skipped.
        if (entities)
            entities->insert(entity);
        else if (queue)
            queue->AddEntity(entity, camera, 1);
    }
    return true;
}

// The queue-only form of CollectInto.
bool QelFxSceneNode::CullAndSubmit(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) {
    return CollectInto(camera, queue, nullptr, clipState);
}

void QelFxSceneNode::RunUpdateJob(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) {
    if (!CullAndSubmit(camera, queue, clipState)) return;
    // Copied first: a timing action may add or remove children while the walk runs.
    std::vector<QelNode*> children;
    {
        Lock lock(*this, __FILE__, __LINE__);
        for (auto& [name, child] : GetChildMap())
            if (child) children.push_back(child);
    }
    // Children are walked after the lock is released.
    for (QelNode* child : children) child->RunUpdateJob(camera, queue, clipState);
}

// Unlike RunUpdateJob, this copies the children without taking the lock.
void QelFxSceneNode::CollectEntities(QelCamera* camera, QelEntitySet* entities, int32_t clipState) {
    if (!CollectInto(camera, nullptr, entities, clipState)) return;
    std::vector<QelNode*> children;
    for (auto& [name, child] : GetChildMap())
        if (child) children.push_back(child);
    for (QelNode* child : children) child->CollectEntities(camera, entities, clipState);
}

// Rejects on the bounding box first. It then tries the node's own collision boxes and its own
// entities, returning this node for either. Last come the drawable children, and the first child
// that reports a hit is returned.
QelNode* QelFxSceneNode::PickRay(const Vector3& origin, const Vector3& direction, float* distance) {
    const QelAABB& box = GetBoundingBox();
    if (!plat::d3dx::BoxBoundProbe(&box.GetMin(), &box.GetMax(), &origin, &direction)) return nullptr;
    if (!GetCollisionBoxes().empty() && IntersectRayBoxes(this, origin, direction, distance)) return this;
    for (auto& [name, entity] : GetEntities())
        if (entity && entity->PickRay(origin, direction, distance)) return this;
    for (auto& [name, child] : GetChildMap())
        if (child && IsDrawableType(child->GetNodeType()))
            if (QelNode* hit = child->PickRay(origin, direction, distance)) return hit;
    return nullptr;
}

// Collision boxes, when present, decide the result alone. Otherwise the box probe gates a search
// of the drawable children, and the node's own entities are not tested.
bool QelFxSceneNode::IntersectRay(const Vector3& origin, const Vector3& direction, float* distance) {
    if (!GetCollisionBoxes().empty()) return IntersectRayBoxes(this, origin, direction, distance);
    const QelAABB& box = GetBoundingBox();
    if (!plat::d3dx::BoxBoundProbe(&box.GetMin(), &box.GetMax(), &origin, &direction)) return false;
    for (auto& [name, child] : GetChildMap())
        if (child && IsDrawableType(child->GetNodeType()) && child->IntersectRay(origin, direction, distance))
            return true;
    return false;
}

// Rebuilt from empty out of the node's own entities plus its drawable or effect-scene children,
// with bones left out. UpdateCollisionBoxes then runs on the new box.
void QelFxSceneNode::RecalcBoundBox() {
    Lock lock(*this, __FILE__, __LINE__);
    m_BoundBox.SetEmpty();
    for (auto& [name, entity] : GetEntities())
        if (entity) m_BoundBox.Merge(*entity->GetBoundBox());
    for (auto& [name, child] : GetChildMap()) {
        if (!child || child->GetNodeType() == kNodeBone) continue;
        if (IsDrawableType(child->GetNodeType()) || child->GetNodeType() == kNodeFxScene)
            m_BoundBox.Merge(static_cast<QelSceneNode*>(child)->GetBoundingBox());
    }
    UpdateCollisionBoxes();
}

// Keeps m_MeshEntities free of duplicates, so ApplyRenderSettings sets each entity once.
void QelFxSceneNode::OnEntityCreated(QelEntity* entity) {
    QelSceneNode::OnEntityCreated(entity);
    if (entity && std::find(m_MeshEntities.begin(), m_MeshEntities.end(), entity) == m_MeshEntities.end())
        m_MeshEntities.push_back(entity);
}

// The children are gathered and the entities enabled under the lock; the children's SetVisible
// runs after the lock is released.
void QelFxSceneNode::SetVisible(bool on) {
    std::vector<QelNode*> children;
    {
        Lock lock(*this, __FILE__, __LINE__);
        for (auto& [name, child] : GetChildMap())
            if (child && IsDrawableType(child->GetNodeType())) children.push_back(child);
        for (auto& [name, entity] : GetEntities())
            if (entity) entity->SetEnabled(on);
    }
    for (QelNode* child : children)
        if (auto* scene = dynamic_cast<QelSceneNode*>(child)) scene->SetVisible(on);
    QelSceneNode::SetVisible(on);
}

// Makes one node per exported mesh: under this node when the record has no parent id, otherwise
// under the named child. A record whose parent is not found yet is skipped, so a record listed
// before its parent gets no node.
bool QelFxSceneNode::CreateMeshNodes(const QelRscHandle<QelMeshData>& mesh, bool attachToAnimation, MoString* error) {
    if (!mesh) return false;
    for (uint32_t i = 0; i < mesh->GetMeshCount(); ++i) {
        QelExportedMesh* record = mesh->GetMesh(uint16_t(i));
        if (!record) continue;
        QelNode* parent = record->parentId == QelExportedNode::kNoId ? this : FindChildNode(record->parentName);
        if (!parent) continue;
        QelNode* existing = parent->FindDirectChild(record->name);
        QelNode* made = nullptr;
        // An existing child of that name is reused; only a newly made node is deleted when a step
        // fails.
        if (!existing) {
            made = CreateNode(record->name);
            if (!parent->AddChild(made)) {
                delete made;
                continue;
            }
        }
        auto* child = dynamic_cast<QelSceneNode*>(existing ? existing : made);
        if (!child) continue;
        if (!AttachMeshEntity(child, error, record, this, kFxMeshFactory, 0, false)) {
            delete made;  // leaves its parent's map first
            return false;
        }
        child->SetBoneIndex(record->id);
        child->SetPosition(record->position);
        child->SetRotation(record->rotation);
        child->SetScale(record->scale);
        child->SetCulled(record->linksPerVertex == 0);
        QelOBB box;
        if (mesh->FindNamedBox(record->id, &box)) child->AddCollisionBox(box);
        // The animation binds the child under AnimationName of the record's name.
        if (attachToAnimation) GetAnimController()->AttachNode(AnimationName(record->name), child);
    }
    return true;
}

// An attached node walks its current entities; any other node uses the list built by
// OnEntityCreated. Only entities of types 16 and 17 are cast to mesh entities and given the
// material.
void QelFxSceneNode::ApplyRenderSettings() {
    const QelFxMaterial material = m_Settings.ToMaterial();
    if (m_bMeshAttached) {
        for (auto& [name, entity] : GetEntities()) {
            if (!entity) continue;
            const int32_t kind = entity->GetType();
            if (kind == 16 || kind == 17) static_cast<QelMeshEntity*>(entity)->SetFxRenderSettings(material);
        }
        return;
    }
    for (QelEntity* entity : m_MeshEntities) {
        const int32_t kind = entity->GetType();
        if (kind == 16 || kind == 17) static_cast<QelMeshEntity*>(entity)->SetFxRenderSettings(material);
    }
}

// ---- Tree queries ----

bool QelFxSceneNode::IsLooping() const {
    // True when this node or any effect descendant loops.
    if (m_Settings.loop) return true;
    for (auto& [name, child] : GetChildMap())
        if (const QelFxSceneNode* fx = AsFx(child); fx && fx->IsLooping()) return true;
    return false;
}

// Collects this node's controllers of the kind first, then each effect descendant's, depth first.
void QelFxSceneNode::CollectControllers(int32_t kind, std::vector<QelFxIController*>& out) const {
    CollectByKind(kind, out);
    for (auto& [name, child] : GetChildMap())
        if (const QelFxSceneNode* fx = AsFx(child)) fx->CollectControllers(kind, out);
}

// Scales the time of every controller in the effect subtree by value.
void QelFxSceneNode::SetControllerValue(float value) {
    for (auto& c : m_Controllers) c->ScaleTime(value);
    for (auto& [name, child] : GetChildMap())
        if (QelFxSceneNode* fx = AsFx(child)) fx->SetControllerValue(value);
}

// Sums what the effect children report; the node itself adds nothing.
uint32_t QelFxSceneNode::CountParticles() const {
    uint32_t n = 0;
    for (auto& [name, child] : GetChildMap())
        if (const QelFxSceneNode* fx = AsFx(child)) n += fx->CountParticles();
    return n;
}

// The effect scale takes only the x component.
void QelFxSceneNode::SetScale(float x, float y, float z) {
    QelNode::SetScale(Vector3{x, y, z});
    SetFxScale(x);
}

// Sets a uniform scale on any node and passes the same value as its effect node scale; a null node
// is ignored.
void QelNodeSetScaleAndFxScale(QelNode* node, float s) {
    if (!node) return;
    node->SetScale(QelNode::Vector3{s, s, s});
    node->SetFxNodeScale(s);
}

// The group is created only once, so a second call keeps the existing timing entries.
void QelFxSceneNode::MarkAsEffectRoot() {
    m_bRoot = true;
    if (!m_pTimingGroup) m_pTimingGroup = std::make_unique<QelFxPlayGroup>();
}

// Sets only the stored name; RestoreRootName also updates the parent names of the effect children.
void QelFxSceneNode::SetName(const MoString& name) { m_strName = name; }

void QelFxSceneNode::RestoreRootName(const MoString& name) {
    m_strName = name;
    for (auto& [key, child] : GetChildMap())
        if (QelFxSceneNode* fx = AsFx(child)) fx->m_strParentName = name;
}

// Does nothing unless the root has a timing group, which means MarkAsEffectRoot ran on it.
void QelFxSceneNode::AddToTimingGroup(QelFxSceneNode* root, QelFxNodeTimingController* controller) {
    if (!root || !root->m_pTimingGroup || !controller) return;
    root->m_pTimingGroup->AddEntry(controller);
}

// ---- The node record ----

namespace {
// A mesh controller of a node record, writing into the node's render settings.
template <class C>
QelFxIController* MeshOutput(float* target) {
    // Creates the controller and connects it to the settings field; the caller sets its owner and
    // appends it.
    auto* c = new C;
    c->ConnectValue(target);
    return c;
}
}  // namespace

// Returns 0 for a tag no controller claims, 1 on success, and -1 with error set when the
// controller fails to read. The controller is appended before Load runs, so it stays in the node
// even when reading fails.
int QelFxSceneNode::LoadController(uint32_t tag, QelFxChunkIn& in, MoString* error) {
    QelFxIController* c = nullptr;
    switch (tag) {
    case QelFxAlphaController::kTagOpen: {
        auto* a = new QelFxAlphaController;
        a->Connect(&m_Settings.alpha);
        c = a;
        break;
    }
    case QelFxMeshUVController::kTagOpen: c = MeshOutput<QelFxMeshUVController>(m_Settings.uv); break;
    case QelFxMeshColorController::kTagOpen: c = MeshOutput<QelFxMeshColorController>(m_Settings.colour); break;
    case QelFxMeshTexAniController::kTagOpen: c = MeshOutput<QelFxMeshTexAniController>(m_Settings.uv); break;
    // The timing controller connects to no settings field.
    case QelFxNodeTimingController::kTagOpen: c = new QelFxNodeTimingController; break;
    default: return 0;
    }
    c->m_pOwner = this;
    Append(c);
    if (!c->Load(in)) {
        // "QelFxAlphaController Load Error" and the like: the class's type name.
        if (error) *error = c->m_strTypeName + u" Load Error";
        return -1;
    }
    c->PostLoad();
    return 1;
}

// An empty mesh name, any empty animation name, or a record already applied returns true and does
// nothing. A failing step stops with its file name in error, unless error held "skip" on entry;
// the step is then passed over and the next one runs.
bool QelFxSceneNode::ApplyMeshRecord(const QelFxMeshRecord& record, MoString* error) {
    if (record.mesh.empty()) return true;
    for (const MoString& a : record.anims)
        if (a.empty()) return true;
    if (std::find(m_MeshRecords.begin(), m_MeshRecords.end(), record) != m_MeshRecords.end()) return true;
    const bool skip = IsSkip(error);
    auto fail = [&](const MoString& name) {
        if (error) *error = name;
        return skip;
    };
    if (!record.bone.empty()) {
        m_strBoneFile = record.bone;
        if (!AttachBone(record.bone) && !fail(record.bone)) return false;
    }
    if (!record.mesh.empty()) {
        MoString meshError;
        if (!LoadMeshEntity(record.mesh, true, kFxMeshFactory, 0, false, false, &meshError) && !fail(record.mesh))
            return false;
    }
    if (!record.anims.empty()) {
        const MoString& anim =
            record.anims.size() == 1 ? record.anims[0] : record.anims[size_t(plat::CrtRand()) % record.anims.size()];
        if (!GetAnimController()->LoadAndPlay(anim, m_Settings.loop != 0) && !fail(anim)) return false;
    }
    // The node updates before the record is stored and the settings are pushed to the new
    // entities.
    QelNode::Update(true, true);
    m_MeshRecords.push_back(record);
    ApplyRenderSettings();
    if (QelAnimController* anim = FindAnimController()) anim->GetLayer(QelAnimController::kWholeLayer).loop = m_Settings.loop;
    SetInheritRotation(m_Settings.followRotation != 0);
    return true;
}

// Reads all the nodes and mesh names first. It then loads each mesh and pairs every entity the
// mesh adds with the node of the same name, which becomes an attached node owned by this node.
bool QelFxSceneNode::LoadAttachBlock(QelFxChunkIn& in, MoString* error) {
    std::map<MoString, std::unique_ptr<QelFxSceneNode>> table;
    MoStringVector names;
    const bool ok = QelFxReadRecord(in, kTagAttachEnd, [&](const MoChunkHeader& h) {
        if (h.tag == kTagNode) {
            auto node = std::make_unique<QelFxSceneNode>(MoString(), GetOwner());
            if (!node->Load(in, error)) return -1;
            const MoString name = node->GetName();
            // Of several nodes with one name the last stays; the others go now.
            table[name] = std::move(node);
            return 1;
        }
        if (h.tag == kTagAttachMesh) {
            names.push_back(in.String());
            return 1;
        }
        return 0;
    });
    if (!ok) return false;
    for (const MoString& mesh : names) {
        // The entity names taken before the load show which entities this mesh added.
        std::vector<MoString> before;
        for (auto& [name, e] : GetEntities()) before.push_back(name);
        MoString meshError;
        // A failed mesh load is not an error here, and the mesh's name is still recorded for
        // saving.
        LoadMeshEntity(mesh, true, kFxMeshFactory, 0, false, false, &meshError);
        for (auto& [name, e] : GetEntities()) {
            if (std::find(before.begin(), before.end(), name) != before.end()) continue;
            auto it = table.find(name);
            if (it == table.end()) continue;
            QelFxSceneNode* node = it->second.release();
            table.erase(it);
            node->m_bMeshAttached = true;
            // The attached node draws through its parent's entity of that name.
            node->m_Settings.owner = node;
            if (QelEntity* entity = e; entity && (entity->GetType() == 16 || entity->GetType() == 17))
                static_cast<QelMeshEntity*>(entity)->SetFxRenderSettings(node->m_Settings.ToMaterial());
            auto old = m_AttachedNodes.find(name);
            // A node already attached under this name is deleted and replaced.
            if (old != m_AttachedNodes.end()) delete old->second;
            m_AttachedNodes[name] = node;
        }
        m_AttachedMeshNames.push_back(mesh);
    }
    // Nodes that matched no mesh are dropped with the table.
    return true;
}

// Reads tagged chunks until the end tag. A mesh record is built from the begin, bone, anim and
// file tags and applied only when the apply tag arrives, so their order matters. Any other tag
// goes to LoadController.
bool QelFxSceneNode::Load(QelFxChunkIn& in, MoString* error) {
    QelFxMeshRecord pending;
    return QelFxReadRecord(in, kTagEnd, [&](const MoChunkHeader& h) {
        uint8_t b = 0;
        switch (h.tag) {
        case kTagName: m_strName = in.String(); return 1;
        case kTagParent: m_strParentName = in.String(); return 1;
        case kTagType: {
            // The stored type is read past and not used.
            uint32_t ignored = 0;
            in.Read(ignored);
            return 1;
        }
        case kTagRoot:
            if (in.Read(b)) m_bRoot = b != 0;
            return 1;
        case kTagDesc: m_strDesc = in.String(); return 1;
        case kTagMeshBegin: pending = QelFxMeshRecord(); return 1;
        case kTagMeshBone: pending.bone = in.String(); return 1;
        case kTagMeshAnim: pending.anims.push_back(in.String()); return 1;
        case kTagMeshFile: pending.mesh = in.String(); return 1;
        case kTagMeshApply: return ApplyMeshRecord(pending, error) ? 1 : -1;
        case kTagLoop:
            in.Read(m_Settings.loop);
            return 1;
        case kTagFollowRot:
            in.Read(m_Settings.followRotation);
            return 1;
        case kTagSrcBlend: in.Read(m_Settings.srcBlend); return 1;
        case kTagDestBlend: in.Read(m_Settings.destBlend); return 1;
        case kTagColorOp: in.Read(m_Settings.colorOp); return 1;
        case kTagAlphaOp: in.Read(m_Settings.alphaOp); return 1;
        case kTagAttachBlock: return LoadAttachBlock(in, error) ? 1 : -1;
        case kTagMeshAttached:
            if (in.Read(b)) m_bMeshAttached = b != 0;
            return 1;
        case kTagReservedByte: in.Read(m_Settings.bytes[2]); return 1;
        case kTagReservedA: in.Read(m_Settings.reservedA); return 1;
        case kTagReservedB:
            in.Read(m_Settings.reservedB);
            m_Settings.reservedB = 0;
            return 1;
        default: return LoadController(h.tag, in, error);
        }
    });
}

// Writes the tags Load reads. The loop flag comes from the animation's whole layer when there is
// an animation, so a loop change made there is saved.
void QelFxSceneNode::Save(QelFxChunkOut& out) {
    out.Marker(m_bRoot ? kTagRootNode : kTagNode);
    out.U32(kTagType, uint32_t(kNodeFxScene));
    out.String(kTagName, GetName());
    out.String(kTagParent, GetParent() ? GetParent()->GetName() : MoString());
    out.U8(kTagRoot, m_bRoot);
    out.String(kTagDesc, m_strDesc);
    uint8_t loop = m_Settings.loop;
    if (QelAnimController* anim = FindAnimController()) loop = anim->GetLayer(QelAnimController::kWholeLayer).loop;
    out.U8(kTagLoop, loop);
    out.U8(kTagReservedByte, m_Settings.bytes[2]);
    out.U8(kTagFollowRot, m_Settings.followRotation);
    out.U32(kTagReservedA, m_Settings.reservedA);
    out.U32(kTagReservedB, m_Settings.reservedB);
    out.U32(kTagSrcBlend, m_Settings.srcBlend);
    out.U32(kTagDestBlend, m_Settings.destBlend);
    out.U32(kTagColorOp, m_Settings.colorOp);
    out.U32(kTagAlphaOp, m_Settings.alphaOp);
    out.U8(kTagMeshAttached, m_bMeshAttached);
    // Each applied record is written as begin, bone, anims, file, apply, so loading replays
    // ApplyMeshRecord in the same order.
    for (const QelFxMeshRecord& r : m_MeshRecords) {
        out.Marker(kTagMeshBegin);
        out.String(kTagMeshBone, r.bone);
        for (const MoString& a : r.anims) out.String(kTagMeshAnim, a);
        out.String(kTagMeshFile, r.mesh);
        out.Marker(kTagMeshApply);
    }
    for (auto& c : m_Controllers) c->Save(out);
    if (!m_AttachedMeshNames.empty()) {
        out.Marker(kTagAttachBlock);
        for (const MoString& n : m_AttachedMeshNames) out.String(kTagAttachMesh, n);
        // Attached nodes follow the mesh names inside the block; LoadAttachBlock reads them all
        // back before matching them to the meshes' entities.
        for (auto& [name, node] : m_AttachedNodes) node->Save(out);
        out.Marker(kTagAttachEnd);
    }
    out.Marker(kTagEnd);
    // The children follow a node with meshes too: leaving them out lost the effect nodes
    // that hang under it (a timed child of a glowing mesh). Only what the mesh itself made
    // stays out of the file.
    SaveChildren(out);
}

void QelFxSceneNode::SaveChildren(QelFxChunkOut& out) const {
    // Name order: the child map keeps no order of its own.
    std::vector<QelFxSceneNode*> children;
    for (auto& [name, child] : GetChildMap())
        if (QelFxSceneNode* fx = AsFx(child)) children.push_back(fx);
    std::sort(children.begin(), children.end(),
              [](const QelFxSceneNode* a, const QelFxSceneNode* b) { return a->GetName() < b->GetName(); });
    for (QelFxSceneNode* fx : children) {
        // Recursing through a mesh-made node writes its effect children at this level without
        // writing the node itself.
        if (fx->m_bMeshNode)
            fx->SaveChildren(out);
        else
            fx->Save(out);
    }
}
