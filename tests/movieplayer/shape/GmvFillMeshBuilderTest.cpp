// The fill mesh builder's edge fringe: fringe vertices, bands and bridges, emission of
// coloured vertices, and a coverage comparison of anti-aliased meshes with their outlines.
#include "movieplayer/shape/GmvFillMeshBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/shape/GmvRenderSettingsState.h"
#include "movieplayer/shape/GmvShapeMesh.h"
#include "movieplayer/shape/GmvShapeStyles.h"
#include "movieplayer/shape/GmvTessellator.h"
#include "movieplayer/shape/GmvVertexArray.h"

namespace {

class FillMeshBuilderTest : public kerneltest::KernelTest {
protected:
    void TearDown() override {
        b.Release();  // its pages live in the heaps the kernel takes down
        KernelTest::TearDown();
    }
    uint32_t Fringes() const {
        uint32_t n = 0;
        for (uint32_t i = 0; i < b.GetVertexCount(); ++i) n += (b.GetVertex(i).Word & GmvFillMeshBuilder::Word_Fringe) != 0;
        return n;
    }
    GmvFillMeshBuilder b;
};

TEST_F(FillMeshBuilderTest, OneTriangleGetsThreeFringesAndThreeBands) {
    b.AddVertex(0, 0);
    b.AddVertex(100, 0);
    b.AddVertex(0, 100);
    b.AddTriangle(0, 1, 2, 0);
    b.GenerateEdgeFringe(-1.0f, 1);
    EXPECT_EQ(Fringes(), 3u);
    EXPECT_EQ(b.GetVertexCount(), 6u);  // three pulled corners, three outside
    EXPECT_EQ(b.GetOutputCount(), 1u + 3u * 2u);
    // Fringe vertices lie outside the triangle, pulled corners inside.
    for (uint32_t i = 0; i < b.GetVertexCount(); ++i) {
        const auto& v = b.GetVertex(i);
        const bool inside = v.X > 0 && v.Y > 0 && v.X + v.Y < 100;
        EXPECT_EQ(inside, !(v.Word & GmvFillMeshBuilder::Word_Fringe)) << v.X << "," << v.Y;
    }
}

TEST_F(FillMeshBuilderTest, NonNegativeWidthWritesNothing) {
    b.AddVertex(0, 0);
    b.AddVertex(100, 0);
    b.AddVertex(0, 100);
    b.AddTriangle(0, 1, 2, 0);
    b.GenerateEdgeFringe(0.0f, 1);
    EXPECT_EQ(b.GetOutputCount(), 0u);
}

TEST_F(FillMeshBuilderTest, SameStylesShareAnEdgeAndTwoStylesGetABridge) {
    for (uint32_t styleB : {0u, 1u}) {
        GmvFillMeshBuilder m;
        m.AddVertex(0, 0);
        m.AddVertex(100, 0);
        m.AddVertex(100, 100);
        m.AddVertex(0, 100);
        m.AddTriangle(0, 1, 2, 0);
        m.AddTriangle(0, 2, 3, styleB);
        m.GenerateEdgeFringe(-1.0f, 1);
        // Two triangles, four boundary bands of two, and for two styles the bridge of two
        // along the diagonal and the two fan closings at its ends.
        const uint32_t expected = styleB == 0 ? 2u + 8u : 2u + 8u + 2u + 2u;
        EXPECT_EQ(m.GetOutputCount(), expected) << styleB;
    }
}

// Coverage of the triangles of a builder (alpha 1 at solid vertices, 0 at fringe ones)
// sampled on a grid, against the exact area of a polygon.
double Coverage(const GmvFillMeshBuilder& m, float x, float y) {
    double best = 0;
    for (uint32_t t = 0; t < m.GetOutputCount(); ++t) {
        const auto& o = m.GetOutput(t);
        const auto &a = m.GetVertex(o.A), &b = m.GetVertex(o.B), &c = m.GetVertex(o.C);
        const double det = (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
        if (std::fabs(det) < 1e-9) continue;
        const double l1 = ((b.X - x) * (c.Y - y) - (b.Y - y) * (c.X - x)) / det;
        const double l2 = ((c.X - x) * (a.Y - y) - (c.Y - y) * (a.X - x)) / det;
        const double l3 = 1 - l1 - l2;
        if (l1 < -1e-6 || l2 < -1e-6 || l3 < -1e-6) continue;
        auto alpha = [](const GmvFillMeshBuilder::Vertex& v) {
            return (v.Word & GmvFillMeshBuilder::Word_Fringe) ? 0.0 : 1.0;
        };
        best = std::max(best, l1 * alpha(a) + l2 * alpha(b) + l3 * alpha(c));
    }
    return best;
}

TEST_F(FillMeshBuilderTest, CoverageMatchesTheOutline) {
    struct Case {
        std::vector<GPoint<float>> outline;
    } cases[] = {
        {{{0, 0}, {400, 0}, {400, 300}, {0, 300}}},
        {{{0, 0}, {400, 100}, {100, 400}}},
        {{{0, 0}, {400, 0}, {400, 400}, {200, 150}, {0, 400}}},
    };
    for (const Case& c : cases) {
        GmvFlattenedShape shape;
        shape.BeginPathAt(-1, 0, -1, c.outline[0].x, c.outline[0].y);
        for (size_t i = 1; i < c.outline.size(); ++i) shape.LineTo(c.outline[i].x, c.outline[i].y);
        shape.ClosePath();
        for (bool aa : {false, true}) {
            GmvTessellator tess;
            tess.Tessellate(shape, 1);
            GmvFillMeshBuilder m;
            const float width = 20.0f;
            m.Build(tess, nullptr, 0, aa ? -0.5f * width : 0.0f, 1, 0);
            if (!aa) {
                // Without a fringe the builder writes nothing: the plain triangles stand in.
                for (uint32_t p = 0; p < tess.GetPieceCount(); ++p) {
                    tess.TriangulatePiece(p);
                    for (uint32_t k = 0; k < tess.GetTriangleCount(); ++k) {
                        const auto& t = tess.GetTriangle(k);
                        m.AddTriangle(t.A, t.B, t.C, 0);
                    }
                }
                m.GenerateEdgeFringe(-1e-3f, 1);
            }
            // Every sample farther than the fringe from the outline is fully in or out.
            int checked = 0;
            for (float y = -50; y <= 450; y += 10) {
                for (float x = -50; x <= 450; x += 10) {
                    const bool inside = shape.HitTest(x, y, false);
                    double dist = 1e9;
                    for (size_t i = 0; i < c.outline.size(); ++i) {
                        const auto p = c.outline[i], q = c.outline[(i + 1) % c.outline.size()];
                        const double dx = q.x - p.x, dy = q.y - p.y;
                        double t = ((x - p.x) * dx + (y - p.y) * dy) / (dx * dx + dy * dy);
                        t = std::clamp(t, 0.0, 1.0);
                        dist = std::min(dist, std::hypot(x - (p.x + t * dx), y - (p.y + t * dy)));
                    }
                    if (dist <= width) continue;
                    EXPECT_NEAR(Coverage(m, x, y), inside ? 1.0 : 0.0, 1e-3) << x << "," << y << " aa " << aa;
                    ++checked;
                }
            }
            EXPECT_GT(checked, 100);
        }
    }
}

TEST_F(FillMeshBuilderTest, EmittedColoursSwapRedAndBlueAndFringesAreTransparent) {
    GmvShapeFillStyle fills[1];
    fills[0].Color = 0xFF112233;
    GmvFlattenedShape shape;
    shape.BeginPathAt(-1, 0, -1, 0, 0);
    shape.LineTo(100, 0);
    shape.LineTo(0, 100);
    shape.ClosePath();
    GmvTessellator tess;
    tess.Tessellate(shape, 1);
    b.Build(tess, fills, 1, -1.0f, 1, 0);
    GmvVertexArray out;
    out.Init(nullptr, 3, 0);
    GmvFillMesh mesh;
    b.EmitVertices(&out, &mesh, 1.0f);
    ASSERT_EQ(out.GetCount(), b.GetVertexCount());
    const GVertexAccessor* acc = out.GetFormat().Accessor;
    for (uint32_t i = 0; i < out.GetCount(); ++i) {
        const bool fringe = (b.GetVertex(i).Word & GmvFillMeshBuilder::Word_Fringe) != 0;
        EXPECT_EQ(acc->GetColor(out.At(i)), fringe ? 0x00332211u : 0xFF332211u);
    }
    EXPECT_EQ(mesh.GetIndexCount(), b.GetOutputCount() * 3);
    // A style count of 0: every style invalid, opaque white and transparent white.
    b.Build(tess, fills, 0, -1.0f, 1, 0);
    GmvVertexArray plain;
    plain.Init(nullptr, 3, 0);
    GmvFillMesh none;
    b.EmitVertices(&plain, &none, 1.0f);
    for (uint32_t i = 0; i < plain.GetCount(); ++i) {
        const bool fringe = (b.GetVertex(i).Word & GmvFillMeshBuilder::Word_Fringe) != 0;
        EXPECT_EQ(acc->GetColor(plain.At(i)), fringe ? 0x00FFFFFFu : 0xFFFFFFFFu);
    }
}

}  // namespace
