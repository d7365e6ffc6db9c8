#pragma once
// Small vector and quaternion helpers of the scene graph, over the helper library's types.
#include <cmath>

#include "platform/render/D3DXMath.h"

namespace qelmath {

using plat::d3dx::Matrix;
using plat::d3dx::Quaternion;
using plat::d3dx::Vector3;

inline Vector3 Add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 Scale(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vector3 Mul(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float LengthSq(const Vector3& a) { return Dot(a, a); }
inline float Length(const Vector3& a) { return std::sqrt(LengthSq(a)); }
// The squared distance on the ground plane (x and z).
inline float HorizontalDistanceSq(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return dx * dx + dz * dz;
}

constexpr Quaternion kIdentityQuaternion{0.0f, 0.0f, 0.0f, 1.0f};

// The rotation a followed by b.
inline Quaternion Then(const Quaternion& a, const Quaternion& b) {
    Quaternion r;
    plat::d3dx::QuaternionMultiply(&r, &a, &b);
    return r;
}

// v turned by the unit quaternion q: v + 2w (q x v) + 2 q x (q x v), q taken as its vector part.
inline Vector3 RotateVector(const Quaternion& q, const Vector3& v) {
    const Vector3 u{q.x, q.y, q.z};
    const Vector3 t = Cross(u, v);
    const Vector3 tt = Cross(u, t);
    return {v.x + 2.0f * q.w * t.x + 2.0f * tt.x, v.y + 2.0f * q.w * t.y + 2.0f * tt.y,
            v.z + 2.0f * q.w * t.z + 2.0f * tt.z};
}

inline Quaternion Conjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }

inline bool IsExactIdentity(const Quaternion& q) {
    return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f;
}

inline Vector3 TransformCoord(const Vector3& v, const Matrix& m) {
    Vector3 r;
    plat::d3dx::Vec3TransformCoord(&r, &v, &m);
    return r;
}

}  // namespace qelmath
