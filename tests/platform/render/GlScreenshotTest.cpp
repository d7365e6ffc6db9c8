// Screenshot tests of the OpenGL backend: each draws with the device, reads the frame back
// and compares it with pixels worked out from Direct3D's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/render/D3DXMath.h"
#include "support/GlScreenshot.h"

using namespace plat::d3d;
using gltest::Expected;
using gltest::GlFixture;
using gltest::MatchesImage;

// Named, so that these helpers and another render test's of the same names can share a
// translation unit.
namespace gl_screenshot_test {
namespace {

// Vertex already in screen space, with reciprocal w, plus one 2D texture coordinate; members are
// laid out in the order kTVertexFvf declares, so the device reads them at the right offsets.
struct TVertex {
    float x, y, z, rhw;
    float u, v;
};
// These flags must match TVertex field for field; adding or reordering a member without changing
// them makes every draw read shifted data.
constexpr uint32_t kTVertexFvf = FVF_XYZRHW | FVF_TEX1;

// Screen-space vertex with a packed 32-bit diffuse colour written as 0xAARRGGBB, the form every
// expected colour in these tests uses.
struct CVertex {
    float x, y, z, rhw;
    uint32_t color;
};
constexpr uint32_t kCVertexFvf = FVF_XYZRHW | FVF_DIFFUSE;

// A quad of pre-transformed vertices from (x0, y0) to (x1, y1), as a strip.
void DrawQuad(Device* d, float x0, float y0, float x1, float y1, float z = 0.5f) {
    // Strip order top-left, top-right, bottom-left, bottom-right yields two triangles covering the
    // rectangle, with u running 0 to 1 left to right and v 0 to 1 top to bottom; rhw is 1
    // throughout.
    const TVertex v[4] = {{x0, y0, z, 1, 0, 0}, {x1, y0, z, 1, 1, 0}, {x0, y1, z, 1, 0, 1}, {x1, y1, z, 1, 1, 1}};
    d->SetFVF(kTVertexFvf);
    // A fatal gtest assertion inside a helper returns only from the helper, so the calling test
    // carries on after a failed draw and fails later at the image check.
    ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(TVertex)), OK);
}

// Same strip layout as DrawQuad but untextured: every corner carries the one colour, so the quad
// is flat.
void DrawColorQuad(Device* d, float x0, float y0, float x1, float y1, float z, uint32_t color) {
    const CVertex v[4] = {{x0, y0, z, 1, color}, {x1, y0, z, 1, color}, {x0, y1, z, 1, color}, {x1, y1, z, 1, color}};
    d->SetFVF(kCVertexFvf);
    ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(CVertex)), OK);
}

// A managed A8R8G8B8 texture filled by `texel(x, y)`.
template <class F>
Texture* MakeTexture(Device* d, uint32_t w, uint32_t h, F texel, Format format = FMT_A8R8G8B8) {
    // One mip level, no usage flags, managed pool; EXPECT rather than ASSERT is needed because a
    // fatal assertion cannot return from a function that returns a value.
    Texture* t = nullptr;
    EXPECT_EQ(d->CreateTexture(w, h, 1, 0, format, POOL_MANAGED, &t, nullptr), OK);
    LockedRect lr{};
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), OK);
    // Each texel is written as four bytes, so the format argument has to be a 32-bit-per-texel one
    // for the fill to land where it is meant to.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = texel(x, y);
            // Rows are stepped by the locked pitch, not by w * 4, because a row may be padded; on
            // a little-endian host the copied 0xAARRGGBB word lands as B, G, R, A bytes, which is
            // A8R8G8B8 in memory.
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * uint32_t(lr.Pitch) + x * 4, &c, 4);
        }
    // The level must be unlocked before the texture is bound and drawn with.
    t->UnlockRect(0);
    return t;
}

// Parity of x + y: (0, 0) and (1, 1) are opaque white, (1, 0) and (0, 1) opaque black, so any
// shift of a single texel changes every pixel.
uint32_t Checker(uint32_t x, uint32_t y) { return (x + y) % 2 == 0 ? 0xFFFFFFFFu : 0xFF000000u; }

// Nearest-texel sampling with no mip blending makes each pixel take exactly one texel's colour,
// which lets the callers demand an exact match.
void PointSampling(Device* d) {
    d->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
    d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
    d->SetSamplerState(0, SAMP_MIPFILTER, TEXF_NONE);
}

TEST(GlScreenshot, ClearCoversOnlyTheViewport) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    // No viewport has been set yet, so this clear covers the whole 64 x 64 target in red.
    ASSERT_EQ(d->Clear(0, nullptr, CLEAR_TARGET, 0xFFFF0000, 1.0f, 0), OK);
    // X, Y, width, height, then depth range: the viewport spans pixels 16 to 47 across and 8 to 31
    // down, hence the expected blue box from (16, 8) to (48, 32).
    const Viewport vp{16, 8, 32, 24, 0.0f, 1.0f};
    ASSERT_EQ(d->SetViewport(&vp), OK);
    ASSERT_EQ(d->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FF, 1.0f, 0), OK);
    // A clear rectangle is cut to the viewport as well.
    const Rect r{0, 0, 20, 10};
    // The rectangle (0, 0)-(20, 10) intersected with the viewport leaves only (16, 8)-(20, 10),
    // which is the small green patch expected.
    ASSERT_EQ(d->Clear(1, &r, CLEAR_TARGET, 0xFF00FF00, 1.0f, 0), OK);
    ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), OK);
    Expected e(64, 64);
    e.Fill(0, 0, 64, 64, 0xFFFF0000);
    e.Fill(16, 8, 48, 32, 0xFF0000FF);
    e.Fill(16, 8, 20, 10, 0xFF00FF00);
    // Tolerance 0: every pixel must match exactly.
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
}

// With pre-transformed vertices a pixel's centre sits on integer coordinates, so edges at -0.5 and
// 63.5 put pixel x at u = (x + 0.5) / 64, the centre of texel x.
TEST(GlScreenshot, PretransformedQuadMapsTexelsOneToOne) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    Texture* tex = MakeTexture(d, 64, 64, Checker);
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0);
    d->BeginScene();
    d->SetTexture(0, tex);
    PointSampling(d);
    d->SetRenderState(RS_LIGHTING, 0);
    // Texel centres land on pixel centres, so point sampling copies the checker unchanged; a
    // half-pixel error would flip every pixel between black and white.
    DrawQuad(d, -0.5f, -0.5f, 63.5f, 63.5f);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    Expected e(64, 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) e.Set(x, y, Checker(x, y));
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
    // The texture is unbound before its reference is dropped.
    d->SetTexture(0, nullptr);
    tex->Release();
}

TEST(GlScreenshot, TransformedQuadUnderOrthographicProjectionMapsTexelsOneToOne) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    Texture* tex = MakeTexture(d, 64, 64, Checker);
    struct V {
        float x, y, z, u, v;
    };
    // World units are pixels: x right, y down, the quad's edges half a pixel outside the
    // pixel centres.
    const V quad[4] = {{-0.5f, -0.5f, 0.5f, 0, 0}, {63.5f, -0.5f, 0.5f, 1, 0}, {-0.5f, 63.5f, 0.5f, 0, 1},
                       {63.5f, 63.5f, 0.5f, 1, 1}};
    plat::d3dx::Matrix proj;
    // Left 0, right 64, bottom 64, top 0 maps world x 0..64 to clip -1..1 and world y 0..64 to
    // clip 1..-1, so y grows downward as on screen; near 0 and far 1 keep z as depth.
    plat::d3dx::MatrixOrthoOffCenterLH(&proj, 0, 64, 64, 0, 0, 1);
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0);
    d->BeginScene();
    d->SetTransform(TS_PROJECTION, &proj);
    d->SetRenderState(RS_LIGHTING, 0);
    // With culling off the result does not depend on the strip's winding after the projection.
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetTexture(0, tex);
    PointSampling(d);
    // No rhw: these vertices go through the transform pipeline, unlike the pre-transformed quads
    // elsewhere.
    d->SetFVF(FVF_XYZ | FVF_TEX1);
    ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, quad, sizeof(V)), OK);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    Expected e(64, 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) e.Set(x, y, Checker(x, y));
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
    d->SetTexture(0, nullptr);
    tex->Release();
}

TEST(GlScreenshot, TextureAndRenderTargetRowsRunTopDown) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    // A texture whose top quarter is green and the rest blue, drawn on the left half ...
    Texture* tex = MakeTexture(d, 32, 64, [](uint32_t, uint32_t y) { return y < 16 ? 0xFF00FF00u : 0xFF0000FFu; });
    // ... and a render target with rows 0..15 cleared green over blue, on the right half.
    Texture* rt = nullptr;
    // A default-pool render-target texture the same size as the test texture, so both halves map
    // one-to-one.
    ASSERT_EQ(d->CreateTexture(32, 64, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &rt, nullptr), OK);
    Surface* level = nullptr;
    // Both GetSurfaceLevel and GetRenderTarget hand back referenced surfaces; they are released at
    // the end of the test.
    rt->GetSurfaceLevel(0, &level);
    Surface* back = nullptr;
    d->GetRenderTarget(0, &back);
    // Clearing while the texture's level is bound as the target fills the texture itself: blue
    // everywhere, then green over rows 0 to 15.
    d->SetRenderTarget(0, level);
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    const Rect top{0, 0, 32, 16};
    d->Clear(1, &top, CLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    // The saved back buffer is bound again before drawing to the screen.
    d->SetRenderTarget(0, back);
    d->SetDepthStencilSurface(nullptr);
    // Only the colour target is cleared now, since no depth surface is bound.
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(RS_LIGHTING, 0);
    PointSampling(d);
    d->SetTexture(0, tex);
    // Left half: pixels 0 to 31, one texel per pixel, green rows on top.
    DrawQuad(d, -0.5f, -0.5f, 31.5f, 63.5f);
    d->SetTexture(0, rt);
    // Right half from 31.5 to 63.5, again 32 pixels for 32 texels; if the rendered texture's rows
    // came out bottom-up, the green band would appear at rows 48 to 63 here.
    DrawQuad(d, 31.5f, -0.5f, 63.5f, 63.5f);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    Expected e(64, 64);
    // Both halves must show the same rows, so the expectation spans the full width.
    e.Fill(0, 0, 64, 16, 0xFF00FF00);
    e.Fill(0, 16, 64, 64, 0xFF0000FF);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
    // The target reads back the same way.
    Expected rows(32, 64);
    rows.Fill(0, 0, 32, 16, 0xFF00FF00);
    rows.Fill(0, 16, 32, 64, 0xFF0000FF);
    // The target is also read directly, so a flip in the readback path cannot cancel a flip in
    // sampling.
    EXPECT_TRUE(MatchesImage(gltest::ReadTarget(d, level), rows, 0));
    d->SetTexture(0, nullptr);
    level->Release();
    back->Release();
    rt->Release();
    tex->Release();
}


// Vertices in world units of pixels (x right, y down) under an orthographic projection of
// the 64 x 64 target, depth 0..1 in z.
struct WVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
// The flag order, position then diffuse then one texture coordinate, must follow WVertex's
// members.
constexpr uint32_t kWVertexFvf = FVF_XYZ | FVF_DIFFUSE | FVF_TEX1;

// Sets the same pixel-unit orthographic projection as the earlier transformed-quad test; it is the
// only transform these helpers change.
void PixelProjection(Device* d) {
    plat::d3dx::Matrix proj;
    plat::d3dx::MatrixOrthoOffCenterLH(&proj, 0, 64, 64, 0, 0, 1);
    d->SetTransform(TS_PROJECTION, &proj);
}

// Callers pass whole-pixel edges; subtracting 0.5 from each corner puts the quad's edges between
// pixel centres, so (0, 0, 64, 64) becomes -0.5..63.5 and covers pixels 0 to 63 exactly.
void DrawWorldQuad(Device* d, float x0, float y0, float x1, float y1, float z, uint32_t color, float u = 0.5f,
                   float v = 0.5f) {
    // All four corners share one (u, v), so a textured quad takes a single texel's colour; the
    // default 0.5, 0.5 is the centre of the texture.
    const WVertex q[4] = {{x0 - 0.5f, y0 - 0.5f, z, color, u, v}, {x1 - 0.5f, y0 - 0.5f, z, color, u, v},
                          {x0 - 0.5f, y1 - 0.5f, z, color, u, v}, {x1 - 0.5f, y1 - 0.5f, z, color, u, v}};
    d->SetFVF(kWVertexFvf);
    ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(WVertex)), OK);
}

TEST(GlScreenshot, DepthTestUsesTheViewportDepthRange) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    // The depth buffer starts at 0.7 everywhere and the colour at red.
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFFFF0000, 0.7f, 0);
    // Depth range 0.5 to 1 maps a projected z to 0.5 + 0.5 * z.
    const Viewport vp{0, 0, 64, 64, 0.5f, 1.0f};
    d->SetViewport(&vp);
    d->BeginScene();
    PixelProjection(d);
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    // z 0.75 lands at depth 0.875, behind the cleared 0.7; z 0.25 at 0.625, in front.
    DrawWorldQuad(d, 0, 0, 64, 64, 0.75f, 0xFF00FF00);
    // Blue covers pixels 0 to 31 at depth 0.625, which passes against 0.7.
    DrawWorldQuad(d, 0, 0, 32, 64, 0.25f, 0xFF0000FF);
    // Drawn later but farther than the blue quad: hidden where they overlap.
    DrawWorldQuad(d, 16, 0, 48, 32, 0.3f, 0xFFFFFF00);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    Expected e(64, 64);
    e.Fill(0, 0, 64, 64, 0xFFFF0000);
    // Green is absent from the expected image: its depth 0.875 fails everywhere, leaving the red
    // clear colour.
    e.Fill(0, 0, 32, 64, 0xFF0000FF);
    e.Fill(32, 0, 48, 32, 0xFFFFFF00);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
}

TEST(GlScreenshot, CullModesKeepTheFacesDirect3DKeeps) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    // Each case names a cull mode, the on-screen winding of the quad and whether Direct3D would
    // draw it: CULL_CW removes clockwise faces, CULL_CCW counter-clockwise ones, CULL_NONE
    // neither.
    struct Case { uint32_t cull; bool clockwise; bool visible; };
    const Case kCases[] = {
        {CULL_NONE, true, true}, {CULL_NONE, false, true}, {CULL_CW, true, false},
        {CULL_CW, false, true},  {CULL_CCW, true, true},   {CULL_CCW, false, false},
    };
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(RS_LIGHTING, 0);
    Expected e(64, 64);
    e.Fill(0, 0, 64, 64, 0xFF000000);
    int i = 0;
    for (const Case& c : kCases) {
        // Cells are 16 x 16 on a 20-pixel column pitch and 32-pixel row pitch: case 4 gives x0 =
        // 20, y0 = 32, x1 = 36, y1 = 48.
        const float x0 = float(i % 3) * 20, y0 = float(i / 3) * 32, x1 = x0 + 16, y1 = y0 + 16;
        // Two triangles, clockwise on screen (y down) or the other way round.
        CVertex v[6] = {{x0, y0, 0.5f, 1, 0xFFFFFFFF}, {x1, y0, 0.5f, 1, 0xFFFFFFFF}, {x0, y1, 0.5f, 1, 0xFFFFFFFF},
                        {x1, y0, 0.5f, 1, 0xFFFFFFFF}, {x1, y1, 0.5f, 1, 0xFFFFFFFF}, {x0, y1, 0.5f, 1, 0xFFFFFFFF}};
        if (!c.clockwise) {
            // Swapping the second and third vertex of each triangle reverses its winding while
            // covering the same square.
            std::swap(v[1], v[2]);
            std::swap(v[4], v[5]);
        }
        // The half-pixel shift makes the square cover pixels x0..x1-1 and y0..y1-1 exactly,
        // matching the integer Fill below.
        for (int k = 0; k < 6; ++k) {
            v[k].x -= 0.5f;
            v[k].y -= 0.5f;
        }
        // The cull mode is set per draw, so each cell tests one mode against one winding.
        d->SetRenderState(RS_CULLMODE, c.cull);
        d->SetFVF(kCVertexFvf);
        ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 2, v, sizeof(CVertex)), OK);
        // Only cells that should survive are painted white in the expectation; culled ones stay
        // black.
        if (c.visible) e.Fill(int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1), 0xFFFFFFFF);
        ++i;
    }
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
}

// Rounded a * b / 255: Mul(0x80, 0x80) = (16384 + 127) / 255 = 64, Mul(0x40, 0xFF) = 0x40, and
// Mul(0xC0, 0x40) = 12415 / 255 = 48.
uint8_t Mul(uint8_t a, uint8_t b) { return uint8_t((a * b + 127) / 255); }

TEST(GlScreenshot, TextureStageOperations) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    // Texel red 0x80, green 0x40, blue 0xC0; diffuse red 0x80, green 0xFF, blue 0x40; texture
    // factor red 0x20, green 0x50, blue 0xA0.
    const uint32_t texel = 0xFF8040C0, diffuse = 0xFF80FF40, factor = 0xFF2050A0;
    // A 1 x 1 texture gives the same texel at any coordinate, so sampling filters cannot affect
    // the result.
    Texture* tex = MakeTexture(d, 1, 1, [&](uint32_t, uint32_t) { return texel; });
    struct Case { uint32_t op, arg1, arg2; uint8_t r, g, b; };
    const Case kCases[] = {
        {TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE, Mul(0x80, 0x80), Mul(0x40, 0xFF), Mul(0xC0, 0x40)},
        {TOP_SELECTARG1, TA_TEXTURE, TA_DIFFUSE, 0x80, 0x40, 0xC0},
        // Twice the product, saturated: 2 * 0x80 * 0x80 / 255 and 2 * 0x40 * 0xFF / 255.
        {TOP_MODULATE2X, TA_TEXTURE, TA_DIFFUSE, uint8_t(std::min(255, 2 * Mul(0x80, 0x80))),
         uint8_t(std::min(255, 2 * 0x40)), uint8_t(std::min(255, 2 * Mul(0xC0, 0x40)))},
        {TOP_SELECTARG1, TA_TFACTOR, TA_DIFFUSE, 0x20, 0x50, 0xA0},
    };
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_TEXTUREFACTOR, factor);
    d->SetTexture(0, tex);
    Expected e(64, 64);
    int i = 0;
    for (const Case& c : kCases) {
        d->SetTextureStageState(0, TSS_COLOROP, c.op);
        d->SetTextureStageState(0, TSS_COLORARG1, c.arg1);
        d->SetTextureStageState(0, TSS_COLORARG2, c.arg2);
        // A 2 x 2 grid of 32-pixel cells: case 3 sits at x0 = 32, y0 = 32.
        const float x0 = float(i % 2) * 32, y0 = float(i / 2) * 32;
        const TVertex unused{};
        (void)unused;
        // Layout follows FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1: position, rhw, colour, then u, v.
        struct V { float x, y, z, rhw; uint32_t color; float u, v; };
        const V q[4] = {{x0 - 0.5f, y0 - 0.5f, 0.5f, 1, diffuse, 0.5f, 0.5f}, {x0 + 31.5f, y0 - 0.5f, 0.5f, 1, diffuse, 0.5f, 0.5f},
                        {x0 - 0.5f, y0 + 31.5f, 0.5f, 1, diffuse, 0.5f, 0.5f}, {x0 + 31.5f, y0 + 31.5f, 0.5f, 1, diffuse, 0.5f, 0.5f}};
        d->SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
        ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(V)), OK);
        // The expected cell packs the case's channels with opaque alpha as 0xAARRGGBB.
        e.Fill(int32_t(x0), int32_t(y0), int32_t(x0) + 32, int32_t(y0) + 32,
               0xFF000000u | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b);
        ++i;
    }
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    // This comparison passes a tolerance of 1 where the exact tests pass 0.
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 1));
    d->SetTexture(0, nullptr);
    tex->Release();
}

// A second stage that blends the first stage's result toward the complement of TEMP (TEMP
// starts at zero: white) by the alpha of the result so far or of the diffuse colour, on
// colour and alpha; then, where asked, a third stage multiplying the colour by its alpha
// replicated.
TEST(GlScreenshot, LaterStagesBlendByAlphaAndReplicateIt) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    // Texel alpha 0x40 with red 0xC0, green 0x80, blue 0x20; diffuse alpha 0xA0 on white.
    const uint32_t texel = 0x40C08020, diffuse = 0xA0FFFFFF;
    Texture* tex = MakeTexture(d, 1, 1, [&](uint32_t, uint32_t) { return texel; });
    struct Case { uint32_t op; bool premultiply; };
    const Case kCases[] = {{TOP_BLENDCURRENTALPHA, false}, {TOP_BLENDDIFFUSEALPHA, false}, {TOP_BLENDCURRENTALPHA, true}};
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetTexture(0, tex);
    // Stage 0 passes the texel through unchanged, colour and alpha, so stage 1 sees it as CURRENT.
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    Expected e(64, 64);
    int i = 0;
    for (const Case& c : kCases) {
        d->SetTextureStageState(1, TSS_COLOROP, c.op);
        d->SetTextureStageState(1, TSS_COLORARG1, TA_CURRENT);
        // Stage 1 computes CURRENT * a + (1 - TEMP) * (1 - a), and with TEMP at zero the second
        // argument is 1 on every channel.
        d->SetTextureStageState(1, TSS_COLORARG2, TA_TEMP | TA_COMPLEMENT);
        d->SetTextureStageState(1, TSS_ALPHAOP, c.op);
        d->SetTextureStageState(1, TSS_ALPHAARG1, TA_CURRENT);
        d->SetTextureStageState(1, TSS_ALPHAARG2, TA_TEMP | TA_COMPLEMENT);
        // Stage 2 either multiplies colour by the alpha from stage 1 or is disabled, ending the
        // chain after stage 1.
        d->SetTextureStageState(2, TSS_COLOROP, c.premultiply ? TOP_MODULATE : TOP_DISABLE);
        d->SetTextureStageState(2, TSS_COLORARG1, TA_CURRENT);
        d->SetTextureStageState(2, TSS_COLORARG2, TA_CURRENT | TA_ALPHAREPLICATE);
        d->SetTextureStageState(2, TSS_ALPHAOP, c.premultiply ? TOP_SELECTARG1 : TOP_DISABLE);
        d->SetTextureStageState(2, TSS_ALPHAARG1, TA_CURRENT);
        // Disabling stage 3 keeps any later stage out of the chain when stage 2 is active.
        d->SetTextureStageState(3, TSS_COLOROP, TOP_DISABLE);
        const float x0 = float(i % 2) * 32, y0 = float(i / 2) * 32;
        struct V { float x, y, z, rhw; uint32_t color; float u, v; };
        const V q[4] = {{x0 - 0.5f, y0 - 0.5f, 0.5f, 1, diffuse, 0.5f, 0.5f}, {x0 + 31.5f, y0 - 0.5f, 0.5f, 1, diffuse, 0.5f, 0.5f},
                        {x0 - 0.5f, y0 + 31.5f, 0.5f, 1, diffuse, 0.5f, 0.5f}, {x0 + 31.5f, y0 + 31.5f, 0.5f, 1, diffuse, 0.5f, 0.5f}};
        d->SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
        ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(V)), OK);
        // The blend weight is the texel's alpha for BLENDCURRENTALPHA (0x40 / 255, about 0.251)
        // and the diffuse alpha for BLENDDIFFUSEALPHA (0xA0 / 255, about 0.627).
        const float w = float(c.op == TOP_BLENDCURRENTALPHA ? texel >> 24 : diffuse >> 24) / 255;
        // Stage 1's alpha by the same rule, the second argument's alpha being 1: with w = 0.251
        // this is 0.251 * 0.251 + 0.749, about 0.812.
        const float alpha = float(texel >> 24) / 255 * w + (1 - w);
        uint32_t rgb = 0;
        for (int shift = 16; shift >= 0; shift -= 8) {
            // Worked for red under BLENDCURRENTALPHA: 0.753 * 0.251 + 0.749 = 0.938, which rounds
            // to 239; premultiplied by 0.812 it becomes about 194.
            float v = float((texel >> shift) & 0xFF) / 255 * w + (1 - w);
            if (c.premultiply) v *= alpha;
            rgb |= uint32_t(std::lround(v * 255)) << shift;
        }
        // Alpha is forced to 0xFF here: only the colour channels of the result are compared.
        e.Fill(int32_t(x0), int32_t(y0), int32_t(x0) + 32, int32_t(y0) + 32, 0xFF000000u | rgb);
        ++i;
    }
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 1));
    // Stages 1 and 2 are set back to disabled before the texture is released.
    for (int stage = 1; stage < 3; ++stage) d->SetTextureStageState(uint32_t(stage), TSS_COLOROP, TOP_DISABLE);
    d->SetTexture(0, nullptr);
    tex->Release();
}

TEST(GlScreenshot, AlphaTestAtTheReferenceValue) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    // Three texels of alpha 127, 128 and 129.
    Texture* tex = MakeTexture(d, 4, 1, [](uint32_t x, uint32_t) { return (uint32_t(126 + x) << 24) | 0xFFFFFF; });
    struct Case { uint32_t func; bool pass[3]; };
    // Against reference 128: GREATER passes only 129, GREATEREQUAL passes 128 and 129, so the pair
    // pins the comparison at equality.
    const Case kCases[] = {{CMP_GREATER, {false, false, true}}, {CMP_GREATEREQUAL, {false, true, true}}};
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_ALPHATESTENABLE, 1);
    d->SetRenderState(RS_ALPHAREF, 128);
    d->SetTexture(0, tex);
    PointSampling(d);
    // Alpha comes from the texture alone, so each pixel is tested with its texel's exact alpha.
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    Expected e(64, 64);
    e.Fill(0, 0, 64, 64, 0xFFFF0000);
    for (int row = 0; row < 2; ++row) {
        d->SetRenderState(RS_ALPHAFUNC, kCases[row].func);
        // The texture's four texels over 64 pixels: 16 pixels each.
        DrawQuad(d, -0.5f, float(row * 32) - 0.5f, 63.5f, float(row * 32) + 31.5f);
        for (int t = 0; t < 3; ++t)
            if (kCases[row].pass[t]) e.Fill((t + 1) * 16, row * 32, (t + 2) * 16, row * 32 + 32, 0xFFFFFFFF);
    }
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
    d->SetTexture(0, nullptr);
    tex->Release();
}

TEST(GlScreenshot, BlendsOfFlatColours) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    struct Case { uint32_t src, dst, under, over; uint32_t expected; };
    const Case kCases[] = {
        // 0x80 of red over blue: red 255 * 128 / 255, blue 255 * 127 / 255.
        {BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0xFF0000FF, 0x80FF0000, 0xFF80007F},
        {BLEND_ONE, BLEND_ONE, 0xFF404040, 0xFF203040, 0xFF607080},
        // Destination colour times source plus destination: 0x80 * 0x80 / 255 + 0x80.
        {BLEND_DESTCOLOR, BLEND_ONE, 0xFF808080, 0xFF80FF00, 0xFFC0FF80},
    };
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(RS_LIGHTING, 0);
    // With depth testing off, the second quad at the same z reaches blending regardless of the
    // depth buffer.
    d->SetRenderState(RS_ZENABLE, 0);
    // Stage 0 passes the vertex colour, alpha included, straight to blending.
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_DIFFUSE);
    Expected e(64, 64);
    int i = 0;
    for (const Case& c : kCases) {
        // Bands 16 pixels high at y 0, 20 and 40.
        const float y0 = float(i * 20);
        // Blending is off for the underlay so it is written unchanged before the blended draw.
        d->SetRenderState(RS_ALPHABLENDENABLE, 0);
        DrawColorQuad(d, -0.5f, y0 - 0.5f, 63.5f, y0 + 15.5f, 0.5f, c.under);
        d->SetRenderState(RS_ALPHABLENDENABLE, 1);
        d->SetRenderState(RS_SRCBLEND, c.src);
        d->SetRenderState(RS_DESTBLEND, c.dst);
        DrawColorQuad(d, -0.5f, y0 - 0.5f, 63.5f, y0 + 15.5f, 0.5f, c.over);
        e.Fill(0, int32_t(y0), 64, int32_t(y0) + 16, c.expected);
        ++i;
    }
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 1));
}

// Render states take a 32-bit word; float-valued states carry the float's bit pattern, copied with
// memcpy, so 1.0f goes in as 0x3F800000.
uint32_t FloatState(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

TEST(GlScreenshot, LinearTableFogOnEyeDepth) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    PixelProjection(d);
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_FOGENABLE, 1);
    // Table fog is computed per pixel from depth rather than taken from the vertices.
    d->SetRenderState(RS_FOGTABLEMODE, FOG_LINEAR);
    d->SetRenderState(RS_FOGCOLOR, 0xFF0000FF);
    d->SetRenderState(RS_FOGSTART, FloatState(0.0f));
    d->SetRenderState(RS_FOGEND, FloatState(1.0f));
    Expected e(64, 64);
    const float depths[3] = {0.25f, 0.5f, 0.75f};
    for (int i = 0; i < 3; ++i) {
        // Strips at columns i * 20 to i * 20 + 16 at depths 0.25, 0.5 and 0.75.
        DrawWorldQuad(d, float(i * 20), 0, float(i * 20 + 16), 64, depths[i], 0xFFFF0000);
        // The fog factor is (end - z) / (end - start): red fades into the blue fog.
        const float fog = 1.0f - depths[i];
        // For z 0.25, fog 0.75 gives red round(191.25) = 191 and blue round(63.75) = 64.
        const uint32_t r = uint32_t(std::lround(255 * fog)), b = uint32_t(std::lround(255 * (1 - fog)));
        // The expected strip is one pixel narrower than the drawn one on each side, and the
        // comparison allows a tolerance of 2.
        e.Fill(i * 20 + 1, 1, i * 20 + 15, 63, 0xFF000000u | (r << 16) | b);
    }
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 2));
}

TEST(GlScreenshot, DirectionalLightWithMaterialAndAmbient) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    struct V { float x, y, z, nx, ny, nz; };
    // A quad facing the viewer (normal towards -z); the light comes in at 60 degrees.
    const V q[4] = {{-0.5f, -0.5f, 0.5f, 0, 0, -1}, {63.5f, -0.5f, 0.5f, 0, 0, -1}, {-0.5f, 63.5f, 0.5f, 0, 0, -1},
                    {63.5f, 63.5f, 0.5f, 0, 0, -1}};
    Light light{};
    light.Type = LIGHT_DIRECTIONAL;
    light.Diffuse = ColorValue{1.0f, 0.5f, 0.25f, 1.0f};
    const float angle = 3.14159265f / 3;
    // The light travels along (sin 60, 0, cos 60); its reverse dotted with the normal (0, 0, -1)
    // gives cos 60 = 0.5.
    light.Direction = Vector3Value{std::sin(angle), 0, std::cos(angle)};
    Material m{};
    m.Diffuse = ColorValue{1, 1, 1, 1};
    // Ambient material red 1, green 0, blue 1, so only red and blue pick up the scene ambient.
    m.Ambient = ColorValue{1, 0, 1, 1};
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    PixelProjection(d);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_AMBIENT, 0xFF202020);
    d->SetLight(0, &light);
    d->LightEnable(0, true);
    d->SetMaterial(&m);
    // Position and normal only: no vertex colour, so lighting alone decides the colour.
    d->SetFVF(FVF_XYZ | FVF_NORMAL);
    ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(V)), OK);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    // Ambient 0x20 times the material's ambient, plus cos 60 = 0.5 of the light's diffuse.
    const float nl = 0.5f, amb = 32.0f / 255;
    // Each channel is scene ambient times material ambient plus 0.5 times the light's diffuse,
    // capped at 1: red 32 + 127.5 rounds to 160, green 0 + 63.75 to 64, blue 32 + 31.875 to 64.
    auto channel = [&](float ma, float ld) { return uint32_t(std::lround(255 * std::min(1.0f, amb * ma + nl * ld))); };
    Expected e(64, 64);
    e.Fill(0, 0, 64, 64, 0xFF000000u | (channel(1, 1.0f) << 16) | (channel(0, 0.5f) << 8) | channel(1, 0.25f));
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 2));
}

TEST(GlScreenshot, TextureTransformCount2TranslatesFromTheThirdRow) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    // Texel 0 red, texel 1 blue: u below 0.5 picks red, u from 0.5 upward picks blue.
    Texture* tex = MakeTexture(d, 2, 1, [](uint32_t x, uint32_t) { return x == 0 ? 0xFFFF0000u : 0xFF0000FFu; });
    plat::d3dx::Matrix m;
    plat::d3dx::MatrixIdentity(&m);
    m._31 = 0.5f;  // a two-component coordinate meets the third row as its translation
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    PixelProjection(d);
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetTexture(0, tex);
    PointSampling(d);
    // The argument is left at its default, so the stage's colour comes straight from the sampled
    // texel.
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT2);
    d->SetTransform(TS_TEXTURE0, &m);
    // Top half: u 0.25 shifted by the matrix's 0.5 becomes 0.75, inside the blue texel.
    DrawWorldQuad(d, 0, 0, 64, 32, 0.5f, 0xFFFFFFFF, 0.25f, 0.5f);
    // With the flags cleared the matrix, though still set, is not applied: u stays 0.25 and the
    // bottom half samples red.
    d->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    DrawWorldQuad(d, 0, 32, 64, 64, 0.5f, 0xFFFFFFFF, 0.25f, 0.5f);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    Expected e(64, 64);
    e.Fill(0, 0, 64, 32, 0xFF0000FF);
    e.Fill(0, 32, 64, 64, 0xFFFF0000);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
    d->SetTexture(0, nullptr);
    tex->Release();
}

TEST(GlScreenshot, RenderTargetStretchedToTheBackBuffer) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    Surface* rt = nullptr;
    // A 16 x 16 target, green with a yellow 4 x 4 corner, filled without drawing.
    ASSERT_EQ(d->CreateRenderTarget(16, 16, FMT_A8R8G8B8, MULTISAMPLE_NONE, 0, false, &rt, nullptr), OK);
    ASSERT_EQ(d->ColorFill(rt, nullptr, 0xFF00FF00), OK);
    const Rect corner{0, 0, 4, 4};
    ASSERT_EQ(d->ColorFill(rt, &corner, 0xFFFFFF00), OK);
    Surface* back = nullptr;
    // GetBackBuffer hands back a referenced surface, released at the end.
    d->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, &back);
    // Stretched with point filtering to the 64 x 64 back buffer, each source pixel becomes a 4 x 4
    // block, so the 4 x 4 corner grows to 16 x 16.
    ASSERT_EQ(d->StretchRect(rt, nullptr, back, nullptr, TEXF_POINT), OK);
    d->Present(nullptr, nullptr, nullptr, nullptr);
    Expected e(64, 64);
    e.Fill(0, 0, 64, 64, 0xFF00FF00);
    e.Fill(0, 0, 16, 16, 0xFFFFFF00);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
    back->Release();
    rt->Release();
}

TEST(GlScreenshot, MultisampledTargetStretchedDownIsResolved) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    Surface* rt = nullptr;
    // A four-sample target, left half red and right half blue.
    ASSERT_EQ(d->CreateRenderTarget(64, 64, FMT_A8R8G8B8, MultiSampleType(4), 0, false, &rt, nullptr), OK);
    ASSERT_EQ(d->ColorFill(rt, nullptr, 0xFF0000FF), OK);
    const Rect half{0, 0, 32, 64};
    ASSERT_EQ(d->ColorFill(rt, &half, 0xFFFF0000), OK);
    Surface* back = nullptr;
    d->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, &back);
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const Rect into{0, 0, 32, 32};
    // Stretching 64 x 64 into the 32 x 32 corner halves each side, so the red half becomes columns
    // 0 to 15 and the blue half columns 16 to 31; the rest keeps the black clear.
    ASSERT_EQ(d->StretchRect(rt, nullptr, back, &into, TEXF_POINT), OK);
    Expected e(64, 64);
    e.Fill(0, 0, 64, 64, 0xFF000000);
    e.Fill(0, 0, 16, 32, 0xFFFF0000);
    e.Fill(16, 0, 32, 32, 0xFF0000FF);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
    back->Release();
    rt->Release();
}

TEST(GlScreenshot, DepthTextureIsSampledWithComparison) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    Texture* shadow = nullptr;
    // A depth-format texture whose level can be bound as the depth surface.
    ASSERT_EQ(d->CreateTexture(64, 64, 1, USAGE_DEPTHSTENCIL, FMT_D24S8, POOL_DEFAULT, &shadow, nullptr), OK);
    Surface* shadowLevel = nullptr;
    shadow->GetSurfaceLevel(0, &shadowLevel);
    Surface* depth = nullptr;
    // The current depth surface is saved, with a reference, so it can be bound again after the
    // shadow map is filled.
    d->GetDepthStencilSurface(&depth);
    // Depth 0.5 everywhere in the shadow map.
    d->SetDepthStencilSurface(shadowLevel);
    // Only depth is cleared: the texture holds 0.5 at every texel.
    d->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 0.5f, 0);
    d->SetDepthStencilSurface(depth);
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_ZENABLE, 0);
    d->SetTexture(0, shadow);
    PointSampling(d);
    // The comparison result becomes the colour: white where it passes, black where it fails.
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    struct V { float x, y, z, rhw, u, v, ref; };
    // The third coordinate is compared with the stored depth: 0.25 passes, 0.75 does not.
    for (int i = 0; i < 2; ++i) {
        // Band 0 covers rows 0 to 31 with reference 0.25; band 1 covers rows 32 to 63 with 0.75.
        const float y0 = float(i * 32) - 0.5f, ref = i == 0 ? 0.25f : 0.75f;
        const V q[4] = {{-0.5f, y0, 0.5f, 1, 0, 0, ref}, {63.5f, y0, 0.5f, 1, 1, 0, ref},
                        {-0.5f, y0 + 32, 0.5f, 1, 0, 1, ref}, {63.5f, y0 + 32, 0.5f, 1, 1, 1, ref}};
        // FVF_TEXCOORDSIZE3(0) declares three floats in set 0, matching u, v and ref in V.
        d->SetFVF(FVF_XYZRHW | FVF_TEX1 | FVF_TEXCOORDSIZE3(0));
        ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(V)), OK);
    }
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    Expected e(64, 64);
    e.Fill(0, 0, 64, 32, 0xFFFFFFFF);
    e.Fill(0, 32, 64, 64, 0xFF000000);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
    d->SetTexture(0, nullptr);
    depth->Release();
    shadowLevel->Release();
    shadow->Release();
}

TEST(GlScreenshot, CubeFacesInDirect3DOrder) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    // One colour per face, indexed by CubeMapFace 0 to 5.
    const uint32_t faceColors[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    CubeTexture* cube = nullptr;
    ASSERT_EQ(d->CreateCubeTexture(1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &cube, nullptr), OK);
    for (uint32_t face = 0; face < 6; ++face) {
        LockedRect lr{};
        ASSERT_EQ(cube->LockRect(CubeMapFace(face), 0, &lr, nullptr, 0), OK);
        // Each face has one texel at one level, so the 4-byte colour is copied straight to the
        // locked bits.
        std::memcpy(lr.pBits, &faceColors[face], 4);
        cube->UnlockRect(CubeMapFace(face), 0);
    }
    // Direction i points at the centre of face i, in the order +X, -X, +Y, -Y, +Z, -Z, so the
    // sampled colour names the face the device picked.
    const float dirs[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetTexture(0, cube);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    struct V { float x, y, z, rhw, s, t, r; };
    Expected e(64, 64);
    for (int i = 0; i < 6; ++i) {
        // Same cell grid as the cull test, already shifted half a pixel: case 5 starts at (39.5,
        // 31.5).
        const float x0 = float(i % 3) * 20 - 0.5f, y0 = float(i / 3) * 32 - 0.5f;
        const float* dir = dirs[i];
        const V q[4] = {{x0, y0, 0.5f, 1, dir[0], dir[1], dir[2]}, {x0 + 16, y0, 0.5f, 1, dir[0], dir[1], dir[2]},
                        {x0, y0 + 16, 0.5f, 1, dir[0], dir[1], dir[2]}, {x0 + 16, y0 + 16, 0.5f, 1, dir[0], dir[1], dir[2]}};
        d->SetFVF(FVF_XYZRHW | FVF_TEX1 | FVF_TEXCOORDSIZE3(0));
        ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(V)), OK);
        // Adding 0.5 back gives the integer pixel rectangle: case 5 fills (40, 32)-(56, 48).
        e.Fill(int32_t(x0 + 0.5f), int32_t(y0 + 0.5f), int32_t(x0 + 16.5f), int32_t(y0 + 16.5f), faceColors[i]);
    }
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
    d->SetTexture(0, nullptr);
    cube->Release();
}

TEST(GlScreenshot, StencilMarksAndMasks) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    // Stencil starts at 0 everywhere.
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_STENCILENABLE, 1);
    // Mark the left half with 1 without drawing colour ...
    d->SetRenderState(RS_STENCILFUNC, CMP_ALWAYS);
    d->SetRenderState(RS_STENCILREF, 1);
    d->SetRenderState(RS_STENCILPASS, STENCILOP_REPLACE);
    // A colour write mask of 0 stops the marking pass from changing colour, so the left half stays
    // black.
    d->SetRenderState(RS_COLORWRITEENABLE, 0);
    DrawColorQuad(d, -0.5f, -0.5f, 31.5f, 63.5f, 0.5f, 0xFFFFFFFF);
    // ... then draw everywhere where the mark is not.
    d->SetRenderState(RS_COLORWRITEENABLE, 0xF);
    // The reference is still 1: pixels whose stored value is 1 fail NOTEQUAL, unmarked pixels
    // holding 0 pass and turn green.
    d->SetRenderState(RS_STENCILFUNC, CMP_NOTEQUAL);
    // KEEP leaves the marks as they are in this pass.
    d->SetRenderState(RS_STENCILPASS, STENCILOP_KEEP);
    DrawColorQuad(d, -0.5f, -0.5f, 63.5f, 63.5f, 0.5f, 0xFF00FF00);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    Expected e(64, 64);
    e.Fill(0, 0, 32, 64, 0xFF000000);
    e.Fill(32, 0, 64, 64, 0xFF00FF00);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
}

TEST(GlScreenshot, UserClipPlaneCutsInWorldSpace) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    PixelProjection(d);
    d->SetRenderState(RS_LIGHTING, 0);
    // Keeps x <= 39.5 of the world (whose units are pixels): -x + 39.5 >= 0.
    const float plane[4] = {-1.0f, 0.0f, 0.0f, 39.5f};
    d->SetClipPlane(0, plane);
    d->SetRenderState(RS_CLIPPLANEENABLE, 1);
    // The top band is clipped against the plane; the bottom band is drawn with clipping turned
    // off.
    DrawWorldQuad(d, 0, 0, 64, 32, 0.5f, 0xFFFFFF00);
    // Set but off: it cuts nothing.
    d->SetRenderState(RS_CLIPPLANEENABLE, 0);
    DrawWorldQuad(d, 0, 32, 64, 64, 0.5f, 0xFF00FFFF);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    Expected e(64, 64);
    e.Fill(0, 0, 40, 32, 0xFFFFFF00);
    e.Fill(41, 0, 64, 32, 0xFF000000);
    e.Fill(0, 32, 64, 64, 0xFF00FFFF);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
}

TEST(GlScreenshot, PointSpritesCarryTheTextureTopDown) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    // Row 0 red, row 1 blue: the sprite's top half must come from row 0.
    Texture* tex = MakeTexture(d, 2, 2, [](uint32_t, uint32_t y) { return y == 0 ? 0xFFFF0000u : 0xFF0000FFu; });
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_ZENABLE, 0);
    // Point sprites replace the vertex's own coordinate: the expected image shows both texture
    // rows although the vertex carries u, v = 0, 0.
    d->SetRenderState(RS_POINTSPRITEENABLE, 1);
    // The size is a float state: a 16-pixel square.
    d->SetRenderState(RS_POINTSIZE, FloatState(16.0f));
    d->SetTexture(0, tex);
    PointSampling(d);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    // A point centred between pixels 23 and 24: pixels 16 to 31 each way.
    const TVertex point = {23.5f, 23.5f, 0.5f, 1, 0, 0};
    d->SetFVF(kTVertexFvf);
    ASSERT_EQ(d->DrawPrimitiveUP(PT_POINTLIST, 1, &point, sizeof(TVertex)), OK);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    Expected e(64, 64);
    e.Fill(0, 0, 64, 64, 0xFF000000);
    // Rows 16 to 23 take the top texel row and rows 24 to 31 the bottom one.
    e.Fill(16, 16, 32, 24, 0xFFFF0000);
    e.Fill(16, 24, 32, 32, 0xFF0000FF);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
    d->SetTexture(0, nullptr);
    tex->Release();
}

}  // namespace
}  // namespace gl_screenshot_test
