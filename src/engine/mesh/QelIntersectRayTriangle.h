#pragma once
// The engine's two face tests. The ray-against-triangle test: whether a ray hits the front side of a
// triangle (the side (V1 - V0) x (V2 - V0) points to), and where. Back faces, faces parallel
// to the ray and degenerate faces all miss. An exactly vertical ray first checks that its
// origin lies within the triangle's x and z ranges, which rejects most faces of a mesh for
// the height rays before any cross product. The distance is in multiples of the
// direction's length. No state: any thread may call it.
#include <cstdint>

#include "platform/render/D3DXMath.h"

// On a hit: the hit point, the distance and, when asked, the unit normal. The distance is
// also written for a triangle behind the origin (negative; a miss).
bool QelIntersectRayTriangle(const plat::d3dx::Vector3& origin, const plat::d3dx::Vector3& direction,
                             const plat::d3dx::Vector3& v0, const plat::d3dx::Vector3& v1,
                             const plat::d3dx::Vector3& v2, plat::d3dx::Vector3* hitPoint, float* distance,
                             plat::d3dx::Vector3* normal);

// Whether two triangles (p1, q1, r1) and (p2, q2, r2) meet, by sign tests against exactly zero
// (touching counts). Triangles that cross give the segment they share in source and target;
// coplanar triangles set *coplanar to 1 (callers clear it first) and report whether they
// overlap in their plane, leaving source and target untouched. No allocation, no square root.
bool QelIntersectSquareTriangle(const plat::d3dx::Vector3& p1, const plat::d3dx::Vector3& q1,
                                const plat::d3dx::Vector3& r1, const plat::d3dx::Vector3& p2,
                                const plat::d3dx::Vector3& q2, const plat::d3dx::Vector3& r2, int32_t* coplanar,
                                plat::d3dx::Vector3* source, plat::d3dx::Vector3* target);
