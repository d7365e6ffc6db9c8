// The start-up's device options and shader choice, the cursor kind, the window-size handling
// and the HDR switch.
#include <gtest/gtest.h>

#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/resource/QelMeshMgr.h"
#include "platform/fs/FileSystem.h"
#include "game/shell/ShellTestSupport.h"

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
    for (const Case& c : cases) {
        options->screenWidth = c.width;
        options->screenHeight = c.height;
        options->antiAliasing = 2;
        options->verticalSync = 1;
        options->tripleBuffering = 1;
        MakeWindow();
        game->InitEngine();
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
        plat::DeleteFile(properties->GetDataPath() + u"QelGame.log");
        Start();
        QelRender* render = QelRender::GetInstance();
        EXPECT_EQ(QelMeshMgr::GetInstance()->IsShaderOn(), c.shadersOn) << c.adapterModel << c.quality;
        EXPECT_EQ(render->GetPixelShaderMajor() != 0, c.shadersOn) << c.adapterModel << c.quality;
        EXPECT_EQ(render->GetShaderModel(), c.model) << c.adapterModel << c.quality;
        DeleteGame();
    }
}

TEST_F(GameSetup, TheCursorKindIsKeptOnlyWhileThePointerIsOverTheWindow) {
    Start();
    EXPECT_EQ(game->GetCursorKind(), 1);
    game->SetCursorType(4);
    EXPECT_EQ(game->GetCursorKind(), 4);
    plat::SetCursorPos(1, 1);
    game->SetCursorType(7);
    EXPECT_EQ(game->GetCursorKind(), 4) << "outside the window nothing changes";
    plat::SetCursorPos(960, 540);
    game->RefreshCursor();
    EXPECT_EQ(game->GetCursorKind(), 4);
    // WM_SETCURSOR shows the kept kind again.
    plat::SendMessageW(window, plat::WM_SETCURSOR, plat::WPARAM(window), 1);
    EXPECT_EQ(game->GetCursorKind(), 4);
}

TEST_F(GameSetup, ANewWindowSizeReachesTheRenderWindowAndAWindowedOptionsSize) {
    Start();
    QelRenderWindow* renderWindow = QelRender::GetInstance()->GetDefaultWindow();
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

TEST_F(GameSetup, HdrStaysAsItIsWithoutThePostProcessingHolder) {
    Start();
    QelRender* render = QelRender::GetInstance();
    const bool enabled = render->IsHdrEnabled();
    options->hdr = 1;
    game->SetHdrMode(true, true);
    game->SetHdrMode(false, true);
    EXPECT_EQ(render->IsHdrEnabled(), enabled);
    EXPECT_EQ(options->hdr, 1);
}

}  // namespace
