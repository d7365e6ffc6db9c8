// Shape meshes, the mesh cache and shape display, drawn through the renderer on the
// recording device; point tests of shapes read from DefineShape tags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "movieplayer/core/GmvCharacter.h"
#include "movieplayer/image/GImage.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/load/GImageTextureHolder.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/render/RenderTestSupport.h"
#include "movieplayer/shape/GmvRenderSettingsState.h"
#include "movieplayer/shape/GmvScale9Mapping.h"
#include "movieplayer/shape/GmvShapeMesh.h"
#include "movieplayer/shape/GmvShapeMeshCache.h"
#include "movieplayer/shape/GmvShapeMeshProvider.h"
#include "movieplayer/shape/GmvShapePrepState.h"
#include "movieplayer/shape/GmvTessellationWorkspace.h"
#include "movieplayer/shape/ShapeTestSupport.h"

namespace {

using namespace shapetest;

swf::Shape SolidSquare(int32_t size = 2000, swf::Rgba color = {255, 0, 0, 255}) {
    swf::Shape s;
    s.fills = {swf::FillStyle::Solid(color)};
    s.records = Square(0, 0, size, 1);
    return s;
}

class ShapeMeshTest : public MeshContextTest {
protected:
    // The renderer is released first, while the device it was bound to in AttachRenderer still
    // exists; the device goes next and the base fixture's state last. Each step is guarded or does
    // nothing when no renderer was attached, so tests that never call AttachRenderer tear down the
    // same way.
    void TearDown() override {
        if (renderer) renderer->Release();
        dev.reset();
        MeshContextTest::TearDown();
    }
    // A renderer on a recording device, in a scene.
    void AttachRenderer() {
        // Creation takes the fixture's device lock, so deviceLock must outlive the renderer; it is
        // declared before dev and renderer, so it is destroyed after them.
        renderer = GRendererD3DxImpl::Create(&deviceLock);
        dev = std::make_unique<rendertest::TestDevice>();
        // A failed bind returns from this helper only, before any scene is begun or
        // context.Renderer is set.
        ASSERT_TRUE(renderer->SetDependentVideoMode(dev->device, &dev->params, 13, nullptr));
        dev->device->BeginScene();
        GmvViewFrame frame;
        frame.BufferWidth = frame.Width = 64;
        frame.BufferHeight = frame.Height = 32;
        // The 64 by 32 pixel frame shows the area 0..1280 by 0..640, so one pixel covers 20 units
        // in each direction (1280 / 64 = 640 / 32 = 20).
        renderer->StartDisplay(0, frame, 0, 1280, 0, 640);
        // Drops the calls made while setting up, so every count the tests take starts at the first
        // draw.
        dev->backend->ClearCalls();
        // Shapes drawn through the context reach the device only after this assignment.
        context.Renderer = renderer;
    }
    // Replaces the fixture's settings object. The old one is released and context.Settings is
    // pointed at the new one, since the context would otherwise still point at the released
    // object. On turns edge anti-aliasing on with every capability bit set; off clears the flags
    // and both capability words.
    void UseAntiAliasing(bool on) {
        settings->Release();
        settings = on ? new GmvRenderSettingsState(GmvRenderSettingsState::Flag_EdgeAA, 0xFFFFFFFFu, 0xFFFFFFFFu)
                      : new GmvRenderSettingsState(0u, 0u, 0u);
        context.Settings = settings;
    }
    // Draws a shape through its own Display with a uniform scale and no translation. alphaMul and
    // alphaAdd go into the colour transform's alpha row as M[3][0] and M[3][1]. No character is
    // passed.
    void DrawAt(GmvShape* shape, float scale, float alphaMul = 1.0f, float alphaAdd = 0.0f) {
        context.Matrix = GMatrix2D(scale, 0, 0, 0, scale, 0);
        context.ColorTransform.M[3][0] = alphaMul;
        context.ColorTransform.M[3][1] = alphaAdd;
        shape->Display(&context, nullptr);
    }
    // Counts the meshes the cache manager holds for this shape, including those DrawAt built
    // through Display.
    uint32_t Meshes(GmvShape* shape) const { return cache->GetManager()->CountMeshesOf(shape); }
    // Textures bound to stage 0 for drawing since the calls were last cleared.
    int BoundTextures() const {
        int n = 0;
        // A SetTexture(0, ...) call whose text mentions null unbinds the stage and is not counted.
        for (const std::string& c : dev->backend->CallsMatching({"SetTexture(0, "}))
            if (c.find("null") == std::string::npos) ++n;
        return n;
    }
    // A bitmap resource over a CPU image of the given size (its texture is made on first use).
    static GCountedRef<GmvBitmapResource> MakeBitmap(uint32_t width, uint32_t height) {
        // Each object is adopted so its count starts here; only the resource's reference leaves
        // the function.
        auto image = GCountedRef<GImage>::Adopt(new GImage(GImageBase::Format_Rgba32, width, height));
        auto holder = GCountedRef<GImageTextureHolder>::Adopt(new GImageHolder(image.Get(), false));
        return GCountedRef<GmvBitmapResource>::Adopt(new GmvBitmapResource(holder.Get()));
    }
    int Count(const char* prefix) const {
        // Without an attached renderer there is no device, and the answer is 0.
        return dev ? int(dev->backend->CallsMatching({prefix}).size()) : 0;
    }
    // Triangle-list draws on the device (the renderer draws small lists from its own
    // buffer, larger ones indexed) and the triangles they drew.
    std::pair<int, int> TriangleDraws() const {
        std::pair<int, int> n{0, 0};
        for (const std::string& c : dev->backend->CallsMatching({"DrawPrimitive(TRIANGLELIST", "DrawIndexedPrimitive(TRIANGLELIST"})) {
            ++n.first;
            // The triangle count is the number after the last space of each recorded call;
            // std::stoi throws if that text is not a number.
            n.second += std::stoi(c.substr(c.rfind(' ') + 1));
        }
        return n;
    }

    // One line style over a path of the given records after a move to the origin.
    GmvRecordShapeWithStyles* LineShape(swf::LineStyle line, std::vector<swf::ShapeRecord> path) {
        swf::Shape s;
        s.lines = {line};
        // The style record leaves both fill arguments empty and passes 1 as the line argument, the
        // only style in s.lines. The move to the origin starts the path that the given records
        // continue.
        s.records = {swf::ShapeRecord::Style(std::nullopt, std::nullopt, 1), swf::ShapeRecord::Move(0, 0)};
        s.records.insert(s.records.end(), path.begin(), path.end());
        return LoadShape(ShapeTag(1, 3, s));
    }
    // Tessellates straight into a caller-owned mesh, bypassing the cache, then draws it with the
    // shape's own fill and line styles. A failed ASSERT here returns from this helper only, not
    // from the calling test.
    void DrawStrokes(GmvShapeMesh* mesh, GmvRecordShapeWithStyles* shape) {
        shape->Tessellate(mesh, 15, &context, shape->GetStrokeExtent());
        ASSERT_EQ(mesh->GetStrokeCount(), 1u);
        GmvShapeDisplayFrame frame;
        frame.Context = &context;
        shape->GetStyles(&frame.Fills, &frame.FillCount, &frame.Lines, &frame.LineCount);
        mesh->Draw(frame, false);
    }

    // deviceLock is declared first so it is destroyed last, after TearDown has released the
    // renderer created with it.
    QelThreadLock deviceLock;
    std::unique_ptr<rendertest::TestDevice> dev;
    GRendererD3DxImpl* renderer = nullptr;
};

TEST_F(ShapeMeshTest, RenderSettingsDefaultsAndRenderer) {
    // A state made from flags and explicit capability words rather than a renderer. The
    // expectations pin its starting values: curve tolerance 1.0, stroke threshold 1.2, and the
    // given word kept as Caps1.
    GmvRenderSettingsState loaderState(0x10, 0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_EQ(loaderState.GetStateType(), uint32_t(State_RendererBinding));
    EXPECT_FLOAT_EQ(loaderState.CurveTolerance, 1.0f);
    EXPECT_FLOAT_EQ(loaderState.StrokeThreshold, 1.2f);
    EXPECT_EQ(loaderState.Caps1, 0xFFFFFFFFu);
    AttachRenderer();
    // A state built from a live renderer copies the renderer's capability bits into Caps1 and its
    // vertex formats into Caps2. It is reference counted, so it is made on the heap and released
    // at the end.
    auto* state = new GmvRenderSettingsState(renderer, 0x10);
    GRenderCapabilities caps;
    renderer->QueryCapabilities(&caps);
    EXPECT_EQ(state->Caps1, caps.CapBits);
    EXPECT_EQ(state->Caps2, caps.VertexFormats);
    const int32_t before = renderer->GetRefCount();
    state->SetRenderer(renderer);  // itself: stays alive and counted once
    EXPECT_EQ(renderer->GetRefCount(), before);
    // Detaching the renderer also zeroes both capability words, so a state without a renderer
    // reports no capabilities.
    state->SetRenderer(nullptr);
    EXPECT_EQ(state->Caps1, 0u);
    EXPECT_EQ(state->Caps2, 0u);
    EXPECT_EQ(state->GetRenderer(), nullptr);
    state->Release();
}

TEST_F(ShapeMeshTest, CoordScaleFitsSixteenBits) {
    struct Case {
        GRect<float> bounds;
        float stroke;
        float scale;
    } cases[] = {
        {{0, 0, 0.005f, -0.005f}, 40, 1.0f},
        {{0, 0, 2000, 2000}, 20, 32766.0f / 4000.0f},
        {{-30000, 0, 100, 100}, 2000, 32766.0f / (30000.0f + 4070.0f)},
    };
    // Each case sets the scale on a fresh mesh. The expected scales divide 32766, one below the
    // largest signed 16-bit value, by an extent taken from the case's bounds and stroke. The
    // near-empty first case keeps a scale of 1.
    for (const Case& c : cases) {
        GmvShapeMesh mesh(20, 15, true, 0);
        mesh.SetCoordScale(c.bounds, c.stroke);
        EXPECT_FLOAT_EQ(mesh.CoordScale, c.scale);
        // CoordScaleInv must stay the reciprocal of CoordScale in every case.
        EXPECT_FLOAT_EQ(mesh.CoordScaleInv * mesh.CoordScale, 1.0f);
    }
}

TEST_F(ShapeMeshTest, SolidSquareIsOneFillMeshDrawnAsIndexedTriangles) {
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 3, SolidSquare()));
    ASSERT_NE(shape, nullptr);
    AttachRenderer();
    // Display builds the mesh through the cache on first use and draws it at once.
    DrawAt(shape, 1.0f);
    ASSERT_EQ(Meshes(shape), 1u);
    GmvShapeMesh* mesh = cache->GetManager()->Find(shape, nullptr, 0, nullptr, 0);
    EXPECT_EQ(mesh, nullptr);  // another key
    // One triangle-list draw of two triangles: the square split along a diagonal.
    EXPECT_EQ(TriangleDraws(), std::make_pair(1, 2));
}

TEST_F(ShapeMeshTest, MeshOfSolidSquare) {
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 3, SolidSquare()));
    ASSERT_NE(shape, nullptr);
    // Tessellating into a stack mesh bypasses the cache, and no renderer is attached in this test.
    GmvShapeMesh mesh(20, 15, true, 0);
    shape->Tessellate(&mesh, 15, &context, shape->GetStrokeExtent());
    ASSERT_EQ(mesh.GetFillMeshCount(), 1u);
    EXPECT_EQ(mesh.GetFillMesh(0).Styles[0], 0);
    // Six indices are the square's two triangles; style index 0 is the shape's single fill.
    EXPECT_EQ(mesh.GetFillMesh(0).GetIndexCount(), 6u);
    ASSERT_EQ(mesh.GetEntryCount(), 1u);
    EXPECT_EQ(mesh.GetEntry(0).FillMeshes, 1);
    // Format type 1 is the one used here without anti-aliasing; types 3 and 4 appear in the tests
    // below once edge anti-aliasing is on.
    EXPECT_EQ(mesh.GetVertices().GetFormat().Type, 1u);
    EXPECT_EQ(mesh.GetStrokeCount(), 0u);
}

TEST_F(ShapeMeshTest, EdgeAntiAliasedSquareIsColouredVerticesWithAFringe) {
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 3, SolidSquare()));
    ASSERT_NE(shape, nullptr);
    UseAntiAliasing(true);
    AttachRenderer();
    // The mesh is constructed in place in a block of the global heap. At the end it must be
    // destroyed explicitly before the block is freed, in that order.
    void* block = GMemoryHeap::GetGlobalHeap()->Alloc(sizeof(GmvShapeMesh));
    auto* mesh = new (block) GmvShapeMesh(20, 15, false, 0);
    shape->Tessellate(mesh, 15, &context, shape->GetStrokeExtent());
    EXPECT_EQ(mesh->HasEdgeAA, 1);
    EXPECT_EQ(mesh->GetVertices().GetFormat().Type, 3u);
    ASSERT_EQ(mesh->GetFillMeshCount(), 1u);
    const GmvFillMesh& fill = mesh->GetFillMesh(0);
    EXPECT_EQ(fill.VertexColored, 1);
    // Two inner triangles and a band of two along each of the four sides.
    EXPECT_EQ(fill.GetIndexCount() / 3, 2u + 4u * 2u);
    const GVertexAccessor* acc = mesh->GetVertices().GetFormat().Accessor;
    // Counts vertices by alpha. Four opaque and four transparent vertices, eight in all, form the
    // inner square and its fading border. Every vertex must keep the same colour bits.
    uint32_t clear = 0, opaque = 0;
    for (uint32_t i = 0; i < mesh->GetVertices().GetCount(); ++i) {
        const uint32_t c = acc->GetColor(mesh->GetVertices().At(i));
        EXPECT_EQ(c & 0xFFFFFF, 0x0000FFu);  // red with red and blue exchanged
        (c >> 24 ? opaque : clear) += 1;
    }
    EXPECT_EQ(opaque, 4u);
    EXPECT_EQ(clear, 4u);
    GmvShapeDisplayFrame frame;
    frame.Context = &context;
    shape->GetStyles(&frame.Fills, &frame.FillCount, &frame.Lines, &frame.LineCount);
    mesh->Draw(frame, false);
    // Drawing sends every triangle of the fill mesh, ten here, and nothing else since the calls
    // were last cleared.
    EXPECT_EQ(TriangleDraws().second, int(fill.GetIndexCount() / 3));
    mesh->~GmvShapeMesh();
    GMemoryHeap::FreeBlock(block);
}

TEST_F(ShapeMeshTest, GroupPastSixteenBitsIsDroppedWithOneError) {
    auto* log = new RecordingLog;
    context.Log = log;
    // 17,000 separate squares: 68,000 vertices in one group.
    GmvFlattenedShape flat;
    // 130 squares per row at a pitch of 30, each 10 wide. 17000 squares need 131 rows and give 4 ×
    // 17000 = 68000 vertices, more than 16-bit indices can address.
    for (int i = 0; i < 17000; ++i) {
        const float x = float(i % 130) * 30, y = float(i / 130) * 30;
        flat.BeginPathAt(-1, 0, -1, x, y);
        flat.LineTo(x + 10, y);
        flat.LineTo(x + 10, y + 10);
        flat.LineTo(x, y + 10);
        flat.ClosePath();
    }
    GmvShapeMesh mesh(20, 15, true, 0);
    // Builds the same oversized group twice. Both groups are dropped and counted, no vertex of
    // either is kept, and the log gets a single error for the two drops.
    mesh.BuildGroup(flat, nullptr, 0, &context, settings);
    mesh.BuildGroup(flat, nullptr, 0, &context, settings);
    EXPECT_EQ(mesh.GetDroppedGroups(), 2u);
    EXPECT_EQ(mesh.GetVertices().GetCount(), 0u);
    EXPECT_EQ(log->Count(LogKind_Error), 1u) << log->All();
    // The log is detached from the context before it is released, so the context keeps no pointer
    // to it.
    context.Log = nullptr;
    log->Release();
}

TEST_F(ShapeMeshTest, GradientAndBitmapFillsByCapabilities) {
    const swf::FillStyle gradient =
        swf::FillStyle::Gradient(0x10, swf::Matrix{}, {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 255}}});
    // 20 << 16 is 20 in the 16.16 fixed point of SWF matrices, applied on both axes.
    const swf::FillStyle bitmap = swf::FillStyle::Bitmap(0x41, 5, swf::Matrix::Scale(20 << 16, 20 << 16));
    struct Case {
        uint32_t caps1, caps2;
        bool edgeAA;
        uint32_t format;
        int32_t mode;
    } cases[] = {
        {0x100 | 0x200, 0x10, true, 4, 1},  // fringed, a texture blend over coloured vertices
        {0x100 | 0x200, 0, true, 3, 0},     // no factor format: one coloured mesh
        {0x100, 0x10, false, 1, 0},         // no fringe for gradients
        {0, 0, false, 1, 0},
    };
    // Every fill runs against every case, 2 × 4 = 8 runs. Each run loads the shape afresh and gets
    // a new settings object, with the previous one released first.
    std::vector<std::pair<swf::FillStyle, Case>> runs;
    for (const swf::FillStyle& f : {gradient, bitmap})
        for (const Case& k : cases) runs.push_back({f, k});
    for (const auto& [fill, c] : runs) {
        SCOPED_TRACE(fill.type == 0x41 ? "bitmap" : "gradient");
        swf::Shape sh;
        sh.fills = {fill};
        sh.records = Square(0, 0, 2000, 1);
        GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 3, sh));
        ASSERT_NE(shape, nullptr);
        settings->Release();
        settings = new GmvRenderSettingsState(GmvRenderSettingsState::Flag_EdgeAA, c.caps1, c.caps2);
        context.Settings = settings;
        GmvShapeMesh mesh(20, 15, false, 0);
        shape->Tessellate(&mesh, 15, &context, shape->GetStrokeExtent());
        // The caps1 value labels each failure, since the scoped trace names only the fill kind.
        EXPECT_EQ(mesh.HasEdgeAA, c.edgeAA ? 1 : 0) << c.caps1;
        EXPECT_EQ(mesh.GetVertices().GetFormat().Type, c.format) << c.caps1;
        ASSERT_GE(mesh.GetFillMeshCount(), 1u);
        EXPECT_EQ(mesh.GetFillMesh(0).Mode, c.mode) << c.caps1;
        // Mode 1, the texture blended over coloured vertices, must keep the square's fill as its
        // first style.
        if (c.mode == 1) {
            EXPECT_EQ(mesh.GetFillMesh(0).Styles[0], 0);
        }
    }
}

TEST_F(ShapeMeshTest, TwoGradientsMeetInTwoTextureBlends) {
    const swf::FillStyle a = swf::FillStyle::Gradient(0x10, swf::Matrix{}, {{0, {255, 0, 0, 255}}});
    const swf::FillStyle b = swf::FillStyle::Gradient(0x12, swf::Matrix{}, {{0, {0, 255, 0, 255}}});
    swf::Shape sh;
    sh.fills = {a, b};
    // Two squares side by side: the shared edge has fill 1 on one side and 2 on the other.
    sh.records = {swf::ShapeRecord::Style(std::nullopt, 1, std::nullopt), swf::ShapeRecord::Move(0, 0),
                  swf::ShapeRecord::Line(1000, 0), swf::ShapeRecord::Style(2, 1, std::nullopt),
                  swf::ShapeRecord::Line(0, 1000), swf::ShapeRecord::Style(0, 1, std::nullopt),
                  swf::ShapeRecord::Line(-1000, 0), swf::ShapeRecord::Line(0, -1000),
                  swf::ShapeRecord::Style(0, 2, std::nullopt), swf::ShapeRecord::Move(1000, 0),
                  swf::ShapeRecord::Line(1000, 0), swf::ShapeRecord::Line(0, 1000), swf::ShapeRecord::Line(-1000, 0)};
    // The left square is drawn in four sides, with its right side also carrying fill 2 as its
    // other fill. The right square starts at (1000, 0) and takes only three sides. Its fourth,
    // from (1000, 1000) back to (1000, 0), is that shared edge already drawn.
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 3, sh));
    ASSERT_NE(shape, nullptr);
    settings->Release();
    // 0x300 is 0x100 | 0x200. With caps2 0x10 this is the first, fringed row of the table in
    // GradientAndBitmapFillsByCapabilities.
    settings = new GmvRenderSettingsState(GmvRenderSettingsState::Flag_EdgeAA, 0x300, 0x10);
    context.Settings = settings;
    GmvShapeMesh mesh(20, 15, false, 0);
    shape->Tessellate(&mesh, 15, &context, shape->GetStrokeExtent());
    ASSERT_EQ(mesh.HasEdgeAA, 1);
    bool blend = false;
    for (uint32_t i = 0; i < mesh.GetFillMeshCount(); ++i) {
        const GmvFillMesh& f = mesh.GetFillMesh(i);
        // Mode 3 marks a fill mesh blending two styles; only those meshes are inspected, and at
        // least one must exist.
        if (f.Mode != 3) continue;
        blend = true;
        EXPECT_EQ(f.StyleCount, 2);
        const GVertexAccessor* acc = mesh.GetVertices().GetFormat().Accessor;
        for (size_t k = 0; k < f.Indices.GetSize(); ++k) {
            // In a two-style blend, each vertex's low 24 factor bits must be either all set or all
            // clear, never a mix.
            const uint32_t bits = acc->GetFactors(mesh.GetVertices().At(f.Indices[k])) & 0xFFFFFF;
            EXPECT_TRUE(bits == 0xFFFFFF || bits == 0) << std::hex << bits;
        }
    }
    EXPECT_TRUE(blend);
}

TEST_F(ShapeMeshTest, ScaleClasses) {
    struct Case {
        bool aa;
        float a, b;
        uint32_t meshes;
    } cases[] = {
        {true, 1.0f, 1.3f, 2}, {true, 1.3f, 1.6f, 1}, {false, 0.5f, 2.0f - 1e-3f, 1},
        {false, 0.5f, 1.0f, 1}, {false, 1.9f, 2.1f, 2},
    };
    // Each case loads the square again, draws it at two scales and counts its meshes: one means
    // both scales fell in the same class, two that they did not. With anti-aliasing the cases put
    // a class boundary between 1.0 and 1.3. Without it they put one between 1.9 and 2.1, and none
    // from 0.5 to just under 2.0.
    for (const Case& c : cases) {
        GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 3, SolidSquare()));
        ASSERT_NE(shape, nullptr);
        UseAntiAliasing(c.aa);
        DrawAt(shape, c.a);
        DrawAt(shape, c.b);
        EXPECT_EQ(Meshes(shape), c.meshes) << c.aa << " " << c.a << " " << c.b;
    }
}

TEST_F(ShapeMeshTest, InvisibleShapeBuildsNothingAndAlphaAddHasItsKey) {
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 3, SolidSquare()));
    ASSERT_NE(shape, nullptr);
    // An alpha multiplier and add of 0 make the shape invisible: no mesh is built and the
    // tessellation workspace is never used.
    DrawAt(shape, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(Meshes(shape), 0u);
    EXPECT_EQ(cache->GetWorkspace()->UseCount, 0u);
    // An alpha add of 5 with a zero multiplier still shows the shape, so a mesh is built.
    DrawAt(shape, 1.0f, 0.0f, 5.0f);
    EXPECT_EQ(Meshes(shape), 1u);
    // The default colour transform needs a mesh of its own, which brings the count to 2.
    DrawAt(shape, 1.0f);
    EXPECT_EQ(Meshes(shape), 2u);
}

TEST_F(ShapeMeshTest, SecondFrameAtTheSameScaleTessellatesNothing) {
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 3, SolidSquare()));
    ASSERT_NE(shape, nullptr);
    AttachRenderer();
    DrawAt(shape, 1.0f);
    // FinishFrame closes the frame, so the second draw happens in a new one.
    cache->FinishFrame();
    const uint32_t uses = cache->GetWorkspace()->UseCount;
    dev->backend->ClearCalls();
    DrawAt(shape, 1.0f);
    cache->FinishFrame();
    // An unchanged workspace use count shows the second frame reused the cached mesh without
    // tessellating.
    EXPECT_EQ(cache->GetWorkspace()->UseCount, uses);
    EXPECT_EQ(TriangleDraws(), std::make_pair(1, 2));
    EXPECT_EQ(cache->GetManager()->GetMeshCount(), 1u);
}

TEST_F(ShapeMeshTest, StaticMeshIsDrawnWhileItsAntiAliasingMatches) {
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 3, SolidSquare()));
    ASSERT_NE(shape, nullptr);
    UseAntiAliasing(false);
    // Precomputing at scale 1 without anti-aliasing builds the shape's static mesh outside the
    // cache.
    shape->PrecomputeMeshRecords(1.0f, settings);
    const GmvShapeMesh* built = shape->GetStaticMesh();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->HasEdgeAA, 0);
    shape->PrecomputeMeshRecords(2.0f, settings);  // built once
    EXPECT_EQ(shape->GetStaticMesh(), built);
    AttachRenderer();
    // Drawn at scale 3, far from the scale it was built at, the static mesh is still used. The
    // cache gets no mesh and the device gets one draw of two triangles.
    DrawAt(shape, 3.0f);
    EXPECT_EQ(Meshes(shape), 0u);
    EXPECT_EQ(TriangleDraws(), std::make_pair(1, 2));
    // With anti-aliasing the display wants another mesh: the cache builds it.
    UseAntiAliasing(true);
    DrawAt(shape, 1.0f);
    EXPECT_EQ(Meshes(shape), 1u);
    // Detaching drops the static mesh as well as the cache's records.
    shape->DetachMeshes();
    EXPECT_EQ(shape->GetStaticMesh(), nullptr);
}

TEST_F(ShapeMeshTest, DetachedShapeMeshesGoAtTheNextPurge) {
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 3, SolidSquare()));
    ASSERT_NE(shape, nullptr);
    DrawAt(shape, 1.0f);
    // Scales 1 and 4 land in different classes, so the cache holds two meshes.
    DrawAt(shape, 4.0f);
    GmvShapeMeshCache* m = cache->GetManager();
    EXPECT_EQ(m->GetMeshCount(), 2u);
    // Detaching unlinks the shape from its meshes at once. The meshes stay in the cache until
    // PurgeOrphans frees them.
    shape->DetachMeshes();
    EXPECT_EQ(Meshes(shape), 0u);
    EXPECT_EQ(m->GetMeshCount(), 2u);
    m->PurgeOrphans();
    EXPECT_EQ(m->GetMeshCount(), 0u);
    // The shape can be drawn again afterwards and builds a fresh mesh.
    DrawAt(shape, 1.0f);
    EXPECT_EQ(Meshes(shape), 1u);
}

// A mesh padded to `bytes` in the cache heap.
GmvShapeMesh* BigMesh(GmvShapeMeshCache* m, size_t bytes) {
    // bytes only sets the mesh's three-byte key, high byte first: 1 gives {0, 0, 1} and 258 gives
    // {0, 1, 2}, so different values make distinct keys. The mesh is placed in the cache's heap; a
    // failed allocation returns null.
    void* p = m->GetHeap()->Alloc(sizeof(GmvShapeMesh));
    auto* mesh = p ? new (p) GmvShapeMesh(20, 15, true, 0) : nullptr;
    if (mesh) {
        const uint8_t key[3] = {uint8_t(bytes >> 16), uint8_t(bytes >> 8), uint8_t(bytes)};
        mesh->SetKey(0, key, 3, nullptr);
    }
    return mesh;
}

TEST_F(ShapeMeshTest, EvictionStopsAtAMeshInUseAndTheLimitRisesThenFalls) {
    GmvShapeMeshCache* m = cache->GetManager();
    GMemoryHeap* heap = m->GetHeap();
    // The heap's limit starts at the cache's default budget.
    EXPECT_EQ(heap->Engine().GetLimit(), size_t(GmvShapeMeshCache::kDefaultLimit));
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 3, SolidSquare()));
    ASSERT_NE(shape, nullptr);
    GmvShapeMesh* drawn = BigMesh(m, 1);
    ASSERT_TRUE(m->Add(shape, drawn));
    // After EndFrame the mesh belongs to a finished frame; setting InUse then keeps the cache from
    // evicting it.
    m->EndFrame();
    drawn->InUse = 1;
    // Allocations far past the budget: nothing can go, so the limit rises.
    std::vector<void*> blocks;
    // Twelve blocks of 1 MiB each. With the only mesh held in use nothing can be evicted, so the
    // heap raises its limit and every allocation succeeds.
    for (int i = 0; i < 12; ++i) blocks.push_back(heap->Alloc(1 << 20));
    for (void* b : blocks) EXPECT_NE(b, nullptr);
    EXPECT_GT(heap->Engine().GetLimit(), size_t(GmvShapeMeshCache::kDefaultLimit));
    EXPECT_EQ(m->GetMeshCount(), 1u);
    EXPECT_EQ(m->GetEvictedCount(), 0u);
    const size_t raised = heap->Engine().GetLimit();
    for (void* b : blocks) GMemoryHeap::FreeBlock(b);
    // Back toward the budget by whole segments, never below it.
    EXPECT_LT(heap->Engine().GetLimit(), raised);
    EXPECT_GE(heap->Engine().GetLimit(), size_t(GmvShapeMeshCache::kDefaultLimit));
    // Once the blocks are freed the limit falls back, staying at or above the default and below
    // default + 2 MiB.
    EXPECT_LT(heap->Engine().GetLimit(), size_t(GmvShapeMeshCache::kDefaultLimit) + (2u << 20));
    // InUse is cleared again before the test ends.
    drawn->InUse = 0;
}

TEST_F(ShapeMeshTest, LeastRecentlyUsedMeshIsEvictedNotOneOfThisFrame) {
    GmvShapeMeshCache* m = cache->GetManager();
    GMemoryHeap* heap = m->GetHeap();
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 3, SolidSquare()));
    ASSERT_NE(shape, nullptr);
    ASSERT_TRUE(m->Add(shape, BigMesh(m, 1)));
    // Key {0, 0, 1} now belongs to a finished frame, while key {0, 0, 2} is added in the current
    // one.
    m->EndFrame();
    ASSERT_TRUE(m->Add(shape, BigMesh(m, 2)));  // this frame's
    std::vector<void*> blocks;
    for (int i = 0; i < 12; ++i) blocks.push_back(heap->Alloc(1 << 20));
    // The 12 MiB of blocks force exactly one eviction, and it takes the older mesh.
    EXPECT_EQ(m->GetEvictedCount(), 1u);
    // The shape keeps its record for the mesh of this frame.
    EXPECT_EQ(Meshes(shape), 1u);
    for (void* b : blocks) GMemoryHeap::FreeBlock(b);
}

TEST_F(ShapeMeshTest, AddWhoseAllocationEvictsTheShapesOnlyMeshKeepsItsRecord) {
    GmvShapeMeshCache* m = cache->GetManager();
    GMemoryHeap* heap = m->GetHeap();
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 3, SolidSquare()));
    // A second shape, released at the end, whose only role is to own cache entries.
    auto* other = new GmvPackedShapeWithStyles();
    ASSERT_NE(shape, nullptr);
    // The shape's one mesh is the least recently used; another shape fills the node block.
    ASSERT_TRUE(m->Add(shape, BigMesh(m, 1)));
    // kBlockEntries - 1 entries for the other shape, keyed from 101 up. Together with the shape's
    // own entry they make kBlockEntries.
    for (uint32_t i = 1; i < GmvShapeMeshCache::kBlockEntries; ++i) ASSERT_TRUE(m->Add(other, BigMesh(m, 100 + i)));
    m->EndFrame();
    // The second mesh is allocated before the heap is filled, so adding it later needs memory only
    // for the cache's next node block.
    GmvShapeMesh* second = BigMesh(m, 2);
    // Fill the segments so that the next node block needs a new one past the limit.
    heap->SetLimit(64u << 20);
    std::vector<void*> filler;
    // Allocates 2048-byte blocks until fewer than 4096 bytes stay free in the heap's segments. The
    // limit is then pinned to the footprint, so any new segment goes past it and forces an
    // eviction.
    while (heap->GetFootprint() - heap->GetUsedSpace() >= 4096) {
        filler.push_back(heap->Alloc(2048));
        ASSERT_NE(filler.back(), nullptr);
    }
    heap->SetLimit(heap->GetFootprint());
    // The add still succeeds. The eviction it triggers takes the shape's older mesh, yet the shape
    // keeps its cache record and ends with one mesh, the new one.
    ASSERT_TRUE(m->Add(shape, second));
    EXPECT_GE(m->GetEvictedCount(), 1u);
    EXPECT_NE(shape->CacheRecord, nullptr);
    EXPECT_EQ(Meshes(shape), 1u);
    // Clean-up: the filler blocks are freed, the other shape is detached and released, and the
    // orphaned meshes are purged.
    for (void* b : filler) GMemoryHeap::FreeBlock(b);
    other->DetachMeshes();
    other->Release();
    m->PurgeOrphans();
}

TEST_F(ShapeMeshTest, WidthZeroLineDrawsAsStrips) {
    swf::Shape s;
    s.lines = {swf::LineStyle{0, {0, 0, 255, 255}}};
    s.records = {swf::ShapeRecord::Style(std::nullopt, std::nullopt, 1), swf::ShapeRecord::Move(0, 0),
                 swf::ShapeRecord::Line(1000, 0), swf::ShapeRecord::Line(0, 1000)};
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 3, s));
    ASSERT_NE(shape, nullptr);
    AttachRenderer();
    DrawAt(shape, 1.0f);
    // Width zero draws both segments as a single line-strip call; the recorded calls are printed
    // on failure.
    EXPECT_EQ(Count("DrawPrimitive(LINESTRIP"), 1) << ::testing::PrintToString(dev->backend->Calls());
}

TEST_F(ShapeMeshTest, TranslucentWideLineGoesThroughTheOutline) {
    swf::Shape s;
    s.lines = {swf::LineStyle{400, {0, 0, 255, 128}}};
    // The third segment, from (1000, 1000) to (1000, -1000), crosses the first at (1000, 0), so
    // the stroke overlaps itself.
    s.records = {swf::ShapeRecord::Style(std::nullopt, std::nullopt, 1), swf::ShapeRecord::Move(0, 0),
                 swf::ShapeRecord::Line(2000, 0), swf::ShapeRecord::Line(-1000, 1000), swf::ShapeRecord::Line(0, -2000)};
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 3, s));
    ASSERT_NE(shape, nullptr);
    AttachRenderer();
    // This draw through the cache also reaches the device and is one of the three triangle draws
    // checked at the end.
    DrawAt(shape, 1.0f);
    GmvShapeMesh mesh(20, 15, true, 0);
    shape->Tessellate(&mesh, 15, &context, shape->GetStrokeExtent());
    ASSERT_EQ(mesh.GetStrokeCount(), 1u);
    GmvShapeDisplayFrame frame;
    frame.Context = &context;
    // The fills go into a local pointer, so frame.Fills keeps its default value.
    const GmvShapeFillStyle* fills;
    shape->GetStyles(&fills, &frame.FillCount, &frame.Lines, &frame.LineCount);
    // Halving alpha in the frame, on top of the line's own alpha of 128, makes the draw build an
    // outline: Built is set and Direct is 0.
    frame.ColorTransform.M[3][0] = 0.5f;
    mesh.Draw(frame, false);
    GmvStrokeMesh& stroke = mesh.GetStroke(0);
    ASSERT_NE(stroke.Built, nullptr);
    EXPECT_GT(stroke.Built->GetIndexCount(), 0u);
    EXPECT_EQ(stroke.Direct, 0);
    // Redrawn at the same width: the built stroke is kept.
    const uint32_t uses = cache->GetWorkspace()->UseCount;
    const GmvFillMesh* built = stroke.Built;
    mesh.Draw(frame, false);
    EXPECT_EQ(stroke.Built, built);
    EXPECT_EQ(cache->GetWorkspace()->UseCount, uses);
    // Three draws of the same triangle count: the DrawAt above and the two mesh.Draw calls.
    EXPECT_EQ(TriangleDraws().first, 3);
    EXPECT_EQ(TriangleDraws().second, 3 * int(stroke.Built->GetIndexCount() / 3));
}

TEST_F(ShapeMeshTest, TranslucentWideLineOutlineGetsAFringeWithAntiAliasing) {
    GmvRecordShapeWithStyles* shape =
        LineShape({400, {0, 0, 255, 128}}, {swf::ShapeRecord::Line(2000, 0), swf::ShapeRecord::Line(-1000, 1000),
                                             swf::ShapeRecord::Line(0, -2000)});
    ASSERT_NE(shape, nullptr);
    UseAntiAliasing(true);
    AttachRenderer();
    GmvShapeMesh mesh(20, 15, false, 0);
    // With edge anti-aliasing the outline is built with a fringe, in the stroke's own vertices of
    // format type 3.
    DrawStrokes(&mesh, shape);
    const GmvStrokeMesh& stroke = mesh.GetStroke(0);
    EXPECT_EQ(stroke.Direct, 0);
    EXPECT_EQ(stroke.BuiltWithAA, 1);
    ASSERT_EQ(stroke.Vertices.GetFormat().Type, 3u);
    // The line's own alpha inside, a transparent border outside: the whole outline is one
    // fill, so the overlap at the crossing is not blended twice.
    ASSERT_NE(stroke.Built, nullptr);
    uint32_t clear = 0, inside = 0;
    const GVertexAccessor* acc = stroke.Vertices.GetFormat().Accessor;
    // Every index of the outline is checked. The colour bits stay the line's, and alpha is either
    // 0 on the border or 128, the line's own alpha, inside; no other value passes.
    for (size_t i = 0; i < stroke.Built->Indices.GetSize(); ++i) {
        const uint32_t c = acc->GetColor(stroke.Vertices.At(stroke.Built->Indices[i]));
        EXPECT_EQ(c & 0xFFFFFF, 0xFF0000u);
        clear += (c >> 24) == 0;
        inside += (c >> 24) == 128;
    }
    EXPECT_GT(clear, 0u);
    EXPECT_GT(inside, 0u);
    EXPECT_EQ(clear + inside, stroke.Built->Indices.GetSize());
    EXPECT_GT(TriangleDraws().second, 0);
}

TEST_F(ShapeMeshTest, OpaqueLineGoesStraightThroughTheAntiAliasedStroker) {
    GmvRecordShapeWithStyles* shape =
        LineShape({100, {0, 0, 255, 255}}, {swf::ShapeRecord::Line(2000, 0), swf::ShapeRecord::Line(0, 2000)});
    ASSERT_NE(shape, nullptr);
    UseAntiAliasing(true);
    AttachRenderer();
    GmvShapeMesh mesh(20, 15, false, 0);
    DrawStrokes(&mesh, shape);
    GmvStrokeMesh& stroke = mesh.GetStroke(0);
    // At full alpha the stroke is drawn directly, with no outline, yet still gets an anti-aliased
    // fringe whose outer vertices are transparent.
    EXPECT_EQ(stroke.Direct, 1);
    EXPECT_EQ(stroke.BuiltWithAA, 1);
    ASSERT_EQ(stroke.Vertices.GetFormat().Type, 3u);
    uint32_t clear = 0;
    const GVertexAccessor* acc = stroke.Vertices.GetFormat().Accessor;
    for (uint32_t i = 0; i < stroke.Vertices.GetCount(); ++i) {
        const uint32_t c = acc->GetColor(stroke.Vertices.At(i));
        EXPECT_EQ(c & 0xFFFFFF, 0xFF0000u);  // blue with red and blue exchanged
        clear += (c >> 24) == 0;
    }
    EXPECT_GT(clear, 0u);
    EXPECT_GT(TriangleDraws().second, 0);
}

TEST_F(ShapeMeshTest, TexturedStrokeFollowsTheRenderersFactorSupport) {
    // A mesh that uses factors asks its strokes for them too; a renderer without factor
    // blending either loses the anti-aliasing (capability 0x1000) or the factors.
    struct Case {
        uint32_t caps1, caps2;
        uint8_t aa;
        uint32_t format;
    } cases[] = {
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1, 4},
        {0xFFFFFFFFu, 0xFFFFFFEFu, 0, 1},
        {0xFFFFEFFFu, 0xFFFFFFEFu, 1, 3},
    };
    GmvRecordShapeWithStyles* shape =
        LineShape({100, {0, 0, 255, 255}}, {swf::ShapeRecord::Line(2000, 0), swf::ShapeRecord::Line(0, 2000)});
    ASSERT_NE(shape, nullptr);
    AttachRenderer();
    // All bits set gives fringe and factors (format 4, textured). Clearing bit 0x10 of caps2 drops
    // the fringe and leaves plain format 1. Also clearing 0x1000 of caps1 keeps the fringe, with
    // coloured vertices of format 3 and no texture.
    for (const Case& c : cases) {
        settings->Release();
        settings = new GmvRenderSettingsState(GmvRenderSettingsState::Flag_EdgeAA, c.caps1, c.caps2);
        context.Settings = settings;
        GmvShapeMesh mesh(20, 15, false, 0);
        // TexturedAA is set before tessellating, so the strokes are asked for factors too.
        mesh.TexturedAA = 1;
        DrawStrokes(&mesh, shape);
        const GmvStrokeMesh& stroke = mesh.GetStroke(0);
        EXPECT_EQ(stroke.BuiltWithAA, c.aa) << std::hex << c.caps1 << " " << c.caps2;
        EXPECT_EQ(stroke.Vertices.GetFormat().Type, c.format) << std::hex << c.caps1 << " " << c.caps2;
        // Textured is set only with factor format 4.
        EXPECT_EQ(stroke.Textured, c.format == 4 ? 1 : 0);
        if (c.format == 4) {
            // The fringe fades through the factor, the colour stays opaque.
            const GVertexAccessor* acc = stroke.Vertices.GetFormat().Accessor;
            for (uint32_t i = 0; i < stroke.Vertices.GetCount(); ++i)
                EXPECT_EQ(acc->GetColor(stroke.Vertices.At(i)) >> 24, 0xFFu);
        }
    }
}

TEST_F(ShapeMeshTest, PointTests) {
    // A 2000-twip square with a hole, a square filled on both sides at x 3000, a 10-twip
    // line at y 5000 and a second group square.
    swf::Shape s;
    s.fills = {swf::FillStyle::Solid({255, 0, 0, 255}), swf::FillStyle::Solid({0, 255, 0, 255})};
    s.lines = {swf::LineStyle{10, {0, 0, 0, 255}}};
    // The outer square, then inside it a 1000-unit square from (500, 500) that makes the hole. The
    // next records add the double-filled square and the line.
    s.records = Square(0, 0, 2000, 1);
    for (const auto& r : Square(500, 500, 1000, 1)) s.records.push_back(r);
    s.records.push_back(swf::ShapeRecord::Style(1, 2, std::nullopt));
    s.records.push_back(swf::ShapeRecord::Move(3000, 0));
    for (auto r : {swf::ShapeRecord::Line(1000, 0), swf::ShapeRecord::Line(0, 1000), swf::ShapeRecord::Line(-1000, 0),
                   swf::ShapeRecord::Line(0, -1000)})
        s.records.push_back(r);
    // Passes 0 for both fill arguments and line style 1 for the 2000-unit line at y 5000.
    s.records.push_back(swf::ShapeRecord::Style(0, 0, 1));
    s.records.push_back(swf::ShapeRecord::Move(0, 5000));
    s.records.push_back(swf::ShapeRecord::Line(2000, 0));
    // The tag gives explicit bounds of 0 to 6000 on both axes, which the first two cases test.
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 4, s, {0, 6000, 0, 6000}));
    ASSERT_NE(shape, nullptr);
    struct Case {
        float x, y;
        bool outline, hit;
    } cases[] = {
        {6000, 6000, false, true},  // the right edge of the bounds is inside them
        {6000.5f, 10, false, false},
        {100, 100, true, true},
        {1000, 1000, true, false},  // the hole
        {3500, 500, true, false},   // fills on both sides add no crossing
        {1000, 5008, true, true},   // the 10-twip line is tested 20 wide
        {1000, 5015, true, false},
    };
    // With outline false only the bounds count, so (6000, 6000) hits with no fill or line there.
    // With outline true the line at y 5000 is tested 10 to each side. y 5008 is 8 away and hits; y
    // 5015 is 15 away and misses.
    for (const Case& c : cases)
        EXPECT_EQ(shape->DefPointTest({c.x, c.y}, c.outline, nullptr), c.hit) << c.x << "," << c.y;
}

TEST_F(ShapeMeshTest, FirstGroupHitWinsOverLaterGroups) {
    swf::Shape s;
    s.fills = {swf::FillStyle::Solid({255, 0, 0, 255})};
    s.records = Square(0, 0, 1000, 1);
    // A record with newStyles and a fresh fill list starts a second style group. The next record
    // picks its fill 1 and moves to (5000, 5000) for a 100-unit square.
    swf::ShapeRecord group;
    group.newStyles = true;
    group.fills = {swf::FillStyle::Solid({0, 0, 255, 255})};
    s.records.push_back(group);
    swf::ShapeRecord start = swf::ShapeRecord::Style(std::nullopt, 1, std::nullopt);
    start.hasMove = true;
    start.moveX = 5000;
    start.moveY = 5000;
    s.records.push_back(start);
    for (auto r : {swf::ShapeRecord::Line(100, 0), swf::ShapeRecord::Line(0, 100), swf::ShapeRecord::Line(-100, 0),
                   swf::ShapeRecord::Line(0, -100)})
        s.records.push_back(r);
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 3, s, {0, 6000, 0, 6000}));
    ASSERT_NE(shape, nullptr);
    // The test expects a hit in the first group's square and in the second's, and a miss between
    // them.
    EXPECT_TRUE(shape->DefPointTest({500, 500}, true, nullptr));
    EXPECT_TRUE(shape->DefPointTest({5050, 5050}, true, nullptr));
    EXPECT_FALSE(shape->DefPointTest({3000, 3000}, true, nullptr));
    GmvShapeMesh mesh(20, 15, true, 0);
    shape->Tessellate(&mesh, 15, &context, shape->GetStrokeExtent());
    // Tessellation keeps the two groups apart, one entry each.
    EXPECT_EQ(mesh.GetEntryCount(), 2u);
}

TEST_F(ShapeMeshTest, CurveCrossingCountsOnce) {
    // Control point above both ends: split at the extreme.
    const float curve[6] = {0, 0, 500, -1000, 1000, 0};
    EXPECT_FALSE(GmvCurveCrossing(curve, 2000, -100));  // both halves cross: no parity change
    EXPECT_FALSE(GmvCurveCrossing(curve, -100, -100));
    // x 300 lies between the two crossings, while 2000 and -100 lie outside both, so only the
    // result at 300 differs.
    EXPECT_TRUE(GmvCurveCrossing(curve, 300, -100) != GmvCurveCrossing(curve, 2000, -100));
    // A straight curve along x 0 from y 0 to 1000. The point at x 10 counts its crossing and the
    // point at x -10 does not, so the counted ray runs toward smaller x.
    const float straightish[6] = {0, 0, 0, 500, 0, 1000};
    EXPECT_TRUE(GmvCurveCrossing(straightish, 10, 500));
    EXPECT_FALSE(GmvCurveCrossing(straightish, -10, 500));
}

}  // namespace

namespace {

using Mapping = GmvScale9Mapping;

// Grid x, y, width, height; the clip's bounds 0..100 unless given.
GCountedRef<Mapping> MakeMapping(GRect<float> grid, GMatrix2D clip, GRect<float> bounds = {0, 0, 100, 100}) {
    // ComputeCells runs before any mapping leaves this helper, so every test below gets mappings
    // with their cells set.
    auto m = GCountedRef<Mapping>::Adopt(new Mapping(grid, clip, GMatrix2D(), 1.0f, bounds));
    m->ComputeCells();
    return m;
}

// x of a mapped point in the clip's parent space (after the clip's matrix).
float ClipX(const Mapping& m, const GMatrix2D& clip, float x, float y) {
    // MapPoint works in the shape's space; the clip's matrix then takes the point to the parent
    // space the expectations use.
    GPoint<float> p = m.MapPoint({x, y}), out;
    clip.Transform(&out, p);
    return out.x;
}

TEST_F(ShapeMeshTest, Scale9ClipScaledByTwoKeepsItsLeftColumn) {
    // The grid splits x into columns 0..10, 10..90 and 90..100.
    const GMatrix2D clip(2, 0, 0, 0, 1, 0);
    auto m = MakeMapping({10, 10, 80, 80}, clip);
    EXPECT_TRUE(m->IsTranslationOnly());
    // After the clip's doubling the left column keeps its width of 10, so x 0..10 maps to 0..10 in
    // the parent.
    EXPECT_NEAR(ClipX(*m, clip, 0, 50), 0, 1e-3);
    EXPECT_NEAR(ClipX(*m, clip, 10, 50), 10, 1e-3);  // 10 units wide after the clip's scale
    EXPECT_NEAR(ClipX(*m, clip, 5, 50), 5, 1e-3);
    // The 80-unit centre takes 200 - 10 - 10 = 180 of the doubled width, so x 50 maps to 10 + 40 ×
    // 180 / 80 = 100.
    EXPECT_NEAR(ClipX(*m, clip, 50, 50), 100, 1e-3);  // the centre takes the rest
    EXPECT_NEAR(ClipX(*m, clip, 100, 50), 200, 1e-3);
    // MapRect ends the left column at 5 in shape space, which the clip doubles to 10.
    const GRect<float> r = m->MapRect({0, 0, 10, 10});
    EXPECT_NEAR(r.right * 2, 10, 1e-3);
}

TEST_F(ShapeMeshTest, Scale9MarginsWiderThanTheClipShrink) {
    const GMatrix2D clip(0.5f, 0, 0, 0, 1, 0);
    // Margins of 40 each add up to 80, but the clip halves the 100-unit width to 50, so the
    // margins cannot keep their size.
    auto m = MakeMapping({40, 40, 20, 20}, clip);
    const float w = ClipX(*m, clip, 100, 50) - ClipX(*m, clip, 0, 50);
    const float left = ClipX(*m, clip, 40, 50) - ClipX(*m, clip, 0, 50);
    const float right = ClipX(*m, clip, 100, 50) - ClipX(*m, clip, 60, 50);
    EXPECT_NEAR(w, 50, 1e-3);
    EXPECT_NEAR(left / w, 0.8f / 1.65f, 1e-4);
    EXPECT_NEAR(right / w, 0.8f / 1.65f, 1e-4);
    // Both margins shrink to the same share and leave some width for the centre.
    EXPECT_LT(left + right, w);
}

TEST_F(ShapeMeshTest, Scale9BoundsReachPastTheGridAndGridLinesAreCentre) {
    auto m = MakeMapping({10, 10, 80, 80}, GMatrix2D(), {10, 10, 90, 90});
    // Each edge of the given bounds, 10..90, is pushed out by 0.1.
    EXPECT_FLOAT_EQ(m->GetBounds().left, 9.9f);
    EXPECT_FLOAT_EQ(m->GetBounds().top, 9.9f);
    EXPECT_FLOAT_EQ(m->GetBounds().right, 90.1f);
    EXPECT_FLOAT_EQ(m->GetBounds().bottom, 90.1f);
    // In these cases 4 is the middle, 3 the middle left and 8 the bottom right. Points on a grid
    // line go to the centre cell 4; 9.99 falls left of the grid and (90.01, 95) below and right of
    // it.
    EXPECT_EQ(m->CellOf({10, 10}), 4);
    EXPECT_EQ(m->CellOf({90, 50}), 4);
    EXPECT_EQ(m->CellOf({9.99f, 50}), 3);
    EXPECT_EQ(m->CellOf({90.01f, 95}), 8);
}

TEST_F(ShapeMeshTest, Scale9FillEntriesGrowEmptyAndGetMatrices) {
    auto m = MakeMapping({10, 10, 80, 80}, GMatrix2D(2, 0, 0, 0, 2, 0));
    // New fill entries start with an empty x range, X1 = 1e30 above X2 = -1e30, and an identity
    // matrix.
    ASSERT_TRUE(m->ResizeFillEntries(5));
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(m->GetFillEntry(i).X1, 1e30f);
        EXPECT_FLOAT_EQ(m->GetFillEntry(i).X2, -1e30f);
        EXPECT_TRUE(m->GetFillEntry(i).Matrix.M[0][0] == 1 && m->GetFillEntry(i).Matrix.M[1][1] == 1);
    }
    GmvFlattenedShape paths;
    paths.BeginPathAt(-1, 1, -1, 0, 0);
    paths.LineTo(100, 0);
    paths.LineTo(100, 100);
    paths.ClosePath();
    GmvShapeFillStyle fills[2];
    fills[1].SetType(GmvShapeFillStyle::Type_Linear);
    // Only fill 1, a linear gradient, gets an x range from the triangle, reaching 100; the solid
    // fill 0 keeps its empty range.
    m->SetFillBounds(paths, fills, 2);
    EXPECT_FLOAT_EQ(m->GetFillEntry(1).X2, 100);
    EXPECT_FLOAT_EQ(m->GetFillEntry(0).X2, -1e30f);  // solid: no entry
    // Matrices are computed after the bounds. Entry 1's matrix then takes (100, 100) to the same
    // place MapPoint does.
    m->ComputeFillMatrices();
    GPoint<float> p;
    m->GetFillEntry(1).Matrix.Transform(&p, {100, 100});
    const GPoint<float> q = m->MapPoint({100, 100});
    EXPECT_NEAR(p.x, q.x, 1e-3);
    EXPECT_NEAR(p.y, q.y, 1e-3);
    uint8_t key1[Mapping::kKeyLength], key2[Mapping::kKeyLength];
    // Keys for fill 1 under clip x scales 2 and 3 must differ somewhere in their kKeyLength bytes.
    m->WriteKey(key1, 1);
    auto other = MakeMapping({10, 10, 80, 80}, GMatrix2D(3, 0, 0, 0, 2, 0));
    other->WriteKey(key2, 1);
    EXPECT_NE(std::memcmp(key1, key2, sizeof key1), 0);
}

TEST_F(ShapeMeshTest, ShapeInsideAGridIsKeyedByItsMappingAndTestedThroughIt) {
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 3, SolidSquare(100)));
    ASSERT_NE(shape, nullptr);
    GmvShapeDefinition def(shape);
    shape->AddRef();
    // The character passed to Display and to DefPointTest below.
    GmvPlainCharacter character(&def, nullptr, 1);
    // The clip doubles in x; its grid keeps a 10-twip left column.
    const GMatrix2D clip(2, 0, 0, 0, 1, 0);
    auto mapping = MakeMapping({10, 10, 80, 80}, clip);
    context.Scale9 = mapping.Get();
    // With context.Scale9 set, the second Display finds the mesh keyed by the mapping instead of
    // building another.
    shape->Display(&context, &character);
    EXPECT_EQ(Meshes(shape), 1u);
    shape->Display(&context, &character);
    EXPECT_EQ(Meshes(shape), 1u);  // found under the long key
    // Another mapping for the same character: the old mesh is stale and goes.
    auto wider = MakeMapping({10, 10, 80, 80}, GMatrix2D(3, 0, 0, 0, 1, 0));
    context.Scale9 = wider.Get();
    // A different mapping for the same character replaces the old mesh, so the count stays at 1.
    shape->Display(&context, &character);
    EXPECT_EQ(Meshes(shape), 1u);
    // Point tests against the mapped square: x 95 lies in the right column.
    EXPECT_TRUE(shape->DefPointTest(mapping->MapPoint({95, 50}), true, &character, mapping.Get()));
    EXPECT_FALSE(shape->DefPointTest({-5, 50}, true, &character, mapping.Get()));
    // Clears the mapping so later draws through the context use no grid.
    context.Scale9 = nullptr;
}

TEST_F(ShapeMeshTest, BitmapInsideAGridIsNineTexturedQuads) {
    AttachRenderer();
    auto m = MakeMapping({10, 10, 80, 80}, GMatrix2D(2, 0, 0, 0, 2, 0));
    GmvScale9ImageFill fill;
    // The full 100-unit rectangle at 20 units per pixel covers all 9 cells, with u running from 0
    // in the first to 1 in the last.
    m->BuildImageCells(&fill, {0, 0, 100, 100}, 20.0f, 0);
    ASSERT_EQ(fill.PieceCount, 9u);
    EXPECT_FLOAT_EQ(fill.Pieces[0].U0, 0.0f);
    EXPECT_FLOAT_EQ(fill.Pieces[8].U1, 1.0f);
    GmvScale9ImageFill part;
    // The rectangle 0..50 by 0..5 stays in the top row (y 0..10). It covers the left column 0..10
    // and part of the centre 10..90, which makes 2 pieces.
    m->BuildImageCells(&part, {0, 0, 50, 5}, 20.0f, 0);
    EXPECT_EQ(part.PieceCount, 2u);  // the top row's left and centre cells
    GRenderTexture* texture = renderer->NewTexture();
    GImage image(GImageBase::Format_Rgba32, 256, 256);
    ASSERT_TRUE(texture->InitTexture(&image, 0));
    dev->backend->ClearCalls();
    // The drawn area uses 0..128 of the 256-texel texture, so a u of 1 becomes 128 / 256 = 0.5.
    // Nine quads of two triangles each make 18.
    m->DrawImageCells(renderer, &fill, texture, {0, 0, 128, 128}, 256, 256, GMatrix2D());
    EXPECT_FLOAT_EQ(fill.Pieces[8].U1, 0.5f);  // converted into the texture once
    EXPECT_EQ(fill.Texture, texture);
    EXPECT_EQ(TriangleDraws().second, 18);
    texture->Release();
}

TEST_F(ShapeMeshTest, GradientAndBitmapFillsDrawWithTheirTextures) {
    AttachRenderer();
    // A bitmap rectangle over a held image, and a gradient square drawn by a script (its
    // image is made when it is first drawn).
    GCountedRef<GmvBitmapResource> image = MakeBitmap(16, 8);
    auto bitmap = GCountedRef<GmvPackedShapeWithStyles>::Adopt(new GmvPackedShapeWithStyles());
    // A rectangle of 16 by 8 pixels over the image.
    ASSERT_TRUE(bitmap->SetBitmapRect(image.Get(), 16, 8, true));
    auto drawing = GCountedRef<GmvShapeMeshProvider>::Adopt(new GmvShapeMeshProvider());
    auto gradient = GCountedRef<GmvGradientDef>::Adopt(new GmvGradientDef(0x10, 2, false));
    gradient->Stop(0) = {0, 0xFFFF0000u};
    gradient->Stop(1) = {255, 0xFF0000FFu};
    // The gradient runs red to blue over two stops, placed by a 0.1 scale moved by 1000 on each
    // axis. The lines below outline a 2000-unit square.
    drawing->SetComplexFill(0x10, gradient.Get(), GMatrix2D(0.1f, 0, 1000, 0, 0.1f, 1000));
    drawing->MoveTo(0, 0);
    drawing->LineTo(2000, 0);
    drawing->LineTo(2000, 2000);
    drawing->LineTo(0, 2000);
    ASSERT_TRUE(drawing->FinishPath(false));
    struct Case {
        const char* name;
        uint32_t flags, caps1, caps2;
    } cases[] = {
        {"no anti-aliasing: the fill's texture", 0, 0, 0},
        {"fringed: the texture blended by the vertices' factors", GmvRenderSettingsState::Flag_EdgeAA, 0x300, 0x10},
        {"fringed without factors: coloured vertices", GmvRenderSettingsState::Flag_EdgeAA, 0x300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case drops both shapes' meshes and purges them, so the draws below build anew under
        // the case's settings.
        bitmap->DetachMeshes();
        drawing->GetShape()->DetachMeshes();
        cache->GetManager()->PurgeOrphans();
        settings->Release();
        settings = new GmvRenderSettingsState(c.flags, c.caps1, c.caps2);
        context.Settings = settings;
        // With no flags the fill's texture is expected to be bound. With edge anti-aliasing it is
        // bound only when caps2 is non-zero; otherwise coloured vertices are drawn.
        const bool textured = c.caps2 != 0 || c.flags == 0;
        dev->backend->ClearCalls();
        DrawAt(bitmap.Get(), 1.0f);
        EXPECT_EQ(BoundTextures() > 0, textured) << "bitmap";
        EXPECT_GE(TriangleDraws().second, 2);
        dev->backend->ClearCalls();
        drawing->Display(&context, GMatrix2D(), GmvColorTransform(), 0, false);
        EXPECT_EQ(BoundTextures() > 0, textured) << "gradient";
    }
    // The gradient fill keeps the image made for it.
    const GmvShapeFillStyle& fill = drawing->GetShape()->Fills[0];
    // Kind 0 with a resource: the fill holds the image made for the gradient, whose type code is
    // 0x100 | Use_Gradient.
    ASSERT_EQ(fill.Image.Kind, 0u);
    GmvResource* made = fill.Image.Resource;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetResourceTypeCode(), 0x100u | GmvBitmapResource::Use_Gradient);
    // A draw at scale 3 after the cases keeps that same resource instead of making another.
    context.Matrix = GMatrix2D(3, 0, 0, 0, 3, 0);
    drawing->Display(&context, GMatrix2D(), GmvColorTransform(), 0, false);
    EXPECT_EQ(fill.Image.Resource, made);
}

TEST_F(ShapeMeshTest, FillTextureMatricesAndFillsWithoutImages) {
    AttachRenderer();
    GCountedRef<GmvBitmapResource> image = MakeBitmap(16, 8);
    GmvShapeFillStyle bitmap;
    // A repeating bitmap over the 16 by 8 image with an identity matrix.
    bitmap.SetBitmap(GmvShapeFillStyle::Type_RepeatBitmap, image.Get(), GMatrix2D());
    // A sub-image's place in the texture moves its texture coordinates.
    auto sub = GCountedRef<GmvSubImageResource>::Adopt(new GmvSubImageResource(image.Get(), {8, 4, 16, 8}));
    GmvShapeFillStyle region;
    region.SetBitmap(GmvShapeFillStyle::Type_ClippedBitmap, sub.Get(), GMatrix2D());
    struct Case {
        const char* name;
        const GmvShapeFillStyle* fill;
        float scale;
        GPoint<float> point, uv;
        int wrap;
    } cases[] = {
        {"a pixel is 20 twips", &bitmap, 1.0f, {160, 80}, {0.5f, 0.5f}, GmvTextureFill::Wrap_Repeat},
        {"stored vertices scaled by 4", &bitmap, 0.25f, {640, 320}, {0.5f, 0.5f}, GmvTextureFill::Wrap_Repeat},
        {"a region from the texture's middle", &region, 1.0f, {0, 0}, {0.5f, 0.5f}, GmvTextureFill::Wrap_Clamp},
    };
    // (160, 80) is 8 and 4 pixels at 20 units each, half of 16 and 8, which gives (0.5, 0.5). At
    // scale 0.25 the stored point is four times larger, 640 and 320, for the same texel. The
    // region's origin lands on texel (8, 4), again (0.5, 0.5).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GmvTextureFill t;
        ASSERT_TRUE(c.fill->GetTexture(&t, &context, c.scale, nullptr));
        EXPECT_NE(t.pTexture, nullptr);
        EXPECT_EQ(t.WrapMode, c.wrap);
        GPoint<float> uv;
        t.TextureMatrix.Transform(&uv, c.point);
        EXPECT_NEAR(uv.x, c.uv.x, 1e-5);
        EXPECT_NEAR(uv.y, c.uv.y, 1e-5);
    }
    // A binding entry with no binding to resolve it, and a solid fill: no texture; drawn with
    // a colour rather than a texture left from an earlier fill.
    GmvShapeFillStyle unbound;
    // A clipped-bitmap fill whose image is a binding entry, Kind 3, with nothing to resolve it.
    unbound.SetType(GmvShapeFillStyle::Type_ClippedBitmap);
    unbound.Image.Kind = 3;
    GmvShapeFillStyle solid;
    solid.Color = 0xFF00FF00u;
    GmvTextureFill t;
    EXPECT_FALSE(unbound.GetTexture(&t, &context, 1.0f, nullptr));
    EXPECT_FALSE(solid.GetTexture(&t, &context, 1.0f, nullptr));
    bitmap.Apply(&context, 1.0f, nullptr);
    unbound.Apply(&context, 1.0f, nullptr);
    GmvShapeFillStyle fills[] = {unbound};
    GmvShapeDisplayFrame frame;
    frame.Context = &context;
    frame.Fills = fills;
    frame.FillCount = 1;
    GmvShapeMesh mesh(20, 15, true, 0);
    GmvFlattenedShape square;
    // A 100-unit square for the unbound fill, built straight into a mesh of its own.
    square.BeginPathAt(0, -1, -1, 0, 0);
    square.LineTo(100, 0);
    square.LineTo(100, 100);
    square.LineTo(0, 100);
    square.ClosePath();
    mesh.BuildGroup(square, fills, 1, &context, settings);
    // Clears the calls from Apply above, so only this draw is counted: two triangles and no bound
    // texture.
    dev->backend->ClearCalls();
    mesh.Draw(frame, false);
    EXPECT_EQ(BoundTextures(), 0);
    EXPECT_EQ(TriangleDraws().second, 2);
}

TEST_F(ShapeMeshTest, CharacterWithoutAntiAliasingGetsAPlainMesh) {
    GmvRecordShapeWithStyles* shape = LoadShape(ShapeTag(1, 3, SolidSquare()));
    ASSERT_NE(shape, nullptr);
    UseAntiAliasing(true);
    GmvShapeDefinition def(shape);
    shape->AddRef();
    // Each pass uses a fresh character and empties the cache for the shape, so Find can only see
    // the mesh that pass built.
    for (bool off : {false, true}) {
        SCOPED_TRACE(off ? "switched off" : "anti-aliased");
        GmvPlainCharacter character(&def, nullptr, 1);
        // The settings ask for anti-aliasing; the character's own switch decides the result.
        character.SetNoEdgeAntiAlias(off);
        shape->DetachMeshes();
        cache->GetManager()->PurgeOrphans();
        shape->Display(&context, &character);
        const bool aa = !off;
        // A three-byte key: the anti-aliasing flag, then the scale class and tolerance class for
        // scale 1. Find must locate the displayed mesh under it.
        const uint8_t key[3] = {uint8_t(aa ? 1 : 0), uint8_t(Gmv_ScaleClass(1.0f, aa)), uint8_t(Gmv_ToleranceClass(1.0f))};
        GmvShapeMesh* mesh = cache->GetManager()->Find(shape, nullptr, 0, key, 3);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->HasEdgeAA, aa ? 1 : 0);
        EXPECT_EQ(mesh->NoEdgeAA, aa ? 0 : 1);
    }
}

TEST_F(ShapeMeshTest, BitmapRectangleInsideAGridIsDrawnAsNineQuads) {
    AttachRenderer();
    // The renderer skips quads of a few texels: the image is large enough for its corners.
    GCountedRef<GmvBitmapResource> image = MakeBitmap(256, 256);
    // Five pixels square: the clip's 100-twip content, its grid keeping 10-twip margins.
    auto bitmap = GCountedRef<GmvPackedShapeWithStyles>::Adopt(new GmvPackedShapeWithStyles());
    // 5 by 5 pixels at 20 units each makes a square 100 units across.
    ASSERT_TRUE(bitmap->SetBitmapRect(image.Get(), 5, 5, true));
    auto mapping = MakeMapping({10, 10, 80, 80}, GMatrix2D(2, 0, 0, 0, 2, 0));
    context.Scale9 = mapping.Get();
    GmvShapeMesh quads(20, 15, true, 0);
    // Tessellating with the mapping turns the bitmap group into a single nine-piece image fill and
    // no fill mesh.
    bitmap->Tessellate(&quads, 15, &context, 0, mapping.Get());
    ASSERT_EQ(quads.GetScale9FillCount(), 1u);
    EXPECT_EQ(quads.GetScale9Fill(0).PieceCount, 9u);
    EXPECT_EQ(quads.GetFillMeshCount(), 0u) << "the group is not tessellated";
    dev->backend->ClearCalls();
    DrawAt(bitmap.Get(), 1.0f);
    // The draw through Display sends nine quads, 18 triangles, with a texture bound.
    EXPECT_EQ(TriangleDraws().second, 18);
    EXPECT_GT(BoundTextures(), 0);

    // A turned image cannot be cut into axis-aligned quads: its triangles take the texture
    // through the grid's matrix for the fill.
    bitmap->Fills[0].Matrix = GMatrix2D(14.142f, -14.142f, 0, 14.142f, 14.142f, 0);
    // In a clip twice the content's size the grid moves the fill's far corner.
    auto larger = MakeMapping({10, 10, 80, 80}, GMatrix2D(2, 0, 0, 0, 2, 0), {0, 0, 200, 200});
    // The turned matrix's 14.142 is 20 × cos 45°, the same 20 units per pixel turned by 45
    // degrees. That fill is tessellated as an ordinary mesh, with one grid matrix for its texture.
    GmvShapeMesh turned(20, 15, true, 0);
    bitmap->Tessellate(&turned, 15, &context, 0, larger.Get());
    EXPECT_EQ(turned.GetScale9FillCount(), 0u);
    EXPECT_EQ(turned.GetFillMeshCount(), 1u);
    ASSERT_EQ(turned.GetScale9Matrices().GetSize(), 1u);
    const GMatrix2D& m = turned.GetScale9Matrices()[0];
    EXPECT_NEAR(m.M[0][0], 1.5f, 1e-3) << "the 10-twip part in the right column keeps its size";
    context.Scale9 = nullptr;
}

TEST_F(ShapeMeshTest, LoadTimeMeshStatePreparesShapesAsTheyAreRead) {
    struct Case {
        const char* name;
        bool withState, edgeAA;
    } cases[] = {
        {"no load-time mesh state", false, false},
        {"prepared plain", true, false},
        {"prepared with edge anti-aliasing", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new load harness per case, so no state carries over between cases.
        h = std::make_unique<LoadHarness>();
        // Only the prepared cases register the load-time state, with the case's anti-aliasing and
        // a factor of 2.0.
        if (c.withState)
            h->core->AssignState(State_DataKey26, GCountedRef<GmvShapePrepState>::Adopt(
                                                     new GmvShapePrepState(c.edgeAA, 2.0f)).Get());
        // A version 8 movie holding only the square's tag; character 1 is read back from the
        // loaded result.
        swf::Movie m = MovieOf(swf::Signature::FWS, {ShapeTag(1, 3, SolidSquare())});
        m.version = 8;
        GmvRecordShapeWithStyles* shape = Shape(h->Load(Build(m)), 1);
        ASSERT_NE(shape, nullptr);
        const GmvShapeMesh* mesh = shape->GetStaticMesh();
        ASSERT_EQ(mesh != nullptr, c.withState);
        if (!mesh) continue;
        // 10 and 7.5 equal 20 and 15, the first two arguments the other tests give GmvShapeMesh,
        // divided by the state's 2.0.
        EXPECT_FLOAT_EQ(mesh->PixelSize, 10.0f);
        EXPECT_FLOAT_EQ(mesh->Tolerance, 7.5f);
        EXPECT_EQ(mesh->HasEdgeAA, c.edgeAA ? 1 : 0);
        EXPECT_GE(mesh->GetFillMeshCount(), 1u);
    }
}

}  // namespace
