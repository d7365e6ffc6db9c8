/*
 * Builds and runs beam nodes. Rays hold weak references to their ends and a loaded texture, and
 * hit effects are made per distinct source and target node. Each culling pass advances every ray's
 * scroll before handing the ray entity to the render queue. Deleted ends are logged or skipped
 * wherever a ray is read. When the node's own flag is off, neither it nor its children are walked.
 */
#include "engine/fx/QelFxRayNode.h"

#include <new>

#include "common/log/QelLog.h"
#include "engine/camera/QelCamera.h"
#include "engine/frk/QelFrkNode.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxRayEntity.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/render/QelRenderQueue.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "platform/time/Clock.h"

QelFxRayNode* QelFxRayNode::CreateChildFxRayNode(QelNode* parent, const MoString& name) {
    if (!parent) return nullptr;
    // Made and filed under the parent's lock, so that no walk sees it half added.
    QelNode::Lock lock(*parent, __FILE__, __LINE__);
    auto* scene = dynamic_cast<QelSceneNode*>(parent);
    auto* node = new (std::nothrow) QelFxRayNode(name, scene ? scene->GetOwner() : nullptr);
    // A failed allocation and a refused name both end here, and deleting null does nothing; a node
    // that AddChild refused is never left filed under the parent.
    if (!node || !parent->AddChild(node)) {
        delete node;
        QelLogWriteError(u"QelLib::QelNode::CreateChildFxRayNode", __LINE__,
                         u"CreateChildFxRayNode QelFxRayNode Create Fail");
        return nullptr;
    }
    return node;
}

QelFxRayNode* QelNode::CreateChildFxRayNode(const MoString& name) {
    return QelFxRayNode::CreateChildFxRayNode(this, name);
}

QelFxRayNode::QelFxRayNode(const MoString& name, QelSceneMgr* owner)
    : QelSceneNode(name, owner), m_nLastTick(plat::GetTickCount()) {
    auto* entity = new (std::nothrow) QelFxRayEntity(u"FxRayEntity");
    // If attaching fails, the entity is deleted and m_pEntity stays null, so the destructor has
    // nothing of its own to detach.
    if (entity && AttachEntity(entity, true))
        m_pEntity = entity;
    else
        delete entity;
}

QelFxRayNode::~QelFxRayNode() {
    // The node's own entity is detached by name before it is deleted, so the detach-all below no
    // longer reaches it.
    if (m_pEntity) {
        DetachEntity(m_pEntity->GetName());
        delete m_pEntity;
        m_pEntity = nullptr;
    }
    DetachAllEntities();
    ClearRays();
    m_Sources.clear();
    m_Targets.clear();
    ReleaseHitEffects();
}

QelNode* QelFxRayNode::CreateNode(const MoString& name) { return new QelFxRayNode(name, GetOwner()); }

void QelFxRayNode::ReleaseHitEffects() {
    // An effect whose parent is gone was detached by it: its release touches nothing freed.
    for (auto* list : {&m_SourceEffects, &m_TargetEffects}) {
        for (QelFxUserController* effect : *list) {
            effect->Release();
            delete effect;
        }
        list->clear();
    }
}

void QelFxRayNode::AddFxRayEntityInfo(QelNode* source, QelNode* target, const MoString& textureName,
                                      float scrollSpeed, uint8_t flag, int16_t kind, float width) {
    auto ray = std::unique_ptr<QelFxRayInfo>(new (std::nothrow) QelFxRayInfo);
    if (!ray) {
        QelLogWriteError(u"QelLib::QelFxRayNode::AddFxRayEntityInfo", __LINE__, u"pFxRayEntityInfo fail");
        return;
    }
    ray->source.Reset(source);
    ray->target.Reset(target);
    ray->scrollSpeed = scrollSpeed;
    ray->flag = flag;
    ray->kind = kind;
    ray->width = width;
    ray->drawn = true;
    if (QelFxTxtrMgr* textures = QelFxTxtrMgr::GetInstance()) ray->texture = textures->LoadTxtr(textureName);
    m_Rays.push_back(std::move(ray));
    // The sets hold raw pointers and merge repeats, so a node used by several rays gets one hit
    // effect; ClearRays does not empty them.
    m_Sources.insert(source);
    m_Targets.insert(target);
}

void QelFxRayNode::SetHitEffects(const MoString& sourceEffect, const MoString& targetEffect) {
    ReleaseHitEffects();
    QelFxManager* manager = QelFxManager::GetInstance();
    // Without a manager, the old effects are already released and no new ones are made.
    if (!manager) return;
    const auto play = [&](const MoString& file, const std::set<QelNode*>& nodes,
                          std::vector<QelFxUserController*>& out) {
        if (file.empty()) return;
        for (QelNode* node : nodes) {
            // A node that went since its ray was added gets no effect.
            bool live = false;
            // A node counts as live only while some ray's weak reference still resolves to it.
            for (const auto& ray : m_Rays)
                if (ray->source.Get() == node || ray->target.Get() == node) live = true;
            if (!live) continue;
            QelFxUserController* effect = manager->CreateEffect(file);
            if (!effect) continue;
            effect->Attach(node);
            out.push_back(effect);
        }
    };
    play(sourceEffect, m_Sources, m_SourceEffects);
    play(targetEffect, m_Targets, m_TargetEffects);
}

void QelFxRayNode::SetVisible(bool on) {
    // Only the node's own flag and its hit effects change; the scene graph's visibility is
    // untouched.
    m_bShown = on;
    for (auto* list : {&m_SourceEffects, &m_TargetEffects})
        for (QelFxUserController* effect : *list) {
            if (on)
                effect->Start();
            else
                effect->Stop();
        }
}

void QelFxRayNode::UpdateScroll() {
    const uint32_t now = plat::GetTickCount();
    // Unsigned subtraction keeps the step right across a tick-counter wrap. Ticks pile up while
    // the node is not submitted, so the next step covers all of that time.
    const float seconds = float(now - m_nLastTick) * 0.001f;
    m_nLastTick = now;
    for (const auto& ray : m_Rays) {
        // The wrap is tested before the step. For example, offset 5.2, speed 0.5 and 0.1 s give
        // 0.2 + 0.05 = 0.25, with an end of 1.25. An offset can therefore sit above kWrap until
        // the next call.
        if (ray->scrollOffset > kWrap) ray->scrollOffset -= kWrap;
        ray->scrollOffset += ray->scrollSpeed * seconds;
        ray->scrollEnd = ray->scrollOffset + 1.0f;
        ray->age += seconds;
    }
}

void QelFxRayNode::UpdateDistanceWidths(float distance) {
    for (const auto& ray : m_Rays) {
        if (ray->kind != QelFxRayInfo::kDistanceKind) continue;
        QelNode* source = ray->source.Get();
        QelNode* target = ray->target.Get();
        if (!source || !target) continue;
        const plat::d3dx::Vector3 a = source->GetWorldPos();
        const plat::d3dx::Vector3 b = target->GetWorldPos();
        const float apart = std::sqrt(qelmath::HorizontalDistanceSq(a, b));
        // A ray is wide only while the given distance exceeds the horizontal spacing of its ends:
        // distance 10 gives 2 with ends 6 apart, and 0.01 with ends 10 or 12 apart.
        ray->width = distance > apart ? 2.0f : 0.01f;
    }
}

// Only the rays go; the source and target sets and the hit effects stay.
void QelFxRayNode::ClearRays() { m_Rays.clear(); }

void QelFxRayNode::RecalcBoundBox() {
    QelAABB box;
    box.SetEmpty();
    for (const auto& ray : m_Rays) {
        QelNode* source = ray->source.Get();
        QelNode* target = ray->target.Get();
        if (!source || !target) {
            QelLogWriteError(u"QelLib::QelFxRayNode::UpdateBounds", __LINE__, u"dangling pointer!!");
            continue;
        }
        const plat::d3dx::Vector3 a = source->GetWorldPos();
        const plat::d3dx::Vector3 b = target->GetWorldPos();
        QelAABB ends({std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
                     {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)});
        box.Merge(ends);
    }
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, child] : GetChildMap()) {
        if (!child) continue;
        // Drawable children add their bounding box and QelFrkNode children their world bounds;
        // other kinds add nothing.
        if (IsDrawableType(child->GetNodeType()))
            box.Merge(static_cast<QelSceneNode*>(child)->GetBoundingBox());
        else if (child->GetNodeType() == kNodeFrk)
            box.Merge(static_cast<QelFrkNode*>(child)->GetWorldBounds());
    }
    m_BoundBox = box;
    UpdateCollisionBoxes();
}

bool QelFxRayNode::CullAndSubmit(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) {
    if (!m_bShown || !IsVisible()) return false;
    // Only a node straddling the frustum is tested, here and for each entity below.
    if (clipState == QelCamera::kIntersecting && camera && camera->CullAABB(GetBoundingBox()) == QelCamera::kOutside)
        return false;
    UpdateScroll();
    Lock lock(*this, __FILE__, __LINE__);
    for (auto& [name, entity] : GetEntities()) {
        if (!entity || entity->GetType() != QelFxRayEntity::kType || !entity->IsEnabled()) continue;
        if (clipState == QelCamera::kIntersecting && camera &&
            camera->CullAABB(*entity->GetBoundBox()) == QelCamera::kOutside)
            continue;
        if (queue) queue->AddEntity(entity, camera, 1);
    }
    // True once the node passes culling, whether or not any entity was queued.
    return true;
}

void QelFxRayNode::RunUpdateJob(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) {
    if (!m_bShown) return;
    // The result is unused: children are walked even when this node is culled or hidden in the
    // scene graph.
    CullAndSubmit(camera, queue, clipState);
    // The children are copied under the lock and run after it is released, so their jobs do not
    // run with this node's lock held.
    std::vector<QelNode*> children;
    {
        Lock lock(*this, __FILE__, __LINE__);
        for (auto& [name, child] : GetChildMap())
            if (child) children.push_back(child);
    }
    for (QelNode* child : children) child->RunUpdateJob(camera, queue, clipState);
}
