/*
 * Builds eleven height and eleven width bone groups from the step tables whenever a skeleton
 * instance is attached, and applies the selected pair to the bones. An apply resets every grouped
 * bone to zero offset and unit scale, applies the height group and then the width group, and
 * measures how far the left toe moved; that becomes the foot correction the root bone stands on.
 * Each public call takes the skeleton through CurrentSkeleton, which attaches again when the
 * node's instance or its generation has changed. The rest heights are measured only for a skeleton
 * not yet seen. Colours are kept as A8R8G8B8 words and unpacked to floats. They reach the mesh
 * entities below the node whose texture flags hold the colour's mark, with each visited node's
 * lock held.
 */
#include "game/character/QelCustomize.h"

#include <algorithm>
#include <new>
#include <optional>

#include "common/log/QelLog.h"
#include "common/memory/TracedAlloc.h"
#include "common/thread/QelAutoLock.h"
#include "engine/anim/QelSkeletonInst.h"
#include "engine/mesh/QelMergeMeshEntity.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/scene/QelVecMath.h"

using namespace qelmath;

namespace {

// Eleven RGBA rows, one per step index, copied into m_Palette by the constructor and read through
// GetPaletteColor with a clamped index.
constexpr std::array<std::array<float, 4>, QelCustomize::kSteps> kPalette = {{
    {0.157f, 0.118f, 0.118f, 1.0f},
    {0.471f, 0.0f, 0.196f, 1.0f},
    {0.588f, 0.0f, 0.0f, 1.0f},
    {0.353f, 0.471f, 0.157f, 1.0f},
    {0.078f, 0.667f, 0.275f, 1.0f},
    {0.235f, 0.706f, 0.549f, 1.0f},
    {1.0f, 0.0f, 0.824f, 1.0f},
    {0.392f, 0.0f, 0.902f, 1.0f},
    {0.824f, 0.0f, 0.353f, 1.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},
    {1.0f, 0.902f, 0.627f, 1.0f},
}};

// The entities' customize marks: the first colour's parts and the second's.
constexpr uint32_t kFirstColorMark = 1;
constexpr uint32_t kSecondColorMark = 2;

// Shared by the step indexes and the palette index: -3 becomes 0 and 14 becomes 10.
int32_t Clamp(int32_t index) { return std::clamp(index, 0, QelCustomize::kSteps - 1); }

// An exact comparison is enough, because BonePos returns this very constant as the y of a missing
// bone.
bool ValidHeight(float height) { return height != QelCustomize::kNoBoneHeight; }

// The offset defaults to zero, so an entry given only a scale moves nothing.
QelCustomizeBone Bone(uint8_t id, QelCustomize::Vector3 scale, QelCustomize::Vector3 offset = {0.0f, 0.0f, 0.0f}) {
    return QelCustomizeBone{id, scale, offset};
}

// Every group is allocated on its own; one that cannot be is left out with its line.
std::unique_ptr<QelCustomizeGroup> NewGroup(QelCustomizeGroup bones) {
    // On bad_alloc this returns null; the caller logs the step and skips it, so a group vector can
    // end up shorter than eleven entries.
    try {
        return std::unique_ptr<QelCustomizeGroup>(new (__FILE__, __LINE__) QelCustomizeGroup(std::move(bones)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Each node's own lock is taken while its entities are visited, and the recursion takes each
// child's lock in turn. The marks are tested as bits, so an entity whose flags hold both 1 and 2
// receives both colours.
void ApplyToEntities(QelSceneNode& node, const float colour[4], uint32_t mark) {
    std::optional<QelAutoLock> guard;
    if (QelThreadLock* lock = node.GetLock()) guard.emplace(*lock, __FILE__, __LINE__);
    for (const auto& [name, entity] : node.GetEntities()) {
        auto* mesh = dynamic_cast<QelMeshEntity*>(entity);
        if (!mesh || !(mesh->GetTextureFlags() & mark)) continue;
        // The type is checked before the static_cast. Merged entities keep the colour in their own
        // first or second slot, while plain mesh entities take it as shader vector 1 or 2.
        if (mesh->GetType() == QelMergeMeshEntity::kType) {
            auto* merged = static_cast<QelMergeMeshEntity*>(mesh);
            if (mark == kFirstColorMark)
                merged->SetFirstCustomizeColor(colour);
            else
                merged->SetSecondCustomizeColor(colour);
        } else if (mark == kFirstColorMark) {
            mesh->SetShaderVector1(colour[0], colour[1], colour[2], colour[3]);
        } else {
            mesh->SetShaderVector2(colour[0], colour[1], colour[2], colour[3]);
        }
    }
    // The part meshes hang below the part nodes: the whole drawable subtree takes the colour.
    for (const auto& [name, child] : node.GetChildMap())
        if (child && child->GetNodeType() == QelNode::kNodeScene)
            ApplyToEntities(*static_cast<QelSceneNode*>(child), colour, mark);
}

}  // namespace

QelCustomize::QelCustomize() : m_Palette(kPalette.begin(), kPalette.end()) {}

QelCustomize::~QelCustomize() {
    Detach();
    m_Palette.clear();
}

void QelCustomize::SetNode(QelNode* node) { m_Node.Reset(node); }

// Null both when the weak reference has expired and when the node is not a scene node.
QelSceneNode* QelCustomize::GetNode() const { return dynamic_cast<QelSceneNode*>(m_Node.Get()); }

// Clearing m_pSkeleton makes the next CurrentSkeleton attach again and measure fresh rest heights,
// even for the same instance.
void QelCustomize::Detach() {
    m_Node.Reset();
    m_pSkeleton = nullptr;
    m_nSkeletonGeneration = 0;
    m_HeightGroups.clear();
    m_WidthGroups.clear();
}

void QelCustomize::SetHeightIndex(int32_t index) { m_nHeightIndex = Clamp(index); }

void QelCustomize::SetWidthIndex(int32_t index) { m_nWidthIndex = Clamp(index); }

// Rounds to the nearest byte. For example, 0.5 gives 127.5 + 0.5 = 128; out-of-range values are
// pinned to 0 or 255.
uint8_t QelCustomize::ChannelByte(float channel) {
    if (channel >= 1.0f) return 255;
    if (channel <= 0.0f) return 0;
    return uint8_t(channel * 255.0f + 0.5f);
}

const std::array<float, 4>& QelCustomize::GetPaletteColor(int32_t index) const { return m_Palette[size_t(Clamp(index))]; }

void QelCustomize::SetFirstColorFromPalette(int32_t index) {
    const std::array<float, 4>& c = GetPaletteColor(index);
    // Alpha goes in the top byte, then red, green and blue, so {1, 1, 1, 1} packs as 0xFFFFFFFF.
    m_dwFirstColor = uint32_t(ChannelByte(c[3])) << 24 | uint32_t(ChannelByte(c[0])) << 16 |
                     uint32_t(ChannelByte(c[1])) << 8 | uint32_t(ChannelByte(c[2]));
}

// ---- The step tables ----------------------------------------------------------------------

QelCustomizeGroup QelCustomize::HeightStep(int32_t step) {
    // Step 0 yields unit scales and zero offsets. At step 5, bone 1 scales y by 1.11, the limbs by
    // 1.05 and the thighs by 1.025, while the head and neck scale by 1.025/1.05/1.025 and rise by
    // 0.025. Step -5 mirrors this downwards.
    const float v = float(step);
    const Vector3 limb{1.0f, 1.0f + 0.01f * v, 1.0f};
    const Vector3 thigh{1.0f, 1.0f + 0.005f * v, 1.0f};
    const Vector3 head{1.0f + 0.005f * v, 1.0f + 0.01f * v, 1.0f + 0.005f * v};
    const Vector3 lift{0.0f, 0.005f * v, 0.0f};
    return {
        Bone(1, {1.0f, 1.0f + 0.022f * v, 1.0f}),
        Bone(7, head, lift),
        Bone(6, head, lift),
        Bone(16, thigh),
        Bone(17, limb),
        Bone(9, limb),
        Bone(10, limb),
        Bone(11, limb),
        Bone(28, thigh),
        Bone(29, limb),
        Bone(21, limb),
        Bone(22, limb),
        Bone(23, limb),
    };
}

// Only the x and z axes change. At step -5, bone 1 scales x and z by 0.89, and bones 9 and 21 move
// by -0.075 and +0.075 on x and z, in opposite directions.
QelCustomizeGroup QelCustomize::WidthStep(int32_t step) {
    const float v = float(step);
    const Vector3 head{1.0f + 0.008f * v, 1.0f, 1.0f + 0.008f * v};
    const Vector3 one{1.0f, 1.0f, 1.0f};
    return {
        Bone(1, {1.0f + 0.022f * v, 1.0f, 1.0f + 0.022f * v}),
        Bone(7, head),
        Bone(6, head),
        Bone(9, one, {0.015f * v, 0.0f, 0.015f * v}),
        Bone(21, one, {-0.015f * v, 0.0f, -0.015f * v}),
    };
}

// ---- Skeleton -----------------------------------------------------------------------------

QelSkeletonInst* QelCustomize::CurrentSkeleton() {
    QelSceneNode* node = GetNode();
    QelSkeletonInst* skeleton = node ? node->GetSkeleton() : nullptr;
    if (!skeleton) return nullptr;
    // A rebuilt skeleton keeps its address but bumps its generation; either change makes the
    // groups stale, so they are rebuilt before use.
    if (skeleton != m_pSkeleton || skeleton->GetGeneration() != m_nSkeletonGeneration) AttachSkeleton();
    return skeleton;
}

void QelCustomize::AttachSkeleton() {
    QelSceneNode* node = GetNode();
    QelSkeletonInst* skeleton = node ? node->GetSkeleton() : nullptr;
    // The skeleton the groups stand on already wears the last customization: measuring it
    // again would take that pose for the rest pose, so its rest heights are kept.
    const bool measured = skeleton && skeleton == m_pSkeleton && skeleton->GetGeneration() == m_nSkeletonGeneration;
    // Recorded before the null check, so losing the skeleton also clears the stored identity.
    m_pSkeleton = skeleton;
    m_nSkeletonGeneration = skeleton ? skeleton->GetGeneration() : 0;
    if (!skeleton) return;
    if (!measured) {
        // A missing toe or head stores 1000000 here. ValidHeight later refuses it, which leaves
        // the foot correction and head measurements untouched.
        m_fToeHeight = BonePos(skeleton, kBoneLeftToe).y;
        m_fHeadHeight = BonePos(skeleton, kBoneHead).y;
        // For example, a toe at 0.1 and a head at 1.7 give a body height of 1.6.
        m_fBodyHeight = m_fHeadHeight - m_fToeHeight;
    }
    // The groups are rebuilt on every attach, including when the rest heights are kept.
    _InitPlayerBoneGroup(skeleton);
}

QelCustomize::Vector3 QelCustomize::GetBonePos(uint8_t boneId) {
    QelSkeletonInst* skeleton = CurrentSkeleton();
    return skeleton ? BonePos(skeleton, boneId) : Vector3{0.0f, 0.0f, 0.0f};
}

QelCustomize::Vector3 QelCustomize::BonePos(QelSkeletonInst* skeleton, uint8_t boneId) const {
    if (!skeleton->GetRootBones().empty()) {
        QelBoneNode* root = skeleton->GetRootBones().front();
        // The bones below refresh from the root's world values: a root still marked would be
        // brought up to date with its foot correction, and the feet would be measured with
        // the last correction in them.
        if (root->IsTransformDirty() || root->IsAnimated()) root->UpdateTransform();
        root->RefreshTransform();
    }
    // Id 0 is never looked up and is answered as a missing bone.
    QelBoneNode* bone = boneId == 0 ? nullptr : skeleton->GetBoneById(boneId);
    if (!bone) return {0.0f, kNoBoneHeight, 0.0f};
    if (bone->IsTransformDirty()) bone->UpdateTransform();
    return bone->PeekWorldPos();
}

QelCustomize::Vector3 QelCustomize::GetRootBoneScale() {
    QelSkeletonInst* skeleton = CurrentSkeleton();
    QelBoneNode* root = skeleton ? skeleton->GetBoneById(kBoneRoot) : nullptr;
    return root ? root->GetWorldScale() : Vector3{1.0f, 1.0f, 1.0f};
}

void QelCustomize::SetDummyBoneScale(uint8_t boneId, const Vector3& scale) {
    QelSkeletonInst* skeleton = CurrentSkeleton();
    QelBoneNode* bone = skeleton ? skeleton->GetBoneById(boneId) : nullptr;
    if (!bone) return;
    // Refreshing the first root afterwards brings the world transforms below it up to date with
    // the new scale.
    bone->SetScale(scale);
    if (!skeleton->GetRootBones().empty()) skeleton->GetRootBones().front()->RefreshTransform();
}

void QelCustomize::_InitPlayerBoneGroup(QelSkeletonInst* skeleton) {
    m_HeightGroups.clear();
    m_WidthGroups.clear();
    // The head and neck keep their own scale: the body's scale must not stretch them twice.
    for (uint8_t id : {kBoneHead, kBoneNeck})
        if (QelBoneNode* bone = skeleton->GetBoneById(id)) bone->DisableInheritScale();
    // Step v is stored at index v + 5, so index 5 is the neutral step. A failed allocation logs
    // that index and leaves a gap, which shifts the later steps down.
    for (int32_t v = -5; v <= 5; ++v) {
        if (auto group = NewGroup(HeightStep(v)))
            m_HeightGroups.push_back(std::move(group));
        else
            QelLogPrintf(u"_InitPlayerBoneGroup Alloc Failed %d cnt", v + 5);
    }
    for (int32_t v = -5; v <= 5; ++v) {
        if (auto group = NewGroup(WidthStep(v)))
            m_WidthGroups.push_back(std::move(group));
        else
            QelLogPrintf(u"character width set Alloc Failed %d cnt", v + 5);
    }
}

// ---- Applying -----------------------------------------------------------------------------

void QelCustomize::ApplyCustomize() {
    QelSkeletonInst* skeleton = CurrentSkeleton();
    if (!skeleton) return;
    if (m_nHeightIndex >= kSteps || m_nWidthIndex >= kSteps)
        QelLogPrintf(u"[QelCustomize::ApplyCustomize] Invalid Player Customize Index");
    // The bones come before the colours. The colour pass needs no skeleton, but it is skipped here
    // when there is none.
    _ApplyCustomizeBone(skeleton);
    ApplyCustomizeColor();
}

void QelCustomize::_ApplyCustomizeBone(QelSkeletonInst* skeleton) {
    // The offset a bone holds, in the terms its setter takes (the parent's world axes).
    const auto currentOffset = [](QelBoneNode& bone) {
        QelNode* parent = bone.GetParent();
        return parent ? RotateVector(parent->PeekWorldRotation(), bone.GetParentFrameVector())
                      : bone.GetParentFrameVector();
    };
    // The offsets add and the scales multiply onto the bone's current values. Height then width
    // therefore compound: bone 1 at height step 5 and width step 5 ends with scale (1.11, 1.11,
    // 1.11).
    const auto apply = [&](const QelCustomizeGroup& group) {
        for (const QelCustomizeBone& entry : group) {
            QelBoneNode* bone = skeleton->GetBoneById(entry.boneId);
            if (!bone) continue;
            bone->SetParentFrameVector(Add(currentOffset(*bone), entry.offset));
            bone->SetScale(Mul(bone->GetScale(), entry.scale));
        }
    };
    // The bones are measured without the last foot correction, which the root would add to
    // every bone below it; whatever ends the step, the root then stands on the correction in
    // force.
    QelBoneNode* root = skeleton->GetRootBones().empty() ? nullptr : skeleton->GetRootBones().front();
    if (root) root->SetWorldHeightOffset(0.0f);
    struct Standing {
        QelBoneNode* root;
        const float& correction;
        ~Standing() {
            if (root) root->SetWorldHeightOffset(correction);
        }
    } standing{root, m_fFootCorrection};
    // Every bone named by any group is put back to the identity first, so applying again does not
    // stack on the previous customization.
    for (const auto* groups : {&m_HeightGroups, &m_WidthGroups})
        for (const auto& group : *groups)
            for (const QelCustomizeBone& entry : *group)
                if (QelBoneNode* bone = skeleton->GetBoneById(entry.boneId)) {
                    bone->SetParentFrameVector({0.0f, 0.0f, 0.0f});
                    bone->SetScale(Vector3{1.0f, 1.0f, 1.0f});
                }
    // The group vectors can be short after a failed allocation, so the index is checked against
    // their real size.
    if (m_nHeightIndex < 0 || size_t(m_nHeightIndex) >= m_HeightGroups.size()) {
        QelLogWriteError(u"QelCustomize::_ApplyCustomizeBone", __LINE__, u"m_CharCustomizeHeightGroup buffer size OVER !!");
        return;
    }
    apply(*m_HeightGroups[size_t(m_nHeightIndex)]);
    if (m_nWidthIndex < 0 || size_t(m_nWidthIndex) >= m_WidthGroups.size()) {
        QelLogWriteError(u"QelCustomize::_ApplyCustomizeBone", __LINE__, u"m_CharCustomizeWidthGroup buffer OVER !!");
        return;
    }
    apply(*m_WidthGroups[size_t(m_nWidthIndex)]);
    // Without a node nothing is measured, and the previous results stay as they were.
    if (!GetNode()) return;
    const float toe = BonePos(skeleton, kBoneLeftToe).y;
    // The head is measured against feet that were put back on the ground: a model without
    // the toe keeps the correction and the height change of its last measurement.
    if (!ValidHeight(toe) || !ValidHeight(m_fToeHeight)) return;
    // For example, a rest toe at 0.1 that now stands at 0.05 gives a correction of 0.05, which
    // lifts the root back up.
    m_fFootCorrection = m_fToeHeight - toe;
    const float head = BonePos(skeleton, kBoneHead).y;
    // A head now at 1.75, with a rest head of 1.7 and a correction of 0.05, gives 0.1; the change
    // is then 0.1 - 0.05 = 0.05 and the ratio 0.05 / 1.6 = 0.03125. Without a valid head, the old
    // new-head height is reused with the new correction.
    if (ValidHeight(head) && ValidHeight(m_fHeadHeight)) m_fNewHeadHeight = head - m_fHeadHeight + m_fFootCorrection;
    m_fHeightChange = m_fNewHeadHeight - m_fFootCorrection;
    // A model whose toe and head stand at one height has no body height to compare with.
    m_fHeightRatio = m_fBodyHeight != 0.0f ? m_fHeightChange / m_fBodyHeight : 0.0f;
}

void QelCustomize::ApplyCustomizeColor() {
    ApplyColor(m_dwFirstColor, kFirstColorMark);
    ApplyColor(m_dwSecondColor, kSecondColorMark);
}

void QelCustomize::ApplySecondColor() { ApplyColor(m_dwSecondColor, kSecondColorMark); }

void QelCustomize::ApplyColor(uint32_t argb, uint32_t mark) {
    QelNode* node = m_Node.Get();
    if (!node) return;
    if (node->GetNodeType() != QelNode::kNodeScene) {
        QelLogPrintf(u"ParentSceneNode InValid Point !! ( Un SCENENODE ) %d", node->GetNodeType());
        return;
    }
    // Unpacked as R, G, B, A: 0x80FF0000 gives red 1, green 0, blue 0 and alpha 128/255.
    const float colour[4] = {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                             float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f};
    std::optional<QelAutoLock> guard;
    // The node's own entities are not visited; only its scene-node children and everything below
    // them take the colour.
    if (QelThreadLock* lock = node->GetLock()) guard.emplace(*lock, __FILE__, __LINE__);
    for (const auto& [name, child] : node->GetChildMap())
        if (child && child->GetNodeType() == QelNode::kNodeScene)
            ApplyToEntities(*static_cast<QelSceneNode*>(child), colour, mark);
}
