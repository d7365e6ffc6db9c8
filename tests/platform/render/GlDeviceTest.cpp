// The OpenGL backend's resources and device life: texture formats from known texels,
// floating-point targets, multisampling and alpha to coverage, resources made on another
// thread, and the loss of the context.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/fs/File.h"
#include "platform/render/D3DXTexture.h"
#include "platform/render/ImageCodec.h"
#include "platform/text/Unicode.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowSystem.h"
#include "support/GlScreenshot.h"
#include "platform/fs/FsTestSupport.h"

using namespace plat::d3d;
using gltest::Expected;
using gltest::GlFixture;
using gltest::MatchesImage;

namespace {

// Pre-transformed vertex for the FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1 draws: screen position in
// pixels with rhw, a packed 0xAARRGGBB diffuse colour, then one texture coordinate pair. The
// fields follow the order of those FVF flags because the device reads each vertex by that layout
// at a stride of sizeof(TVertex).
struct TVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

// Draws the pixel rectangle from (x0, y0) up to but not including (x1, y1) as a two-triangle strip
// with texture coordinates 0 to 1 across it. Each corner is moved back half a pixel so the edges
// fall between pixel centres; DrawQuad(d, 0, 0, 8, 8) covers exactly pixels 0 to 7 in both
// directions. A failed ASSERT here returns only from this helper, so the calling test keeps
// running.
void DrawQuad(Device* d, float x0, float y0, float x1, float y1, uint32_t color = 0xFFFFFFFF) {
    const TVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, 0.5f, 1, color, 0, 0}, {x1 - 0.5f, y0 - 0.5f, 0.5f, 1, color, 1, 0},
                          {x0 - 0.5f, y1 - 0.5f, 0.5f, 1, color, 0, 1}, {x1 - 0.5f, y1 - 0.5f, 0.5f, 1, color, 1, 1}};
    // Set on every call so the strip is read with the TVertex layout whatever a previous draw
    // selected.
    d->SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
    ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(TVertex)), OK);
}

// A 4 x 4 texture of `format` whose every texel (or block) holds `bytes`.
Texture* Filled(Device* d, Format format, const std::vector<uint8_t>& bytes, Pool pool = POOL_MANAGED) {
    Texture* t = nullptr;
    // EXPECT rather than ASSERT because this helper returns a value; on failure it returns
    // nullptr, and callers assert on that.
    EXPECT_EQ(d->CreateTexture(4, 4, 1, 0, format, pool, &t, nullptr), OK) << FormatName(format);
    if (!t) return nullptr;
    LockedRect lr{};
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), OK);
    // The pattern is copied back to back across FormatPitch bytes of each of FormatRows rows, and
    // each row starts lr.Pitch bytes after the last, so one texel or one block fills the whole
    // level. With 4-byte A8R8G8B8 texels and a 16-byte row this makes four copies per row. The x +
    // size <= pitch test keeps a copy from running past the row.
    const uint32_t rows = FormatRows(format, 4), pitch = FormatPitch(format, 4);
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x + bytes.size() <= pitch; x += uint32_t(bytes.size()))
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * uint32_t(lr.Pitch) + x, bytes.data(), bytes.size());
    // Unlocked before the texture is returned, because callers bind and sample it straight away.
    t->UnlockRect(0);
    return t;
}

// Little-endian bytes of one 16-bit texel: U16(0x8410) gives {0x10, 0x84}.
std::vector<uint8_t> U16(uint16_t a) { return {uint8_t(a), uint8_t(a >> 8)}; }
// Four 16-bit values in R, G, B, A memory order, each low byte first, as Filled copies them into
// one A16B16G16R16F texel.
std::vector<uint8_t> Halves(uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    return {uint8_t(r), uint8_t(r >> 8), uint8_t(g), uint8_t(g >> 8), uint8_t(b), uint8_t(b >> 8), uint8_t(a), uint8_t(a >> 8)};
}
// The float's bytes in host order, for one R32F texel.
std::vector<uint8_t> Float(float f) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
}

TEST(GlDevice, EveryTextureFormatFromKnownTexels) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    // One texture format, the bytes of one texel (or one whole block), and the colour a draw
    // should sample from it.
    struct Case {
        Format format;
        std::vector<uint8_t> texel;
        uint32_t expected;  // 0xAARRGGBB as sampled
    };
    // DXT blocks: colours 0 and 1 as R5G6B5, then 2-bit indices (all 0: colour 0).
    const std::vector<uint8_t> dxt1 = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
    // The DXT3 block is the 8-byte explicit alpha block followed by the 8-byte colour block that
    // comes next.
    std::vector<uint8_t> dxt3(8, 0x88);  // explicit alpha 8 of 15 for every texel
    for (uint8_t b : std::vector<uint8_t>{0xE0, 0x07, 0x00, 0x00, 0, 0, 0, 0}) dxt3.push_back(b);
    std::vector<uint8_t> dxt5 = {0x40, 0x20, 0, 0, 0, 0, 0, 0};  // alpha 0 and 1, indices 0: alpha 0x40
    for (uint8_t b : std::vector<uint8_t>{0x1F, 0x00, 0x00, 0x00, 0, 0, 0, 0}) dxt5.push_back(b);
    // Expected values widen each narrow channel to 8 bits. For A4R4G4B4 0x8C4F every nibble is
    // repeated, giving 0x88CC44FF. Each case gets a 16 x 16 cell in a 4-column grid, so 16 cases
    // fill the 64 x 64 target, and only the upper 8 rows of each cell are drawn.
    const Case kCases[] = {
        {FMT_A8R8G8B8, {0x56, 0x34, 0x12, 0x78}, 0x78123456},
        {FMT_X8R8G8B8, {0x56, 0x34, 0x12, 0x00}, 0xFF123456},
        {FMT_A8B8G8R8, {0x12, 0x34, 0x56, 0x78}, 0x78123456},
        {FMT_X8B8G8R8, {0x12, 0x34, 0x56, 0x00}, 0xFF123456},
        // 16, 32, 16 of 31, 63, 31.
        {FMT_R5G6B5, U16(0x8410), 0xFF848284},
        {FMT_A4R4G4B4, U16(0x8C4F), 0x88CC44FF},
        {FMT_A8, {0x99}, 0x99000000},
        {FMT_L8, {0x66}, 0xFF666666},
        {FMT_A8L8, {0x66, 0x99}, 0x99666666},
        // Missing channels of the float formats read 1.
        {FMT_R16F, U16(0x3800), 0xFF80FFFF},
        {FMT_R32F, Float(0.25f), 0xFF40FFFF},
        {FMT_A16B16G16R16F, Halves(0x3800, 0x3400, 0x3C00, 0x3800), 0x808040FF},
        {FMT_DXT1, dxt1, 0xFFFF0000},
        {FMT_DXT3, dxt3, 0x8800FF00},
        {FMT_DXT5, dxt5, 0x400000FF},
    };
    // Cleared to opaque black before the scene; the expected image is compared against this back
    // buffer after Present.
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    // Lighting off, so the vertex colour reaches the texture stage unchanged. Depth testing is off
    // so that neighbouring quads cannot hide one another.
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_ZENABLE, 0);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    Expected e(64, 64);
    std::vector<Texture*> textures;
    int i = 0;
    for (const Case& c : kCases) {
        Texture* t = Filled(d, c.format, c.texel);
        ASSERT_NE(t, nullptr) << FormatName(c.format);
        textures.push_back(t);
        d->SetTexture(0, t);
        // Cell origin in the grid: case i = 5 goes to x = 16, y = 16.
        const int x = (i % 4) * 16, y = (i / 4) * 16;
        // The colour on the left, the alpha replicated on the right.
        d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
        DrawQuad(d, float(x), float(y), float(x + 8), float(y + 8));
        // Alpha replicate copies the texel's alpha into red, green and blue, so the right half
        // shows alpha as a grey level.
        d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE | TA_ALPHAREPLICATE);
        DrawQuad(d, float(x + 8), float(y), float(x + 16), float(y + 8));
        // The left half is expected as the colour made opaque, the right half as grey a, a, a.
        // FMT_A8 with 0x99 gives 0xFF000000 on the left and 0xFF999999 on the right.
        const uint32_t a = c.expected >> 24;
        e.Fill(x, y, x + 8, y + 8, c.expected | 0xFF000000u);
        e.Fill(x + 8, y, x + 16, y + 8, 0xFF000000u | (a << 16) | (a << 8) | a);
        ++i;
    }
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    // A tolerance of 1 per channel allows for rounding when channels are widened and when half
    // floats are converted.
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 1));
    // Unbound before release so that the device holds no texture that is about to be freed.
    d->SetTexture(0, nullptr);
    for (Texture* t : textures) t->Release();
}

TEST(GlDevice, FloatTargetHoldsValuesAboveOne) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    Surface* rt = nullptr;
    // An 8 x 8 target with a 16-bit float per channel. Its values above 1 are what the test reads
    // back.
    ASSERT_EQ(d->CreateRenderTarget(8, 8, FMT_A16B16G16R16F, MULTISAMPLE_NONE, 0, false, &rt, nullptr), OK);
    d->SetRenderTarget(0, rt);
    // No depth surface is bound, so the draws below are not depth tested against this target.
    d->SetDepthStencilSurface(nullptr);
    d->Clear(0, nullptr, CLEAR_TARGET, 0x00000000, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(RS_LIGHTING, 0);
    // ONE / ONE blending adds each draw's full colour to the target. A fixed-point target would
    // stop at 1.0, and only a float target reaches 3.
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    // Colour and alpha are both taken from the vertex diffuse, so each draw adds exactly (1, 0, 1,
    // 1).
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_DIFFUSE);
    // Red and blue of 1, added three times: 3, 0, 3, alpha 3.
    for (int k = 0; k < 3; ++k) DrawQuad(d, 0, 0, 8, 8, 0xFFFF00FF);
    d->EndScene();
    Surface* copy = nullptr;
    // The render target is copied into a system-memory surface because only that copy's bits are
    // read on the CPU.
    ASSERT_EQ(d->CreateOffscreenPlainSurface(8, 8, FMT_A16B16G16R16F, POOL_SYSTEMMEM, &copy, nullptr), OK);
    ASSERT_EQ(d->GetRenderTargetData(rt, copy), OK);
    uint16_t px[4];
    // Reads pixel (4, 4). The row offset is 4 x Pitch and the column offset is 4 pixels x 8 bytes.
    // The 8 bytes are the R, G, B and A halves in that order.
    std::memcpy(px, copy->Bits() + size_t(4) * copy->Pitch() + 4 * 8, 8);
    EXPECT_EQ(px[0], 0x4200);  // 3.0
    EXPECT_EQ(px[1], 0x0000);
    EXPECT_EQ(px[2], 0x4200);
    EXPECT_EQ(px[3], 0x4200);
    copy->Release();
    rt->Release();
}

// A headless run's "shot": the frame last presented, written as a PNG when the input before
// it has been taken; nothing once the device is gone.
TEST(GlDevice, AHeadlessShotWritesTheLastPresentedFrame) {
    // The headless window system is started before the fixture opens a device. The Stop guard
    // stops it on every exit from the test, including an ASSERT return.
    ASSERT_TRUE(plat::StartWindowSystem(plat::WindowBackendKind::Headless));
    struct Stop {
        ~Stop() { plat::StopWindowSystem(); }
    } stop;
    fstest::TempDir dir;
    // Drains the message queue. A requested shot is only written once the queued input ahead of it
    // has been taken, so each Shot call is followed by a pump.
    const auto pump = [] {
        plat::MSG m;
        while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) {
        }
    };
    {
        GlFixture f;
        gltest::DeviceOptions o;
        // `o` is kept so that the decoded width can be compared with the width the device was
        // opened at.
        QEL_OPEN_GL_OR_SKIP(f, o);
        Device* d = f.device;
        d->Clear(0, nullptr, CLEAR_TARGET, 0xFF2040C0, 1.0f, 0);
        ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), OK);
        plat::headless::Shot(dir.NativeString("frame.png"));
        pump();
        plat::File file;
        ASSERT_TRUE(file.Open(plat::Utf8ToUtf16(dir.NativeString("frame.png")).value_or(u""), "rb"));
        // Reads at most 64 KiB, then shrinks the buffer to the number of bytes actually read.
        std::vector<uint8_t> bytes(1 << 16);
        bytes.resize(file.Read(bytes.data(), 1, bytes.size()));
        plat::d3dx::DecodedImage image;
        ASSERT_EQ(plat::d3dx::DecodeImage(bytes.data(), bytes.size(), &image), OK);
        ASSERT_TRUE(image.rgba);
        EXPECT_EQ(image.image.width, o.width);
        // The centre pixel's 4 RGBA bytes. The clear colour 0xFF2040C0 in ARGB should come out as
        // R 0x20, G 0x40, B 0xC0, A 0xFF.
        const uint8_t* p = image.image.Row(image.image.height / 2) + image.image.width / 2 * 4;
        EXPECT_EQ((std::vector<uint8_t>{p[0], p[1], p[2], p[3]}), (std::vector<uint8_t>{0x20, 0x40, 0xC0, 0xFF}));
    }
    // The fixture's scope has ended, so its device is gone. A shot requested now must leave no
    // file behind.
    plat::headless::Shot(dir.NativeString("after.png"));
    pump();
    EXPECT_FALSE(std::filesystem::exists(dir.NativeString("after.png")));
}

TEST(GlDevice, MultisampledBackBufferIsResolvedAtPresent) {
    GlFixture f;
    gltest::DeviceOptions o;
    // Four samples per pixel. The back buffer is multisampled and is resolved when the frame is
    // presented.
    o.multisample = MultiSampleType(4);
    QEL_OPEN_GL_OR_SKIP(f, o);
    Device* d = f.device;
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(RS_LIGHTING, 0);
    // Culling is off, so the winding of the triangle does not decide whether it is drawn.
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    // The upper-left half of the target, cut along the diagonal x + y = 64.
    const TVertex tri[3] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                            {63.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                            {-0.5f, 63.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    d->SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
    ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, sizeof(TVertex)), OK);
    d->EndScene();
    ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), OK);
    RgbaImage frame;
    ASSERT_TRUE(f.backend->ReadPresentedFrame(&frame));
    Expected e(64, 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            // Pixels clearly inside (x + y <= 60) are expected white and those clearly outside (x
            // + y >= 66) black. The band from 61 to 65 along the edge gets no expected value here.
            if (x + y <= 60) e.Set(x, y, 0xFFFFFFFF);
            if (x + y >= 66) e.Set(x, y, 0xFF000000);
        }
    EXPECT_TRUE(MatchesImage(frame, e, 0));
    // On the diagonal the samples were partly covered: grey, neither black nor white.
    int partial = 0;
    for (uint32_t x = 0; x < 64; ++x) {
        // Samples the red channel at (x, 63 - x), where x + y = 63. That is the anti-diagonal the
        // edge runs across.
        const uint8_t v = frame.Row(63 - x)[x * 4];
        partial += v > 16 && v < 240;
    }
    // More than half of the 64 pixels on the edge must be grey, which only happens if the samples
    // were resolved rather than one sample being picked.
    EXPECT_GT(partial, 32);
}

TEST(GlDevice, AlphaToCoverageSwitchesCoverageAndKeepsThePointSize) {
    GlFixture f;
    gltest::DeviceOptions o;
    o.multisample = MultiSampleType(4);
    QEL_OPEN_GL_OR_SKIP(f, o);
    // Checks that the device reports the alpha-to-coverage fourcc as supported before the test
    // draws with it.
    EXPECT_EQ(f.d3d->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, 0, RTYPE_SURFACE, FOURCC_ATOC), OK);
    Device* d = f.device;
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_ZENABLE, 0);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_DIFFUSE);
    // Half-transparent white without blending: all of it without coverage, about half of
    // the samples with it, whichever of the two switches turns it on.
    DrawQuad(d, 0, 0, 16, 16, 0x80FFFFFF);
    // First switch: the fourcc written into RS_ADAPTIVETESS_Y turns coverage on, and 0 turns it
    // off again for the third quad.
    d->SetRenderState(RS_ADAPTIVETESS_Y, FOURCC_ATOC);
    DrawQuad(d, 16, 0, 32, 16, 0x80FFFFFF);
    d->SetRenderState(RS_ADAPTIVETESS_Y, 0);
    DrawQuad(d, 32, 0, 48, 16, 0x80FFFFFF);
    // The point size is a float passed through the integer render state, so its bits are copied
    // rather than converted.
    float four = 4.0f;
    uint32_t size;
    std::memcpy(&size, &four, 4);
    d->SetRenderState(RS_POINTSIZE, size);
    // Second switch: the A2M1 and A2M0 fourccs sent through RS_POINTSIZE turn coverage on and off.
    // The test requires that they leave the 4.0 size in place.
    d->SetRenderState(RS_POINTSIZE, FOURCC_A2M1);
    DrawQuad(d, 48, 0, 64, 16, 0x80FFFFFF);
    d->SetRenderState(RS_POINTSIZE, FOURCC_A2M0);
    // A point of the size set before the switch: 4 pixels across around (32, 40), its
    // edges between pixel centres (so partly covered under multisampling).
    const TVertex point = {32.0f, 40.0f, 0.5f, 1, 0xFFFFFFFF, 0, 0};
    d->SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
    ASSERT_EQ(d->DrawPrimitiveUP(PT_POINTLIST, 1, &point, sizeof(TVertex)), OK);
    d->EndScene();
    ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), OK);
    RgbaImage frame;
    ASSERT_TRUE(f.backend->ReadPresentedFrame(&frame));
    // Red channel of the presented frame at (x, y).
    auto at = [&](uint32_t x, uint32_t y) { return frame.Row(y)[x * 4]; };
    // Each quad is sampled at its centre. Quads 0 and 2 were drawn without coverage and are full
    // white. Quads 1 and 3 keep roughly half the samples, near 128 and inside 64 to 192.
    EXPECT_EQ(at(8, 8), 255);
    EXPECT_GT(at(24, 8), 64);
    EXPECT_LT(at(24, 8), 192);
    EXPECT_EQ(at(40, 8), 255);
    EXPECT_GT(at(56, 8), 64);
    EXPECT_LT(at(56, 8), 192);
    Expected e(64, 64);
    // Around the point, a 16 x 16 square must stay black. The 7 x 7 area around its edge is
    // excluded through `care` because partial coverage makes those pixels grey. The middle 2 x 2
    // pixels must be fully white.
    e.Fill(24, 32, 40, 48, 0xFF000000);
    e.Fill(29, 37, 36, 44, 0x00000000);
    for (uint32_t y = 37; y < 44; ++y)
        for (uint32_t x = 29; x < 36; ++x) e.care[y * 64 + x] = 0;
    e.Fill(31, 39, 33, 41, 0xFFFFFFFF);
    EXPECT_TRUE(MatchesImage(frame, e, 0));
}

TEST(GlDevice, ResourcesMadeOnAnotherThreadAreDrawnInTheSameFrame) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    Texture* old = nullptr;
    // Made and drawn once on this thread so that it has a GL object before another thread releases
    // it.
    d->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &old, nullptr);
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetTexture(0, old);
    DrawQuad(d, 0, 0, 4, 4);  // the old texture has a GL object now
    d->SetTexture(0, nullptr);
    Texture* tex = nullptr;
    VertexBuffer* vb = nullptr;
    // The loader holds the device's recursive lock for as long as it creates and fills resources.
    // A failed ASSERT inside the lambda returns only from the lambda, and the null checks after
    // the join catch that.
    std::thread loader([&] {
        std::lock_guard<std::recursive_mutex> lock(d->Lock());
        tex = Filled(d, FMT_A8R8G8B8, {0x00, 0xFF, 0x00, 0xFF});
        ASSERT_EQ(d->CreateVertexBuffer(4 * sizeof(TVertex), USAGE_WRITEONLY, 0, POOL_MANAGED, &vb, nullptr), OK);
        void* data = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &data, 0), OK);
        // With the half-pixel shift these corners cover pixels 16 to 47, the same area as
        // DrawQuad(d, 16, 16, 48, 48).
        const TVertex q[4] = {{15.5f, 15.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {47.5f, 15.5f, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                              {15.5f, 47.5f, 0.5f, 1, 0xFFFFFFFF, 0, 1}, {47.5f, 47.5f, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
        std::memcpy(data, q, sizeof q);
        vb->Unlock();
        // Released here; its GL objects go at the render thread's next frame work.
        old->Release();
    });
    // Joined before tex and vb are read, so the loader's writes to them are complete and visible
    // to this thread.
    loader.join();
    ASSERT_NE(tex, nullptr);
    ASSERT_NE(vb, nullptr);
    d->SetTexture(0, tex);
    d->SetStreamSource(0, vb, 0, sizeof(TVertex));
    d->SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
    // Draws from the vertex buffer filled on the other thread, in the same scene as the earlier
    // draw.
    ASSERT_EQ(d->DrawPrimitive(PT_TRIANGLESTRIP, 0, 2), OK);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    Expected e(64, 64);
    // The 4 x 4 corner drawn with the unfilled old texture is left out. The rest of the top band
    // and the quad are checked.
    e.Fill(4, 0, 64, 16, 0xFF000000);
    e.Fill(16, 16, 48, 48, 0xFF00FF00);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
    d->SetTexture(0, nullptr);
    d->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
    tex->Release();
}

TEST(GlDevice, LostContextResetsAndManagedTexturesDrawAgain) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    // In A8R8G8B8 memory order B, G, R, A these bytes are opaque red, 0xFFFF0000, which is what
    // the final draw expects.
    Texture* managed = Filled(d, FMT_A8R8G8B8, {0x00, 0x00, 0xFF, 0xFF});
    Texture* target = nullptr;
    // A default-pool render target. It must be released before Reset can succeed.
    ASSERT_EQ(d->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &target, nullptr), OK);
    f.backend->LoseContextForTest();
    // The first query after the loss reports ERR_DEVICELOST. The next one reports
    // ERR_DEVICENOTRESET, which means Reset may now be called.
    EXPECT_EQ(d->TestCooperativeLevel(), ERR_DEVICELOST);
    EXPECT_EQ(d->TestCooperativeLevel(), ERR_DEVICENOTRESET);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), ERR_DEVICELOST);
    PresentParameters pp = d->Parameters();
    // Reset is refused as long as a default-pool resource is alive.
    EXPECT_EQ(d->Reset(&pp), ERR_INVALIDCALL) << "a default-pool texture still lives";
    target->Release();
    ASSERT_EQ(d->Reset(&pp), OK);
    EXPECT_EQ(d->TestCooperativeLevel(), OK);
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetTexture(0, managed);
    // The managed texture was created before the loss. It has to be restored by Reset for this
    // full-screen quad to come out red.
    DrawQuad(d, 0, 0, 64, 64);
    d->EndScene();
    ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), OK);
    Expected e(64, 64);
    e.Fill(0, 0, 64, 64, 0xFFFF0000);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
    d->SetTexture(0, nullptr);
    managed->Release();
}

TEST(GlDevice, ResetToANewSizeMakesANewBackBuffer) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    PresentParameters pp = d->Parameters();
    // The back buffer is reset to 32 x 16. The expected image below is the same size, so a back
    // buffer kept at the old size would fail the match.
    pp.BackBufferWidth = 32;
    pp.BackBufferHeight = 16;
    ASSERT_EQ(d->Reset(&pp), OK);
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF00FF00, 1.0f, 0);
    const Rect r{0, 8, 32, 16};
    // Rect is left, top, right, bottom, so this clears the lower half, rows 8 to 15.
    d->Clear(1, &r, CLEAR_TARGET, 0xFFFF00FF, 1.0f, 0);
    ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), OK);
    Expected e(32, 16);
    e.Fill(0, 0, 32, 8, 0xFF00FF00);
    e.Fill(0, 8, 32, 16, 0xFFFF00FF);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), e, 0));
}

TEST(GlDevice, JpegScreenshotOfTheBackBuffer) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF2040C0, 1.0f, 0);
    // The right half, x from 32 to 63, is cleared to the second colour.
    const Rect r{32, 0, 64, 64};
    d->Clear(1, &r, CLEAR_TARGET, 0xFFF0E010, 1.0f, 0);
    d->Present(nullptr, nullptr, nullptr, nullptr);
    Surface* back = nullptr;
    d->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, &back);
    // A relative path, so the file goes in the working directory. std::remove deletes it by the
    // same name once its bytes are read.
    const std::u16string path = u"gl_screenshot.jpg";
    ASSERT_EQ(plat::d3dx::SaveSurfaceToFile(path, plat::d3dx::IFF_JPG, back, nullptr, nullptr), OK);
    back->Release();
    plat::File file;
    ASSERT_TRUE(file.Open(path, "rb"));
    std::vector<uint8_t> bytes(size_t(file.Size()));
    file.Read(bytes.data(), 1, bytes.size());
    file.Close();
    std::remove("gl_screenshot.jpg");
    plat::d3dx::DecodedImage image;
    ASSERT_EQ(plat::d3dx::DecodeImage(bytes.data(), bytes.size(), &image), OK);
    // JPEG is lossy: flat areas away from the edge within a few steps.
    Expected e(64, 64);
    // Both areas stay 2 pixels away from the image edges and 4 pixels away from the split at x =
    // 32, where JPEG blocks blur the two colours together.
    e.Fill(2, 2, 28, 62, 0xFF2040C0);
    e.Fill(36, 2, 62, 62, 0xFFF0E010);
    EXPECT_TRUE(MatchesImage(image.image, e, 6));
}

TEST(GlDevice, OcclusionQueryCountsTheSamplesDrawn) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    Query* q = nullptr;
    ASSERT_EQ(d->CreateQuery(QUERYTYPE_OCCLUSION, &q), OK);
    // Depth is cleared to 0.5, so the quad at z 0.25 passes the depth test and the one at 0.75
    // fails it.
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 0.5f, 0);
    d->BeginScene();
    d->SetRenderState(RS_LIGHTING, 0);
    // A 16 x 8 quad in front of the cleared depth, then one behind it.
    for (float z : {0.25f, 0.75f}) {
        q->Issue(ISSUE_BEGIN);
        const TVertex v[4] = {{-0.5f, -0.5f, z, 1, 0xFFFFFFFF, 0, 0}, {15.5f, -0.5f, z, 1, 0xFFFFFFFF, 0, 0},
                              {-0.5f, 7.5f, z, 1, 0xFFFFFFFF, 0, 0}, {15.5f, 7.5f, z, 1, 0xFFFFFFFF, 0, 0}};
        d->SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
        d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(TVertex));
        q->Issue(ISSUE_END);
        // 99 is a marker value, so a GetData that writes nothing cannot pass as 0.
        uint32_t samples = 99;
        // GETDATA_FLUSH pushes the queued work out. The ASSERT requires the result to be available
        // on this first call.
        ASSERT_EQ(q->GetData(&samples, 4, GETDATA_FLUSH), OK);
        // The quad covers 16 x 8 = 128 pixels with one sample each. The quad behind the depth
        // passes none.
        EXPECT_EQ(samples, z < 0.5f ? 128u : 0u) << z;
    }
    d->EndScene();
    q->Release();
}

}  // namespace
