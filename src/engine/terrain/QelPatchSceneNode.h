#pragma once
// The scene node of a placed object of the terrain (node type 10): a scene node that knows
// the object's kind (2 mesh object, 13 grass, 14 tree, 15 effect), its user value, the quad
// node that holds it, whether it belongs to a kept object, and the fade distances of the
// zone. Effect nodes (kinds 15 to 17) neither submit nor collect anything unless they always
// update or the render device asks every object to.
#include <cstdint>
#include <vector>

#include "engine/scene/QelFadeInterface.h"
#include "engine/scene/QelSceneNode.h"

class QelQuadNode;

class QelPatchSceneNode : public QelSceneNode, public QelFadeInterface {
public:
    // The fade's outer distances.
    static constexpr float kFadeBand = 1500.0f;
    static constexpr float kFadeOuter = 4000.0f;
    // The object far distance without a zone.
    static constexpr float kDefaultObjectFar = 3000.0f;

    QelPatchSceneNode(const MoString& name, QelSceneMgr* owner);
    ~QelPatchSceneNode() override;

    int32_t GetNodeType() const override { return kNodeTerrainObject; }
    void RunUpdateJob(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) override;
    void CollectEntities(QelCamera* camera, QelEntitySet* entities, int32_t clipState) override;
    // The kind is kept here first, then given to the entities and drawable children.
    void SetEntityTagRecursive(int32_t tag) override;
    // Appends the node when its position lies within `range` of the point.
    void CollectInRange(const Vector3& point, float range, std::vector<QelSceneNode*>* list);

    // ---- Fade ----
    // The zone's object far distance (its environment value 6), 3000 without a zone.
    float GetFadeFarDistance() const override;
    float GetFadeStartDistance() const override { return GetFadeFarDistance() - kFadeBand; }
    float GetFadeOuterDistance() const override { return kFadeOuter; }
    void CopyFadePosition(Vector3* out) override { *out = m_Position; }
    void SetFade(uint8_t on, float level) override;

    // Whether the walks skip the node: an effect kind without the always-update flag while
    // the render device does not update every object.
    bool SkipsWalks() const;

    int32_t m_nObjKind = 0;
    uint32_t m_nUserValue = 0;
    QelQuadNode* m_pHolder = nullptr;
    uint8_t m_bFlag0 = 1;
    uint8_t m_bType14 = 0;
    uint8_t m_bAlwaysUpdate = 0;
    uint8_t m_bKeep = 0;

private:
    // The fade's own state: its switches, a value, its distances and factors, the tick of
    // its start and a level.
    uint8_t m_FadeFlags[2] = {0, 0};
    int32_t m_nFadeValue = 0;
    float m_FadeValues[7] = {};
    float m_FadeFactors[3] = {1.0f, 1.0f, 1.0f};
    uint32_t m_dwFadeTick;
    uint16_t m_nFadeLevel = 0;
};
