/*
 * Turns a view-projection matrix into six unit-normal planes, a sign mask per plane and the eight
 * corners where three planes meet. From these it tests where an axis-aligned box lies against the
 * frustum, and whether a sphere moving along a direction comes close enough to the inside.
 * FromMatrix must run before either test, because both read only the planes and masks it fills.
 */
#include "engine/shadow/QelFrustum.h"

#include <cmath>

#include "engine/scene/QelVecMath.h"

using namespace qelmath;

namespace {

Vector3 Normal(const plat::d3dx::Plane& p) { return {p.a, p.b, p.c}; }

// A triple product whose exponent field is zero (zero, subnormal) or all ones (infinite,
// NaN) gives no corner.
bool HasUsableExponent(float f) {
    const int kind = std::fpclassify(f);
    return kind == FP_NORMAL;
}

}  // namespace

void QelFrustum::FromMatrix(const Matrix& m) {
    // Column k dotted with (x, y, z, 1) gives clip coordinate k, so c4 + sign × column is
    // non-negative exactly where w ≥ −sign × that coordinate.
    const float c1[4] = {m._11, m._21, m._31, m._41};
    const float c2[4] = {m._12, m._22, m._32, m._42};
    const float c3[4] = {m._13, m._23, m._33, m._43};
    const float c4[4] = {m._14, m._24, m._34, m._44};
    auto set = [&](int index, const float* a, float sign) {
        Plane p{c4[0] + sign * a[0], c4[1] + sign * a[1], c4[2] + sign * a[2], c4[3] + sign * a[3]};
        const float len = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
        if (len > 0.0f) {
            const float inv = 1.0f / len;
            p = Plane{p.a * inv, p.b * inv, p.c * inv, p.d * inv};
        }
        planes[index] = p;
        // Bits 0, 1 and 2 are set when the normal's x, y or z is negative.
        signMask[index] = (p.a < 0.0f ? 1u : 0u) | (p.b < 0.0f ? 2u : 0u) | (p.c < 0.0f ? 4u : 0u);
    };
    set(kRight, c1, -1.0f);
    set(kLeft, c1, 1.0f);
    set(kTop, c2, -1.0f);
    set(kBottom, c2, 1.0f);
    set(kFar, c3, -1.0f);
    set(kNear, c3, 1.0f);

    // Corner i solves three planes n·p + d = 0 as p = −(d1 n2×n3 + d2 n3×n1 + d3 n1×n2) /
    // (n1·(n2×n3)). For example, i = 6 meets bottom, right and near.
    for (int i = 0; i < 8; ++i) {
        const Plane& p1 = planes[(i & 2) ? kBottom : kTop];
        const Plane& p2 = planes[(i & 4) ? kRight : kLeft];
        const Plane& p3 = planes[(i & 1) ? kFar : kNear];
        const Vector3 n1 = Normal(p1), n2 = Normal(p2), n3 = Normal(p3);
        const Vector3 n23 = Cross(n2, n3), n31 = Cross(n3, n1), n12 = Cross(n1, n2);
        const float triple = Dot(n1, n23);
        if (!HasUsableExponent(triple)) continue;
        const Vector3 sum = Add(Add(Scale(n23, p1.d), Scale(n31, p2.d)), Scale(n12, p3.d));
        corners[i] = Scale(sum, -1.0f / triple);
    }
}

int32_t QelFrustum::ClassifyBox(const Vector3& min, const Vector3& max) const {
    bool intersecting = false;
    for (int i = 0; i < kPlanes; ++i) {
        const Plane& p = planes[i];
        const uint32_t s = signMask[i];
        // The mask picks far as the corner with the largest a x + b y + c z and near as the one
        // with the smallest; for a < 0, the largest comes from min.x. If far is behind a plane the
        // whole box is out, and if only near is, the box crosses.
        const Vector3 far{(s & 1) ? min.x : max.x, (s & 2) ? min.y : max.y, (s & 4) ? min.z : max.z};
        const Vector3 near{(s & 1) ? max.x : min.x, (s & 2) ? max.y : min.y, (s & 4) ? max.z : min.z};
        if (p.a * far.x + p.b * far.y + p.c * far.z + p.d < 0.0f) return 0;
        if (p.a * near.x + p.b * near.y + p.c * near.z + p.d < 0.0f) intersecting = true;
    }
    return intersecting ? 2 : 1;
}

// Each plane is tried at the moments t when s + t·dn equals +radius or −radius, and only t ≥ 0
// counts. Example: s = 5, radius 1, dn = −2 gives t = 2 and t = 3.
bool QelFrustum::IsSphereSweepVisible(const Vector3& centre, float radius, const Vector3& direction) const {
    auto visibleAt = [&](float t) {
        const Vector3 point = Add(centre, Scale(direction, t));
        for (const Plane& p : planes)
            if (p.a * point.x + p.b * point.y + p.c * point.z + p.d + 1.1f * radius < 0.0f) return false;
        return true;
    };
    for (const Plane& p : planes) {
        const float dn = Dot(Normal(p), direction);
        const float s = Dot(Normal(p), centre) + p.d;
        // Moving parallel to the plane, the distance never changes, so the start and a point far
        // along the path stand for all of it.
        if (dn == 0.0f) {
            if (s <= radius && (visibleAt(0.0f) || visibleAt(1e32f))) return true;
            continue;
        }
        const float t1 = (radius - s) / dn;
        const float t2 = (-radius - s) / dn;
        const float lo = t1 < t2 ? t1 : t2, hi = t1 < t2 ? t2 : t1;
        if (lo >= 0.0f && visibleAt(lo)) return true;
        if (hi >= 0.0f && visibleAt(hi)) return true;
    }
    return false;
}
