// Faux italic and faux bold outlines.
#include <cmath>

#include "movieplayer/glyph/GmvGlyphShapeCache.h"
#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/shape/GmvStroker.h"

namespace {

using GlyphStyles = kerneltest::KernelTest;

// A square from (x0, y0) to (x1, y1), either way round, closed back to its first point.
void Square(GmvFlattenedShape& s, float x0, float y0, float x1, float y1, bool reversed) {
    s.BeginPathAt(0, -1, -1, x0, y0);
    // The unreversed order visits (x1, y0) first and the reversed order visits (x0, y1) first, so
    // the two give opposite windings of the same square.
    if (!reversed) {
        s.LineTo(x1, y0);
        s.LineTo(x1, y1);
        s.LineTo(x0, y1);
    } else {
        s.LineTo(x0, y1);
        s.LineTo(x1, y1);
        s.LineTo(x1, y0);
    }
    s.LineTo(x0, y0);
}

TEST_F(GlyphStyles, ItalicShearLeansPointsAboveTheBaselineRight) {
    const GMatrix2D shear = GmvGlyphShapeCache::MakeItalicShear(0.28f);
    GmvFlattenedShape in, out;
    GmvStroker stroker;
    Square(in, 0, -1000, 500, 0, false);
    GmvGlyphShapeCache::BuildStyledOutline(in, false, true, 0.055f, shear, &stroker, &out);
    ASSERT_EQ(out.GetPathCount(), 1u);
    const GmvFlatPath& p = out.GetPath(0);
    // Point 0 is the start (0, -1000) and point 2 is (500, 0) in the unreversed order; points
    // above the baseline (negative y) move right, while baseline points keep their x.
    EXPECT_NEAR(out.GetPathPoint(p, 0).x, 288.0f, 1.0f);  // (0, -1000)
    EXPECT_NEAR(out.GetPathPoint(p, 0).y, -1000.0f, 1e-3f);
    EXPECT_NEAR(out.GetPathPoint(p, 2).x, 500.0f, 1e-3f);  // (500, 0) stays
}

TEST_F(GlyphStyles, BoldWidensSidewaysWhateverTheOrientation) {
    // Outer square 0..800 with a hole 300..500, the hole first or last, both windings.
    for (bool holeFirst : {false, true}) {
        for (bool reversed : {false, true}) {
            GmvFlattenedShape in, out;
            // The hole always gets the opposite winding to the outer square, whether it comes
            // before or after it.
            if (holeFirst) Square(in, 300, -500, 500, -300, !reversed);
            Square(in, 0, -800, 800, 0, reversed);
            if (!holeFirst) Square(in, 300, -500, 500, -300, !reversed);
            // The sign follows the outer square's winding alone: it is positive exactly when the
            // outer square is unreversed, wherever the hole sits.
            EXPECT_EQ(GmvGlyphShapeCache::OutlineSign(in) > 0, !reversed) << holeFirst << reversed;
            GmvStroker stroker;
            GmvGlyphShapeCache::BuildStyledOutline(in, true, false, 0.055f, GMatrix2D(), &stroker, &out);
            float x0, y0, x1, y1;
            out.GetBounds(&x0, &y0, &x1, &y1);
            // Bold adds 0.055 of a 1024-unit em in all, half on each side, so x0 should land near
            // -28.16 and x1 near 828.16.
            const float half = 0.055f * 1024 / 2;  // 28.16
            EXPECT_NEAR(x0, -half, 0.5f) << holeFirst << reversed;
            EXPECT_NEAR(x1, 800 + half, 0.5f) << holeFirst << reversed;
            // Horizontal edges hardly move.
            EXPECT_NEAR(y0, -800, 0.1f) << holeFirst << reversed;
            EXPECT_NEAR(y1, 0, 0.1f) << holeFirst << reversed;
        }
    }
}

}  // namespace
