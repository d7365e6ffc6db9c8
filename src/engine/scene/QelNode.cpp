/*
 * Keeps the scene graph's nodes: a tree of named children in a map per node, each with a local
 * position, rotation and scale and a cached world transform. Setters only raise flags, and
 * MarkDirty carries "update pending" up to the first ancestor already marked. The per-frame Update
 * walk then descends only into marked children and recomputes their world values, each from its
 * parent's. Operations on the child map run under the node's lock when it has one, and a recursive
 * walk locks parent before child. Teardown leaves the parent's map first and then clears the back
 * links of the children that remain.
 */
#include "engine/scene/QelNode.h"

#include <cmath>

#include "common/log/QelLog.h"
#include "engine/scene/QelSceneLog.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/scene/QelVecMath.h"

using namespace qelmath;

QelNode::QelNode(const MoString& name) : m_strName(name) { plat::d3dx::MatrixIdentity(&m_WorldMatrix); }

QelNode::~QelNode() {
    // Cleared first so that holders of the token learn the node is going before any other step of
    // teardown.
    m_pLifeToken->store(false, std::memory_order_release);
    LeaveParent();
    Lock lock(*this, __FILE__, __LINE__);
    // The children outlive this node only when their owner kept them; they must not point
    // back at it.
    for (auto& [name, child] : m_Children)
        if (child) child->m_pParent = nullptr;
    m_Children.clear();
    // The guard refers to the lock object, so it must be released before the lock itself is
    // destroyed on the next line.
    lock.Unlock();
    m_pLock.reset();
}

void QelNode::LeaveParent() {
    // Zeroed before the parent's lock is taken, so a walk already inside the parent's map sees
    // IsAlive false and logs instead of descending.
    m_nLiveMarker.store(0, std::memory_order_release);
    QelNode* parent = m_pParent;
    if (!parent) return;
    Lock lock(*parent, __FILE__, __LINE__);
    auto it = parent->m_Children.find(m_strName);
    // Erases only when the entry still points at this node, so a different node filed under the
    // same name stays in the map.
    if (it != parent->m_Children.end() && it->second == this) parent->m_Children.erase(it);
    m_pParent = nullptr;
}

void QelNode::CreateLock() {
    if (!m_pLock) m_pLock = std::make_unique<QelThreadLock>();
}

// ---- Flags and transform --------------------------------------------------------------------

void QelNode::SetChangedFlags() {
    m_bTransformDirty = true;
    m_bWorldMatrixStale = true;
    m_bUpdatePending.store(true, std::memory_order_relaxed);
}

void QelNode::MarkChanged() {
    SetChangedFlags();
    if (m_pParent) m_pParent->MarkDirty(this);
}

void QelNode::MarkDirty(QelNode* child) {
    // exchange returns the old value, so marking stops at the first node already pending. With
    // root, parent and child all clean, moving the child marks parent and root; a second move
    // stops at the parent.
    if (m_bUpdatePending.exchange(true, std::memory_order_relaxed)) return;
    if (m_pParent) m_pParent->MarkDirty(this);
}

void QelNode::SetPosition(float x, float y, float z) {
    m_Position = {x, y, z};
    MarkChanged();
}

void QelNode::Translate(const Vector3& delta) {
    m_Position = Add(m_Position, delta);
    MarkChanged();
}

void QelNode::SetRotation(const Quaternion& q) {
    m_Rotation = q;
    MarkChanged();
}

void QelNode::SetRotationAxisAngle(const Vector3& axis, float angle) {
    plat::d3dx::QuaternionRotationAxis(&m_Rotation, &axis, angle);
    MarkChanged();
}

void QelNode::Rotate(const Vector3& axis, float angle) {
    Quaternion q;
    plat::d3dx::QuaternionRotationAxis(&q, &axis, angle);
    m_Rotation = Then(m_Rotation, q);
    MarkChanged();
}

void QelNode::MultiplyRotation(const Quaternion& q) {
    m_Rotation = Then(m_Rotation, q);
    MarkChanged();
}

void QelNode::SetScale(float s) { SetScale(Vector3{s, s, s}); }

void QelNode::SetScale(const Vector3& s) {
    m_Scale = s;
    MarkChanged();
}

void QelNode::SetInheritRotation(bool inherit) {
    m_bInheritRotation = inherit;
    MarkChanged();
}

void QelNode::DisableInheritScale() {
    m_bInheritScale = false;
    MarkChanged();
}

void QelNode::SetHeightOffset(float offset) {
    m_fHeightOffset = offset;
    MarkChanged();
}

void QelNode::SetPreRotation(const Quaternion& q, bool use) {
    m_PreRotation = q;
    m_bUsePreRotation = use;
    MarkChanged();
}

void QelNode::SetRotationDir(float dx, float dz) {
    const float lengthSq = dx * dx + dz * dz;
    // The stored facing is left unnormalised; only the angle uses the length.
    if (lengthSq < kMinDirectionSq) return;
    m_Facing[0] = dx;
    m_Facing[1] = dz;
    float cosine = -dz / std::sqrt(lengthSq);
    // Rounding can push the cosine just past ±1, where acos would give NaN. Example: (dx, dz) =
    // (1, 0) gives cosine 0, angle π/2, then −π/2 because dx > 0; (0, −1) gives angle 0.
    cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
    float angle = std::acos(cosine);
    if (dx > 0.0f) angle = -angle;
    SetRotationAxisAngle(Vector3{0.0f, 1.0f, 0.0f}, angle);
}

void QelNode::SetParentFrameVector(const Vector3& v) {
    if (!m_pParent) {
        m_ParentFrameVector = v;
        return;
    }
    // The parent is refreshed first so that its world rotation is current; v is then turned by the
    // inverse of that rotation.
    if (m_pParent->m_bTransformDirty || m_pParent->m_bAnimated) m_pParent->UpdateTransform();
    m_ParentFrameVector = RotateVector(Conjugate(m_pParent->m_WorldRotation), v);
}

void QelNode::UpdateTransform() {
    Vector3 localPos = m_Position;
    // The height offset is added in local space, so it is rotated and scaled with the rest of the
    // position.
    localPos.y += m_fHeightOffset;
    Quaternion localRot = m_Rotation;
    if (m_pParent && m_bUsePreRotation) localRot = Then(localRot, m_PreRotation);
    // Shifts a two-step history of world positions before the new one is computed.
    m_PreviousWorldPos = m_LastWorldPos;
    m_LastWorldPos = m_WorldPos;
    if (QelNode* parent = m_pParent) {
        // Recurses up the chain, so each dirty or animated ancestor is recomputed before its child
        // reads it.
        if (parent->m_bTransformDirty || parent->m_bAnimated) parent->UpdateTransform();
        Vector3 pos;
        if (m_bInheritRotation) {
            m_WorldRotation = Then(localRot, parent->m_WorldRotation);
            pos = RotateVector(parent->m_WorldRotation, localPos);
            // The extra rotation applies only on the inheriting path and only when it is not
            // exactly the identity.
            if (!IsExactIdentity(m_ExtraRotation)) m_WorldRotation = Then(m_WorldRotation, m_ExtraRotation);
        } else {
            m_WorldRotation = localRot;
            pos = RotateVector(localRot, localPos);
        }
        // Parent at (10, 0, 0) with scale 2 and identity rotation, child local (1, 0, 0) with
        // height offset 0.5: pos (1, 0.5, 0) times 2 gives (2, 1, 0), plus the parent's position
        // gives (12, 1, 0). Position uses the parent's scale even when the node's own scale does
        // not inherit it.
        m_WorldPos = Add(Mul(pos, parent->m_WorldScale), parent->m_WorldPos);
        m_WorldScale = m_bInheritScale ? Mul(m_Scale, parent->m_WorldScale) : m_Scale;
    } else {
        m_WorldPos = localPos;
        m_WorldRotation = localRot;
        m_WorldScale = m_Scale;
    }
    m_bTransformDirty = false;
    m_bWorldMatrixStale = true;
}

const QelNode::Vector3& QelNode::GetWorldPos() {
    // Unlike the rotation getter, an animated node that is not dirty returns its stored position.
    if (m_bTransformDirty) UpdateTransform();
    return m_WorldPos;
}

const QelNode::Quaternion& QelNode::GetWorldRotation() {
    if (m_bTransformDirty || m_bAnimated) UpdateTransform();
    return m_WorldRotation;
}

const QelNode::Matrix& QelNode::GetWorldMatrix() {
    // Animated nodes rebuild the matrix on every call, whatever the stale flag says.
    if (m_bWorldMatrixStale || m_bAnimated) {
        if (m_bTransformDirty || m_bAnimated) UpdateTransform();
        // A transform update that left the node dirty (a parent marked it again meanwhile)
        // runs once more.
        if (m_bTransformDirty) UpdateTransform();
        Matrix rotation, scaling;
        plat::d3dx::MatrixRotationQuaternion(&rotation, &m_WorldRotation);
        plat::d3dx::MatrixScaling(&scaling, m_WorldScale.x, m_WorldScale.y, m_WorldScale.z);
        // The 3×3 part is the rotation matrix times the scaling matrix, and the fourth row is then
        // overwritten with the world position.
        plat::d3dx::MatrixMultiply(&m_WorldMatrix, &rotation, &scaling);
        m_WorldMatrix._41 = m_WorldPos.x;
        m_WorldMatrix._42 = m_WorldPos.y;
        m_WorldMatrix._43 = m_WorldPos.z;
        m_bWorldMatrixStale = false;
    }
    return m_WorldMatrix;
}

void QelNode::GetWorldMatrixUnscaled(Matrix* out) {
    if (m_bTransformDirty || m_bAnimated) UpdateTransform();
    // The fourth column keeps what the rotation builder wrote; only the translation row is set.
    plat::d3dx::MatrixRotationQuaternion(out, &m_WorldRotation);
    out->_41 = m_WorldPos.x;
    out->_42 = m_WorldPos.y;
    out->_43 = m_WorldPos.z;
}

void QelNode::GetAxes(Matrix* out) const {
    // Uses the local rotation, not the world one: the rows are the local x, y and z axes turned by
    // m_Rotation, and the translation stays zero.
    plat::d3dx::MatrixIdentity(out);
    const Vector3 x = RotateVector(m_Rotation, Vector3{1.0f, 0.0f, 0.0f});
    const Vector3 y = RotateVector(m_Rotation, Vector3{0.0f, 1.0f, 0.0f});
    const Vector3 z = RotateVector(m_Rotation, Vector3{0.0f, 0.0f, 1.0f});
    out->_11 = x.x, out->_12 = x.y, out->_13 = x.z;
    out->_21 = y.x, out->_22 = y.y, out->_23 = y.z;
    out->_31 = z.x, out->_32 = z.y, out->_33 = z.z;
}

QelNode::Vector3 QelNode::GetDirection() const { return RotateVector(m_Rotation, Vector3{0.0f, 0.0f, 1.0f}); }

bool QelNode::Update(bool fromParent, bool force) {
    // A call from outside with nothing marked does no work and returns false.
    if (!fromParent && !force && !m_bTransformDirty && !IsUpdatePending()) return false;
    if (m_bTransformDirty || force) {
        // A recomputed node changes every descendant's world values, so every child is then forced
        // down the whole subtree.
        UpdateTransform();
        // A blown-up rotation (an extra rotation gone wrong) is repaired by dropping it.
        if (!(m_WorldRotation.x < kBlownRotation)) {
            m_ExtraRotation = kIdentityQuaternion;
            UpdateTransform();
        }
        Lock lock(*this, __FILE__, __LINE__);
        for (auto& [name, child] : m_Children) {
            if (!child) {
                QelLogPrintf(u"[QelNode::Update] it->second is NULL");
                continue;
            }
            if (!child->IsAlive()) {
                QelLogPrintf(u"[CRITICAL] Deleted QelNode is being Updated: Parents name is %s", m_strName);
                continue;
            }
            child->Update(true, true);
        }
    } else {
        // Bone nodes are refreshed with their scene node's full path or by the animation.
        const bool passOverBones = GetNodeType() == kNodeScene;
        Lock lock(*this, __FILE__, __LINE__);
        for (auto& [name, child] : m_Children) {
            if (!child) continue;
            if (!child->IsAlive()) {
                QelLogPrintf(u"[CRITICAL] Deleted(2) QelNode is being Updated: Parents name is %s", m_strName);
                continue;
            }
            if (passOverBones && child->GetNodeType() == kNodeBone) continue;
            // In this branch only children that are dirty or pending are descended into, and
            // without forcing.
            if (child->m_bTransformDirty || child->IsUpdatePending()) child->Update(true, false);
        }
    }
    // Cleared after the children, so that marks raised by this walk's own descendants are covered
    // before the node counts as clean.
    m_bUpdatePending.store(false, std::memory_order_relaxed);
    return true;
}

// ---- Children -------------------------------------------------------------------------------

QelNode* QelNode::InsertChild(QelNode* node) {
    Lock lock(*this, __FILE__, __LINE__);
    // emplace never replaces, so on a taken name the existing child is returned and the new node
    // is left untouched and without parent.
    auto [it, inserted] = m_Children.emplace(node->m_strName, node);
    if (!inserted) return it->second;
    node->m_pParent = this;
    node->SetChangedFlags();
    // The child's own flags are set directly; the path upward is marked from this node.
    MarkDirty(node);
    return node;
}

bool QelNode::AddChild(QelNode* node) {
    if (!node) {
        QelLogWriteError(u"QelLib::QelNode::AddChild", __LINE__, u"QelNode::AddChild pNode is NULL!!");
        return false;
    }
    // A duplicate name returns the child already filed, which differs from node, so the result is
    // false.
    return InsertChild(node) == node;
}

QelNode* QelNode::CreateChildNode(const MoString& name, const Vector3& position, const Quaternion& rotation,
                                  const Vector3& scale) {
    {
        Lock lock(*this, __FILE__, __LINE__);
        auto it = m_Children.find(name);
        if (it != m_Children.end() && it->second) return it->second;
    }
    QelNode* node = CreateNode(name);
    if (!node) return nullptr;
    node->SetPosition(position);
    node->SetRotation(rotation);
    node->SetScale(scale);
    QelNode* filed = InsertChild(node);
    // Another thread filed the name while the lock was free: its child stays.
    if (filed != node) delete node;
    return filed;
}

QelNode* QelNode::FindDirectChild(const MoString& name) {
    Lock lock(*this, __FILE__, __LINE__);
    auto it = m_Children.find(name);
    return it == m_Children.end() ? nullptr : it->second;
}

QelNode* QelNode::FindChildNode(const MoString& name) {
    if (m_strName == name) return this;
    if (QelNode* direct = FindDirectChild(name)) return direct;
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [key, child] : m_Children) {
        if (!child || !child->IsAlive()) {
            QelLogPrintf(u"QelNode::FindChildNode dangling pointer !!");
            continue;
        }
        // Depth first in map order: when several subtrees hold the name, which one wins depends on
        // that order.
        if (QelNode* found = child->FindChildNode(name)) return found;
    }
    return nullptr;
}

uint32_t QelNode::GetChildCount() const {
    Lock lock(*this, __FILE__, __LINE__);
    return uint32_t(m_Children.size());
}

QelNode* QelNode::GetChildByIndex(uint16_t index) {
    Lock lock(*this, __FILE__, __LINE__);
    if (index >= m_Children.size()) return nullptr;
    auto it = m_Children.begin();
    // Costs index steps, and the order is the unordered map's, so an index stays meaningful only
    // while the map is unchanged (an insert may rehash).
    std::advance(it, index);
    return it->second;
}

QelNode* QelNode::DetachChildNode(const MoString& name) {
    if (!name.empty()) {
        Lock lock(*this, __FILE__, __LINE__);
        auto it = m_Children.find(name);
        if (it != m_Children.end()) {
            QelNode* child = it->second;
            if (child) {
                // Called while the child is still in the map and its parent link is still set.
                OnChildRemoved(child);
                m_Children.erase(it);
                child->m_pParent = nullptr;
                // Marked so that as a root it recomputes its world values from its local ones on
                // the next read.
                child->SetChangedFlags();
                return child;
            }
            QelLogPrintf(u"[QelNode::DetachChildNode] i->second Is NULL");
        }
    }
    QelLogPrintf256(u"[QelNode::DetachChildNode] failed: %s", name);
    return nullptr;
}

void QelNode::DeleteChildNode(const MoString& name) {
    QelNode* child = FindDirectChild(name);
    if (!child) return;
    // The grandchildren are deleted first; the map is unlocked between the lookup and the detach.
    child->DeleteAllChildNodes();
    // Deleted only when the detach returns the very node found, so a node filed under the name in
    // the meantime is not freed.
    if (DetachChildNode(name) == child) delete child;
}

void QelNode::DeleteAllChildNodes() {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children) {
        if (!child) continue;
        child->DeleteAllChildNodes();
        OnChildRemoved(child);
        // The map is emptied below; the child must not look for itself in it.
        child->m_pParent = nullptr;
        delete child;
        // The entry is nulled so that nothing reads the freed pointer before clear runs.
        child = nullptr;
    }
    m_Children.clear();
}

void QelNode::DetachAllChildNodes() {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children) {
        if (!child) continue;
        OnChildRemoved(child);
        child->m_pParent = nullptr;
        child->SetChangedFlags();
    }
    m_Children.clear();
}

void QelNode::CollectBoneNodes(std::vector<QelNode*>* out) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children) {
        if (!child) continue;
        // Recursion comes before the push, which is what puts deeper bones ahead of their parents;
        // each child's count takes that child's lock.
        if (child->GetChildCount() != 0) child->CollectBoneNodes(out);
        if (child->GetNodeType() == kNodeBone) out->push_back(child);
    }
}

// ---- Recursive settings ---------------------------------------------------------------------

void QelNode::SetMaterialRecursive(const plat::d3d::Material& material, bool lockMaterial) {
    // This node's own setting comes before the children's, so each parent is done before its
    // subtree.
    SetMaterial(material, lockMaterial);
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children)
        if (child) child->SetMaterialRecursive(material, lockMaterial);
}

void QelNode::SetColorRecursive(const float colour[4]) {
    SetAmbient(colour);
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children) {
        if (child) child->SetColorRecursive(colour);
    }
}

void QelNode::SetFxColorRecursive(const float colour[4]) {
    const int32_t type = GetNodeType();
    // Types 5 to 7 only; the fx scene type 4 is walked through but not coloured.
    if (type >= 5 && type <= 7) ApplyFxColour(colour);
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children) {
        if (child) child->SetFxColorRecursive(colour);
    }
}

void QelNode::RecurParamForRender(uint16_t index, float value) {
    if (IsDrawableType(GetNodeType()))
        if (auto* scene = dynamic_cast<QelSceneNode*>(this)) scene->SetRenderParameter(index, value);
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children) {
        if (!child) {
            QelLogPrintf(u"[QelNode::RecurParamForRender] pChildNode is NULL");
            continue;
        }
        child->RecurParamForRender(index, value);
    }
}

void QelNode::RecurAlramMerge(bool merged) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children) {
        if (!child) {
            QelLogPrintf(u"[QelNode::RecurAlramMerge] pChildNode is NULL");
            continue;
        }
        // A child that is skipped here, by type, never-merge or one of the two names, has its
        // whole subtree left out too. The node the walk starts from is not set.
        if (child->GetNodeType() != kNodeScene) continue;
        auto* scene = dynamic_cast<QelSceneNode*>(child);
        if (!scene || scene->IsNeverMerge()) continue;
        if (child->m_strName == u"NamePad" || child->m_strName == u"Advent") continue;
        scene->SetMergedIntoAncestor(merged);
        child->RecurAlramMerge(merged);
    }
}

void QelNode::SetFxNodeScale(float scale) {
    m_fFxNodeScale = scale;
    // Example: node scale 2 with own scale 1.5 gives an effective scale of 3. The same node scale
    // goes down unchanged, and each child combines it with its own m_fFxScale.
    m_fEffectiveFxScale = scale * m_fFxScale;
    Lock lock(*this, __FILE__, __LINE__);
    // After storing the values a leaf returns here, so ApplyFxScale runs on this path only for
    // effect nodes that have children.
    if (m_Children.empty()) return;
    if (IsEffectType(GetNodeType())) ApplyFxScale();
    for (auto& [name, child] : m_Children) {
        if (!child) {
            QelLogPrintf(u"[QelNode::SetFxNodeScale] pChildNode is NULL");
            continue;
        }
        child->SetFxNodeScale(scale);
    }
}

void QelNode::SetFxScale(float scale) {
    m_fFxScale = scale;
    m_fEffectiveFxScale = m_fFxNodeScale * scale;
    // Here the apply runs before the lock and for leaves as well.
    if (IsEffectType(GetNodeType())) ApplyFxScale();
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children) {
        if (!child) {
            QelLogPrintf(u"[QelNode::SetFxScale] pChildNode is NULL");
            continue;
        }
        child->SetFxScale(scale);
    }
}

void QelNode::RecurResetLights() {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children) {
        if (!child) {
            QelLogPrintf(u"[QelNode::RecurResetLights()] pNode is NULL");
            continue;
        }
        const int32_t type = child->GetNodeType();
        // Only drawable and bone children are visited, through their own override; the base node
        // only walks.
        if (IsDrawableType(type) || type == kNodeBone) child->RecurResetLights();
    }
}

void QelNode::UpdateLightsAndSettingEntities(const QelLightList& rangeLights, const QelLightList& pointLights) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children) {
        if (!child) {
            QelLogPrintf(u"[QelNode::UpdateLightsAndSettingEntities] pNode is NULL");
            continue;
        }
        const int32_t type = child->GetNodeType();
        // Same filter as the light reset: other node types and their subtrees do not receive the
        // light lists.
        if (IsDrawableType(type) || type == kNodeBone) child->UpdateLightsAndSettingEntities(rangeLights, pointLights);
    }
}
