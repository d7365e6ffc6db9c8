// Effects the zone plays in the world rather than on a character: an NPC's appear effect
// stands where the NPC entered view, on a node of its own under the world-effect group, and
// goes once its effects have played out or its NPC has left every map. The list and its
// nodes change under the zone lock, as the maps do.
#include "common/gamedata/SfBaseCtrl.h"
#include "common/thread/QelAutoLock.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/QelEffectMgr.h"
#include "game/character/QelNonPlayerCharacter.h"
#include "game/zone/QelGameZone.h"
#include "platform/text/Format.h"

void QelGameZone::AddWorldEffect(uint32_t npcKey, uint32_t npcProto, const Vector3& position, float direction) {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    const MoString file = QelNonPlayerCharacter::RowAppearEffect(GetBaseData(npcProto));
    if (file.empty()) return;
    QelSceneNode* group = m_pGroupNodes[kWorldEffectNode];
    if (!group) return;
    ++m_nWorldEffectCounter;
    const MoString name = plat::FormatW(u"%u_WorldEffect", m_nWorldEffectCounter);
    QelSceneNode* node = nullptr;
    for (const auto& entry : m_WorldEffects)
        if (entry->node && entry->node->GetName() == name) node = entry->node;
    if (!node)
        node = dynamic_cast<QelSceneNode*>(
            group->CreateChildNode(name, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}));
    if (!node) return;
    auto entry = std::make_unique<WorldEffect>();
    entry->node = node;
    node->SetPosition(position);
    node->SetRotationAxisAngle({0.0f, 1.0f, 0.0f}, direction);
    entry->effects = std::make_unique<QelEffectMgr>(static_cast<QelNode*>(node));
    entry->effects->PlayEffectByName(file, file, true, false, false, nullptr);
    entry->key = npcKey;
    m_WorldEffects.push_back(std::move(entry));
}

void QelGameZone::UpdateWorldEffects() {
    // Only the game thread adds and removes them: an empty list needs no lock.
    if (m_WorldEffects.empty()) return;
    QelAutoLock lock(*this, __FILE__, __LINE__);
    for (auto it = m_WorldEffects.begin(); it != m_WorldEffects.end();) {
        WorldEffect& entry = **it;
        const bool orphaned = entry.key != 0xFFFFFFFFu && !FindCharacter(entry.key);
        entry.effects->PurgeFinishedEffects();
        if (!orphaned && entry.effects->GetActiveCount() != 0) {
            ++it;
            continue;
        }
        std::unique_ptr<WorldEffect> leaving = std::move(*it);
        it = m_WorldEffects.erase(it);
        DeleteWorldEffect(std::move(leaving));
    }
}

void QelGameZone::ClearWorldEffects() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    while (!m_WorldEffects.empty()) {
        std::unique_ptr<WorldEffect> entry = std::move(m_WorldEffects.front());
        m_WorldEffects.pop_front();
        DeleteWorldEffect(std::move(entry));
    }
    m_nWorldEffectCounter = 0;
}

void QelGameZone::DeleteWorldEffect(std::unique_ptr<WorldEffect> entry) {
    if (!entry) return;
    if (entry->effects) entry->effects->RemoveAllEffects();
    entry->effects.reset();
    QelSceneNode* node = entry->node;
    entry->key = 0xFFFFFFFFu;
    if (!node) return;
    for (const auto& other : m_WorldEffects)
        if (other->node == node) return;
    if (QelNode* parent = node->GetParent()) {
        parent->DeleteChildNode(node->GetName());
    } else {
        node->ClearEntities();
        delete node;
    }
}

size_t QelGameZone::GetWorldEffectCount() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    return m_WorldEffects.size();
}

std::vector<QelSceneNode*> QelGameZone::GetWorldEffectNodes() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    std::vector<QelSceneNode*> nodes;
    for (const auto& entry : m_WorldEffects) nodes.push_back(entry->node);
    return nodes;
}

QelEffectMgr* QelGameZone::GetWorldEffectMgr(size_t index) {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    return index < m_WorldEffects.size() ? m_WorldEffects[index]->effects.get() : nullptr;
}
