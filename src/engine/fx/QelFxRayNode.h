#pragma once
// A node that draws beams: a list of rays, each from a source node to a target node with a
// scrolling texture, one ray entity (type 20) that draws them all, and the hit effects it
// plays on every source and target. The character code makes one under a world node
// (CreateChildFxRayNode), adds rays, sets the hit effects, shows it and later
// clears and deletes it.
//
// The ends belong to others: the rays hold them as weak references, so an end deleted while
// its ray exists is told apart without reading freed memory. The node owns its hit effects
// and releases them when it goes (their parents may be gone by then).
#include <memory>
#include <set>
#include <vector>

#include "engine/resource/QelFxTxtr.h"
#include "engine/resource/QelRscHandle.h"
#include "engine/scene/QelNodeRef.h"
#include "engine/scene/QelSceneNode.h"

class QelFxRayEntity;
class QelFxUserController;

struct QelFxRayInfo {
    // The kind of a ray whose width follows the distance between its ends.
    static constexpr int16_t kDistanceKind = -4536;

    QelNodeRef source;
    QelNodeRef target;
    float scrollOffset = 0.0f;
    float scrollEnd = 1.0f;
    float scrollSpeed = 0.0f;
    uint8_t flag = 0;
    int16_t kind = 0;
    float width = 0.0f;
    bool drawn = true;
    QelRscHandle<QelFxTxtr> texture;
    float age = 0.0f;
};

class QelFxRayNode : public QelSceneNode {
public:
    // The scroll offset goes back by this much once it passes it.
    static constexpr float kWrap = 5.0f;

    QelFxRayNode(const MoString& name, QelSceneMgr* owner);
    ~QelFxRayNode() override;

    // A new beam node of that name made and filed under `parent` while the parent's lock is
    // held; null with an error entry when it cannot be made or the name is taken.
    static QelFxRayNode* CreateChildFxRayNode(QelNode* parent, const MoString& name);

    QelNode* CreateNode(const MoString& name) override;
    // The walk goes on into the children only while the node is shown.
    void RunUpdateJob(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) override;
    void CollectEntities(QelCamera* camera, QelEntitySet* entities, int32_t clipState) override {}
    // The box of every ray whose ends both live, and of the drawable children.
    void RecalcBoundBox() override;
    bool CullAndSubmit(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) override;

    void AddFxRayEntityInfo(QelNode* source, QelNode* target, const MoString& textureName, float scrollSpeed,
                            uint8_t flag, int16_t kind, float width);
    // One effect per source and per target, attached there; hit effects held from before
    // are released first.
    void SetHitEffects(const MoString& sourceEffect, const MoString& targetEffect);
    // The ray node's own flag, false at construction; starts or stops the hit effects. The
    // scene graph's visibility stays apart (QelSceneNode::SetVisible): both must be on.
    void SetVisible(bool on) override;
    bool IsRayVisible() const { return m_bShown; }
    void UpdateScroll();
    void UpdateDistanceWidths(float distance);
    void ClearRays();

    const std::vector<std::unique_ptr<QelFxRayInfo>>& GetRays() const { return m_Rays; }
    const std::vector<QelFxUserController*>& GetSourceEffects() const { return m_SourceEffects; }
    const std::vector<QelFxUserController*>& GetTargetEffects() const { return m_TargetEffects; }
    QelFxRayEntity* GetRayEntity() const { return m_pEntity; }

private:
    void ReleaseHitEffects();

    std::vector<std::unique_ptr<QelFxRayInfo>> m_Rays;
    bool m_bShown = false;
    uint32_t m_nLastTick = 0;
    std::set<QelNode*> m_Sources;
    std::set<QelNode*> m_Targets;
    std::vector<QelFxUserController*> m_SourceEffects;
    std::vector<QelFxUserController*> m_TargetEffects;
    QelFxRayEntity* m_pEntity = nullptr;
};
