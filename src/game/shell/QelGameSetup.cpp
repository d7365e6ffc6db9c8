// The start-up steps that set the engine up for the game (device options, shaders, the
// world and its render window, light), the cursor, the window-size handling, and the game
// object's clean-up.
#include <algorithm>

#include "common/file/MoStreamUtil.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/log/QelLog.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/core/QelLibMain.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/render/QelViewport.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelWorld.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/options/QelGameOption.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelGameDirectMgr.h"
#include "game/shell/QelGameFlow.h"
#include "game/shell/QelGameIntro.h"
#include "game/shell/QelGameTranslator.h"
#include "movieplayer/load/GmvLoader.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr char16_t kWorldName[] = u"Saldorine World";
constexpr char16_t kGameCameraName[] = u"GameCamera";

// The game camera's view: a quarter turn of field, far distances for the whole zone, the
// orbit's limits and starting distance, its target lifted to a character's chest, looking
// along the zone's z axis.
constexpr float kGameFieldOfView = 0.7853982f;
constexpr float kGameAspect = 1.33f;
constexpr float kGameNear = 1.0f;
constexpr float kGameFar = 3000.0f;
constexpr float kGameMinDistance = 8.0f;
constexpr float kGameMaxDistance = 200.0f;
constexpr float kGameDistance = 90.0f;
constexpr float kGameTargetLift = 15.0f;

}  // namespace

void QelGame::ModifyDeviceOption() {
    QelLogPrintf(u"[QelGame::ModifyDeviceOption]");
    const QelGameOption* options = QelGameOption::Instance();
    if (!options) {
        QelApp::ModifyDeviceOption();
        return;
    }
    const QelRender* render = GetRender();
    const QelDisplayMode* listed = nullptr;
    if (render) {
        for (const QelDisplayMode& mode : const_cast<QelRender*>(render)->GetDisplayModes())
            if (mode.width == options->screenWidth && mode.height == options->screenHeight) {
                listed = &mode;
                break;
            }
    }
    if (listed) {
        m_nWidth = listed->width;
        m_nHeight = listed->height;
        m_nDepth = 32;
        m_nRefreshRate = listed->refreshRate;
    } else {
        m_nWidth = uint32_t(plat::GetSystemMetrics(plat::SM_CXSCREEN));
        m_nHeight = uint32_t(plat::GetSystemMetrics(plat::SM_CYSCREEN));
        m_nDepth = 16;
        m_nRefreshRate = 60;
    }
    m_nMultiSampleLevel = options->antiAliasing;
    m_bVerticalSync = options->verticalSync != 0;
    m_bThreeBackBuffers = options->tripleBuffering != 0;
}

void QelGame::LoadVertexShader() {
    QelLogPrintf(u"[QelGame::LoadVertexShader]");
    if (QelMeshMgr* meshes = QelMeshMgr::GetInstance()) meshes->CreateShaderDecl();
    QelRender* render = GetRender();
    const QelGameOption* options = QelGameOption::Instance();
    if (!render || !options) return;
    const uint32_t vs = render->GetVertexShaderMajor();
    const uint32_t ps = render->GetPixelShaderMajor();
    if (options->graphicQuality > 1) {
        if (vs >= 3 && ps >= 3 && render->GetShaderModel() != 3) render->SetShaderModel(3);
    } else if (vs >= 2 && ps >= 2 && render->GetShaderModel() != 2) {
        render->SetShaderModel(2);
    }
}

void QelGame::SetWorld() {
    QelLogPrintf(u"[QelGame::SetWorld]");
    QelLibMain* engine = GetEngine();
    if (!engine) return;
    world_ = engine->FindWorld(kWorldName);
    if (!world_) world_ = engine->CreateWorld(kWorldName);
    if (!world_) return;
    // Movie texts beginning with "$" become the interface texts of the chosen language.
    world_->SetTranslator(&QelGameTranslator::Instance());
    if (GmvLoader* loader = world_->GetFlashLoader()) loader->AssignState(State_Translator, &QelGameTranslator::Instance());
    QelRender* render = GetRender();
    if (render) render->SetCurrentWorld(world_);
    world_->CreateRenderQueue();

    gameCamera_ = world_->GetGameCamera(kGameCameraName);
    if (gameCamera_) {
        gameCamera_->SetProjection(kGameFieldOfView, kGameAspect, kGameNear, kGameFar, kGameFar);
        // A camera that a script or a cinematic holds keeps its orbit; only its projection
        // and target offset are the game's.
        const bool locked = gameCamera_->IsLocked();
        if (!locked) gameCamera_->SetDistanceRange(kGameMaxDistance, kGameMinDistance);
        gameCamera_->SetEyeOffset({0.0f, kGameTargetLift, 0.0f});
        if (!locked) {
            gameCamera_->SetDistance(kGameDistance);
            gameCamera_->ResetYaw();
        }
        gameCamera_->MarkViewDirty();
    }
    // The game camera's view fills the whole main render window, cleared to black.
    if (QelRenderWindow* window = GetDefaultRenderWindow()) {
        viewport_ = window->CreateViewport(gameCamera_, 0, 0.0f, 0.0f, 1.0f, 1.0f, false);
        if (viewport_) {
            // A viewport made before keeps its place and shows the game camera from now on.
            if (viewport_->GetCamera() != gameCamera_) {
                viewport_->SetCamera(gameCamera_);
                viewport_->UpdateCamera(window->GetWidth(), window->GetHeight());
            }
            viewport_->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        }
    }
}

void QelGame::SetLightEnable() {
    if (QelRender* render = GetRender()) render->SetLightEnable();
    worldLight_ = QelLightMgr::GetInstance();
}

QelFlashMovie* QelGame::LoadInterfaceMovie(const char* name, QelActionScriptCallback* owner, bool giveFocus) {
    return world_ ? world_->LoadFlash(name, owner, giveFocus) : nullptr;
}

void QelGame::ReleaseInterfaceMovie(QelFlashMovie*& movie) {
    if (!movie) return;
    if (world_) world_->ReleaseFlash(movie);
    movie = nullptr;
}

void QelGame::SetCursorType(int32_t kind) {
    const QelRender* render = GetRender();
    if (render && render->GetDefaultWindow()) {
        const QelRenderWindow* window = render->GetDefaultWindow();
        plat::POINT pointer{};
        plat::GetCursorPos(&pointer);
        plat::ScreenToClient(m_hWnd, &pointer);
        if (pointer.x < 0 || pointer.y < 0 || pointer.x >= int32_t(window->GetWidth()) ||
            pointer.y >= int32_t(window->GetHeight()))
            return;
    }
    // The kind shown follows the interface's and the zone's pointer modes once they exist;
    // its cursor is the GUI root's.
    cursorKind_ = kind;
}

void QelGame::OnSize() {
    QelRender* render = GetRender();
    if (!render) return;
    QelRenderWindow* window = render->GetDefaultWindow();
    plat::RECT client{};
    plat::GetClientRect(m_hWnd, &client);
    const uint32_t width = uint32_t(client.right - client.left);
    const uint32_t height = uint32_t(client.bottom - client.top);
    if (!window || (window->GetWidth() == width && window->GetHeight() == height)) return;
    window->OnResize();
    QelGameOption* options = QelGameOption::Instance();
    if (options && !options->fullScreen) {
        options->windowWidth = width;
        options->windowHeight = height;
    }
    // The intro's movie follows the new size.
    if (flowId_ == kFlowIntro) {
        if (QelGameIntro* intro = GetIntro()) intro->ApplyViewOption();
    }
}

void QelGame::Clear() {
    QelLogPrintf(u"[QelGame::Clear]");
    InitLoading();
    if (directMgr_) {
        directMgr_->Clear();
        directMgr_.reset();
    }
    excelData_.reset();
    DeleteFlows();
    delete gameData_;
    gameData_ = nullptr;
    // Only "QelGame.log" stays: no dated copy of it is kept.
    QelLogPrintf(u"================== Exit Game ==================");
    if (QelLogHolder* holder = &GetMainLog()) holder->Delete();
    MoStreamUtil::Clear();
}
