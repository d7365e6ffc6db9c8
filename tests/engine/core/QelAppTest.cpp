// The application frame: start-up and shutdown with their logs, the fatal start-up failures,
// and the frame's update and render steps.
#include "engine/core/QelApp.h"

#include <gtest/gtest.h>

#include "engine/core/EngineTestSupport.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "engine/resource/QelMeshMgr.h"

namespace {

using namespace enginetest;
using QelAppTest = EngineFixture;

// A separator message of n '=' signs as the hardware report logs it, wrapped in a one-element list
// so it can be joined; for example Banner(3) gives {"==="}.
std::vector<std::string> Banner(size_t n) { return {std::string(n, '=')}; }

// Concatenates the parts in the order given, so an expected log is built from the shared pieces
// below; an empty part adds nothing.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The exact head of the log for both full-start tests, which compare the whole log, so any new
// start-up line has to be added here in its place.
const std::vector<std::string> kWindowedStart = {
    "[QelRender::InitDeviceMode] usable device mode",
    // The effect manager, made in the device-side steps before the device exists: its beam
    // batch cannot get its buffers yet (it gets them when first used).
    "[QelFxManager::Init]",
    "[QelFxManager::Init] Fx Ray failed Init",
    "[QelRender::CreateRenderWindow]",
    "[QelRenderWindow::Create]",
    "ReleaseDC",
    "[QelRenderWindow::CreateDevice]",
    "[QelRenderWindow::CreateDevice] Window Mode",
    "DEPTH_STENCIL Format : D3DFMT_D24S8",
};

// The lines deleting the application logs, in order; both full-start tests expect them as the
// exact tail of the log.
const std::vector<std::string> kShutdown = {
    "QelLibMasin::~QelLibMain()",
    "[QelLibMain::DeleteAllWorld]",
    // The managers' own lines: the weapon traces, the effect manager, the shadow textures, the
    // sound manager, the sound files, the archives.
    "[QelKnifeTraceMgr::Release]",
    "[QelFxManager::Destroy]",
    "[QelFxParticlePool::Release]",
    "[QelShadowTxtrMgr::DeleteAll]",
    "QelMSSMGr::Term Start",
    "QelMSSMGr::Term End",
    "[ QelSoundRscMgr:::~QelSoundRscMgr() ]",
    "[QelVDiskMgr::DeleteAll]",
};

// The report's opening block, with 67-sign banners around the title, then the fixed OS line both
// start tests expect.
std::vector<std::string> ReportHead() {
    return Join({Banner(67), {"Begin check hardware capacity"}, Banner(67),
                 {"OS Version : Windows XP Service Pack 3 BuildNumber : 2600"}});
}

// The report's closing block, with banners of 48 signs, the same width as the section banners
// between.
std::vector<std::string> ReportTail() {
    return Join({Banner(48), {"Ending Hardware capacity check"}, Banner(48)});
}

// The scripted driver version packs four 16-bit fields from high to low, so 6, 14, 10 and 6764
// come back as Product 6, Version 14, SubVersion 10 and Build 6764. The feature lines follow the
// scripted caps, so anisotropy, cube mapping, two-sided stencil, wrap, occlusion and clip planes
// are absent.
TEST_F(QelAppTest, AShaderModel2StartLogsTheDeviceAndTheHardwareReport) {
    ScriptShaderModel2(*system);
    Start();
    // Continue adds "== QelApp Continued ==" after the screen-message line; without it the
    // expected log would end at the report.
    app->Continue();
    Stop();
    const std::vector<std::string> expected = Join({
        kWindowedStart,
        ReportHead(),
        {"Description : Test Adapter 9600", "Product : 6", "Version : 14", "SubVersion : 10", "Build : 6764",
         "AUTO_MIPMAPPING enabled", "HARDWARE_BLENDING enabled", "TEXTURE_DOT_PRODUCT3 enabled",
         "HARDWARE_STENCIL enabled", "VERTEX_BUFFER_OBJECT enabled", "DXT_TEXTURE_COMPRESSION enabled",
         "SCISSOR_TEST enabled", "VERTEX_UBYTE4 enabled", "FullScreen Gamma", "MAX_SIMULTANEOUS_TEXTURES enabled"},
        Banner(48),
        {"Checking Vertex Shader"},
        Banner(48),
        {"Vertex Shader Version : VS_2_0", "Usable Constant Float Count : 256"},
        Banner(48),
        {"Checking Pixel Shader"},
        Banner(48),
        {"PIXEL Shader Version : PS_2_0", "Usable Constant Boolean Count : 0", "Usable Constant Int Count : 0",
         "Usable Constant Float Count : 32"},
        ReportTail(),
        {"[QelRender::CreateScrMsg]", "== QelApp Continued =="},
        kShutdown,
    });
    // An exact comparison: any extra, missing or reordered time-stamped line fails it, while
    // unstamped lines are dropped by the reader.
    EXPECT_EQ(Log(), expected);
    const std::string file = dir.ReadFile("QelGame.log");
    // Decodes the raw file a second time, so an empty or unreadable log is reported on its own
    // line of failure.
    EXPECT_NE(LogMessages(file).size(), 0u);
}

// Only the shader model, vertex constants, pixel shader version and identifier are scripted; with
// the recording system's other caps left as they are, the report lists every feature line and adds
// Calibrate Gamma, and the pixel shader gets 224 float constants instead of 32.
TEST_F(QelAppTest, AShaderModel3StartReportsEveryFeatureAndShaderModel3) {
    system->SetShaderModel(3);
    Caps& c = system->MutableCaps();
    c.MaxVertexShaderConst = 256;
    c.PixelShaderVersion = PS_VERSION(3, 0);
    system->MutableIdentifier().Description = "Test Adapter 8800";
    // Splits as 7, 15, 11 and 8250 into Product, Version, SubVersion and Build.
    system->MutableIdentifier().DriverVersion = (int64_t(7) << 48) | (int64_t(15) << 32) | (int64_t(11) << 16) | 8250;
    Start();
    // The instance and static queries both report model 3, and a model 3 device also counts as
    // having pixel shader 2.
    EXPECT_EQ(Render()->GetShaderModel(), 3u);
    EXPECT_TRUE(QelRender::IsShaderModel3());
    EXPECT_TRUE(Render()->HasPixelShader2());
    app->Continue();
    Stop();
    const std::vector<std::string> expected = Join({
        kWindowedStart,
        ReportHead(),
        {"Description : Test Adapter 8800", "Product : 7", "Version : 15", "SubVersion : 11", "Build : 8250",
         "AUTO_MIPMAPPING enabled", "HARDWARE_BLENDING enabled", "ANISOTROPY_TEXTURE enabled",
         "TEXTURE_DOT_PRODUCT3 enabled", "CUBE_MAPPING enabled", "HARDWARE_STENCIL enabled",
         "VERTEX_BUFFER_OBJECT enabled", "DXT_TEXTURE_COMPRESSION enabled", "SCISSOR_TEST enabled",
         "TWO_SIDE_STENCIL enabled", "STENCIL_WRAP enabled", "HARDWARE_OCCLUSION enabled",
         "USER_CLIP_PLANES enabled", "VERTEX_UBYTE4 enabled", "FullScreen Gamma",
         "MAX_SIMULTANEOUS_TEXTURES enabled", "Calibrate Gamma"},
        Banner(48),
        {"Checking Vertex Shader"},
        Banner(48),
        {"Vertex Shader Version : VS_3_0", "Usable Constant Boolean Count : 16", "Usable Constant Int Count : 16",
         "Usable Constant Float Count : 256"},
        Banner(48),
        {"Checking Pixel Shader"},
        Banner(48),
        {"PIXEL Shader Version : PS_3_0", "Usable Constant Boolean Count : 16", "Usable Constant Int Count : 16",
         "Usable Constant Float Count : 224"},
        ReportTail(),
        {"[QelRender::CreateScrMsg]", "== QelApp Continued =="},
        kShutdown,
    });
    EXPECT_EQ(Log(), expected);
}

TEST_F(QelAppTest, StartingTheEngineCopiesTheDeviceSettingsAndMakesTheDefaultWindow) {
    // Constructs without starting, so the two flags below are set before InitEngine copies them to
    // the render object.
    Construct();
    app->m_bHdrEnabled = true;
    app->m_bBgLoading = false;
    app->InitEngine();
    // The base settings, as the render window is created with them.
    EXPECT_EQ(app->m_nWidth, 1024u);
    EXPECT_EQ(app->m_nHeight, 768u);
    EXPECT_EQ(app->m_nDepth, 32u);
    EXPECT_EQ(app->m_nRefreshRate, 60u);
    EXPECT_FALSE(app->m_bFullScreen);
    EXPECT_TRUE(app->m_bAutoDepthStencil);
    EXPECT_EQ(app->m_nMultiSampleLevel, 2u);
    EXPECT_FALSE(app->m_bVerticalSync);
    EXPECT_FALSE(app->m_bThreeBackBuffers);
    ASSERT_NE(Render(), nullptr);
    EXPECT_TRUE(Render()->IsHdrEnabled());
    EXPECT_FALSE(Render()->IsBgLoading());
    EXPECT_EQ(Render()->GetMultiSampleLevel(), 2u);
    EXPECT_NE(QelMeshTxtrMgr::GetInstance(), nullptr) << "the device-side managers exist";
    // InitEngine leaves the application paused; only Continue unpauses it.
    EXPECT_TRUE(app->IsPaused());

    // Initialize makes the default window, registers it with the render object by name and
    // publishes its device.
    app->Initialize();
    QelRenderWindow* w = app->GetDefaultRenderWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetName(), u"QelDefRenderWindow");
    EXPECT_EQ(Render()->GetRenderWindow(u"QelDefRenderWindow"), w);
    EXPECT_EQ(QelRender::GetD3DDevice(), w->GetDevice());
    EXPECT_EQ(QelApp::GetEngineWindow(), window.Handle());
    // With HDR the back buffer has no samples; the choice is kept for the off-screen targets.
    EXPECT_EQ(w->GetPresentParameters().MultiSampleType, MULTISAMPLE_NONE);
    // The level of 2 set above is expected to give MultiSampleType(4) on the render object, while
    // the back buffer itself has none.
    EXPECT_EQ(Render()->GetMultiSampleType(), MultiSampleType(4));
}

// The create hook refuses every device, so Initialize cannot make the default window and the
// process must end with code 1 and the graphics-driver message. The threadsafe style runs the
// child by re-executing the test binary instead of forking a process with live threads.
TEST(QelAppDeathTest, NoRenderWindowEndsTheProcessWithExitCode1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto system = std::make_shared<RecordingSystem>();
            ScopedRenderSystem install(system);
            system->createHook = [](uint32_t, const PresentParameters&) { return ERR_NOTAVAILABLE; };
            enginerun::EngineWindow window;
            QelApp app(window.Handle());
            app.InitEngine();
            app.Initialize();
        },
        ::testing::ExitedWithCode(1),
        "Lorvane: Failed to execute Lorvane.\nPlease install the Graphic card or Graphic card driver.");
}

// Device creation succeeds here, but shader versions 1.1 and 1.4 are below 2, so the process ends
// with code 2, distinct from the missing-device code 1.
TEST(QelAppDeathTest, NoPixelShader2EndsTheProcessWithExitCode2) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto system = std::make_shared<RecordingSystem>();
            ScopedRenderSystem install(system);
            system->MutableCaps().VertexShaderVersion = VS_VERSION(1, 1);
            system->MutableCaps().PixelShaderVersion = PS_VERSION(1, 4);
            enginerun::EngineWindow window;
            QelApp app(window.Handle());
            app.InitEngine();
            app.Initialize();
        },
        ::testing::ExitedWithCode(2),
        "Lorvane: Failed to execute Lorvane.\nLorvane require at least shader version 2 or later.");
}

// ---- The frame ----------------------------------------------------------------------------

struct RateCase {
    // Frames rendered in the simulated second; the quality class and frame-rate text are expected
    // once that second's rate is taken.
    uint32_t fps;
    int32_t quality;
    const char16_t* text;
};

// Renders one second of frames at the rate, the clock advancing evenly across it.
void RunSecond(QelApp& app, plat::TestClock& clock, uint32_t fps) {
    // Each frame's target time is frame * 1000 / fps rounded down, and the clock moves by the
    // difference, so the second totals exactly 1000 ms. At 60 fps frame 1 advances 16 ms, frame 2
    // reaches 33 (17 ms) and frame 60 reaches 1000.
    for (uint64_t shown = 0, frame = 1; frame <= fps; ++frame) {
        const uint64_t next = frame * 1000 / fps;
        clock.Advance(next - shown);
        shown = next;
        app.Render();
    }
}

// Each case starts and stops a fresh application in the same fixture, so the driven clock keeps
// running across cases.
TEST_F(QelAppTest, TheQualityClassFollowsTheFrameRateTheClockGives) {
    // A second's rate is taken by the first frame after it.
    const RateCase cases[] = {{60, 1, u" 60.0"}, {50, 2, u" 50.0"}, {25, 3, u" 25.0"}, {10, 10, u" 10.0"}};
    for (const RateCase& c : cases) {
        Start();
        app->Continue();
        RunSecond(*app, clock, c.fps);
        // Exactly one second has passed, but the rate is only taken by a frame after it, which the
        // 1 ms advance and the extra Render provide.
        EXPECT_EQ(Render()->GetFrameRateText(), u"") << c.fps;
        clock.Advance(1);
        app->Render();
        EXPECT_EQ(QelApp::GetQualityClass(), c.quality) << c.fps;
        EXPECT_EQ(Render()->GetFrameRateText(), c.text) << c.fps;
        Stop();
    }
    // Worked thresholds: 50 and 29.5 fps share class 2, 25 is class 3, 10.5 is class 5, and 10
    // drops to class 10.
    EXPECT_EQ(QelApp::QualityClassOf(10.5f), 5);
    EXPECT_EQ(QelApp::QualityClassOf(29.5f), 2);
}

// Three one-second samples of 60, 30 and 15; each is taken by the first frame of the next second,
// so the last value lags one second behind.
TEST_F(QelAppTest, FrameSamplesAreAveragedInThrees) {
    Start();
    app->Continue();
    RunSecond(*app, clock, 60);
    RunSecond(*app, clock, 30);  // its first frame takes the first second's rate
    EXPECT_NEAR(Render()->GetLastFrameValue(), 60.0f, 0.01f);
    RunSecond(*app, clock, 15);
    EXPECT_NEAR(Render()->GetLastFrameValue(), 30.0f, 0.01f);
    // The average reads 100 until three samples exist.
    EXPECT_FLOAT_EQ(Render()->GetFrameAverage(), 100.0f) << "no average before the third sample";
    clock.Advance(1);
    app->Render();
    EXPECT_NEAR(Render()->GetLastFrameValue(), 15.0f, 0.01f);
    EXPECT_NEAR(Render()->GetFrameAverage(), (60.0f + 30.0f + 15.0f) / 3.0f, 0.01f);
    // The text shows the last sample, 15, not the average of 35.
    EXPECT_EQ(Render()->GetFrameRateText(), u" 15.0");
}

TEST_F(QelAppTest, BeforeContinueRenderDoesNothingWhileUpdateReleasesIdleResources) {
    Start();
    ASSERT_TRUE(app->IsPaused());
    // Counted after Start, so start-up calls are excluded and any call made by the paused frames
    // shows as a difference.
    const uint32_t calls = uint32_t(Backend()->Calls().size());
    for (int i = 0; i < 5; ++i) {
        clock.Advance(20);
        app->Render();
    }
    EXPECT_EQ(QelApp::GetFrameCount(), 0u);
    EXPECT_EQ(Backend()->PresentCount(), 0u);
    EXPECT_EQ(Backend()->Calls().size(), calls);

    // A resource nobody holds goes ten seconds after its last use, also while paused.
    QelMeshTxtrMgr* textures = QelMeshTxtrMgr::GetInstance();
    // A texture that no object holds, added right after an Update, so the frame tick equals the
    // current clock at the add.
    auto* texture = new QelMeshTxtr;
    texture->SetName(u"idle.dds");
    app->Update();
    textures->AddTexture(texture);
    EXPECT_EQ(textures->GetRscCount(), 1u);
    // Advances past the idle time plus one pass interval, so a release pass falls after the idle
    // time has run out whatever the pass phase.
    clock.Advance(QelRscMgr::kIdleTimeMs + textures->GetPassInterval());
    app->Update();
    // Update stamps the frame tick with the clock even while paused, and that pass removes the
    // texture.
    EXPECT_EQ(QelApp::GetFrameTick(), plat::GetTickCount());
    EXPECT_EQ(textures->GetRscCount(), 0u);
}

// A static order, so no engine is needed.
TEST(QelApp, TheIdleReleaseRunsOverTheManagersInItsOrder) {
    std::vector<std::string> names;
    for (const QelApp::Step& s : QelApp::IdleReleaseOrder()) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"QelMeshMgr", "QelMeshTxtrMgr", "QelTerrainTxtrMgr", "QelGuiTxtrMgr",
                                               "QelFxRscMgr", "QelFxTxtrMgr", "QelBipDataMgr", "QelAniDataMgr",
                                               "QelTZoneMgr", "FrkMgr", "FrkTxtrMgr"}));
}

TEST_F(QelAppTest, AfterContinueEachFrameTimesItselfAndPresents) {
    Start();
    // Thirty seconds pass while paused, before the first counted frame.
    clock.Advance(30000);  // a long load before the game continues
    app->Continue();
    clock.Advance(16);
    app->Frame();
    EXPECT_EQ(QelApp::GetFrameCount(), 1u);
    // The frame count starts at Continue, but the device timer counts from start-up: 30000 + 16 ms
    // gives 30.016 s.
    EXPECT_FLOAT_EQ(Render()->GetElapsedTime(), 30.016f) << "the device's own timer ran all along";
    EXPECT_EQ(Backend()->PresentCount(), 1u);
    Render()->SetRenderEnable(false);
    clock.Advance(16);
    app->Frame();
    EXPECT_EQ(Backend()->PresentCount(), 1u) << "nothing renders while rendering is off";
}

TEST_F(QelAppTest, TheMemoryDisplayShowsTheLoaderQueue) {
    Start();
    app->Continue();
    app->GetEngine()->AttachBgLoader(1);
    QelRenderWindow* w = app->GetDefaultRenderWindow();
    // A viewport over the whole window, as the memory display draws into the current viewport.
    Render()->SetViewport(w->CreateViewport(nullptr, 0, 0.0f, 0.0f, 1.0f, 1.0f, false));
    Render()->SetMemoryDisplay(true);
    ASSERT_TRUE(Render()->BeginScene());
    // Clears the recorded calls so that only EndScene's drawing is compared.
    Backend()->ClearCalls();
    Render()->EndScene();
    // Below the one-shot line (35 down from the first rectangle), 20 more per loader.
    const std::string font = Render()->GetScreenFont(1)->Tag();
    EXPECT_EQ(Backend()->CallsMatching({font.c_str()}),
              std::vector<std::string>{font + ".DrawText(\"[Loader(Type:0): size 0] Top: , Pop: \", "
                                              "{10, 95, 1024, 823}, 0xFF00FF00)"});
    app->GetEngine()->DetachAllBgLoader();
}

}  // namespace
