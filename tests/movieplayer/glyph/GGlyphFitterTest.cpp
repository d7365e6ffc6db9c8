// Vertical grid fitting of glyph outlines: extremes, the snapping of the two zones, the
// reference heights and the interpolation between snapped heights.
#include <vector>

#include "movieplayer/glyph/GGlyphFitter.h"
#include "movieplayer/kernel/KernelTestSupport.h"

namespace {

using GlyphFitter = kerneltest::KernelTest;

// A stem from `bottom` to `top`, counter-clockwise in y-up terms.
void Stem(GGlyphFitter& f, int16_t bottom, int16_t top) {
    f.BeginContour(0, bottom);
    f.AddContourPoint(100, bottom);
    f.AddContourPoint(100, top);
    f.AddContourPoint(0, top);
    f.AddContourPoint(0, bottom);  // closing duplicate, dropped by the fit
}

TEST_F(GlyphFitter, StrokeEndsSnapAndHeightsBetweenAreInterpolated) {
    GGlyphFitter f;
    f.SetResolution(2048);
    Stem(f, 94, 300);
    f.FitGlyph(32, 0, 0, 0);
    EXPECT_EQ(f.GetVerticalStep(), 64);
    EXPECT_EQ(f.GetGridOffset(), 2048);
    EXPECT_EQ(f.GetOutline().GetContour(0).count, 4);
    // The bottom rounds to the nearest grid line (94 + 1 is below the half step above 64),
    // the top to the next line above it, and the middle follows proportionally.
    EXPECT_EQ(f.FittedY(94), 64);
    EXPECT_EQ(f.FittedY(300), 320);
    EXPECT_EQ(f.FittedY(197), 64 + 256 * 103 / 206);
    EXPECT_EQ(f.FittedY(5000), 5000);  // outside the outline
    EXPECT_EQ(f.FittedX(37), 37);
}

TEST_F(GlyphFitter, HorizontalFittingMovesStemSidesOntoTheGrid) {
    // The stem of the test above turned on its side, walked in the same turning direction:
    // its left side at 94 fits as the bottom did, its right side at 300 as the top.
    GGlyphFitter f;
    f.SetResolution(2048);
    f.BeginContour(94, 0);
    f.AddContourPoint(300, 0);
    f.AddContourPoint(300, 100);
    f.AddContourPoint(94, 100);
    f.AddContourPoint(94, 0);
    f.FitGlyph(0, 32, 0, 0);
    EXPECT_EQ(f.GetHorizontalStep(), 64);
    EXPECT_EQ(f.FittedX(94), 64);
    EXPECT_EQ(f.FittedX(300), 320);
    EXPECT_EQ(f.FittedX(197), 64 + 256 * 103 / 206);
    EXPECT_EQ(f.FittedX(5000), 5000);
    // Without a vertical count the heights stay.
    EXPECT_EQ(f.FittedY(100), 100);
    EXPECT_TRUE(f.GetSnaps().empty());
}

TEST_F(GlyphFitter, ZoneRoundingFollowsTheGrid) {
    struct Case {
        int16_t bottom, top;
        int32_t bottomTo, topTo;
    };
    // Step 64, grid offset 2048: lower zone nearest line of i + 1, upper zone next line up.
    const Case cases[] = {{95, 300, 128, 320}, {94, 300, 64, 320}, {0, 100, 0, 128}, {0, 128, 0, 192}};
    for (const Case& c : cases) {
        GGlyphFitter f;
        f.SetResolution(2048);
        Stem(f, c.bottom, c.top);
        f.FitGlyph(32, 0, 0, 0);
        EXPECT_EQ(f.FittedY(c.bottom), c.bottomTo) << c.bottom;
        EXPECT_EQ(f.FittedY(c.top), c.topTo) << c.top;
    }
}

TEST_F(GlyphFitter, ReferenceHeightsTakeTheirOwnGridLine) {
    struct Case {
        int32_t c, d;
        int32_t topTo;
    };
    // A top at 260: the next line up is 320; within a step above a reference height of 250
    // it takes that height's line, 256.
    const Case cases[] = {{0, 0, 320}, {0, 250, 256}, {250, 1, 256}, {100, 1, 320}};
    for (const Case& c : cases) {
        GGlyphFitter f;
        f.SetResolution(2048);
        Stem(f, 0, 260);
        f.FitGlyph(32, 0, c.c, c.d);
        EXPECT_EQ(f.FittedY(260), c.topTo) << c.c << " " << c.d;
    }
}

TEST_F(GlyphFitter, DegenerateInputLeavesPointsAlone) {
    GGlyphFitter f;
    f.SetResolution(2048);
    f.BeginContour(0, 0);
    f.AddContourPoint(0, 0);  // repeats the previous point
    f.AddContourPoint(10, 50);
    EXPECT_EQ(f.GetOutline().GetContour(0).count, 2);
    f.FitGlyph(32, 0, 0, 0);  // two points: no bounds, no map
    EXPECT_EQ(f.FittedY(50), 50);
    f.ClearFitter();
    Stem(f, 94, 300);
    f.FitGlyph(0, 0, 0, 0);
    EXPECT_EQ(f.FittedY(94), 94);
    // A step count above the resolution must not divide by zero.
    f.SetResolution(0);
    f.FitGlyph(32, 0, 0, 0);
    EXPECT_GE(f.GetVerticalStep(), 1);
}

TEST_F(GlyphFitter, ExtremesAreMarkedByDirection) {
    GGlyphFitter f;
    f.SetResolution(2048);
    Stem(f, 94, 300);
    f.FitGlyph(32, 0, 0, 0);
    const std::vector<uint8_t>& x = f.GetExtremes();
    ASSERT_EQ(x.size(), 207u);
    EXPECT_EQ(x[0], 3);
    EXPECT_EQ(x[206], 2);
    EXPECT_EQ(x[100], 0);
}

}  // namespace
