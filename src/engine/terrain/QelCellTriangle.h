#pragma once
// The ground over one cell of a patch: the triangle of the cell's two that holds the point,
// and its height and normal there, from the cell's four corner vertices. The patch's height
// queries and the ground reader (which asks it for thousands of points in a row) share it.
#include <cmath>
#include <cstdint>

#include "engine/terrain/QelPatch.h"
#include "platform/render/D3DXMath.h"

// The height at world (x, z) over cell (r, c) at fractions (fx, fz), and the normal of its
// triangle; false (nothing written) for a vertical or degenerate triangle. The normal is the
// helper library's cross product normalised as it normalises, so that both give the same bits.
inline bool QelCellTriangleHeight(const QelPatchVertex& v00, const QelPatchVertex& v01, const QelPatchVertex& v10,
                                  const QelPatchVertex& v11, uint32_t r, uint32_t c, float fx, float fz, float x,
                                  float z, float* height, plat::d3dx::Vector3* normal) {
    // The diagonal alternates with the cell's parity: V00 to V11 on even cells, V01 to V10 on
    // odd ones. Each triangle is (B, O, C) with its reference point p.
    const QelPatchVertex *b, *o, *cc, *p;
    if ((r + c) % 2 == 0) {
        if (fx > fz)
            b = &v11, o = &v00, cc = &v01;
        else
            b = &v10, o = &v00, cc = &v11;
        p = &v00;
    } else {
        if (fx + fz >= 1.0f)
            b = &v10, o = &v01, cc = &v11;
        else
            b = &v00, o = &v01, cc = &v10;
        p = &v01;
    }
    const float ocx = cc->position[0] - o->position[0], ocy = cc->position[1] - o->position[1],
                ocz = cc->position[2] - o->position[2];
    const float obx = b->position[0] - o->position[0], oby = b->position[1] - o->position[1],
                obz = b->position[2] - o->position[2];
    plat::d3dx::Vector3 n{ocy * obz - ocz * oby, ocz * obx - ocx * obz, ocx * oby - ocy * obx};
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n = len > 0.0f ? plat::d3dx::Vector3{n.x / len, n.y / len, n.z / len} : plat::d3dx::Vector3{0, 0, 0};
    // A vertical triangle (or a degenerate one) has no height over a point.
    if (!(n.y != 0.0f)) return false;
    const float np = n.x * p->position[0] + n.y * p->position[1] + n.z * p->position[2];
    const float h = (-np + x * n.x + z * n.z) * (-1.0f / n.y);
    if (!std::isfinite(h)) return false;
    *height = h;
    if (normal) *normal = n;
    return true;
}
