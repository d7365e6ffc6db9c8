// The renderer's pixels on the OpenGL backend (Mesa's software rasteriser, no window): one
// movie unit per pixel over a black background, compared with what the draw must give.
// The view matrix's half-pixel terms and the backend's pixel-centre shift cancel: shapes at
// whole coordinates cover exactly their pixels and a texture drawn 1:1 keeps its texels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "imagefixtures/ImageFixtures.h"
#include "movieplayer/image/GImage.h"
#include "movieplayer/image/GmvPNGState.h"
#include "movieplayer/image/ImageTestSupport.h"
#include "movieplayer/render/GRendererD3DxImpl.h"
#include "movieplayer/render/GRendererD3DxTables.h"
#include "movieplayer/render/PixelProgramCpu.h"
#include "support/GlScreenshot.h"


namespace {

constexpr uint32_t kSize = 64;

class RendererGlTest : public kerneltest::KernelTest {
protected:
    void TearDown() override {
        if (renderer) renderer->Release();
        renderer = nullptr;
        KernelTest::TearDown();
    }
    // Opens the device (its capabilities changed by `adjust`) and attaches the renderer;
    // false when the test was skipped.
    bool Open(std::function<void(plat::d3d::Caps&)> adjust = nullptr) {
        std::string why;
        if (!gl.Open(gltest::DeviceOptions{kSize, kSize}, &why)) {
            skipped = why;
            return false;
        }
        if (adjust) gl.System()->SetCapsAdjustment(adjust);
        renderer = GRendererD3DxImpl::Create(&lock);
        plat::d3d::PresentParameters pp{};
        pp.BackBufferWidth = pp.BackBufferHeight = kSize;
        EXPECT_TRUE(renderer->SetDependentVideoMode(gl.device, &pp, 13, nullptr));
        return true;
    }
    void Begin(uint32_t background = 0xFF000000, uint32_t flags = 0) {
        gl.device->Clear(0, nullptr, plat::d3d::CLEAR_TARGET | plat::d3d::CLEAR_ZBUFFER | plat::d3d::CLEAR_STENCIL, 0xFF000000, 1.0f, 0);
        gl.device->BeginScene();
        GmvViewFrame frame;
        frame.BufferWidth = frame.BufferHeight = frame.Width = frame.Height = int(kSize);
        frame.Flags = flags;
        renderer->StartDisplay(background, frame, 0, float(kSize), 0, float(kSize));
    }
    // A new renderer attached to the device as it reports its capabilities after `adjust`.
    void Reattach(std::function<void(plat::d3d::Caps&)> adjust) {
        renderer->Release();
        gl.System()->SetCapsAdjustment(std::move(adjust));
        renderer = GRendererD3DxImpl::Create(&lock);
        plat::d3d::PresentParameters pp{};
        ASSERT_TRUE(renderer->SetDependentVideoMode(gl.device, &pp, 13, nullptr));
    }
    plat::d3d::RgbaImage End() {
        renderer->FinishDisplay();
        gl.device->EndScene();
        return gltest::ReadBackBuffer(gl.device);
    }
    // A rectangle as format-1 vertices and two triangles.
    void Rectangle(int x0, int y0, int x1, int y1) {
        const int16_t v[8] = {int16_t(x0), int16_t(y0), int16_t(x1), int16_t(y0),
                              int16_t(x0), int16_t(y1), int16_t(x1), int16_t(y1)};
        std::memcpy(vertices_, v, sizeof v);
        renderer->SetVertexArray(vertices_, 4, 1, nullptr);
        renderer->SetIndexArray(kIndices, 6, 1, nullptr);
        renderer->DrawTriangles(0, 0, 4, 0, 2);
    }

    // A rectangle as format-4 vertices of one colour (R, G, B, A) whose factor carries the
    // edge alpha, drawn as a vertex-blend fill without texture.
    void EdgeAlphaRectangle(int x0, int y0, int x1, int y1, const uint8_t (&rgba)[4], uint8_t edgeAlpha) {
        for (int i = 0; i < 4; ++i) {
            edge_[i].x = int16_t(i & 1 ? x1 : x0);
            edge_[i].y = int16_t(i & 2 ? y1 : y0);
            std::memcpy(edge_[i].color, rgba, 4);
            const uint8_t factor[4] = {0, 0, 0, edgeAlpha};
            std::memcpy(edge_[i].factor, factor, 4);
        }
        renderer->SetFillVertexBlend(0, nullptr, nullptr, nullptr);
        renderer->SetVertexArray(edge_, 4, 4, nullptr);
        renderer->SetIndexArray(kIndices, 6, 1, nullptr);
        renderer->DrawTriangles(0, 0, 4, 0, 2);
    }
    // An 8 x 8 picture whose texels differ from every neighbour.
    static plat::d3d::RgbaImage Picture(uint8_t blue) {
        plat::d3d::RgbaImage picture;
        picture.Resize(8, 8);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                uint8_t* p = picture.Row(y) + x * 4;
                p[0] = uint8_t(x * 32);
                p[1] = uint8_t(y * 32);
                p[2] = blue ? blue : uint8_t((x + y) % 2 ? 255 : 0);
                p[3] = 255;
            }
        return picture;
    }

    gltest::GlFixture gl;
    QelThreadLock lock;
    GRendererD3DxImpl* renderer = nullptr;
    std::string skipped;
    static constexpr uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    int16_t vertices_[8] = {};
    struct EdgeVertex {
        int16_t x, y;
        uint8_t color[4], factor[4];
    } edge_[4] = {};
};

#define OPEN_OR_SKIP(...)                                                                           \
    do {                                                                                            \
        if (!Open(__VA_ARGS__)) {                                                                   \
            if (gltest::GlRequired()) FAIL() << "no OpenGL device: " << skipped;                            \
            GTEST_SKIP() << "OpenGL pixel test skipped: no EGL display or context (" << skipped << ")"; \
        }                                                                                           \
    } while (0)

TEST_F(RendererGlTest, ASolidRectangleCoversExactlyItsPixels) {
    OPEN_OR_SKIP();
    Begin();
    renderer->SetFillColor(0xFFFF0000);
    Rectangle(8, 8, 24, 16);
    const plat::d3d::RgbaImage shot = End();
    gltest::Expected e(kSize, kSize);
    e.Fill(0, 0, kSize, kSize, 0xFF000000);
    e.Fill(8, 8, 24, 16, 0xFFFF0000);
    EXPECT_TRUE(gltest::MatchesImage(shot, e, 2));
}

TEST_F(RendererGlTest, APngDrawnOneToOneKeepsItsPixels) {
    OPEN_OR_SKIP();
    // Texels differ from every neighbour, so half a pixel off in either direction shows.
    const plat::d3d::RgbaImage picture = Picture(0);
    auto file = imagetest::FileOf(fixtures::MakePng(picture), "picture.png");
    GImage* image = ReadPngImage(file.Get(), nullptr);
    ASSERT_NE(image, nullptr);
    GRenderTexture* texture = renderer->NewTexture();
    ASSERT_TRUE(texture->InitTexture(image, 0));
    Begin();
    const GmvTexturedQuad quad{16, 16, 24, 24, 0, 0, 1, 1, 0xFFFFFFFF};
    renderer->DrawTexturedQuads(&quad, 1, 0, 1, texture, GMatrix2D(), nullptr);
    const plat::d3d::RgbaImage shot = End();
    gltest::Expected e(kSize, kSize);
    e.Fill(0, 0, kSize, kSize, 0xFF000000);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const uint8_t* p = picture.Row(y) + x * 4;
            e.Set(16 + x, 16 + y, 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    EXPECT_TRUE(gltest::MatchesImage(shot, e, 3));
    texture->Release();
    image->Release();
}

TEST_F(RendererGlTest, BlendModesOverAKnownBackground) {
    OPEN_OR_SKIP();
    struct Case {
        int mode;
        uint32_t expected;
    };
    // Orange (255, 128, 0) over grey (128, 128, 128).
    const Case cases[] = {
        {3, 0xFF804000},  // multiply: source x destination
        {8, 0xFFFFFF80},  // add, clamped
        {9, 0xFF000080},  // subtract: destination - source
        {5, 0xFFFF8080},  // lighten: the larger
        {6, 0xFF808000},  // darken: the smaller
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Begin(0xFF808080);
        renderer->PushBlend(c.mode);
        renderer->SetFillColor(0xFFFF8000);
        Rectangle(8, 8, 24, 24);
        renderer->PopBlend();
        const plat::d3d::RgbaImage shot = End();
        gltest::Expected e(kSize, kSize);
        e.Fill(0, 0, kSize, kSize, 0xFF808080);
        e.Fill(8, 8, 24, 24, c.expected);
        EXPECT_TRUE(gltest::MatchesImage(shot, e, 2));
    }
}

TEST_F(RendererGlTest, ANestedStencilMaskKeepsTheIntersection) {
    OPEN_OR_SKIP();
    Begin();
    renderer->SetFillColor(0xFFFFFFFF);
    renderer->BeginMaskShape(0);
    Rectangle(8, 8, 40, 40);
    renderer->EndMaskShape();
    renderer->BeginMaskShape(1);
    Rectangle(16, 16, 56, 56);
    renderer->EndMaskShape();
    Rectangle(0, 0, 64, 64);
    renderer->DropMask();
    const plat::d3d::RgbaImage shot = End();
    gltest::Expected e(kSize, kSize);
    e.Fill(0, 0, kSize, kSize, 0xFF000000);
    e.Fill(16, 16, 40, 40, 0xFFFFFFFF);
    EXPECT_TRUE(gltest::MatchesImage(shot, e, 2));
}

TEST_F(RendererGlTest, VertexColoursWithEdgeAlpha) {
    OPEN_OR_SKIP();
    Begin();
    // The factor's alpha halves the green rectangle's alpha over black.
    EdgeAlphaRectangle(8, 8, 24, 24, {0, 255, 0, 255}, 128);
    const plat::d3d::RgbaImage shot = End();
    gltest::Expected e(kSize, kSize);
    e.Fill(0, 0, kSize, kSize, 0xFF000000);
    e.Fill(8, 8, 24, 24, 0xFF008000);
    EXPECT_TRUE(gltest::MatchesImage(shot, e, 3));
}

TEST_F(RendererGlTest, ALargePictureStoredAsDxt5StaysWithinTheFormatsError) {
    OPEN_OR_SKIP();
    GImage* image = GImage_CreateImage(GImageBase::Format_Rgba32, 1024, 768, nullptr);
    for (uint32_t y = 0; y < 768; ++y)
        for (uint32_t x = 0; x < 1024; ++x) image->PutPixel(x, y, 0xFF000000u | (x * 2 % 256) << 8 | (y * 3 % 256));
    GRenderTexture* texture = renderer->NewTexture();
    ASSERT_TRUE(texture->InitTexture(image, 0));
    ASSERT_EQ(texture->NativeTexture()->Level(0)->GetFormat(), plat::d3d::FMT_DXT5);
    Begin();
    const GmvTexturedQuad quad{0, 0, 64, 64, 0, 0, 64.0f / 1024, 64.0f / 768, 0xFFFFFFFF};
    renderer->DrawTexturedQuads(&quad, 1, 0, 1, texture, GMatrix2D(), nullptr);
    const plat::d3d::RgbaImage shot = End();
    gltest::Expected e(kSize, kSize);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const uint8_t* p = image->pData + y * image->Pitch + x * 4;
            e.Set(x, y, 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    // Four-colour blocks of a smooth gradient: a few steps off at most.
    EXPECT_TRUE(gltest::MatchesImage(shot, e, 10));
    texture->Release();
    image->Release();
}

// One scene: a red rectangle, a picture drawn 1:1, and a rectangle of
// vertex colour with half edge alpha. Every device draws it the same: one with pixel
// shaders, one without (the fixed-function lists), one without UBYTE4N declarations (set
// B of the declarations and vertex shaders, whose swizzles keep the colours).
TEST_F(RendererGlTest, TheSameSceneOnEveryKindOfDevice) {
    struct Config {
        const char* what;
        std::function<void(plat::d3d::Caps&)> adjust;
    };
    const Config configs[] = {
        {"pixel shaders", nullptr},
        {"no pixel shaders", [](plat::d3d::Caps& c) { c.PixelShaderVersion = 0; }},
        {"no UBYTE4N", [](plat::d3d::Caps& c) { c.DeclTypes = 0; }},
    };
    const plat::d3d::RgbaImage picture = Picture(0xFF);
    OPEN_OR_SKIP();
    for (const auto& config : configs) {
        SCOPED_TRACE(config.what);
        Reattach(config.adjust);
        auto file = imagetest::FileOf(fixtures::MakePng(picture), "picture.png");
        GImage* image = ReadPngImage(file.Get(), nullptr);
        ASSERT_NE(image, nullptr);
        GRenderTexture* texture = renderer->NewTexture();
        ASSERT_TRUE(texture->InitTexture(image, 0));
        Begin();
        renderer->SetFillColor(0xFFFF0000);
        Rectangle(4, 4, 12, 12);
        const GmvTexturedQuad quad{16, 16, 24, 24, 0, 0, 1, 1, 0xFFFFFFFF};
        renderer->DrawTexturedQuads(&quad, 1, 0, 1, texture, GMatrix2D(), nullptr);
        EdgeAlphaRectangle(32, 32, 48, 48, {0, 0, 255, 255}, 128);
        const plat::d3d::RgbaImage shot = End();
        gltest::Expected e(kSize, kSize);
        e.Fill(0, 0, kSize, kSize, 0xFF000000);
        e.Fill(4, 4, 12, 12, 0xFFFF0000);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) e.Set(16 + x, 16 + y, 0xFF0000FFu | uint32_t(x * 32) << 16 | uint32_t(y * 32) << 8);
        e.Fill(32, 32, 48, 48, 0xFF000080);
        EXPECT_TRUE(gltest::MatchesImage(shot, e, 3));
        texture->Release();
        image->Release();
    }
}

TEST_F(RendererGlTest, APaddedPictureOnAPowerOfTwoDevice) {
    OPEN_OR_SKIP([](plat::d3d::Caps& c) { c.TextureCaps |= plat::d3d::PTEXTURECAPS_POW2; });
    GImage* image = GImage_CreateImage(GImageBase::Format_Rgba32, 20, 10, nullptr);
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 20; ++x) image->PutPixel(x, y, 0xFF000000u | (x * 12) << 8 | (y * 25) << 16 | 0x30);
    GRenderTexture* texture = renderer->NewTexture();
    ASSERT_TRUE(texture->InitTexture(image, 0));
    ASSERT_EQ(texture->NativeTexture()->Level(0)->Width(), 32u) << "padded to a power of two";
    Begin();
    const GmvTexturedQuad quad{8, 8, 28, 18, 0, 0, 1, 1, 0xFFFFFFFF};
    renderer->DrawTexturedQuads(&quad, 1, 0, 1, texture, GMatrix2D(), nullptr);
    const plat::d3d::RgbaImage shot = End();
    gltest::Expected e(kSize, kSize);
    e.Fill(0, 0, kSize, kSize, 0xFF000000);
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 20; ++x) {
            const uint8_t* p = image->pData + y * image->Pitch + x * 4;
            e.Set(8 + x, 8 + y, 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    EXPECT_TRUE(gltest::MatchesImage(shot, e, 3));
    texture->Release();
    image->Release();
}

TEST_F(RendererGlTest, PremultipliedOutputInAlphaCompositeMode) {
    OPEN_OR_SKIP([](plat::d3d::Caps& c) { c.PrimitiveMiscCaps = 0; });
    Begin(0, GmvViewFrame::Flag_AlphaComposite);
    // Half-transparent red: the premultiplied shader gives colour x alpha (128), which the
    // normal blend weighs by alpha once more over black.
    renderer->SetFillColor(0x80FF0000);
    Rectangle(8, 8, 24, 24);
    const plat::d3d::RgbaImage shot = End();
    gltest::Expected e(kSize, kSize);
    e.Fill(0, 0, kSize, kSize, 0xFF000000);
    e.Fill(8, 8, 24, 24, 0xFF400000);
    EXPECT_TRUE(gltest::MatchesImage(shot, e, 2));
}

// A video frame of constant Y, U and V planes through the pixel shader 1.4 program, against
// the studio-range BT.601 conversion worked out here.
TEST_F(RendererGlTest, AVideoFrameThroughTheYuvProgram) {
    OPEN_OR_SKIP();
    GRenderTexture* video = renderer->NewVideoTexture();
    ASSERT_NE(video, nullptr) << "the OpenGL device runs pixel shader 1.4 programs";
    ASSERT_TRUE(video->CreateLockable(16, 16, 2, 0));
    GTexturePlane planes[4];
    ASSERT_EQ(video->LockLevel(0, 1, planes, 0), 3);
    const uint8_t values[3] = {128, 100, 160};  // Y, U, V
    for (int i = 0; i < 3; ++i)
        for (uint32_t y = 0; y < planes[i].Height; ++y) std::memset(planes[i].pData + y * planes[i].Pitch, values[i], planes[i].Width);
    video->UnlockLevel(0, 1, planes, 0);
    Begin();
    const GmvTexturedQuad quad{8, 8, 24, 24, 0, 0, 1, 1, 0xFFFFFFFF};
    renderer->DrawTexturedQuads(&quad, 1, 0, 1, video, GMatrix2D(), nullptr);
    const plat::d3d::RgbaImage shot = End();
    const double Y = values[0] / 255.0, U = values[1] / 255.0 - 128 / 255.0, V = values[2] / 255.0 - 128 / 255.0;
    const double y = 1.164 * (Y - 16 / 255.0);
    auto byte = [](double c) { return uint32_t(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
    const uint32_t rgb = byte(y + 1.596 * V) << 16 | byte(y - 0.813 * V - 0.392 * U) << 8 | byte(y + 2.017 * U);
    gltest::Expected e(kSize, kSize);
    e.Fill(0, 0, kSize, kSize, 0xFF000000);
    e.Fill(8, 8, 24, 24, 0xFF000000 | rgb);
    EXPECT_TRUE(gltest::MatchesImage(shot, e, 3));
    video->Release();
}

// The texture kinds against what their programs compute, with and without pixel shaders:
// a texture fill (kind 2) with a colour transform, the same under multiply (kind 3), glyph
// quads of an alpha texture coloured by the quad (kind 4), and a vertex-blend fill whose
// factor selects the texture (kind 13).
TEST_F(RendererGlTest, TextureKindsGiveWhatTheirProgramsCompute) {
    OPEN_OR_SKIP();
    const plat::d3d::RgbaImage picture = Picture(0x40);
    auto file = imagetest::FileOf(fixtures::MakePng(picture), "picture.png");
    GImage* image = ReadPngImage(file.Get(), nullptr);
    ASSERT_NE(image, nullptr);
    GImage glyph(GImageBase::Format_Alpha8, 8, 8);
    std::memset(glyph.pData, 128, glyph.DataSize);
    // Shape coordinates 16..24 map to texture coordinates 0..1.
    GmvTextureFill fill;
    fill.TextureMatrix = GMatrix2D(1.0f / 8, 0, -2, 0, 1.0f / 8, -2);
    for (bool shaders : {true, false}) {
        SCOPED_TRACE(shaders ? "pixel shaders" : "fixed function");
        Reattach(shaders ? std::function<void(plat::d3d::Caps&)>()
                         : [](plat::d3d::Caps& c) { c.PixelShaderVersion = 0; });
        GRenderTexture* texture = renderer->NewTexture();
        ASSERT_TRUE(texture->InitTexture(image, 0));
        GRenderTexture* alpha = renderer->NewTexture();
        ASSERT_TRUE(alpha->InitTexture(&glyph, 0));
        fill.pTexture = texture;

        Begin(0xFF808080);
        GmvColorTransform halfRed;
        halfRed.M[0][0] = 0.5f;
        renderer->SetColorTransform(halfRed);
        renderer->SetFillTexture(&fill);
        Rectangle(16, 16, 24, 24);
        renderer->SetColorTransform(GmvColorTransform());
        renderer->SetFillTexture(&fill);
        renderer->PushBlend(grender::Blend_Multiply);
        Rectangle(16, 32, 24, 40);
        renderer->PopBlend();
        const GmvTexturedQuad quad{32, 16, 40, 24, 0, 0, 1, 1, 0xFF00FF00};
        renderer->DrawTexturedQuads(&quad, 1, 0, 1, alpha, GMatrix2D(), nullptr);
        GmvTextureFill shifted = fill;
        shifted.TextureMatrix = GMatrix2D(1.0f / 8, 0, -4, 0, 1.0f / 8, -4);
        renderer->SetFillVertexBlend(1, &shifted, nullptr, nullptr);
        const uint8_t red[4] = {255, 0, 0, 255};
        for (int i = 0; i < 4; ++i) {
            edge_[i].x = int16_t(i & 1 ? 40 : 32);
            edge_[i].y = int16_t(i & 2 ? 40 : 32);
            std::memcpy(edge_[i].color, red, 4);
            const uint8_t factor[4] = {255, 255, 255, 255};  // all texture
            std::memcpy(edge_[i].factor, factor, 4);
        }
        renderer->SetVertexArray(edge_, 4, 4, nullptr);
        renderer->SetIndexArray(kIndices, 6, 1, nullptr);
        renderer->DrawTriangles(0, 0, 4, 0, 2);
        const plat::d3d::RgbaImage shot = End();

        gltest::Expected e(kSize, kSize);
        e.Fill(0, 0, kSize, 14, 0xFF808080);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const uint8_t* p = picture.Row(y) + x * 4;
                e.Set(16 + x, 16 + y, 0xFF000000u | uint32_t(p[0] / 2) << 16 | uint32_t(p[1]) << 8 | p[2]);
                auto times = [](uint8_t c) { return uint32_t((c * 128 + 127) / 255); };
                e.Set(16 + x, 32 + y, 0xFF000000u | times(p[0]) << 16 | times(p[1]) << 8 | times(p[2]));
                e.Set(32 + x, 16 + y, 0xFF40C040u);  // green at alpha 128 over grey 128
                e.Set(32 + x, 32 + y, 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            }
        EXPECT_TRUE(gltest::MatchesImage(shot, e, 3));
        texture->Release();
        alpha->Release();
    }
    image->Release();
}

// Every pixel program of the renderer, and its premultiplied twin in alpha-composite mode,
// drawn through the renderer with known textures, vertex colours and colour transform and
// compared pixel by pixel with the same program's text run on the CPU and blended over the
// background as the draw's blend states say. The draw also has to select the kind it is
// meant to. A device without pixel shaders draws the kinds whose fixed-function lists stand
// for the whole program (colour transforms without add terms, white quads) the same way.
TEST_F(RendererGlTest, EveryPixelProgramGivesWhatItComputesOnTheCpu) {
    OPEN_OR_SKIP();
    constexpr int kLeft = 8, kTop = 8, kSide = 16;
    using rendertest::Vec4;
    auto unit = [](uint8_t b) { return b / 255.0f; };

    // Two pictures whose colours and alpha change from texel to texel, an alpha-only glyph
    // page and two video frames (Y changing along x, alpha along y, U and V constant).
    GImage first(GImageBase::Format_Rgba32, kSide, kSide), second(GImageBase::Format_Rgba32, kSide, kSide);
    GImage glyph(GImageBase::Format_Alpha8, kSide, kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            const uint8_t a[4] = {uint8_t(x * 16), uint8_t(y * 16), 0x60, uint8_t(248 - (x + y) * 7)};
            const uint8_t b[4] = {uint8_t(255 - x * 16), 0x80, uint8_t(y * 16 + 8), uint8_t(255 - x * 8)};
            std::memcpy(first.pData + y * first.Pitch + x * 4, a, 4);
            std::memcpy(second.pData + y * second.Pitch + x * 4, b, 4);
            glyph.pData[y * glyph.Pitch + x] = uint8_t(x * 16 + y);
        }
    auto lumaOf = [](uint32_t x) { return uint8_t(40 + x * 10); };
    auto planeAlphaOf = [](uint32_t y) { return uint8_t(y * 16 + 8); };
    const uint8_t kU = 100, kV = 170;
    const uint8_t kColour[4] = {200, 100, 50, 220}, kFactor[4] = {64, 128, 192, 160};
    const uint32_t kSolid = 0xB4C85028;
    struct ColourVertex {
        int16_t x, y;
        uint8_t color[4];
    } coloured[4];
    for (int i = 0; i < 4; ++i) {
        coloured[i] = {int16_t(i & 1 ? kLeft + kSide : kLeft), int16_t(i & 2 ? kTop + kSide : kTop), {}};
        std::memcpy(coloured[i].color, kColour, 4);
        edge_[i].x = coloured[i].x;
        edge_[i].y = coloured[i].y;
        std::memcpy(edge_[i].color, kColour, 4);
        std::memcpy(edge_[i].factor, kFactor, 4);
    }

    enum Draw { Solid, TextureFill, GlyphQuad, PictureQuad, Video, VideoWithAlpha, EdgeColour, VertexColour, OneTexture, TwoTextures };
    struct Case {
        int kind;
        Draw draw;
        bool multiply;
        bool fixedFunctionToo;  // its fixed-function list computes the program
    };
    const Case cases[] = {
        {1, Solid, false, true},           {2, TextureFill, false, true},    {3, TextureFill, true, true},
        {4, GlyphQuad, false, true},       {5, PictureQuad, false, true},    {6, PictureQuad, true, true},
        {7, Video, false, false},          {8, Video, true, false},          {9, VideoWithAlpha, false, false},
        {10, VideoWithAlpha, true, false}, {11, EdgeColour, false, true},    {12, VertexColour, false, true},
        {13, OneTexture, false, false},    {14, TwoTextures, false, false},  {15, EdgeColour, true, false},
        {16, VertexColour, true, false},   {17, OneTexture, true, false},    {18, TwoTextures, true, false},
    };
    for (bool shaders : {true, false}) {
        SCOPED_TRACE(shaders ? "pixel shaders" : "fixed function");
        // Without separate alpha blending, alpha-composite mode draws with the twins.
        Reattach([shaders](plat::d3d::Caps& c) {
            c.PrimitiveMiscCaps = 0;
            if (!shaders) c.PixelShaderVersion = 0;
        });
        ASSERT_EQ(renderer->HasVideoShaders(), shaders);
        GRenderTexture* firstTexture = renderer->NewTexture();
        GRenderTexture* secondTexture = renderer->NewTexture();
        GRenderTexture* glyphTexture = renderer->NewTexture();
        ASSERT_TRUE(firstTexture->InitTexture(&first, 0));
        ASSERT_TRUE(secondTexture->InitTexture(&second, 0));
        ASSERT_TRUE(glyphTexture->InitTexture(&glyph, 0));
        GRenderTexture* videos[2] = {};
        for (int withAlpha = 0; withAlpha < 2 && shaders; ++withAlpha) {
            GRenderTexture* video = videos[withAlpha] = renderer->NewVideoTexture();
            ASSERT_TRUE(video->CreateLockable(kSide, kSide, withAlpha ? 1 : 2, 0));
            GTexturePlane planes[4];
            ASSERT_EQ(video->LockLevel(0, 1, planes, 0), withAlpha ? 4 : 3);
            for (int p = 0; p < (withAlpha ? 4 : 3); ++p)
                for (uint32_t y = 0; y < planes[p].Height; ++y)
                    for (uint32_t x = 0; x < planes[p].Width; ++x)
                        planes[p].pData[y * planes[p].Pitch + x] =
                            p == 0 ? lumaOf(x) : p == 1 ? kU : p == 2 ? kV : planeAlphaOf(y);
            video->UnlockLevel(0, 1, planes, 0);
        }
        // Shape coordinates of the square map to texture coordinates 0..1.
        GmvTextureFill firstFill, secondFill;
        firstFill.pTexture = firstTexture;
        secondFill.pTexture = secondTexture;
        firstFill.TextureMatrix = secondFill.TextureMatrix =
            GMatrix2D(1.0f / kSide, 0, -float(kLeft) / kSide, 0, 1.0f / kSide, -float(kTop) / kSide);
        // Small enough that no value leaves 0..1 before the output. Without pixel shaders
        // add terms take a pass of their own and quad colours are transformed on the CPU:
        // none, and white quads.
        GmvColorTransform transform;
        const float multiply[4] = {0.75f, 0.9f, 0.6f, 0.8f};
        const float add[4] = {shaders ? 32.0f : 0, 0, shaders ? 16.0f : 0, shaders ? 8.0f : 0};
        for (int i = 0; i < 4; ++i) {
            transform.M[i][0] = multiply[i];
            transform.M[i][1] = add[i];
        }
        const uint32_t quadColour = shaders ? 0xD23C8CDC : 0xFFFFFFFF;

        for (bool composite : {false, true})
            for (const Case& c : cases) {
                if (!shaders && !c.fixedFunctionToo) continue;
                SCOPED_TRACE(std::string(composite ? "premultiplied twin of kind " : "kind ") + std::to_string(c.kind));
                const uint32_t background = c.multiply ? 0xFFE0C0FF : 0xFF406080;
                Begin(background, composite ? uint32_t(GmvViewFrame::Flag_AlphaComposite) : 0u);
                if (c.multiply) renderer->PushBlend(grender::Blend_Multiply);
                // The solid colour goes through the transform on the way in; keep it as given.
                renderer->SetColorTransform(c.draw == Solid ? GmvColorTransform() : transform);
                const GmvTexturedQuad quad{float(kLeft), float(kTop), float(kLeft + kSide), float(kTop + kSide), 0, 0, 1, 1, quadColour};
                switch (c.draw) {
                    case Solid: renderer->SetFillColor(kSolid); break;
                    case TextureFill: renderer->SetFillTexture(&firstFill); break;
                    case EdgeColour:
                    case VertexColour: renderer->SetFillVertexBlend(0, nullptr, nullptr, nullptr); break;
                    case OneTexture: renderer->SetFillVertexBlend(1, &firstFill, nullptr, nullptr); break;
                    case TwoTextures: renderer->SetFillVertexBlend(3, &firstFill, &secondFill, nullptr); break;
                    default: break;
                }
                switch (c.draw) {
                    case Solid:
                    case TextureFill: Rectangle(kLeft, kTop, kLeft + kSide, kTop + kSide); break;
                    case GlyphQuad: renderer->DrawTexturedQuads(&quad, 1, 0, 1, glyphTexture, GMatrix2D(), nullptr); break;
                    case PictureQuad: renderer->DrawTexturedQuads(&quad, 1, 0, 1, firstTexture, GMatrix2D(), nullptr); break;
                    case Video:
                    case VideoWithAlpha:
                        renderer->DrawTexturedQuads(&quad, 1, 0, 1, videos[c.draw == VideoWithAlpha], GMatrix2D(), nullptr);
                        break;
                    case VertexColour: renderer->SetVertexArray(coloured, 4, 3, nullptr); break;
                    default: renderer->SetVertexArray(edge_, 4, 4, nullptr); break;
                }
                if (c.draw >= EdgeColour) {
                    renderer->SetIndexArray(kIndices, 6, 1, nullptr);
                    renderer->DrawTriangles(0, 0, 4, 0, 2);
                }
                const int used = renderer->CurrentPixelShaderKind();
                if (c.multiply) renderer->PopBlend();
                const plat::d3d::RgbaImage shot = End();
                // Without pixel shaders the premultiplying is a stage after the kind's list.
                EXPECT_EQ(used, c.kind + (composite && shaders ? grender::kPremultipliedOffset : 0));

                std::string program = grender::PixelShaderProgram(c.kind);
                if (composite) program += grender::kPremultiplySuffix;
                rendertest::PixelInputs in;
                in.c[0] = {unit(uint8_t(kSolid >> 16)), unit(uint8_t(kSolid >> 8)), unit(uint8_t(kSolid)),
                           unit(uint8_t(kSolid >> 24))};
                for (size_t i = 0; i < 4; ++i) {
                    in.c[2][i] = multiply[i];
                    in.c[3][i] = add[i] / 255;
                }
                const bool quads = c.draw == GlyphQuad || c.draw == PictureQuad || c.draw == Video || c.draw == VideoWithAlpha;
                if (quads) {
                    in.v0 = {unit(uint8_t(quadColour >> 16)), unit(uint8_t(quadColour >> 8)), unit(uint8_t(quadColour)),
                             unit(uint8_t(quadColour >> 24))};
                } else {
                    in.v0 = {unit(kColour[0]), unit(kColour[1]), unit(kColour[2]), unit(kColour[3])};
                    in.v1 = {unit(kFactor[0]), unit(kFactor[1]), unit(kFactor[2]), unit(kFactor[3])};
                }
                gltest::Expected e(kSize, kSize);
                e.Fill(0, 0, kSize, kSize, background);
                for (uint32_t y = 0; y < kSide; ++y)
                    for (uint32_t x = 0; x < kSide; ++x) {
                        auto texel = [&](const GImage& image) {
                            const uint8_t* p = image.pData + y * image.Pitch + x * 4;
                            return Vec4{unit(p[0]), unit(p[1]), unit(p[2]), unit(p[3])};
                        };
                        in.samples[0] = texel(first);
                        in.samples[1] = texel(second);
                        if (c.draw == GlyphQuad) in.samples[0] = {0, 0, 0, unit(glyph.pData[y * glyph.Pitch + x])};
                        if (c.draw == Video || c.draw == VideoWithAlpha) {
                            in.samples = {Vec4{0, 0, 0, unit(lumaOf(x))}, Vec4{0, 0, 0, unit(kU)}, Vec4{0, 0, 0, unit(kV)},
                                          Vec4{0, 0, 0, unit(planeAlphaOf(y))}};
                        }
                        const Vec4 out = rendertest::EvaluatePixelProgram(program, in);
                        // Multiply: source x destination; otherwise source over destination by its alpha.
                        uint32_t argb = 0xFF000000u;
                        for (int ch = 0; ch < 3; ++ch) {
                            const float d = unit(uint8_t(background >> (16 - 8 * ch)));
                            const float s = out[size_t(ch)];
                            const float v = c.multiply ? s * d : s * out[3] + d * (1 - out[3]);
                            argb |= uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)) << (16 - 8 * ch);
                        }
                        e.Set(kLeft + x, kTop + y, argb);
                    }
                EXPECT_TRUE(gltest::MatchesImage(shot, e, 3));
            }
        for (GRenderTexture* t : {firstTexture, secondTexture, glyphTexture, videos[0], videos[1]})
            if (t) t->Release();
    }
}

}  // namespace
