// The start-up's device options and shader choice, the world with its game camera, the cursor
// kind with the pointer's modes, the window-size handling with the main movie's calls, the
// movie sound commands and the HDR switch.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "engine/camera/QelGameCamera.h"
#include "engine/gui/QelGUIRootContainer.h"
#include "engine/gui/QelUIFontMgr.h"
#include "engine/gui/QelUINamePadContainer.h"
#include "imagefixtures/ImageFixtures.h"
#include "platform/process/Resources.h"
#include "platform/window/Cursor.h"
#include "worldtext/WorldText.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/render/QelShaderRenderQueue.h"
#include "engine/render/QelSimpleRenderQueue.h"
#include "engine/render/QelViewport.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "game/shell/QelGameTranslator.h"
#include "movieplayer/kernel/GSysAllocWinAPI.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/load/GmvLoader.h"
#include "platform/render/RecordingBackend.h"
#include "platform/fs/FileSystem.h"
#include "game/shell/ShellTestSupport.h"
#include "netreplay/ReplayNeighbours.h"
#include "netreplay/ReplayWindows.h"

namespace {

using namespace shelltest;

using GameSetup = ShellFixture;

TEST_F(GameSetup, DeviceOptionsComeFromAListedModeOrTheScreen) {
    struct Case {
        uint16_t width, height;
        uint32_t wantWidth, wantHeight, depth, refresh;
    };
    // The recording adapter lists 1280 x 1024 (at 60 and 75 Hz, the first found wins); a
    // size it does not list falls back to the desktop at 16 bits and 60 Hz.
    const Case cases[] = {
        {1280, 1024, 1280, 1024, 32, 60},
        {1366, 700, 1920, 1080, 16, 60},
    };
    // Anti-aliasing, vertical sync and triple buffering are the same in every case, so they must
    // pass through whichever mode is chosen.
    for (const Case& c : cases) {
        options->screenWidth = c.width;
        options->screenHeight = c.height;
        options->antiAliasing = 2;
        options->verticalSync = 1;
        options->tripleBuffering = 1;
        // Each case builds its own window and engine and deletes the game at the end, so one
        // case's device choice cannot leak into the next.
        MakeWindow();
        game->InitEngine();
        // For 1366 by 700 no listed mode matches. The whole asked size is dropped for the
        // desktop's 1920 by 1080, not clipped or rounded to a nearby mode.
        EXPECT_EQ(game->m_nWidth, c.wantWidth) << c.width;
        EXPECT_EQ(game->m_nHeight, c.wantHeight) << c.width;
        EXPECT_EQ(game->m_nDepth, c.depth) << c.width;
        EXPECT_EQ(game->m_nRefreshRate, c.refresh) << c.width;
        EXPECT_EQ(game->m_nMultiSampleLevel, 2u);
        EXPECT_TRUE(game->m_bVerticalSync);
        EXPECT_TRUE(game->m_bThreeBackBuffers);
        DeleteGame();
    }
}

TEST_F(GameSetup, ShadersAndTheShaderModelFollowTheDeviceAndTheQuality) {
    struct Case {
        uint32_t adapterModel;
        uint8_t shaderSwitch;
        int32_t quality;
        bool shadersOn;
        uint32_t model;
    };
    // Quality lowers the model below what the adapter reports: adapter 3 gives model 3 at quality
    // 3 but model 2 at quality 1. Adapter 2 gives model 2 even at quality 3.
    const Case cases[] = {
        {3, 1, 3, true, 3},
        {3, 1, 1, true, 2},
        {3, 0, 3, false, 3},  // shaders off: no versions, the hardware report's choice stays
        {2, 1, 3, true, 2},
    };
    for (const Case& c : cases) {
        system->SetShaderModel(c.adapterModel);
        properties->shader = c.shaderSwitch;
        options->graphicQuality = c.quality;
        // The log file is removed before each start, so each case's start writes a new log.
        plat::DeleteFile(properties->GetDataPath() + u"QelGame.log");
        Start();
        QelRender* render = QelRender::GetInstance();
        EXPECT_EQ(QelMeshMgr::GetInstance()->IsShaderOn(), c.shadersOn) << c.adapterModel << c.quality;
        EXPECT_EQ(render->GetPixelShaderMajor() != 0, c.shadersOn) << c.adapterModel << c.quality;
        EXPECT_EQ(render->GetShaderModel(), c.model) << c.adapterModel << c.quality;
        // The shader switch is the meshes' skinning mode, which picks the world's queue.
        EXPECT_EQ(QelMeshMgr::GetInstance()->GetSkinningMode(), c.shadersOn ? 1 : 0);
        // If there is no world the queue is null, both casts below are false, and exactly one of
        // the two checks fails in either case.
        QelRenderQueue* queue = game->GetWorld() ? game->GetWorld()->GetRenderQueue() : nullptr;
        EXPECT_EQ(dynamic_cast<QelShaderRenderQueue*>(queue) != nullptr, c.shadersOn) << c.adapterModel;
        EXPECT_EQ(dynamic_cast<QelSimpleRenderQueue*>(queue) != nullptr, !c.shadersOn) << c.adapterModel;
        DeleteGame();
    }
}

TEST_F(GameSetup, TheGameCameraIsMadeOnceAndShowsTheWorldInTheWholeWindow) {
    Start();
    QelWorld* world = game->GetWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->GetName(), u"Saldorine World");
    EXPECT_EQ(world->GetTranslator(), &QelGameTranslator::Instance());
    EXPECT_NE(world->GetRenderQueue(), nullptr);
    EXPECT_EQ(QelRender::GetInstance()->GetCurrentWorld(), world);
    EXPECT_EQ(game->GetWorldLight(), QelLightMgr::GetInstance());

    QelGameCamera* camera = game->GetGameCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(world->FindCamera(u"GameCamera"), camera);
    // The field of view is pi/4 (45 degrees) and the yaw below is pi/2. Far and culling far are
    // both 3000. The starting distance of 90 lies inside the 8 to 200 range.
    EXPECT_FLOAT_EQ(camera->GetFieldOfView(), 0.7853982f);
    EXPECT_FLOAT_EQ(camera->GetNear(), 1.0f);
    EXPECT_FLOAT_EQ(camera->GetFar(), 3000.0f);
    EXPECT_FLOAT_EQ(camera->GetCullingFar(), 3000.0f);
    EXPECT_FLOAT_EQ(camera->GetMinDistance(), 8.0f);
    EXPECT_FLOAT_EQ(camera->GetMaxDistance(), 200.0f);
    EXPECT_FLOAT_EQ(camera->GetCurrentDistance(), 90.0f);
    EXPECT_FLOAT_EQ(camera->GetZoomDistance(), 90.0f);
    EXPECT_FLOAT_EQ(camera->GetYaw(), 1.5707964f);

    // The viewport over the whole main render window shows it, at the window's aspect.
    QelRenderWindow* window = QelRender::GetInstance()->GetDefaultWindow();
    QelViewport* viewport = window->GetViewport(0);
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(game->GetGameViewport(), viewport);
    EXPECT_EQ(viewport->GetCamera(), camera);
    EXPECT_EQ(viewport->GetWidth(), int32_t(window->GetWidth()));
    EXPECT_EQ(viewport->GetHeight(), int32_t(window->GetHeight()));
    // The aspect is computed from the render window's own size, so it holds at any resolution the
    // fixture chose.
    EXPECT_FLOAT_EQ(camera->GetAspect(), float(window->GetWidth()) / float(window->GetHeight()));
    EXPECT_EQ(viewport->GetClearColor(), (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));

    // Made once: a second set-up finds the same world, camera and viewport.
    game->SetWorld();
    EXPECT_EQ(game->GetWorld(), world);
    EXPECT_EQ(game->GetGameCamera(), camera);
    EXPECT_EQ(world->GetCameraCount(), 1u);
    EXPECT_EQ(window->GetViewport(0), viewport);
    EXPECT_EQ(window->GetViewportCount(), 1u);

    // At yaw pi/2 and distance 90 the eye lies 90 along z from the target, lifted by 15.
    camera->Update();
    EXPECT_NEAR(camera->GetEyeWithOffset().x, 0.0f, 1e-3f);
    EXPECT_NEAR(camera->GetEyeWithOffset().y, 15.0f, 1e-3f);
    EXPECT_NEAR(camera->GetEyeWithOffset().z, 90.0f, 1e-3f);

    // Each frame draws the world through that camera: its view and projection are the
    // device's transforms.
    plat::d3d::RecordingDevice* device = system->LastDevice();
    // Earlier calls are cleared so that only this frame's transforms are counted: one view, then
    // one projection, in that order.
    device->ClearCalls();
    game->Render();
    EXPECT_EQ(device->CallsMatching({"SetTransform("}),
              (std::vector<std::string>{"SetTransform(VIEW)", "SetTransform(PROJECTION)"}));
    plat::d3d::MatrixValue view{}, projection{};
    QelRender::GetInstance()->GetDevice()->GetTransform(plat::d3d::TS_VIEW, &view);
    QelRender::GetInstance()->GetDevice()->GetTransform(plat::d3d::TS_PROJECTION, &projection);
    // `memcmp` compares the matrices bit for bit, so the device holds exactly the camera's
    // matrices, not merely close ones.
    EXPECT_EQ(std::memcmp(&view, &camera->GetView(), sizeof view), 0);
    EXPECT_EQ(std::memcmp(&projection, &camera->GetProjection(), sizeof projection), 0);
}

// The movie player's system is never initialised here, so the world gets no loader and the
// renderer no movie renderer.
TEST_F(GameSetup, WithoutTheMoviePlayersSystemTheWorldHasNoLoader) {
    Start();
    ASSERT_NE(game->GetWorld(), nullptr);
    EXPECT_EQ(game->GetWorld()->GetFlashLoader(), nullptr);
    EXPECT_EQ(QelRender::GetInstance()->GetGfxRenderer(), nullptr);
}

TEST_F(GameSetup, TheWorldsMovieLoaderGetsTheGamesTranslator) {
    // With the movie player's system, as in the client, the engine root gives the world its loader, the render
    // device its movie renderer, and the game's set-up hands the loader the translator.
    GSysAllocWinAPI alloc;
    // The system is set up before the start and destroyed only after `DeleteGame` inside the
    // block. The game's objects that use it are therefore gone first.
    GSystem::Init(&alloc);
    {
        Start();
        QelWorld* world = game->GetWorld();
        ASSERT_NE(world, nullptr);
        EXPECT_NE(QelRender::GetInstance()->GetGfxRenderer(), nullptr);
        GmvLoader* loader = world->GetFlashLoader();
        ASSERT_NE(loader, nullptr);
        // The loader's translator state is compared as a raw pointer against the game's single
        // translator.
        EXPECT_EQ(loader->FetchState(State_Translator).Get(), &QelGameTranslator::Instance());
        EXPECT_EQ(world->GetTranslator(), &QelGameTranslator::Instance());
        DeleteGame();
    }
    GSystem::Destroy();
}

TEST_F(GameSetup, ALockedCameraKeepsItsOrbitUntilTheGameEnds) {
    Start();
    QelGameCamera* camera = game->GetGameCamera();
    ASSERT_NE(camera, nullptr);
    // The range is given as 300 then 2, and the checks below expect a minimum of 2 and a maximum
    // of 300. Every value here differs from the game's defaults (8, 200, 90, 3000), so anything
    // `SetWorld` overwrote would show.
    camera->SetDistanceRange(300.0f, 2.0f);
    camera->SetDistance(40.0f);
    camera->RotateYaw(0.5f);
    camera->SetFar(500.0f);
    const float yaw = camera->GetYaw();
    // The scripted move locks the camera. That lock is what `SetWorld` must respect below.
    camera->StartScriptedMove({0, 0, 0}, {0, 0, 10}, {5, 0, 0}, {5, 0, 10}, false);
    ASSERT_TRUE(camera->IsLocked());

    // While locked, `SetWorld` resets only the far plane to 3000. The distance range, the distance
    // and the yaw stay as they were set above.
    game->SetWorld();
    // Only the projection is the game's.
    EXPECT_FLOAT_EQ(camera->GetFar(), 3000.0f);
    EXPECT_FLOAT_EQ(camera->GetMinDistance(), 2.0f);
    EXPECT_FLOAT_EQ(camera->GetMaxDistance(), 300.0f);
    EXPECT_FLOAT_EQ(camera->GetCurrentDistance(), 40.0f);
    EXPECT_FLOAT_EQ(camera->GetYaw(), yaw);

    // The end of the game gives the orbit back.
    game->ClearGame();
    EXPECT_FALSE(camera->IsLocked());
    EXPECT_TRUE(camera->IsViewDirty());
}

TEST_F(GameSetup, TheCursorKindIsKeptOnlyWhileThePointerIsOverTheWindow) {
    Start();
    // The start leaves kind 1 current.
    EXPECT_EQ(game->GetCursorKind(), 1);
    game->SetCursorType(4);
    EXPECT_EQ(game->GetCursorKind(), 4);
    // Point (1, 1) lies outside the window, so kind 7 is refused. Point (960, 540) lies inside.
    plat::SetCursorPos(1, 1);
    game->SetCursorType(7);
    EXPECT_EQ(game->GetCursorKind(), 4) << "outside the window nothing changes";
    plat::SetCursorPos(960, 540);
    // Back inside, a refresh keeps kind 4, not the refused 7.
    game->RefreshCursor();
    EXPECT_EQ(game->GetCursorKind(), 4);
    // WM_SETCURSOR shows the kept kind again.
    plat::SendMessageW(window, plat::WM_SETCURSOR, plat::WPARAM(window), 1);
    EXPECT_EQ(game->GetCursorKind(), 4);
}

TEST_F(GameSetup, ThePointersModesComeBeforeTheKindAskedFor) {
    Start();
    netreplay::RecordingWindowMgr windows;
    netreplay::InstalledWindows installed(windows);
    netreplay::RecordingZone zone;
    struct Case {
        bool windowManager;
        uint8_t mouseMode;
        bool zone;
        uint8_t specialPointer;
        uint8_t iconView;
        int32_t asked;
        int32_t shown;
    };
    // Precedence: a mouse mode wins over everything (8 for asked 1 or 13; 18 even with a special
    // pointer and icon view). Next comes the zone's special pointer (9), which needs no window
    // manager. Then the icon view (1). Only then the kind asked for.
    const Case cases[] = {
        {false, 0, false, 0, 0, 4, 4},
        {true, 0, true, 0, 0, 4, 4},
        // What the pointer carries shows whatever is asked for.
        {true, 8, false, 0, 0, 1, 8},
        {true, 8, false, 0, 0, 13, 8},
        {true, 18, true, 1, 1, 4, 18},
        {true, 0, true, 1, 0, 4, 9},
        {true, 0, true, 1, 1, 4, 9},
        {true, 0, false, 0, 1, 4, 1},
        {true, 0, true, 0, 1, 13, 1},
        {false, 0, true, 1, 0, 4, 9},
    };
    for (const Case& c : cases) {
        // The window manager's fields are set even when it is not installed; they only count when
        // it is.
        g_spGuiWindowMgr = c.windowManager ? &windows : nullptr;
        windows.m_MouseMode = c.mouseMode;
        windows.m_bMouseIconView = c.iconView;
        // The zone's flag only matters when the zone is handed to the game. With a null zone it is
        // ignored.
        game->SetGameZone(c.zone ? &zone : nullptr);
        zone.m_bSpecialPointer = c.specialPointer;
        game->SetCursorType(c.asked);
        EXPECT_EQ(game->GetCursorKind(), c.shown) << int(c.mouseMode) << " " << c.zone << int(c.specialPointer)
                                                  << " " << int(c.iconView) << " asked " << c.asked;
    }
    // Outside the window not even a mouse-mode kind is taken.
    game->SetGameZone(nullptr);
    g_spGuiWindowMgr = &windows;
    windows.m_MouseMode = 0;
    // Inside the window with no mouse mode, kind 3 is taken. The second request, from outside,
    // keeps 3 even though mode 8 would otherwise win.
    game->SetCursorType(3);
    windows.m_MouseMode = 8;
    plat::SetCursorPos(1, 1);
    game->SetCursorType(3);
    EXPECT_EQ(game->GetCursorKind(), 3);
}

TEST_F(GameSetup, ANewWindowSizeReachesTheRenderWindowAndAWindowedOptionsSize) {
    Start();
    QelRenderWindow* renderWindow = QelRender::GetInstance()->GetDefaultWindow();
    // `Pump` must run before the checks, since the size handler waits for the end of the move.
    plat::headless::MoveResize(window, 10, 20, 900, 650);
    Pump();  // WM_EXITSIZEMOVE runs the size handler
    EXPECT_EQ(renderWindow->GetWidth(), 900u);
    EXPECT_EQ(renderWindow->GetHeight(), 650u);
    EXPECT_EQ(options->windowWidth, 900u);
    EXPECT_EQ(options->windowHeight, 650u);
    // In full screen the options keep their windowed size.
    options->fullScreen = 1;
    plat::headless::MoveResize(window, 0, 0, 800, 600);
    Pump();
    EXPECT_EQ(renderWindow->GetWidth(), 800u);
    EXPECT_EQ(options->windowWidth, 900u);
    // The same size again changes nothing.
    game->OnSize();
    EXPECT_EQ(renderWindow->GetWidth(), 800u);
}

TEST_F(GameSetup, ANewSizeMovesTheMainMoviesWindowsAndQuestShortcuts) {
    Start();
    netreplay::RecordingWindowMgr windows;
    netreplay::InstalledWindows installed(windows);
    plat::headless::MoveResize(window, 10, 20, 900, 650);
    Pump();
    // A resize first refits the main movie's interface, then passes the quest shortcuts their new
    // lowest position.
    EXPECT_EQ(windows.record.lines,
              (std::vector<std::string>{"invoke FixUiPosition()", "invoke mc_questshortcut.SetMaxPosY(250)"}));
    // The zone's entry asks again at the same size.
    windows.record.lines.clear();
    game->UpdateQuestShortcutPos();
    EXPECT_EQ(windows.record.lines, std::vector<std::string>{"invoke mc_questshortcut.SetMaxPosY(250)"});
    // Without the main movie the size still reaches the render window.
    windows.record.lines.clear();
    // With no main movie no calls are made, either from the resize or from the shortcut update.
    // The render window still takes the new height of 500.
    windows.m_pMainMovie = nullptr;
    plat::headless::MoveResize(window, 10, 20, 700, 500);
    Pump();
    game->UpdateQuestShortcutPos();
    EXPECT_TRUE(windows.record.lines.empty());
    EXPECT_EQ(QelRender::GetInstance()->GetDefaultWindow()->GetHeight(), 500u);
}

TEST_F(GameSetup, MovieSoundCommandsGoToTheGameSoundManagerWhenThereIsOne) {
    Start();
    // With no window manager installed, the command is not handled and the result is false.
    EXPECT_FALSE(game->OnMovieSound("PlaySound", "btnclick@ui_open.wav"));
    netreplay::RecordingWindowMgr windows;
    netreplay::InstalledWindows installed(windows);
    // The result is the game sound manager's own answer, in both cases. The command is forwarded
    // by name with its argument quoted.
    for (const bool answer : {true, false}) {
        windows.sound.commandAnswer = answer;
        windows.record.lines.clear();
        EXPECT_EQ(game->OnMovieSound("PlaySound", "btnclick@ui_open.wav"), answer);
        EXPECT_EQ(windows.record.lines, std::vector<std::string>{"sound command PlaySound \"btnclick@ui_open.wav\""});
    }
}

TEST_F(GameSetup, HdrGoesIntoTheExtraSceneManagerAndTheDeviceResetsWhenAskedTo) {
    Start();
    QelRender* render = QelRender::GetInstance();
    // A floating-point render target is needed for the HDR path; the fixture below covers the
    // device without one.
    ASSERT_TRUE(render->IsFloatTarget());
    QelWorld* world = game->GetWorld();
    QelExtSceneMgr* ext = world->GetExtSceneMgr();
    ASSERT_NE(ext, nullptr);
    QelSceneNode* node = ext->GetBranch(QelExtSceneMgr::kHDR);
    // The start's option set the toggle once already (or not): each request flips it.
    const bool attached = ext->IsHDRAttached();

    // The reset is seen through the number of ChangeBPP log lines before and after each request.
    const size_t resets = Containing(Log(), "[QelRender::ChangeBPP]").size();
    // The second argument decides whether the device is reset now. Here HDR is enabled, its entity
    // attached and the flags set, with no reset.
    game->SetHdrMode(true, false);
    EXPECT_NE(node->FindEntity(u"QelHDR"), nullptr);
    EXPECT_NE(ext->IsHDRAttached(), attached);
    EXPECT_EQ(world->m_bPostProcessing, 1);
    EXPECT_EQ(options->hdr, 1);
    EXPECT_TRUE(render->IsHdrEnabled());
    EXPECT_EQ(Containing(Log(), "[QelRender::ChangeBPP]").size(), resets) << "not applied now";

    // Turning HDR off clears the flags and resets the device at once, but leaves the entity
    // attached.
    game->SetHdrMode(false, true);
    EXPECT_EQ(world->m_bPostProcessing, 0);
    EXPECT_EQ(options->hdr, 0);
    EXPECT_NE(node->FindEntity(u"QelHDR"), nullptr) << "left attached";
    EXPECT_GT(Containing(Log(), "[QelRender::ChangeBPP]").size(), resets) << "applied now";
}

TEST_F(GameSetup, PostProcessingGoesIntoTheExtraSceneManagerAndClearsThePendingByte) {
    Start();
    QelWorld* world = game->GetWorld();
    QelExtSceneMgr* ext = world->GetExtSceneMgr();
    // The start leaves post-processing pending. Enabling it attaches the entity and clears the
    // pending byte.
    EXPECT_EQ(world->m_bPostProcessPending, 1);
    game->EnablePostProcess();
    EXPECT_NE(ext->GetBranch(QelExtSceneMgr::kPostProcessing)->FindEntity(u"QelPostProcess"), nullptr);
    EXPECT_TRUE(ext->IsPostProcessAttached());
    EXPECT_EQ(world->m_bPostProcessPending, 0);
}

class GameSetupWithoutHdr : public ShellFixture {
protected:
    // The refusal is set before the base set-up, so it is already in place for everything that
    // set-up and the later `Start` create.
    void SetUp() override {
        // No blendable floating-point target: the device cannot do HDR.
        system->SetFormatSupport(plat::d3d::RTYPE_TEXTURE,
                                 plat::d3d::USAGE_RENDERTARGET | plat::d3d::USAGE_QUERY_POSTPIXELSHADER_BLENDING,
                                 plat::d3d::FMT_A16B16G16R16F, false);
        ShellFixture::SetUp();
    }
};

TEST_F(GameSetupWithoutHdr, AskingForHdrClearsItsFlagsAndResetsTheDevice) {
    Start();
    QelRender* render = QelRender::GetInstance();
    ASSERT_FALSE(render->IsFloatTarget());
    QelWorld* world = game->GetWorld();
    // The flags are preset as if HDR were on, so clearing them is visible.
    world->m_bPostProcessing = 1;
    options->hdr = 1;
    render->SetHdrEnabled(true);
    const size_t resets = Containing(Log(), "[QelRender::ChangeBPP]").size();
    // With no float target, turning HDR off changes nothing and resets nothing. Turning it on
    // clears the flags, resets the device, and attaches no HDR entity.
    game->SetHdrMode(false, true);
    EXPECT_EQ(world->m_bPostProcessing, 1) << "asking for no HDR changes nothing";
    EXPECT_EQ(Containing(Log(), "[QelRender::ChangeBPP]").size(), resets);
    game->SetHdrMode(true, false);
    EXPECT_EQ(world->m_bPostProcessing, 0);
    EXPECT_EQ(options->hdr, 0);
    EXPECT_FALSE(render->IsHdrEnabled());
    EXPECT_GT(Containing(Log(), "[QelRender::ChangeBPP]").size(), resets);
    EXPECT_EQ(world->GetExtSceneMgr()->GetBranch(QelExtSceneMgr::kHDR)->GetEntityCount(), 0u);
}

}  // namespace

namespace {

using namespace shelltest;

// The program's cursors as resources the test registers (the program carries none).
class GameCursors : public ShellFixture {
protected:
    // After the base teardown, the registered resources are dropped and the arrow cursor is
    // restored, so later tests start without these cursors.
    void TearDown() override {
        ShellFixture::TearDown();
        plat::ClearBinaryResources();
        plat::SetCursor(plat::IDC_ARROW);
    }
    // A well-formed animated cursor made from one 8 by 8 frame.
    static std::vector<uint8_t> Cursor() { return worldtext::MakeAnimatedCursor({fixtures::Gradient(8, 8)}, 5, 1, 2); }
};

// Without resources, kind 0 is registered with a zero handle. Kind 1 is current even though it has
// no handle of its own.
TEST_F(GameCursors, WithoutCursorResourcesOnlyKindZeroIsRegistered) {
    Start();
    QelGUIRootContainer* root = QelGUIRootContainer::GetInstance();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->Cursors().size(), 1u);
    EXPECT_EQ(root->Cursors().at(0), 0u);
    EXPECT_EQ(root->GetCurrentCursorKind(), 1);
}

TEST_F(GameCursors, TheRegisteredCursorsByKindAndADamagedOneLogged) {
    // Of the cursor resources, 217 is too short to be a cursor and fails with a logged error.
    // Resource 219 has another type and is never read.
    plat::RegisterBinaryResource(u"QEL_CURSOR", 216, Cursor());
    plat::RegisterBinaryResource(u"QEL_CURSOR", 217, {'R', 'I', 'F', 'F', 1, 2, 3});
    plat::RegisterBinaryResource(u"QEL_CURSOR", 250, Cursor());
    plat::RegisterBinaryResource(u"QEL_OTHER", 219, Cursor());
    Start();
    QelGUIRootContainer* root = QelGUIRootContainer::GetInstance();
    ASSERT_NE(root, nullptr);
    std::vector<int> kinds;
    for (const auto& [kind, cursor] : root->Cursors()) kinds.push_back(kind);
    EXPECT_EQ(kinds, (std::vector<int>{0, 1, 8, 18}));
    // Kinds 8 and 18 get distinct handles even though they come from the same resource.
    EXPECT_NE(root->Cursors().at(8), root->Cursors().at(18)) << "a second handle from the same resource";
    EXPECT_TRUE(InOrder(Log(), {"[QelGame::InitCursor]", "Can't create cursor, result 8007000d"}));
    EXPECT_EQ(root->GetCurrentCursorKind(), 1);
    game->SetCursorType(8);
    // Asking for kind 8 puts its registered handle on screen.
    EXPECT_EQ(plat::GetCursor(), root->Cursors().at(8));
}

TEST_F(GameSetup, TheStartUpRegistersTheDefaultAndNamePadFonts) {
    Start();
    QelUIFontMgr* fonts = QelUIFontMgr::GetInstance();
    ASSERT_NE(fonts, nullptr);
    EXPECT_NE(fonts->GetCurrentFont(), nullptr);
    // Changing the properties after the start and calling `InitFont` again makes the default face
    // current. The name pads take the name pad font as their first font and the chat font as their
    // second.
    properties->fonts[QelClientProperty::kDefaultFont] = {u"Arial", 14, 400};
    properties->fonts[QelClientProperty::kNamePadFont] = {u"Tahoma", 9, 400};
    properties->fonts[QelClientProperty::kChatFont] = {u"Verdana", 10, 700};
    game->InitFont();
    const int32_t arial = fonts->GetFontIndex(u"Arial", 14, 400);
    EXPECT_EQ(fonts->GetCurrentFont(), fonts->GetFont(arial));
    QelUINamePadContainer* pads = QelGUIRootContainer::GetInstance()->GetNamePadContainer();
    EXPECT_EQ(pads->GetNameFontIndex(), fonts->GetFontIndex(u"Tahoma", 9, 400));
    EXPECT_EQ(pads->GetSecondFontIndex(), fonts->GetFontIndex(u"Verdana", 10, 700));
}

TEST_F(GameSetup, ADefaultFaceTheDeviceRefusesFallsBackToGulim) {
    // The start-up's first font: its face refused in both qualities, no other node to fall
    // back on, so the default font is the fixed face.
    for (int quality = 0; quality < 2; ++quality)
        system->QueueDeviceCallResult("D3DXCreateFont(Nowhere Sans, 13)", plat::d3d::ERR_INVALIDCALL);
    properties->fonts[QelClientProperty::kDefaultFont] = {u"Nowhere Sans", 13, 400};
    properties->fonts[QelClientProperty::kNamePadFont] = {u"Tahoma", 9, 400};
    properties->fonts[QelClientProperty::kChatFont] = {u"Verdana", 10, 700};
    Start();
    QelUIFontMgr* fonts = QelUIFontMgr::GetInstance();
    ASSERT_NE(fonts, nullptr);
    ASSERT_GE(fonts->Nodes().size(), 1u);
    // The fixed face takes node 0 with height 12 and weight 1000. The name pad and chat fonts
    // follow at indices 1 and 2.
    EXPECT_EQ(fonts->Nodes()[0].face, u"굴림");
    EXPECT_EQ(fonts->Nodes()[0].height, 12);
    EXPECT_EQ(fonts->Nodes()[0].weight, 1000);
    EXPECT_EQ(fonts->GetCurrentFont(), fonts->GetFont(0));
    EXPECT_EQ(QelUIFontMgr::GetDefaultFontName(), u"굴림");
    QelUINamePadContainer* pads = QelGUIRootContainer::GetInstance()->GetNamePadContainer();
    EXPECT_EQ(pads->GetNameFontIndex(), fonts->GetFontIndex(u"Tahoma", 9, 400));
    EXPECT_EQ(pads->GetSecondFontIndex(), fonts->GetFontIndex(u"Verdana", 10, 700));
    EXPECT_EQ(pads->GetNameFontIndex(), 1);
    EXPECT_EQ(pads->GetSecondFontIndex(), 2);
}

}  // namespace
