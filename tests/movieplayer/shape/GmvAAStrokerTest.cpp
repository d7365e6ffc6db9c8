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
    // Four mitred corners and the first again: five sections of two vertices, four bands.
    EXPECT_EQ(s.GetVertexCount(), 10u);
    EXPECT_EQ(s.GetTriangleCount(), 8u);
    EXPECT_NEAR(Area(), 110.0 * 110.0 - 90.0 * 90.0, 1.0);
}

}  // namespace
