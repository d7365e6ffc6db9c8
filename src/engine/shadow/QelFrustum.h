#pragma once
// A view frustum as six planes taken from a view-projection matrix, with a sign mask per
// plane (which box corner lies farthest along its normal) and its eight corners. A point is
// inside a plane when a x + b y + c z + d >= 0.
#include <cstdint>

#include "platform/render/D3DXMath.h"

class QelFrustum {
public:
    using Vector3 = plat::d3dx::Vector3;
    using Matrix = plat::d3dx::Matrix;
    using Plane = plat::d3dx::Plane;

    enum PlaneIndex : int { kRight = 0, kLeft, kTop, kBottom, kFar, kNear, kPlanes };

    // Planes from the columns of m (right = c4 - c1, left = c4 + c1, top = c4 - c2,
    // bottom = c4 + c2, far = c4 - c3, near = c4 + c3), each divided by the length of its
    // normal; then the sign masks and the corners. Corner i: bit 1 bottom (else top), bit 2
    // right (else left), bit 0 far (else near); three planes that meet in no single point
    // leave the corner as it was.
    void FromMatrix(const Matrix& m);
    // 0 outside, 1 inside, 2 intersecting.
    int32_t ClassifyBox(const Vector3& min, const Vector3& max) const;
    // Whether the sphere, swept along the direction, comes within 1.1 radii of the inside
    // of every plane at one of the moments it crosses a plane.
    bool IsSphereSweepVisible(const Vector3& centre, float radius, const Vector3& direction) const;

    Plane planes[kPlanes] = {};
    uint32_t signMask[kPlanes] = {};
    Vector3 corners[8] = {};
};
