#pragma once
// A completed character's pick radius: its model's own (the skeleton's box) when it gives
// one, else the largest extent of the node's bounding box.
#include <algorithm>

#include "engine/scene/QelSceneNode.h"

inline float MeasureCharacterRadius(QelSceneNode& node) {
    node.Update(false, true);
    const plat::d3dx::Vector3 extent = node.GetSkeletonBoxExtent();
    float radius = std::max({extent.x, extent.y, extent.z});
    if (radius > 0.0f) return radius;
    const QelAABB& box = node.GetBoundingBox();
    const plat::d3dx::Vector3& lo = box.GetMin();
    const plat::d3dx::Vector3& hi = box.GetMax();
    return std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
}
