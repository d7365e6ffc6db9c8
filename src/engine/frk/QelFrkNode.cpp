/*
 * Implements the Frk effect node. Playing and stopping walk the children and start or stop each
 * scene child's animation controller alongside this node's own effect. Each update copies the
 * parent's effect scale and, unless the parent is a bone, its world rotation into the effect,
 * handing them over only when they change. It then rebuilds the world box: the effect's local box
 * scaled, turned as eight corners and moved to the node's world position. Culling, bounds drawing
 * and ray picking all read that box, and Attach renames the node while its name clashes under the
 * new parent.
 */
#include "engine/frk/QelFrkNode.h"

#include <atomic>
#include <cmath>
#include <vector>

#include "common/log/QelLog.h"
#include "common/memory/TracedAlloc.h"
#include "engine/anim/QelAnimController.h"
#include "engine/camera/QelCamera.h"
#include "engine/frk/FrkEffect.h"
#include "engine/frk/FrkMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderQueue.h"
#include "engine/scene/QelSceneNode.h"

using namespace plat::d3d;

namespace {
// Shared by every node, so unique names count up across all of them; fetch_add keeps two renames
// from taking one number.
std::atomic<int32_t> g_NodeNameCounter{0};

using Vector3 = plat::d3dx::Vector3;
using Quaternion = plat::d3dx::Quaternion;

// Compared exactly, so any change, however small, is handed to the effect again.
bool SameQuaternion(const Quaternion& a, const Quaternion& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
// Exact identity only; a near-identity rotation still takes the eight-corner path in UpdateBounds.
bool IsIdentity(const Quaternion& q) { return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f; }

// v + 2w(q x v) + 2 q x (q x v), q the vector part.
Vector3 TurnByQuaternion(const Quaternion& q, const Vector3& v) {
    // Expects a unit quaternion; for example q = (0, 0, 0.7071, 0.7071) gives t = (0, 0.7071, 0)
    // and tt = (-0.5, 0, 0), turning (1, 0, 0) into (0, 1, 0).
    const Vector3 u{q.x, q.y, q.z};
    Vector3 t, tt;
    plat::d3dx::Vec3Cross(&t, &u, &v);
    plat::d3dx::Vec3Cross(&tt, &u, &t);
    return {v.x + 2.0f * q.w * t.x + 2.0f * tt.x, v.y + 2.0f * q.w * t.y + 2.0f * tt.y,
            v.z + 2.0f * q.w * t.z + 2.0f * tt.z};
}

// The walks below go over this copy rather than the live map, and null entries are skipped.
std::vector<QelNode*> ChildrenOf(const QelNode& node) {
    std::vector<QelNode*> out;
    for (auto& [name, child] : node.GetChildMap())
        if (child) out.push_back(child);
    return out;
}

// Only scene children have their animation controller driven here; every child still gets its own
// Play or Stop from the caller.
void StartSceneController(QelNode* child, bool start) {
    if (child->GetNodeType() != QelNode::kNodeScene) return;
    if (QelAnimController* c = static_cast<QelSceneNode*>(child)->FindAnimController()) {
        if (start)
            c->Play();
        else
            c->Stop();
    }
}
}  // namespace

// An empty local box keeps the world box empty until an effect is set.
QelFrkNode::QelFrkNode(const MoString& name) : QelNode(name) { m_LocalBounds.SetEmpty(); }

QelFrkNode::~QelFrkNode() {
    if (m_pEffect)
        if (FrkMgr* manager = FrkMgr::GetInstance()) manager->DeleteEffect(this);
}

void QelFrkNode::Play() {
    PlayEffect();
    for (QelNode* child : ChildrenOf(*this)) {
        StartSceneController(child, true);
        child->Play();
    }
}

void QelFrkNode::Stop() {
    StopEffect();
    for (QelNode* child : ChildrenOf(*this)) {
        StartSceneController(child, false);
        child->Stop();
    }
}

// Unlike Stop, this leaves the node's own effect running and only stops the children.
void QelFrkNode::Finish() {
    for (QelNode* child : ChildrenOf(*this)) {
        StartSceneController(child, false);
        child->Stop();
    }
}

QelNode* QelFrkNode::CreateNode(const MoString& name) { return new (".\\Frk\\QelFrkNode", __LINE__) QelFrkNode(name); }

bool QelFrkNode::Update(bool fromParent, bool force) {
    const bool r = QelNode::Update(fromParent, force);
    UpdateEffectTransform();
    return r;
}

bool QelFrkNode::MarkVisibility(QelCamera* camera, int32_t* clipState) {
    // Only an intersecting state makes the node test its own box; inside or outside passes down
    // unchanged, and a null camera leaves it intersecting.
    if (*clipState == QelCamera::kIntersecting && camera) *clipState = camera->CullAABB(m_WorldBounds);
    if (*clipState == QelCamera::kOutside) {
        SetVisibleMark(false);
        return false;
    }
    SetVisibleMark(true);
    return true;
}

void QelFrkNode::RunUpdateJob(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) {
    // An outside node ends the walk here, so its children are not visited.
    if (!MarkVisibility(camera, &clipState)) return;
    for (QelNode* child : ChildrenOf(*this)) child->RunUpdateJob(camera, queue, clipState);
    if (m_bShowBounds && queue) queue->AddBoundsNode(this);
}

void QelFrkNode::CollectEntities(QelCamera* camera, QelEntitySet* entities, int32_t clipState) {
    if (!MarkVisibility(camera, &clipState)) return;
    for (QelNode* child : ChildrenOf(*this)) child->CollectEntities(camera, entities, clipState);
}

QelNode* QelFrkNode::PickRay(const Vector3& origin, const Vector3& direction, float* distance) {
    // The distance is left as passed in; only a hit on the box decides.
    return IntersectRay(origin, direction, distance) ? this : nullptr;
}

bool QelFrkNode::IntersectRay(const Vector3& origin, const Vector3& direction, float*) {
    if (!m_pEffect) return false;
    // Tests the world box, not the particles, and a node without an effect is never hit.
    return plat::d3dx::BoxBoundProbe(&m_WorldBounds.GetMin(), &m_WorldBounds.GetMax(), &origin, &direction);
}

void QelFrkNode::DrawBounds() {
    if (!m_bShowBounds) return;
    Device* d = QelRender::GetD3DDevice();
    if (!d) return;
    const Vector3& lo = m_WorldBounds.GetMin();
    const Vector3& hi = m_WorldBounds.GetMax();
    // Five points close each rectangle, so a strip of four lines draws the four sides of the
    // bottom and top faces.
    const Vector3 bottom[5] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z},
                               {lo.x, lo.y, lo.z}};
    const Vector3 top[5] = {{lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z},
                            {lo.x, hi.y, lo.z}};
    // Untextured position-only lines without culling, drawn with an identity world matrix because
    // the corners are already in world space.
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    d->SetFVF(FVF_XYZ);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    plat::d3dx::Matrix identity;
    plat::d3dx::MatrixIdentity(&identity);
    d->SetTransform(TS_WORLD, &identity);
    d->DrawPrimitiveUP(PT_LINESTRIP, 4, bottom, sizeof(Vector3));
    d->DrawPrimitiveUP(PT_LINESTRIP, 4, top, sizeof(Vector3));
    // The four vertical edges join matching corners of the two rectangles.
    for (int i = 0; i < 4; ++i) {
        const Vector3 edge[2] = {bottom[i], top[i]};
        d->DrawPrimitiveUP(PT_LINELIST, 1, edge, sizeof(Vector3));
    }
}

void QelFrkNode::EndEffects() {
    // Recurses through Frk children only; the subtree of any other child is not entered.
    for (QelNode* child : ChildrenOf(*this))
        if (child->GetNodeType() == kNodeFrk) static_cast<QelFrkNode*>(child)->EndEffects();
}

void QelFrkNode::PlayEffect() {
    // State 1 is playing: a looping effect keeps running, and any other effect is stopped and
    // started again from the beginning.
    if (m_nPlayState == 1) {
        if (m_pEffect && m_pEffect->IsLooping()) return;
        StopEffect();
    }
    FrkMgr* manager = FrkMgr::GetInstance();
    if (!manager) return;
    // Whether the load worked is told only by m_pEffect being set afterwards.
    if (!m_pEffect) manager->LoadEffectFor(this);
    if (!m_pEffect) return;
    manager->SetPlayEffect(m_pEffect);
    m_pEffect->m_fElapsed = 0.0f;
    m_nPlayState = 1;
}

void QelFrkNode::StopEffect() {
    // Only state 0 is skipped, so a finished effect (state 2) is still deleted.
    if (!m_pEffect || m_nPlayState == 0) return;
    if (FrkMgr* manager = FrkMgr::GetInstance()) manager->DeleteEffect(this);
    m_nPlayState = 0;
}

bool QelFrkNode::Attach(QelNode* parent) {
    if (!parent) {
        QelLogPrintf(u"rpParent is NULL !!!!");
        return false;
    }
    // A node that already has a parent leaves it first, even when it is the same parent, and is
    // then added again.
    if (QelNode* old = GetParent()) {
        if (old != parent) QelLogPrintf(u"[QelFrkNode::Attach] Attach a parent node has already");
        old->DetachChildNode(GetName());
    }
    // Renames while the parent already has a child of this name, at most 1000 times.
    for (int i = 0; i < 1000 && parent->FindDirectChild(GetName()); ++i) MakeUniqueName();
    parent->AddChild(this);
    // A forced update, then the transform and bounds, so the world box matches the new place at
    // once.
    Update(true, true);
    if (IsTransformDirty()) UpdateTransform();
    UpdateBounds(true, true);
    return true;
}

void QelFrkNode::SetEffect(FrkEffect* effect) {
    m_pEffect = effect;
    RecalcBounds();
}

void QelFrkNode::MakeUniqueName() {
    const int32_t n = g_NodeNameCounter.fetch_add(1) + 1;
    // Names run FrkNode_1, FrkNode_2 and so on across all nodes.
    m_strName = u"FrkNode_" + Utf8ToWide(std::to_string(n).c_str());
}

void QelFrkNode::RecalcBounds() {
    if (m_pEffect) {
        Vector3 lo{9999.0f, 9999.0f, 9999.0f}, hi{-9999.0f, -9999.0f, -9999.0f};
        m_pEffect->GetBounds(&lo, &hi);
        m_LocalBounds.Set(lo, hi);
        m_bNoEffectBounds = 0;
        m_bBoundsFromEffect = 1;
    } else {
        m_LocalBounds.SetEmpty();
        m_bNoEffectBounds = 1;
        m_bBoundsFromEffect = 0;
    }
    // Both flags set force the world box to be rebuilt even when the position has not moved.
    if (IsTransformDirty()) UpdateTransform();
    UpdateBounds(true, true);
}

void QelFrkNode::UpdateBounds(bool scaleChanged, bool rotationChanged) {
    const Vector3& pos = PeekWorldPos();
    // Skips the rebuild when neither flag is set and the world position equals the one last used,
    // compared exactly.
    if (!scaleChanged && !rotationChanged && pos.x == m_BoundsPosition.x && pos.y == m_BoundsPosition.y &&
        pos.z == m_BoundsPosition.z)
        return;
    if (m_LocalBounds.IsEmpty()) {
        m_WorldBounds.SetEmpty();
    } else {
        Vector3 lo = m_LocalBounds.GetMin(), hi = m_LocalBounds.GetMax();
        // Uniform scale: for example a factor of 3 turns a box from -1 to 1 into -3 to 3.
        if (m_fEffectScale != 1.0f) {
            lo = {lo.x * m_fEffectScale, lo.y * m_fEffectScale, lo.z * m_fEffectScale};
            hi = {hi.x * m_fEffectScale, hi.y * m_fEffectScale, hi.z * m_fEffectScale};
        }
        // Corner index bits 0, 1 and 2 choose hi for x, y and z; the new box encloses the eight
        // turned corners.
        if (!IsIdentity(m_Orientation)) {
            Vector3 nlo{INFINITY, INFINITY, INFINITY}, nhi{-INFINITY, -INFINITY, -INFINITY};
            for (int c = 0; c < 8; ++c) {
                const Vector3 corner{c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 4 ? hi.z : lo.z};
                const Vector3 r = TurnByQuaternion(m_Orientation, corner);
                nlo = {std::min(nlo.x, r.x), std::min(nlo.y, r.y), std::min(nlo.z, r.z)};
                nhi = {std::max(nhi.x, r.x), std::max(nhi.y, r.y), std::max(nhi.z, r.z)};
            }
            lo = nlo;
            hi = nhi;
        }
        // Only the node's world position moves the box; scale and rotation come from the parent's
        // values held in m_fEffectScale and m_Orientation.
        m_WorldBounds.Set({lo.x + pos.x, lo.y + pos.y, lo.z + pos.z}, {hi.x + pos.x, hi.y + pos.y, hi.z + pos.z});
    }
    m_BoundsPosition = pos;
    m_bCornersStale = 0;
    m_bCornersValid = 1;
}

void QelFrkNode::UpdateEffectTransform() {
    if (!m_pEffect) return;
    if (QelNode* parent = GetParent()) {
        // Only the parent's x scale counts, multiplied by its effect scale; for example 2 × 1.5
        // gives 3.
        m_fEffectScale = parent->GetFxScale() * parent->GetScale().x;
        // Under a bone, the orientation keeps its last value instead of following the parent.
        if (parent->GetNodeType() != kNodeBone) {
            if (parent->IsTransformDirty()) parent->UpdateTransform();
            m_Orientation = parent->PeekWorldRotation();
        }
    }
    // Scale and rotation reach the effect only when they differ from what it was last given.
    const bool scaleChanged = m_fEffectScale != m_fGivenScale;
    if (scaleChanged) {
        m_pEffect->SetScale(m_fEffectScale);
        m_fGivenScale = m_fEffectScale;
    }
    const bool rotationChanged = !SameQuaternion(m_Orientation, m_GivenOrientation);
    if (rotationChanged) {
        m_pEffect->SetRotation(m_Orientation);
        m_GivenOrientation = m_Orientation;
    }
    UpdateBounds(scaleChanged, rotationChanged);
}

// Any life time at or above kEndless counts, whatever the play state.
bool QelFrkNode::HasEndlessEffect() const { return m_pEffect && m_pEffect->m_fLifeTime >= FrkEffect::kEndless; }
