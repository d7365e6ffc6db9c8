// The high-dynamic-range chain on the recording device: its targets in the shader manager,
// the world's HDR scene begin, and the HDR object's frame (its passes, glare kinds, tuning
// keys and missing objects).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/camera/QelGameCamera.h"
#include "engine/render/QelHDR.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/WorldTestSupport.h"
#include "platform/input/Keyboard.h"

namespace worldhdr {

using namespace worldtest;
using namespace plat::d3d;

// Fixture for the HDR chain on the recording device. Its SetUp builds nothing, so each test calls
// Start itself with the back-buffer size it wants. Checks read the device calls and log lines the
// base fixture records.
class HDRFixture : public WorldFixture {
protected:
    // Owns the HDR targets; resetting it releases them along with the rest of the manager's device
    // objects.
    std::unique_ptr<QelShaderMgr> shaders;
    // Set only for sizes other than 1024 by 768, so the render window's handle stays valid while
    // the window is in use.
    std::unique_ptr<enginerun::EngineWindow> sized;
    // Taken from the manager's CreateShaderEffect; null until Start succeeds.
    QelHDR* hdr = nullptr;

    // A render device with a default window of the size, the shader manager restored on
    // it (and so the HDR targets), the world current and the kind-5 object made.
    void Start(uint32_t width = 1024, uint32_t height = 768) {
        // Only the default size goes through the base fixture's CreateWindowed. Any other size
        // gets its own window of that size, so the back buffer and crop follow the case.
        if (width == 1024 && height == 768) {
            defaultWindow = CreateWindowed();
        } else {
            // A windowed device takes its window's client size.
            sized = std::make_unique<enginerun::EngineWindow>(width, height);
            defaultWindow = Device().CreateRenderWindow(sized->Handle(), u"QelDefRenderWindow", width, height, 32, 60,
                                                        false, true, false, false);
        }
        ASSERT_NE(defaultWindow, nullptr);
        // Shader model and HDR are set before the manager is restored below, because restoring is
        // what makes the targets the tests inspect.
        Device().SetShaderModel(3);
        Device().SetHdrEnabled(true);
        world = std::make_unique<TestWorld>(u"Saldorine World");
        Device().SetCurrentWorld(world.get());
        shaders = std::make_unique<QelShaderMgr>();
        shaders->RestoreDeviceObjects();
        // The dynamic_cast gives null if the kind-5 effect is not a QelHDR, which the assert then
        // reports.
        hdr = dynamic_cast<QelHDR*>(shaders->CreateShaderEffect(QelShaderMgr::kHDREffect));
        ASSERT_NE(hdr, nullptr);
    }
    // Left empty so nothing is built until Start runs with the size the test picks.
    void SetUp() override {}
    // The sized window is dropped last, after the base teardown. Held keys are cleared so a tuning
    // test's Shift and F-keys do not carry over. Calling this twice is harmless because every
    // reset of a null pointer does nothing.
    void TearDown() override {
        world.reset();
        shaders.reset();
        plat::detail::ResetKeyStates();
        WorldFixture::TearDown();
        sized.reset();
    }
    QelHDRTargets& Targets() { return shaders->GetHDRTargets(); }
    // The techniques the frame set, in order.
    std::vector<std::string> Techniques() const {
        // Pulls the name out of each recorded "SetTechnique(" call. For "Fx.SetTechnique(Bloom)",
        // at is 3, the name starts at 16 (13 being the prefix length), and ')' sits at 21, so the
        // length is 21 - 3 - 13 = 5, giving "Bloom".
        std::vector<std::string> out;
        for (const std::string& c : Calls()) {
            const size_t at = c.find("SetTechnique(");
            if (at == std::string::npos) continue;
            out.push_back(c.substr(at + 13, c.find(')', at) - at - 13));
        }
        return out;
    }
    // Runs one HDR frame between BeginScene and EndScene, as a real frame does. Only BeginScene's
    // result is checked.
    void ApplyInScene() {
        ASSERT_TRUE(Succeeded(Device().GetDevice()->BeginScene()));
        hdr->Apply(0);
        Device().GetDevice()->EndScene();
    }
    static std::pair<uint32_t, uint32_t> Size(Texture* t) {
        // The description is zeroed first so that a failed GetLevelDesc leaves no stale size.
        SurfaceDesc d{};
        t->GetLevelDesc(0, &d);
        return {d.Width, d.Height};
    }
};

// The scene texture keeps the full back-buffer size, while the rest follows the crop. Take 1366 by
// 768: the crop is 1360 by 768, the scaled scene is a quarter of that (340 by 192), the bright
// pass is 2 larger (342 by 194), the bloom source is half the scaled scene plus 2 (172 by 98), and
// bloom 0 is just the half (170 by 96).
TEST_F(HDRFixture, TheTargetsAreMadeForTheCropOfTheBackBufferAndReleasedWithTheManager) {
    struct Case {
        uint32_t width, height;
        uint32_t cropW, cropH, scaledW, scaledH, bloomSourceW, bloomSourceH;
    };
    for (const Case& c : {Case{1366, 768, 1360, 768, 340, 192, 172, 98}, Case{1024, 768, 1024, 768, 256, 192, 130, 98}}) {
        SCOPED_TRACE(c.width);
        Start(c.width, c.height);
        EXPECT_EQ(Device().GetCropWidth(), c.cropW);
        EXPECT_EQ(Device().GetCropHeight(), c.cropH);
        QelHDRTargets& t = Targets();
        ASSERT_TRUE(t.ready);
        EXPECT_EQ(Size(t.scene), std::make_pair(c.width, c.height));
        EXPECT_EQ(Size(t.sceneScaled), std::make_pair(c.scaledW, c.scaledH));
        EXPECT_EQ(Size(t.brightPass), std::make_pair(c.scaledW + 2, c.scaledH + 2));
        EXPECT_EQ(Size(t.bloomSource), std::make_pair(c.bloomSourceW, c.bloomSourceH));
        EXPECT_EQ(Size(t.bloom[0]), std::make_pair(c.bloomSourceW - 2, c.bloomSourceH - 2));
        EXPECT_EQ(Size(t.toneMap[3]), std::make_pair(64u, 64u));
        EXPECT_EQ(Size(t.star[11]), std::make_pair(c.scaledW, c.scaledH));
        SurfaceDesc d{};
        t.adaptedCurrent->GetLevelDesc(0, &d);
        EXPECT_EQ(d.Format, Device().GetLuminanceFormat());
        t.scene->GetLevelDesc(0, &d);
        EXPECT_EQ(d.Format, FMT_A16B16G16R16F);
        // Counted over everything recorded since the device was made, i.e. the black fills done
        // while the targets are restored.
        EXPECT_EQ(CountCalls("ColorFill"), 8u) << "the luminances, the bright pass, the sources and the blooms";

        // After release the struct reports not ready and its texture pointers are null.
        shaders->ReleaseDeviceObjects();
        EXPECT_FALSE(t.ready);
        EXPECT_EQ(t.scene, nullptr);
        EXPECT_EQ(t.star[11], nullptr);
        // Tearing down by hand and dropping the render device lets the next case's Start begin on
        // a fresh device.
        TearDown();
        render.reset();
    }
}

// A 6 by 6 back buffer gives a crop width of 0, so no targets are made and every step returns
// kMissing instead of drawing.
TEST_F(HDRFixture, ABackBufferWithoutACropLeavesTheChainWithoutTargetsAndEveryStepAnswersOne) {
    Start(6, 6);
    EXPECT_EQ(Device().GetCropWidth(), 0u);
    EXPECT_FALSE(Targets().ready);
    EXPECT_EQ(Targets().sceneScaled, nullptr);
    EXPECT_EQ(hdr->SceneToSceneScaled(), QelHDR::kMissing);
    EXPECT_EQ(hdr->MeasureLuminance(), QelHDR::kMissing);
    EXPECT_EQ(hdr->CalculateAdaptation(), QelHDR::kMissing);
    EXPECT_EQ(hdr->SceneScaledToBrightPass(), QelHDR::kMissing);
    EXPECT_EQ(hdr->BrightPassToStarSource(), QelHDR::kMissing);
    EXPECT_EQ(hdr->StarSourceToBloomSource(), QelHDR::kMissing);
    EXPECT_EQ(hdr->RenderBloom(), QelHDR::kMissing);
    EXPECT_EQ(hdr->RenderStar(), QelHDR::kMissing);
    // Cleared so only the frame's own calls are counted; with no targets it issues no draw at all.
    Backend()->ClearCalls();
    ApplyInScene();
    EXPECT_EQ(CountCalls("DrawPrimitiveUP"), 0u);
}

TEST_F(HDRFixture, MultisamplingIsSwitchedOffWhenItsTargetCannotBeMade) {
    // Multisampling is first offered at levels 4 and 2, so the first restore makes the
    // multisampled scene and depth targets.
    system->SetMultiSample(MultiSampleType(4), 1);
    system->SetMultiSample(MultiSampleType(2), 1);
    Start();
    ASSERT_TRUE(Device().IsFloatTargetMultiSample());
    EXPECT_NE(Targets().multiSampleScene, nullptr);
    EXPECT_NE(Targets().multiSampleDepth, nullptr);

    // Once the half-float format can no longer be a render target, the next restore turns the
    // multisample flag off and makes the other targets without it.
    system->SetFormatSupport(RTYPE_SURFACE, USAGE_RENDERTARGET, FMT_A16B16G16R16F, false);
    shaders->RestoreDeviceObjects();
    EXPECT_FALSE(Device().IsFloatTargetMultiSample());
    EXPECT_EQ(Targets().multiSampleScene, nullptr);
    EXPECT_TRUE(Targets().ready) << "the rest of the chain is made";
}

TEST_F(HDRFixture, TheSceneBeginsInTheSceneTextureOnlyWithTheSwitchHdrAndTheTexture) {
    Start();
    struct Case {
        const char* name;
        bool post, hdrOn, scene;
        bool begun;
    };
    // The scene begins only when the world's switch, the device's HDR and the scene texture are
    // all present. Only then is there one Clear and one SetRenderTarget(0, ...), and that call
    // never targets the back buffer.
    for (const Case& c : {Case{"switch off", false, true, true, false}, Case{"HDR off", true, false, true, false},
                          Case{"no scene texture", true, true, false, false}, Case{"all set", true, true, true, true}}) {
        SCOPED_TRACE(c.name);
        world->m_bPostProcessing = c.post ? 1 : 0;
        Device().SetHdrEnabled(c.hdrOn);
        // The texture is released just for the "no scene texture" case and restored at the end of
        // the iteration, so later cases find it again.
        if (!c.scene) QelHDR::ReleaseTextures(Targets());
        Backend()->ClearCalls();
        EXPECT_EQ(QelWorld::BeginHDRScene(&Device()), c.begun);
        EXPECT_EQ(Device().IsScenePrepared(), c.begun);
        EXPECT_EQ(CountCalls("Clear("), c.begun ? 1u : 0u);
        EXPECT_EQ(CountCalls("SetRenderTarget(0, "), c.begun ? 1u : 0u) << ::testing::PrintToString(Calls());
        EXPECT_EQ(CountCalls("SetRenderTarget(0, " + defaultWindow->GetColorSurface()->Tag()), 0u);
        if (!c.scene) QelHDR::RestoreTextures(Targets());
    }

    // A multisampled frame whose target is missing goes back to the back buffer.
    SafeRelease(Targets().multiSampleScene);
    // With multisampling claimed at level 2 but its target released, the begin falls back and
    // reports false.
    Device().SetFloatTargetMultiSample(true);
    Device().SetMultiSampleLevel(2);
    EXPECT_FALSE(QelWorld::BeginHDRScene(&Device()));
    EXPECT_FALSE(Device().IsScenePrepared());
}

TEST_F(HDRFixture, TheWorldsFrameSkipsTheBackBufferClearOnlyWhileTheSwitchIsSet) {
    Start();
    QelCamera* camera = world->GetGameCamera(u"GameCamera");
    world->m_bPostProcessing = 1;
    // IsScenePrepared after Render shows whether the frame went through the HDR scene begin for
    // that switch value.
    world->Render(camera);
    EXPECT_TRUE(Device().IsScenePrepared());
    // Switched off again, the frame clears its back buffer as before.
    world->m_bPostProcessing = 0;
    world->Render(camera);
    EXPECT_FALSE(Device().IsScenePrepared());
}

TEST_F(HDRFixture, AFrameRunsThePassesOfItsGlareInOrder) {
    Start();
    // Glare kind 4 runs the luminance chain, the bright pass and blur, two blooms, twelve star
    // passes, a four-way merge and the final pass: 26 passes in all.
    world->GetTerrainSceneMgr()->SetGlareType(4);  // four lines of three star passes
    Backend()->ClearCalls();
    ApplyInScene();
    std::vector<std::string> expected = {"DownScale4x4",   "SampleAvgLum", "ResampleAvgLum", "ResampleAvgLum",
                                         "ResampleAvgLumExp", "CalculateAdaptedLum", "BrightPassFilter",
                                         "GaussBlur5x5", "DownScale2x2", "GaussBlur5x5", "Bloom", "Bloom"};
    for (int i = 0; i < 12; ++i) expected.push_back("Star");
    expected.push_back("MergeTextures_4");
    expected.push_back("FinalScenePass");
    EXPECT_EQ(Techniques(), expected);
    EXPECT_EQ(hdr->GetGlareIndex(), 4);
    // One quad per pass, the last into the back buffer; the borders kept by scissoring.
    EXPECT_EQ(CountCalls("DrawPrimitiveUP"), expected.size());
    // Five of the passes enable scissoring to keep their borders.
    EXPECT_EQ(CountCalls("SetRenderState(SCISSORTESTENABLE, 1)"), 5u);
    const std::vector<std::string> calls = Calls();
    size_t lastTarget = 0;
    // The last SetRenderTarget(0, ...) must be the back buffer's color surface, where the final
    // pass lands.
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].rfind("SetRenderTarget(0, ", 0) == 0) lastTarget = i;
    EXPECT_NE(calls[lastTarget].find(defaultWindow->GetColorSurface()->Tag()), std::string::npos) << calls[lastTarget];
    // A normal frame writes no "[QelHDR" log line.
    for (const std::string& line : LogLines()) EXPECT_NE(line.rfind("[QelHDR", 0), 0u) << line;
}

TEST_F(HDRFixture, AGlareWithoutBloomOrStarLeavesThemBlackAndAChangeTakesTheNextFrame) {
    Start();
    QelTerrainSceneMgr* terrain = world->GetTerrainSceneMgr();
    struct Case {
        int32_t glare;
        size_t blooms, stars;
    };
    // "Disable" has no glare at all; "Natural Bloom" a bloom and no star.
    for (const Case& c : {Case{0, 0, 0}, Case{2, 2, 0}, Case{10, 2, 6}}) {
        SCOPED_TRACE(c.glare);
        terrain->SetGlareType(c.glare);
        Backend()->ClearCalls();
        ApplyInScene();
        EXPECT_EQ(hdr->GetGlareIndex(), c.glare) << "the change is taken on this frame";
        const std::vector<std::string> techniques = Techniques();
        EXPECT_EQ(size_t(std::count(techniques.begin(), techniques.end(), "Bloom")), c.blooms);
        EXPECT_EQ(size_t(std::count(techniques.begin(), techniques.end(), "Star")), c.stars);
        EXPECT_EQ(CountCalls("ColorFill"), 2u) << "bloom 0 and star 0 are filled black every frame";
    }
}

TEST_F(HDRFixture, WithoutATerrainManagerTheFrameEndsWithItsLine) {
    Start();
    // With no current world there is no terrain manager to read the glare from. The frame logs
    // this once, draws nothing, and still disables scissoring once.
    Device().SetCurrentWorld(nullptr);
    Backend()->ClearCalls();
    ApplyInScene();
    EXPECT_EQ(CountLog("[QelHDR::Apply] pTerrainSceneMgr is null"), 1u);
    EXPECT_EQ(CountCalls("DrawPrimitiveUP"), 0u);
    EXPECT_EQ(CountCalls("SetRenderState(SCISSORTESTENABLE, 0)"), 1u) << "the end step runs";
}

TEST_F(HDRFixture, TheTuningKeysMoveTheZonesValuesOncePerFrameAndShowThem) {
    Start();
    QelTerrainSceneMgr* terrain = world->GetTerrainSceneMgr();
    // The tuning keys act only in developer mode. With Shift, F5 and R held, the star scale rises
    // by 0.01 and the middle grey stays unchanged.
    terrain->m_bDeveloperMode = 1;
    const float star = terrain->GetStarScale();
    const float gray = terrain->GetMiddleGray();
    plat::detail::SetAsyncKeyDown(plat::VK_LSHIFT, true);
    plat::detail::SetAsyncKeyDown(uint8_t(plat::VK_F1 + 4), true);  // F5: star scale
    plat::detail::SetAsyncKeyDown('R', true);
    const uint32_t before = plat::GetTickCount();
    ApplyInScene();
    EXPECT_NEAR(terrain->GetStarScale(), star + 0.01f, 1e-5f) << "read once, not twice";
    EXPECT_FLOAT_EQ(terrain->GetMiddleGray(), gray);
    EXPECT_EQ(plat::GetTickCount() - before, 20u) << "the pauses go through the platform's sleep";
    const MoString& line = Device().GetOneShotLine();
    EXPECT_NE(line.find(u"Star(0.81)"), MoString::npos);
    // The on-screen line shows the stepped star scale, the colour bytes capped at 255 and the
    // glare kind's name.
    EXPECT_NE(line.find(u"Color R(255) G(255) B(255)"), MoString::npos) << "the byte stays within 255";
    EXPECT_NE(line.find(u"GlareType(Cross Screen Filter)"), MoString::npos);

    // F6 with Shift steps the glare kind and takes it at once.
    plat::detail::ResetKeyStates();
    // Keys are cleared first so F5 and R no longer count. Shift with F6 then sets the glare type
    // to 5, and the HDR object takes it in the same frame.
    plat::detail::SetAsyncKeyDown(plat::VK_LSHIFT, true);
    plat::detail::SetAsyncKeyDown(uint8_t(plat::VK_F1 + 5), true);
    ApplyInScene();
    EXPECT_EQ(terrain->GetGlareType(), 5);
    EXPECT_EQ(hdr->GetGlareIndex(), 5);
}

}  // namespace worldhdr
