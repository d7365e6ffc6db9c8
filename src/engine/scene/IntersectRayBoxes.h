#pragma once
// The one ray test of a node's collision boxes (its pick list): the world boxes in list
// order, each through the slab test; the first box the ray hits decides, with its entry
// distance, even when a later box is nearer. No box hit (or none there): false, and the
// distance is left as it was.
#include "platform/render/D3DXMath.h"

class QelSceneNode;

bool IntersectRayBoxes(QelSceneNode* node, const plat::d3dx::Vector3& origin, const plat::d3dx::Vector3& direction,
                       float* distance);
