// Curve flattening, segment snapping, bounds and the hit test of flattened shapes; stroke
// outlines; vertex arrays and the workspace's release after a frame.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/load/LoadTestSupport.h"
#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/shape/GmvStroker.h"
#include "movieplayer/shape/GmvTessellationWorkspace.h"
#include "movieplayer/shape/GmvVertexArray.h"

namespace {

using Flatten = kerneltest::KernelTest;

// Twice the signed area of a flattened path.
double SignedArea2(const GmvFlattenedShape& s, const GmvFlatPath& p) {
    double a = 0;
    // Sums the shoelace terms over consecutive pairs in double. No term joins the last point back
    // to the first, so only a path that ends on its start gives its full area, and the sign
    // follows the winding.
    for (int32_t i = 0; i + 1 < p.Count; ++i) {
        const GPoint<float>& u = s.GetPathPoint(p, i);
        const GPoint<float>& v = s.GetPathPoint(p, i + 1);
        a += double(u.x) * v.y - double(v.x) * u.y;
    }
    return a;
}

TEST_F(Flatten, CurvesFlattenToAQuarterOfTheTolerance) {
    GmvFlattenedShape s;
    s.SetTolerance(1.0f);
    s.BeginPathAt(0, -1, -1, 0, 0);
    s.CurveTo(50, 0, 100, 0);  // control on the chord: one point
    // The path has two points, the start and the end: a control point on the chord leaves no error
    // to subdivide away.
    EXPECT_EQ(s.GetPath(0).Count, 2);
    // This curve runs from (100,0) to (200,0) with control (150,100), so its peak is at t = 0.5,
    // the point (150,50).
    s.CurveTo(150, 100, 200, 0);
    const GmvFlatPath& p = s.GetPath(0);
    ASSERT_GT(p.Count, 4);
    // Every flattened point lies on the curve B(t) = (100 + 100 t, 100 * 2t(1-t)) within a
    // quarter of the tolerance of the true curve's height at its x.
    for (int32_t i = 2; i < p.Count; ++i) {
        const GPoint<float>& q = s.GetPathPoint(p, i);
        // The control's x is the chord's midpoint, so x is linear in t and t can be read back from
        // x: x = 150 gives t = 0.5.
        const double t = (q.x - 100.0) / 100.0;
        EXPECT_NEAR(q.y, 200.0 * t * (1 - t), 1e-3) << i;
    }
    // and the chords stay within the tolerance of the curve.
    for (int32_t i = 1; i + 1 < p.Count; ++i) {
        const GPoint<float>& a = s.GetPathPoint(p, i);
        const GPoint<float>& b = s.GetPathPoint(p, i + 1);
        // Compares the chord's midpoint with the curve at that x. The bound of 0.25 is a quarter
        // of the tolerance of 1 set above.
        const double mx = (a.x + b.x) / 2.0, t = (mx - 100.0) / 100.0;
        if (t < 0) continue;
        EXPECT_LE(std::fabs(200.0 * t * (1 - t) - (a.y + b.y) / 2.0), 0.25 + 1e-3);
    }
    // Only style 0 was given, so the -1 arguments leave the style range at 0 to 0.
    EXPECT_EQ(s.MinStyle, 0);
    EXPECT_EQ(s.MaxStyle, 0);
}

TEST_F(Flatten, HostileCurvesEndAndNonFinitePathsAreDropped) {
    GmvFlattenedShape s;
    // With zero tolerance no chord is ever flat enough, so only kMaxCurveDepth stops the
    // subdivision: at most 2^depth segments plus the start point.
    s.SetTolerance(0.0f);
    s.BeginPathAt(0, -1, -1, 0, 0);
    s.CurveTo(1e30f, -1e30f, 3e30f, 2e30f);
    EXPECT_LE(s.GetPath(0).Count, (1 << GmvFlattenedShape::kMaxCurveDepth) + 1);
    s.BeginPathAt(1, -1, -1, 0, 0);
    // A NaN control here and an infinite end point two lines down each leave a path that
    // DropNonFinitePaths must remove.
    s.CurveTo(std::numeric_limits<float>::quiet_NaN(), 5, 10, 10);
    s.BeginPathAt(1, -1, -1, 0, 0);
    s.CurveTo(5, 5, std::numeric_limits<float>::infinity(), 10);
    s.BeginPathAt(2, -1, -1, 0, 0);
    // This finite line has left style 2 and must survive the drop.
    s.LineTo(10, 10);
    loadtest::RecordingLog log;
    // The call returns the number of removed paths and logs one error line that names that count.
    EXPECT_EQ(s.DropNonFinitePaths(&log), 2u);
    EXPECT_TRUE(log.Has(LogKind_Error, "Error: GmvFlattenedShape - 2 path(s) with a non-finite point dropped\n"));
    EXPECT_TRUE(s.HasDroppedPaths());
    // The huge but finite curve of path 0 stays. The style-2 line moves up to index 1 once the two
    // dropped paths are gone.
    ASSERT_EQ(s.GetPathCount(), 2u);
    EXPECT_EQ(s.GetPath(1).LeftStyle, 2);
}

TEST_F(Flatten, ClosingSnappingAndBounds) {
    GmvFlattenedShape s;
    float x0, y0, x1, y1;
    // An empty shape reports inverted bounds, with the minimum 1 above the maximum 0, rather than
    // a zero box.
    s.GetBounds(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 1.0f);
    EXPECT_EQ(x1, 0.0f);
    s.BeginPathAt(0, -1, -1, 5, 5);
    // Closing a one-point path adds no point, so its count stays 1.
    s.ClosePath();
    EXPECT_EQ(s.GetPath(0).Count, 1);
    s.BeginPathAt(0, -1, -1, 0, 0);
    s.LineTo(0.1f, 0);
    s.BeginPathAt(0, -1, -1, 0, 0);
    s.LineTo(0.1f, 0.1f);
    s.LineTo(10, 0);
    s.LineTo(10.05f, 0);
    // Path 1 has only two points and keeps them. In path 2, the 0.14-long first segment pulls its
    // inner point onto the start and the 0.05-long last segment pulls its inner point onto the
    // end, so both ends keep their places.
    s.SnapShortSegments(0.5f);
    EXPECT_EQ(s.GetPathPoint(s.GetPath(1), 1).x, 0.1f);  // two points: untouched
    const GmvFlatPath& p = s.GetPath(2);
    EXPECT_EQ(s.GetPathPoint(p, 1).x, 0.0f);    // moved onto the first point
    EXPECT_EQ(s.GetPathPoint(p, 2).x, 10.05f);  // the one before the last moves onto it
    EXPECT_EQ(s.GetPathPoint(p, 3).x, 10.05f);
    s.GetBounds(&x0, &y0, &x1, &y1);
    // The bounds follow the snapped points, so the largest x is now the end point's 10.05.
    EXPECT_EQ(x1, 10.05f);
    // x is doubled and shifted by 1: 10.05 * 2 + 1 = 21.1.
    s.ScaleTranslate(2, 1, 1, 0);
    s.GetBounds(&x0, &y0, &x1, &y1);
    EXPECT_FLOAT_EQ(x1, 21.1f);
}

TEST_F(Flatten, TheHitTestIsHalfOpenAndCountsByTheRule) {
    GmvFlattenedShape s;
    // Two overlapping squares of style 0 (left side filled), both clockwise in y-down.
    for (float o : {0.0f, 5.0f}) {
        s.BeginPathAt(-1, 0, -1, o, o);
        s.LineTo(o + 10, o);
        s.LineTo(o + 10, o + 10);
        s.LineTo(o, o + 10);
        s.ClosePath();
    }
    EXPECT_TRUE(s.HitTest(2, 2, false));
    EXPECT_FALSE(s.HitTest(7, 7, false));  // covered twice
    // With the flag set, the doubly covered point counts as inside, as under non-zero winding.
    // Without the flag (line above), the overlap is a hole, as under even-odd.
    EXPECT_TRUE(s.HitTest(7, 7, true));
    EXPECT_FALSE(s.HitTest(20, 7, true));
    EXPECT_TRUE(s.HitTest(2, 0, false));    // the lower end of a vertical edge counts
    // y = 5 is the second square's top edge and counts, while y = 15 below is its bottom edge and
    // does not. So a point counts when its y lies in [top, bottom).
    EXPECT_TRUE(s.HitTest(12, 5, false));
    EXPECT_FALSE(s.HitTest(7, 15, false));  // the upper end does not
}

using Stroke = kerneltest::KernelTest;

TEST_F(Stroke, CoincidentPointsMakeNoOutline) {
    GmvStroker k;
    GmvFlattenedShape out;
    const GPoint<float> pts[] = {{5, 5}, {5, 5}, {5.00001f, 5}};
    // All three points lie within 0.00001 of each other, which gives the polyline no direction to
    // stroke, so no path is written.
    k.StrokePolyline(pts, 3, &out, true);
    EXPECT_EQ(out.GetPathCount(), 0u);
}

TEST_F(Stroke, AClosedSquareOnBothSidesIsTwoOppositeLoops) {
    GmvStroker k;
    // Each side lies 2 from the centre line, as the bounds of -2 and 102 below show.
    k.SetWidth(2);
    k.Join = GmvStroker::Join_Miter;
    GmvFlattenedShape out;
    const GPoint<float> pts[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
    k.StrokePolyline(pts, 5, &out, true);
    ASSERT_EQ(out.GetPathCount(), 2u);
    const double a = SignedArea2(out, out.GetPath(0)), b = SignedArea2(out, out.GetPath(1));
    // The outer and inner loops wind in opposite directions, so their signed areas differ in sign
    // and the product is negative.
    EXPECT_LT(a * b, 0);
    // The miter corners: the outer loop reaches 2 beyond the square, the inner 2 inside it.
    float x0, y0, x1, y1;
    out.GetBounds(&x0, &y0, &x1, &y1);
    EXPECT_FLOAT_EQ(x0, -2);
    EXPECT_FLOAT_EQ(x1, 102);
    // The stroke loops fill with style 0 on the left and nothing on the right.
    EXPECT_EQ(out.GetPath(0).LeftStyle, 0);
    EXPECT_EQ(out.GetPath(0).RightStyle, -1);
    // Under the non-zero rule it is a ring.
    out.NonZero = 1;
    // (50,1) lies in the band inside the top edge. (50,50) is in the hole, where the opposite
    // loops cancel. (50,-3) lies 1 beyond the outer loop.
    EXPECT_TRUE(out.HitTest(50, 1, true));
    EXPECT_FALSE(out.HitTest(50, 50, true));
    EXPECT_FALSE(out.HitTest(50, -3, true));
}

// Miter joins of a butt-capped polyline: a full turn ends in the two squared points w x limit
// beyond the turn, not a spike; a sharp corner's miter, about 20 long unclipped, is cut about
// w x limit = 2 beyond the corner along its bisector.
TEST_F(Stroke, MiterJoinsStopAtTheLimit) {
    struct Case {
        std::vector<GPoint<float>> points;
        float limit;
        float maxXLow, maxXHigh, yMin, yMax;
    };
    // Case 1 turns fully back at x = 10 with limit 4, so its ends reach 10 + 1 * 4 = 14. Case 2
    // has a sharp corner whose clipped miter must end between x = 101 and x = 102.5.
    const Case cases[] = {
        {{{0, 0}, {10, 0}, {5, 0}}, 4, 14, 14, -1, 1},
        {{{0, 0}, {100, 0}, {0, 10}}, 2, 101, 102.5f, -1, 11},
    };
    for (const Case& c : cases) {
        GmvStroker k;
        k.SetWidth(1);
        k.Join = GmvStroker::Join_Miter;
        k.MiterLimit = c.limit;
        k.StartCap = k.EndCap = GmvStroker::Cap_Butt;
        GmvFlattenedShape out;
        k.StrokePolyline(c.points.data(), uint32_t(c.points.size()), &out, true);
        float x0, y0, x1, y1;
        out.GetBounds(&x0, &y0, &x1, &y1);
        EXPECT_GE(x1, c.maxXLow) << c.limit;
        EXPECT_LE(x1, c.maxXHigh) << c.limit;
        // In y the stroke stays within the points' range widened by the width of 1, with a little
        // slack for rounding.
        EXPECT_GE(y0, c.yMin - 1e-4f) << c.limit;
        EXPECT_LE(y1, c.yMax + 1e-4f) << c.limit;
    }
}

TEST_F(Stroke, PathsThatMeetAreOnePolylineWithAJoin) {
    GmvFlattenedShape in;
    // Both style-3 paths meet at (50,0), and StrokeShape joins them into one polyline, so a single
    // outline is written.
    in.BeginPathAt(-1, -1, 3, 0, 0);
    in.LineTo(50, 0);
    in.BeginPathAt(-1, -1, 3, 50, 0);
    in.LineTo(50, 50);
    in.BeginPathAt(-1, -1, 4, 0, 0);  // another line style: not stroked
    in.LineTo(-50, 0);
    GmvStroker k;
    k.SetWidth(1);
    GmvFlattenedShape out;
    out.SetTolerance(0.1f);
    k.StrokeShape(in, 3, &out, true);
    ASSERT_EQ(out.GetPathCount(), 1u);
    float x0, y0, x1, y1;
    out.GetBounds(&x0, &y0, &x1, &y1);
    // Only the style-4 path runs out to x = -50. With that path skipped, the leftmost point is the
    // start's cap, 1 from (0,0).
    EXPECT_GE(x0, -1.001f);
    // The vertical leg at x = 50 reaches 1 to each side, so the right edge is at 51.
    EXPECT_FLOAT_EQ(x1, 51);
}

TEST_F(Stroke, RoundJoinsAndCapsStayBoundedAtZeroTolerance) {
    GmvStroker k;
    k.SetWidth(10);
    GmvFlattenedShape out;
    // A zero tolerance would ask for endless arc steps. Instead, kMaxRoundSteps caps each round
    // join and cap.
    out.SetTolerance(0);
    const GPoint<float> pts[] = {{0, 0}, {100, 0}, {100, 100}};
    k.StrokePolyline(pts, 3, &out, true);
    ASSERT_EQ(out.GetPathCount(), 1u);
    // The bound covers two caps and one join, each limited in steps, plus a few points on the
    // straight sides.
    EXPECT_LE(out.GetPath(0).Count, 4 * (GmvStroker::kMaxRoundSteps + 2) + 8);
    // More than 20 points show that the round parts were still subdivided.
    EXPECT_GT(out.GetPath(0).Count, 20);
}

TEST_F(Stroke, HostilePointsNeverHang) {
    uint32_t seed = 7;
    auto rnd = [&seed]() {
        // A linear congruential generator from a fixed seed, so any failing round repeats exactly.
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    const float specials[] = {0, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), 1e-30f, 3.5f};
    for (int round = 0; round < 200; ++round) {
        GmvFlattenedShape in, out;
        in.SetTolerance(float(rnd() % 4));
        out.SetTolerance(float(rnd() % 3));
        in.BeginPathAt(-1, 0, 0, 0, 0);
        for (int i = 0; i < 6; ++i) {
            const float a = specials[rnd() % 7], b = specials[rnd() % 7];
            if (rnd() % 2) {
                in.CurveTo(a, b, specials[rnd() % 7], float(rnd() % 100));
            } else {
                in.LineTo(a, b);
            }
        }
        GmvStroker k;
        // Widths run from -5 to 14, including zero and negatives. Joins take every value from 0 to
        // 4 and caps every value from 0 to 2.
        k.SetWidth(float(rnd() % 20) - 5);
        k.Join = int32_t(rnd() % 5);
        k.StartCap = k.EndCap = int32_t(rnd() % 3);
        k.StrokeShape(in, -1, &out, (rnd() % 2) != 0);
        // Every input point gives at most a join on each side, each of bounded steps.
        const uint32_t bound = in.GetPointCount() * 2 * (GmvStroker::kMaxRoundSteps + 4) + 4 * (GmvStroker::kMaxRoundSteps + 4);
        // The bound allows each input point a join on each side, plus two caps, each of at most
        // kMaxRoundSteps + 4 points, so runaway output exceeds it.
        EXPECT_LE(out.GetPointCount(), bound);
        // Each of the six curves is cut into at most 2^kMaxCurveDepth segments, plus the start
        // point.
        EXPECT_LE(in.GetPointCount(), 6u * (1u << GmvFlattenedShape::kMaxCurveDepth) + 1);
    }
}

using VertexArrays = kerneltest::KernelTest;

TEST_F(VertexArrays, FormatsWriteTheirFieldsOnly) {
    struct Case {
        uint32_t format;
        uint32_t size;
        float x;
        float readBack;
        uint32_t color;
    };
    // Format 0 and the unknown format 9 have size 0 and read back 0. Formats 1 and 4 truncate x
    // toward zero. Format 3 wraps 70000 to 70000 - 65536 = 4464. Only formats 3 and 4 carry a
    // colour.
    const Case cases[] = {{0, 0, 5, 0, 0}, {1, 4, -3.7f, -3, 0}, {2, 8, -3.7f, -3.7f, 0}, {3, 8, 70000, 4464, 0xFF00FF00u},
                          {4, 12, 1.9f, 1, 0xFF00FF00u}, {9, 0, 5, 0, 0}};
    for (const Case& c : cases) {
        const GVertexFormat& f = GVertexFormat::Get(c.format);
        EXPECT_EQ(f.Size, c.size) << c.format;
        uint8_t v[12] = {};
        // The 0xCC fill makes any field the accessor leaves unwritten show up in the read-back.
        std::memset(v, 0xCC, sizeof v);
        f.Accessor->SetVertex(v, c.x, 2, 0xFF00FF00u);
        float x, y;
        f.Accessor->GetXY(v, &x, &y);
        EXPECT_EQ(x, c.readBack) << c.format;
        EXPECT_EQ(f.Accessor->GetColor(v), c.color) << c.format;
    }
    const GVertexFormat& f4 = GVertexFormat::Get(4);
    uint8_t v[12];
    std::memset(v, 0xCC, sizeof v);
    f4.Accessor->SetVertex(v, 1, 2, 3);
    // SetVertex zeroes the factors over the 0xCC fill. SetFactors and SetColor then each write
    // their own field without disturbing the other.
    EXPECT_EQ(f4.Accessor->GetFactors(v), 0u);
    f4.Accessor->SetFactors(v, 0x01020304);
    f4.Accessor->SetColor(v, 9);
    EXPECT_EQ(f4.Accessor->GetFactors(v), 0x01020304u);
    EXPECT_EQ(f4.Accessor->GetColor(v), 9u);
}

TEST_F(VertexArrays, StorageGrowsAndKeepsItsFormatRules) {
    GmvVertexArray none;
    // Format 0 has no size, so AddVertex returns no storage.
    none.Init(nullptr, 0, 10);
    EXPECT_EQ(none.GetCount(), 0u);
    const GVertexAccessor* acc;
    EXPECT_EQ(none.AddVertex(&acc), nullptr);

    GmvVertexArray a;
    a.Init(nullptr, 2, 0);
    for (int i = 0; i < 20; ++i) {
        void* v = a.AddVertex(&acc);
        ASSERT_NE(v, nullptr);
        acc->SetXY(v, float(i), float(-i));
    }
    EXPECT_EQ(a.GetCount(), 20u);
    // Twenty vertices grow the capacity to 32.
    EXPECT_EQ(a.GetCapacity(), 32u);
    // A non-empty array refuses a change of format and keeps type 2.
    EXPECT_FALSE(a.SetFormat(1));
    EXPECT_EQ(a.GetFormat().Type, 2u);
    a.Reserve(5, true);
    // Shrinking with Reserve stops at the current count of 20, not at the 5 that was asked for.
    EXPECT_EQ(a.GetCapacity(), 20u);
    float x, y;
    a.GetFormat().Accessor->GetXY(a.At(19), &x, &y);
    EXPECT_EQ(y, -19.0f);

    GmvVertexArray b;
    b.Init(nullptr, 1, 3);
    // Appending an array of another format adds nothing. The same-format Append below copies all
    // 20 vertices in order.
    a.Append(b);
    EXPECT_EQ(a.GetCount(), 20u);
    GmvVertexArray c;
    c.Init(nullptr, 2, 0);
    c.Append(a);
    EXPECT_EQ(c.GetCount(), 20u);
    c.GetFormat().Accessor->GetXY(c.At(7), &x, &y);
    EXPECT_EQ(x, 7.0f);

    GmvVertexArray d;
    d.Init(nullptr, 4, 0);
    // Six 12-byte format-4 vertices reserve 72 bytes. Switching to the 8-byte format 2 keeps those
    // bytes, giving 72 / 8 = 9 vertices.
    d.Reserve(6, false);
    EXPECT_TRUE(d.SetFormat(2));
    EXPECT_EQ(d.GetCapacity(), 9u);  // 72 bytes kept
    d.Clear();
    // Clear gives back the storage as well as the count.
    EXPECT_EQ(d.GetCapacity(), 0u);
}

TEST_F(VertexArrays, TheWorkspaceGivesItsBuffersBackPastItsThreshold) {
    auto* w = new GmvTessellationWorkspace();
    // The defaults are a threshold of 0x40000 bytes, round joins and a miter limit of 4.
    EXPECT_EQ(w->MemoryThreshold, 0x40000u);
    EXPECT_EQ(w->Stroker.Join, GmvStroker::Join_Round);
    EXPECT_EQ(w->Stroker.MiterLimit, 4.0f);
    // 5000 two-point paths build up enough memory to measure.
    for (int i = 0; i < 5000; ++i) {
        w->Shapes.BeginPathAt(0, -1, -1, 0, 0);
        w->Shapes.LineTo(float(i), 1);
    }
    const size_t used = w->MemoryUsed();
    ASSERT_GT(used, 0u);
    w->MemoryThreshold = uint32_t(used);
    EXPECT_FALSE(w->EndFrame());  // exactly at the threshold: kept
    EXPECT_EQ(w->MemoryUsed(), used);
    w->MemoryThreshold = uint32_t(used - 1);
    // One byte past the threshold, EndFrame releases the buffers, empties the shapes and returns
    // true.
    EXPECT_TRUE(w->EndFrame());
    EXPECT_EQ(w->MemoryUsed(), 0u);
    EXPECT_EQ(w->Shapes.GetPathCount(), 0u);
    w->Release();
}

}  // namespace
