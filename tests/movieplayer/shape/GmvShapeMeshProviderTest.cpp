// The drawing shape of clips: paths, styles, groups, display through the mesh cache and
// point tests, and random call sequences with extreme and non-finite numbers.
#include "movieplayer/shape/GmvShapeMeshProvider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/shape/GmvRenderSettingsState.h"
#include "movieplayer/shape/GmvShapeMesh.h"
#include "movieplayer/shape/GmvShapeMeshCache.h"
#include "movieplayer/shape/GmvTessellationWorkspace.h"
#include "movieplayer/shape/ShapeTestSupport.h"

namespace {

// Each test gets a fresh drawing shape, released in TearDown before the mesh context is torn down.
class DrawingTest : public shapetest::MeshContextTest {
protected:
    void SetUp() override {
        MeshContextTest::SetUp();
        drawing = new GmvShapeMeshProvider();
    }
    void TearDown() override {
        drawing->Release();
        MeshContextTest::TearDown();
    }
    // Three edges from the corner; the fourth side is left to FinishPath, which closes filled
    // paths only.
    void Square(float x, float y, float size) {
        drawing->MoveTo(x, y);
        drawing->LineTo(x + size, y);
        drawing->LineTo(x + size, y + size);
        drawing->LineTo(x, y + size);
    }
    void Display() { drawing->Display(&context, GMatrix2D(), GmvColorTransform(), 0, false); }
    uint32_t Meshes() { return cache->GetManager()->CountMeshesOf(drawing->GetShape()); }
    // Kinds of the shape's elements in order: 0 start, 3 edge, 2 end of path.
    std::vector<int32_t> Kinds() {
        std::vector<int32_t> out;
        for (const GmvPathElement& e : shapetest::Elements(*drawing->GetShape())) out.push_back(e.Type);
        return out;
    }

    GmvShapeMeshProvider* drawing = nullptr;
};

TEST_F(DrawingTest, FinishPathWithoutEdgesReturnsFalse) {
    // Neither an empty shape nor a lone MoveTo gives a path to finish, and no record is packed.
    EXPECT_FALSE(drawing->FinishPath(true));
    drawing->MoveTo(10, 10);
    EXPECT_FALSE(drawing->FinishPath(true));
    EXPECT_EQ(drawing->GetShape()->Info.RecordCount, 0u);
}

TEST_F(DrawingTest, FilledPathsCloseAndLinesDoNot) {
    drawing->SetFillStyle(0xFFFF0000);
    Square(0, 0, 100);
    ASSERT_TRUE(drawing->FinishPath(false));
    // The filled square gets a closing fourth edge; after Clear, the square with only a line style
    // keeps its three edges.
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{0, 3, 3, 3, 3, 2, 4}));
    drawing->Clear();
    drawing->SetLineStyle(20, 0xFF000000, false, 0, 0, 0, 3);
    Square(0, 0, 100);
    ASSERT_TRUE(drawing->FinishPath(false));
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{0, 3, 3, 3, 2, 4}));
}

TEST_F(DrawingTest, LineStyleFlagsAndOneCopyWhilePending) {
    drawing->SetLineStyle(40.7f, 0x80112233, true, 0x6, 2, 1, 2.5f);
    GmvShapeLineStyle* line = drawing->GetLineStyle();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(drawing->GetShape()->Lines.GetSize(), 1u);
    // The width is truncated, 40.7 to 40, so 40.2 counts as the same style below, while a
    // different sixth argument does not.
    EXPECT_EQ(line->Width, 40);
    EXPECT_EQ(line->Color, 0x80112233u);
    EXPECT_EQ(line->Flags, 0x1 | 0x6 | (2 << 6) | (2 << 8) | (1 << 4));
    EXPECT_FLOAT_EQ(line->MiterFactor, 2.5f);
    EXPECT_TRUE(drawing->IsSameLineStyle(40.2f, 0x80112233, true, 0x6, 2, 1, 2.5f));
    EXPECT_FALSE(drawing->IsSameLineStyle(40, 0x80112233, true, 0x6, 2, 0, 2.5f));
    EXPECT_FALSE(drawing->HasNoLineStyle());
    drawing->MoveTo(0, 0);
    drawing->LineTo(10, 0);
    drawing->GetLineStyle();  // an edge was drawn: a new copy
    EXPECT_EQ(drawing->GetShape()->Lines.GetSize(), 2u);
    drawing->ClearLineStyle();
    EXPECT_TRUE(drawing->HasNoLineStyle());
}

TEST_F(DrawingTest, DisplayWithoutStylesDrawsNothing) {
    Square(0, 0, 100);
    Display();
    // With neither a fill nor a line style the square yields no mesh, leaves the bounds unset and
    // never takes the tessellation workspace.
    EXPECT_EQ(Meshes(), 0u);
    EXPECT_FALSE(drawing->GetShape()->Flags & GmvShape::Flag_BoundsValid);
    EXPECT_EQ(cache->GetWorkspace()->UseCount, 0u);
}

TEST_F(DrawingTest, ChangesDropTheCachedMeshes) {
    drawing->SetFillStyle(0xFF00FF00);
    Square(0, 0, 2000);
    Display();
    EXPECT_EQ(Meshes(), 1u);
    EXPECT_TRUE(drawing->GetShape()->Flags & GmvShape::Flag_BoundsValid);
    Display();  // nothing changed: the cached mesh
    EXPECT_EQ(cache->GetManager()->GetMeshCount(), 1u);
    Square(3000, 0, 500);
    Display();
    EXPECT_EQ(Meshes(), 1u);
    EXPECT_EQ(cache->GetManager()->GetMeshCount(), 2u);  // the old one waits for the purge
    cache->FinishFrame();
    EXPECT_EQ(cache->GetManager()->GetMeshCount(), 1u);
    GRect<float> b;
    drawing->ComputeBounds(&b);
    // The bounds cover both squares: 3000 + 500 = 3500 on the right.
    EXPECT_FLOAT_EQ(b.right, 3500);
}

TEST_F(DrawingTest, GroupsAndHitTests) {
    drawing->SetFillStyle(0xFFFF0000);
    Square(0, 0, 1000);
    // FinishPath(true) ends the red square's group, which shows as the one marker counted below.
    drawing->FinishPath(true);
    drawing->SetFillStyle(0xFF0000FF);
    Square(5000, 5000, 100);
    // The blue square is still open, yet hit tests already see it.
    EXPECT_TRUE(drawing->HitTest({500, 500}, 1, nullptr));
    EXPECT_TRUE(drawing->HitTest({5050, 5050}, 1, nullptr));
    EXPECT_FALSE(drawing->HitTest({3000, 3000}, 1, nullptr));
    // (3000, 3000) lies between the squares: an exact test misses, while a bounds test with 0 hits
    // inside the union bounds from 0 to 5100.
    EXPECT_TRUE(drawing->HitTest({3000, 3000}, 0, nullptr));  // inside the bounds
    EXPECT_EQ(drawing->GetShape()->Info.MarkerCount, 1u);
}

TEST_F(DrawingTest, NonFiniteCallsDoNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    drawing->SetFillStyle(0xFFFF0000);
    drawing->MoveTo(0, 0);
    // Each call with NaN or an infinity is ignored, so no edge exists and FinishPath fails.
    drawing->LineTo(nan, 10);
    drawing->LineTo(100, inf);
    drawing->CurveTo(1, 2, 3, -inf);
    drawing->SetLineStyle(nan, 0xFF000000, false, 0, 0, 0, 3);
    drawing->SetComplexFill(GmvShapeFillStyle::Type_ClippedBitmap, static_cast<GmvResource*>(nullptr),
                            GMatrix2D(nan, 0, 0, 0, 1, 0));
    EXPECT_FALSE(drawing->FinishPath(false));
    EXPECT_EQ(drawing->GetShape()->Lines.GetSize(), 0u);
    // The line style and the complex fill with a NaN matrix are not added; only the solid fill set
    // first remains.
    EXPECT_EQ(drawing->GetShape()->Fills.GetSize(), 1u);
}

TEST_F(DrawingTest, RandomCallSequencesWithExtremeNumbers) {
    const float specials[] = {0.0f, -0.0f, 1e30f, -1e30f, 3.4e38f, std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), 1e-30f, 65535.0f, -2e9f};
    // A fixed seed makes the sequence repeat; the test passes if every call returns, whatever the
    // results.
    std::mt19937 rng(1234);
    auto number = [&]() -> float {
        if (rng() % 4 == 0) return specials[rng() % std::size(specials)];
        // One value in four is a special, otherwise an integer from -20000 to 19999.
        return float(int32_t(rng() % 40000) - 20000);
    };
    for (int round = 0; round < 40; ++round) {
        for (int call = 0; call < 60; ++call) {
            switch (rng() % 10) {
                case 0: drawing->MoveTo(number(), number()); break;
                case 1: case 2: drawing->LineTo(number(), number()); break;
                case 3: drawing->CurveTo(number(), number(), number(), number()); break;
                case 4: drawing->SetFillStyle(rng()); break;
                case 5: drawing->SetLineStyle(number(), rng(), rng() & 1, rng() & 6, rng() & 3, rng() & 3, number()); break;
                case 6: drawing->FinishPath(rng() & 1); break;
                case 7: {
                    GRect<float> b;
                    drawing->ComputeBounds(&b);
                    drawing->HitTest({number(), number()}, 1, nullptr);
                    break;
                }
                case 8: drawing->ClearLineStyle(); break;
                default: {
                    const float s = number();
                    // The matrix uses one random scale for both x and y, which may be zero, huge
                    // or non-finite.
                    drawing->Display(&context, GMatrix2D(s, 0, number(), 0, s, number()), GmvColorTransform(), 0,
                                     false);
                }
            }
        }
        // Each round ends a frame so that replaced meshes are purged, and every fifth round clears
        // the shape.
        cache->FinishFrame();
        if (round % 5 == 4) drawing->Clear();
    }
}

}  // namespace
