// Movies drawn by DrawFrame through the renderer on the OpenGL backend (Mesa's software
// rasteriser, no window): a 64-pixel stage shown one movie pixel per screen pixel over black,
// compared with the pixels each movie's geometry gives. The anti-aliased fringe of every edge
// (one pixel either side) is left out of the comparison.
#include <memory>
#include <string>
#include <vector>

#include "movieplayer/core/GmvButtonInstance.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/render/GRendererD3DxImpl.h"
#include "movieplayer/shape/GmvRenderSettingsState.h"
#include "movieplayer/shape/GmvShapeMeshCache.h"
#include "support/GlScreenshot.h"
#include "swf/Bitmaps.h"

namespace {

using namespace coretest;

constexpr uint32_t kSize = 64;
constexpr uint32_t kBlack = 0xFF000000, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

// A box in pixels and its colour.
struct PixelBox {
    int x0, y0, x1, y1;
    uint32_t argb;
};

// A filled rectangle path of a fill style, in twips.
std::vector<swf::ShapeRecord> RectPath(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t fill) {
    return {swf::ShapeRecord::Style(std::nullopt, fill, std::nullopt), swf::ShapeRecord::Move(x0, y0),
            swf::ShapeRecord::Line(x1 - x0, 0), swf::ShapeRecord::Line(0, y1 - y0), swf::ShapeRecord::Line(x0 - x1, 0),
            swf::ShapeRecord::Line(0, y0 - y1)};
}

// A shape of pixel boxes, one fill style each.
swf::Tag BoxShape(uint16_t id, const std::vector<PixelBox>& boxes) {
    swf::ShapeTag t;
    t.id = id;
    t.version = 3;
    int32_t right = 0, bottom = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const PixelBox& b = boxes[i];
        const uint32_t c = b.argb;
        t.shape.fills.push_back(swf::FillStyle::Solid({uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)}));
        for (const swf::ShapeRecord& r : RectPath(b.x0 * 20, b.y0 * 20, b.x1 * 20, b.y1 * 20, uint32_t(i + 1)))
            t.shape.records.push_back(r);
        right = std::max(right, b.x1 * 20);
        bottom = std::max(bottom, b.y1 * 20);
    }
    t.bounds = t.edgeBounds = swf::Rect{0, right, 0, bottom};
    return swf::DefineShape(t);
}

class MovieScreenshotTest : public MovieCoreTest {
protected:
    void TearDown() override {
        if (root) root->Release();
        root = nullptr;
        if (renderer) renderer->Release();
        renderer = nullptr;
        MovieCoreTest::TearDown();
    }
    // The renderer on the opened device.
    void AttachRenderer() {
        renderer = GRendererD3DxImpl::Create(&lock);
        plat::d3d::PresentParameters pp{};
        pp.BackBufferWidth = pp.BackBufferHeight = kSize;
        EXPECT_TRUE(renderer->SetDependentVideoMode(gl.device, &pp, 13, nullptr));
    }
    // The movie on a 64-pixel stage, drawn with the renderer and a mesh cache.
    void PlayOnDevice(std::vector<swf::Tag> tags) {
        tags.push_back(Script("stop();"));
        tags.push_back(swf::ShowFrameTag());
        swf::Movie m = MovieOf(std::move(tags));
        m.stage = swf::Rect{0, int32_t(kSize) * 20, 0, int32_t(kSize) * 20};
        ASSERT_TRUE(Play(m));
        auto* settings = new GmvRenderSettingsState(renderer, GmvRenderSettingsState::Flag_EdgeAA);
        root->AssignState(State_RendererBinding, settings);
        settings->Release();
        auto* meshes = new GmvShapeCacheState(false);
        root->AssignState(State_MeshCache, meshes);
        meshes->Release();
        GmvViewFrame frame;
        frame.BufferWidth = frame.BufferHeight = frame.Width = frame.Height = int(kSize);
        root->SetViewFrame(frame);
        root->SetBackgroundColor(GColor(0, 0, 0, 255));
    }
    plat::d3d::RgbaImage Shot() {
        gl.device->Clear(0, nullptr, plat::d3d::CLEAR_TARGET | plat::d3d::CLEAR_ZBUFFER | plat::d3d::CLEAR_STENCIL,
                         0xFF808080, 1.0f, 0);
        gl.device->BeginScene();
        root->DrawFrame();
        gl.device->EndScene();
        return gltest::ReadBackBuffer(gl.device);
    }
    // Black everywhere, then the boxes in order; each box's edges are left out.
    static gltest::Expected Picture(const std::vector<PixelBox>& boxes) {
        gltest::Expected e(kSize, kSize);
        e.Fill(0, 0, kSize, kSize, kBlack);
        for (const PixelBox& b : boxes) e.Fill(b.x0, b.y0, b.x1, b.y1, b.argb);
        for (const PixelBox& b : boxes) {
            for (int y = b.y0 - 1; y <= b.y1; ++y)
                for (int x : {b.x0 - 1, b.x0, b.x1 - 1, b.x1}) DontCare(&e, x, y);
            for (int x = b.x0 - 1; x <= b.x1; ++x)
                for (int y : {b.y0 - 1, b.y0, b.y1 - 1, b.y1}) DontCare(&e, x, y);
        }
        return e;
    }
    static void DontCare(gltest::Expected* e, int x, int y) {
        if (x >= 0 && y >= 0 && x < int(kSize) && y < int(kSize)) e->care[size_t(y) * kSize + size_t(x)] = 0;
    }

    gltest::GlFixture gl;
    QelThreadLock lock;
    GRendererD3DxImpl* renderer = nullptr;
};

#define OPEN_GL_OR_SKIP()                                                 \
    do {                                                                  \
        QEL_OPEN_GL_OR_SKIP(gl, (gltest::DeviceOptions{kSize, kSize}));   \
        AttachRenderer();                                                 \
    } while (0)

TEST_F(MovieScreenshotTest, SolidRectangles) {
    OPEN_GL_OR_SKIP();
    const std::vector<PixelBox> boxes = {{4, 4, 24, 20, kRed}, {30, 10, 60, 40, kGreen}, {8, 44, 20, 60, kBlue}};
    PlayOnDevice({BoxShape(1, boxes), swf::PlaceObject2(PlaceAt(1, 1, nullptr), 8)});
    EXPECT_TRUE(gltest::MatchesImage(Shot(), Picture(boxes), 8));
}

TEST_F(MovieScreenshotTest, ABitmapFill) {
    OPEN_GL_OR_SKIP();
    // A 2 x 2 bitmap of red, green, blue and white, each of its pixels stretched to 16
    // screen pixels without smoothing, fills a 32-pixel square at (16, 16).
    swf::LosslessBitmap bitmap;
    bitmap.id = 5;
    bitmap.width = bitmap.height = 2;
    bitmap.pixels = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    swf::ShapeTag t;
    t.id = 1;
    t.version = 3;
    t.shape.fills = {swf::FillStyle::Bitmap(0x43, 5, swf::Matrix::Scale(320 << 16, 320 << 16, 16 * 20, 16 * 20))};
    t.shape.records = RectPath(16 * 20, 16 * 20, 48 * 20, 48 * 20, 1);
    t.bounds = t.edgeBounds = swf::Rect{16 * 20, 48 * 20, 16 * 20, 48 * 20};
    // The bitmap's image is made while loading, for the loader's renderer.
    auto* settings = new GmvRenderSettingsState(renderer, 0);
    loader->AssignState(State_RendererBinding, settings);
    settings->Release();
    PlayOnDevice({swf::DefineBitsLossless(bitmap), swf::DefineShape(t), swf::PlaceObject2(PlaceAt(1, 1, nullptr), 8)});
    loader->AssignState(State_RendererBinding, nullptr);
    EXPECT_TRUE(gltest::MatchesImage(Shot(),
                                     Picture({{16, 16, 32, 32, kRed},
                                              {32, 16, 48, 32, kGreen},
                                              {16, 32, 32, 48, kBlue},
                                              {32, 32, 48, 48, 0xFFFFFFFF}}),
                                     8));
}

TEST_F(MovieScreenshotTest, AMaskedClip) {
    OPEN_GL_OR_SKIP();
    // A clip layer of a 20-pixel square over a blue clip covering the stage: blue only inside.
    swf::PlaceTag mask = PlaceAt(1, 1, nullptr);
    mask.clipDepth = 2;
    mask.matrix = swf::Matrix::Translate(20 * 20, 16 * 20);
    PlayOnDevice({BoxShape(1, {{0, 0, 20, 20, kRed}}), BoxShape(2, {{0, 0, 64, 64, kBlue}}),
                  swf::DefineSprite(3, {swf::PlaceObject2(PlaceAt(1, 2, nullptr), 8), swf::ShowFrameTag()}),
                  swf::PlaceObject2(mask, 8), swf::PlaceObject2(PlaceAt(2, 3, "clip"), 8)});
    EXPECT_TRUE(gltest::MatchesImage(Shot(), Picture({{20, 16, 40, 36, kBlue}}), 8));
}

TEST_F(MovieScreenshotTest, ANestedRotatedSprite) {
    OPEN_GL_OR_SKIP();
    // The outer clip turns a quarter clockwise at (40, 10): the inner clip's 20 x 8 bar at
    // (2, 0) inside it stands 8 wide and 20 high, from x 32 to 40 and y 12 to 32.
    swf::PlaceTag turned = PlaceAt(1, 3, "outer");
    turned.matrix = swf::Matrix::Translate(40 * 20, 10 * 20);
    turned.matrix->hasScale = true;
    turned.matrix->scaleX = turned.matrix->scaleY = 0;
    turned.matrix->hasRotate = true;
    turned.matrix->rotateSkew0 = 0x10000;
    turned.matrix->rotateSkew1 = -0x10000;
    swf::PlaceTag inner = PlaceAt(1, 2, "inner");
    inner.matrix = swf::Matrix::Translate(2 * 20, 0);
    PlayOnDevice({BoxShape(1, {{0, 0, 20, 8, kGreen}}),
                  swf::DefineSprite(2, {swf::PlaceObject2(PlaceAt(1, 1, nullptr), 8), swf::ShowFrameTag()}),
                  swf::DefineSprite(3, {swf::PlaceObject2(inner, 8), swf::ShowFrameTag()}), swf::PlaceObject2(turned, 8)});
    EXPECT_TRUE(gltest::MatchesImage(Shot(), Picture({{32, 12, 40, 32, kGreen}}), 8));
}

TEST_F(MovieScreenshotTest, AScaleNineClipKeepsItsBorderColumn) {
    OPEN_GL_OR_SKIP();
    // A 4-pixel red column beside a green block, 20 pixels square, in a clip stretched
    // three times wide: with the grid the column keeps its 4 pixels.
    swf::PlaceTag place = PlaceAt(1, 2, "g");
    place.matrix = swf::Matrix::Scale(0x30000, 0x10000, 0, 10 * 20);
    PlayOnDevice({BoxShape(1, {{0, 0, 4, 20, kRed}, {4, 0, 20, 20, kGreen}}),
                  swf::DefineSprite(2, {swf::PlaceObject2(PlaceAt(1, 1, nullptr), 8), swf::ShowFrameTag()}),
                  swf::DefineScalingGrid(2, {4 * 20, 16 * 20, 4 * 20, 16 * 20}), swf::PlaceObject2(place, 8)});
    EXPECT_TRUE(gltest::MatchesImage(Shot(), Picture({{0, 10, 4, 30, kRed}, {4, 10, 60, 30, kGreen}}), 8));
}

TEST_F(MovieScreenshotTest, AButtonInItsOverState) {
    OPEN_GL_OR_SKIP();
    swf::ButtonTag b;
    b.id = 3;
    swf::ButtonRecord up, over;
    up.characterId = 1;
    up.states = 0x01 | 0x08;
    over.characterId = 2;
    over.states = 0x02 | 0x04;
    b.records = {up, over};
    swf::PlaceTag place = PlaceAt(1, 3, "b");
    place.matrix = swf::Matrix::Translate(16 * 20, 16 * 20);
    PlayOnDevice({BoxShape(1, {{0, 0, 24, 24, kRed}}), BoxShape(2, {{0, 0, 24, 24, kGreen}}), swf::DefineButton(b),
                  swf::PlaceObject2(place, 8)});
    EXPECT_TRUE(gltest::MatchesImage(Shot(), Picture({{16, 16, 40, 40, kRed}}), 8)) << "up";
    root->DeliverEvent(PointerInput(GmvInputEvent::MouseMove, 20, 20));
    Tick(0);
    EXPECT_TRUE(gltest::MatchesImage(Shot(), Picture({{16, 16, 40, 40, kGreen}}), 8)) << "over";
}

}  // namespace
