#pragma once
// Matrix and vector helpers of the particle library: row-major 4x4, row vectors (point x
// matrix), translation in row 3. Single precision throughout.
#include <cmath>
#include <cstring>

namespace frkmath {

inline void Identity(float* m) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// out = a x b (out may not alias).
inline void Multiply(float* out, const float* a, const float* b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c] + a[r * 4 + 3] * b[12 + c];
}

// v x the 3x3 part.
inline void Rotate(float* out, const float* v, const float* m) {
    const float x = v[0], y = v[1], z = v[2];
    out[0] = x * m[0] + y * m[4] + z * m[8];
    out[1] = x * m[1] + y * m[5] + z * m[9];
    out[2] = x * m[2] + y * m[6] + z * m[10];
}

// p x the matrix, translation included.
inline void Transform(float* out, const float* p, const float* m) {
    Rotate(out, p, m);
    out[0] += m[12];
    out[1] += m[13];
    out[2] += m[14];
}

inline float Length(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Unit vector; a zero vector stays zero.
inline void Normalise(float* v) {
    const float l = Length(v);
    if (l > 0.0f) {
        v[0] /= l;
        v[1] /= l;
        v[2] /= l;
    }
}

// The inverse by cofactors of the 3x3 part with translation -(row 3 x inverse 3x3). A singular
// (or not finite) matrix gives false and the identity with zero translation.
inline bool Inverse(float* out, const float* m) {
    const float c00 = m[5] * m[10] - m[6] * m[9];
    const float c01 = m[6] * m[8] - m[4] * m[10];
    const float c02 = m[4] * m[9] - m[5] * m[8];
    const float det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    Identity(out);
    if (det == 0.0f || !std::isfinite(det)) return false;
    const float r = 1.0f / det;
    out[0] = c00 * r;
    out[1] = (m[2] * m[9] - m[1] * m[10]) * r;
    out[2] = (m[1] * m[6] - m[2] * m[5]) * r;
    out[4] = c01 * r;
    out[5] = (m[0] * m[10] - m[2] * m[8]) * r;
    out[6] = (m[2] * m[4] - m[0] * m[6]) * r;
    out[8] = c02 * r;
    out[9] = (m[1] * m[8] - m[0] * m[9]) * r;
    out[10] = (m[0] * m[5] - m[1] * m[4]) * r;
    float t[3];
    Rotate(t, m + 12, out);
    out[12] = -t[0];
    out[13] = -t[1];
    out[14] = -t[2];
    return true;
}

}  // namespace frkmath
