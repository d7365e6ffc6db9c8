#pragma once
// The movie player's affine transform: six floats of a row-major 2x3 matrix. A point
// (x, y) maps to (m00 x + m01 y + m02, m10 x + m11 y + m12). Coordinates are twips.
#include <algorithm>
#include <cstddef>

template <class T>
struct GPoint {
    T x = 0, y = 0;
};
template <class T>
struct GRect {
    T left = 0, top = 0, right = 0, bottom = 0;
};

// Grows `all` to enclose `r`; while `*any` is false, `r` starts it.
template <class T>
void GRectEnclose(GRect<T>* all, bool* any, const GRect<T>& r) {
    if (!*any) {
        *all = r;
        *any = true;
        return;
    }
    all->left = std::min(all->left, r.left);
    all->top = std::min(all->top, r.top);
    all->right = std::max(all->right, r.right);
    all->bottom = std::max(all->bottom, r.bottom);
}

class GMatrix2D {
public:
    float M[2][3] = {{1, 0, 0}, {0, 1, 0}};

    GMatrix2D() = default;
    GMatrix2D(float m00, float m01, float m02, float m10, float m11, float m12)
        : M{{m00, m01, m02}, {m10, m11, m12}} {}

    void SetIdentity();
    bool IsValid() const;
    void Swap(GMatrix2D& other);
    void SetLerp(const GMatrix2D& a, const GMatrix2D& b, float t);
    void Transform(GPoint<float>* out, const GPoint<float>& in) const;
    void TransformVector(GPoint<float>* out, const GPoint<float>& in) const;
    void TransformByInverse(GPoint<float>* out, const GPoint<float>& in) const;
    // this = this . m: m applies first, then the old matrix.
    GMatrix2D& Prepend(const GMatrix2D& m);
    // this = m . this: the old matrix applies first, then m.
    GMatrix2D& Append(const GMatrix2D& m);
    // A singular matrix inverts to the identity with its translation negated.
    void SetInverse(const GMatrix2D& m);
    float GetDeterminant() const;
    bool DoesFlip() const { return GetDeterminant() < 0; }
    float GetX() const { return M[0][2]; }
    float GetY() const { return M[1][2]; }
    double GetXScale() const;
    double GetYScale() const;
    double GetRotation() const;
    float GetMaxScale() const;
    void EncloseTransform(GRect<float>* out, const GRect<float>& in) const;
    // The map that sends three source points to three destination points (x0 y0 x1 y1 x2 y2).
    void MapThreePoints(const float source[6], const float destination[6]);
    void MapRectCorners(float left, float top, float right, float bottom, const float destination[6]);
    // The matrix as text (translations in pixels) into a buffer of `size` bytes (512).
    void Format(char* buffer, size_t size = 512) const;
};
