/*
 * Implements the terrain object node: the update and entity walks pass through to the base scene
 * node unless SkipsWalks leaves an effect node out, the kind tag is stored on the node before the
 * base passes it down, and the fade distances come from the zone of the owning terrain manager.
 * Construction records the current tick as the fade's start.
 */
#include "engine/terrain/QelPatchSceneNode.h"

#include "engine/render/QelRender.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "platform/time/Clock.h"

QelPatchSceneNode::QelPatchSceneNode(const MoString& name, QelSceneMgr* owner)
    : QelSceneNode(name, owner), m_dwFadeTick(plat::GetTickCount()) {}

QelPatchSceneNode::~QelPatchSceneNode() = default;

bool QelPatchSceneNode::SkipsWalks() const {
    if (m_bAlwaysUpdate) return false;
    // Only kinds 15, 16 and 17 can be skipped; every other kind always takes part in the walks.
    if (m_nObjKind != 15 && m_nObjKind != 16 && m_nObjKind != 17) return false;
    const QelRender* render = QelRender::GetInstance();
    // With no render instance, the update-all flag counts as off, so an effect node is skipped.
    return !(render && render->m_bUpdateAll);
}

void QelPatchSceneNode::RunUpdateJob(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) {
    if (SkipsWalks()) return;
    QelSceneNode::RunUpdateJob(camera, queue, clipState);
}

void QelPatchSceneNode::CollectEntities(QelCamera* camera, QelEntitySet* entities, int32_t clipState) {
    if (SkipsWalks()) return;
    QelSceneNode::CollectEntities(camera, entities, clipState);
}

void QelPatchSceneNode::SetEntityTagRecursive(int32_t tag) {
    m_nObjKind = tag;
    QelSceneNode::SetEntityTagRecursive(tag);
}

void QelPatchSceneNode::CollectInRange(const Vector3& point, float range, std::vector<QelSceneNode*>* list) {
    const float dx = m_Position.x - point.x;
    const float dy = m_Position.y - point.y;
    const float dz = m_Position.z - point.z;
    // Squared distances are compared, so no square root is taken; a node exactly at `range` is not
    // added.
    if (dx * dx + dy * dy + dz * dz < range * range) list->push_back(this);
}

float QelPatchSceneNode::GetFadeFarDistance() const {
    // An owner that is not a terrain scene manager, or an empty zone handle, falls back to the
    // default far distance.
    const auto* terrain = dynamic_cast<const QelTerrainSceneMgr*>(m_pOwner);
    if (!terrain) return kDefaultObjectFar;
    const QelRscHandle<QelTZone> zone = terrain->GetTZoneRef();
    return zone ? zone->m_fEnvValue6 : kDefaultObjectFar;
}

// The level is truncated toward zero before narrowing to 16 bits, so 37.9 gives 37.
void QelPatchSceneNode::SetFade(uint8_t on, float level) { SetDrawSettingRecursive(on, uint16_t(int32_t(level))); }
