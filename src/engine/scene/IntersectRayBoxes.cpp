/*
 * Takes the node's lock, when it has one, for the whole walk of its collision boxes, so the list
 * stays put while each box is tested.
 */
#include "engine/scene/IntersectRayBoxes.h"

#include <optional>

#include "common/thread/QelAutoLock.h"
#include "engine/scene/QelSceneNode.h"

bool IntersectRayBoxes(QelSceneNode* node, const plat::d3dx::Vector3& origin, const plat::d3dx::Vector3& direction,
                       float* distance) {
    // Stays empty for a node without a lock, and then nothing is released on return.
    std::optional<QelAutoLock> lock;
    if (QelThreadLock* nodeLock = node->GetLock()) lock.emplace(*nodeLock, __FILE__, __LINE__);
    for (const QelBoxPair& pair : node->GetCollisionBoxes()) {
        const QelOBB box = pair.world;
        float t = 0.0f;
        if (box.IntersectRay(origin, direction, &t)) {
            *distance = t;
            return true;
        }
    }
    return false;
}
