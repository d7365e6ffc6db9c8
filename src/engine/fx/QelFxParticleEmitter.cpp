/*
 * Runs a particle emitter scene node. Each effect update first runs the emitter's own controllers,
 * which write emission requests, counts, points and a position offset into fields wired to them.
 * It then spawns the requested particles as attached entities, each carrying an instance of every
 * per-particle template. Finally it updates each particle and deletes those its life rule kills.
 * The particle list is a cache that is rebuilt under the node lock whenever an attach or detach
 * bumps the change counter. For drawing, CullAndSubmit copies flags and settings into the render
 * entity, which builds the quads and joins the render queue.
 */
#include "engine/fx/QelFxParticleEmitter.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "engine/camera/QelCamera.h"
#include "engine/fx/QelFxMeshController.h"
#include "engine/fx/QelFxParticleController.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderQueue.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "platform/crt/Random.h"
#include "platform/time/Clock.h"

using namespace qelmath;

namespace {
// Load compares the caller's error string with this before a texture load fails. When they match,
// the failure is only reported and does not end the load.
constexpr char16_t kSkip[] = u"skip";

// Mode 0: a mortal particle dies once its age passes its life.
class QelFxLifeTimeRule : public QelFxParticleLifeRule {
public:
    // The ending flag plays no part in this mode.
    bool ShouldDie(const QelFxParticle& p, bool) const override { return !p.m_bImmortal && p.m_Draw.age > p.m_fLife; }
};

// Mode 1: a mortal particle dies when one of its controllers stopped, or by age once its
// emitter is ending.
class QelFxControllerLifeRule : public QelFxParticleLifeRule {
public:
    bool ShouldDie(const QelFxParticle& p, bool ending) const override {
        if (p.m_bImmortal) return false;
        // While ending, only age counts. Otherwise age is ignored and any stopped controller kills
        // the particle.
        if (ending) return p.m_Draw.age > p.m_fLife;
        for (const auto& c : p.m_Controllers.m_Controllers)
            if (c->m_nState == QelFxIController::kStopped) return true;
        return false;
    }
};

// a, or a value from a up to a + |b - a| drawn with the runtime's generator (0 to 32767;
// 1 / 32767 as the effects have always stored it).
float Sample(float a, float b) {
    if (a == b) return a;
    // For example, a = 1, b = 3 and a draw of 16383 give 1 + 16383 × 2 / 32767 ≈ 2.0. With b below
    // a, the value still lies above a.
    return a + float(plat::CrtRand()) * 3.0518509e-05f * std::fabs(b - a);
}

Vector3 Normalised(const Vector3& v) {
    Vector3 r;
    plat::d3dx::Vec3Normalize(&r, &v);
    return r;
}
}  // namespace

// The particle counter gives each spawned particle a unique name suffix. The render counter only
// counts CullAndSubmit calls.
std::atomic<uint32_t> QelFxParticleEmitter::s_nParticleCounter{0};
std::atomic<uint32_t> QelFxParticleEmitter::s_nRenderCounter{0};

// ---- The particle ----------------------------------------------------------------------------

void QelFxParticle::Start() {
    m_nState = kPlaying;
    for (auto& c : m_Controllers.m_Controllers) c->Start();
}

void QelFxParticle::Stop() {
    m_nState = kStopped;
    for (auto& c : m_Controllers.m_Controllers) c->Stop();
}

void QelFxParticle::Pause() {
    m_nState = kPaused;
    for (auto& c : m_Controllers.m_Controllers) c->Pause();
}

uint32_t QelFxParticle::Update(float dt) {
    QelFxParticleEmitter* e = m_pEmitter;
    if (!e) return QelFxIController::kNothing;
    // With controller rotation on, the parent's current world rotation is handed to the particle's
    // controllers before they run.
    if (e->m_Flags[QelFxParticleEmitter::kFlagControllerRotation] && e->GetParent())
        m_Controllers.SetMoveParameters(e->GetParent()->GetWorldRotation());
    const uint32_t r = m_Controllers.Update(dt);
    // Of the controllers' combined result, only the stop-owner bit is acted on here. The particle
    // then neither ages nor dies this step.
    if (r & QelFxIController::kStopOwner) return QelFxIController::kStopOwner;
    m_Draw.age += dt;
    const QelFxParticleLifeRule* rule = e->GetLifeRule();
    // With no life rule, which is the case for any mode other than 0 or 1, particles never die
    // here.
    if (rule && rule->ShouldDie(*this, e->m_nPlayState == QelFxSceneNode::kEnding)) {
        m_nState = kDead;
        return QelFxIController::kRemoveOwner;
    }
    QelFxVec3 reference;
    // A world-anchored particle keeps its birth point and does not follow the emitter. Any other
    // particle rides on the emitter's current reference point.
    if (m_bWorldAnchored) {
        reference = m_BirthOrigin;
        // An effect scaled to nothing keeps the origin as it is.
        const float scale = e->GetScale().x;
        if (e->m_Flags[QelFxParticleEmitter::kFlagParentRelative] && scale != 0.0f)
            reference = Scale(reference, 1.0f / scale);
    } else {
        reference = e->ReferencePoint();
    }
    m_Draw.worldPosition = Add(reference, m_Draw.localPosition);
    return QelFxIController::kRunning;
}

QelFxVec3 QelVec3RotateByQuat(const QelFxVec3& v, const QelFxQuat& q) {
    // For a unit quaternion this computes v + 2w(u × v) + 2u × (u × v). For example, a 90° turn
    // about z, q = (0, 0, 0.7071, 0.7071), takes (1, 0, 0) to (0, 1, 0).
    const QelFxVec3 u{q.x, q.y, q.z};
    const QelFxVec3 c = Cross(u, v);
    const QelFxVec3 cc = Cross(u, c);
    return {v.x + 2.0f * q.w * c.x + 2.0f * cc.x, v.y + 2.0f * q.w * c.y + 2.0f * cc.y,
            v.z + 2.0f * q.w * c.z + 2.0f * cc.z};
}

QelFxParticleEmitter::QelFxParticleEmitter(const MoString& name, QelSceneMgr* owner) : QelFxMovingEmitter(name, owner) {
    m_strClassName = u"QelFxParticleEmitter";
    // The ±kUnsetBox box marks the emitter box as unset. ReadBox and Save replace it with a ±10
    // cube.
    m_EmitterBox.Set({-kUnsetBox, -kUnsetBox, -kUnsetBox}, {kUnsetBox, kUnsetBox, kUnsetBox});
    const float box[6] = {-kUnsetBox, -kUnsetBox, -kUnsetBox, kUnsetBox, kUnsetBox, kUnsetBox};
    std::copy(box, box + 6, m_LocalBox);
    m_Templates.m_pPoolOwner = this;
    // These targets point into this emitter's own members, and the emission controllers write
    // through them.
    m_Targets.emitRequest = &m_nEmitRequest;
    m_Targets.emitCount = &m_nEmitCount;
    m_Targets.params = m_Flags.data();
    m_Targets.startPositions = &m_EmitPoints;
    m_Targets.positionOffset = &m_PositionOffset;
    // Particles come and go inside the visibility walk, which runs on the worker pool.
    CreateLock();
    m_pRenderEntity = std::make_unique<QelFxParticleRenderEntity>(u"FxParticleRenderEntity");
    m_pRenderEntity->SetOwner(this);
    // Runs the node update once so the emit direction, rotations and bounding box exist before the
    // first frame. Life mode 0 (death by age) is the default.
    QelFxParticleEmitter::Update(true, true);
    SetLifeMode(0);
}

QelFxParticleEmitter::~QelFxParticleEmitter() {
    // The life rule and render entity are released first. Particles are then deleted, while any
    // other attached entities are only detached.
    m_pLifeRule.reset();
    m_pRenderEntity.reset();
    RemoveAllParticles();
    DetachAllEntities();
    for (auto& handle : m_TextureHandles) handle = QelRscHandle<QelFxTxtr>();
    m_Templates.Clear();
    QelFxControllerPool::Clear();
}

void QelFxParticleEmitter::SetLifeMode(int32_t mode) {
    m_pLifeRule.reset();
    // Any other mode leaves no rule, so particles are never removed by age or by controllers.
    if (mode == 0)
        m_pLifeRule = std::make_unique<QelFxLifeTimeRule>();
    else if (mode == 1)
        m_pLifeRule = std::make_unique<QelFxControllerLifeRule>();
    m_nLifeMode = mode;
}

bool QelFxParticleEmitter::AttachEntity(QelEntity* entity, bool markDirty) {
    const bool attached = QelFxMovingEmitter::AttachEntity(entity, markDirty);
    // Every attach or detach bumps the change counter, which makes CollectParticles rebuild its
    // cached list.
    ++m_nEntityChanges;
    return attached;
}

QelEntity* QelFxParticleEmitter::DetachEntity(const MoString& name) {
    QelEntity* entity = QelFxMovingEmitter::DetachEntity(name);
    ++m_nEntityChanges;
    return entity;
}

void QelFxParticleEmitter::DetachAllEntities() {
    QelFxMovingEmitter::DetachAllEntities();
    ++m_nEntityChanges;
}

void QelFxParticleEmitter::DeleteAllEntities() {
    QelFxMovingEmitter::DeleteAllEntities();
    ++m_nEntityChanges;
}

std::vector<QelFxParticle*> QelFxParticleEmitter::CollectParticles(bool* complete) const {
    Lock lock(*this, __FILE__, __LINE__);
    const uint64_t changes = m_nEntityChanges.load();
    // The list is rebuilt only when the change counter has moved since the last build; otherwise
    // the cached copy is returned.
    if (m_nCollectedAt != changes) {
        m_Collected.clear();
        m_bCollectedComplete = true;
        m_Collected.reserve(GetEntities().size());
        for (auto& [name, entity] : GetEntities()) {
            // A null entity empties the list and marks it incomplete. That state stays until the
            // next attach or detach.
            if (!entity) {
                m_Collected.clear();
                m_bCollectedComplete = false;
                break;
            }
            if (entity->GetType() == QelFxParticle::kType) m_Collected.push_back(static_cast<QelFxParticle*>(entity));
        }
        m_nCollectedAt = changes;
    }
    if (complete) *complete = m_bCollectedComplete;
    // Returns a copy, so callers may delete particles while walking it.
    return m_Collected;
}

void QelFxParticleEmitter::DeleteParticles(const std::vector<QelFxParticle*>& particles) {
    for (QelFxParticle* p : particles) {
        const MoString name = p->GetName();
        // Deletes only when the detached entity is this exact particle. A different entity with
        // the same name, or one already gone, is not freed.
        if (DetachEntity(name) == p) delete p;
    }
}

void QelFxParticleEmitter::RemoveAllParticles() {
    bool complete = true;
    const std::vector<QelFxParticle*> particles = CollectParticles(&complete);
    // An incomplete list deletes nothing.
    if (complete) DeleteParticles(particles);
}

void QelFxParticleEmitter::RemoveParticle(const MoString& name) {
    QelEntity* entity = DetachEntity(name);
    if (entity && entity->GetType() == QelFxParticle::kType) delete static_cast<QelFxParticle*>(entity);
}

uint32_t QelFxParticleEmitter::CountParticles() const {
    // Counts the quads built at the last render, at four vertices each, not the live particles.
    return m_pRenderEntity ? m_pRenderEntity->GetVertexCount() / 4 : 0;
}

QelFxVec3 QelFxParticleEmitter::ReferencePoint() {
    QelNode* parent = GetParent();
    if (m_Flags[kFlagParentRelative] && parent) {
        // When parent-relative, the emitter's local position is turned by the parent's world
        // rotation (when following rotation) or else by its own rotation. The result is added to
        // the parent's world position.
        const QelFxQuat q = m_Settings.followRotation ? parent->GetWorldRotation() : GetRotation();
        return Add(parent->GetWorldPos(), QelVec3RotateByQuat(GetPosition(), q));
    }
    return GetWorldPos();
}

bool QelFxParticleEmitter::Update(bool fromParent, bool force) {
    QelNode::Update(fromParent, force);
    RecalcBoundBox();
    m_EmitDirection = m_Direction;
    if (QelNode* parent = GetParent()) {
        const QelFxQuat q = parent->GetWorldRotation();
        // Without a parent, the rotations keep their last values. The emit direction is reset to
        // m_Direction on every call.
        if (m_Settings.followRotation) m_EmitDirection = QelVec3RotateByQuat(m_Direction, q);
        if (m_Flags[kFlagParticleRotation]) m_ParticleRotation = q;
        // Controller rotation falls back to identity when its flag is off.
        m_ControllerRotation = m_Flags[kFlagControllerRotation] ? q : kIdentityQuaternion;
    }
    return true;
}

void QelFxParticleEmitter::RecalcBoundBox() {
    const QelFxVec3 at = PeekWorldPos();
    QelAABB box;
    // The emitter box is placed at the world position, then grown to hold the box of every
    // drawable or effect child. Only the walk over the children holds the node lock.
    box.Set(Add(at, m_EmitterBox.GetMin()), Add(at, m_EmitterBox.GetMax()));
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : GetChildMap())
        if (child && (IsDrawableType(child->GetNodeType()) || child->GetNodeType() == kNodeFxScene))
            box.Merge(static_cast<QelSceneNode*>(child)->GetBoundingBox());
    m_BoundBox = box;
}

QelNode* QelFxParticleEmitter::PickRay(const Vector3& origin, const Vector3& direction, float*) {
    return IntersectRay(origin, direction, nullptr) ? this : nullptr;
}

bool QelFxParticleEmitter::IntersectRay(const Vector3& origin, const Vector3& direction, float*) {
    const QelAABB& box = GetBoundingBox();
    // Hit-tests only the bounding box, and no distance is written.
    return plat::d3dx::BoxBoundProbe(&box.GetMin(), &box.GetMax(), &origin, &direction);
}

void QelFxParticleEmitter::UpdateEffect(float frameSeconds) {
    // Controllers and particles count time in ticks of 1/30 s, so a 1/60 s frame gives dt = 0.5.
    const float dt = frameSeconds * 30.0f;
    if (m_nPlayState != kPlaying && m_nPlayState != kEnding) return;
    // The motion controllers rebuild the offset from zero every frame, and it is then added to the
    // base position.
    m_PositionOffset = {0, 0, 0};
    const uint32_t r = QelFxControllerPool::Update(dt);
    bool stop = false;
    if (r & QelFxIController::kRemoveOwner) {
        // A remove-owner result from the emitter's controllers clears the particles but keeps the
        // emitter playing. A stop-owner result stops the emitter and its children.
        RemoveAllParticles();
    } else if (r & QelFxIController::kStopOwner) {
        Stop();
        stop = true;
    }
    SetPosition(Add(m_BasePosition, m_PositionOffset));
    if (m_nEmitRequest) {
        Emit();
        m_nEmitRequest = 0;
    }
    bool complete = true;
    const std::vector<QelFxParticle*> particles = CollectParticles(&complete);
    // Without a complete list the update ends here. Particles are not advanced, and the parent
    // check below is not reached.
    if (!complete) return;
    std::vector<QelFxParticle*> dead;
    const size_t count = particles.size();
    for (size_t i = 0; i < count; ++i) {
        // Prefetches the particle eight places ahead and the controllers of the particle four
        // places ahead of the one being updated.
        if (i + 8 < count) QelFxPrefetchParticle(particles[i + 8]);
        if (i + 4 < count) QelFxPrefetchParticleControllers(particles[i + 4]);
        QelFxParticle* p = particles[i];
        const uint32_t result = p->Update(dt);
        if (result == QelFxIController::kRemoveOwner)
            dead.push_back(p);
        else if (result == QelFxIController::kStopOwner)
            stop = true;
    }
    // Dead particles are deleted after the walk, so the list is not changed while it is being
    // walked.
    DeleteParticles(dead);
    if (!stop) return;
    Stop();
    QelNode* parent = GetParent();
    // A parent effect that is set to stop with its child is stopped as well.
    if (parent && parent->GetNodeType() == kNodeFxScene) {
        auto* node = dynamic_cast<QelFxSceneNode*>(parent);
        if (node && node->m_bStopWithChild) node->Stop();
    }
}

void QelFxParticleEmitter::Emit() {
    // With no points from the region controllers, one batch is born at the local origin. Otherwise
    // one batch is born per point, and the points are then used up.
    if (m_EmitPoints.empty()) {
        SpawnParticles({0, 0, 0});
    } else {
        for (const QelFxVec3& at : m_EmitPoints) SpawnParticles(at);
    }
    m_EmitPoints.clear();
}

void QelFxParticleEmitter::SpawnParticles(const QelFxVec3& birth) {
    // Births m_nEmitCount particles at `birth`, stopping once there are kMaxLiveParticles live
    // ones. An allocation or attach failure skips only that particle.
    if (m_nEmitCount <= 0) return;
    size_t live = CollectParticles().size();
    const float s = GetFxScale();
    for (int32_t i = 0; i < m_nEmitCount; ++i) {
        // Particles that stay (immortal or long-lived) would otherwise grow without bound.
        if (live >= kMaxLiveParticles) return;
        // The shared counter keeps particle names unique across every emitter, even when emitter
        // names repeat.
        const uint32_t n = s_nParticleCounter.fetch_add(1);
        auto* p = new (std::nothrow) QelFxParticle(GetName() + u"_Particle_" + Int64ToString(int64_t(n)));
        if (!p) continue;
        // Speed and vertical acceleration scale with the effect, but spread does not.
        p->m_fSpeed = Sample(m_Speed[0] * s, m_Speed[1] * s);
        p->m_fVerticalAccel = Sample(m_VAccel[0] * s, m_VAccel[1] * s);
        const float dx = Sample(m_Spread[0], m_Spread[1]);
        const float dy = Sample(m_Spread[0], m_Spread[1]);
        const float dz = Sample(m_Spread[0], m_Spread[1]);
        // Each axis gets its own spread sample, added to the emit direction before normalising.
        // With spread (-0.2, 0.2), each axis moves by up to 0.2.
        p->m_Direction = Normalised(Add(m_EmitDirection, {dx, dy, dz}));
        p->m_pEmitter = this;
        p->m_ControllerRotation = m_ControllerRotation;
        p->m_bImmortal = m_Flags[kFlagImmortal];
        p->m_fLife = m_Settings.life;
        // Size, initial axis and colour are each kept twice: once as the birth value and once as
        // the drawn value that the controllers change.
        p->m_Size[0] = p->m_Draw.size[0] = m_Settings.size[0];
        p->m_Size[1] = p->m_Draw.size[1] = m_Settings.size[1];
        p->m_InitialVector = p->m_Draw.axis = {m_Settings.initial[0], m_Settings.initial[1], m_Settings.initial[2]};
        p->m_Draw.alpha = 1.0f;
        for (int k = 0; k < 4; ++k) p->m_StartColour[k] = p->m_Draw.colour[k] = 1.0f;
        p->m_Draw.localPosition = birth;
        p->m_Draw.particleRotation = m_ParticleRotation;
        p->m_Draw.extraRotation = m_ExtraRotation;
        for (auto& t : m_Templates.m_Controllers)
            if (QelFxIController* c = t->CreateForParticle(t.get(), p)) p->m_Controllers.Append(c);
        if (m_Flags[kFlagWorldAnchored]) {
            p->m_bWorldAnchored = 1;
            // The anchor is the emitter's world position plus the local birth point, taken at
            // birth.
            p->m_BirthOrigin = Add(GetWorldPos(), birth);
        }
        if (!AttachEntity(p, true)) {
            delete p;
            continue;
        }
        ++live;
    }
}

bool QelFxParticleEmitter::CullAndSubmit(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) {
    // Counts every call, whether or not the emitter is visible.
    s_nRenderCounter.fetch_add(1, std::memory_order_relaxed);
    if (!IsVisible()) return false;
    // A bounding box that is only partly in view is tested again against the emitter's own bounds.
    if (clipState == QelCamera::kIntersecting && camera) clipState = camera->CullAABB(GetBoundingBox());
    if (clipState == QelCamera::kOutside) return false;
    QelFxSceneNode::UpdateEffect();
    // With no entities, nothing is drawn and the children are not visited either.
    if (GetEntityCount() == 0) return false;
    QelFxParticleRenderEntity& r = *m_pRenderEntity;
    r.m_bModeA = m_Flags[kFlagModeA];
    r.m_bUseParticleRotation = m_Flags[kFlagParticleRotation];
    r.m_bModeB = m_Flags[kFlagModeB];
    r.m_bAlignToVelocity = m_Flags[kFlagAlignVelocity];
    r.m_bKeepVelocity = m_Flags[kFlagKeepVelocity];
    r.m_bNoCameraFacing = m_Flags[kFlagNoCameraFacing];
    r.m_bUseControllerRotation = m_Flags[kFlagControllerRotation];
    r.m_bIndexed = m_Flags[kFlagIndexed];
    r.m_nSrcBlend = m_Settings.srcBlend;
    r.m_nDestBlend = m_Settings.destBlend;
    r.m_nColorOp = m_Settings.colorOp;
    r.m_nAlphaOp = m_Settings.alphaOp;
    r.m_ControllerRotation = m_ControllerRotation;
    r.m_pTexture = static_cast<QelFxTxtr*>(m_pTextures[0]);
    r.m_pTexture2 = static_cast<QelFxTxtr*>(m_pTextures[1]);
    r.SetBounds(GetBoundingBox());
    const float scale = GetFxScale();
    r.m_Scale = {scale, scale, scale};
    r.ResetBatch();
    // The batch is reset and rebuilt from the current particles on every render. Only a batch that
    // has vertices joins the queue.
    r.BuildParticles(CollectParticles(), camera);
    if (r.GetVertexCount() > 0 && queue) queue->AddParticleEntity(&r);
    return true;
}

void QelFxParticleEmitter::RunUpdateJob(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) {
    if (!CullAndSubmit(camera, queue, clipState)) return;
    // Children are gathered under the lock and run after it is released, each with the caller's
    // clip state.
    std::vector<QelNode*> children;
    {
        Lock lock(*this, __FILE__, __LINE__);
        for (auto& [name, child] : GetChildMap())
            if (child) children.push_back(child);
    }
    for (QelNode* child : children) child->RunUpdateJob(camera, queue, clipState);
}

QelFxParticleEmitter* QelFxParticleEmitter::Clone() const {
    // The copy's name is this name plus the tick count mod 1000. For example, "Spark" at tick
    // 12345 gives "Spark345".
    const MoString name = GetName() + Int64ToString(int64_t(plat::GetTickCount() % 1000));
    auto* e = new (std::nothrow) QelFxParticleEmitter(name, nullptr);
    if (!e) return nullptr;
    e->m_BasePosition = m_BasePosition;
    e->m_PositionOffset = m_PositionOffset;
    e->m_EmitterBox = m_EmitterBox;
    std::copy(m_BoxFlags, m_BoxFlags + 2, e->m_BoxFlags);
    std::copy(m_LocalBox, m_LocalBox + 6, e->m_LocalBox);
    e->m_nEmitRequest = m_nEmitRequest;
    e->m_nEmitCount = m_nEmitCount;
    e->m_EmitPoints = m_EmitPoints;
    e->m_EmitDirection = m_EmitDirection;
    std::copy(m_EmitRotations, m_EmitRotations + 3, e->m_EmitRotations);
    e->m_Flags = m_Flags;
    // The life rule is made anew from the mode rather than shared with the original.
    e->SetLifeMode(m_nLifeMode);
    e->m_Speed[0] = m_Speed[0], e->m_Speed[1] = m_Speed[1];
    e->m_Direction = m_Direction;
    e->m_Spread[0] = m_Spread[0], e->m_Spread[1] = m_Spread[1];
    e->m_VAccel[0] = m_VAccel[0], e->m_VAccel[1] = m_VAccel[1];
    e->m_fFurther = m_fFurther;
    e->m_nFurtherA = m_nFurtherA;
    e->m_nFurtherB = m_nFurtherB;
    e->m_ControllerRotation = m_ControllerRotation;
    e->m_ParticleRotation = m_ParticleRotation;
    e->m_ExtraRotation = m_ExtraRotation;
    // The textures are asked for again, so that the copy holds its own references.
    for (int i = 0; i < 2; ++i) {
        e->m_TextureNames[i] = m_TextureNames[i];
        e->SetTexture(i, m_TextureNames[i]);
    }
    e->m_Settings = m_Settings;
    // The settings are copied whole, then their owner is pointed at the copy.
    e->m_Settings.owner = e;
    e->m_strDesc = m_strDesc;
    e->m_strParentName = m_strParentName;
    e->SetPosition(GetPosition());
    e->SetRotation(GetRotation());
    e->QelNode::SetScale(GetScale());
    e->m_BoundBox = m_BoundBox;
    // Templates and the emitter's own controllers are cloned into the copy, which owns them.
    m_Templates.CloneInto(e->m_Templates, e);
    CloneInto(*e, e);
    return e;
}

QelNode* QelFxParticleEmitter::CreateNode(const MoString& name) { return new QelFxParticleEmitter(name, GetOwner()); }

void QelFxParticleEmitter::Start() {
    m_nPlayState = kPlaying;
    for (auto& c : m_Controllers) c->Start();
    for (auto& c : m_Templates.m_Controllers) c->Start();
    // Marks live particles as playing; their own controllers are not restarted here.
    for (QelFxParticle* p : CollectParticles()) p->m_nState = QelFxParticle::kPlaying;
}

void QelFxParticleEmitter::PlayStateStop() {
    m_nPlayState = kStopped;
    for (auto& c : m_Controllers) c->Stop();
    for (auto& c : m_Templates.m_Controllers) c->Stop();
    for (QelFxParticle* p : CollectParticles()) p->m_nState = QelFxParticle::kPlaying;
    // Then deletes every particle, when the list is complete.
    RemoveAllParticles();
}

void QelFxParticleEmitter::Pause() {
    m_nPlayState = kPaused;
    for (auto& c : m_Controllers) c->Pause();
    for (auto& c : m_Templates.m_Controllers) c->Pause();
    for (QelFxParticle* p : CollectParticles()) p->m_nState = QelFxParticle::kPaused;
}

void QelFxParticleEmitter::Play() {
    Start();
    // Play, Stop and Finish each recurse into every child; Finish pauses this emitter.
    for (auto& [name, child] : GetChildMap())
        if (child) child->Play();
}

void QelFxParticleEmitter::Stop() {
    PlayStateStop();
    for (auto& [name, child] : GetChildMap())
        if (child) child->Stop();
}

void QelFxParticleEmitter::Finish() {
    Pause();
    for (auto& [name, child] : GetChildMap())
        if (child) child->Finish();
}

void QelFxParticleEmitter::BeginEnd() {
    // While ending, particles stay alive and keep updating, and the life rule switches to its
    // ending branch. End recurses only into effect children.
    m_nPlayState = kEnding;
    for (auto& c : m_Controllers) c->Finish();
    for (auto& c : m_Templates.m_Controllers) c->Finish();
}

void QelFxParticleEmitter::End() {
    BeginEnd();
    for (auto& [name, child] : GetChildMap())
        if (child && IsEffectType(child->GetNodeType())) static_cast<QelFxSceneNode*>(child)->End();
}

void QelFxParticleEmitter::ScaleBounds() {
    const float s = GetFxScale();
    // The emitter box is the loaded local box multiplied by the effect scale.
    m_EmitterBox.Set({m_LocalBox[0] * s, m_LocalBox[1] * s, m_LocalBox[2] * s},
                     {m_LocalBox[3] * s, m_LocalBox[4] * s, m_LocalBox[5] * s});
}

bool QelFxParticleEmitter::IsLooping() const {
    // The first plain emission timer decides for the emitter (the region timers do not);
    // then every effect or particle child must loop as well.
    for (auto& c : m_Controllers) {
        if (c->m_nKind != QelFxIController::kKindEmit) continue;
        if (!c->m_bLoop) return false;
        break;
    }
    for (auto& [name, child] : GetChildMap())
        if (child && IsEffectType(child->GetNodeType()) && !static_cast<const QelFxSceneNode*>(child)->IsLooping())
            return false;
    return true;
}

QelFxIController* QelFxParticleEmitter::FindController(const MoString& name) const {
    // Own controllers are searched before the templates.
    if (QelFxIController* c = FindByName(name)) return c;
    return m_Templates.FindByName(name);
}

void QelFxParticleEmitter::CollectControllers(int32_t kind, std::vector<QelFxIController*>& out) const {
    CollectByKind(kind, out);
    m_Templates.CollectByKind(kind, out);
    // Also gathers controllers from every effect-scene child, recursively.
    for (auto& [name, child] : GetChildMap())
        if (child && child->GetNodeType() == kNodeFxScene)
            static_cast<const QelFxSceneNode*>(child)->CollectControllers(kind, out);
}

void QelFxParticleEmitter::SetControllerValue(float value) {
    // Scales particle life and every controller's time by the given value, so a value of 2 doubles
    // both.
    m_Settings.life *= value;
    for (auto& c : m_Controllers) c->ScaleTime(value);
    for (auto& c : m_Templates.m_Controllers) c->ScaleTime(value);
}

bool QelFxParticleEmitter::SetTexture(int index, const MoString& name) {
    // A bad index or an empty name changes nothing and returns true.
    if (index < 0 || index > 1 || name.empty()) return true;
    // The old texture is released before the new one is loaded. On failure, the name is kept with
    // no texture.
    m_TextureHandles[index] = QelRscHandle<QelFxTxtr>();
    m_TextureNames[index] = name;
    m_pTextures[index] = nullptr;
    QelFxTxtrMgr* textures = QelFxTxtrMgr::GetInstance();
    if (!textures) return false;
    m_TextureHandles[index] = textures->LoadTxtr(name);
    m_pTextures[index] = m_TextureHandles[index].GetPtr();
    return m_pTextures[index] != nullptr;
}

void QelFxParticleEmitter::FinishLoad() {
    // Runs after every record has been read, so texture controllers derive their grids here.
    SetInheritRotation(m_Settings.followRotation != 0);
    for (auto& c : m_Controllers) c->PostLoad();
    for (auto& c : m_Templates.m_Controllers) c->PostLoad();
}

QelFxIController* QelFxParticleEmitter::AddParticleController(int32_t kind, const MoString& name) {
    QelFxIController* c = m_Templates.CreateParticleController(kind, name);
    // Because the template is owned here, LoadControllerRecord skips appending it to the emitter's
    // own controllers.
    if (c) c->m_pOwner = this;
    return c;
}

void QelFxParticleEmitter::ReadBox(QelFxChunkIn& in) {
    uint32_t spare = 0;
    float limits[6];
    // The layout is a spare word, min and max, another spare word, eight corners, two flag bytes
    // and a pad. A short read leaves the box unchanged, and the stored corners are read only to be
    // skipped.
    if (!in.Read(spare) || !in.ReadFloats(limits, 6)) return;
    QelFxVec3 corners[8];
    uint8_t flags[2] = {0, 0};
    uint16_t pad = 0;
    if (!in.Read(spare) || !in.ReadFloats(&corners[0].x, 24) || !in.Read(flags[0]) || !in.Read(flags[1]) ||
        !in.Read(pad))
        return;
    // An unset maximum becomes the same ±10 cube with flags 0 and 1 that Save writes.
    if (limits[3] == kUnsetBox && limits[4] == kUnsetBox && limits[5] == kUnsetBox) {
        limits[0] = limits[1] = limits[2] = -10.0f;
        limits[3] = limits[4] = limits[5] = 10.0f;
        flags[0] = 0;
        flags[1] = 1;
    }
    m_EmitterBox.Set({limits[0], limits[1], limits[2]}, {limits[3], limits[4], limits[5]});
    m_EmitterBox.SetEmptyFlag(flags[0] != 0);
    m_BoxFlags[0] = flags[0];
    m_BoxFlags[1] = flags[1];
    std::copy(limits, limits + 6, m_LocalBox);
}

int QelFxParticleEmitter::LoadControllerRecord(uint32_t tag, QelFxChunkIn& in) {
    QelFxIController* c = nullptr;
    // Returns 0 for an unknown tag, 1 after a good load, and -1 when the controller's Load fails.
    switch (tag) {
    case QelFxEmitController::kTagOpen: {
        auto* e = new QelFxEmitController;
        // Emission controllers are wired to the emitter's request, count, flag, point and offset
        // fields.
        e->ConnectTargets(&m_nEmitRequest, &m_nEmitCount, m_Flags.data());
        c = e;
        break;
    }
    case QelFxRegionMeshEmitController::kTagOpen:
    case QelFxRegionOBBEmitController::kTagOpen: {
        QelFxRegionMeshEmitController* e = tag == QelFxRegionMeshEmitController::kTagOpen
                                               ? new QelFxRegionMeshEmitController
                                               : new QelFxRegionOBBEmitController;
        e->m_pEmitRequest = &m_nEmitRequest;
        e->m_pEmitCount = &m_nEmitCount;
        e->m_pPositions = &m_EmitPoints;
        e->m_bConnected = true;
        c = e;
        break;
    }
    case QelFxMoveOrbitController::kTagOpen: {
        auto* e = new QelFxMoveOrbitController;
        e->ConnectValue(&m_PositionOffset, e);
        c = e;
        break;
    }
    case QelFxNodeTimingController::kTagOpen: c = new QelFxNodeTimingController; break;
    case QelFxMoveParticleController::kTagOpen: c = AddParticleController(QelFxIController::kKindMoveParticle, {}); break;
    case QelFxParticleKeyPosController::kTagOpen: c = AddParticleController(QelFxIController::kKindParticleKeyPos, {}); break;
    case QelFxSizeController::kTagOpen: c = AddParticleController(QelFxIController::kKindSize, {}); break;
    case QelFxRotateController::kTagOpen: c = AddParticleController(QelFxIController::kKindRotate, {}); break;
    case QelFxAlphaController::kTagOpen: c = AddParticleController(QelFxIController::kKindAlpha, {}); break;
    case QelFxColorController::kTagOpen: c = AddParticleController(QelFxIController::kKindColor, {}); break;
    case QelFxTextureController::kTagOpen: c = AddParticleController(QelFxIController::kKindTexture, {}); break;
    case QelFxAxisController::kTagOpen: c = AddParticleController(QelFxIController::kKindAxis, {}); break;
    default: return 0;
    }
    if (c->m_pOwner == nullptr) {
        c->m_pOwner = this;
        Append(c);
    }
    return c->Load(in) ? 1 : -1;
}

bool QelFxParticleEmitter::Load(QelFxChunkIn& in, MoString* error) {
    // FinishLoad runs only when the whole record reads successfully.
    return QelFxReadRecord(in, kTagEnd, [&](const MoChunkHeader& h) {
        // Flag tags are tried first, and a zero entry in the table never matches.
        for (size_t i = 0; i < kFlagCount; ++i)
            if (kFlagTags[i] != 0 && kFlagTags[i] == h.tag) {
                in.Read(m_Flags[i]);
                return 1;
            }
        float v[3];
        switch (h.tag) {
        case kTagName: m_strName = in.String(); return 1;
        case kTagParent: m_strParentName = in.String(); return 1;
        case kTagType: {
            uint32_t ignored = 0;
            in.Read(ignored);
            return 1;
        }
        case kTagLoop: in.Read(m_Settings.loop); return 1;
        case kTagFollowRot: in.Read(m_Settings.followRotation); return 1;
        case kTagSrcBlend: in.Read(m_Settings.srcBlend); return 1;
        case kTagDestBlend: in.Read(m_Settings.destBlend); return 1;
        case kTagColorOp: in.Read(m_Settings.colorOp); return 1;
        case kTagAlphaOp: in.Read(m_Settings.alphaOp); return 1;
        case kTagLifeMode:
            if (in.Read(m_nLifeMode)) SetLifeMode(m_nLifeMode);
            return 1;
        case kTagTex0:
        case kTagTex1: {
            const int index = h.tag == kTagTex0 ? 0 : 1;
            const MoString name = in.String();
            m_TextureNames[index] = name;
            if (name.empty()) return 1;
            // A failed texture puts its name in *error and fails the load, unless *error held
            // "skip" beforehand. Without an error string, the failure is ignored.
            if (!SetTexture(index, name) && error) {
                const bool skip = *error == kSkip;
                *error = name;
                if (!skip) return -1;
            }
            return 1;
        }
        case kTagSpeed: in.ReadFloats(m_Speed, 2); return 1;
        case kTagDirection:
            if (in.ReadFloats(v, 3)) m_Direction = {v[0], v[1], v[2]};
            return 1;
        case kTagSpread: in.ReadFloats(m_Spread, 2); return 1;
        case kTagVAccel: in.ReadFloats(m_VAccel, 2); return 1;
        case kTagLife: in.Read(m_Settings.life); return 1;
        case kTagSize: in.ReadFloats(m_Settings.size, 2); return 1;
        case kTagInitial: in.ReadFloats(m_Settings.initial, 3); return 1;
        case kTagAlpha: in.Read(m_Settings.alpha); return 1;
        case kTagBox: ReadBox(in); return 1;
        case kTagBasePos:
            if (in.ReadFloats(v, 3)) m_BasePosition = {v[0], v[1], v[2]};
            return 1;
        default: return LoadControllerRecord(h.tag, in);
        }
    }) && (FinishLoad(), true);
}

void QelFxParticleEmitter::Save(QelFxChunkOut& out) {
    out.Marker(kTagEmitter);
    out.U32(kTagType, uint32_t(kNodeFxEmitter));
    out.String(kTagName, GetName());
    out.String(kTagParent, GetParent() ? GetParent()->GetName() : MoString());
    const float base[3] = {m_BasePosition.x, m_BasePosition.y, m_BasePosition.z};
    out.Floats(kTagBasePos, base, 3);
    out.U8(kTagLoop, m_Settings.loop);
    for (size_t i : {0, 1, 2, 4, 5, 6}) out.U8(kFlagTags[i], m_Flags[i]);
    out.U8(kTagFollowRot, m_Settings.followRotation);
    // Flags 8, 9, 10, 12, 11, 13 in that order.
    for (size_t i : {7, 8, 9, 11, 10, 12}) out.U8(kFlagTags[i], m_Flags[i]);
    out.U32(kTagSrcBlend, m_Settings.srcBlend);
    out.U32(kTagDestBlend, m_Settings.destBlend);
    out.U32(kTagColorOp, m_Settings.colorOp);
    out.U32(kTagAlphaOp, m_Settings.alphaOp);
    out.I32(kTagLifeMode, m_nLifeMode);
    out.String(kTagTex0, m_TextureNames[0]);
    out.String(kTagTex1, m_TextureNames[1]);
    out.Floats(kTagSpeed, m_Speed, 2);
    const float dir[3] = {m_Direction.x, m_Direction.y, m_Direction.z};
    out.Floats(kTagDirection, dir, 3);
    out.Floats(kTagSpread, m_Spread, 2);
    out.Floats(kTagVAccel, m_VAccel, 2);
    out.F32(kTagLife, m_Settings.life);
    out.Floats(kTagSize, m_Settings.size, 2);
    out.Floats(kTagInitial, m_Settings.initial, 3);
    out.F32(kTagAlpha, m_Settings.alpha);
    QelAABB box = m_EmitterBox;
    uint8_t flags[2] = {m_BoxFlags[0], m_BoxFlags[1]};
    // An unset box is written as a ±10 cube with flags 0 and 1.
    if (box.GetMax().x == kUnsetBox && box.GetMax().y == kUnsetBox && box.GetMax().z == kUnsetBox) {
        box.Set({-10, -10, -10}, {10, 10, 10});
        flags[0] = 0;
        flags[1] = 1;
    }
    QelFxWriteBoxChunk(out, box.GetMin(), box.GetMax(), flags);
    // Own controllers are written first, then templates, each as its own record. The children
    // follow the end marker.
    for (auto& c : m_Controllers) c->Save(out);
    for (auto& c : m_Templates.m_Controllers) c->Save(out);
    out.Marker(kTagEnd);
    SaveChildren(out);
}

void QelFxWriteBoxChunk(QelFxChunkOut& out, const QelFxVec3& min, const QelFxVec3& max, const uint8_t flags[2]) {
    // Writes the layout that ReadBox reads. The spare words and pad are zero, and the corners come
    // from the box.
    QelAABB box(min, max);
    out.Begin(QelFxParticleEmitter::kTagBox);
    ByteWriter& w = out.Out();
    w.U32(0);
    for (float f : {min.x, min.y, min.z, max.x, max.y, max.z}) w.F32(f);
    w.U32(0);
    for (uint32_t i = 0; i < 8; ++i) {
        const QelFxVec3 c = box.GetCorner(i);
        w.F32(c.x);
        w.F32(c.y);
        w.F32(c.z);
    }
    w.U8(flags[0]);
    w.U8(flags[1]);
    w.U16(0);
    out.End();
}
