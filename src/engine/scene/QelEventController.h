#pragma once
// The event controller of a character's scene node, as far as the world text needs it: the
// ordered map from attachment keys to the scene nodes attached to the model's points. The
// animation events fill the map.
#include <cstdint>
#include <map>

class QelSceneNode;

class QelEventController {
public:
    using AttachedNodes = std::map<uint32_t, QelSceneNode*>;
    AttachedNodes& GetAttachedNodes() { return m_AttachedNodes; }
    const AttachedNodes& GetAttachedNodes() const { return m_AttachedNodes; }

private:
    AttachedNodes m_AttachedNodes;
};

// The node stored under the key, or null (no controller, no such key).
inline QelSceneNode* FindAttachedNode(const QelEventController* controller, uint32_t key) {
    if (!controller) return nullptr;
    auto it = controller->GetAttachedNodes().find(key);
    return it == controller->GetAttachedNodes().end() ? nullptr : it->second;
}
