#pragma once
// Small geometry helpers of the mesh code.
#include <cstdint>
#include <utility>

#include "platform/render/D3DXMath.h"

// normalise((p1 - p0) x (p2 - p0)): the side a face's front looks to.
inline plat::d3dx::Vector3 QelTriangleNormal(const plat::d3dx::Vector3& p0, const plat::d3dx::Vector3& p1,
                                             const plat::d3dx::Vector3& p2) {
    const plat::d3dx::Vector3 a{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const plat::d3dx::Vector3 b{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    plat::d3dx::Vector3 n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    plat::d3dx::Vec3Normalize(&n, &n);
    return n;
}

// Whether pair a comes before pair b: a.second > b.second and a.first > b.first, or equal
// seconds and a.first > b.first, or a.second > b.second and equal firsts. A predicate only:
// it is no strict weak order (two pairs can each fail to precede the other without being
// equivalent to a third), so it must never be handed to a sort.
inline bool QelPairPrecedes(const std::pair<int32_t, int32_t>& a, const std::pair<int32_t, int32_t>& b) {
    return (a.second > b.second && a.first > b.first) || (a.second == b.second && a.first > b.first) ||
           (a.second > b.second && a.first == b.first);
}
