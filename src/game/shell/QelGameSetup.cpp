// The start-up steps that set the engine up for the game (device options, shaders, the
// world and its render window, light, fonts, cursors), the cursor kind, the window-size
// handling, the helpers other parts of the game call on it (quest shortcuts, quest movies,
// post-processing, forests, movie sound commands), and the game object's clean-up.
#include <algorithm>

#include "common/file/MoStreamUtil.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/log/QelLog.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/core/QelLibMain.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/gui/QelGUIRootContainer.h"
#include "engine/gui/QelUIFontMgr.h"
#include "engine/gui/QelUINamePadContainer.h"
#include "engine/light/QelLightMgr.h"
#include "engine/movie/QelMoviePlayer.h"
#include "engine/mss/QelMssMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/render/QelShaderEffect.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelViewport.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelRenderToTexture.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelWorld.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/character/QelEffectList.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiSetting.h"
#include "game/gui/QelGuiSoundSetting.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelGameDirectMgr.h"
#include "game/shell/QelGameFlow.h"
#include "game/shell/QelGameIntro.h"
#include "game/shell/QelLobbyAccess.h"
#include "game/shell/QelGameTranslator.h"
#include "game/sound/QelGameSoundMgr.h"
#include "game/zone/QelGameZone.h"
#include "movieplayer/load/GmvLoader.h"
#include "platform/process/LastError.h"
#include "platform/process/Resources.h"
#include "platform/window/Cursor.h"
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

// The cursor kinds the pointer modes show.
constexpr int32_t kSpecialPointerCursor = 9;
constexpr int32_t kIconViewCursor = 1;

// The default font when the properties' face cannot be had.
constexpr char16_t kFallbackFontFace[] = u"\uAD74\uB9BC";  // Gulim
constexpr int32_t kFallbackFontSize = 12;
constexpr int32_t kFallbackFontWeight = 1000;

// The program's animated cursors, by kind, in the order they are registered.
constexpr char16_t kCursorResourceType[] = u"QEL_CURSOR";
struct CursorResource {
    uint8_t kind;
    uint32_t resource;
};
constexpr CursorResource kCursorResources[] = {
    {1, 216}, {3, 219}, {5, 220}, {2, 217}, {4, 218}, {7, 238}, {8, 250},
    {9, 110}, {10, 5103}, {11, 5104}, {12, 266}, {13, 5105}, {14, 5106}, {18, 250},
};
// How far above the window's bottom the quest shortcuts may go.
constexpr int32_t kQuestShortcutBottomMargin = 400;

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
    // The device exists: the shader manager loads its predefined shaders (the terrain's among
    // them) and makes its shared device objects, as it does again after every device reset.
    if (QelShaderMgr* shaders = QelShaderMgr::GetInstance()) shaders->RestoreDeviceObjects();
    if (QelExtSceneMgr* ext = world_ ? world_->GetExtSceneMgr() : nullptr) ext->RestoreLakeTexture();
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
    // The world's tree renderer learns how the device does alpha to coverage, then loads its
    // shaders; without them the world draws no trees.
    if (Dendra::CDendraRenderer* trees = world_->GetDendraRenderer()) {
        Dendra::CDendraRenderer::CheckAlphaToCoverageSupport();
        trees->LoadShader(false);
    }
    // The preview windows' scenes; a second call (the lobby's) keeps the targets made.
    if (QelRenderToTexture* targets = world_->GetRenderToTexture()) targets->CreatePreviewTargets();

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

void QelGame::InitFont() {
    QelUIFontMgr* fonts = QelUIFontMgr::GetInstance();
    const QelClientProperty* properties = QelClientProperty::Instance();
    if (!fonts || !properties) return;
    const QelFontRecord& standard = properties->fonts[QelClientProperty::kDefaultFont];
    if (!fonts->SetDefaultFont(standard.face, standard.size, standard.weight))
        fonts->SetDefaultFont(kFallbackFontFace, kFallbackFontSize, kFallbackFontWeight);
    QelGUIRootContainer* root = QelGUIRootContainer::GetInstance();
    QelUINamePadContainer* pads = root ? root->GetNamePadContainer() : nullptr;
    if (!pads) return;
    const QelFontRecord& name = properties->fonts[QelClientProperty::kNamePadFont];
    const QelFontRecord& chat = properties->fonts[QelClientProperty::kChatFont];
    pads->SetNameFontIndex(fonts->GetFontIndex(name.face, name.size, name.weight));
    pads->SetSecondFontIndex(fonts->GetFontIndex(chat.face, chat.size, chat.weight));
}

void QelGame::InitCursor() {
    QelLogPrintf(u"[QelGame::InitCursor]");
    QelGUIRootContainer* root = QelGUIRootContainer::GetInstance();
    if (!root) return;
    root->AddCursor(0, 0);
    for (const CursorResource& row : kCursorResources) {
        const uintptr_t found = plat::FindResourceW(0, row.resource, kCursorResourceType);
        if (!found) continue;
        const uint32_t size = plat::SizeofResource(0, found);
        const uintptr_t loaded = plat::LoadResource(0, found);
        const uint8_t* data = static_cast<const uint8_t*>(plat::LockResource(loaded));
        const plat::HCURSOR cursor = plat::CreateIconFromResource(data, size, false, 0x00030000);
        if (!cursor) {
            const uint32_t error = plat::GetLastError();
            // HRESULT_FROM_WIN32: a code of 0 or below stays as it is.
            const uint32_t result = int32_t(error) <= 0 ? error : ((error & 0xFFFFu) | 0x80070000u);
            QelLogPrintf(u"Can't create cursor, result %08x", result);
            continue;
        }
        root->AddCursor(row.kind, cursor);
    }
    root->SetCurrentCursorKind(1);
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
    // What the pointer carries comes first, then the zone's special pointer, then the
    // interface's icon views; only then the kind asked for.
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    const QelGameZone* zone = g_pGameZone;
    if (windows && windows->m_MouseMode != 0)
        kind = windows->m_MouseMode;
    else if (zone && zone->m_bSpecialPointer)
        kind = kSpecialPointerCursor;
    else if (windows && windows->m_bMouseIconView)
        kind = kIconViewCursor;
    cursorKind_ = kind;
    if (QelGUIRootContainer* root = QelGUIRootContainer::GetInstance()) root->SetCursor(uint8_t(kind));
}

void QelGame::OnSize() {
    QelRender* render = GetRender();
    const QelMoviePlayer* player = QelMoviePlayer::GetInstance();
    if (!render || (player && player->IsPlaying())) return;
    QelRenderWindow* window = render->GetDefaultWindow();
    plat::RECT client{};
    plat::GetClientRect(m_hWnd, &client);
    const uint32_t width = uint32_t(client.right - client.left);
    const uint32_t height = uint32_t(client.bottom - client.top);
    if (!window || (window->GetWidth() == width && window->GetHeight() == height)) return;
    const uint32_t oldWidth = window->GetWidth();
    const uint32_t oldHeight = window->GetHeight();
    window->OnResize();
    if (window->GetWidth() != oldWidth || window->GetHeight() != oldHeight) {
        if (QelFlashMovie* main = MainInterfaceMovie()) main->Invoke("FixUiPosition");
    }
    QelGameOption* options = QelGameOption::Instance();
    if (options && !options->fullScreen) {
        options->windowWidth = width;
        options->windowHeight = height;
    }
    // The current flow's screens follow the new size.
    if (flowId_ == kFlowLobby) {
        if (QelLobbyAccess* lobby = GetLobby()) lobby->UpdateScreenSize();
    } else if (flowId_ == kFlowIntro) {
        if (QelGameIntro* intro = GetIntro()) intro->ApplyViewOption();
    }
    UpdateQuestShortcutPos();
}

void QelGame::UpdateQuestShortcutPos() {
    QelFlashMovie* main = MainInterfaceMovie();
    const QelRender* render = GetRender();
    const QelRenderWindow* window = render ? render->GetDefaultWindow() : nullptr;
    if (!main || !window) return;
    // The quest shortcuts stay clear of the bottom bars.
    main->InvokeArgs("mc_questshortcut.SetMaxPosY", "%d", int32_t(window->GetHeight()) - kQuestShortcutBottomMargin);
}

void QelGame::PlayQuestMovie(const MoString& name) {
    QelGuiSetting* setting = g_spGuiWindowMgr ? g_spGuiWindowMgr->GetSetting() : nullptr;
    QelGuiSoundSetting* sound = setting ? setting->GetSoundSetting() : nullptr;
    if (!sound) return;
    // The game's own sound is off while the movie plays; the movie's sound follows the music
    // switch.
    const uint8_t music = sound->m_bBGSoundOn, effects = sound->m_bEffectSoundOn, surround = sound->m_bSurroundOn;
    sound->m_bBGSoundOn = 0;
    sound->m_bEffectSoundOn = 0;
    sound->m_bSurroundOn = 0;
    sound->Refresh();
    if (QelMoviePlayer* player = QelMoviePlayer::GetInstance()) {
        player->m_bAudioOn = music;
        player->Start(name);
    }
    sound->m_bBGSoundOn = music;
    sound->m_bEffectSoundOn = effects;
    sound->m_bSurroundOn = surround;
    sound->Refresh();
}

void QelGame::EnablePostProcess() {
    QelExtSceneMgr* holder = world_ ? world_->GetExtSceneMgr() : nullptr;
    if (!holder) return;
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    if (QelShaderEffect* post = shaders ? shaders->CreateShaderEffect(QelShaderMgr::kPostProcessEffect) : nullptr)
        holder->TogglePostProcess(post);
    world_->m_bPostProcessPending = 0;
}

void QelGame::LoadZoneForest(const char* name) {
    // The zone's tree set names the folder its trees and grass texture are found in.
    if (!world_ || !name) return;
    if (Dendra::CDendraRenderer* trees = world_->GetDendraRenderer()) trees->SetTextureFolder(name);
}

bool QelGame::OnMovieSound(const char* command, const char* arguments) {
    QelGameSoundMgr* sound = g_pGameSound;
    return sound && sound->OnMovieCommand(command, arguments);
}

QelFlashMovie* QelGame::MainInterfaceMovie() {
    QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    return windows ? windows->GetMainMovie() : nullptr;
}

void QelGame::Clear() {
    QelLogPrintf(u"[QelGame::Clear]");
    InitLoading();
    if (directMgr_) {
        directMgr_->Clear();
        directMgr_.reset();
    }
    excelData_.reset();
    partsOptionList_.reset();
    DeleteFlows();
    myCharacter_.reset();
    for (auto& copy : characterCopies_) copy.reset();
    sparePlayer_.reset();
    effectList_.reset();
    if (QelMssMgr* sound = QelMssMgr::GetInstance()) sound->StopAllSounds();
    delete gameData_;
    gameData_ = nullptr;
    // Only "QelGame.log" stays: no dated copy of it is kept.
    QelLogPrintf(u"================== Exit Game ==================");
    if (QelLogHolder* holder = &GetMainLog()) holder->Delete();
    MoStreamUtil::Clear();
}
