// Coverage of polygons: full and partial pixels, fill rules, gamma, shapes with styles on
// their sides, and broken outlines that must stay inside the image.

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/glyph/GmvRasterizer.h"
#include "movieplayer/shape/GmvFlattenedShape.h"

namespace {

using Rasterizer = kerneltest::KernelTest;

struct Raster {
    int32_t x = 0, y = 0;
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;
    uint8_t At(int32_t px_, int32_t py) const {
        if (px_ < x || py < y || px_ >= x + int32_t(w) || py >= y + int32_t(h)) return 0;
        return px[size_t(py - y) * w + size_t(px_ - x)];
    }
};

// Sweeps every row into an image sized to the cell bounds, guarded by canary bytes so that a
// write outside a row shows.
Raster Sweep(GmvRasterizer& r) {
    Raster out;
    if (!r.SortCells()) return out;
    out.x = r.GetMinX();
    out.y = r.GetMinY();
    out.w = uint32_t(r.GetMaxX() - r.GetMinX() + 1);
    out.h = uint32_t(r.GetMaxY() - r.GetMinY() + 1);
    EXPECT_EQ(r.GetRowCount(), out.h);
    std::vector<uint8_t> guarded(out.w + 16, 0xA5);
    out.px.assign(size_t(out.w) * out.h, 0);
    for (uint32_t row = 0; row < out.h; ++row) {
        std::fill(guarded.begin() + 8, guarded.begin() + 8 + out.w, 0);
        r.SweepScanline(row, guarded.data() + 8, 1);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(guarded[size_t(i)], 0xA5);
            EXPECT_EQ(guarded[8 + out.w + size_t(i)], 0xA5);
        }
        std::copy(guarded.begin() + 8, guarded.begin() + 8 + out.w, out.px.begin() + ptrdiff_t(row) * out.w);
    }
    return out;
}

void Rect(GmvRasterizer& r, float x0, float y0, float x1, float y1) {
    r.MoveTo(x0, y0);
    r.LineTo(x1, y0);
    r.LineTo(x1, y1);
    r.LineTo(x0, y1);
    r.ClosePolygon();
}

TEST_F(Rasterizer, FullPixelGives255AndEmptyGivesNothing) {
    GmvRasterizer r;
    EXPECT_FALSE(r.SortCells());
    Rect(r, 2, 3, 3, 4);
    Raster img = Sweep(r);
    EXPECT_EQ(img.At(2, 3), 255);
    EXPECT_EQ(img.At(3, 3), 0);
    EXPECT_EQ(img.At(2, 4), 0);
}

TEST_F(Rasterizer, PartialPixelsGetTheirArea) {
    // A rectangle from x 0.25 to 2.75, y 0 to 0.5: edge pixels a quarter of a pixel wide and
    // half high, the middle one half covered.
    struct Case {
        float x0, y0, x1, y1;
        int32_t px, py;
        int expected;
    };
    const Case cases[] = {
        {0.25f, 0, 2.75f, 0.5f, 0, 0, 96},  // 0.75 x 0.5 x 256
        {0.25f, 0, 2.75f, 0.5f, 1, 0, 128},
        {0.25f, 0, 2.75f, 0.5f, 2, 0, 96},
        {0, 0, 1, 1, 0, 0, 255},
        {0, 0, 0.5f, 0.5f, 0, 0, 64},
    };
    for (const Case& c : cases) {
        GmvRasterizer r;
        Rect(r, c.x0, c.y0, c.x1, c.y1);
        Raster img = Sweep(r);
        EXPECT_EQ(img.At(c.px, c.py), c.expected) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    }
    // A triangle cutting a pixel along its diagonal covers half of it.
    GmvRasterizer r;
    r.MoveTo(0, 0);
    r.LineTo(1, 1);
    r.LineTo(0, 1);
    r.ClosePolygon();
    EXPECT_EQ(Sweep(r).At(0, 0), 128);
}

TEST_F(Rasterizer, OverlapFollowsTheFillRule) {
    for (GmvRasterizer::FillRule rule : {GmvRasterizer::FillNonZero, GmvRasterizer::FillEvenOdd}) {
        GmvRasterizer r;
        r.SetFillRule(rule);
        Rect(r, 0, 0, 2, 1);
        Rect(r, 1, 0, 3, 1);
        Raster img = Sweep(r);
        EXPECT_EQ(img.At(0, 0), 255);
        EXPECT_EQ(img.At(1, 0), rule == GmvRasterizer::FillNonZero ? 255 : 0);
        EXPECT_EQ(img.At(2, 0), 255);
    }
}

TEST_F(Rasterizer, GammaMapsThroughItsTable) {
    GmvRasterizer r;
    r.SetGamma(2.0f);
    Rect(r, 0, 0, 1, 0.5f);  // coverage 128
    EXPECT_EQ(Sweep(r).At(0, 0), int(std::pow(128 / 255.0, 2.0) * 255 + 0.5));
    EXPECT_EQ(int(std::pow(128 / 255.0, 2.0) * 255 + 0.5), 64);
    // Back to 1.0 the table is gone and a reset keeps the gamma.
    r.ResetBounds();
    EXPECT_EQ(r.GetGamma(), 2.0f);
    r.SetGamma(1.0f);
    Rect(r, 0, 0, 1, 0.5f);
    EXPECT_EQ(Sweep(r).At(0, 0), 128);
}

TEST_F(Rasterizer, ShapesAddTheSidesThatPassTheFilter) {
    // A unit square traced clockwise with style 1 on the left and none on the right, plus a
    // path carrying the same style on both sides, which must add nothing.
    GmvFlattenedShape shape;
    shape.BeginPathAt(1, -1, -1, 0, 0);
    shape.LineTo(10, 0);
    shape.LineTo(10, 10);
    shape.LineTo(0, 10);
    shape.LineTo(0, 0);
    shape.BeginPathAt(2, 2, -1, 0, 0);
    shape.LineTo(40, 40);
    struct Case {
        int32_t filter;
        bool drawn;
    };
    for (const Case c : {Case{-1, true}, Case{1, true}, Case{2, false}}) {
        GmvRasterizer r;
        r.AddShape(shape, 0.1f, 0.2f, 3.0f, 1.0f, c.filter);
        if (!c.drawn) {
            EXPECT_FALSE(r.SortCells()) << c.filter;
            continue;
        }
        Raster img = Sweep(r);
        EXPECT_EQ(img.x, 3);
        EXPECT_EQ(img.y, 1);
        EXPECT_EQ(img.At(3, 1), 255);
        EXPECT_EQ(img.At(3, 2), 255);
        EXPECT_EQ(img.At(4, 1), 0);
    }
    GmvRasterizer r;
    r.AddShapeScaled(shape, 0.1f, -1);
    EXPECT_EQ(Sweep(r).At(0, 0), 255);
}

TEST_F(Rasterizer, RowsOutsideTheTableAreIgnored) {
    GmvRasterizer r;
    Rect(r, 0, 0, 1, 1);
    ASSERT_TRUE(r.SortCells());
    uint8_t row[4] = {7, 7, 7, 7};
    r.SweepScanline(r.GetRowCount(), row, 1);
    EXPECT_EQ(row[0], 7);
}

TEST_F(Rasterizer, BrokenOutlinesStayInsideTheImage) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> small(-40.0f, 40.0f);
    std::uniform_real_distribution<float> huge(-1e9f, 1e9f);
    GmvRasterizer r;
    for (int round = 0; round < 40; ++round) {
        r.ResetBounds();
        r.SetFillRule(round % 2 ? GmvRasterizer::FillEvenOdd : GmvRasterizer::FillNonZero);
        r.SetGamma(round % 3 ? 1.0f : 0.4f);
        // Most rounds stay near the origin; the last few reach the clamped limits, whose
        // edges cross tens of thousands of cells, so they get few of them.
        const bool wild = round >= 34;
        const int contours = round == 5 ? 3000 : wild ? 2 : 1 + int(rng() % 20);
        for (int c = 0; c < contours; ++c) {
            auto pick = [&]() -> float {
                switch (rng() % 12) {
                case 0: return wild ? inf : 0.0f;
                case 1: return wild ? -inf : 0.0f;
                case 2: return nan;
                case 3: return huge(rng) * (wild ? 1.0f : 1e-7f);
                case 4: return 0.0f;  // zero-area spikes
                default: return small(rng);
                }
            };
            r.MoveTo(pick(), pick());
            const int n = int(rng() % (wild ? 3 : 8));
            for (int k = 0; k < n; ++k) r.LineTo(pick(), pick());
            r.ClosePolygon();
        }
        if (!r.SortCells()) continue;
        // Only rows of a sane size are swept; the bounds themselves are always within the
        // clamped coordinate range.
        EXPECT_GE(r.GetMinX(), -32768);
        EXPECT_LE(r.GetMaxX(), 32768);
        if (uint64_t(r.GetMaxX() - r.GetMinX() + 1) * uint64_t(r.GetRowCount()) > (1u << 22)) continue;
        Sweep(r);
    }
}

}  // namespace
