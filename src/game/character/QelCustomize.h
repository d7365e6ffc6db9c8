#pragma once
// A player's chosen body shape and colours, applied to its model: eleven height steps and
// eleven width steps, each scaling and shifting a fixed set of bones, the feet put back on
// the ground afterwards, the resulting head height measured, and two colours handed to the
// mesh entities marked for them ("_un" skins take the first, "_en" the second).
//
// The model's node and its skeleton belong to the scene graph and may go or be rebuilt at
// any time (a reload, ReleaseSkeleton, a new SetSkeleton): the node is held by a weak
// reference, the skeleton instance is taken from the node at every operation, and the bone
// entries keep bone ids, resolved to bone nodes when they are applied. A skeleton other than
// the one the groups were built on is attached first. The game thread uses it, and the loader
// thread while it builds a player's model, holding the model node's lock.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/scene/QelNodeRef.h"
#include "platform/render/D3DXMath.h"

class QelNode;
class QelSceneNode;
class QelSkeletonInst;

// One bone of a height or width step: the bone's id and what the step does to it.
struct QelCustomizeBone {
    uint8_t boneId = 0;
    plat::d3dx::Vector3 scale{1.0f, 1.0f, 1.0f};
    plat::d3dx::Vector3 offset{0.0f, 0.0f, 0.0f};
};
using QelCustomizeGroup = std::vector<QelCustomizeBone>;

class QelCustomize {
public:
    using Vector3 = plat::d3dx::Vector3;
    static constexpr int32_t kSteps = 11;
    // The height a missing bone answers; the measurements treat it as no height.
    static constexpr float kNoBoneHeight = 1000000.0f;
    // Bone ids of the fixed table the customization reads.
    static constexpr uint8_t kBoneRoot = 1;
    static constexpr uint8_t kBoneNeck = 6;
    static constexpr uint8_t kBoneHead = 7;
    static constexpr uint8_t kBoneLeftToe = 19;
    static constexpr uint8_t kBoneDummyRight = 32;
    static constexpr uint8_t kBoneDummyLeftHand = 33;
    static constexpr uint8_t kBoneDummyLeft = 34;

    QelCustomize();
    ~QelCustomize();
    QelCustomize(const QelCustomize&) = delete;
    QelCustomize& operator=(const QelCustomize&) = delete;

    // The character's model node (the owner sets it); null forgets it.
    void SetNode(QelNode* node);
    // The node while it exists and is a scene node; null otherwise.
    QelSceneNode* GetNode() const;
    // Forgets node and skeleton and frees the groups.
    void Detach();

    // Clamped to 0..10.
    void SetHeightIndex(int32_t index);
    void SetWidthIndex(int32_t index);
    void SetFirstColor(uint32_t argb) { m_dwFirstColor = argb; }
    void SetSecondColor(uint32_t argb) { m_dwSecondColor = argb; }
    // The palette colour of the index (clamped to 0..10) packed as A8R8G8B8.
    void SetFirstColorFromPalette(int32_t index);

    // Takes the node's skeleton instance, measures the toe and head in their rest pose (once
    // per instance: a customized skeleton keeps its first measurement) and rebuilds the groups.
    void AttachSkeleton();
    // The selected height and width steps on the bones, then the colours.
    void ApplyCustomize();
    void ApplyCustomizeColor();
    void ApplySecondColor();

    // The bone's world position; (0, 1000000, 0) for a bone the skeleton lacks, zero
    // without a skeleton.
    Vector3 GetBonePos(uint8_t boneId);
    // Bone 1's world scale, (1, 1, 1) without it.
    Vector3 GetRootBoneScale();
    void SetDummyBoneScaleR(const Vector3& scale) { SetDummyBoneScale(kBoneDummyRight, scale); }
    void SetDummyBoneScaleLH(const Vector3& scale) { SetDummyBoneScale(kBoneDummyLeftHand, scale); }
    void SetDummyBoneScaleL(const Vector3& scale) { SetDummyBoneScale(kBoneDummyLeft, scale); }

    int32_t GetHeightIndex() const { return m_nHeightIndex; }
    int32_t GetWidthIndex() const { return m_nWidthIndex; }
    uint32_t GetFirstColor() const { return m_dwFirstColor; }
    uint32_t GetSecondColor() const { return m_dwSecondColor; }
    float GetToeHeight() const { return m_fToeHeight; }
    float GetHeadHeight() const { return m_fHeadHeight; }
    float GetBodyHeight() const { return m_fBodyHeight; }
    float GetFootCorrection() const { return m_fFootCorrection; }
    float GetNewHeadHeight() const { return m_fNewHeadHeight; }
    float GetHeightChange() const { return m_fHeightChange; }
    float GetHeightRatio() const { return m_fHeightRatio; }
    const std::vector<std::unique_ptr<QelCustomizeGroup>>& GetHeightGroups() const { return m_HeightGroups; }
    const std::vector<std::unique_ptr<QelCustomizeGroup>>& GetWidthGroups() const { return m_WidthGroups; }
    const std::array<float, 4>& GetPaletteColor(int32_t index) const;

    // The step tables: the bones of height or width step `step` (-5 to 5) in table order.
    static QelCustomizeGroup HeightStep(int32_t step);
    static QelCustomizeGroup WidthStep(int32_t step);
    // A palette channel as a byte: 255 from 1.0 up, 0 from 0 down, else c x 255 + 0.5 cut.
    static uint8_t ChannelByte(float channel);

private:
    // The node's skeleton instance, attached first when it is not the one the groups were
    // built on; null without a node or a skeleton.
    QelSkeletonInst* CurrentSkeleton();
    Vector3 BonePos(QelSkeletonInst* skeleton, uint8_t boneId) const;
    void _InitPlayerBoneGroup(QelSkeletonInst* skeleton);
    void _ApplyCustomizeBone(QelSkeletonInst* skeleton);
    void SetDummyBoneScale(uint8_t boneId, const Vector3& scale);
    // The colour on every entity below the node whose customize mark holds `mark`.
    void ApplyColor(uint32_t argb, uint32_t mark);

    QelNodeRef m_Node;
    // Compared only, never followed: the instance the groups were built on, with its
    // generation then.
    const QelSkeletonInst* m_pSkeleton = nullptr;
    uint64_t m_nSkeletonGeneration = 0;
    float m_fToeHeight = 0.0f;
    float m_fHeadHeight = 0.0f;
    float m_fBodyHeight = 0.0f;
    float m_fFootCorrection = 0.0f;
    float m_fNewHeadHeight = 0.0f;
    float m_fHeightChange = 0.0f;
    float m_fHeightRatio = 0.0f;
    int32_t m_nHeightIndex = 0;
    int32_t m_nWidthIndex = 0;
    uint32_t m_dwFirstColor = 0;
    uint32_t m_dwSecondColor = 0;
    std::vector<std::unique_ptr<QelCustomizeGroup>> m_HeightGroups;
    std::vector<std::unique_ptr<QelCustomizeGroup>> m_WidthGroups;
    std::vector<std::array<float, 4>> m_Palette;
};
