/*
 * Implements the affine matrix: point and vector mapping, composition through one multiply that
 * reads the matrix as 3x3 with a last row of 0 0 1, inversion, scale and rotation readouts, bounds
 * of a mapped rectangle, and a three-point fit built from inversion and composition.
 */
#include "movieplayer/kernel/GMatrix2D.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "movieplayer/kernel/GmvMessageFormatter.h"

void GMatrix2D::SetIdentity() { *this = GMatrix2D(); }

bool GMatrix2D::IsValid() const {
    // The range test fails for NaN and for both infinities, so only finite entries pass.
    for (const auto& row : M)
        for (float v : row)
            if (!(v >= -3.4028235e38f && v <= 3.4028235e38f)) return false;
    return true;
}

void GMatrix2D::Swap(GMatrix2D& other) { std::swap(M, other.M); }

void GMatrix2D::SetLerp(const GMatrix2D& a, const GMatrix2D& b, float t) {
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) M[r][c] = a.M[r][c] + (b.M[r][c] - a.M[r][c]) * t;
}

void GMatrix2D::Transform(GPoint<float>* out, const GPoint<float>& in) const {
    // in is copied first, so out may be the same point as in.
    const GPoint<float> p = in;
    out->x = M[0][0] * p.x + M[0][1] * p.y + M[0][2];
    out->y = M[1][0] * p.x + M[1][1] * p.y + M[1][2];
}

void GMatrix2D::TransformVector(GPoint<float>* out, const GPoint<float>& in) const {
    const GPoint<float> p = in;
    out->x = M[0][0] * p.x + M[0][1] * p.y;
    out->y = M[1][0] * p.x + M[1][1] * p.y;
}

void GMatrix2D::TransformByInverse(GPoint<float>* out, const GPoint<float>& in) const {
    // The inverse is computed afresh on each call.
    GMatrix2D inverse;
    inverse.SetInverse(*this);
    inverse.Transform(out, in);
}

// r = a . b (b applies first).
static GMatrix2D Multiply(const GMatrix2D& a, const GMatrix2D& b) {
    GMatrix2D r;
    for (int row = 0; row < 2; ++row) {
        r.M[row][0] = a.M[row][0] * b.M[0][0] + a.M[row][1] * b.M[1][0];
        r.M[row][1] = a.M[row][0] * b.M[0][1] + a.M[row][1] * b.M[1][1];
        r.M[row][2] = a.M[row][0] * b.M[0][2] + a.M[row][1] * b.M[1][2] + a.M[row][2];
    }
    return r;
}

GMatrix2D& GMatrix2D::Prepend(const GMatrix2D& m) {
    *this = Multiply(*this, m);
    return *this;
}

GMatrix2D& GMatrix2D::Append(const GMatrix2D& m) {
    *this = Multiply(m, *this);
    return *this;
}

float GMatrix2D::GetDeterminant() const { return float(M[1][1] * M[0][0] - M[1][0] * M[0][1]); }

void GMatrix2D::SetInverse(const GMatrix2D& m) {
    const float det = float(m.M[0][0] * m.M[1][1] - m.M[1][0] * m.M[0][1]);
    if (det == 0) {
        const float tx = m.M[0][2], ty = m.M[1][2];
        SetIdentity();
        M[0][2] = -tx;
        M[1][2] = -ty;
        return;
    }
    // The linear part is the adjugate over det, and the translation is the old translation mapped
    // by the inverse linear part, negated. Example: [2 0 10; 0 2 0] has det 4 and inverts to [0.5
    // 0 -5; 0 0.5 0]. The result is built in inv, so m may be *this.
    const float r = 1.0f / det;
    GMatrix2D inv;
    inv.M[0][0] = m.M[1][1] * r;
    inv.M[1][1] = m.M[0][0] * r;
    inv.M[0][1] = -m.M[0][1] * r;
    inv.M[1][0] = -m.M[1][0] * r;
    inv.M[0][2] = -(m.M[1][2] * inv.M[0][1] + m.M[0][2] * inv.M[0][0]);
    inv.M[1][2] = -(m.M[1][2] * inv.M[1][1] + m.M[0][2] * inv.M[1][0]);
    *this = inv;
}

// Each scale is the length of a unit axis vector's image, and the rotation is the angle of the x
// axis's image.
double GMatrix2D::GetXScale() const { return std::sqrt(double(M[0][0]) * M[0][0] + double(M[1][0]) * M[1][0]); }
double GMatrix2D::GetYScale() const { return std::sqrt(double(M[0][1]) * M[0][1] + double(M[1][1]) * M[1][1]); }
double GMatrix2D::GetRotation() const { return std::atan2(double(M[1][0]), double(M[0][0])); }

float GMatrix2D::GetMaxScale() const {
    const float x = M[0][0] * M[0][0] + M[1][0] * M[1][0];
    const float y = M[0][1] * M[0][1] + M[1][1] * M[1][1];
    // Compares squared lengths and takes one root of the larger.
    return std::sqrt(std::max(x, y));
}

void GMatrix2D::EncloseTransform(GRect<float>* out, const GRect<float>& in) const {
    // All four corners are mapped, because a rotation or skew can move any of them to the edge of
    // the bounds.
    const GPoint<float> corners[4] = {{in.left, in.top}, {in.right, in.top}, {in.left, in.bottom}, {in.right, in.bottom}};
    GPoint<float> p;
    Transform(&p, corners[0]);
    GRect<float> r{p.x, p.y, p.x, p.y};
    for (int i = 1; i < 4; ++i) {
        Transform(&p, corners[i]);
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    *out = r;
}

void GMatrix2D::MapThreePoints(const float s[6], const float d[6]) {
    // source sends (0,0), (1,0) and (0,1) to the three source points, and dest sends them to the
    // destination points. Inverting the first and appending the second therefore sends each source
    // point to its destination.
    const GMatrix2D source(s[2] - s[0], s[4] - s[0], s[0], s[3] - s[1], s[5] - s[1], s[1]);
    const GMatrix2D dest(d[2] - d[0], d[4] - d[0], d[0], d[3] - d[1], d[5] - d[1], d[1]);
    SetInverse(source);
    Append(dest);
}

void GMatrix2D::MapRectCorners(float left, float top, float right, float bottom, const float destination[6]) {
    // Top-left, top-right and bottom-right fix the map.
    const float source[6] = {left, top, right, top, right, bottom};
    MapThreePoints(source, destination);
}

void GMatrix2D::Format(char* buffer, size_t size) const {
    GmvMessageFormatter f(buffer, size);
    f.Parse("| {0:4.4} {1:4.4} {2:4.4} |\n| {3:4.4} {4:4.4} {5:4.4} |\n");
    f.BindDouble(M[0][0]);
    f.BindDouble(M[0][1]);
    // Translations are printed in pixels, 20 twips to one; the linear entries print as they are.
    f.BindDouble(M[0][2] / 20);
    f.BindDouble(M[1][0]);
    f.BindDouble(M[1][1]);
    f.BindDouble(M[1][2] / 20);
    f.Finalize();
}
