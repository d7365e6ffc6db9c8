// Device loss and display changes: the release and restore orders around a reset, the retry
// rule, the frame-start test and the colour-depth, video-mode and back-buffer changes.
#include <gtest/gtest.h>

#include "engine/render/RenderTestSupport.h"
#include "movieplayer/kernel/GSysAllocWinAPI.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/render/GRendererD3DxImpl.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelShadowTxtrMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "imagefixtures/ImageFixtures.h"

namespace {

using namespace rendertest;
using QelRenderResetTest = RenderFixture;

// The lines of a reset that succeeds at the first attempt.
const std::vector<std::string> kOneReset = {
    "(!) QelRender::ResetDevice - START",
    "[QelRender::ReleaseRef] Start",
    "[QelRender::ReleaseRef] End",
    "QelRender::ResetDevice - Now Reset count : 1",
    "[QelRender::Restore] Start",
    "[QelRender::Restore] End",
    "(!) QelRender::ResetDevice - END",
};

// Compares the exact step names of both orders, so adding, removing or reordering a release or
// restore step fails here. The orders are not mirror images: screen fonts lead both, the release
// side gives up m_pGfxRenderer and QelRenderToTexture with no restore step of the same name, and
// the restore side adds material, ambient, lighting, fog and Fx buffers.
TEST(QelRenderReset, TheReleaseAndRestoreOrdersHoldTheObjectsThatExist) {
    std::vector<std::string> release, restore;
    for (const QelRender::Step& s : QelRender::ReleaseOrder()) release.push_back(s.name);
    for (const QelRender::Step& s : QelRender::RestoreOrder()) restore.push_back(s.name);
    EXPECT_EQ(release, (std::vector<std::string>{"screen fonts", "QelGUIRootContainer", "QelFxManager", "QelShadowTxtrMgr", "QelShaderMgr", "m_pGfxRenderer",
                                                 "QelRenderToTexture", "QelMeshTxtrMgr",
                                                 "QelTerrainTxtrMgr", "QelGuiTxtrMgr", "QelFxTxtrMgr",
                                                 "render windows", "CDendraRenderer"}));
    EXPECT_EQ(restore, (std::vector<std::string>{"screen fonts", "render windows", "material", "ambient", "lighting",
                                                 "fog", "QelGUIRootContainer", "Fx buffers", "QelShadowTxtrMgr", "QelShaderMgr", "QelMeshTxtrMgr", "QelTerrainTxtrMgr",
                                                 "QelGuiTxtrMgr", "QelFxTxtrMgr", "CDendraRenderer"}));
}

// Checks a full lost-device cycle: frames keep running while the device cannot be reset, and the
// first frame after it can be reset runs the release, reset and restore steps.
TEST_F(QelRenderResetTest, ALostDeviceIsResetInItsOrdersAndTheNextFrameDraws) {
    // Default-pool textures: a mesh texture from an archive and a shadow target.
    fstest::TempDir dir;
    QelVDiskMgr disks;
    QelShadowTxtrMgr shadows;
    RgbaImage red;
    red.Resize(4, 4);
    // A 4×4 image packed as a 32-bit TGA inside an archive, so the mesh manager has a real file to
    // load and later to remake.
    auto archive = disks.AddVDisk(rsc_test::Archive(dir, "Tex.mvd", {rsc_test::File(u"tex\\a.tga", fixtures::MakeTga32(red))}));
    QelRenderWindow* w = CreateWindowed();
    ASSERT_NE(w, nullptr);
    render->CreateResourceManagers();
    // Puts textures in the default pool, so the loaded mesh texture is one the reset must release
    // and create again.
    QelRender::SetTexturePoolFlags(true, true);
    QelMeshTxtrMgr::GetInstance()->AddSearchDir(archive, u"vdisk root\\tex\\");
    auto texture = QelMeshTxtrMgr::GetInstance()->LoadTxtr(u"a.tga", false);
    ASSERT_TRUE(texture);
    // Asking for shadow slot 7 makes the shadow manager create its render target before the device
    // is lost.
    ASSERT_NE(shadows.GetTexture(7), nullptr);
    QelViewport* v = w->CreateViewport(nullptr, 0, 0.0f, 0.0f, 1.0f, 1.0f, false);
    render->SetViewport(v);
    render->SetMaterial(render->GetMaterial());

    // Calls and log are cleared after losing the device, so every later check sees only what the
    // frames themselves did.
    Backend()->LoseDevice();
    Backend()->ClearCalls();
    log.Reset();
    // While the backend refuses a reset, BeginScene still returns true and the lost flag stays
    // set.
    EXPECT_TRUE(render->BeginScene()) << "a lost device still runs the frame";
    EXPECT_TRUE(render->IsDeviceLost());
    render->EndScene();
    render->PresentWindows();
    EXPECT_EQ(CountLog("(!) QelRender::ResetDevice"), 0u) << "nothing to do until the device may be reset";

    // Once a reset is allowed, the next BeginScene does the whole reset before it starts the
    // frame.
    Backend()->AllowReset();
    Backend()->ClearCalls();
    ASSERT_TRUE(render->BeginScene());
    EXPECT_FALSE(render->IsDeviceLost());
    std::vector<std::string> lines = LogLines();
    // Present errors logged by the frames run while lost, and blank lines, are dropped so only the
    // reset's own lines are compared with kOneReset.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind("Present Error", 0) == 0 || l.empty(); }),
                lines.end());
    EXPECT_EQ(lines, kOneReset);

    // Before the reset every default-pool object is given up; after it they come back, the
    // shadow target first, and the frame clears and begins.
    const std::vector<std::string> calls = Backend()->CallsMatching(
        {"TestCooperativeLevel", "font", "Reset", "SetMaterial", "CreateTexture", "CreateRenderTarget", "Clear",
         "BeginScene", "SetRenderTarget", "SetViewport"});
    // 16 is the least count the indexed checks below need: indices 0 to 11, at least one more
    // texture creation, then the three frame-start calls.
    ASSERT_GE(calls.size(), 16u);
    EXPECT_EQ(calls[0], "TestCooperativeLevel() -> DEVICENOTRESET");
    // Only the part from the first dot is compared, because each line starts with the font
    // object's name.
    EXPECT_EQ(calls[1].substr(calls[1].find('.')), ".OnLostDevice()");
    EXPECT_EQ(calls[5], "Reset()");
    EXPECT_EQ(calls[6].substr(calls[6].find('.')), ".OnResetDevice()");
    // Index 10 is the restored material; the calls between the reset and this one are the fonts'
    // OnResetDevice and the other restore steps that match the filter.
    EXPECT_EQ(calls[10], "SetMaterial(1, 1, 1, 1, 130)");
    size_t i = 11;
    EXPECT_EQ(calls[i++].rfind("CreateTexture(", 0), 0u) << "the shadow target";
    while (i < calls.size() && calls[i].rfind("CreateTexture(", 0) == 0) ++i;  // the mesh texture
    // If i is still 12, no texture was created after the shadow target and the mesh texture was
    // not remade.
    EXPECT_GE(i, 13u) << "the mesh texture is made again";
    ASSERT_LT(i + 1, calls.size());
    EXPECT_EQ(calls[i++], "TestCooperativeLevel()");
    EXPECT_EQ(calls[i++].rfind("Clear(", 0), 0u);
    EXPECT_EQ(calls[i++], "BeginScene()");
    EXPECT_TRUE(texture->GetTexture() != nullptr);

    render->EndScene();
    Backend()->ClearCalls();
    render->SetViewport(v);
    EXPECT_EQ(Backend()->CallsMatching({"SetRenderTarget", "SetViewport"}).size(), 2u)
        << "the viewport is bound again after the reset";
}

// Each case makes every Reset fail with device lost and counts how many attempts ResetDevice makes
// before it logs FAILED.
TEST_F(QelRenderResetTest, AResetThatKeepsFailingCountsEveryAttempt) {
    struct AttemptCase {
        uint32_t samples;
        uint32_t quality;
        uint32_t attempts;
    };
    // Samples, starting quality and expected attempts: 4 samples at quality 0 gives 3 attempts, 4
    // at quality 4 gives 4, and no multisampling gives 3.
    const AttemptCase cases[] = {{4, 0, 3}, {4, 4, 4}, {0, 0, 3}};
    // Quality 4 is valid only because this limit allows it.
    system->SetMultiSample(MultiSampleType(4), 8);  // quality levels 0 to 7
    for (const AttemptCase& c : cases) {
        QelRenderWindow* w = CreateWindowed();
        ASSERT_NE(w, nullptr);
        uint32_t attempts = 0;
        std::vector<uint32_t> qualities;
        // The hook records each attempt's quality, with 99 marking an attempt made with
        // multisampling off.
        Backend()->resetHook = [&](const PresentParameters& p) {
            ++attempts;
            qualities.push_back(p.MultiSampleType == MULTISAMPLE_NONE ? 99 : p.MultiSampleQuality);
            return ERR_DEVICELOST;
        };
        w->GetPresentParameters().MultiSampleType = MultiSampleType(c.samples);
        w->GetPresentParameters().MultiSampleQuality = c.quality;
        log.Reset();
        const uint32_t before = plat::GetTickCount();
        render->ResetDevice();
        EXPECT_EQ(attempts, c.attempts) << c.samples << "/" << c.quality;
        // The wait is read from the platform tick count: with 4 attempts, 3 gaps of 100 give 300.
        EXPECT_EQ(plat::GetTickCount() - before, (c.attempts - 1) * 100) << "100 ms between attempts";
        EXPECT_EQ(CountLog("(!) QelRender::ResetDevice - FAILED"), 1u);
        EXPECT_EQ(CountLog("QelRender::ResetDevice - Now Reset count : " + std::to_string(c.attempts)), 1u);
        // The release step runs again before each attempt, so its start line appears once per
        // attempt.
        EXPECT_EQ(CountLog("[QelRender::ReleaseRef] Start"), c.attempts);
        if (c.quality == 4) {
            // Starting at quality 4, the retries try quality 2, then 1, then turn multisampling
            // off.
            EXPECT_EQ(qualities, (std::vector<uint32_t>{4, 2, 1, 99}));
        }
        // Destroys the device so the next case creates a fresh window and device.
        render.reset();
    }
}

// A default-pool texture created outside the renderer's managers is never released by the release
// steps, so every Reset is rejected.
TEST_F(QelRenderResetTest, AResetIsRefusedWhileADefaultPoolTextureIsHeld) {
    ASSERT_NE(CreateWindowed(), nullptr);
    Texture* held = nullptr;
    ASSERT_EQ(render->GetDevice()->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &held,
                                                 nullptr),
              OK);
    render->ResetDevice();
    EXPECT_EQ(Backend()->CallsMatching({"Reset"}),
              (std::vector<std::string>{"Reset() -> INVALIDCALL", "Reset() -> INVALIDCALL", "Reset() -> INVALIDCALL"}));
    EXPECT_EQ(CountLog("(!) QelRender::ResetDevice - FAILED"), 1u);
    // Once the texture is released, the same call runs through to END.
    held->Release();
    log.Reset();
    render->ResetDevice();
    EXPECT_EQ(CountLog("(!) QelRender::ResetDevice - END"), 1u);
}

// A cooperative-level failure other than lost or not-reset makes BeginScene return false and logs
// the function and the error code.
TEST_F(QelRenderResetTest, TheFrameStartReportsADriverFailureAndDrawsNothing) {
    ASSERT_NE(CreateWindowed(), nullptr);
    render->SetDeviceLost(true);
    Backend()->QueueCooperativeResult(ERR_DRIVERINTERNALERROR);
    EXPECT_FALSE(render->BeginScene());
    EXPECT_TRUE(log.Has("Function: QelLib::QelRender::LostDeviceRestore"));
    EXPECT_TRUE(log.Has("Desc: TestCooperativeLevel Failed (" + std::to_string(ERR_DRIVERINTERNALERROR) + ")"));
    // A device that works again waits for the next present to clear the flag.
    EXPECT_FALSE(render->BeginScene());
    // Presenting is what clears the lost flag; after it BeginScene succeeds again.
    render->PresentWindows();
    EXPECT_FALSE(render->IsDeviceLost());
    EXPECT_TRUE(render->BeginScene());
}

// Fog settings are stored by the renderer and re-sent by the restore step, enabled or not.
TEST_F(QelRenderResetTest, FogComesBackAsItWasStored) {
    ASSERT_NE(CreateWindowed(), nullptr);
    struct FogCase {
        bool enable;
        const char* line;
    };
    for (const FogCase& c : {FogCase{false, "SetRenderState(FOGENABLE, 0)"}, FogCase{true, "SetRenderState(FOGENABLE, 1)"}}) {
        render->SetFogColor(0x00102030);
        render->SetFogStart(100.0f);
        render->SetFogEnd(900.0f);
        render->SetFogEnable(c.enable);
        Backend()->ClearCalls();
        render->ResetDevice();
        const std::vector<std::string> fog = Backend()->CallsMatching({"SetRenderState(FOG"});
        // The fog colour goes out as its integer value, 0x00102030 = 1056816. Start and end go out
        // as the bit patterns of the floats: 100.0f is 0x42C80000 = 1120403456 and 900.0f is
        // 0x44610000 = 1147207680.
        EXPECT_EQ(fog, (std::vector<std::string>{c.line, "SetRenderState(FOGCOLOR, 1056816)",
                                                 "SetRenderState(FOGSTART, 1120403456)",
                                                 "SetRenderState(FOGEND, 1147207680)",
                                                 "SetRenderState(FOGVERTEXMODE, 0)",
                                                 "SetRenderState(FOGTABLEMODE, 3)"}));
        // Lighting is restored as well, and is sent exactly once per reset.
        EXPECT_EQ(Backend()->CallsMatching({"SetRenderState(LIGHTING"}),
                  std::vector<std::string>{"SetRenderState(LIGHTING, 1)"});
    }
}

TEST_F(QelRenderResetTest, ColourDepthChangesTakeOnly16Or32) {
    QelRenderWindow* w = CreateWindowed();
    ASSERT_NE(w, nullptr);
    Backend()->ClearCalls();
    // A depth other than 16 or 32 returns false before any device call and leaves the present
    // parameters as they were.
    EXPECT_FALSE(render->ChangeBPP(24));
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    EXPECT_EQ(w->GetPresentParameters().BackBufferFormat, FMT_X8R8G8B8);

    log.Reset();
    // In windowed mode a 16-bit request changes only the depth buffer to D16. The back buffer
    // keeps the desktop format and the window keeps its 4-sample setting.
    EXPECT_TRUE(render->ChangeBPP(16));
    EXPECT_EQ(CountLog("[QelRender::ChangeBPP] Window Mode"), 1u);
    EXPECT_EQ(CountLog("DEPTH_STENCIL Format : D3DFMT_D16"), 1u);
    EXPECT_EQ(Backend()->Parameters().AutoDepthStencilFormat, FMT_D16);
    EXPECT_EQ(Backend()->Parameters().BackBufferFormat, FMT_X8R8G8B8) << "windowed, the desktop's format";
    EXPECT_EQ(Backend()->Parameters().MultiSampleType, MultiSampleType(4));
}

// A video-mode request is only recorded; ApplyVideoModeRequest does the change and clears the
// request.
TEST_F(QelRenderResetTest, AVideoModeRequestIsAppliedBetweenFrames) {
    QelRenderWindow* w = CreateWindowed();
    ASSERT_NE(w, nullptr);
    QelViewport* v = w->CreateViewport(nullptr, 0, 0.0f, 0.0f, 1.0f, 1.0f, false);
    EXPECT_FALSE(render->ApplyVideoModeRequest()) << "nothing pending";
    render->RequestVideoMode(800, 1, 600, 1);
    // The request carries a depth of 32.
    EXPECT_EQ(render->GetVideoModeRequest().depth, 32);
    // Applying the request switches to full screen at 800×600 with multisample level 1 and resizes
    // the viewport to match.
    EXPECT_TRUE(render->ApplyVideoModeRequest());
    EXPECT_FALSE(render->GetVideoModeRequest().pending);
    EXPECT_TRUE(render->IsFullScreen());
    EXPECT_EQ(render->GetMultiSampleLevel(), 1u);
    EXPECT_EQ(v->GetWidth(), 800);
    EXPECT_EQ(v->GetHeight(), 600);
    const PresentParameters& p = Backend()->Parameters();
    EXPECT_FALSE(p.Windowed);
    EXPECT_EQ(p.BackBufferWidth, 800u);
    EXPECT_EQ(p.BackBufferHeight, 600u);
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, 60u) << "the listed mode's rate";
    EXPECT_EQ(p.BackBufferFormat, FMT_X8R8G8B8);
    EXPECT_EQ(p.MultiSampleType, MultiSampleType(2)) << "level 1 asks for two samples";
    EXPECT_FALSE(render->ApplyVideoModeRequest()) << "the request was cleared";

    // Resizing the back buffer alone also resizes the viewport.
    EXPECT_TRUE(render->ResizeBackBuffer(640, 480));
    EXPECT_EQ(Backend()->Parameters().BackBufferWidth, 640u);
    EXPECT_EQ(v->GetWidth(), 640);
}

// The interface movie renderer lives with the render device: made by its constructor,
// given the device after its creation and after every reset, detached before the reset,
// released with the render device.
TEST_F(QelRenderResetTest, TheMovieRendererFollowsTheDeviceThroughAReset) {
    GSysAllocWinAPI alloc;
    // GSystem must be set up before the device, because the device constructor makes the movie
    // renderer, and it is destroyed only after the device is released at the end of the scope.
    GSystem::Init(&alloc);
    {
        QelRender& r = Device();
        ASSERT_NE(r.GetGfxRenderer(), nullptr);
        // Before any window exists, the movie renderer has no device and reports NoMode.
        EXPECT_EQ(r.GetGfxRenderer()->QueryDeviceState(), GRendererD3DxImpl::Device_NoMode);
        ASSERT_NE(CreateWindowed(), nullptr);
        EXPECT_EQ(CountLog("m_pGfxRenderer->SetDependentVideoMode() OK"), 1u);
        EXPECT_EQ(r.GetGfxRenderer()->GetD3DDevice(), r.GetDevice());
        EXPECT_EQ(r.GetGfxRenderer()->QueryDeviceState(), GRendererD3DxImpl::Device_Usable);

        log.Reset();
        Backend()->LoseDevice();
        EXPECT_TRUE(r.BeginScene());
        r.EndScene();
        Backend()->AllowReset();
        Backend()->ClearCalls();
        ASSERT_TRUE(r.BeginScene());
        r.EndScene();
        std::vector<std::string> lines = LogLines();
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.rfind("Present Error", 0) == 0 || l.empty(); }),
                    lines.end());
        // The attach line comes after the restore steps and before END.
        EXPECT_EQ(lines, (std::vector<std::string>{"(!) QelRender::ResetDevice - START", "[QelRender::ReleaseRef] Start",
                                                   "[QelRender::ReleaseRef] End",
                                                   "QelRender::ResetDevice - Now Reset count : 1",
                                                   "[QelRender::Restore] Start", "[QelRender::Restore] End",
                                                   "m_pGfxRenderer->SetDependentVideoMode() OK",
                                                   "(!) QelRender::ResetDevice - END"}));
        EXPECT_EQ(r.GetGfxRenderer()->QueryDeviceState(), GRendererD3DxImpl::Device_Usable);
        // The renderer's buffers came back after the reset.
        EXPECT_EQ(CallsWith({"CreateVertexBuffer(786432", "CreateIndexBuffer(196608"}).size(), 2u);
        // A failed attach is logged as such.
        Backend()->QueueCallResult("CreatePixelShader", ERR_OUTOFVIDEOMEMORY);
        r.ResetDevice();
        EXPECT_EQ(CountLog("m_pGfxRenderer->SetDependentVideoMode() FAILED"), 1u);
        EXPECT_EQ(r.GetGfxRenderer()->QueryDeviceState(), GRendererD3DxImpl::Device_NoMode);
        render.reset();
    }
    GSystem::Destroy();
}

}  // namespace
