/*
 * Turns polygon edges into 8-bit coverage in three steps: MoveTo, LineTo, ClosePolygon and
 * AddShape split each edge into per-cell cover and area; SortCells buckets the cells by row and
 * orders each row by x; SweepScanline turns one row into alpha. The open cell is held in current_
 * and joins the list only when another cell is entered or sorting starts. ResetBounds must come
 * before each new image, as the bounds only grow and the row index is built once.
 */
#include "movieplayer/glyph/GmvRasterizer.h"

#include <algorithm>
#include <cmath>

#include "movieplayer/shape/GmvFlattenedShape.h"

namespace {
// Sentinels that any real cell coordinate lowers or raises past, and that no edge's first cell
// matches.
constexpr int32_t kEmptyLow = 0x7FFFFFFF;
constexpr int32_t kEmptyHigh = -0x7FFFFFFF;
// 256 subpixels per pixel; kMask takes the fraction, a shift by kShift the whole pixel.
constexpr int32_t kShift = 8;
constexpr int32_t kOne = 1 << kShift;
constexpr int32_t kMask = kOne - 1;

// Floor division with a non-negative remainder, so that the pieces of a stepped edge sum to
// exactly its extent whatever its direction.
inline void DivFloor(int64_t p, int64_t d, int64_t* q, int64_t* r) {
    *q = p / d;
    *r = p % d;
    // C++ division truncates toward zero; this moves it down, e.g. -5 / 3 gives -1 rest -2,
    // corrected to -2 rest 1.
    if (*r < 0) {
        --*q;
        *r += d;
    }
}
}  // namespace

GmvRasterizer::GmvRasterizer() { ResetBounds(); }

void GmvRasterizer::ResetBounds() {
    cells_.Clear();
    sorted_.clear();
    rows_.clear();
    minX_ = minY_ = kEmptyLow;
    maxX_ = maxY_ = kEmptyHigh;
    // The sentinel cell makes the first SetCell open a new cell instead of adding to a stale one.
    current_ = Cell{kEmptyLow, kEmptyLow, 0, 0};
    startX_ = startY_ = curX_ = curY_ = 0;
}

void GmvRasterizer::SetGamma(float g) {
    gamma_ = g;
    if (g == 1.0f) {
        gammaTable_.clear();
        return;
    }
    gammaTable_.resize(256);
    // Maps each alpha a to round((a/255)^g * 255); with g = 2, 128 becomes 64.
    for (int i = 0; i < 256; ++i) gammaTable_[size_t(i)] = uint8_t(int(std::pow(i / 255.0, double(g)) * 255.0 + 0.5));
}

// Clamped to 32767 before scaling, so the largest result is 8388352 and fits easily; 1.5 becomes
// 384.
int32_t GmvRasterizer::ToFixed(float v) {
    if (!(v == v)) return 0;  // NaN
    v = std::clamp(v, -kMaxCoord, kMaxCoord);
    return int32_t(v * float(kOne));
}

// Only records the start for ClosePolygon; no edge joins the previous point to this one.
void GmvRasterizer::MoveTo(float x, float y) {
    startX_ = curX_ = ToFixed(x);
    startY_ = curY_ = ToFixed(y);
}

void GmvRasterizer::LineTo(float x, float y) {
    const int32_t nx = ToFixed(x), ny = ToFixed(y);
    RenderLine(curX_, curY_, nx, ny);
    curX_ = nx;
    curY_ = ny;
}

void GmvRasterizer::ClosePolygon() {
    RenderLine(curX_, curY_, startX_, startY_);
    curX_ = startX_;
    curY_ = startY_;
}

void GmvRasterizer::FlushCell() {
    // A cell whose cover and area are both zero adds nothing to the sweep and is not stored.
    if (current_.cover | current_.area) cells_.PushBack(current_);
}

void GmvRasterizer::SetCell(int32_t x, int32_t y) {
    // Staying in the same cell keeps adding to it, so all pieces of edges inside one pixel sum in
    // one entry.
    if (current_.x == x && current_.y == y) return;
    FlushCell();
    current_ = Cell{x, y, 0, 0};
}

// Wrapping sums: only outlines that pile thousands of loops into one cell can reach the
// limit, and they get a wrong pixel rather than undefined arithmetic.
void GmvRasterizer::AddToCell(int64_t cover, int64_t area) {
    current_.cover = int32_t(uint32_t(current_.cover) + uint32_t(cover));
    current_.area = int32_t(uint32_t(current_.area) + uint32_t(area));
}

// Renders the part of an edge within cell row ey; y1 and y2 are fractions inside that row
// (0..256), x1 and x2 full fixed-point.
void GmvRasterizer::RenderHLine(int32_t ey, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    int32_t ex1 = x1 >> kShift;
    const int32_t ex2 = x2 >> kShift;
    const int64_t fx1 = x1 & kMask, fx2 = x2 & kMask;
    // A horizontal piece adds no cover, only moves the open cell to where it ends.
    if (y1 == y2) {
        SetCell(ex2, ey);
        return;
    }
    if (ex1 == ex2) {
        // Area is twice the trapezoid left of the edge: with fx1 64, fx2 192 and a rise of 128,
        // cover is 128 and area 256 * 128.
        AddToCell(y2 - y1, (fx1 + fx2) * (y2 - y1));
        return;
    }
    // p / dx is the rise spent before the first cell boundary; leftward edges measure to the left
    // boundary, so first is 0 and cells step by -1.
    int64_t p = (kOne - fx1) * (y2 - y1);
    int64_t first = kOne;
    int32_t incr = 1;
    int64_t dx = int64_t(x2) - x1;
    if (dx < 0) {
        p = fx1 * (y2 - y1);
        first = 0;
        incr = -1;
        dx = -dx;
    }
    int64_t delta, mod;
    DivFloor(p, dx, &delta, &mod);
    AddToCell(delta, (fx1 + first) * delta);
    ex1 += incr;
    SetCell(ex1, ey);
    int64_t y = y1 + delta;
    if (ex1 != ex2) {
        int64_t lift, rem;
        // The rise per full cell is kOne * total rise / dx, since y2 - y + delta equals y2 - y1;
        // mod starts in [-dx, 0) and carries the remainder Bresenham style. Example: x 100 to 612,
        // rise 256: cells get 78, 128 and 50.
        DivFloor(int64_t(kOne) * (y2 - y + delta), dx, &lift, &rem);
        mod -= dx;
        while (ex1 != ex2) {
            delta = lift;
            mod += rem;
            if (mod >= 0) {
                mod -= dx;
                ++delta;
            }
            // A piece crossing the whole cell width averages half a pixel, so twice its area is
            // kOne times its rise.
            AddToCell(delta, int64_t(kOne) * delta);
            y += delta;
            ex1 += incr;
            SetCell(ex1, ey);
        }
    }
    // The last cell takes whatever rise is left, so the pieces always sum to exactly y2 - y1.
    delta = y2 - y;
    AddToCell(delta, (fx2 + kOne - first) * delta);
}

void GmvRasterizer::RenderLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Cells are whole-pixel coordinates; both end cells widen the bounds, which only ever grow
    // until ResetBounds.
    const int32_t ex1 = x1 >> kShift, ex2 = x2 >> kShift;
    int32_t ey1 = y1 >> kShift;
    const int32_t ey2 = y2 >> kShift;
    const int32_t fy1 = y1 & kMask, fy2 = y2 & kMask;
    minX_ = std::min({minX_, ex1, ex2});
    maxX_ = std::max({maxX_, ex1, ex2});
    minY_ = std::min({minY_, ey1, ey2});
    maxY_ = std::max({maxY_, ey1, ey2});
    SetCell(ex1, ey1);
    // An edge within one cell row needs no vertical stepping.
    if (ey1 == ey2) {
        RenderHLine(ey1, x1, fy1, x2, fy2);
        return;
    }
    int32_t incr = 1;
    int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    // Vertical edge: every cell has the same x fraction, so area is just twice that fraction times
    // the rise.
    if (dx == 0) {
        const int64_t twoFx = int64_t(x1 & kMask) * 2;
        int64_t first = kOne;
        if (dy < 0) {
            first = 0;
            incr = -1;
        }
        // Rise from fy1 to the row edge it leaves by: kOne - fy1 going down the rows, -fy1 going
        // up.
        int64_t delta = first - fy1;
        AddToCell(delta, twoFx * delta);
        ey1 += incr;
        SetCell(ex1, ey1);
        // Whole rows crossed get a full +kOne or -kOne; the cells are new, so cover and area are
        // set, not added.
        delta = first + first - kOne;
        while (ey1 != ey2) {
            current_.cover = int32_t(delta);
            current_.area = int32_t(twoFx * delta);
            ey1 += incr;
            SetCell(ex1, ey1);
        }
        // Downward the last row rises from its top to fy2; upward it falls from kOne to fy2.
        delta = fy2 - kOne + first;
        AddToCell(delta, twoFx * delta);
        return;
    }
    // Same stepping as RenderHLine with x and y swapped: p / dy is the x travel before the first
    // row boundary.
    int64_t p = (kOne - fy1) * dx;
    int64_t first = kOne;
    if (dy < 0) {
        p = fy1 * dx;
        first = 0;
        incr = -1;
        dy = -dy;
    }
    int64_t delta, mod;
    DivFloor(p, dy, &delta, &mod);
    int64_t xFrom = x1 + delta;
    // The first row runs from fy1 to its exit edge, first (kOne going down, 0 going up).
    RenderHLine(ey1, x1, fy1, int32_t(xFrom), int32_t(first));
    ey1 += incr;
    SetCell(int32_t(xFrom) >> kShift, ey1);
    if (ey1 != ey2) {
        int64_t lift, rem;
        // x travel per whole row, with the remainder spread by mod so the rows add up to exactly
        // dx.
        DivFloor(int64_t(kOne) * dx, dy, &lift, &rem);
        mod -= dy;
        while (ey1 != ey2) {
            delta = lift;
            mod += rem;
            if (mod >= 0) {
                mod -= dy;
                ++delta;
            }
            const int64_t xTo = xFrom + delta;
            // Each middle row is entered at the opposite edge, kOne - first, and left at first.
            RenderHLine(ey1, int32_t(xFrom), int32_t(kOne - first), int32_t(xTo), int32_t(first));
            xFrom = xTo;
            ey1 += incr;
            SetCell(int32_t(xFrom) >> kShift, ey1);
        }
    }
    // The last row takes the rest of the edge up to the true endpoint.
    RenderHLine(ey1, int32_t(xFrom), int32_t(kOne - first), x2, fy2);
}

void GmvRasterizer::AddShape(const GmvFlattenedShape& shape, float sx, float sy, float tx, float ty,
                             int32_t styleFilter) {
    // Style -1 or less marks a side with no fill, so a negative filter takes all sides with a
    // style of zero or more.
    auto passes = [styleFilter](int32_t style) { return styleFilter < 0 ? style >= 0 : style == styleFilter; };
    for (uint32_t i = 0; i < shape.GetPathCount(); ++i) {
        const GmvFlatPath& path = shape.GetPath(i);
        if (path.LeftStyle == path.RightStyle || path.Count < 1) continue;
        // Scale then offset: a point (10, 5) with sx 2 and tx 3 lands at x 23.
        auto point = [&](int32_t k, float* x, float* y) {
            const GPoint<float>& pt = shape.GetPathPoint(path, k);
            *x = tx + sx * pt.x;
            *y = ty + sy * pt.y;
        };
        float x, y;
        // Each path is traced open, with no closing edge.
        if (passes(path.LeftStyle)) {
            point(0, &x, &y);
            MoveTo(x, y);
            for (int32_t k = 1; k < path.Count; ++k) {
                point(k, &x, &y);
                LineTo(x, y);
            }
        }
        // The right-hand style is traced backward, so its edges give cover of the opposite sign to
        // the left-hand trace of the same path.
        if (passes(path.RightStyle)) {
            point(path.Count - 1, &x, &y);
            MoveTo(x, y);
            for (int32_t k = path.Count - 2; k >= 0; --k) {
                point(k, &x, &y);
                LineTo(x, y);
            }
        }
    }
}

bool GmvRasterizer::SortCells() {
    // The open cell is flushed and replaced by the sentinel so that later edges cannot add to a
    // stored cell.
    FlushCell();
    current_ = Cell{kEmptyLow, kEmptyLow, 0, 0};
    const uint32_t count = cells_.GetSize();
    // No cells means nothing to sweep; false tells the caller the image is empty.
    if (count == 0) return false;
    // Already sorted rows are kept as they are; only ResetBounds clears them.
    if (!rows_.empty()) return true;
    // Width of the row range worked in 64 bits so that extreme bounds cannot overflow.
    const uint32_t rowCount = uint32_t(int64_t(maxY_) - minY_ + 1);
    sorted_.assign(count, nullptr);
    rows_.assign(rowCount, Row{0, 0});
    // Counting sort by row: counts first, then prefix sums give each row's start, e.g. counts 2,
    // 0, 3 give starts 0, 2, 2.
    for (uint32_t i = 0; i < count; ++i) ++rows_[uint32_t(cells_[i].y - minY_)].count;
    uint32_t start = 0;
    for (Row& r : rows_) {
        r.first = start;
        start += r.count;
        r.count = 0;
    }
    // The counts were zeroed and are rebuilt here as each row's fill position.
    for (uint32_t i = 0; i < count; ++i) {
        Row& r = rows_[uint32_t(cells_[i].y - minY_)];
        sorted_[r.first + r.count++] = &cells_[i];
    }
    // Each row is ordered by x so the sweep reads left to right.
    for (const Row& r : rows_)
        std::sort(sorted_.begin() + r.first, sorted_.begin() + r.first + r.count,
                  [](const Cell* a, const Cell* b) { return a->x < b->x; });
    return true;
}

uint8_t GmvRasterizer::Alpha(int64_t v) const {
    // v is cover * 512 minus twice the area; a full pixel of cover 256 gives 131072, and shifting
    // by 9 gives 256.
    int64_t a = v >> 9;
    if (a < 0) a = -a;
    // Even-odd folds every two windings to zero: 300 becomes 212, 512 becomes 0.
    if (fillRule_ == FillEvenOdd) {
        a &= 511;
        if (a > 256) a = 512 - a;
    }
    // Non-zero takes the magnitude and caps it at 255, so windings beyond one stay opaque.
    if (a > 255) a = 255;
    return gammaTable_.empty() ? uint8_t(a) : gammaTable_[size_t(a)];
}

// Only non-zero alpha is written, so the caller must clear the row first; rows out of range write
// nothing.
void GmvRasterizer::SweepScanline(uint32_t row, uint8_t* out, uint32_t bytesPerPixel) const {
    if (row >= rows_.size()) return;
    const Row& r = rows_[row];
    auto put = [&](int32_t x, uint8_t a) {
        uint8_t* p = out + size_t(x - minX_) * bytesPerPixel;
        for (uint32_t b = 0; b < bytesPerPixel; ++b) p[b] = a;
    };
    // cover is the running winding sum from the left edge of the row.
    int64_t cover = 0;
    uint32_t i = 0;
    while (i < r.count) {
        const Cell* c = sorted_[r.first + i];
        int32_t x = c->x;
        int64_t area = 0;
        // Cells sharing an x, from different edges, merge into one pixel.
        while (i < r.count && sorted_[r.first + i]->x == x) {
            cover += sorted_[r.first + i]->cover;
            area += sorted_[r.first + i]->area;
            ++i;
        }
        // Non-zero area means an edge lies inside this pixel and covers it partly; a zero-area
        // cell is covered from its left edge, so its pixel starts the span.
        if (area != 0) {
            const uint8_t a = Alpha(cover * 512 - area);
            if (a) put(x, a);
            ++x;
        }
        // Pixels up to the next cell get the full winding with no edge inside; after the last cell
        // nothing more is drawn.
        if (i < r.count && sorted_[r.first + i]->x > x) {
            const uint8_t a = Alpha(cover * 512);
            if (a)
                for (int32_t px = x; px < sorted_[r.first + i]->x; ++px) put(px, a);
        }
    }
}
