// The anti-aliased stroker on awkward polylines: finite output of bounded area, fringes only
// when asked for, rings without caps.
#include "movieplayer/shape/GmvAAStroker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/shape/GmvFlattenedShape.h"

namespace {

class AAStrokerTest : public kerneltest::KernelTest {
protected:
    void TearDown() override {
        s.Release();
        KernelTest::TearDown();
    }
    void Stroke(const std::vector<GPoint<float>>& points) {
        GmvFlattenedShape shape;
        shape.BeginPathAt(-1, -1, 0, points[0].x, points[0].y);
        for (size_t i = 1; i < points.size(); ++i) shape.LineTo(points[i].x, points[i].y);
        s.StrokePaths(shape, 0);
    }
    double Area() const {
        double a = 0;
        for (uint32_t i = 0; i < s.GetTriangleCount(); ++i) {
            const auto& t = s.GetTriangle(i);
            const auto &p = s.GetVertex(uint32_t(t.A)), &q = s.GetVertex(uint32_t(t.B)), &r = s.GetVertex(uint32_t(t.C));
            a += std::fabs((q.X - p.X) * (r.Y - p.Y) - (q.Y - p.Y) * (r.X - p.X)) * 0.5;
        }
        return a;
    }
    GmvAAStroker s;
};

TEST_F(AAStrokerTest, AwkwardPolylinesGiveFiniteBoundedOutput) {
    struct Case {
        const char* name;
        std::vector<GPoint<float>> points;
        float length;
    } cases[] = {
        {"near closed", {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0.00005f}}, 400},
        {"collinear", {{0, 0}, {50, 0}, {100, 0}, {150, 0.001f}}, 150},
        {"spike", {{0, 0}, {100, 0}, {0, 0.0f}}, 200},
        {"spike with a hair", {{0, 0}, {100, 0}, {0, 0.01f}}, 200},
        {"duplicates", {{0, 0}, {0, 0}, {100, 0}, {100, 0}, {100, 50}}, 150},
        {"tight u-turn", {{0, 0}, {100, 0}, {100, 2}, {0, 2}}, 202},
        {"short zigzag", {{0, 0}, {100, 0}, {101, 3}, {102, 0}, {200, 0}}, 210},
    };
    for (int join : {GmvStroker::Join_Miter, GmvStroker::Join_MiterBevel, GmvStroker::Join_Round,
                     GmvStroker::Join_Bevel}) {
        for (float fringe : {0.0f, 1.0f}) {
            for (const Case& c : cases) {
                s.JoinKind = join;
                s.LeftWidth = s.RightWidth = 5;
                s.LeftFringe = s.RightFringe = fringe;
                Stroke(c.points);
                ASSERT_GT(s.GetTriangleCount(), 0u) << c.name;
                uint32_t fringeVertices = 0;
                for (uint32_t i = 0; i < s.GetVertexCount(); ++i) {
                    const auto& v = s.GetVertex(i);
                    ASSERT_TRUE(std::isfinite(v.X) && std::isfinite(v.Y)) << c.name;
                    fringeVertices += v.Style == GmvAAStroker::kFringeStyle;
                }
                EXPECT_EQ(fringeVertices == 0, fringe == 0) << c.name;
                // Bands overlap at joins, but never by more than a few widths' worth.
                const double width = 2 * (5 + fringe);
                EXPECT_LT(Area(), (c.length + 8 * width) * width * 3) << c.name << " join " << join;
            }
        }
    }
}

TEST_F(AAStrokerTest, ClosedRingHasNoCaps) {
    s.StartCap = s.EndCap = GmvStroker::Cap_Round;
    s.JoinKind = GmvStroker::Join_Miter;
    s.MiterLimit = 4;
    s.LeftWidth = s.RightWidth = 5;
    s.LeftFringe = s.RightFringe = 0;
    Stroke({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}});
    // Four mitred corners of two vertices each; the first band starts on placeholders that
    // the last corner replaces.
    EXPECT_EQ(s.GetVertexCount(), 8u);
    EXPECT_EQ(s.GetTriangleCount(), 8u);
    EXPECT_NEAR(Area(), 110.0 * 110.0 - 90.0 * 90.0, 1.0);
    for (uint32_t i = 0; i < s.GetTriangleCount(); ++i) {
        const auto& t = s.GetTriangle(i);
        for (int32_t v : {t.A, t.B, t.C}) ASSERT_TRUE(v >= 0 && uint32_t(v) < s.GetVertexCount());
    }
}

TEST_F(AAStrokerTest, FoldingBackReachesAsFarAsTheJoinAllows) {
    // A line out and straight back: the join at the turn must neither vanish nor run away.
    struct Case {
        int join;
        float minX, maxX;
    } cases[] = {
        {GmvStroker::Join_Miter, 120, 124},      // clipped between the solid and total limits
        {GmvStroker::Join_MiterBevel, 100.5f, 101.5f},  // the fringe beyond a flat end
        {GmvStroker::Join_Bevel, 100.5f, 101.5f},
        {GmvStroker::Join_MiterRound, 105.5f, 106.5f},  // half a circle of the total width
        {GmvStroker::Join_Round, 105.5f, 106.5f},
    };
    for (const Case& c : cases) {
        s.JoinKind = c.join;
        s.MiterLimit = 4;
        s.StartCap = s.EndCap = GmvStroker::Cap_Butt;
        s.LeftWidth = s.RightWidth = 5;
        s.LeftFringe = s.RightFringe = 1;
        Stroke({{0, 0}, {100, 0}, {0, 0}});
        float maxX = -1e30f;
        for (uint32_t i = 0; i < s.GetVertexCount(); ++i) maxX = std::max(maxX, s.GetVertex(i).X);
        EXPECT_GE(maxX, c.minX) << "join " << c.join;
        EXPECT_LE(maxX, c.maxX) << "join " << c.join;
    }
}

TEST_F(AAStrokerTest, SharpMiterIsClippedNotClamped) {
    // A 20-degree turn has a miter far past the limit: a clipped miter cuts it at about the
    // limit, a bevel stays near the line's width.
    const float w = 5, a = 1, limit = 4;
    const GPoint<float> corner{100, 0};
    const float rad = 20 * 3.14159265f / 180;
    const GPoint<float> back{100 - 100 * std::cos(rad), 100 * std::sin(rad)};
    for (int join : {GmvStroker::Join_Miter, GmvStroker::Join_Bevel}) {
        s.JoinKind = join;
        s.MiterLimit = limit;
        s.StartCap = s.EndCap = GmvStroker::Cap_Butt;
        s.LeftWidth = s.RightWidth = w;
        s.LeftFringe = s.RightFringe = a;
        Stroke({{0, 0}, corner, back});
        float far = 0;
        for (uint32_t i = 0; i < s.GetVertexCount(); ++i) {
            const auto& v = s.GetVertex(i);
            const float d = std::hypot(v.X - corner.x, v.Y - corner.y);
            if (v.X > corner.x) far = std::max(far, d);  // the outer side of the turn
        }
        if (join == GmvStroker::Join_Miter) {
            EXPECT_GT(far, limit * w) << "clipped miter";
            EXPECT_LT(far, limit * (w + a) + a) << "clipped miter";
        } else {
            EXPECT_LT(far, 2 * (w + a)) << "bevel";
        }
    }
}

TEST_F(AAStrokerTest, CapsFollowUnequalSides) {
    // A line along +x: its left side is +y. Caps stay inside the two sides' reach and cover
    // the half circle or rectangle the widths make, at both ends.
    constexpr double kPi = 3.14159265358979;
    struct Case {
        const char* name;
        int32_t cap;
        float wL, wR, aL, aR;
        double area;
    } cases[] = {
        {"butt, narrow left", GmvStroker::Cap_Butt, 2, 6, 0, 0, 800},
        {"butt, fringed", GmvStroker::Cap_Butt, 2, 6, 1, 1, 1000 + 2 * 10},
        {"round, narrow left", GmvStroker::Cap_Round, 2, 6, 0, 0, 800 + kPi * 16},
        {"round, narrow right", GmvStroker::Cap_Round, 6, 2, 0, 0, 800 + kPi * 16},
        {"round, fringed", GmvStroker::Cap_Round, 2, 6, 1, 1, 1000 + kPi * 25},
        {"round, one fringe", GmvStroker::Cap_Round, 2, 6, 2, 0, 1000 + kPi * 25},
        {"square", GmvStroker::Cap_Square, 2, 6, 0, 0, 108 * 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.StartCap = s.EndCap = c.cap;
        s.LeftWidth = c.wL;
        s.RightWidth = c.wR;
        s.LeftFringe = c.aL;
        s.RightFringe = c.aR;
        s.Tolerance = 0.001f;
        Stroke({{0, 0}, {100, 0}});
        EXPECT_NEAR(Area(), c.area, c.area * 0.005);
        float top = -1e9f, bottom = 1e9f;
        for (uint32_t i = 0; i < s.GetVertexCount(); ++i) {
            top = std::max(top, s.GetVertex(i).Y);
            bottom = std::min(bottom, s.GetVertex(i).Y);
        }
        EXPECT_NEAR(top, c.wL + c.aL, 1e-3);
        EXPECT_NEAR(bottom, -(c.wR + c.aR), 1e-3);
    }
}

}  // namespace
