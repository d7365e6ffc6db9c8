#pragma once
// The helper library's vector, matrix, quaternion and plane functions, with the render
// device's conventions: row vectors (v * M), left-handed coordinates, depth from 0 to 1.
// Each function writes its out-parameter and returns it, so calls nest as the client's
// code nests them.
#include <cstdint>

#include "platform/render/D3DTypes.h"

namespace plat::d3dx {

struct Vector2 {
    float x, y;
};
struct Vector3 {
    float x, y, z;
};
struct Vector4 {
    float x, y, z, w;
};
struct Quaternion {
    float x, y, z, w;
};
struct Plane {
    float a, b, c, d;
};
using Matrix = d3d::MatrixValue;

inline float Vec3Dot(const Vector3* a, const Vector3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }
float Vec3Length(const Vector3* v);
Vector3* Vec3Cross(Vector3* out, const Vector3* a, const Vector3* b);
// A zero vector normalises to zero.
Vector3* Vec3Normalize(Vector3* out, const Vector3* v);
// (x, y, z, 1) * M, the full four components.
Vector4* Vec3Transform(Vector4* out, const Vector3* v, const Matrix* m);
// (x, y, z, 1) * M divided by its w.
Vector3* Vec3TransformCoord(Vector3* out, const Vector3* v, const Matrix* m);
Vector3* Vec3TransformCoordArray(Vector3* out, uint32_t outStride, const Vector3* v, uint32_t vStride,
                                 const Matrix* m, uint32_t count);
// (x, y, z, 0) * M.
Vector3* Vec3TransformNormal(Vector3* out, const Vector3* v, const Matrix* m);
Vector4* Vec4Transform(Vector4* out, const Vector4* v, const Matrix* m);
// a + s (b - a), component by component.
Vector3* Vec3Lerp(Vector3* out, const Vector3* a, const Vector3* b, float s);
// Catmull-Rom spline through v1 and v2 at s in [0, 1].
Vector3* Vec3CatmullRom(Vector3* out, const Vector3* v0, const Vector3* v1, const Vector3* v2, const Vector3* v3,
                        float s);
// Object space to the viewport (x, y in pixels, z in MinZ..MaxZ) and back. Null matrices
// count as identity.
Vector3* Vec3Project(Vector3* out, const Vector3* v, const d3d::Viewport* viewport, const Matrix* projection,
                     const Matrix* view, const Matrix* world);
Vector3* Vec3Unproject(Vector3* out, const Vector3* v, const d3d::Viewport* viewport, const Matrix* projection,
                       const Matrix* view, const Matrix* world);

Matrix* MatrixIdentity(Matrix* out);
bool MatrixIsIdentity(const Matrix* m);
Matrix* MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b);
Matrix* MatrixTranspose(Matrix* out, const Matrix* m);
// Null when the matrix has no inverse; the determinant is written when asked for.
Matrix* MatrixInverse(Matrix* out, float* determinant, const Matrix* m);
Matrix* MatrixTranslation(Matrix* out, float x, float y, float z);
Matrix* MatrixScaling(Matrix* out, float x, float y, float z);
Matrix* MatrixRotationX(Matrix* out, float angle);
Matrix* MatrixRotationY(Matrix* out, float angle);
Matrix* MatrixRotationZ(Matrix* out, float angle);
Matrix* MatrixRotationAxis(Matrix* out, const Vector3* axis, float angle);
Matrix* MatrixRotationQuaternion(Matrix* out, const Quaternion* q);
Matrix* MatrixLookAtLH(Matrix* out, const Vector3* eye, const Vector3* at, const Vector3* up);
Matrix* MatrixPerspectiveFovLH(Matrix* out, float fovY, float aspect, float zNear, float zFar);
// A perspective by the view volume's width and height at the near plane.
Matrix* MatrixPerspectiveLH(Matrix* out, float width, float height, float zNear, float zFar);
Matrix* MatrixOrthoLH(Matrix* out, float width, float height, float zNear, float zFar);
Matrix* MatrixOrthoOffCenterLH(Matrix* out, float left, float right, float bottom, float top, float zNear,
                               float zFar);

Quaternion* QuaternionIdentity(Quaternion* out);
// The rotation q1 followed by q2 (q2 * q1 in quaternion algebra), as matrices multiply.
Quaternion* QuaternionMultiply(Quaternion* out, const Quaternion* q1, const Quaternion* q2);
Quaternion* QuaternionNormalize(Quaternion* out, const Quaternion* q);
Quaternion* QuaternionRotationAxis(Quaternion* out, const Vector3* axis, float angle);
Quaternion* QuaternionRotationMatrix(Quaternion* out, const Matrix* m);
Quaternion* QuaternionSlerp(Quaternion* out, const Quaternion* q1, const Quaternion* q2, float t);

// The plane transformed by M (M should be the inverse transpose of the point transform).
Plane* PlaneTransform(Plane* out, const Plane* p, const Matrix* m);
// Whether the ray (origin, direction) meets the axis-aligned box.
bool BoxBoundProbe(const Vector3* min, const Vector3* max, const Vector3* rayOrigin, const Vector3* rayDirection);

}  // namespace plat::d3dx
