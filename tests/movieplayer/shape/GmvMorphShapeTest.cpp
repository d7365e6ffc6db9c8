// Morph shapes from DefineMorphShape and DefineMorphShape2: reading, pairing, interpolation
// at a ratio, display through the mesh cache, bounds and point tests, and damaged bodies.
#include "movieplayer/shape/GmvMorphShape.h"

#include <gtest/gtest.h>

#include <random>

#include "movieplayer/core/GmvCharacter.h"
#include "movieplayer/shape/GmvRenderSettingsState.h"
#include "movieplayer/shape/GmvScale9Mapping.h"
#include "movieplayer/shape/GmvShapeMesh.h"
#include "movieplayer/shape/GmvShapeMeshCache.h"
#include "movieplayer/shape/ShapeTestSupport.h"

namespace {

using namespace shapetest;
using swf::ShapeRecord;

// A character at a ratio, made from the contract's declarations.
class RatioCharacter : public GmvPlainCharacter {
public:
    // The ratio is set at construction, so each instance fixes the morph position that Display,
    // PointTest and the mesh cache see for it.
    RatioCharacter(GmvCharDefinition* def, float ratio) : GmvPlainCharacter(def, nullptr, 1) { SetRatio(ratio); }
};

// A closed rectangle path: a style change that sets no Fill0, the given Fill1 and an optional line
// style, then a move to the corner and four straight edges that return to it.
std::vector<ShapeRecord> Box(int32_t x, int32_t y, int32_t w, int32_t h, std::optional<uint32_t> fill,
                             std::optional<uint32_t> line = std::nullopt) {
    return {ShapeRecord::Style(std::nullopt, fill, line), ShapeRecord::Move(x, y), ShapeRecord::Line(w, 0),
            ShapeRecord::Line(0, h), ShapeRecord::Line(-w, 0), ShapeRecord::Line(0, -h)};
}

swf::MorphShapeTag SquareToWide(int version) {
    swf::MorphShapeTag m;
    m.id = 1;
    m.version = version;
    m.startBounds = {0, 1000, 0, 1000};
    m.endBounds = {0, 3000, 0, 1000};
    m.startEdgeBounds = m.startBounds;
    m.endEdgeBounds = m.endBounds;
    swf::MorphFillStyle f;
    f.startColor = {255, 0, 0, 255};
    f.endColor = {0, 0, 255, 255};
    m.fills = {f};
    swf::MorphLineStyle l;
    l.startWidth = 2;
    l.endWidth = 3;
    l.startColor = {0, 0, 0, 255};
    l.endColor = {200, 100, 0, 255};
    m.lines = {l};
    m.startEdges = Box(0, 0, 1000, 1000, 1, 1);
    m.endEdges = Box(0, 0, 3000, 1000, 1, 1);
    return m;
}

class MorphTest : public MeshContextTest {
protected:
    // Loads a movie holding only this tag and returns its definition, or nullptr when loading
    // fails, the id has no handle or the resource is not a morph definition.
    GmvMorphCharacterDef* LoadMorph(const swf::MorphShapeTag& m) {
        GmvMovieLoadData* d = Load({swf::DefineMorphShape(m)});
        GmvResourceHandle handle;
        if (!d || !d->GetResourceHandle(&handle, m.id)) return nullptr;
        return dynamic_cast<GmvMorphCharacterDef*>(handle.GetResource());
    }
};

TEST_F(MorphTest, BothTagsReadStylesAndPairPaths) {
    for (int version : {1, 2}) {
        GmvMorphCharacterDef* def = LoadMorph(SquareToWide(version));
        ASSERT_NE(def, nullptr) << version;
        ASSERT_EQ(def->GetStartFills().GetSize(), 1u);
        // Colours are packed with alpha in the top byte, then red, green and blue, so opaque red
        // reads 0xFFFF0000.
        EXPECT_EQ(def->GetStartFills()[0].Color, 0xFFFF0000u);
        EXPECT_EQ(def->GetEndFills()[0].Color, 0xFF0000FFu);
        ASSERT_EQ(def->GetStartLines().GetSize(), 1u);
        EXPECT_EQ(def->GetStartLines()[0].Width, 2);
        ASSERT_EQ(def->GetPathCount(), 1u);
        EXPECT_EQ(def->GetPath(0).EdgeCount, 4u);
        EXPECT_EQ(def->GetPath(0).Fill1, 1);
    }
}

TEST_F(MorphTest, RatiosInterpolateBoundsAndStyles) {
    GmvMorphCharacterDef* def = LoadMorph(SquareToWide(2));
    ASSERT_NE(def, nullptr);
    struct Case {
        float ratio, right;
        uint16_t width;
    } cases[] = {{0.0f, 1000, 2}, {0.5f, 2000, 3}, {1.0f, 3000, 3}};
    for (const Case& c : cases) {
        GRect<float> b;
        // GetBounds interpolates between the start and end bounds: at 0.5 the right edge is 1000 +
        // 0.5 * (3000 - 1000) = 2000, while the bottom stays 1000 at every ratio.
        def->GetBounds(&b, c.ratio);
        EXPECT_FLOAT_EQ(b.right, c.right) << c.ratio;
        EXPECT_FLOAT_EQ(b.bottom, 1000);
        RatioCharacter instance(def, c.ratio);
        // Display rebuilds the definition's current shape and styles for this instance's ratio,
        // which the next two checks read.
        def->Display(&context, &instance);
        EXPECT_FLOAT_EQ(def->GetShape()->Bounds.right, c.right);
        // 2 and 3 twips at 0.5 is 2.5, rounded to 3.
        EXPECT_EQ(def->GetCurrentLines()[0].Width, c.width) << c.ratio;
    }
    RatioCharacter mid(def, 0.5f);
    def->Display(&context, &mid);
    const uint32_t c = def->GetCurrentFills()[0].Color;
    // Halfway from red to blue, red and blue are each about 255 / 2 = 127.5, so 128 may be off by
    // one for rounding.
    EXPECT_EQ(c >> 24, 0xFFu);
    EXPECT_NEAR(int((c >> 16) & 0xFF), 128, 1);
    EXPECT_NEAR(int(c & 0xFF), 128, 1);
}

TEST_F(MorphTest, EachRatioHasItsMeshAndTheSameRatioShares) {
    GmvMorphCharacterDef* def = LoadMorph(SquareToWide(1));
    ASSERT_NE(def, nullptr);
    RatioCharacter a(def, 0.25f), b(def, 0.25f), c(def, 0.75f);
    // Meshes are cached per ratio: two instances at 0.25 share one mesh, and the one at 0.75 adds
    // a second.
    def->Display(&context, &a);
    def->Display(&context, &b);
    EXPECT_EQ(cache->GetManager()->CountMeshesOf(def->GetShape()), 1u);
    def->Display(&context, &c);
    EXPECT_EQ(cache->GetManager()->CountMeshesOf(def->GetShape()), 2u);
}

TEST_F(MorphTest, UnevenEdgeTotalsEndAndPathsSplit) {
    swf::MorphShapeTag m = SquareToWide(1);
    // A start path of 5 edges against end paths of 3 and 2.
    m.startEdges = {ShapeRecord::Style(std::nullopt, 1, std::nullopt), ShapeRecord::Move(0, 0),
                    ShapeRecord::Line(500, 0), ShapeRecord::Line(500, 0), ShapeRecord::Line(0, 1000),
                    ShapeRecord::Line(-1000, 0), ShapeRecord::Line(0, -1000)};
    m.endEdges = {ShapeRecord::Style(std::nullopt, 1, std::nullopt), ShapeRecord::Move(0, 0),
                  ShapeRecord::Line(1000, 0), ShapeRecord::Line(0, 1000), ShapeRecord::Line(-1000, 0),
                  ShapeRecord::Move(0, 1000), ShapeRecord::Line(0, -500), ShapeRecord::Line(0, -500)};
    GmvMorphCharacterDef* def = LoadMorph(m);
    ASSERT_NE(def, nullptr);
    // The 5-edge start path is split where the end side starts its second path, giving paths of 3
    // and 2 edges that pair one to one.
    ASSERT_EQ(def->GetPathCount(), 2u);
    EXPECT_EQ(def->GetPath(0).EdgeCount, 3u);
    EXPECT_EQ(def->GetPath(1).EdgeCount, 2u);

    // Uneven totals: 4 edges against 7; the rest of the longer side gets paths of its own.
    m.startEdges = Box(0, 0, 1000, 1000, 1);
    m.endEdges = Box(0, 0, 1000, 1000, 1);
    m.endEdges.push_back(ShapeRecord::Move(2000, 0));
    m.endEdges.push_back(ShapeRecord::Line(100, 0));
    m.endEdges.push_back(ShapeRecord::Line(0, 100));
    m.endEdges.push_back(ShapeRecord::Line(-100, 0));
    def = LoadMorph(m);
    ASSERT_NE(def, nullptr);
    uint32_t total = 0;
    for (uint32_t i = 0; i < def->GetPathCount(); ++i) total += def->GetPath(i).EdgeCount;
    EXPECT_EQ(total, 7u);
    RatioCharacter instance(def, 0.5f);
    def->Display(&context, &instance);
    // (500, 500) lies inside the square at both ends, so the interpolated shape must still contain
    // it.
    EXPECT_TRUE(def->PointTest({500, 500}, true, &instance));
}

TEST_F(MorphTest, TwoInstancesAtDifferentRatiosHitTestTheirOwnGeometry) {
    GmvMorphCharacterDef* def = LoadMorph(SquareToWide(2));
    ASSERT_NE(def, nullptr);
    RatioCharacter narrow(def, 0.0f), wide(def, 1.0f);
    def->Display(&context, &wide);
    def->Display(&context, &narrow);
    // The last display was the narrow one; the wide instance still tests its own shape.
    EXPECT_TRUE(def->PointTest({2500, 500}, true, &wide));
    EXPECT_FALSE(def->PointTest({2500, 500}, true, &narrow));
    EXPECT_TRUE(def->PointTest({500, 500}, true, &narrow));
    // With exact set to false only the bounds are tested: y = 1500 is below the 1000-twip bottom,
    // while (2900, 990) is just inside the corner.
    EXPECT_FALSE(def->PointTest({500, 1500}, false, &wide));
    EXPECT_TRUE(def->PointTest({2900, 990}, false, &wide));
}

TEST_F(MorphTest, InsideAGridTestsAndDrawsTheMappedShape) {
    // A 200-twip column at the left of a 2000-twip box, in a clip stretched three times wide
    // whose grid keeps the column's width: in the character's coordinates it narrows to a
    // third.
    swf::MorphShapeTag m = SquareToWide(1);
    m.startBounds = m.endBounds = m.startEdgeBounds = m.endEdgeBounds = {0, 200, 0, 2000};
    m.lines = {};
    m.startEdges = Box(0, 0, 200, 2000, 1);
    m.endEdges = Box(0, 0, 200, 2000, 1);
    GmvMorphCharacterDef* def = LoadMorph(m);
    ASSERT_NE(def, nullptr);
    RatioCharacter instance(def, 0.5f);
    auto grid = GCountedRef<GmvScale9Mapping>::Adopt(
        new GmvScale9Mapping({200, 200, 1600, 1600}, GMatrix2D(3, 0, 0, 0, 1, 0), GMatrix2D(), 1.0f, {0, 0, 2000, 2000}));
    grid->ComputeCells();
    struct Case {
        const char* name;
        GPoint<float> point;
        bool exact, withGrid, hit;
    } cases[] = {
        {"inside the kept column", {30, 1000}, true, true, true},
        {"past the kept column", {100, 1000}, true, true, false},
        {"past the kept column, bounds only", {100, 1000}, false, true, false},
        {"the same point without a grid", {100, 1000}, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With the grid the 200-twip column maps to 200 / 3, about 66.7 twips, so x = 30 hits and
        // x = 100 misses, in the bounds-only test too; without a grid x = 100 is inside the
        // 200-twip column.
        EXPECT_EQ(def->PointTest(c.point, c.exact, &instance, c.withGrid ? grid.Get() : nullptr), c.hit);
    }
    // Drawn inside the grid: one mesh a ratio under the grid's key, its points mapped.
    context.Scale9 = grid.Get();
    def->Display(&context, &instance);
    EXPECT_EQ(cache->GetManager()->CountMeshesOf(def->GetShape()), 1u);
    def->Display(&context, &instance);
    EXPECT_EQ(cache->GetManager()->CountMeshesOf(def->GetShape()), 1u);
    RatioCharacter other(def, 0.25f);
    def->Display(&context, &other);
    EXPECT_EQ(cache->GetManager()->CountMeshesOf(def->GetShape()), 2u);
    GmvShapeMesh mesh(20, 15, true, 0);
    def->Tessellate(&mesh, 15, &context, grid.Get());
    const GmvVertexArray& v = mesh.GetVertices();
    ASSERT_GT(v.GetCount(), 0u);
    float right = 0;
    for (uint32_t i = 0; i < v.GetCount(); ++i) {
        float x, y;
        v.GetFormat().Accessor->GetXY(v.At(i), &x, &y);
        // Vertex coordinates are stored scaled, so multiplying by CoordScaleInv brings x back to
        // twips before taking the maximum.
        right = std::max(right, x * mesh.CoordScaleInv);
    }
    // The rightmost mapped point should sit at the narrowed column edge, 200 / 3 twips, within one
    // twip.
    EXPECT_NEAR(right, 200.0f / 3.0f, 1.0f);
    // Cleared before the local grid reference goes out of scope, so the context does not keep
    // pointing at it.
    context.Scale9 = nullptr;
}

TEST_F(MorphTest, OffsetOutsideTheTagLeavesBothShapesEmptyWithAnError) {
    swf::MorphShapeTag m = SquareToWide(2);
    // An end edges offset far past the end of the tag body: reading gives up, leaves the
    // definition with no paths and logs an error naming the offset.
    m.offset = 0x7FFFFFF0u;
    GmvMorphCharacterDef* def = LoadMorph(m);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetPathCount(), 0u);
    EXPECT_NE(h->log->All().find("end edges offset"), std::string::npos) << h->log->All();
}

TEST_F(MorphTest, DamagedBodiesReadSafely) {
    // A fixed seed damages the bodies the same way on each run; the test passes as long as
    // loading, display, point tests and bounds run to completion on damaged data, whatever they
    // return.
    std::mt19937 rng(77);
    for (int version : {1, 2}) {
        swf::MorphShapeTag m = SquareToWide(version);
        swf::MorphFillStyle g;
        // An extra gradient fill, so damage can also land in gradient records.
        g.type = 0x12;
        g.startGradient = {{0, {255, 0, 0, 255}}, {255, {0, 255, 0, 255}}};
        g.endGradient = g.startGradient;
        m.fills.push_back(g);
        const swf::Tag tag = swf::DefineMorphShape(m);
        for (int round = 0; round < 150; ++round) {
            std::vector<uint8_t> body = tag.body;
            if (round % 3 == 0) {
                // Every third round truncates the body to a random length from 0 up to one byte
                // short of its full size.
                body.resize(rng() % body.size());
            } else {
                // Other rounds flip four random bits, never in the first two bytes, which hold the
                // character id, so the lookup of id 1 can still reach the damaged body.
                for (int k = 0; k < 4; ++k) body[2 + rng() % (body.size() - 2)] ^= uint8_t(1u << (rng() % 8));
            }
            GmvMovieLoadData* d = Load({swf::RawTag(tag.code, body)});
            GmvResourceHandle handle;
            if (!d || !d->GetResourceHandle(&handle, 1)) continue;
            auto* def = dynamic_cast<GmvMorphCharacterDef*>(handle.GetResource());
            if (!def) continue;
            // A ratio between 0 and 1 in steps of 1/99.
            RatioCharacter instance(def, float(rng() % 100) / 99.0f);
            def->Display(&context, &instance);
            def->PointTest({500, 500}, true, &instance);
            GRect<float> b;
            def->GetBounds(&b, 0.3f);
        }
    }
}

}  // namespace
