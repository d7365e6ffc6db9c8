/*
 * Builds a scale-9 mapping. ComputeCells splits the clip's bounds at the grid lines into nine
 * cells and gives each an affine map onto a target quad whose margins keep their unscaled length
 * after the clip matrix. MapPoint sends a character point through the character matrix, then its
 * cell's map, then the inverse matrices back, so ComputeCells must run before any mapping.
 * SetFillBounds gathers per-fill bounds that ComputeFillMatrices turns into matrices.
 * BuildImageCells cuts a bitmap fill into per-cell quads, which DrawImageCells draws.
 */
#include "movieplayer/shape/GmvScale9Mapping.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/shape/GmvShapeStyles.h"

namespace {

GPoint<float> Apply(const GMatrix2D& m, GPoint<float> p) {
    GPoint<float> out;
    m.Transform(&out, p);
    return out;
}

GPoint<float> Add(GPoint<float> a, GPoint<float> b, float t) { return {a.x + t * b.x, a.y + t * b.y}; }
GPoint<float> Sub(GPoint<float> a, GPoint<float> b) { return {a.x - b.x, a.y - b.y}; }
float Length(GPoint<float> v) { return std::sqrt(v.x * v.x + v.y * v.y); }

}  // namespace

GmvScale9Mapping::GmvScale9Mapping(const GRect<float>& grid, const GMatrix2D& clipMatrix,
                                   const GMatrix2D& characterMatrix, float scale, const GRect<float>& bounds)
    : grid_(grid), a_(clipMatrix), b_(characterMatrix), scale_(scale), bounds_(bounds) {}

void GmvScale9Mapping::ComputeCells() {
    // Only the linear part of the character matrix is checked; its translation does not affect
    // this flag.
    translationOnly_ = b_.M[0][0] == 1 && b_.M[0][1] == 0 && b_.M[1][0] == 0 && b_.M[1][1] == 1;
    // c_ undoes both the clip and the character matrix, so MapPoint ends in the character's own
    // coordinates.
    c_.SetInverse(a_);
    GMatrix2D invB;
    invB.SetInverse(b_);
    c_.Append(invB);
    x1_ = grid_.left;
    y1_ = grid_.top;
    x2_ = grid_.left + grid_.right;
    y2_ = grid_.top + grid_.bottom;
    // Pushing the bounds 0.1 past any grid line they do not clear keeps every outer cell
    // non-empty: bounds.left 10 with x1_ 10 becomes 9.9.
    if (bounds_.left >= x1_) bounds_.left = x1_ - 0.1f;
    if (bounds_.top >= y1_) bounds_.top = y1_ - 0.1f;
    if (x2_ >= bounds_.right) bounds_.right = x2_ + 0.1f;
    if (y2_ >= bounds_.bottom) bounds_.bottom = y2_ + 0.1f;
    const float bx1 = bounds_.left, by1 = bounds_.top, bx2 = bounds_.right, by2 = bounds_.bottom;
    const GPoint<float> p00 = Apply(a_, {bx1, by1}), p10 = Apply(a_, {bx2, by1});
    const GPoint<float> p11 = Apply(a_, {bx2, by2}), p01 = Apply(a_, {bx1, by2});
    // w and h are the lengths of the bounds' top and right edges after the clip matrix.
    const float w = Length(Sub(p10, p00)), h = Length(Sub(p11, p10));
    // Each margin becomes the fraction of that length equal to its unscaled size. Bounds 0..100,
    // grid 10..90 and a clip scale of 2 give w 200 and left = right = 0.05, so after the clip
    // matrix the left margin still spans 10 units.
    float left = w > 0 ? (x1_ - bx1) / w : 0, right = w > 0 ? (bx2 - x2_) / w : 0;
    float top = h > 0 ? (y1_ - by1) / h : 0, bottom = h > 0 ? (by2 - y2_) / h : 0;
    // Margins wider than the scaled span share it instead, leaving a sliver for the centre: 10 and
    // 10 over w 15 give 0.667 each, divided by 1.383 to 0.482 each, which leaves 0.036 for the
    // centre.
    if (left + right > 1) {
        const float d = left + right + 0.05f;
        left /= d;
        right /= d;
    }
    if (top + bottom > 1) {
        const float d = top + bottom + 0.05f;
        top /= d;
        bottom /= d;
    }
    // There are sixteen target points: the four corners, two points on each edge at the margin
    // fractions, and four inner points offset from the side points along the top (u) or bottom (v)
    // edge vector.
    const GPoint<float> u = Sub(p10, p00), v = Sub(p11, p01);
    const GPoint<float> side = Sub(p11, p10), leftSide = Sub(p01, p00);
    const GPoint<float> t1 = Add(p00, u, left), t2 = Add(p10, u, -right);
    const GPoint<float> r1 = Add(p10, side, top), r2 = Add(p11, side, -bottom);
    const GPoint<float> l1 = Add(p00, leftSide, top), l2 = Add(p01, leftSide, -bottom);
    const GPoint<float> b1 = Add(p01, v, left), b2 = Add(p11, v, -right);
    const GPoint<float> i11 = Add(l1, u, left), i21 = Add(r1, u, -right);
    const GPoint<float> i12 = Add(l2, v, left), i22 = Add(r2, v, -right);
    // Each cell lists the targets of its top-left, top-right and bottom-right corners. This is the
    // same corner order ComputeFillMatrices passes to MapRectCorners.
    const GPoint<float> targets[9][3] = {
        {p00, t1, i11}, {t1, t2, i21}, {t2, p10, r1}, {l1, i11, i12}, {i11, i21, i22},
        {i21, r1, r2},  {l2, i12, b1}, {i12, i22, b2}, {i22, r2, p11},
    };
    for (int i = 0; i < 9; ++i) {
        const GRect<float> r = CellRect(i);
        const float d[6] = {targets[i][0].x, targets[i][0].y, targets[i][1].x,
                            targets[i][1].y, targets[i][2].x, targets[i][2].y};
        cells_[i].MapRectCorners(r.left, r.top, r.right, r.bottom, d);
    }
}

GRect<float> GmvScale9Mapping::CellRect(int i) const {
    // Column and row edges are the bounds and the grid lines, so i 5 (column 2, row 1) spans x2_
    // to bounds.right and y1_ to y2_.
    const float xs[4] = {bounds_.left, x1_, x2_, bounds_.right};
    const float ys[4] = {bounds_.top, y1_, y2_, bounds_.bottom};
    const int col = i % 3, row = i / 3;
    return {xs[col], ys[row], xs[col + 1], ys[row + 1]};
}

int GmvScale9Mapping::CellOf(const GPoint<float>& p) const {
    const int col = p.x < x1_ ? 0 : (p.x > x2_ ? 2 : 1);
    const int row = p.y < y1_ ? 0 : (p.y > y2_ ? 2 : 1);
    // The row-major index matches CellRect and the targets table.
    return row * 3 + col;
}

GPoint<float> GmvScale9Mapping::MapPoint(GPoint<float> p) const {
    // The cell is chosen after the character matrix, in the clip's coordinates, where the grid
    // lines are defined.
    p = Apply(b_, p);
    p = Apply(cells_[CellOf(p)], p);
    return Apply(c_, p);
}

GRect<float> GmvScale9Mapping::MapRect(const GRect<float>& r) const {
    // Only the four corners are mapped, and the result is their axis-aligned box, since a cell map
    // can rotate or shear a rectangle.
    const GPoint<float> corners[4] = {MapPoint({r.left, r.top}), MapPoint({r.right, r.top}),
                                      MapPoint({r.right, r.bottom}), MapPoint({r.left, r.bottom})};
    GRect<float> out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const GPoint<float>& c : corners) {
        out.left = std::min(out.left, c.x);
        out.top = std::min(out.top, c.y);
        out.right = std::max(out.right, c.x);
        out.bottom = std::max(out.bottom, c.y);
    }
    return out;
}

bool GmvScale9Mapping::ResizeFillEntries(uint32_t n) { return fillEntries_.Resize(n); }

void GmvScale9Mapping::SetFillBounds(const GmvFlattenedShape& paths, const GmvShapeFillStyle* fills, uint32_t count) {
    // The array is sized only when empty, so a size set earlier is kept. Style indices are
    // therefore checked against both count and the entry count.
    if (fillEntries_.IsEmpty() && !ResizeFillEntries(count)) return;
    const uint32_t entries = uint32_t(fillEntries_.GetSize());
    for (uint32_t i = 0; i < paths.GetPathCount(); ++i) {
        const GmvFlatPath& p = paths.GetPath(i);
        // Style values index fills directly. Negative or too-large values are skipped, as are
        // fills lacking bits 0x50 and every style when fills is null.
        for (int32_t style : {p.LeftStyle, p.RightStyle}) {
            if (style < 0 || uint32_t(style) >= count || uint32_t(style) >= entries) continue;
            if (!fills || !(fills[style].Type & 0x50)) continue;
            FillEntry& e = fillEntries_[uint32_t(style)];
            paths.ExtendBounds(p, &e.X1, &e.Y1, &e.X2, &e.Y2);
        }
    }
}

void GmvScale9Mapping::ComputeFillMatrices() {
    for (size_t i = 0; i < fillEntries_.GetSize(); ++i) {
        FillEntry& e = fillEntries_[i];
        // Entries that no path widened keep their inverted initial bounds and fail this test, so
        // their matrix is left unchanged.
        if (!(e.X2 > e.X1 && e.Y2 > e.Y1)) continue;
        // The matrix takes the fill bounds' top-left, top-right and bottom-right corners to their
        // mapped places.
        const GPoint<float> a = MapPoint({e.X1, e.Y1}), b = MapPoint({e.X2, e.Y1}), c = MapPoint({e.X2, e.Y2});
        const float d[6] = {a.x, a.y, b.x, b.y, c.x, c.y};
        e.Matrix.MapRectCorners(e.X1, e.Y1, e.X2, e.Y2, d);
    }
}

void GmvScale9Mapping::BuildImageCells(GmvScale9ImageFill* out, const GRect<float>& image, float scale,
                                       int32_t fillIndex) const {
    out->FillIndex = fillIndex;
    out->Texture = nullptr;
    // A zero scale gives an inverse of 1 instead of dividing by zero.
    out->InvScale = scale != 0 ? 1.0f / scale : 1.0f;
    out->PieceCount = 0;
    const float iw = image.right - image.left, ih = image.bottom - image.top;
    // An empty or NaN image size leaves PieceCount at 0.
    if (!(iw > 0) || !(ih > 0)) return;
    GMatrix2D invB;
    invB.SetInverse(b_);
    for (int i = 0; i < 9; ++i) {
        const GRect<float> cell = CellRect(i);
        // Cell corners go back through the inverse character matrix. Min and max keep the
        // rectangle ordered when that matrix flips an axis, and the result is clipped to the
        // image.
        const GPoint<float> c0 = Apply(invB, {cell.left, cell.top}), c1 = Apply(invB, {cell.right, cell.bottom});
        GRect<float> r{std::max(std::min(c0.x, c1.x), image.left), std::max(std::min(c0.y, c1.y), image.top),
                       std::min(std::max(c0.x, c1.x), image.right), std::min(std::max(c0.y, c1.y), image.bottom)};
        if (!(r.right > r.left) || !(r.bottom > r.top)) continue;
        // Only two opposite corners are mapped, and each piece is an axis-aligned quad. Positions
        // are multiplied by scale, and the UVs are fractions 0..1 of the image.
        const GPoint<float> m0 = MapPoint({r.left, r.top}), m1 = MapPoint({r.right, r.bottom});
        GmvTexturedQuad& q = out->Pieces[out->PieceCount++];
        q.X0 = m0.x * scale;
        q.Y0 = m0.y * scale;
        q.X1 = m1.x * scale;
        q.Y1 = m1.y * scale;
        q.U0 = (r.left - image.left) / iw;
        q.V0 = (r.top - image.top) / ih;
        q.U1 = (r.right - image.left) / iw;
        q.V1 = (r.bottom - image.top) / ih;
        q.Color = 0xFFFFFFFFu;
    }
}

void GmvScale9Mapping::DrawImageCells(GRenderBackend* renderer, GmvScale9ImageFill* fill, GRenderTexture* texture,
                                      const GRect<int32_t>& imageRect, float textureWidth, float textureHeight,
                                      const GMatrix2D& matrix) const {
    if (!renderer || !fill || fill->PieceCount == 0 || !texture) return;
    const bool placed = imageRect.right > imageRect.left && imageRect.bottom > imageRect.top;
    // UVs are converted once per texture, from image fractions to texture fractions. For example,
    // imageRect.left 32, width 64, texture width 256 and U 0.5 give (32 + 32) / 256 = 0.25.
    // Recording the texture skips this conversion on later draws with it.
    if (placed && texture != fill->Texture && textureWidth > 0 && textureHeight > 0) {
        const float rx = float(imageRect.left), ry = float(imageRect.top);
        const float rw = float(imageRect.right - imageRect.left), rh = float(imageRect.bottom - imageRect.top);
        for (uint32_t i = 0; i < fill->PieceCount; ++i) {
            GmvTexturedQuad& q = fill->Pieces[i];
            q.U0 = rx / textureWidth + q.U0 * rw / textureWidth;
            q.U1 = rx / textureWidth + q.U1 * rw / textureWidth;
            q.V0 = ry / textureHeight + q.V0 * rh / textureHeight;
            q.V1 = ry / textureHeight + q.V1 * rh / textureHeight;
        }
        fill->Texture = texture;
    }
    // All pieces go to the renderer in one call with the given matrix.
    renderer->DrawTexturedQuads(fill->Pieces, int(fill->PieceCount), 0, int(fill->PieceCount), texture, matrix,
                                nullptr);
}

void GmvScale9Mapping::WriteKey(uint8_t out[kKeyLength], uint32_t firstWord) const {
    // The array holds twenty-one words: the first word, the bit pattern of 0.0f, then the 19 state
    // words. That makes exactly the 84 key bytes copied below.
    uint32_t words[2 + kKeyWords] = {firstWord, std::bit_cast<uint32_t>(0.0f)};
    uint32_t* w = words + 2;
    auto put = [&w](float f) { *w++ = std::bit_cast<uint32_t>(f); };
    put(grid_.left);
    put(grid_.top);
    put(grid_.right);
    put(grid_.bottom);
    // Each matrix is written row by row as raw bit patterns, so two keys match only for
    // bit-identical floats.
    for (const GMatrix2D* m : {&a_, &b_})
        for (const auto& row : m->M)
            for (float v : row) put(v);
    put(bounds_.left);
    put(bounds_.top);
    // The last word carries both far bounds, so that either one changes the key.
    *w++ = std::bit_cast<uint32_t>(bounds_.right) ^ std::rotl(std::bit_cast<uint32_t>(bounds_.bottom), 16);
    std::memcpy(out, words, kKeyLength);
}
