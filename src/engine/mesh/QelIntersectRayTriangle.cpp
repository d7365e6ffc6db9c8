/*
 * Tests a ray against one triangle's front face, and two triangles against each other, by
 * arithmetic on their corners alone. The ray test keeps the barycentric weights scaled by the
 * determinant, so it divides only once a hit is certain. The triangle test first rejects by plane
 * sides. It then reorders both triangles so one corner of each lies alone on its side of the
 * other's plane, and compares where their edges cross the two planes' common line. Coplanar pairs
 * go to a 2D overlap test on the axis plane the first normal leans to most.
 */
#include "engine/mesh/QelIntersectRayTriangle.h"

#include <algorithm>
#include <cmath>
#include <utility>

using plat::d3dx::Vector3;

namespace {

// Below this determinant a face is back-facing, parallel to the ray or degenerate.
constexpr float kMinDeterminant = 0.0001f;

Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

bool QelIntersectRayTriangle(const Vector3& origin, const Vector3& direction, const Vector3& v0, const Vector3& v1,
                             const Vector3& v2, Vector3* hitPoint, float* distance, Vector3* normal) {
    // Only a direction of exactly plus or minus one in y takes this shortcut, which holds for a
    // unit vector straight up or down. Any other ray goes straight to the full test.
    if (direction.y == 1.0f || direction.y == -1.0f) {
        if (origin.x < std::min({v0.x, v1.x, v2.x}) || origin.x > std::max({v0.x, v1.x, v2.x})) return false;
        if (origin.z < std::min({v0.z, v1.z, v2.z}) || origin.z > std::max({v0.z, v1.z, v2.z})) return false;
    }
    const Vector3 e1 = Sub(v1, v0);
    const Vector3 e2 = Sub(v2, v0);
    const Vector3 p = Cross(direction, e2);
    const float det = Dot(e1, p);
    // A back face gives a negative determinant, and a face parallel to the ray or degenerate gives
    // one near zero; both fail here.
    if (det < kMinDeterminant) return false;
    const Vector3 t = Sub(origin, v0);
    const float u = Dot(t, p);
    // u and v are barycentric weights multiplied by det, so they are bounded by det instead of 1.
    // For example, det 2, u 0.5 and v 1 pass, giving weights 0.25 and 0.5 below, with 0.25 left
    // for v0.
    if (u < 0.0f || u > det) return false;
    const Vector3 q = Cross(t, e1);
    const float v = Dot(direction, q);
    if (v < 0.0f || u + v > det) return false;
    const float along = Dot(e2, q) / det;
    *distance = along;
    // A triangle behind the origin still leaves its negative distance in *distance.
    if (along < 0.0f) return false;
    if (normal) {
        Vector3 n = Cross(e1, e2);
        const float length = std::sqrt(Dot(n, n));
        // The zero-length guard leaves an unnormalised zero vector rather than dividing by zero.
        if (length > 0.0f) n = {n.x / length, n.y / length, n.z / length};
        *normal = n;
    }
    const float a = u / det;
    const float b = v / det;
    const float w = 1.0f - a - b;
    *hitPoint = {v0.x * w + v1.x * a + v2.x * b, v0.y * w + v1.y * a + v2.y * b, v0.z * w + v1.z * a + v2.z * b};
    return true;
}

// ---- Triangle against triangle --------------------------------------------------------------

namespace {

struct Point2 {
    float u, v;
};

Vector3 Scale(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// Twice the signed area of (a, b, c): positive when they turn counter-clockwise.
float Orient(const Point2& a, const Point2& b, const Point2& c) {
    // Example: (0,0), (1,0), (0,1) gives 0*(-1) - (-1)*1 = 1, twice the area 0.5,
    // counter-clockwise.
    return (a.u - c.u) * (b.v - c.v) - (a.v - c.v) * (b.u - c.u);
}

bool VertexTest(const Point2& p1, const Point2& q1, const Point2& r1, const Point2& p2, const Point2& q2,
                const Point2& r2) {
    // p1 lies beyond both edges of triangle 2 that meet at r2. The branches decide whether an edge
    // of triangle 1 from p1 still reaches into triangle 2.
    if (Orient(r2, p2, q1) >= 0.0f) {
        if (Orient(r2, q2, q1) <= 0.0f) {
            if (Orient(p1, p2, q1) > 0.0f) return Orient(p1, q2, q1) <= 0.0f;
            return Orient(p1, p2, r1) >= 0.0f && Orient(q1, r1, p2) >= 0.0f;
        }
        return Orient(p1, q2, q1) <= 0.0f && Orient(r2, q2, r1) <= 0.0f && Orient(q1, r1, q2) >= 0.0f;
    }
    if (Orient(r2, p2, r1) >= 0.0f) {
        if (Orient(q1, r1, r2) >= 0.0f) return Orient(p1, p2, r1) >= 0.0f;
        return Orient(q1, r1, q2) >= 0.0f && Orient(r2, r1, q2) >= 0.0f;
    }
    return false;
}

bool EdgeTest(const Point2& p1, const Point2& q1, const Point2& r1, const Point2& p2, const Point2& q2,
              const Point2& r2) {
    // p1 lies beyond only the edge from r2 to p2. The branches decide whether triangle 1's edges
    // from p1 cross into triangle 2 through that edge.
    if (Orient(r2, p2, q1) >= 0.0f) {
        if (Orient(p1, p2, q1) >= 0.0f) return Orient(p1, q1, r2) >= 0.0f;
        return Orient(q1, r1, p2) >= 0.0f && Orient(r1, p1, p2) >= 0.0f;
    }
    if (Orient(r2, p2, r1) >= 0.0f)
        return Orient(p1, p2, r1) >= 0.0f && (Orient(p1, r1, r2) >= 0.0f || Orient(q1, r1, r2) >= 0.0f);
    return false;
}

// The region test of two counter-clockwise triangles.
bool QelCcwTriangleOverlap2D(const Point2& p1, const Point2& q1, const Point2& r1, const Point2& p2, const Point2& q2,
                             const Point2& r2) {
    // The signs of p1 against triangle 2's three edges pick the case. If p1 is inside all three,
    // the triangles overlap. If it is beyond one edge, EdgeTest runs with that edge rotated to
    // r2-p2. If it is beyond two, VertexTest runs with their shared corner rotated to r2.
    if (Orient(p2, q2, p1) >= 0.0f) {
        if (Orient(q2, r2, p1) >= 0.0f) {
            if (Orient(r2, p2, p1) >= 0.0f) return true;
            return EdgeTest(p1, q1, r1, p2, q2, r2);
        }
        if (Orient(r2, p2, p1) >= 0.0f) return EdgeTest(p1, q1, r1, r2, p2, q2);
        return VertexTest(p1, q1, r1, p2, q2, r2);
    }
    if (Orient(q2, r2, p1) >= 0.0f) {
        if (Orient(r2, p2, p1) >= 0.0f) return EdgeTest(p1, q1, r1, q2, r2, p2);
        return VertexTest(p1, q1, r1, q2, r2, p2);
    }
    return VertexTest(p1, q1, r1, r2, p2, q2);
}

// Both triangles turned counter-clockwise, then the region test.
bool QelTriangleOverlap2D(Point2 p1, Point2 q1, Point2 r1, Point2 p2, Point2 q2, Point2 r2) {
    // Swapping the last two corners reverses a clockwise triangle, since the region tests assume
    // counter-clockwise input.
    if (Orient(p1, q1, r1) < 0.0f) std::swap(q1, r1);
    if (Orient(p2, q2, r2) < 0.0f) std::swap(q2, r2);
    return QelCcwTriangleOverlap2D(p1, q1, r1, p2, q2, r2);
}

// Projects both triangles onto the axis plane that their normal leans to most, keeping the
// orientation consistent, and tests the overlap there.
bool QelCoplanarTriangleOverlap(const Vector3& p1, const Vector3& q1, const Vector3& r1, const Vector3& p2,
                                const Vector3& q2, const Vector3& r2, const Vector3& normal1) {
    const float nx = std::fabs(normal1.x), ny = std::fabs(normal1.y), nz = std::fabs(normal1.z);
    // Ties go from x to y to z. For example, a normal of (1,1,0) uses the z-y plane, and a normal
    // of (0,0,1) falls through to x-y. Whichever order the corners arrive in, QelTriangleOverlap2D
    // makes both counter-clockwise.
    if (nx > nz && nx >= ny) {
        auto zy = [](const Vector3& a) { return Point2{a.z, a.y}; };
        return QelTriangleOverlap2D(zy(q1), zy(p1), zy(r1), zy(q2), zy(p2), zy(r2));
    }
    if (ny > nz && ny >= nx) {
        auto xz = [](const Vector3& a) { return Point2{a.x, a.z}; };
        return QelTriangleOverlap2D(xz(q1), xz(p1), xz(r1), xz(q2), xz(p2), xz(r2));
    }
    auto xy = [](const Vector3& a) { return Point2{a.x, a.y}; };
    return QelTriangleOverlap2D(xy(p1), xy(q1), xy(r1), xy(p2), xy(q2), xy(r2));
}

// The segment of two triangles in canonical form: P1 alone on its side of the second plane,
// P2 alone on its side of the first.
bool ConstructSegment(const Vector3& P1, const Vector3& Q1, const Vector3& R1, const Vector3& P2, const Vector3& Q2,
                      const Vector3& R2, const Vector3& n1, const Vector3& n2, Vector3* source, Vector3* target) {
    const Vector3 w = Sub(P2, P1);
    // The sign of this triple product with P2 - P1 orders the ends of the two triangles' spans
    // along the planes' common line. That ordering lets the branches below tell apart disjoint
    // spans and the cases of which ends are innermost.
    auto side = [&](const Vector3& x, const Vector3& y) { return Dot(w, Cross(Sub(x, P1), Sub(y, P1))); };
    // Where the edge from `from` to `to` meets the plane through `on` with normal `n`.
    auto cut = [](const Vector3& from, const Vector3& to, const Vector3& on, const Vector3& n) {
        const Vector3 edge = Sub(from, to);
        // The divisor is never zero here, because `from` lies strictly on one side of the plane
        // and `to` on the other or on it. Example: ends at signed distances 2 and -2 give alpha
        // 0.5, the midpoint; an unnormalised n scales both dot products alike.
        const float alpha = Dot(Sub(from, on), n) / Dot(edge, n);
        return Sub(from, Scale(edge, alpha));
    };
    if (side(Q1, R2) > 0.0f) {
        // The spans on the common line do not overlap, so the triangles miss. Otherwise source and
        // target are the two inner ends, each where an edge meets the other plane.
        if (side(R1, R2) > 0.0f) return false;
        *source = side(R1, Q2) > 0.0f ? cut(P1, R1, P2, n2) : cut(P2, Q2, P1, n1);
        *target = cut(P2, R2, P1, n1);
        return true;
    }
    if (side(Q1, Q2) < 0.0f) return false;
    *source = side(R1, Q2) >= 0.0f ? cut(P1, R1, P2, n2) : cut(P2, Q2, P1, n1);
    *target = cut(P1, Q1, P2, n2);
    return true;
}

// The second permutation: triangle 2 ordered by its distances to the first plane.
bool OrderSecond(const Vector3& a1, const Vector3& b1, const Vector3& c1, const Vector3& a2, const Vector3& b2,
                 const Vector3& c2, float da, float db, float dc, const Vector3& n1, const Vector3& n2,
                 int32_t* coplanar, Vector3* source, Vector3* target, const Vector3 original[6]) {
    auto build = [&](const Vector3& P1, const Vector3& Q1, const Vector3& R1, const Vector3& P2, const Vector3& Q2,
                     const Vector3& R2) { return ConstructSegment(P1, Q1, R1, P2, Q2, R2, n1, n2, source, target); };
    // da, db and dc are triangle 2's distances to plane 1, and the corner alone on its side
    // becomes P2. A corner alone on the positive side keeps triangle 1's last two corners in
    // order; one alone on the negative side swaps them.
    if (da > 0.0f) {
        if (db > 0.0f) return build(a1, c1, b1, c2, a2, b2);
        if (dc > 0.0f) return build(a1, c1, b1, b2, c2, a2);
        return build(a1, b1, c1, a2, b2, c2);
    }
    if (da < 0.0f) {
        if (db < 0.0f) return build(a1, b1, c1, c2, a2, b2);
        if (dc < 0.0f) return build(a1, b1, c1, b2, c2, a2);
        return build(a1, c1, b1, a2, b2, c2);
    }
    if (db < 0.0f) {
        if (dc >= 0.0f) return build(a1, c1, b1, b2, c2, a2);
        return build(a1, b1, c1, a2, b2, c2);
    }
    if (db > 0.0f) {
        if (dc > 0.0f) return build(a1, c1, b1, a2, b2, c2);
        return build(a1, b1, c1, b2, c2, a2);
    }
    if (dc > 0.0f) return build(a1, b1, c1, c2, a2, b2);
    if (dc < 0.0f) return build(a1, c1, b1, c2, a2, b2);
    *coplanar = 1;
    return QelCoplanarTriangleOverlap(original[0], original[1], original[2], original[3], original[4], original[5],
                                      n1);
}

}  // namespace

bool QelIntersectSquareTriangle(const Vector3& p1, const Vector3& q1, const Vector3& r1, const Vector3& p2,
                                const Vector3& q2, const Vector3& r2, int32_t* coplanar, Vector3* source,
                                Vector3* target) {
    // The normals are not normalised. Only the signs of the distances and the ratios in cut
    // matter, and neither depends on scale.
    const Vector3 n2 = Cross(Sub(p2, r2), Sub(q2, r2));
    const float dp1 = Dot(Sub(p1, r2), n2), dq1 = Dot(Sub(q1, r2), n2), dr1 = Dot(Sub(r1, r2), n2);
    // All three corners of triangle 1 are strictly on one side of plane 2, so there is no contact.
    // A zero distance, a corner touching the plane, passes.
    if (dp1 * dq1 > 0.0f && dp1 * dr1 > 0.0f) return false;
    const Vector3 n1 = Cross(Sub(q1, p1), Sub(r1, p1));
    // The same rejection applies to triangle 2 against plane 1; n1 is only computed once the first
    // rejection has passed.
    const float dp2 = Dot(Sub(p2, r1), n1), dq2 = Dot(Sub(q2, r1), n1), dr2 = Dot(Sub(r2, r1), n1);
    if (dp2 * dq2 > 0.0f && dp2 * dr2 > 0.0f) return false;

    const Vector3 original[6] = {p1, q1, r1, p2, q2, r2};
    // Triangle 1 turned so that its first corner lies alone on its side of plane 2; triangle
    // 2 keeps or swaps its last two corners to match.
    auto next = [&](const Vector3& a1, const Vector3& b1, const Vector3& c1, bool swapSecond) {
        if (swapSecond)
            return OrderSecond(a1, b1, c1, p2, r2, q2, dp2, dr2, dq2, n1, n2, coplanar, source, target, original);
        return OrderSecond(a1, b1, c1, p2, q2, r2, dp2, dq2, dr2, n1, n2, coplanar, source, target, original);
    };
    // Triangle 1 is rotated, never mirrored, so that its lone corner comes first and its winding
    // is kept. A lone corner on the negative side makes triangle 2 swap its last two corners.
    if (dp1 > 0.0f) {
        if (dq1 > 0.0f) return next(r1, p1, q1, true);
        if (dr1 > 0.0f) return next(q1, r1, p1, true);
        return next(p1, q1, r1, false);
    }
    if (dp1 < 0.0f) {
        if (dq1 < 0.0f) return next(r1, p1, q1, false);
        if (dr1 < 0.0f) return next(q1, r1, p1, false);
        return next(p1, q1, r1, true);
    }
    if (dq1 < 0.0f) {
        if (dr1 >= 0.0f) return next(q1, r1, p1, true);
        return next(p1, q1, r1, false);
    }
    if (dq1 > 0.0f) {
        if (dr1 > 0.0f) return next(p1, q1, r1, true);
        return next(q1, r1, p1, false);
    }
    if (dr1 > 0.0f) return next(r1, p1, q1, false);
    if (dr1 < 0.0f) return next(r1, p1, q1, true);
    *coplanar = 1;
    return QelCoplanarTriangleOverlap(p1, q1, r1, p2, q2, r2, n1);
}
