#include "engine/mesh/QelIntersectRayTriangle.h"

#include <algorithm>
#include <cmath>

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
    if (direction.y == 1.0f || direction.y == -1.0f) {
        if (origin.x < std::min({v0.x, v1.x, v2.x}) || origin.x > std::max({v0.x, v1.x, v2.x})) return false;
        if (origin.z < std::min({v0.z, v1.z, v2.z}) || origin.z > std::max({v0.z, v1.z, v2.z})) return false;
    }
    const Vector3 e1 = Sub(v1, v0);
    const Vector3 e2 = Sub(v2, v0);
    const Vector3 p = Cross(direction, e2);
    const float det = Dot(e1, p);
    if (det < kMinDeterminant) return false;
    const Vector3 t = Sub(origin, v0);
    const float u = Dot(t, p);
    if (u < 0.0f || u > det) return false;
    const Vector3 q = Cross(t, e1);
    const float v = Dot(direction, q);
    if (v < 0.0f || u + v > det) return false;
    const float along = Dot(e2, q) / det;
    *distance = along;
    if (along < 0.0f) return false;
    if (normal) {
        Vector3 n = Cross(e1, e2);
        const float length = std::sqrt(Dot(n, n));
        if (length > 0.0f) n = {n.x / length, n.y / length, n.z / length};
        *normal = n;
    }
    const float a = u / det;
    const float b = v / det;
    const float w = 1.0f - a - b;
    *hitPoint = {v0.x * w + v1.x * a + v2.x * b, v0.y * w + v1.y * a + v2.y * b, v0.z * w + v1.z * a + v2.z * b};
    return true;
}
