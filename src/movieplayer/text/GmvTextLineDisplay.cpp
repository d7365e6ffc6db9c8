// Drawing a line buffer each frame: the glyph batch of the raster cache while it still
// holds, outlines for what the batch leaves out, underlines as filled rectangles, and a
// clip mask when a line or glyph spills out of the text area.
#include <algorithm>
#include <cmath>

#include "movieplayer/core/GmvDisplayContext.h"
#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/font/GmvTextureGlyphData.h"
#include "movieplayer/glyph/GmvFontCacheManager.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/render/GRenderBackend.h"
#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/shape/GmvShape.h"
#include "movieplayer/shape/GmvShapeMesh.h"
#include "movieplayer/shape/GmvShapeMeshProvider.h"
#include "movieplayer/text/GmvTextHighlighter.h"
#include "movieplayer/text/GmvTextImageDesc.h"
#include "movieplayer/text/GmvTextLineBuffer.h"

namespace {

// Compares all six entries of the 2x3 matrix exactly, so even a tiny float difference counts as a
// move; in Display that resets the steady counter.
bool SameMatrix(const GMatrix2D& a, const GMatrix2D& b) {
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            if (a.M[r][c] != b.M[r][c]) return false;
    return true;
}

// Display and PrepareMaskRect prepend this, so the offset applies in local twip space before the
// rest of the transform.
GMatrix2D Translation(float x, float y) { return GMatrix2D(1, 0, x, 0, 1, y); }

// A point mapped to pixels, snapped to the pixel grid, mapped back and snapped to whole
// twips.
GPoint<float> SnapToPixel(const GPoint<float>& p, const GMatrix2D& toPixels, const GMatrix2D& fromPixels) {
    GPoint<float> px, back;
    toPixels.Transform(&px, p);
    // floor(v + 0.5) rounds halves upward: 2.5 becomes 3 and -2.5 becomes -2.
    px.x = std::floor(px.x + 0.5f);
    px.y = std::floor(px.y + 0.5f);
    fromPixels.Transform(&back, px);
    // The second rounding keeps the result on whole twips even when the inverse maps a pixel back
    // to a fractional position.
    return GPoint<float>{std::floor(back.x + 0.5f), std::floor(back.y + 0.5f)};
}

// The missing glyph's box in glyph space (1024 units to the em), as a closed line strip.
const int16_t kMissingGlyphBox[10] = {32, 32, 480, 32, 480, -656, 32, -656, 32, 32};
// Two triangles, (0,1,2) and (2,1,3), cover a quad whose corners are ordered top-left, top-right,
// bottom-left, bottom-right, which is how DrawClipMask lays out its vertices.
const uint16_t kQuadIndices[6] = {0, 1, 2, 2, 1, 3};
// These format codes go to the renderer alongside the arrays and describe 16-bit data, matching
// the int16_t vertices and uint16_t indices.
constexpr int kVertexXY16 = 1;
constexpr int kIndex16 = 1;

// The synthetic bold or italic outline of a cache entry as a shape, made once: 20 units to
// the font unit, so that the packed paths keep a twentieth of a font unit.
GmvShapeMeshProvider* StyledShapeOf(GmvGlyphOutline* outline) {
    // An outline that already has a styled shape returns it, so the conversion runs at most once
    // per cache entry.
    if (outline->Styled) return outline->Styled.Get();
    auto shape = GCountedRef<GmvShapeMeshProvider>::Adopt(new GmvShapeMeshProvider);
    const GmvFlattenedShape& flat = outline->Shape;
    shape->SetNonZeroFill(flat.NonZero != 0);
    shape->SetFillStyle(0xFFFFFFFFu);
    for (uint32_t i = 0; i < flat.GetPathCount(); ++i) {
        const GmvFlatPath& path = flat.GetPath(i);
        // A path with fewer than two points makes no segment and is skipped.
        if (path.Count < 2) continue;
        const GPoint<float>& first = flat.GetPathPoint(path, 0);
        shape->MoveTo(first.x * 20.0f, first.y * 20.0f);
        for (int32_t k = 1; k < path.Count; ++k) {
            const GPoint<float>& p = flat.GetPathPoint(path, k);
            shape->LineTo(p.x * 20.0f, p.y * 20.0f);
        }
        // Each path is closed back to its first point. For example, the points (0,0), (1,0), (0,1)
        // become MoveTo(0,0), LineTo(20,0), LineTo(0,20), LineTo(0,0).
        shape->LineTo(first.x * 20.0f, first.y * 20.0f);
    }
    shape->FinishPath(false);
    outline->Styled = shape;
    return outline->Styled.Get();
}

}  // namespace

size_t GmvTextLineBuffer::GetVisibleLinesEnd(int32_t vOffset) const {
    if (firstVisibleLine_ >= count_) return firstVisibleLine_;
    // Static buffers take every line from the first visible one onward.
    if (flags_ & Flag_Static) return count_;
    const float limit = GetVisibleHeight() + 20.0f;
    size_t i = firstVisibleLine_;
    if (float(lines_[i]->GetOffsetY() + vOffset) > limit) return i;
    ++i;
    for (; i < count_; ++i) {
        const GmvTextLine& l = *lines_[i];
        if (float(l.GetOffsetY() + vOffset + l.GetHeight()) > limit) break;
    }
    return i;
}

// Computes |p×q|/|q|, the transformed unit y vector measured perpendicular to the transformed x
// axis, so shear does not change it. For example, scale(2,3) gives q=(2,0) and p=(0,3), and |−2·0
// − 3·2|/2 = 3. If the x axis collapses to zero length, the result falls back to the length of p.
float GmvTextLineBuffer::GetVerticalScale(const GMatrix2D& matrix) {
    GPoint<float> p, q;
    matrix.TransformVector(&p, GPoint<float>{0, 1});
    matrix.TransformVector(&q, GPoint<float>{1, 0});
    const float len = std::sqrt(q.x * q.x + q.y * q.y);
    if (len != 0.0f) return std::fabs((p.x - q.x) * q.y - (p.y - q.y) * q.x) / len;
    return std::sqrt(p.x * p.x + p.y * p.y);
}

// True when the first visible line straddles the bottom edge, taken as the visible height plus 20
// twips: its top is at or above the edge and its bottom is below it. For example, an edge at 120
// with top 100 and height 40 gives 100 ≤ 120 < 140, so the result is true. Lines with zero width
// or height never count.
bool GmvTextLineBuffer::IsFirstLineCut(int32_t vOffset) const {
    if (firstVisibleLine_ >= count_) return false;
    const GmvTextLine& l = *lines_[firstVisibleLine_];
    if (l.GetWidth() == 0 || l.GetHeight() == 0) return false;
    const float bottomEdge = GetVisibleHeight() + 20.0f;
    const float top = float(l.GetOffsetY() + vOffset);
    return top <= bottomEdge && bottomEdge < top + float(l.GetHeight());
}

// Moves the matrix origin to the rect's top-left corner and writes a box from 0,0 of the rect's
// size. The negated >= test also turns NaN sizes into 0.
void GmvTextLineBuffer::PrepareMaskRect(GMatrix2D* matrix, const GRect<float>& rect, GRect<int32_t>* out) {
    matrix->Prepend(Translation(rect.left, rect.top));
    float w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (!(w >= 0.0f)) w = 0.0f;
    if (!(h >= 0.0f)) h = 0.0f;
    // The mask's vertices are 16-bit: what lies beyond is reached by scaling the matrix.
    float sx = 1.0f, sy = 1.0f;
    // For example, a width of 65534 gives sx = 2 and w = 32767, and the prepended scale stretches
    // the box back to 65534 units.
    if (w > 32767.0f) {
        sx = w / 32767.0f;
        w = 32767.0f;
    }
    if (h > 32767.0f) {
        sy = h / 32767.0f;
        h = 32767.0f;
    }
    // This is prepended after the translation, so points are scaled in box space first and then
    // offset.
    if (sx != 1.0f || sy != 1.0f) matrix->Prepend(GMatrix2D(sx, 0, 0, 0, sy, 0));
    *out = GRect<int32_t>{0, 0, int32_t(w), int32_t(h)};
}

// Draws the rect as two white triangles into a mask shape. Display passes mode 1 when masks are
// already active, 0 otherwise, and 2 when it removes its mask on top of others. Without a
// renderer, nothing is drawn.
void GmvTextLineBuffer::DrawClipMask(GmvDisplayContext* context, const GMatrix2D& matrix, const GRect<float>& rect,
                                     int mode) {
    GRenderBackend* r = context ? context->renderer : nullptr;
    if (!r) return;
    GMatrix2D m = matrix;
    GRect<int32_t> box;
    PrepareMaskRect(&m, rect, &box);
    const int16_t vertices[8] = {int16_t(box.left),  int16_t(box.top),    int16_t(box.right), int16_t(box.top),
                                 int16_t(box.left),  int16_t(box.bottom), int16_t(box.right), int16_t(box.bottom)};
    r->BeginMaskShape(mode);
    r->SetShapeMatrix(m);
    r->SetFillColor(0xFFFFFFFFu);
    r->SetVertexArray(vertices, 4, kVertexXY16, nullptr);
    r->SetIndexArray(kQuadIndices, 6, kIndex16, nullptr);
    r->DrawTriangles(0, 0, 4, 0, 2);
    // The vertex array is local to this call, so both bindings are cleared before it goes out of
    // scope.
    r->SetVertexArray(nullptr, 0, 0, nullptr);
    r->SetIndexArray(nullptr, 0, 0, nullptr);
    r->EndMaskShape();
}

// Adds one underline run as rectangles to underline_, in twips, clipped to clip. Styles outside
// Single..DitheredThick draw nothing, and Thick doubles the height. x1 and y1 are rounded to whole
// twips, x0 and y0 are not. For example, x=100 and width=300 with a clip of 0..250 give x0=100 and
// x1=250. A run with no width left, or with a non-finite origin, adds nothing.
void GmvTextLineBuffer::DrawUnderline(float x, float y, float thickness, float pixelWidth, const GRect<float>& clip,
                                      float width, int style, uint32_t color, const GMatrix2D& toPixels,
                                      const GMatrix2D& fromPixels) {
    if (style < Underline_Single || style > Underline_DitheredThick) return;
    const float x0 = std::clamp(x, clip.left, clip.right), y0 = std::clamp(y, clip.top, clip.bottom);
    float x1 = std::clamp(x + width, clip.left, clip.right);
    float y1 = std::clamp(y + (style == Underline_Thick ? 2.0f : 1.0f) * thickness, clip.top, clip.bottom);
    x1 = std::floor(x1 + 0.5f);
    y1 = std::floor(y1 + 0.5f);
    if (!(x1 > x0) || !std::isfinite(x0) || !std::isfinite(y0)) return;
    // The mesh is created on the first drawn run and kept until Display or ReleaseDisplayData
    // releases it.
    if (!underline_) underline_ = new GmvShapeMeshProvider;
    if (!underline_) return;
    underline_->SetFillStyle(color);
    auto rect = [this](float l, float t, float r, float b) {
        underline_->MoveTo(l, t);
        underline_->LineTo(r, t);
        underline_->LineTo(r, b);
        underline_->LineTo(l, b);
        underline_->LineTo(l, t);
    };
    // Dots are at least a twip long, so that a degenerate pixel size cannot stall the walk.
    const float px = std::max(pixelWidth, 1.0f);
    switch (style) {
    case Underline_Single:
    case Underline_Thick:
        rect(x0, y0, x1, y1);
        break;
    case Underline_Dotted:
    case Underline_DitheredSingle: {
        // Dotted draws 2-pixel dots with 2-pixel gaps, and dithered single draws 1 on, 1 off. For
        // example, at px=20 twips a dotted dot is 40 twips long and the next one starts 80 twips
        // after the snapped x.
        const float dot = (style == Underline_Dotted ? 2.0f : 1.0f) * px;
        for (float cx = x0; cx < x1;) {
            const GPoint<float> p = SnapToPixel(GPoint<float>{cx, y0}, toPixels, fromPixels);
            rect(p.x, y0, p.x + dot, y1);
            // cx moves at least one twip per step, so the loop ends even when snapping pulls p.x
            // behind cx.
            cx = std::max(p.x + 2.0f * dot, cx + 1.0f);
        }
        break;
    }
    case Underline_DitheredThick:
        // The two rows lie one thickness apart, and the second starts one pixel later, so their
        // dots alternate like a checkerboard.
        for (int row = 0; row < 2; ++row) {
            const float ry = y0 + float(row) * thickness;
            for (float cx = x0 + float(row) * px; cx < x1;) {
                const GPoint<float> p = SnapToPixel(GPoint<float>{cx, ry}, toPixels, fromPixels);
                rect(p.x, p.y, p.x + px, p.y + thickness);
                cx = std::max(p.x + 2.0f * px, cx + 1.0f);
            }
        }
        break;
    default:
        break;
    }
}

// Drops both cached drawing products; the next Display rebuilds whichever it needs.
void GmvTextLineBuffer::ReleaseDisplayData() {
    GmvFontCache::ReleasePackage(package_);
    package_ = nullptr;
    if (underline_) underline_->Release();
    underline_ = nullptr;
}

// Walks the visible lines with the highlighter's glyph attributes and gathers consecutive
// underlined glyphs of one style and colour into runs, each handed to DrawUnderline. toPixels maps
// twips through scroll and view, so that the geometry can be snapped to pixels.
void GmvTextLineBuffer::BuildUnderlines(GmvDisplayContext* context, const GMatrix2D& scrolled,
                                        const GmvTextHighlighter* highlighter, int32_t vOffset, size_t linesEnd) {
    GMatrix2D toPixels = scrolled, fromPixels;
    toPixels.Append(context->viewMatrix);
    fromPixels.SetInverse(toPixels);
    const GRect<float>& v = visibleRect_;
    const float hs = float(hscroll_);
    // Pen positions are unscrolled, so the clip is shifted right by hscroll_ instead.
    const GRect<float> clip{v.left + hs, v.top, v.right + hs, v.bottom};
    for (size_t i = firstVisibleLine_; i < linesEnd && i < count_; ++i) {
        const GmvTextLine& line = *lines_[i];
        float pen = float(line.GetOffsetX()) + v.left;
        bool fixed = false, active = false;
        float y = 0, thickness = 0, pixelWidth = 0, startX = 0;
        float runX = 0, runWidth = 0;
        uint8_t runStyle = 0;
        uint32_t runColor = 0;
        size_t lastIndex = 0;
        for (GmvTextGlyphIterator it = line.BeginGlyphs(highlighter); !it.IsFinished(); it.Advance()) {
            const GmvTextLineGlyph& g = it.GetGlyph();
            const float advance = float(g.GetAdvance());
            // Images, newlines and glyphs without an underline style only advance the pen. The
            // next underlined glyph then has a non-consecutive index, which closes the run.
            const bool takesPart =
                it.GetUnderlineStyle() != 0 && !it.GetImage() && !g.Has(GmvTextLineGlyph::Flag_NewLine);
            // Once an underlined glyph starts at or past the right edge, nothing later on the line
            // can show, so the line ends there.
            if (takesPart && pen - hs >= v.right) break;
            if (takesPart && pen + advance - hs >= v.left) {
                bool firstRun = false;
                if (!fixed) {
                    // The line's underline geometry, on whole pixels.
                    fixed = firstRun = true;
                    const float baseline = float(line.GetBaseline());
                    const float rawY = v.top + float(line.GetOffsetY() + vOffset) + baseline +
                                       (float(line.GetHeight()) - baseline) / 2.0f;
                    const GPoint<float> start = SnapToPixel(GPoint<float>{pen, rawY}, toPixels, fromPixels);
                    GPoint<float> px, next;
                    toPixels.Transform(&px, start);
                    px.x = std::floor(px.x + 0.5f) + 1.0f;
                    px.y = std::floor(px.y + 0.5f) + 1.0f;
                    fromPixels.Transform(&next, px);
                    pixelWidth = std::floor(next.x + 0.5f) - start.x;
                    thickness = std::floor(next.y + 0.5f) - start.y;
                    y = start.y;
                    startX = start.x;
                }
                const size_t index = it.GetGlyphIndexInLine();
                // A run closes on a change of style or colour, or when this glyph does not
                // directly follow the last one.
                if (active && (it.GetUnderlineStyle() != runStyle || it.GetUnderlineColor() != runColor ||
                               index != lastIndex + 1)) {
                    DrawUnderline(runX, y, thickness, pixelWidth, clip, runWidth, runStyle, runColor, toPixels,
                                  fromPixels);
                    active = false;
                }
                if (!active) {
                    active = true;
                    // Only the line's first run starts at the snapped x; later runs start at the
                    // raw pen.
                    runX = firstRun ? startX : pen;
                    runWidth = 0;
                    runStyle = it.GetUnderlineStyle();
                    runColor = it.GetUnderlineColor();
                }
                runWidth += advance;
                lastIndex = index;
            }
            pen += advance;
        }
        // Flushes the run still open at the line's end.
        if (active)
            DrawUnderline(runX, y, thickness, pixelWidth, clip, runWidth, runStyle, runColor, toPixels, fromPixels);
    }
}

// Each frame runs these steps in order: read cache settings, apply scroll, measure scale, detect a
// steady state, detect changes, drop stale products, rebuild the glyph package, draw it, draw
// outlines, draw underlines, and remove the clip mask.
void GmvTextLineBuffer::Display(GmvDisplayContext* context, const GMatrix2D& matrix, const GmvColorTransform& cxform,
                                bool advanced, const GmvTextDisplayParams& params, GmvTextHighlighter* highlighter) {
    if (!context || !context->renderer) return;
    GRenderBackend* renderer = context->renderer;

    // 1. The font cache manager's settings; outlines only without one.
    GmvFontCacheManager* manager = context->fontCacheManager;
    GmvFontCache* cache = manager ? manager->GetFontCache() : nullptr;
    const bool rasterOn = manager && manager->IsRasterEnabled();
    // Without a manager, the maximum raster scale defaults to 1.25 and the steady count to 0,
    // which turns steady detection off.
    const float maxRasterScale = manager ? manager->GetMaxRasterScale() : 1.25f;
    const uint32_t steadyCount = manager ? uint32_t(std::max(manager->GetSteadyCount(), 0)) : 0u;

    // 2. Vertical scroll and the horizontally scrolled matrix.
    int32_t vOffset = 0;
    if (firstVisibleLine_ != 0 && firstVisibleLine_ < count_)
        vOffset = -(lines_[firstVisibleLine_]->GetOffsetY() - lines_[0]->GetOffsetY());
    GMatrix2D scrolled = matrix;
    scrolled.Prepend(Translation(-float(hscroll_), 0));
    const GMatrix2D& viewport = context->viewMatrix;

    // 3. Pixels per twip across the baseline.
    float heightScale = GetVerticalScale(matrix) * float(std::fabs(viewport.GetYScale())) * 20.0f;
    // The negated test also replaces NaN with the 0.001 floor.
    if (!(heightScale >= 0.001f)) heightScale = 0.001f;

    // 4. The steady state: the text has not moved for the steady count of advanced frames.
    GmvTextDisplayParams p = params;
    // Skipped when the caller already requested ExactSize. The counter grows only on advanced
    // frames whose scrolled matrix matches the cached one. Any move resets it and, if the text was
    // steady, invalidates the package and leaves the steady state. For example, with a steady
    // count of 3, the third unmoved advanced frame turns on ExactSize.
    if (steadyCount != 0 && !(p.Glyph.Flags & GmvGlyphRasterKey::ExactSize)) {
        if (SameMatrix(scrolled, cachedMatrix_)) {
            if (advanced && steadyCounter_ < steadyCount) ++steadyCounter_;
        } else {
            steadyCounter_ = 0;
            if (flags_ & Flag_Steady) {
                flags_ |= Flag_Invalidated;
                flags_ = uint8_t(flags_ & ~Flag_Steady);
            }
        }
        if (steadyCounter_ >= steadyCount) {
            p.Glyph.Flags |= GmvGlyphRasterKey::ExactSize;
            p.Filter.Flags |= GmvGlyphRasterKey::ExactSize;
            // Entering the steady state invalidates once, so the package is rebuilt with ExactSize
            // raster keys.
            if (!(flags_ & Flag_Steady)) flags_ |= Flag_Invalidated | Flag_Steady;
        }
    }
    const bool steady = (p.Glyph.Flags & GmvGlyphRasterKey::ExactSize) != 0;

    // 5. What changed since the last display; while steady, small moves are absorbed and
    // the translation snaps to whole pixels from the cached one.
    bool changed = false;
    GMatrix2D drawing = scrolled;
    // While not steady, a new scrolled matrix alone does not count as a change; only a new
    // viewport counts, or a new heightScale when some glyphs depend on scale. cachedMatrix_
    // follows every frame.
    if (!steady) {
        changed = !SameMatrix(viewport, cachedViewport_) ||
                  ((flags_ & Flag_ScaleDependent) && heightScale != cachedHeightScale_);
        cachedMatrix_ = scrolled;
    } else if (!SameMatrix(scrolled, cachedMatrix_) || !SameMatrix(viewport, cachedViewport_)) {
        const GRect<float>& v = visibleRect_;
        const GPoint<float> corners[3] = {{v.left, v.top}, {v.right, v.top}, {v.left, v.bottom}};
        float moved = 0;
        for (const GPoint<float>& c : corners) {
            GPoint<float> a, b, pa, pb;
            cachedMatrix_.Transform(&a, c);
            cachedViewport_.Transform(&pa, a);
            scrolled.Transform(&b, c);
            viewport.Transform(&pb, b);
            moved += std::fabs(pa.x - pb.x) + std::fabs(pa.y - pb.y);
        }
        // A NaN sum also counts as moved.
        if (!(moved <= 0.3f)) {
            changed = true;
            cachedMatrix_ = scrolled;
        } else {
            drawing = cachedMatrix_;
            const float sx = float(viewport.GetXScale()), sy = float(viewport.GetYScale());
            if (sx != 0.0f)
                drawing.M[0][2] =
                    std::floor((scrolled.M[0][2] - cachedMatrix_.M[0][2]) * sx + 0.5f) / sx + cachedMatrix_.M[0][2];
            if (sy != 0.0f)
                drawing.M[1][2] =
                    std::floor((scrolled.M[1][2] - cachedMatrix_.M[1][2]) * sy + 0.5f) / sy + cachedMatrix_.M[1][2];
        }
    }
    cachedHeightScale_ = heightScale;
    cachedViewport_ = viewport;

    // 6. Highlights with underlines ask for the underline pass.
    bool highlightUnderlines = false;
    if (highlighter) {
        highlightUnderlines = highlighter->HasUnderline();
        // An invalid highlight background forces the package to rebuild.
        if (!highlighter->IsBackgroundValid()) flags_ |= Flag_Invalidated;
    }

    // 7. Underlines follow the geometry.
    if ((flags_ & Flag_Invalidated) || changed || hscroll_ != cachedHScroll_) {
        if (underline_) underline_->Release();
        underline_ = nullptr;
    }

    // 8. The batch is drawn again only when nothing it depends on changed.
    const bool maskOnly = context->maskSubmitDepth != 0;
    // During mask submission, the package is neither reused nor rebuilt. While steady, the
    // validity check gets 0 instead of heightScale.
    const bool reuse = !(flags_ & Flag_Invalidated) && p == cachedParams_ && !changed && package_ && cache &&
                       !maskOnly && hscroll_ == cachedHScroll_ &&
                       cache->IsPackageValid(package_, context, steady ? 0.0f : heightScale);
    if (!reuse) {
        GmvFontCache::ReleasePackage(package_);
        package_ = nullptr;
        // The invalidation has been acted on here, so it is cleared.
        flags_ = uint8_t(flags_ & ~Flag_Invalidated);
    }

    // 9. Rebuild: each visible glyph goes to the raster cache or stays an outline.
    const size_t linesEnd = GetVisibleLinesEnd(vOffset);
    if (!package_ && !maskOnly) {
        // Both flags are recomputed from the visible glyphs of this build.
        flags_ = uint8_t(flags_ & ~(Flag_Underlined | Flag_ScaleDependent));
        uint32_t rasterCount = 0;
        for (size_t i = firstVisibleLine_; i < linesEnd; ++i) {
            GmvTextLine& line = *lines_[i];
            GmvTextLineGlyph* glyphs = line.GetGlyphs();
            for (GmvTextGlyphIterator it = line.BeginGlyphs(); !it.IsFinished(); it.Advance()) {
                GmvTextLineGlyph& g = glyphs[it.GetGlyphIndexInLine()];
                // Clearing the marks left by an earlier build means the outline pass skips only
                // glyphs this package draws.
                g.Flags &= uint16_t(~kGlyphRasterMark);
                if (g.Has(GmvTextLineGlyph::Flag_Underline)) flags_ |= Flag_Underlined;
                if (g.Index == GmvTextLineGlyph::kNoGlyph || g.Has(GmvTextLineGlyph::Flag_Invisible) || it.GetImage())
                    continue;
                const float size = g.GetFontSize();
                // Sizes below 1 truncate to 0, and those glyphs are skipped.
                if (int32_t(size) == 0) continue;
                GmvFontHandle* handle = it.GetFont();
                GmvFont* font = handle ? handle->GetFont() : nullptr;
                if (!font) continue;
                bool raster = false;
                const auto* data = static_cast<const GmvTextureGlyphData*>(font->GetTextureGlyphData());
                // Without texture data, a glyph is rastered when the cache accepts its bounds at
                // this size and scale; otherwise it is an outline, which depends on scale. With
                // texture data, a glyph becomes an outline only when it exceeds two-thirds of the
                // nominal size times maxRasterScale and the font has shapes. For example, nominal
                // 48 at 1.25 gives a threshold of 40, and size 30 at heightScale 1.5 gives 45,
                // which is an outline.
                if (!data) {
                    raster = rasterOn && cache &&
                             cache->GlyphFitsRasterCache(font->GetGlyphBounds(g.Index), size, heightScale,
                                                         p.Glyph.HasBlur(),
                                                         (p.Glyph.Flags & GmvGlyphRasterKey::ExactSize) != 0, 1.0f);
                    if (!raster) flags_ |= Flag_ScaleDependent;
                } else {
                    const float threshold = float(data->NominalSize) * 2.0f / 3.0f * maxRasterScale;
                    raster = !(size * heightScale > threshold && font->HasGlyphShapes());
                    flags_ |= Flag_ScaleDependent;
                }
                if (raster) {
                    g.Flags |= kGlyphRasterMark;
                    ++rasterCount;
                }
            }
        }
        cachedParams_ = p;
        // frame_ records the state the new package was built for.
        frame_.VisibleRect = visibleRect_;
        frame_.HScroll = hscroll_;
        frame_.Matrix = drawing;
        frame_.HeightScale = heightScale;
        frame_.Flags = flags_;
        frame_.LargestBlurX = frame_.LargestBlurY = 0;
        // The package lives where the line buffer does (the cache's heap when that is no
        // player heap).
        if (cache)
            package_ = cache->BuildPackage(GMemoryHeap::GetOwnerHeap(this), package_, *this, vOffset, context,
                                           GPoint<float>{visibleRect_.left, visibleRect_.top + float(vOffset)}, &frame_,
                                           p, rasterCount);
        cachedTranslation_ = GPoint<float>{drawing.M[0][2], drawing.M[1][2]};
    }

    // 10. The raster glyphs.
    if (cache && package_) cache->DisplayPackage(package_, context, drawing, cxform);

    // 11. Outlines, missing glyphs and images.
    bool maskPushed = false;
    bool sawUnderline = false;
    // Pushes the visible-rect mask at most once per Display, with mode 1 when other masks are
    // already active.
    auto pushMask = [&] {
        if (maskPushed) return;
        maskPushed = true;
        DrawClipMask(context, drawing, visibleRect_, context->activeMasks ? 1 : 0);
    };
    // Runs when there is no package, or when the package reports vector glyphs or is incomplete.
    if (!cache || !package_ || package_->HasVectorGlyphs || package_->Incomplete) {
        if (IsFirstLineCut(vOffset)) pushMask();
        GmvShapeRenderContext shapes;
        Gmv_InitShapeRenderContext(&shapes, *context);
        // Glyphs the batch draws carry the raster mark; without a batch every glyph is drawn.
        const bool skipMarked = package_ != nullptr;
        const bool isStatic = (flags_ & Flag_Static) != 0;
        const GRect<float>& v = visibleRect_;
        for (size_t i = firstVisibleLine_; i < linesEnd; ++i) {
            const GmvTextLine& line = *lines_[i];
            float pen = float(line.GetOffsetX()) + v.left;
            const float baseline = float(vOffset) + v.top + float(line.GetOffsetY() + line.GetBaseline());
            for (GmvTextGlyphIterator it = line.BeginGlyphs(highlighter); !it.IsFinished(); it.Advance()) {
                const GmvTextLineGlyph& g = it.GetGlyph();
                // The pen advances before any skip, so later glyphs keep their positions.
                const float x = pen - float(hscroll_);
                pen += float(g.GetAdvance());
                if (skipMarked && (g.Flags & kGlyphRasterMark)) continue;
                GmvTextImageDesc* image = it.GetImage();
                const bool underlined = it.GetUnderlineStyle() != 0;
                // An invisible underlined glyph is still noted for the underline pass, then
                // skipped unless it is an image.
                if (g.Has(GmvTextLineGlyph::Flag_Invisible) && !underlined && !image) continue;
                if (underlined && !g.Has(GmvTextLineGlyph::Flag_NewLine)) sawUnderline = true;
                if (g.Has(GmvTextLineGlyph::Flag_Invisible) && !image) continue;
                GmvFontHandle* handle = it.GetFont();
                GmvFontResource* resource = handle ? handle->GetFontResource() : nullptr;
                GmvFont* font = handle ? handle->GetFont() : nullptr;
                // Maps 1024 glyph units to twips at the font size; for example, size 12 gives
                // 12·20/1024 = 0.234375.
                const float scale = g.GetFontSize() * 20.0f / 1024.0f;
                float extent = 0;
                GCountedRef<GmvShape> shape;
                GCountedRef<GmvGlyphOutline> outline;
                GmvShapeMeshProvider* styled = nullptr;
                if (image) {
                    extent = float(image->ScreenWidth);
                } else if (g.Index != GmvTextLineGlyph::kNoGlyph) {
                    if (!font) continue;
                    const bool italic = (handle->GetExtraFlags() & GmvFontHandle::Font_Italic) != 0;
                    const bool bold = (handle->GetExtraFlags() & GmvFontHandle::Font_Bold) != 0;
                    if (cache && resource) {
                        outline = GCountedRef<GmvGlyphOutline>::Adopt(
                            cache->GetGlyphShape(resource, g.Index, 0, bold, italic, context->log));
                        if (outline) shape = outline->Source;
                        // Synthetic styles draw the cache's styled outline, as raster glyphs do.
                        if (outline && (bold || italic)) styled = StyledShapeOf(outline.Get());
                    } else {
                        shape = GCountedRef<GmvShape>::Adopt(font->GetGlyphShape(g.Index, 0));
                    }
                    if (!shape && !styled) continue;
                    // A static buffer without a cache keeps an extent of 0.
                    if (!(!cache && isStatic)) extent = font->GetGlyphBounds(g.Index).right * scale;
                } else {
                    // The missing-glyph box spans units 32..480 and is taken as 512 units wide.
                    extent = 512.0f * scale;
                }
                // Glyphs wholly left of the area are skipped, and the first glyph at or past the
                // right edge ends the line. A glyph crossing either edge pushes the mask unless
                // Flag_NoHorizontalClip is set.
                if (!isStatic) {
                    if (x + extent < v.left) continue;
                    if (x >= v.right) break;
                    const bool cut = (x < v.left && v.left < x + extent) || (x < v.right && v.right < x + extent);
                    if (cut && !(flags_ & Flag_NoHorizontalClip)) pushMask();
                }
                GMatrix2D place = drawing;
                place.Prepend(Translation(x, baseline));
                GmvColorTransform cx = cxform;
                const uint32_t color = it.GetColor();
                // A colour of 0 leaves cxform as it is. Otherwise the four bytes, highest first,
                // fill rows 3, 0, 1 and 2 of the tint's first column, each divided by 255.
                if (color != 0) {
                    GmvColorTransform tint;
                    tint.M[0][0] = float((color >> 16) & 0xFF) / 255.0f;
                    tint.M[1][0] = float((color >> 8) & 0xFF) / 255.0f;
                    tint.M[2][0] = float(color & 0xFF) / 255.0f;
                    tint.M[3][0] = float(color >> 24) / 255.0f;
                    cx.Concatenate(tint);
                }
                if (image) {
                    auto* imageShape = dynamic_cast<GmvShape*>(image->ImageShape.Get());
                    if (!imageShape) continue;
                    place.Prepend(image->Matrix);
                    shapes.Matrix = place;
                    shapes.ColorTransform = cx;
                    imageShape->Display(&shapes, nullptr);
                    continue;
                }
                place.Prepend(GMatrix2D(scale, 0, 0, 0, scale, 0));
                if (g.Index == GmvTextLineGlyph::kNoGlyph) {
                    renderer->SetColorTransform(cx);
                    renderer->SetShapeMatrix(place);
                    renderer->SetLineColor(cx.Transform(color));
                    // Five points make the closed box; DrawLines(0, 4) draws its four edges.
                    renderer->SetVertexArray(kMissingGlyphBox, 5, kVertexXY16, nullptr);
                    renderer->DrawLines(0, 4);
                    renderer->SetVertexArray(nullptr, 0, 0, nullptr);
                    renderer->ClearLineStyle();
                    continue;
                }
                if (styled) {
                    // 0.05 undoes the ×20 that StyledShapeOf applies to the packed paths.
                    place.Prepend(GMatrix2D(0.05f, 0, 0, 0, 0.05f, 0));
                    styled->Display(&shapes, place, cx, 0, false);
                    continue;
                }
                shapes.Matrix = place;
                shapes.ColorTransform = cx;
                shape->Display(&shapes, nullptr);
            }
        }
    }

    // 12. Underlines, as filled rectangles of the unscrolled lines.
    if (((flags_ & Flag_Underlined) || sawUnderline || highlightUnderlines) && !underline_)
        BuildUnderlines(context, scrolled, highlighter, vOffset, linesEnd);

    // 13.
    if (underline_) {
        GmvShapeRenderContext shapes;
        Gmv_InitShapeRenderContext(&shapes, *context);
        shapes.Matrix = GMatrix2D();
        shapes.ColorTransform = GmvColorTransform();
        // Resets the context to identity, since the mesh gets drawing and cxform directly.
        underline_->Display(&shapes, drawing, cxform, 0, false);
    }

    // 14.
    if (maskPushed) {
        // With no other mask active the mask is dropped; otherwise the rect is drawn again in mode
        // 2.
        if (context->activeMasks == 0) {
            renderer->DropMask();
        } else {
            DrawClipMask(context, drawing, visibleRect_, 2);
        }
    }
    // Saved for the next frame's scroll comparisons in steps 7 and 8.
    cachedHScroll_ = hscroll_;
}
