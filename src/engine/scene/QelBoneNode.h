#pragma once
// The node of one skeleton bone (node kind 1). The animation controller writes its local
// transform every frame; meshes, effects and weapons hang below it as scene nodes. Its world
// transform adds the parent-frame vector as an offset, a scale factor, a world height
// offset and, while animated, the controller's extra rotation; it keeps the bounds of what
// hangs below it; and its update is skipped while the model it belongs to is idle.
#include <cstdint>

#include "engine/scene/QelAABB.h"
#include "engine/scene/QelNode.h"

// What a bone knows of the model it belongs to: whether the model updates this frame. The
// skeleton code's model object provides it.
struct QelBoneLink {
    uint8_t update = 0;
};

class QelBoneNode : public QelNode {
public:
    explicit QelBoneNode(const MoString& name);
    ~QelBoneNode() override;

    void Play() override;
    void Stop() override;
    void Finish() override;
    QelNode* CreateNode(const MoString& name) override;
    void UpdateTransform() override;
    int32_t GetNodeType() const override { return kNodeBone; }
    // Skipped (false) unless forced while the link is set and neither this bone nor the
    // model is marked for update; otherwise the node update, then the bounds of the
    // children, rebuilt from scratch.
    bool Update(bool fromParent, bool force) override;
    // The world transform without the extra rotation, the world height offset and the
    // position history, flags left as they are; then every child.
    void RefreshTransform() override;
    void MarkUpdated() override;
    void RunUpdateJob(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) override;
    void CollectEntities(QelCamera* camera, QelEntitySet* entities, int32_t clipState) override;
    void AddEntitiesShadowMapRecursive(QelPSMGenerator* generator, int32_t clipState) override;
    void SetRenderMode(int32_t mode) override;

    // The scene nodes hung below bones take these from their scene node through the bone.
    void SetDrawSettingBelow(uint8_t on, uint16_t level);
    void SetEntitiesEnabledBelow(bool enabled, bool withBones);

    const QelAABB& GetBounds() const { return m_Bounds; }
    void SetLink(QelBoneLink* link) { m_pLink = link; }
    QelBoneLink* GetLink() const { return m_pLink; }
    bool IsUpdated() const { return m_bUpdated != 0; }
    void SetUpdated(bool on) { m_bUpdated = on ? 1 : 0; }
    const Quaternion& GetBoneExtraRotation() const { return m_BoneExtraRotation; }
    // The animation controller's bone override; used while the node is animated.
    void SetBoneExtraRotation(const Quaternion& q) { m_BoneExtraRotation = q; }
    Matrix& GetBoneMatrix() { return m_BoneMatrix; }

private:
    // The world transform of the algorithm, with or without the animation's extras.
    void ComputeTransform(bool withExtras);

    Matrix m_BoneMatrix;
    QelBoneLink* m_pLink = nullptr;
    uint8_t m_bUpdated = 0;
    Quaternion m_BoneExtraRotation{0.0f, 0.0f, 0.0f, 1.0f};
    QelAABB m_Bounds;
};
