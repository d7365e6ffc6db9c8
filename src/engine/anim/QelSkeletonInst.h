#pragma once
// The skeleton instance of a skinned model's scene node: the link between the node's bone
// nodes and the skeleton data they were built from. It finds the bones by index, by name
// (without regard to case), by the fixed bone id and by bone-tag slot; it runs the update
// of the root bones once per node update; and it keeps for every bone of the skeleton data
// a world box that follows its bone node, which then serves the node's bounds and picking.
//
// It is the bone nodes' link (QelBoneLink): a bone node skips its ordinary update unless the
// instance's updating flag is set, so the bones update once, from the roots down, inside
// Update. The scene node owns the instance; the maps hold plain pointers to bone nodes the
// scene graph owns. Main thread only (or the scene node's own worker job).
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/string/MoString.h"
#include "engine/anim/QelBipData.h"
#include "engine/anim/QelController.h"
#include "engine/resource/QelRscHandle.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelOBB.h"

// What the instance keeps of one bone of the skeleton data.
struct QelSkeletonBoneEntry {
    QelBoneNode* node = nullptr;  // none when the data's bone has no registered node
    QelOBB box;                   // the bone's world box
    // The bone node's world matrix at the last box update (all zero before the first).
    float matrix[16] = {};
};

class QelSkeletonInst : public QelController {
public:
    using Vector3 = plat::d3dx::Vector3;
    using BoneIndexMap = std::map<uint16_t, QelBoneNode*>;
    // The first bone-tag slot of the effects; the slots are the bone ids up to the last one.
    static constexpr int32_t kFirstBoneSlot = 1;

    QelSkeletonInst() = default;
    // Reset first.
    ~QelSkeletonInst() override;

    // ---- Controller operations ----
    uint32_t GetKind() const override { return 2; }
    // Updates the root bone nodes once with the updating flag set, then the bone boxes.
    void Update() override;
    // Empties the maps (the name map too, so that no name leads to a bone node that went),
    // the root list and the entries, and releases the skeleton data.
    void Reset() override;
    void Play() override {}
    void Stop() override {}
    void Pause(int32_t ms) override {}

    // ---- Building ----
    // The bone node takes the instance as its link and is filed by index, name and bone id
    // (a key already held keeps its first node); roots are listed.
    void RegisterBone(QelBoneNode* bone, bool root);
    // One entry per bone of the skeleton data, in bone-id order, linked to the registered
    // node of that id.
    void BuildBoneEntries();
    // The skeleton data (the instance takes its own reference).
    void SetBoneData(const QelRscHandle<QelBipData>& data) { m_BoneData = data; }
    const QelRscHandle<QelBipData>& GetBoneData() const { return m_BoneData; }
    // Recomputes the world box of every bone whose world matrix changed.
    void UpdateBoneBoxes();

    // ---- Lookups (null for a missing key; nothing is logged) ----
    QelBoneNode* FindBoneByName(const MoString& name) const;
    QelNode* FindNode(MoString name) const;
    QelBoneNode* GetBoneBySlot(int32_t slot) const;
    QelBoneNode* GetBoneById(uint8_t id) const;
    QelBoneNode* GetBoneByIndex(uint16_t index) const;

    // ---- What the scene node asks ----
    // The per-frame step, then the first bone box, or an empty box without bone boxes.
    void GetBox(QelOBB* out);
    // True at the first bone box the ray meets, with its distance.
    bool IntersectRay(const Vector3& origin, const Vector3& direction, float* distance) const;
    // The per-axis maximum of the bone boxes' half extents.
    Vector3 GetBoxExtent() const;
    // The bone boxes: the entries' world boxes, when the skeleton data has a named box to
    // move and the entry has a bone node.
    size_t GetBoneBoxCount() const;
    float GetBoxScale() const { return m_fBoxScale; }
    void SetBoxScale(float scale) { m_fBoxScale = scale; }

    // ---- Debug views ----
    // Points of size 5: one for a root bone, its parent's and its own for every other.
    void DrawSkeleton();
    // The twelve edges of every bone box.
    void DrawBoneBoxes();

    // ---- State ----
    const BoneIndexMap& GetBoneIndexMap() const { return m_BoneIndexMap; }
    const std::map<MoString, QelBoneNode*>& GetBoneNameMap() const { return m_BoneNameMap; }
    const std::map<uint8_t, QelBoneNode*>& GetBoneIdMap() const { return m_BoneIdMap; }
    const std::vector<QelBoneNode*>& GetRootBones() const { return m_RootBones; }
    const std::vector<std::unique_ptr<QelSkeletonBoneEntry>>& GetBoneEntries() const { return m_BoneEntries; }
    uint16_t GetHighestBoneIndex() const { return m_nHighestBoneIndex; }
    // Changes whenever the set of bone nodes may have changed (a bone registered, a reset),
    // to a value no instance had before: what a table of this instance's bone nodes was
    // built from tells whether it still holds.
    uint64_t GetGeneration() const { return m_nGeneration; }
    bool IsUpdating() const { return m_Link.update != 0; }

private:
    // The model-space box the bone boxes move: the skeleton data's first named box.
    const QelOBB* ModelBox() const;
    bool HasBoneBox(const QelSkeletonBoneEntry& entry) const { return entry.node && ModelBox(); }

    BoneIndexMap m_BoneIndexMap;
    std::map<MoString, QelBoneNode*> m_BoneNameMap;  // lower-case names
    std::map<uint8_t, QelBoneNode*> m_BoneIdMap;
    std::vector<QelBoneNode*> m_RootBones;
    BoneIndexMap m_SpareMap;
    uint16_t m_nHighestBoneIndex = 0;
    QelRscHandle<QelBipData> m_BoneData;
    // Its update byte is the updating flag.
    QelBoneLink m_Link;
    std::vector<std::unique_ptr<QelSkeletonBoneEntry>> m_BoneEntries;
    uint32_t m_nReserved = 0;
    float m_fBoxScale = 1.0f;
    uint64_t m_nGeneration = NextGeneration();

    static uint64_t NextGeneration();
};
