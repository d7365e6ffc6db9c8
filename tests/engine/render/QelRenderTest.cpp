// The render device: device creation with its fall-backs, the display modes, the window
// refusals, the feature probes and the texture pool rules.
#include "engine/render/QelRender.h"

#include <gtest/gtest.h>

#include "engine/render/RenderTestSupport.h"
#include "engine/render/QelD3DFunc.h"
#include "platform/window/HeadlessBackend.h"
#include "vegetation/render/DX9.h"

namespace {

using namespace rendertest;
using QelRenderTest = RenderFixture;

// Every device creation fails, so the test sees each fall-back in turn until the last one gives
// up.
TEST_F(QelRenderTest, DeviceCreationFallsBackFromSamplesToMixedToSoftwareVertexProcessing) {
    struct Attempt {
        uint32_t behavior;
        uint32_t samples;
        bool operator==(const Attempt&) const = default;
    };
    std::vector<Attempt> attempts;
    system->createHook = [&](uint32_t behavior, const PresentParameters& p) {
        attempts.push_back({behavior, uint32_t(p.MultiSampleType)});
        return ERR_NOTAVAILABLE;
    };
    EXPECT_EQ(CreateWindowed(), nullptr);
    // Four attempts in order: the first behaviour with 4 samples, the same behaviour with no
    // samples, then 0x84 and then 0x24, both without samples.
    EXPECT_EQ(attempts, (std::vector<Attempt>{{0x44, 4}, {0x44, 0}, {0x84, 0}, {0x24, 0}}));
    EXPECT_EQ(CountLog("Failed to create Direct3DDevice. MODE : HARDWARE_VERTEX_PROCESSING"), 1u);
    EXPECT_EQ(CountLog("Failed to create Direct3DDevice. MODE : MIXED_VERTEX_PROCESSING"), 1u);
    EXPECT_TRUE(log.Has("Function: QelLib::QelRenderWindow::CreateDevice"));
    EXPECT_TRUE(log.Has("Desc: CreateDevice Failed (" + std::to_string(ERR_NOTAVAILABLE) + ")"));
    EXPECT_EQ(CountLog("[QelRender::CreateRenderWindow] Device Is NULL"), 1u);
    // After a total failure no device is published.
    EXPECT_EQ(QelRender::GetD3DDevice(), nullptr);

    // Software vertex processing is the last way in.
    attempts.clear();
    system->createHook = [&](uint32_t behavior, const PresentParameters& p) {
        attempts.push_back({behavior, uint32_t(p.MultiSampleType)});
        // The creation succeeds only with behaviour 0x24, the last fall-back.
        return behavior == 0x24 ? OK : ERR_NOTAVAILABLE;
    };
    QelRenderWindow* w = CreateWindowed(u"Second");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Backend()->BehaviorFlags(), 0x24u);
    EXPECT_EQ(QelRender::GetD3DDevice(), w->GetDevice());
}

// Modes are set for two adapter formats; the list keeps some sizes and drops others, and keeps one
// rate per size and format.
TEST_F(QelRenderTest, DisplayModesAreFilteredAndOneRateKeptPerSizeAndFormat) {
    system->SetModes(FMT_R5G6B5, {{640, 480, 60, FMT_R5G6B5},
                                   {800, 600, 60, FMT_R5G6B5},
                                   {1024, 768, 60, FMT_R5G6B5},
                                   {1024, 768, 75, FMT_R5G6B5},
                                   {1280, 1024, 250, FMT_R5G6B5},
                                   {1280, 1024, 85, FMT_R5G6B5}});
    system->SetModes(FMT_X8R8G8B8, {{1024, 768, 75, FMT_X8R8G8B8},
                                     {1024, 768, 60, FMT_X8R8G8B8},
                                     {800, 599, 60, FMT_X8R8G8B8},
                                     {1600, 1200, 245, FMT_X8R8G8B8}});
    struct Mode {
        uint32_t w, h, hz, bits;
        bool operator==(const Mode&) const = default;
    };
    auto list = [](QelRender& r) {
        std::vector<Mode> out;
        for (const QelDisplayMode& m : r.GetDisplayModes()) out.push_back({m.width, m.height, m.refreshRate, m.bitsPerPixel});
        return out;
    };
    // The headless desktop runs at 60 Hz: 60 is nearest, also when 75 came first.
    EXPECT_EQ(list(Device()), (std::vector<Mode>{{800, 600, 60, 16},
                                                 {1024, 768, 60, 16},
                                                 {1280, 1024, 85, 16},
                                                 {1024, 768, 60, 32},
                                                 {1600, 1200, 245, 32}}));
    // Rate 0 matches any kept rate for the size; 75 at 1024×768 was dropped, so asking for it
    // fails.
    EXPECT_TRUE(Device().HasDisplayMode(0, 1024, 768));
    EXPECT_TRUE(Device().HasDisplayMode(85, 1280, 1024));
    EXPECT_FALSE(Device().HasDisplayMode(75, 1024, 768));
    EXPECT_FALSE(Device().HasDisplayMode(0, 640, 480));

    render.reset();
    // A new device is built after the desktop rate changes, because the list is made when the
    // device is made; the 60 Hz desktop is put back afterwards for the other tests.
    plat::headless::SetDesktop(1920, 1080, 75);
    EXPECT_EQ(list(Device())[1], (Mode{1024, 768, 75, 16})) << "on a 75 Hz desktop 75 stays";
    plat::headless::SetDesktop(1920, 1080, 60);
}

// A second window with the same name is refused with no new device. Full-screen sizes and rates
// must appear in the filtered list.
TEST_F(QelRenderTest, ADuplicateNameOrAFullScreenSizeNotListedIsRefused) {
    QelRenderWindow* first = CreateWindowed();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(system->DeviceCount(), 1u);
    EXPECT_EQ(CreateWindowed(), nullptr);
    EXPECT_EQ(Device().GetRenderWindow(u"QelDefRenderWindow"), first);
    EXPECT_EQ(Device().GetDefaultWindow(), first);
    EXPECT_EQ(system->DeviceCount(), 1u) << "no side effect";

    render.reset();
    EXPECT_EQ(CreateFullScreen(1000, 700), nullptr);
    EXPECT_EQ(CreateFullScreen(1024, 768, 85), nullptr) << "the rate must be listed too";
    // Still one device: the two refused full-screen requests created none.
    EXPECT_EQ(system->DeviceCount(), 1u);
    QelRenderWindow* full = CreateFullScreen(1024, 768, 0);
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(Backend()->Parameters().Windowed);
    EXPECT_EQ(Backend()->Parameters().BackBufferFormat, FMT_X8R8G8B8);
    EXPECT_EQ(Backend()->Parameters().BackBufferWidth, 1024u);
}

// The requested 640×480, 16 bits and 75 Hz are ignored in windowed mode. The back buffer takes
// 1024×768 and the desktop format, and the rate is 0.
TEST_F(QelRenderTest, AWindowedDeviceTakesTheClientSizeAndTheDesktopFormat) {
    QelRenderWindow* w = Device().CreateRenderWindow(window.Handle(), u"QelDefRenderWindow", 640, 480, 16, 75, false,
                                                     true, true, true);
    ASSERT_NE(w, nullptr);
    const PresentParameters& p = Backend()->Parameters();
    EXPECT_EQ(p.BackBufferWidth, 1024u);
    EXPECT_EQ(p.BackBufferHeight, 768u);
    EXPECT_EQ(p.BackBufferFormat, FMT_X8R8G8B8);
    EXPECT_EQ(p.BackBufferCount, 3u);
    EXPECT_EQ(p.SwapEffect, SWAPEFFECT_DISCARD);
    EXPECT_EQ(p.hDeviceWindow, window.Handle());
    EXPECT_TRUE(p.Windowed);
    EXPECT_EQ(p.Flags, PRESENTFLAG_DISCARD_DEPTHSTENCIL);
    EXPECT_EQ(p.PresentationInterval, PRESENT_INTERVAL_ONE);
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, 0u);
    EXPECT_EQ(w->GetDepth(), 32u) << "windowed, the depth is the desktop's";
    EXPECT_EQ(p.AutoDepthStencilFormat, FMT_D24S8);
    EXPECT_EQ(Backend()->BehaviorFlags(), 0x44u);
    // The whole table: entry n is the highest quality of n samples, -1 when refused.
    EXPECT_EQ(Device().GetMultiSampleEntry(0), -1);
    EXPECT_EQ(Device().GetMultiSampleEntry(1), 3);
    EXPECT_EQ(Device().GetMultiSampleEntry(2), 0);
    EXPECT_EQ(Device().GetMultiSampleEntry(3), -1);
    EXPECT_EQ(Device().GetMultiSampleEntry(4), 0);
    EXPECT_EQ(Device().GetMaxMultiSampleLevel(), 4u);
}

// The vegetation library reads the device the renderer publishes, its shader-model flag and its
// buffer pool.
TEST_F(QelRenderTest, TheVegetationLibraryReadsThePublishedDeviceAndItsTextureFunctions) {
    ASSERT_NE(Device().CreateRenderWindow(window.Handle(), u"QelDefRenderWindow", 640, 480, 16, 75, false, true,
                                          true, true),
              nullptr);
    ASSERT_NE(QelRender::GetD3DDevice(), nullptr);
    EXPECT_EQ(Dendra::DX9::Device(), QelRender::GetD3DDevice());
    EXPECT_EQ(Dendra::DX9::ShaderModel3(), QelRender::IsShaderModel3());
    EXPECT_EQ(Dendra::DX9::BufferPool(), POOL_MANAGED);
    // A solid colour through the engine's fill: alpha 0x7F, red 0x7F, green and blue 0xFF.
    Texture* texture = nullptr;
    ASSERT_EQ(QelRender::GetD3DDevice()->CreateTexture(4, 4, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, &texture, nullptr), OK);
    EXPECT_EQ(Dendra::DX9::FillTextureColor(texture, 0x7F7FFFFF), OK);
    // The fill is checked at the first texel of every mip level, not just the top one.
    for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
        LockedRect rect{};
        ASSERT_EQ(texture->LockRect(level, &rect, nullptr, LOCK_READONLY), OK);
        EXPECT_EQ(*static_cast<const uint32_t*>(rect.pBits), 0x7F7FFFFFu) << level;
        texture->UnlockRect(level);
    }
    texture->Release();
    // A null texture is rejected with an invalid-call result.
    EXPECT_EQ(QelFillTextureColor(nullptr, 0), ERR_INVALIDCALL);
}

struct DepthCase {
    bool d24s8, d24x8Match, d32;
    Format expected;
    const char* line;
};

// Each case refuses some depth formats. For 32 bits the choice falls from D24S8 to D24X8, then
// D32, then D16, and logs the format it picked.
TEST_F(QelRenderTest, TheDepthFormatFallsBackThroughD24X8AndD32ToD16) {
    const DepthCase cases[] = {
        {true, true, true, FMT_D24S8, "DEPTH_STENCIL Format : D3DFMT_D24S8"},
        {false, true, true, FMT_D24X8, "DEPTH_STENCIL Format : D3DFMT_D24X8"},
        {false, false, true, FMT_D32, "DEPTH_STENCIL Format : D3DFMT_D32"},
        {false, false, false, FMT_D16, "DEPTH_STENCIL Format : D3DFMT_D16"},
    };
    for (const DepthCase& c : cases) {
        system->SetFormatSupport(RTYPE_SURFACE, USAGE_DEPTHSTENCIL, FMT_D24S8, c.d24s8);
        system->SetFormatSupport(RTYPE_SURFACE, USAGE_DEPTHSTENCIL, FMT_D32, c.d32);
        system->SetDepthStencilMatch(FMT_D24X8, c.d24x8Match);
        log.Reset();
        EXPECT_EQ(Device().ChooseDepthStencilFormat(32, FMT_X8R8G8B8, FMT_X8R8G8B8), c.expected) << c.line;
        EXPECT_EQ(CountLog(c.line), 1u) << c.line;
        // A 16-bit request always gets D16, whatever the 32-bit support.
        EXPECT_EQ(Device().ChooseDepthStencilFormat(16, FMT_X8R8G8B8, FMT_X8R8G8B8), FMT_D16);
    }
}

// The first four fields set up the system; the last three are the flags the device should report.
struct ProbeCase {
    const char* what;
    uint32_t shaderModel;
    bool atoc;
    bool d24s8Texture;
    bool alphaToCoverage, alternate, depthTexture;
};

// Alpha-to-coverage, its alternate path and depth textures are probed when the window is created.
TEST_F(QelRenderTest, AlphaToCoverageAndDepthTexturesAreProbed) {
    const ProbeCase cases[] = {
        {"ATOC accepted", 3, true, true, true, false, true},
        {"ATOC refused", 3, false, true, true, true, true},
        {"D24S8 textures refused", 2, true, false, true, false, false},
    };
    for (const ProbeCase& c : cases) {
        system->SetShaderModel(c.shaderModel);
        system->SetFormatSupport(RTYPE_SURFACE, 0, FOURCC_ATOC, c.atoc);
        system->SetFormatSupport(RTYPE_TEXTURE, USAGE_DEPTHSTENCIL, FMT_D24S8, c.d24s8Texture);
        log.Reset();
        ASSERT_NE(CreateWindowed(), nullptr) << c.what;
        EXPECT_EQ(render->IsAlphaToCoverage(), c.alphaToCoverage) << c.what;
        EXPECT_EQ(render->IsAlphaToCoverageAlternate(), c.alternate) << c.what;
        EXPECT_EQ(render->IsDepthTexture(), c.depthTexture) << c.what;
        // Only a refused D24S8 depth texture logs a format-check failure, and the same log names
        // CreateRenderWindow as its function.
        EXPECT_EQ(log.Has("Desc: ChekDeviceFormat Failed"), !c.d24s8Texture) << c.what;
        EXPECT_EQ(log.Has("Function: QelLib::QelRender::CreateRenderWindow"), !c.d24s8Texture) << c.what;
        render.reset();
    }
}

struct FloatCase {
    const char* what;
    uint32_t shaderModel;
    // A format check the system refuses: resource type, usage, format (none when usage is ~0).
    ResourceType rtype;
    uint32_t usage;
    uint32_t format;
    bool floatTarget;
    Format luminance;
};

// A float target needs shader model 3 and every blending and render-target check accepted. A
// refused R16F target only moves luminance to R32F.
TEST_F(QelRenderTest, FloatingPointTargetsNeedEveryCondition) {
    constexpr uint32_t kBlend = USAGE_QUERY_POSTPIXELSHADER_BLENDING;
    constexpr uint32_t kNone = ~0u;
    const FloatCase cases[] = {
        {"all given", 3, RTYPE_TEXTURE, kNone, 0, true, FMT_R16F},
        {"pixel shader 2", 2, RTYPE_TEXTURE, kNone, 0, false, FMT_R32F},
        {"no blending on the adapter format", 3, RTYPE_TEXTURE, kBlend, FMT_X8R8G8B8, false, FMT_R32F},
        {"no blended A16B16G16R16F target", 3, RTYPE_TEXTURE, USAGE_RENDERTARGET | kBlend, FMT_A16B16G16R16F, false,
         FMT_R32F},
        {"no R16F target: R32F", 3, RTYPE_TEXTURE, USAGE_RENDERTARGET, FMT_R16F, true, FMT_R32F},
        {"no blended adapter-format surface", 3, RTYPE_SURFACE, USAGE_RENDERTARGET | kBlend, FMT_X8R8G8B8, false,
         FMT_R32F},
    };
    for (const FloatCase& c : cases) {
        // Each case gets its own recording system, so a refused format does not carry into the
        // next case.
        auto fresh = std::make_shared<RecordingSystem>();
        ScopedRenderSystem use(fresh);
        fresh->SetShaderModel(c.shaderModel);
        if (c.usage != kNone) fresh->SetFormatSupport(c.rtype, c.usage, c.format, false);
        QelRender r;
        ASSERT_NE(r.CreateRenderWindow(window.Handle(), u"QelDefRenderWindow", 1024, 768, 32, 60, false, true, false,
                                       false),
                  nullptr)
            << c.what;
        EXPECT_EQ(r.IsFloatTarget(), c.floatTarget) << c.what;
        // The luminance and multisample checks apply only where a float target exists.
        if (!c.floatTarget) continue;
        EXPECT_EQ(r.GetLuminanceFormat(), c.luminance) << c.what;
        EXPECT_TRUE(r.IsFloatTargetMultiSample()) << c.what;
        EXPECT_EQ(r.GetFloatTargetMultiSampleLimit(), 4u) << c.what;
        // The recording adapter takes D16 and D24X8 as depth buffers, not D32.
        EXPECT_TRUE(r.IsFloatTargetDepth(0)) << c.what;
        EXPECT_FALSE(r.IsFloatTargetDepth(1)) << c.what;
        EXPECT_TRUE(r.IsFloatTargetDepth(2)) << c.what;
    }
    auto twoSamples = std::make_shared<RecordingSystem>();
    ScopedRenderSystem use(twoSamples);
    // With 4 samples allowed only at quality 0, the float-target multisample limit drops from 4 to
    // 2.
    twoSamples->SetMultiSample(MultiSampleType(4), 0);
    QelRender r;
    ASSERT_NE(r.CreateRenderWindow(window.Handle(), u"W", 1024, 768, 32, 60, false, true, false, false), nullptr);
    EXPECT_EQ(r.GetFloatTargetMultiSampleLimit(), 2u);
}

TEST_F(QelRenderTest, IntelAdaptersChooseTheirTexturePool) {
    struct IntelCase {
        uint32_t device;
        const char* line;
    };
    // Two device ids with the vendor id set above: 0x2772 ends up in the managed pool and 0x29C2
    // in the default pool.
    const IntelCase cases[] = {{0x2772, "[QelRender::CreateRenderWindow] Intel Device : managed pool"},
                               {0x29C2, "[QelRender::CreateRenderWindow] Intel Device : default pool"}};
    for (const IntelCase& c : cases) {
        system->MutableIdentifier().VendorId = 0x8086;
        system->MutableIdentifier().DeviceId = c.device;
        // Device() is called first so the pool flags can be set before the window is created.
        Device();
        // As if the pool had been chosen as the default one before.
        QelRender::SetTexturePoolFlags(true, true);
        log.Reset();
        ASSERT_NE(CreateWindowed(), nullptr);
        EXPECT_EQ(CountLog(c.line), 1u);
        // Without the newer driver model the managed pool serves on 0x2772.
        EXPECT_EQ(QelRender::IsDefaultPoolTexture(), c.device != 0x2772) << std::hex << c.device;
        EXPECT_EQ(QelRender::IsDefaultPoolDynamicTexture(), c.device != 0x2772) << std::hex << c.device;
        render.reset();
    }
}

TEST_F(QelRenderTest, LessThan64MiBOfTextureMemoryKeepsTexturesManaged) {
    struct MemoryCase {
        uint32_t bytes;
        bool short_;
    };
    // 64u << 20 is 67108864 bytes, exactly 64 MiB, and is enough. One byte less logs the shortage
    // and keeps textures managed.
    for (const MemoryCase& c : {MemoryCase{64u << 20, false}, MemoryCase{(64u << 20) - 1, true}}) {
        system->SetTextureMemory(c.bytes);
        Device();
        QelRender::SetTexturePoolFlags(true, true);
        log.Reset();
        ASSERT_NE(CreateWindowed(), nullptr);
        EXPECT_EQ(render->GetTextureMemory(), c.bytes);
        EXPECT_EQ(log.Has("[QelRenderWindow::CreateDevice] Too short TextureMem : " + std::to_string(c.bytes)),
                  c.short_);
        EXPECT_EQ(QelRender::IsDefaultPoolTexture(), !c.short_);
        render.reset();
    }
}

// Limiting shaders with shader model 2 removes pixel shader 2 and sets both shader major versions
// to 0; without the limit the vertex shader major is 2.
TEST_F(QelRenderTest, LimitingTheShaderVersionsNeedsPixelShader2) {
    system->SetShaderModel(2);
    ASSERT_NE(CreateWindowed(), nullptr);
    render->LimitShaderVersions(false);
    EXPECT_TRUE(render->HasPixelShader2());
    EXPECT_EQ(render->GetVertexShaderMajor(), 2u);
    render->LimitShaderVersions(true);
    EXPECT_FALSE(render->HasPixelShader2());
    EXPECT_EQ(render->GetVertexShaderMajor() + render->GetPixelShaderMajor(), 0u);
}

}  // namespace
