/*
 * Provides vector, matrix, quaternion, plane and ray-box math in the row-vector convention: a
 * point is multiplied as v times M, translation sits in _41.._43, and products read left to right
 * in the order the transforms apply. Each function writes through out and returns it, so calls can
 * be nested. Most functions build the result in a temporary before storing it, so out may be the
 * same object as an input. Projection and camera builders are left-handed and map depth to 0..1,
 * and Vec3Project and Vec3Unproject chain world, view and projection with the viewport mapping.
 */
#include "platform/render/D3DXMath.h"

#include <cmath>
#include <cstring>

namespace plat::d3dx {

// Vec3Dot(v, v) is the squared length, so its root is the length.
float Vec3Length(const Vector3* v) { return std::sqrt(Vec3Dot(v, v)); }

// Computed into r first, so out may alias a or b. For example, (1,0,0) cross (0,1,0) gives
// (0,0,1).
Vector3* Vec3Cross(Vector3* out, const Vector3* a, const Vector3* b) {
    const Vector3 r{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    *out = r;
    return out;
}

// A zero-length vector gives the zero vector instead of dividing by zero.
Vector3* Vec3Normalize(Vector3* out, const Vector3* v) {
    const float len = Vec3Length(v);
    *out = len > 0.0f ? Vector3{v->x / len, v->y / len, v->z / len} : Vector3{0, 0, 0};
    return out;
}

// s = 0 gives a and s = 1 gives b; values outside 0..1 extrapolate along the line.
Vector3* Vec3Lerp(Vector3* out, const Vector3* a, const Vector3* b, float s) {
    *out = Vector3{a->x + s * (b->x - a->x), a->y + s * (b->y - a->y), a->z + s * (b->z - a->z)};
    return out;
}

// Treats v as (x, y, z, 1), so row 4 adds the translation. For example, a translation by (5,0,0)
// moves (1,2,3) to (6,2,3, w 1).
Vector4* Vec3Transform(Vector4* out, const Vector3* v, const Matrix* m) {
    const Vector4 r{v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41,
                    v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42,
                    v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43,
                    v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44};
    *out = r;
    return out;
}

// Divides by the resulting w, which a perspective matrix makes the view depth. A w of exactly 0
// gives the zero vector.
Vector3* Vec3TransformCoord(Vector3* out, const Vector3* v, const Matrix* m) {
    Vector4 r;
    Vec3Transform(&r, v, m);
    const float inv = r.w != 0.0f ? 1.0f / r.w : 0.0f;
    *out = Vector3{r.x * inv, r.y * inv, r.z * inv};
    return out;
}

// Strides are in bytes, so the vectors can be fields inside larger vertex records. Each element
// goes through Vec3TransformCoord, and out may equal v when the strides match.
Vector3* Vec3TransformCoordArray(Vector3* out, uint32_t outStride, const Vector3* v, uint32_t vStride,
                                 const Matrix* m, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const auto* src = reinterpret_cast<const Vector3*>(reinterpret_cast<const uint8_t*>(v) + size_t(i) * vStride);
        auto* dst = reinterpret_cast<Vector3*>(reinterpret_cast<uint8_t*>(out) + size_t(i) * outStride);
        Vec3TransformCoord(dst, src, m);
    }
    return out;
}

// Uses only the upper 3x3 block, so a direction is rotated and scaled but never translated.
Vector3* Vec3TransformNormal(Vector3* out, const Vector3* v, const Matrix* m) {
    const Vector3 r{v->x * m->_11 + v->y * m->_21 + v->z * m->_31, v->x * m->_12 + v->y * m->_22 + v->z * m->_32,
                    v->x * m->_13 + v->y * m->_23 + v->z * m->_33};
    *out = r;
    return out;
}

// Uses the given w in place of an implied 1, so w = 0 ignores row 4 and w = 1 matches
// Vec3Transform.
Vector4* Vec4Transform(Vector4* out, const Vector4* v, const Matrix* m) {
    const Vector4 r{v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + v->w * m->_41,
                    v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + v->w * m->_42,
                    v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + v->w * m->_43,
                    v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + v->w * m->_44};
    *out = r;
    return out;
}

// The curve passes through v1 at s = 0 and v2 at s = 1 (at s = 1 the terms reduce to 0.5 times
// 2p2), while v0 and v3 only shape the tangents.
Vector3* Vec3CatmullRom(Vector3* out, const Vector3* v0, const Vector3* v1, const Vector3* v2, const Vector3* v3,
                        float s) {
    const float s2 = s * s, s3 = s2 * s;
    auto f = [&](float p0, float p1, float p2, float p3) {
        return 0.5f * (2.0f * p1 + (p2 - p0) * s + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * s2 +
                       (3.0f * p1 - p0 - 3.0f * p2 + p3) * s3);
    };
    *out = Vector3{f(v0->x, v1->x, v2->x, v3->x), f(v0->y, v1->y, v2->y, v3->y), f(v0->z, v1->z, v2->z, v3->z)};
    return out;
}

namespace {
// Builds world times view times projection; a null matrix is skipped as identity. t is scratch
// because m is also an input to each product.
Matrix Combined(const Matrix* projection, const Matrix* view, const Matrix* world) {
    Matrix m, t;
    MatrixIdentity(&m);
    if (world) m = *world;
    if (view) m = *MatrixMultiply(&t, &m, view);
    if (projection) m = *MatrixMultiply(&t, &m, projection);
    return m;
}
}  // namespace

// Clip x from -1..1 goes to X..X+Width, and y is flipped because screen y grows downward. For
// example, c = (0,0,0.5) in a 640x480 viewport at 0,0 with depth 0..1 gives (320,240,0.5).
Vector3* Vec3Project(Vector3* out, const Vector3* v, const d3d::Viewport* vp, const Matrix* projection,
                     const Matrix* view, const Matrix* world) {
    const Matrix m = Combined(projection, view, world);
    Vector3 c;
    Vec3TransformCoord(&c, v, &m);
    *out = Vector3{vp->X + (1.0f + c.x) * vp->Width * 0.5f, vp->Y + (1.0f - c.y) * vp->Height * 0.5f,
                   vp->MinZ + c.z * (vp->MaxZ - vp->MinZ)};
    return out;
}

// Reverses Vec3Project. A singular combined matrix gives the zero vector, and a viewport with MinZ
// equal to MaxZ gives depth 0.
Vector3* Vec3Unproject(Vector3* out, const Vector3* v, const d3d::Viewport* vp, const Matrix* projection,
                       const Matrix* view, const Matrix* world) {
    Matrix m = Combined(projection, view, world), inv;
    if (!MatrixInverse(&inv, nullptr, &m)) {
        *out = Vector3{0, 0, 0};
        return out;
    }
    const float depth = vp->MaxZ - vp->MinZ;
    const Vector3 c{2.0f * (v->x - vp->X) / vp->Width - 1.0f, 1.0f - 2.0f * (v->y - vp->Y) / vp->Height,
                    depth != 0.0f ? (v->z - vp->MinZ) / depth : 0.0f};
    return Vec3TransformCoord(out, &c, &inv);
}

Matrix* MatrixIdentity(Matrix* out) {
    std::memset(out->m, 0, sizeof out->m);
    out->_11 = out->_22 = out->_33 = out->_44 = 1.0f;
    return out;
}

// The comparison is exact, so a matrix off by rounding is not counted as identity.
bool MatrixIsIdentity(const Matrix* m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m->m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
    return true;
}

// r[i][j] is row i of a dotted with column j of b, so a row vector times r applies a and then b.
// The temporary allows out to alias a or b.
Matrix* MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                        a->m[i][3] * b->m[3][j];
    *out = r;
    return out;
}

Matrix* MatrixTranspose(Matrix* out, const Matrix* m) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

// a is the matrix flattened row by row, and inv receives the adjugate. The determinant expands
// along row 0 using inv[0], inv[4], inv[8] and inv[12].
Matrix* MatrixInverse(Matrix* out, float* determinant, const Matrix* m) {
    // Cofactor expansion in double precision.
    double a[16], inv[16];
    for (int i = 0; i < 16; ++i) a[i] = m->m[i / 4][i % 4];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (determinant) *determinant = float(det);
    // Only an exactly zero determinant counts as singular; out is then left untouched, and
    // determinant has already been written.
    if (det == 0.0) return nullptr;
    for (int i = 0; i < 16; ++i) out->m[i / 4][i % 4] = float(inv[i] / det);
    return out;
}

// Translation goes in row 4, which matches row-vector multiplication.
Matrix* MatrixTranslation(Matrix* out, float x, float y, float z) {
    MatrixIdentity(out);
    out->_41 = x;
    out->_42 = y;
    out->_43 = z;
    return out;
}

Matrix* MatrixScaling(Matrix* out, float x, float y, float z) {
    MatrixIdentity(out);
    out->_11 = x;
    out->_22 = y;
    out->_33 = z;
    return out;
}

// Turns the y axis toward +z: at a = pi/2, (0,1,0) times this matrix gives (0,0,1).
Matrix* MatrixRotationX(Matrix* out, float a) {
    MatrixIdentity(out);
    out->_22 = std::cos(a);
    out->_23 = std::sin(a);
    out->_32 = -std::sin(a);
    out->_33 = std::cos(a);
    return out;
}

// Turns the x axis toward -z: at a = pi/2, (1,0,0) gives (0,0,-1).
Matrix* MatrixRotationY(Matrix* out, float a) {
    MatrixIdentity(out);
    out->_11 = std::cos(a);
    out->_13 = -std::sin(a);
    out->_31 = std::sin(a);
    out->_33 = std::cos(a);
    return out;
}

// Turns the x axis toward +y: at a = pi/2, (1,0,0) gives (0,1,0).
Matrix* MatrixRotationZ(Matrix* out, float a) {
    MatrixIdentity(out);
    out->_11 = std::cos(a);
    out->_12 = std::sin(a);
    out->_21 = -std::sin(a);
    out->_22 = std::cos(a);
    return out;
}

// The axis is normalised first and the rotation formula follows, with t = 1 - cos. A zero axis
// leaves only cos(angle) on the diagonal.
Matrix* MatrixRotationAxis(Matrix* out, const Vector3* axis, float angle) {
    Vector3 v;
    Vec3Normalize(&v, axis);
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    MatrixIdentity(out);
    out->_11 = t * v.x * v.x + c;
    out->_12 = t * v.x * v.y + s * v.z;
    out->_13 = t * v.x * v.z - s * v.y;
    out->_21 = t * v.x * v.y - s * v.z;
    out->_22 = t * v.y * v.y + c;
    out->_23 = t * v.y * v.z + s * v.x;
    out->_31 = t * v.x * v.z + s * v.y;
    out->_32 = t * v.y * v.z - s * v.x;
    out->_33 = t * v.z * v.z + c;
    return out;
}

// These terms form a pure rotation only for a unit quaternion; row 4 and column 4 stay from the
// identity.
Matrix* MatrixRotationQuaternion(Matrix* out, const Quaternion* q) {
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    MatrixIdentity(out);
    out->_11 = 1.0f - 2.0f * (y * y + z * z);
    out->_12 = 2.0f * (x * y + z * w);
    out->_13 = 2.0f * (x * z - y * w);
    out->_21 = 2.0f * (x * y - z * w);
    out->_22 = 1.0f - 2.0f * (x * x + z * z);
    out->_23 = 2.0f * (y * z + x * w);
    out->_31 = 2.0f * (x * z + y * w);
    out->_32 = 2.0f * (y * z - x * w);
    out->_33 = 1.0f - 2.0f * (x * x + y * y);
    return out;
}

// z points from eye to at, x is up cross z, and y is z cross x. Row 4 moves the eye to the origin.
// If at equals eye, or up is parallel to the view direction, the normalised axes come out zero.
Matrix* MatrixLookAtLH(Matrix* out, const Vector3* eye, const Vector3* at, const Vector3* up) {
    Vector3 z{at->x - eye->x, at->y - eye->y, at->z - eye->z}, x, y;
    Vec3Normalize(&z, &z);
    Vec3Cross(&x, up, &z);
    Vec3Normalize(&x, &x);
    Vec3Cross(&y, &z, &x);
    MatrixIdentity(out);
    out->_11 = x.x; out->_12 = y.x; out->_13 = z.x;
    out->_21 = x.y; out->_22 = y.y; out->_23 = z.y;
    out->_31 = x.z; out->_32 = y.z; out->_33 = z.z;
    out->_41 = -Vec3Dot(&x, eye);
    out->_42 = -Vec3Dot(&y, eye);
    out->_43 = -Vec3Dot(&z, eye);
    return out;
}

// yScale is the cotangent of half the vertical angle. For example, pi/2 gives 1, and aspect 2
// gives xScale 0.5. _34 copies view z into w, and _33 with _43 map z = zn to depth 0 and z = zf to
// 1.
Matrix* MatrixPerspectiveFovLH(Matrix* out, float fovY, float aspect, float zn, float zf) {
    const float yScale = 1.0f / std::tan(fovY / 2.0f), xScale = yScale / aspect;
    std::memset(out->m, 0, sizeof out->m);
    out->_11 = xScale;
    out->_22 = yScale;
    out->_33 = zf / (zf - zn);
    out->_34 = 1.0f;
    out->_43 = -zn * zf / (zf - zn);
    return out;
}

// w and h are the view volume's width and height at the near plane. _43 equals -zn*zf/(zf-zn), the
// same as the field-of-view form.
Matrix* MatrixPerspectiveLH(Matrix* out, float w, float h, float zn, float zf) {
    std::memset(out->m, 0, sizeof out->m);
    out->_11 = 2.0f * zn / w;
    out->_22 = 2.0f * zn / h;
    out->_33 = zf / (zf - zn);
    out->_34 = 1.0f;
    out->_43 = zn * zf / (zn - zf);
    return out;
}

// Maps x in -w/2..w/2 to -1..1, and z to (z-zn)/(zf-zn), so zn gives 0 and zf gives 1.
Matrix* MatrixOrthoLH(Matrix* out, float w, float h, float zn, float zf) {
    MatrixIdentity(out);
    out->_11 = 2.0f / w;
    out->_22 = 2.0f / h;
    out->_33 = 1.0f / (zf - zn);
    out->_43 = zn / (zn - zf);
    return out;
}

// Maps l..r and b..t to -1..1. For example, l = 0 and r = 640 send x = 320 to 320*2/640 - 1 = 0.
Matrix* MatrixOrthoOffCenterLH(Matrix* out, float l, float r, float b, float t, float zn, float zf) {
    MatrixIdentity(out);
    out->_11 = 2.0f / (r - l);
    out->_22 = 2.0f / (t - b);
    out->_33 = 1.0f / (zf - zn);
    out->_41 = (l + r) / (l - r);
    out->_42 = (t + b) / (b - t);
    out->_43 = zn / (zn - zf);
    return out;
}

Quaternion* QuaternionIdentity(Quaternion* out) {
    *out = Quaternion{0, 0, 0, 1};
    return out;
}

Quaternion* QuaternionMultiply(Quaternion* out, const Quaternion* a, const Quaternion* b) {
    // The product b * a: rotating by a, then by b.
    const Quaternion r{b->w * a->x + b->x * a->w + b->y * a->z - b->z * a->y,
                       b->w * a->y - b->x * a->z + b->y * a->w + b->z * a->x,
                       b->w * a->z + b->x * a->y - b->y * a->x + b->z * a->w,
                       b->w * a->w - b->x * a->x - b->y * a->y - b->z * a->z};
    *out = r;
    return out;
}

// A zero quaternion gives all zeros, not the identity.
Quaternion* QuaternionNormalize(Quaternion* out, const Quaternion* q) {
    const float len = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
    *out = len > 0.0f ? Quaternion{q->x / len, q->y / len, q->z / len, q->w / len} : Quaternion{0, 0, 0, 0};
    return out;
}

// Uses the half angle. For example, angle pi about (0,0,2) gives (0,0,1,0) up to rounding.
Quaternion* QuaternionRotationAxis(Quaternion* out, const Vector3* axis, float angle) {
    Vector3 v;
    Vec3Normalize(&v, axis);
    const float s = std::sin(angle / 2.0f);
    *out = Quaternion{v.x * s, v.y * s, v.z * s, std::cos(angle / 2.0f)};
    return out;
}

// Picks a branch from the trace or the largest diagonal entry, so the divisor s stays well away
// from zero. For example, the identity has trace 3, giving s = 4 and q = (0,0,0,1).
Quaternion* QuaternionRotationMatrix(Quaternion* out, const Matrix* m) {
    const float trace = m->_11 + m->_22 + m->_33;
    Quaternion q;
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = Quaternion{(m->_23 - m->_32) / s, (m->_31 - m->_13) / s, (m->_12 - m->_21) / s, 0.25f * s};
    } else if (m->_11 > m->_22 && m->_11 > m->_33) {
        const float s = std::sqrt(1.0f + m->_11 - m->_22 - m->_33) * 2.0f;
        q = Quaternion{0.25f * s, (m->_12 + m->_21) / s, (m->_13 + m->_31) / s, (m->_23 - m->_32) / s};
    } else if (m->_22 > m->_33) {
        const float s = std::sqrt(1.0f + m->_22 - m->_11 - m->_33) * 2.0f;
        q = Quaternion{(m->_12 + m->_21) / s, 0.25f * s, (m->_23 + m->_32) / s, (m->_31 - m->_13) / s};
    } else {
        const float s = std::sqrt(1.0f + m->_33 - m->_11 - m->_22) * 2.0f;
        q = Quaternion{(m->_13 + m->_31) / s, (m->_23 + m->_32) / s, 0.25f * s, (m->_12 - m->_21) / s};
    }
    *out = q;
    return out;
}

Quaternion* QuaternionSlerp(Quaternion* out, const Quaternion* a, const Quaternion* b, float t) {
    float cosom = a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
    float sign = 1.0f;
    // A negative dot product flips b, because q and -q are the same rotation, and this keeps the
    // interpolation on the shorter arc.
    if (cosom < 0.0f) {
        cosom = -cosom;
        sign = -1.0f;
    }
    float s0 = 1.0f - t, s1 = t;
    // Nearly equal inputs keep the linear weights, because sin(omega) would be close to zero. The
    // linear result is not renormalised.
    if (1.0f - cosom > 1e-6f) {
        const float omega = std::acos(cosom), sinom = std::sin(omega);
        s0 = std::sin((1.0f - t) * omega) / sinom;
        s1 = std::sin(t * omega) / sinom;
    }
    s1 *= sign;
    *out = Quaternion{s0 * a->x + s1 * b->x, s0 * a->y + s1 * b->y, s0 * a->z + s1 * b->z, s0 * a->w + s1 * b->w};
    return out;
}

// The coefficients are multiplied as the row vector (a,b,c,d), as in Vec4Transform. To move a
// plane along with its points, m must be the inverse transpose of the point transform.
Plane* PlaneTransform(Plane* out, const Plane* p, const Matrix* m) {
    const Vector4 v{p->a, p->b, p->c, p->d};
    Vector4 r;
    Vec4Transform(&r, &v, m);
    *out = Plane{r.x, r.y, r.z, r.w};
    return out;
}

bool BoxBoundProbe(const Vector3* mn, const Vector3* mx, const Vector3* o, const Vector3* d) {
    // Slab test; a ray starting inside the box meets it.
    float tmin = -INFINITY, tmax = INFINITY;
    const float lo[3] = {mn->x, mn->y, mn->z}, hi[3] = {mx->x, mx->y, mx->z};
    const float org[3] = {o->x, o->y, o->z}, dir[3] = {d->x, d->y, d->z};
    // Each axis narrows the parameter interval tmin..tmax. An axis the ray does not move along
    // needs only the origin to lie between that slab's bounds.
    for (int i = 0; i < 3; ++i) {
        if (dir[i] == 0.0f) {
            if (org[i] < lo[i] || org[i] > hi[i]) return false;
            continue;
        }
        float t1 = (lo[i] - org[i]) / dir[i], t2 = (hi[i] - org[i]) / dir[i];
        if (t1 > t2) std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
        if (tmin > tmax) return false;
    }
    // The box must overlap t >= 0, so a box lying wholly behind the origin is not met.
    return tmax >= 0.0f;
}

}  // namespace plat::d3dx
