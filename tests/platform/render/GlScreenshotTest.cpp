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

namespace {

struct TVertex {
    float x, y, z, rhw;
    float u, v;
};
constexpr uint32_t kTVertexFvf = FVF_XYZRHW | FVF_TEX1;

struct CVertex {
    float x, y, z, rhw;
    uint32_t color;
};
constexpr uint32_t kCVertexFvf = FVF_XYZRHW | FVF_DIFFUSE;

// A quad of pre-transformed vertices from (x0, y0) to (x1, y1), as a strip.
void DrawQuad(Device* d, float x0, float y0, float x1, float y1, float z = 0.5f) {
    const TVertex v[4] = {{x0, y0, z, 1, 0, 0}, {x1, y0, z, 1, 1, 0}, {x0, y1, z, 1, 0, 1}, {x1, y1, z, 1, 1, 1}};
    d->SetFVF(kTVertexFvf);
    ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(TVertex)), OK);
}

void DrawColorQuad(Device* d, float x0, float y0, float x1, float y1, float z, uint32_t color) {
    const CVertex v[4] = {{x0, y0, z, 1, color}, {x1, y0, z, 1, color}, {x0, y1, z, 1, color}, {x1, y1, z, 1, color}};
    d->SetFVF(kCVertexFvf);
    ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(CVertex)), OK);
}

// A managed A8R8G8B8 texture filled by `texel(x, y)`.
template <class F>
Texture* MakeTexture(Device* d, uint32_t w, uint32_t h, F texel, Format format = FMT_A8R8G8B8) {
    Texture* t = nullptr;
    EXPECT_EQ(d->CreateTexture(w, h, 1, 0, format, POOL_MANAGED, &t, nullptr), OK);
    LockedRect lr{};
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), OK);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = texel(x, y);
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * uint32_t(lr.Pitch) + x * 4, &c, 4);
        }
    t->UnlockRect(0);
    return t;
}

uint32_t Checker(uint32_t x, uint32_t y) { return (x + y) % 2 == 0 ? 0xFFFFFFFFu : 0xFF000000u; }

void PointSampling(Device* d) {
    d->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
    d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
    d->SetSamplerState(0, SAMP_MIPFILTER, TEXF_NONE);
}

TEST(GlScreenshot, ClearCoversOnlyTheViewport) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    ASSERT_EQ(d->Clear(0, nullptr, CLEAR_TARGET, 0xFFFF0000, 1.0f, 0), OK);
    const Viewport vp{16, 8, 32, 24, 0.0f, 1.0f};
    ASSERT_EQ(d->SetViewport(&vp), OK);
    ASSERT_EQ(d->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FF, 1.0f, 0), OK);
    // A clear rectangle is cut to the viewport as well.
    const Rect r{0, 0, 20, 10};
    ASSERT_EQ(d->Clear(1, &r, CLEAR_TARGET, 0xFF00FF00, 1.0f, 0), OK);
    ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), OK);
    Expected e(64, 64);
    e.Fill(0, 0, 64, 64, 0xFFFF0000);
    e.Fill(16, 8, 48, 32, 0xFF0000FF);
    e.Fill(16, 8, 20, 10, 0xFF00FF00);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
}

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
    DrawQuad(d, -0.5f, -0.5f, 63.5f, 63.5f);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    Expected e(64, 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) e.Set(x, y, Checker(x, y));
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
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
    plat::d3dx::MatrixOrthoOffCenterLH(&proj, 0, 64, 64, 0, 0, 1);
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0);
    d->BeginScene();
    d->SetTransform(TS_PROJECTION, &proj);
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetTexture(0, tex);
    PointSampling(d);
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
    ASSERT_EQ(d->CreateTexture(32, 64, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &rt, nullptr), OK);
    Surface* level = nullptr;
    rt->GetSurfaceLevel(0, &level);
    Surface* back = nullptr;
    d->GetRenderTarget(0, &back);
    d->SetRenderTarget(0, level);
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    const Rect top{0, 0, 32, 16};
    d->Clear(1, &top, CLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    d->SetRenderTarget(0, back);
    d->SetDepthStencilSurface(nullptr);
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(RS_LIGHTING, 0);
    PointSampling(d);
    d->SetTexture(0, tex);
    DrawQuad(d, -0.5f, -0.5f, 31.5f, 63.5f);
    d->SetTexture(0, rt);
    DrawQuad(d, 31.5f, -0.5f, 63.5f, 63.5f);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    Expected e(64, 64);
    e.Fill(0, 0, 64, 16, 0xFF00FF00);
    e.Fill(0, 16, 64, 64, 0xFF0000FF);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
    // The target reads back the same way.
    Expected rows(32, 64);
    rows.Fill(0, 0, 32, 16, 0xFF00FF00);
    rows.Fill(0, 16, 32, 64, 0xFF0000FF);
    EXPECT_TRUE(MatchesImage(gltest::ReadTarget(d, level), rows, 0));
    d->SetTexture(0, nullptr);
    level->Release();
    back->Release();
    rt->Release();
    tex->Release();
}

}  // namespace
