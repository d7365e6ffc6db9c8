#pragma once
// The particle emitter node: its record, its settings, its two controller lists (the
// emitter's own controllers in the node's pool, the particle templates in a second pool)
// and the play state they follow. When its emission controller asks, it births particles
// (entities of its node, each with clones of the templates), ages them, removes the dead
// ones and, once per visible frame, has its render entity build their quads.
//
// Emitters of different effects run on different workers of the walk: the particle-name and
// render counters are shared atomics, and the node has its lock from construction, as its
// entity list changes inside the walk.
#include <array>
#include <atomic>
#include <memory>

#include "engine/fx/QelFxEmitController.h"
#include "engine/fx/QelFxMovingEmitter.h"
#include "engine/fx/QelFxParticle.h"
#include "engine/fx/QelFxParticleRenderEntity.h"
#include "engine/resource/QelFxTxtr.h"
#include "engine/resource/QelRscHandle.h"
#include "engine/scene/QelAABB.h"

// When a particle dies: life mode 0 by age, life mode 1 when a controller stopped.
class QelFxParticleLifeRule {
public:
    virtual ~QelFxParticleLifeRule() = default;
    virtual bool ShouldDie(const QelFxParticle& particle, bool ending) const = 0;
};

class QelFxParticleEmitter : public QelFxMovingEmitter {
public:
    enum : uint32_t {
        kTagEnd = 49,
        kTagLoop = 50,
        kTagTex0 = 56,
        kTagTex1 = 57,
        kTagSrcBlend = 54,
        kTagDestBlend = 55,
        kTagSpeed = 64,
        kTagDirection = 65,
        kTagSpread = 66,
        kTagVAccel = 67,
        kTagLife = 68,
        kTagSize = 69,
        kTagInitial = 70,
        kTagAlpha = 71,
        kTagBox = 72,
        kTagColorOp = 73,
        kTagAlphaOp = 74,
        kTagLifeMode = 75,
        kTagBasePos = 76,
    };
    static constexpr size_t kFlagCount = 13;
    // The tag of each particle flag in storage order; 0 for the one that is not stored.
    static constexpr std::array<uint32_t, kFlagCount> kFlagTags = {51, 52, 53, 0, 77, 84, 79, 78, 85, 86, 88, 87, 89};
    // The box chunk: 4 spare bytes, min, max, 4 spare bytes, 8 corners, two flags, 2 pad.
    static constexpr size_t kBoxChunkBytes = 132;
    static constexpr float kUnsetBox = 100000.0f;
    // An emitter holds no more live particles than one frame can draw.
    static constexpr uint32_t kMaxLiveParticles = 4096;
    // The flags' places in storage order.
    enum Flag : size_t {
        kFlagImmortal = 0,
        kFlagWorldAnchored = 1,
        kFlagModeA = 4,
        kFlagParticleRotation = 5,
        kFlagModeB = 6,
        kFlagAlignVelocity = 7,
        kFlagKeepVelocity = 8,
        kFlagParentRelative = 9,
        kFlagControllerRotation = 10,
        kFlagNoCameraFacing = 11,
        kFlagIndexed = 12,
    };

    QelFxParticleEmitter(const MoString& name, QelSceneMgr* owner);
    ~QelFxParticleEmitter() override;

    void Play() override;
    void Stop() override;
    void Finish() override;
    QelNode* CreateNode(const MoString& name) override;
    int32_t GetNodeType() const override { return kNodeFxEmitter; }
    void Start() override;
    void PlayStateStop() override;
    void Pause() override;
    void End() override;
    void BeginEnd() override;
    void Save(QelFxChunkOut& out) override;
    bool Load(QelFxChunkIn& in, MoString* error) override;
    void ScaleBounds() override;
    bool IsLooping() const override;
    QelFxIController* FindController(const MoString& name) const override;
    void CollectControllers(int32_t kind, std::vector<QelFxIController*>& out) const override;
    void SetControllerValue(float value) override;
    uint32_t CountParticles() const override;
    QelFxEmitTargets* GetEmitTargets() override { return &m_Targets; }
    // The node update, the box, then the frame's direction and rotations from the parent.
    bool Update(bool fromParent, bool force) override;
    using QelFxMovingEmitter::Update;
    // The visibility walk: the children only when this emitter was drawn.
    void RunUpdateJob(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) override;
    void CollectEntities(QelCamera* camera, QelEntitySet* entities, int32_t clipState) override {}
    QelNode* PickRay(const Vector3& origin, const Vector3& direction, float* distance) override;
    bool IntersectRay(const Vector3& origin, const Vector3& direction, float* distance) override;
    // World box = world position + emitter box, merged with every child's box.
    void RecalcBoundBox() override;
    // Culls, updates, builds the quads and queues the render entity; false when culled or
    // without particles.
    bool CullAndSubmit(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) override;
    using QelFxSceneNode::UpdateEffect;
    void UpdateEffect(float frameSeconds) override;

    bool SetTexture(int index, const MoString& name);
    void SetLifeMode(int32_t mode);
    void RemoveAllParticles();
    void RemoveParticle(const MoString& name);
    void Emit();
    void SpawnParticles(const QelFxVec3& birthPosition);
    // A copy without parent or scene, named with a tick-based suffix.
    QelFxParticleEmitter* Clone() const;
    // The point the particles' local positions are relative to.
    QelFxVec3 ReferencePoint();
    QelFxParticleRenderEntity* GetRenderEntity() const { return m_pRenderEntity.get(); }
    const QelFxParticleLifeRule* GetLifeRule() const { return m_pLifeRule.get(); }
    // The live particles, in entity-list order.
    std::vector<QelFxParticle*> CollectParticles(bool* complete = nullptr) const;
    // The entity list as the scene node keeps it; each change also drops the collected list.
    bool AttachEntity(QelEntity* entity, bool markDirty) override;
    QelEntity* DetachEntity(const MoString& name) override;
    void DetachAllEntities() override;
    void DeleteAllEntities() override;
    // Process-wide counters: the next particle number and the emitters drawn so far.
    static uint32_t GetParticleCounter() { return s_nParticleCounter.load(); }
    static uint32_t GetRenderCounter() { return s_nRenderCounter.load(); }
    void FinishLoad();
    QelFxIController* AddParticleController(int32_t kind, const MoString& name);
    // Reads the 132-byte box chunk field by field, with the unset-box rule.
    void ReadBox(QelFxChunkIn& in);

    QelAABB m_EmitterBox;
    // The box chunk's two flag bytes as the file gave them (empty, corners changed).
    uint8_t m_BoxFlags[2] = {0, 1};
    float m_LocalBox[6] = {};
    QelFxVec3 m_BasePosition{0, 0, 0};
    QelFxVec3 m_PositionOffset{0, 0, 0};
    QelFxControllerPool m_Templates;
    uint8_t m_nEmitRequest = 0;
    int32_t m_nEmitCount = 0;
    std::vector<QelFxVec3> m_EmitPoints;
    QelFxVec3 m_EmitDirection{0, 0, 0};
    QelFxQuat m_EmitRotations[3] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    void* m_pTextures[2] = {nullptr, nullptr};
    std::array<uint8_t, kFlagCount> m_Flags{};
    int32_t m_nLifeMode = 0;
    MoString m_TextureNames[2];
    float m_Speed[2] = {5.0f, 5.0f};
    QelFxVec3 m_Direction{0, 0, 0};
    float m_Spread[2] = {-0.1f, 0.1f};
    float m_VAccel[2] = {1.0f, 2.0f};
    float m_fFurther = 30.0f;
    int32_t m_nFurtherA = 1, m_nFurtherB = 1;
    QelFxQuat m_ControllerRotation{0, 0, 0, 1};
    QelFxQuat m_ParticleRotation{0, 0, 0, 1};
    QelFxQuat m_ExtraRotation{0, 0, 0, 1};
    QelRscHandle<QelFxTxtr> m_TextureHandles[2];
    QelFxEmitTargets m_Targets;

private:
    int LoadControllerRecord(uint32_t tag, QelFxChunkIn& in);
    void DeleteParticles(const std::vector<QelFxParticle*>& particles);

    std::unique_ptr<QelFxParticleLifeRule> m_pLifeRule;
    std::unique_ptr<QelFxParticleRenderEntity> m_pRenderEntity;
    // The particles last collected (under the node's lock) and the count of entity-list
    // changes they were collected at: a frame collects them more than once, and walking the
    // list was most of its time. A change counts once the list has changed.
    std::atomic<uint64_t> m_nEntityChanges{0};
    mutable std::vector<QelFxParticle*> m_Collected;
    mutable uint64_t m_nCollectedAt = ~uint64_t(0);
    mutable bool m_bCollectedComplete = true;
    static std::atomic<uint32_t> s_nParticleCounter;
    static std::atomic<uint32_t> s_nRenderCounter;
};

// v rotated by the unit quaternion q.
QelFxVec3 QelVec3RotateByQuat(const QelFxVec3& v, const QelFxQuat& q);

// The 132-byte box chunk: min and max with the eight corners they give.
void QelFxWriteBoxChunk(QelFxChunkOut& out, const QelFxVec3& min, const QelFxVec3& max, const uint8_t flags[2]);
