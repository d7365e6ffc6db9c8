/*
 * Bone playback calls and scene walks are forwarded to the children while the node's lock is held.
 * The world transform is worked out here from the local values and the parent's world values.
 * UpdateTransform is the full form: it advances the position history and clears the dirty and
 * animated flags. RefreshTransform recomputes without those extras and then recurses. Update
 * rebuilds the bounds from the children after the base update, so a bone child contributes the
 * bounds of its own last Update.
 */
#include "engine/scene/QelBoneNode.h"

#include "common/log/QelLog.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/scene/QelVecMath.h"

using namespace qelmath;

QelBoneNode::QelBoneNode(const MoString& name) : QelNode(name) {
    plat::d3dx::MatrixIdentity(&m_BoneMatrix);
    m_Bounds.SetEmpty();
}

QelBoneNode::~QelBoneNode() { LeaveParent(); }

namespace {

// Only scene, bone and effect-scene children get the playback calls; null entries and other kinds
// are passed over.
template <class F>
void ForPlaybackChildren(const QelNode::ChildMap& children, F&& f) {
    for (auto& [name, child] : children) {
        if (!child) continue;
        const int32_t type = child->GetNodeType();
        if (type == QelNode::kNodeScene || type == QelNode::kNodeBone || type == QelNode::kNodeFxScene) f(child);
    }
}

}  // namespace

void QelBoneNode::Play() {
    Lock lock(*this, __FILE__, __LINE__);
    ForPlaybackChildren(m_Children, [](QelNode* c) { c->Play(); });
}

void QelBoneNode::Stop() {
    Lock lock(*this, __FILE__, __LINE__);
    ForPlaybackChildren(m_Children, [](QelNode* c) { c->Stop(); });
}

void QelBoneNode::Finish() {
    Lock lock(*this, __FILE__, __LINE__);
    ForPlaybackChildren(m_Children, [](QelNode* c) { c->Finish(); });
}

QelNode* QelBoneNode::CreateNode(const MoString& name) { return new QelBoneNode(name); }

void QelBoneNode::ComputeTransform(bool withExtras) {
    Quaternion r = m_Rotation;
    if (withExtras && m_bAnimated) r = Then(r, m_BoneExtraRotation);
    if (withExtras) {
        // The history moves one step per full update: the world position before this update
        // becomes the last one, and the last one becomes the previous.
        m_PreviousWorldPos = m_LastWorldPos;
        m_LastWorldPos = m_WorldPos;
    }
    if (QelNode* parent = m_pParent) {
        if (m_bUsePreRotation) r = Then(r, m_PreRotation);
        // The parent is brought up to date first, so its world rotation, scale and position belong
        // to this frame.
        if (parent->IsTransformDirty() || parent->IsAnimated()) parent->UpdateTransform();
        const Quaternion& parentRotation = parent->PeekWorldRotation();
        // The parent-frame vector is added before rotating, e.g. position (0,1,0) plus vector
        // (0,0,1) rotates (0,1,1).
        Vector3 p = Add(m_Position, m_ParentFrameVector);
        if (m_bInheritRotation) {
            m_WorldRotation = Then(r, parentRotation);
            p = RotateVector(parentRotation, p);
        } else {
            m_WorldRotation = r;
            // Without inherited rotation, the offset is turned by the bone's own rotation and the
            // world rotation is that alone.
            p = RotateVector(r, p);
        }
        // Example: offset (1,0,0), parent scale (2,2,2) and parent at (5,0,0) give (7,0,0).
        m_WorldPos = Add(Mul(p, parent->GetWorldScale()), parent->PeekWorldPos());
        if (withExtras) m_WorldPos.y += m_fWorldHeightOffset;
        m_WorldScale = Mul(m_Scale, m_ScaleFactor);
        if (m_bInheritScale) m_WorldScale = Mul(m_WorldScale, parent->GetWorldScale());
    } else {
        // A root bone takes its local values unchanged; only the extra rotation is still folded
        // into r.
        m_WorldPos = m_Position;
        m_WorldRotation = r;
        m_WorldScale = m_Scale;
    }
}

void QelBoneNode::UpdateTransform() {
    ComputeTransform(true);
    // Clearing the flags lets a child's dirty-or-animated check skip recomputing this bone. The
    // world matrix is only marked stale here, not rebuilt.
    m_bAnimated = false;
    m_bTransformDirty = false;
    m_bWorldMatrixStale = true;
}

void QelBoneNode::RefreshTransform() {
    // The transform is computed before the lock is taken; only the walk of the children is
    // guarded.
    ComputeTransform(false);
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children)
        if (child) child->RefreshTransform();
}

void QelBoneNode::MarkUpdated() {
    // A marked bone passes the idle-model check in Update even when the link's update byte is 0.
    m_bUpdated = 1;
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children)
        if (child) child->MarkUpdated();
}

bool QelBoneNode::Update(bool fromParent, bool force) {
    // Example: with a link whose update is 0 and the bone unmarked, an unforced call returns false
    // and the bounds stay as last built. Without a link nothing is skipped.
    if (!force && m_pLink && !m_bUpdated && !m_pLink->update) return false;
    const bool result = QelNode::Update(fromParent, force);
    // The bounds follow what hangs below the bone now, not everything it ever carried.
    Lock lock(*this, __FILE__, __LINE__);
    // Other child kinds add nothing. A scene-typed child that is not a QelSceneNode is dropped by
    // the dynamic_cast.
    m_Bounds.SetEmpty();
    for (auto& [name, child] : m_Children) {
        if (!child) continue;
        const int32_t type = child->GetNodeType();
        if (type == kNodeScene) {
            if (auto* scene = dynamic_cast<QelSceneNode*>(child)) m_Bounds.Merge(scene->GetBoundingBox());
        } else if (type == kNodeBone) {
            m_Bounds.Merge(static_cast<QelBoneNode*>(child)->GetBounds());
        }
    }
    return result;
}

void QelBoneNode::RunUpdateJob(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children)
        if (child) child->RunUpdateJob(camera, queue, clipState);
}

void QelBoneNode::CollectEntities(QelCamera* camera, QelEntitySet* entities, int32_t clipState) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children)
        if (child) child->CollectEntities(camera, entities, clipState);
}

void QelBoneNode::AddEntitiesShadowMapRecursive(QelPSMGenerator* generator, int32_t clipState) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children) {
        // Each null or dead child is logged and skipped, and the walk goes on.
        if (!child || !child->IsAlive()) {
            QelLogPrintf(u"QelBoneNode::AddEntitiesShadowMapRecursive InValid pNode !!");
            continue;
        }
        child->AddEntitiesShadowMapRecursive(generator, clipState);
    }
}

void QelBoneNode::SetRenderMode(int32_t mode) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children) {
        if (!child) continue;
        const int32_t type = child->GetNodeType();
        if (IsDrawableType(type) || type == kNodeBone) child->SetRenderMode(mode);
    }
}

void QelBoneNode::SetDrawSettingBelow(uint8_t on, uint16_t level) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children) {
        if (!child) continue;
        const int32_t type = child->GetNodeType();
        // Bone children recurse through this method, so chains of bones of any depth reach the
        // scene nodes below them.
        if (IsDrawableType(type)) {
            if (auto* scene = dynamic_cast<QelSceneNode*>(child)) scene->SetDrawSettingRecursive(on, level);
        } else if (type == kNodeBone) {
            static_cast<QelBoneNode*>(child)->SetDrawSettingBelow(on, level);
        }
    }
}

void QelBoneNode::SetEntitiesEnabledBelow(bool enabled, bool withBones) {
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : m_Children) {
        if (!child) continue;
        const int32_t type = child->GetNodeType();
        if (IsDrawableType(type)) {
            if (auto* scene = dynamic_cast<QelSceneNode*>(child)) scene->SetEntitiesEnabled(enabled, withBones);
        } else if (type == kNodeBone) {
            static_cast<QelBoneNode*>(child)->SetEntitiesEnabledBelow(enabled, withBones);
        }
    }
}

// MatrixMultiply takes its operands in D3DX order, so the bone matrix applies before the bone's
// world matrix.
void QelNode::GetSkinMatrix(QelBoneNode* bone, Matrix* out) {
    plat::d3dx::MatrixMultiply(out, &bone->GetBoneMatrix(), &bone->GetWorldMatrix());
}
