#pragma once
// The base of the scene graph. Every object placed in a world is a node: a name, at most
// one parent, named children, a local transform relative to the parent and a lazily kept
// world transform. Setters only set flags (on the node and, up to the first ancestor
// already marked, update pending); the owner calls Update on its root once per frame and
// the walk recomputes exactly the marked subtrees.
//
// Ownership: the parent's child map holds each child; the child's parent link is a plain
// back-reference that the parent clears when it goes. A node destroyed while still attached
// leaves its parent's map first (under the parent's lock), so no walk meets a freed child;
// a node destroyed with children still in its map clears their parent links (the children
// survive: deleting or detaching them is the owner's business, as DeleteAllChildNodes,
// DeleteChildNode and the detach operations do). The live marker stays for the log lines
// of the walks: it turns 0 the moment a destruction starts.
//
// Locks: a node has a lock only after CreateLock (player characters, whose nodes the
// loader thread changes). Every operation that walks or changes the child map holds it
// for the whole walk; it is re-entrant, so a recursive walk locks parent before child.
// Transform setters and UpdateTransform do not lock. Nodes without a lock are touched only
// by the main thread and by the worker pool's jobs, which work on disjoint subtrees.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "common/string/MoString.h"
#include "common/thread/QelAutoLock.h"
#include "common/thread/QelThreadLock.h"
#include "engine/scene/QelEntity.h"
#include "platform/render/D3DXMath.h"

class QelAniData;
class QelExportedAniNode;
class QelCamera;
class QelRenderQueue;
class QelPSMGenerator;
class QelMaterial;
class QelBoneNode;
class QelFxRayNode;

// The entities a walk found visible, ordered by address so that each is there once.
using QelEntitySet = std::set<QelEntity*>;

class QelNode {
public:
    using Vector3 = plat::d3dx::Vector3;
    using Quaternion = plat::d3dx::Quaternion;
    using Matrix = plat::d3dx::Matrix;
    using ChildMap = std::unordered_map<MoString, QelNode*>;

    static constexpr uint32_t kLiveMarker = 0x12345678;
    static constexpr uint16_t kNoBone = 0xffff;
    // A world rotation whose x is not below this (or NaN) has blown up.
    static constexpr float kBlownRotation = 99999.0f;
    // SetRotationDir ignores directions shorter than 0.01.
    static constexpr float kMinDirectionSq = 0.0001f;

    enum NodeType : int32_t {
        kNodeBase = 0,
        kNodeBone = 1,
        kNodeScene = 2,  // scene nodes and ray-effect nodes
        kNodeFxScene = 4,
        kNodeFxEmitter = 5,
        kNodeTerrainObject = 10,
        kNodeFrk = 11,
    };
    static bool IsDrawableType(int32_t type) { return type >= 2 && type <= 9; }
    static bool IsEffectType(int32_t type) { return type >= 4 && type <= 7; }

    explicit QelNode(const MoString& name);
    virtual ~QelNode();
    QelNode(const QelNode&) = delete;
    QelNode& operator=(const QelNode&) = delete;

    // ---- Virtual operations, in the order of the class's table ----
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void Finish() = 0;
    virtual float GetZoneObjectValue() const { return 0.0f; }
    // The node factory: a node of the caller's class with the given name.
    virtual QelNode* CreateNode(const MoString& name) = 0;
    virtual void UpdateTransform();
    virtual int32_t GetNodeType() const { return kNodeBase; }
    // The existing child of that name (the transform then ignored), or a new one made by the
    // factory, placed and added. When another thread files the name first, the new node is
    // deleted and the child that won is returned.
    virtual QelNode* CreateChildNode(const MoString& name, const Vector3& position, const Quaternion& rotation,
                                     const Vector3& scale);
    // Like CreateChildNode, but always a new beam node, made and filed under this node's lock;
    // null with an error entry of the log when it cannot be made or filed.
    QelFxRayNode* CreateChildFxRayNode(const MoString& name);
    // Files the node under its name and becomes its parent; a null node is an error entry
    // of the log; a taken name leaves the node without parent. True when it was filed.
    virtual bool AddChild(QelNode* node);
    // The child, out of the map and without parent (the caller owns it), or null with the
    // line "[QelNode::DetachChildNode] failed: %s".
    virtual QelNode* DetachChildNode(const MoString& name);
    virtual void DeleteChildNode(const MoString& name);
    // Deletes the whole subtree below the node, depth first.
    virtual void DeleteAllChildNodes();
    virtual QelEntity* GetEntityByIndex(uint16_t index) { return nullptr; }
    // The child at that position of the map's one iteration order; null at or past the count.
    virtual QelNode* GetChildByIndex(uint16_t index);
    virtual QelNode* FindDirectChild(const MoString& name);
    // This node, a direct child, or the first match in the children's subtrees.
    virtual QelNode* FindChildNode(const MoString& name);
    virtual uint32_t GetChildCount() const;
    virtual const ChildMap& GetChildMap() const { return m_Children; }
    virtual void SetAmbient(const float colour[4]) {}
    virtual void SetDiffuse(const float colour[4]) {}
    virtual void SetSpecular(const float colour[4]) {}
    virtual void SetMaterial(const plat::d3d::Material& material, bool lock) {}
    virtual void SetMaterialRecursive(const plat::d3d::Material& material, bool lock);
    // Marks update pending here and up to the first ancestor already marked.
    virtual void MarkDirty(QelNode* child);
    // Called with a child just before it leaves the map.
    virtual void OnChildRemoved(QelNode* child) {}
    // The per-frame walk; false when it did nothing.
    virtual bool Update(bool fromParent, bool force);
    // The bone nodes' transform refresh and update mark.
    virtual void RefreshTransform() {}
    virtual void MarkUpdated() {}
    virtual void SetMaterialObjectRecursive(const QelMaterial& material, bool lock) {}
    virtual bool IsShadowCaster() const { return false; }
    virtual bool IsShadowReceiver() const { return false; }
    virtual void SetShadowReceiver(bool receiver) {}
    // The visibility step of one node, run by the worker pool or at once.
    virtual void RunUpdateJob(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) = 0;
    // The collection of the scene manager without a spatial structure.
    virtual void CollectEntities(QelCamera* camera, QelEntitySet* entities, int32_t clipState) = 0;
    virtual void AddEntitiesShadowMapRecursive(QelPSMGenerator* generator, int32_t clipState) {}
    virtual void RecurResetLights();
    virtual void UpdateLightsAndSettingEntities(const QelLightList& rangeLights, const QelLightList& pointLights);
    virtual void SetRenderMode(int32_t mode) {}
    virtual void SetRenderFlagRecursive(uint8_t flag) {}
    virtual int32_t GetRenderMode() const { return 0; }
    virtual bool AllowsRenderA(uint16_t value) const { return false; }
    virtual bool AllowsRenderB(uint16_t value) const { return false; }
    virtual void SetEntityFlagRecursive(uint8_t flag) {}
    virtual bool IsRenderModeTen() const { return false; }
    virtual bool HasControllersUpdated() const { return false; }
    // What an effect node does with a new effect colour or scale (its own apply operation).
    virtual void ApplyFxColour(const float colour[4]) {}
    virtual void ApplyFxScale() {}
    virtual QelNode* PickRay(const Vector3& origin, const Vector3& direction, float* distance) { return nullptr; }
    virtual bool IntersectRay(const Vector3& origin, const Vector3& direction, float* distance) { return false; }

    // The bone's skinning matrix: its offset matrix (the inverse of its bind pose) times its
    // world matrix, offset on the left.
    static void GetSkinMatrix(QelBoneNode* bone, Matrix* out);

    // ---- Lock ----
    // Creates the node's re-entrant lock when it has none.
    void CreateLock();
    bool HasLock() const { return m_pLock != nullptr; }

    // ---- Transform setters (each marks the node and its path up) ----
    void SetPosition(float x, float y, float z);
    void SetPosition(const Vector3& p) { SetPosition(p.x, p.y, p.z); }
    void Translate(const Vector3& delta);
    void SetRotation(const Quaternion& q);
    void SetRotationAxisAngle(const Vector3& axis, float angle);
    // rotation = rotation x quaternion(axis, angle)
    void Rotate(const Vector3& axis, float angle);
    void MultiplyRotation(const Quaternion& q);
    void SetScale(float s);
    void SetScale(const Vector3& s);
    void SetInheritRotation(bool inherit);
    void DisableInheritScale();
    // The rotation about the up axis that turns the ground axis (0, -1) towards (dx, dz);
    // ignored for directions shorter than 0.01.
    void SetRotationDir(float dx, float dz);
    // A vector of the parent's frame, kept in this node's parent-relative terms.
    void SetParentFrameVector(const Vector3& v);
    void SetHeightOffset(float offset);
    void SetExtraRotation(const Quaternion& q) { m_ExtraRotation = q; }
    void SetPreRotation(const Quaternion& q, bool use);
    void SetScaleFactor(const Vector3& s) { m_ScaleFactor = s; }
    void SetWorldHeightOffset(float offset) { m_fWorldHeightOffset = offset; }
    void SetAnimated(bool animated) { m_bAnimated = animated; }

    // ---- Transform getters ----
    const Vector3& GetWorldPos();
    const Quaternion& GetWorldRotation();
    const Vector3& GetWorldScale() const { return m_WorldScale; }
    // The world values as they stand, without a refresh.
    const Vector3& PeekWorldPos() const { return m_WorldPos; }
    const Quaternion& PeekWorldRotation() const { return m_WorldRotation; }
    const Matrix& GetWorldMatrix();
    void GetWorldMatrixUnscaled(Matrix* out);
    void GetAxes(Matrix* out) const;
    Vector3 GetDirection() const;
    const Vector3& GetPosition() const { return m_Position; }
    const Quaternion& GetRotation() const { return m_Rotation; }
    const Vector3& GetScale() const { return m_Scale; }
    const Vector3& GetParentFrameVector() const { return m_ParentFrameVector; }
    const Quaternion& GetExtraRotation() const { return m_ExtraRotation; }
    const Vector3& GetLastWorldPos() const { return m_LastWorldPos; }
    const Vector3& GetPreviousWorldPos() const { return m_PreviousWorldPos; }
    float GetFacingX() const { return m_Facing[0]; }
    float GetFacingZ() const { return m_Facing[1]; }

    // ---- Flags ----
    bool IsTransformDirty() const { return m_bTransformDirty; }
    bool IsUpdatePending() const { return m_bUpdatePending.load(std::memory_order_relaxed); }
    bool IsWorldMatrixStale() const { return m_bWorldMatrixStale; }
    bool IsAnimated() const { return m_bAnimated; }
    bool InheritsRotation() const { return m_bInheritRotation; }
    bool InheritsScale() const { return m_bInheritScale; }

    // ---- Children ----
    // Every child leaves the map without parent and with its transform marked; they survive.
    void DetachAllChildNodes();
    // Every bone node of the subtree, deeper ones before their parents.
    void CollectBoneNodes(std::vector<QelNode*>* out);

    // ---- Recursive settings ----
    void SetColorRecursive(const float colour[4]);
    void SetFxColorRecursive(const float colour[4]);
    void RecurParamForRender(uint16_t index, float value);
    void RecurAlramMerge(bool merged);
    void SetFxNodeScale(float scale);
    void SetFxScale(float scale);

    // ---- Fields other parts read ----
    const MoString& GetName() const { return m_strName; }
    QelNode* GetParent() const { return m_pParent; }
    bool IsAlive() const { return m_nLiveMarker.load(std::memory_order_acquire) == kLiveMarker; }
    // The node's life token: true until the destructor's first step. Holders of a node they
    // do not own keep it (QelNodeRef) to tell whether the node still exists.
    const std::shared_ptr<std::atomic<bool>>& GetLifeToken() const { return m_pLifeToken; }
    uint32_t GetLiveMarker() const { return m_nLiveMarker.load(std::memory_order_acquire); }
    uint16_t GetBoneIndex() const { return m_nBoneIndex; }
    void SetBoneIndex(uint16_t index) { m_nBoneIndex = index; }
    uint32_t GetLodMask() const { return m_nLodMask; }
    void SetLodMask(uint32_t mask) { m_nLodMask = mask; }
    float GetFxScale() const { return m_fEffectiveFxScale; }
    float GetFxNodeScale() const { return m_fFxNodeScale; }
    float GetFxScaleOwn() const { return m_fFxScale; }
    const Vector3& GetScaleFactor() const { return m_ScaleFactor; }
    float GetWorldHeightOffset() const { return m_fWorldHeightOffset; }
    QelThreadLock* GetLock() const { return m_pLock.get(); }

    // ---- What the animation controller keeps on the nodes it drives ----
    // The track the driving layer's animation has for this node (or the mark that it has
    // none), with the animation it was found in: a lookup in another animation never uses
    // it. Cleared when the layer changes its animation and when the node is attached or
    // detached.
    struct AniTrackCache {
        const QelAniData* animation = nullptr;
        const QelExportedAniNode* track = nullptr;
        bool notFound = false;
    };
    AniTrackCache& GetAniTrackCache() { return m_AniTrackCache; }
    void ClearAniTrackCache() { m_AniTrackCache = AniTrackCache(); }
    // Set on the nodes an animation controller attached and the bone nodes reached from them.
    bool IsAnimAttached() const { return m_bAnimAttached != 0; }
    void SetAnimAttached() { m_bAnimAttached = 1; }

    // The render device's frame mark of the node's last posted job (a second post in one
    // frame is refused).
    std::atomic<uint32_t>& JobFrame() { return m_nJobFrame; }

protected:
    // Holds the node's lock for a scope, when the node has one.
    class Lock {
    public:
        Lock(const QelNode& node, const char* file, int line) {
            if (node.m_pLock) guard_.emplace(*node.m_pLock, file, line);
        }
        void Unlock() { guard_.reset(); }

    private:
        std::optional<QelAutoLock> guard_;
    };

    // Sets transform dirty, world matrix stale and update pending, and tells the parent.
    void MarkChanged();
    // Sets the three flags without telling anyone (a node that joins or leaves a parent).
    void SetChangedFlags();
    // Leaves the parent's map, under the parent's lock; the first step of every destructor.
    void LeaveParent();
    // Files the node unless the name is taken; returns the child filed under the name.
    QelNode* InsertChild(QelNode* node);

    std::atomic<uint32_t> m_nLiveMarker{kLiveMarker};
    const std::shared_ptr<std::atomic<bool>> m_pLifeToken = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<QelThreadLock> m_pLock;
    MoString m_strName;
    uint16_t m_nBoneIndex = kNoBone;
    QelNode* m_pParent = nullptr;
    ChildMap m_Children;
    // Written from worker jobs too (a job that turns a child marks its path up).
    std::atomic<bool> m_bUpdatePending{true};
    bool m_bTransformDirty = true;
    uint32_t m_nLodMask = 0;
    bool m_bInheritScale = true;
    bool m_bInheritRotation = true;
    Vector3 m_Position{0.0f, 0.0f, 0.0f};
    Quaternion m_Rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 m_Scale{1.0f, 1.0f, 1.0f};
    Vector3 m_ParentFrameVector{0.0f, 0.0f, 0.0f};
    Vector3 m_ScaleFactor{1.0f, 1.0f, 1.0f};
    float m_fWorldHeightOffset = 0.0f;
    float m_fEffectiveFxScale = 1.0f;
    float m_fFxNodeScale = 1.0f;
    float m_fFxScale = 1.0f;
    Vector3 m_WorldPos{0.0f, 0.0f, 0.0f};
    Quaternion m_WorldRotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 m_WorldScale{1.0f, 1.0f, 1.0f};
    Quaternion m_ExtraRotation{0.0f, 0.0f, 0.0f, 1.0f};
    float m_fHeightOffset = 0.0f;
    Matrix m_WorldMatrix;
    bool m_bWorldMatrixStale = true;
    bool m_bAnimated = false;
    float m_Facing[2] = {0.0f, -1.0f};
    bool m_bUsePreRotation = false;
    Quaternion m_PreRotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 m_LastWorldPos{0.0f, 0.0f, 0.0f};
    Vector3 m_PreviousWorldPos{0.0f, 0.0f, 0.0f};
    std::atomic<uint32_t> m_nJobFrame{0};
    AniTrackCache m_AniTrackCache;
    uint8_t m_bAnimAttached = 0;
};
