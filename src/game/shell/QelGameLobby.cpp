// The lobby's object, its steps, enter and leave, the per-frame steps, the window-message
// hook, the quit confirmation, the game start, and the screens of each step.
#include "game/shell/QelGameLobby.h"

#include <algorithm>
#include <cmath>

#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "common/log/QelLog.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/gui/QelGUIRootContainer.h"
#include "common/memory/TracedAlloc.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelGuiTxtrMgr.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/render/QelViewport.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelRenderToTexture.h"
#include "engine/world/QelWorld.h"
#include "game/character/QelEffectMgr.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiInputDlg.h"
#include "game/gui/QelGuiMsgDlg.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/item/QelItemRows.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelPacketSender.h"
#include "game/network/QelRequestBuilder.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "game/options/QelKeyMap.h"
#include "game/options/QelUserData.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelLobbyScene.h"
#include "game/shell/QelGameDirectMgr.h"
#include "game/shell/QelWinMain.h"
#include "game/sound/QelGameSoundMgr.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "platform/input/Keyboard.h"
#include "platform/input/VirtualKeys.h"
#include "platform/text/Format.h"
#include "platform/time/Clock.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace {

// The one lobby that the static Instance and MessageHook reach. The constructor sets it, and the
// destructor clears it only while it still points at the object being destroyed.
QelGameLobby* g_lobby = nullptr;

// The name of the world's free camera that Initialize fetches and Leave deletes. Both must use the
// same name, or Leave would delete a camera other than the one in use.
constexpr char16_t kLobbyCamera[] = u"Lobby Camera";
constexpr char16_t kTitleMusic[] = u"bgm_main_title.mp3";
// UpdateScreenSize calls a window small when either side falls below these. For example, 1280x960
// is small because its height is under 1024, while 1920x1080 is not.
constexpr uint32_t kSmallScreenWidth = 1280;
constexpr uint32_t kSmallScreenHeight = 1024;

using lobbyscene::World;

// Every sound call in the lobby goes through this check. It needs both the program switch and the
// global sound object to be present.
bool SoundAvailable() { return GetProgramSwitches().soundAvailable && g_pGameSound; }

}  // namespace

// ---- The object --------------------------------------------------------------------------

QelGameLobby::QelGameLobby() {
    // Registers this lobby as the screen fade's listener. Initialize registers it again because
    // Leave drops the registration.
    g_lobby = this;
    if (QelScreenFade* fade = QelScreenFade::Instance()) fade->SetListener(this);
}

QelGameLobby::~QelGameLobby() {
    // Leave releases every screen, model and camera of the lobby, so destroying the lobby also
    // tears all of it down.
    Leave();
    QelLogPrintf(u"QelGameLobby::~QelGameLobby - deleted");
    // Checked so that a newer lobby, made before this one is destroyed, stays the registered
    // instance.
    if (g_lobby == this) g_lobby = nullptr;
}

QelGameLobby* QelGameLobby::Instance() { return g_lobby; }

// Hands the lobby out as a QelGameFlow; the constructor has already made it the Instance.
QelGameFlow* QelGameLobby::Create() { return new QelGameLobby; }

// The static window-message entry. With no lobby it answers false, so the message is not taken.
bool QelGameLobby::MessageHook(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    QelGameLobby* lobby = Instance();
    return lobby && lobby->MsgProc(hwnd, message, wParam, lParam);
}

MoString QelGameLobby::Message(const char16_t* key) const {
    const QelGame* game = QelGame::Instance();
    // Returns an empty string when there is no game, so callers always get a value to show.
    return game ? game->GetGameMessage(key) : MoString();
}

QelFlashMovie* QelGameLobby::LoadMovie(const char* name, bool giveFocus) {
    QelGame* game = QelGame::Instance();
    // Returns null when there is no game. Every caller checks the result before using the movie.
    return game ? game->LoadInterfaceMovie(name, this, giveFocus) : nullptr;
}

// On failure it only logs the given text and returns null. On success it puts the movie in draw
// group `layer` and hides its background. Callers use layer 0 for LobbyBack and layer 1 for the
// step screens.
QelFlashMovie* QelGameLobby::LoadScreen(const char* name, int32_t layer, bool giveFocus, const char16_t* failure) {
    QelFlashMovie* movie = LoadMovie(name, giveFocus);
    if (!movie) {
        QelLogPrintf(plat::RuntimeFormat(failure));
        return nullptr;
    }
    movie->SetDrawGroup(layer);
    movie->SetHideBackground(1);
    return movie;
}

// Takes the member by reference and always nulls it. Later calls and checks then see no movie, and
// calling it again on the same member does nothing.
void QelGameLobby::ReleaseMovie(QelFlashMovie*& movie) {
    if (!movie) return;
    if (QelGame* game = QelGame::Instance())
        game->ReleaseInterfaceMovie(movie);
    movie = nullptr;
}

void QelGameLobby::SetBackground(bool uiBackground, bool background) {
    // Both flags go to the LobbyBack movie, so nothing changes until that movie is loaded.
    if (!backMovie_) return;
    backMovie_->InvokeArgs("LobbyBackUIBGVisible", "%b", uiBackground);
    backMovie_->InvokeArgs("LobbyBackVisible", "%b", background);
}

// ---- Enter and leave ---------------------------------------------------------------------

bool QelGameLobby::Initialize() {
    // Initialize resets the selection flag and takes the fade listener again, since Leave may have
    // given it up. It also marks the game as being in the lobby, which Leave undoes.
    m_bSelectionSent = 0;
    if (QelScreenFade* fade = QelScreenFade::Instance()) fade->SetListener(this);
    QelGame* game = QelGame::Instance();
    if (game) game->m_bLobbyFlag = 1;

    // The start delay: the login screen comes on the first frame at least 10 ms after enter.
    phaseStart_ = plat::TimeGetTime();
    // RunStartDelay measures both phases from these values. A first delay of 0 ends the first
    // phase at once, and the second phase then waits 10 ms.
    secondPhaseStart_ = 0;
    firstDelay_ = 0;
    secondDelay_ = 10;

    if (QelRender* render = QelRender::GetInstance()) {
        // White text, with the first text rectangle starting at (10, 550).
        render->SetTextColor(1.0f, 1.0f, 1.0f, 1.0f);
        render->SetFirstTextRect(plat::d3d::Rect{10, 550, 1024, 768});
    }

    if (QelWorld* world = World()) {
        camera_ = world->GetFreeCamera(kLobbyCamera);
        if (camera_) {
            float aspect = 1.0f;
            if (QelRender* render = QelRender::GetInstance(); render && render->GetDefaultWindow()) {
                const QelRenderWindow* window = render->GetDefaultWindow();
                if (window->GetHeight() != 0) aspect = float(window->GetWidth()) / float(window->GetHeight());
            }
            // The field of view is pi/4 radians (45 degrees), with near plane 1 and far plane
            // 10000. The aspect comes from the default window, so 1920x1080 gives about 1.78. A
            // zero height keeps 1.0 to avoid dividing by zero.
            camera_->SetProjection(0.7853982f, aspect, 1.0f, 10000.0f, 10000.0f);
            // The game viewport looks through the lobby camera. Leave puts the game camera back
            // before it deletes this one.
            if (game && game->GetGameViewport()) game->GetGameViewport()->SetCamera(camera_);
        }
    }
    // Initialised once; a manager that is already initialised is left as it is.
    if (QelGuiWindowMgr* windows = g_spGuiWindowMgr; windows && !windows->IsInitialised()) windows->Init();
    // The quest book's list is built here once the quest book exists.

    noticeMovie_ = LoadMovie("noticeDlg", false);
    // The notice dialog draws in group 2, above the step screens in group 1, at scale mode 0. A
    // missing notice movie is only logged, and every later use checks for null.
    if (noticeMovie_) {
        noticeMovie_->SetDrawGroup(2);
        noticeMovie_->SetHideBackground(1);
        noticeMovie_->SetScaleMode(0);
    } else {
        QelLogPrintf(u"[QelGameLobby::Initialize] Flash file not found.\n");
    }
    penalties_.clear();
    return true;
}

void QelGameLobby::DeleteCharacters() {
    // A selected slot of -1 means no character is selected.
    characters_.clear();
    selectedSlot_ = -1;
}

void QelGameLobby::Leave() {
    // Leave closes the screens first, then removes the models and the character list, then resets
    // the flags. It returns the step to kStepStart so that a later enter starts with the start
    // delay.
    CloseLogin();
    CloseSelectServer();
    CloseSelectChar();
    CloseCreateChar();
    DeleteClassModels();
    DeleteCreationModel();
    DeletePreview();
    DeleteCharacters();
    servers_.clear();
    serverSelectionSent_ = false;
    lastServerReported_ = false;
    startMarker_ = false;
    perStepMarker_ = 0;
    step_ = kStepStart;
    m_bLoggedIn = 0;
    // Only drops the fade listener if it is still this lobby, so a listener registered by someone
    // else is kept.
    if (QelScreenFade* fade = QelScreenFade::Instance(); fade && fade->GetListener() == this) fade->SetListener(nullptr);
    if (QelGuiTxtrMgr* textures = QelGuiTxtrMgr::GetInstance()) textures->ReleaseAll();
    if (QelWorld* world = World()) {
        // Turns off the world's object pass and clears the blob shadow that may have pointed at a
        // lobby model.
        world->m_bObject = 0;
        ClearShadowCaster();
    }
    QelGame* game = QelGame::Instance();
    if (game) game->m_bLobbyFlag = 0;
    if (QelWorld* world = World(); world && camera_) {
        // The viewport goes back to the game camera before the lobby camera is deleted, so the
        // viewport is never left pointing at a deleted camera.
        if (game && game->GetGameViewport()) game->GetGameViewport()->SetCamera(game->GetGameCamera());
        world->DeleteCamera(kLobbyCamera);
    }
    camera_ = nullptr;
    // The notice dialog is told to close before its movie is released.
    if (noticeMovie_) noticeMovie_->Invoke("NoticeDlgClose");
    ReleaseMovie(noticeMovie_);
    ReleaseMovie(backMovie_);
    ReleaseMovie(loginMovie_);
    ReleaseMovie(serverMovie_);
    ReleaseMovie(characterMovie_);
    ReleaseMovie(step3Movie_);
    ReleaseMovie(allianceMovie_);
    penalties_.clear();
    startRequested_ = false;
    lastCreateSlot_ = -1;
    petInfo_.clear();
}

// ---- Steps -------------------------------------------------------------------------------

void QelGameLobby::SetStep(int32_t step) {
    // Open message dialogs are closed on every step change. The old step is left knowing which
    // step comes next.
    if (QelGuiWindowMgr* windows = g_spGuiWindowMgr) windows->CloseAllMsgDlg();
    previousStep_ = step_;
    LeaveStep(step_, step);
    // step_ is set before EnterStep because the Init functions call UpdateScreenSize, which picks
    // the movie to scale from step_.
    step_ = step;
    QelLogPrintf(u"[QelGameLobby::SetStep] %d -> %d", previousStep_, step_);
    EnterStep(step);
}

void QelGameLobby::GotoSelectServer() {
    // The region order is applied before the server step is entered and its screen is built.
    ApplyRegionOrder();
    SetStep(kStepServer);
}

// Closes what the step being left owns. The class step also hides the preview and sets shownClass_
// to -1 after CloseSelectAlliance has set it to 0. The alliance step closes its movie only when
// going back to the character list. Otherwise InitSelectClass reuses the movie.
void QelGameLobby::LeaveStep(int32_t step, int32_t next) {
    switch (step) {
    case kStepLogin:
        if (QelGuiWindowMgr* windows = g_spGuiWindowMgr) windows->CloseAllDialogs();
        CloseLogin();
        break;
    case kStepServer:
        CloseSelectServer();
        break;
    case kStepCharacter:
        CloseSelectChar();
        break;
    case kStepClass:
        CloseSelectAlliance();
        HidePreview();
        shownClass_ = -1;
        break;
    case kStepCreate:
        CloseCreateChar();
        break;
    case kStepAlliance:
        if (next == kStepCharacter) CloseSelectAlliance();
        break;
    default:
        break;
    }
}

// Builds the screen of the new step. kStepStart and kStepGameStart have no screen and fall to
// default.
void QelGameLobby::EnterStep(int32_t step) {
    switch (step) {
    case kStepLogin:
        InitLogin();
        break;
    case kStepServer:
        InitSelectServer();
        break;
    case kStepCharacter:
        InitSelectChar();
        break;
    case kStepClass:
        InitSelectClass();
        break;
    case kStepCreate:
        InitCreateChar();
        break;
    case kStepAlliance:
        InitSelectAlliance();
        break;
    default:
        break;
    }
}

// Unless the delay is armed, the login screen comes on the first Update. Elapsed time uses
// unsigned differences, so it still works across a clock wrap. Example: with phaseStart_ 1000 and
// a first delay of 0, the first phase ends at 1000; the login screen then comes at the first call
// where now is 1010 or more.
void QelGameLobby::RunStartDelay() {
    if (!startDelayArmed_) {
        SetStep(kStepLogin);
        return;
    }
    const uint32_t now = plat::TimeGetTime();
    if (!firstPhaseOver_ && now - phaseStart_ >= firstDelay_) {
        secondPhaseStart_ = now;
        firstPhaseOver_ = true;
    }
    if (firstPhaseOver_ && !secondPhaseOver_ && now - secondPhaseStart_ >= secondDelay_) {
        SetStep(kStepLogin);
        secondPhaseOver_ = true;
        startDelayArmed_ = false;
    }
}

// Runs in two switches around the preview update. If RunStartDelay moves to the login step, the
// second switch already sees the new step.
void QelGameLobby::Update() {
    switch (step_) {
    case kStepStart:
        RunStartDelay();
        break;
    case kStepCharacter:
        UpdateDeleteWait();
        break;
    default:
        break;
    }
    UpdatePreview();
    switch (step_) {
    case kStepCreate:
        AnimateZoom();
        break;
    case kStepGameStart:
        // Called every frame of the game start. It waits until the music fade ends, and
        // RequestCharacterInfo's own flag stops repeats.
        TryRequestCharacterInfo();
        break;
    default:
        break;
    }
}

// Sends the ready ping only after login, and at most once every kKeepAliveMs, measured by unsigned
// difference.
void QelGameLobby::KeepAlive() {
    const uint32_t now = plat::TimeGetTime();
    if (m_bLoggedIn && now - lastKeepAlive_ > kKeepAliveMs) {
        lastKeepAlive_ = now;
        if (QelPacketSender* sender = QelPacketSender::Instance()) sender->SendGameReady();
    }
    // The create screen's zoom animation moves by the frame's time as well.
    if (step_ == kStepCreate && zoomAnimating_) {
        const QelGame* game = QelGame::Instance();
        const float frame = game ? game->GetFrameTimeStep() : 0.0f;
        zoom_ += zoomIn_ ? frame : -frame;
        // A zero wheel delta makes ZoomCreateModel apply the zoom value that was just moved.
        ZoomCreateModel(0);
    }
}

bool QelGameLobby::MsgProc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    // The interface root gets each message first. If it takes the message, the lobby does nothing
    // with it and reports it as handled.
    if (QelGUIRootContainer* root = QelGUIRootContainer::GetInstance();
        root && root->OnMsgProc(message, hwnd, uintptr_t(wParam), intptr_t(lParam)))
        return true;
    const uint32_t key = uint32_t(wParam);
    switch (message) {
    case plat::WM_KEYDOWN:
        // Ctrl+P logs the memory report, unless the login clipboard handling takes the key first.
        // The 0x8000 bit of GetAsyncKeyState means the key is down now.
        if (!OnLoginClipboardKey(key) && key == 'P' && (plat::GetAsyncKeyState(plat::VK_CONTROL) & 0x8000))
            LogMemoryReport();
        break;
    case plat::WM_KEYUP:
    case plat::WM_SYSKEYUP: {
        QelGuiWindowMgr* windows = g_spGuiWindowMgr;
        // At login, Enter confirms an open message dialog if there is one. Only without a dialog
        // does it click and send OnLogin to the login movie.
        if (step_ == kStepLogin && key == plat::VK_RETURN) {
            QelGuiMsgDlg* open = windows ? windows->GetOpenMsgDlg() : nullptr;
            if (open) {
                open->OnCountBoxOk();
            } else {
                if (SoundAvailable()) g_pGameSound->PlayClickSound();
                if (loginMovie_) loginMovie_->Invoke("OnLogin");
            }
        } else if (step_ == kStepServer && key == plat::VK_RETURN) {
            if (serverMovie_) serverMovie_->Invoke("onEnter");
        } else if (step_ == kStepCharacter && key == plat::VK_RETURN && windows) {
            // On the character list, Enter confirms a message dialog before an input dialog.
            if (QelGuiMsgDlg* open = windows->GetOpenMsgDlg())
                open->OnCountBoxOk();
            else if (QelGuiInputDlg* input = windows->GetOpenInputDlg())
                input->OnCountBoxOk();
        } else if (step_ == kStepCreate && key == plat::VK_ESCAPE) {
            GotoSelectAlliance();
        }
        break;
    }
    case plat::WM_MOUSEMOVE:
        // The low 16 bits of lParam hold the mouse x in client coordinates.
        if (step_ == kStepCreate) TurnCreateModel(int32_t(uint32_t(lParam) & 0xFFFF));
        break;
    case plat::WM_LBUTTONDOWN:
        // Turning starts only when the create movie's hit test answers the string "false". A click
        // that the movie reports as a hit does not turn the model.
        if (step_ == kStepCreate && createMovie_ && createMovie_->Invoke("MyHitTest") == "false") {
            lastMouseX_ = int32_t(uint32_t(lParam) & 0xFFFF);
            turning_ = true;
        }
        break;
    case plat::WM_LBUTTONUP:
        if (step_ == kStepCreate) {
            turning_ = false;
            lastMouseX_ = int32_t(uint32_t(lParam) & 0xFFFF);
        }
        break;
    case plat::WM_MOUSEWHEEL:
        // The high word of wParam is the signed wheel step, for example 120 or -120. Unlike the
        // other mouse messages, this one is passed on in every step.
        ZoomCreateModel(int16_t(uint32_t(wParam) >> 16));
        break;
    default:
        break;
    }
    // Only the interface root's handling consumes a message. Every message that reaches this point
    // is reported as not handled.
    return false;
}

void QelGameLobby::PrepareScene() {
    QelWorld* world = World();
    if (!world) return;
    // The lobby's characters hang under the world's root: without the object pass nothing
    // walks or draws them.
    world->m_bObject = 1;
    // Three terrain patches are drawn. Fog is set to start at 50 and end at 450 but is left
    // switched off.
    if (QelTerrainSceneMgr* terrain = world->GetTerrainSceneMgr()) terrain->SetViewPatchCnt(3);
    SetLobbyLighting();
    if (QelRender* render = QelRender::GetInstance()) {
        render->SetFogStart(50.0f);
        render->SetFogEnd(450.0f);
        render->SetFogEnable(false);
    }
}

void QelGameLobby::SetLobbyLighting() {
    QelWorld* world = World();
    if (!world) return;
    // 128/255, about 0.502: a mid grey for the world ambient and for the first global ambient.
    const float grey = 128.0f / 255.0f;
    world->SetAmbient(grey, grey, grey, 1.0f);
    if (QelRender* render = QelRender::GetInstance()) render->SetGlobalAmbient1(grey, grey, grey, 1.0f);
    QelLightMgr* lights = QelLightMgr::GetInstance();
    if (!lights) return;
    // The sun is the global light: its light colour, current and base, the colour beside
    // it, its ambient colour, current and base, and the fourth colour; both directions.
    QelLight& sun = lights->GetSunLight();
    // The current and base light colours are white. Colour block 2 gets the second colour, blocks
    // 0 and 1 the grey ambient, and block 3 white.
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float second[4] = {1.0f, 225.0f / 255.0f, 1.0f, 100.0f / 255.0f};
    const float ambient[4] = {grey, grey, grey, 1.0f};
    std::copy(white, white + 4, sun.colour);
    std::copy(white, white + 4, sun.baseColour);
    std::copy(second, second + 4, sun.colourBlocks[2]);
    std::copy(ambient, ambient + 4, sun.colourBlocks[0]);
    std::copy(ambient, ambient + 4, sun.colourBlocks[1]);
    std::copy(white, white + 4, sun.colourBlocks[3]);
    plat::d3dx::Vector3 direction{0.31f, -1.0f, -1.0f};
    // (0.31, -1, -1) has a length of about 1.448, so the sun shines along about (0.214, -0.691,
    // -0.691). Both direction fields get the same vector.
    plat::d3dx::Vec3Normalize(&direction, &direction);
    sun.direction = direction;
    sun.directionCopy = direction;
}

void QelGameLobby::LogMemoryReport() {
    // Reports the bytes held by the traced allocator. It then reports the movie heap's footprint
    // and used space, or "none" if there is no global heap.
    QelLogPrintf(u"[QelGameLobby::MsgProc] traced allocator: %lld bytes in traced blocks", (long long)TracedBytes());
    if (GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap())
        QelLogPrintf(u"[QelGameLobby::MsgProc] movie heap: footprint %d, %d, used space %d, %d",
                     int32_t(heap->GetFootprint()), int32_t(heap->GetTotalFootprint()), int32_t(heap->GetUsedSpace()),
                     int32_t(heap->GetTotalUsedSpace()));
    else
        QelLogPrintf(u"[QelGameLobby::MsgProc] movie heap: none");
}

// Without a default window the screen counts as large. Only the current step's movie and
// LoadingBack... only the current step's movie and LobbyBack get the mode; other movies keep their
// own.
void QelGameLobby::UpdateScreenSize() {
    bool small = false;
    if (QelRender* render = QelRender::GetInstance(); render && render->GetDefaultWindow()) {
        const QelRenderWindow* window = render->GetDefaultWindow();
        small = window->GetWidth() < kSmallScreenWidth || window->GetHeight() < kSmallScreenHeight;
    }
    QelFlashMovie* current = nullptr;
    switch (step_) {
    case kStepLogin: current = loginMovie_; break;
    case kStepServer: current = serverMovie_; break;
    case kStepCharacter: current = characterMovie_; break;
    case kStepClass: current = step3Movie_; break;
    case kStepCreate: current = createMovie_; break;
    case kStepAlliance: current = allianceMovie_; break;
    default: break;
    }
    // The small screen shows the movies scaled to fit, the large one at their own size.
    const int32_t mode = small ? 1 : 0;
    if (current) current->SetScaleMode(mode);
    if (backMovie_) backMovie_->SetScaleMode(mode);
}

void QelGameLobby::OnFadeInDone() {
    // Only the character list reacts to the end of a fade-in, and only if its movie is loaded.
    if (step_ == kStepCharacter && characterMovie_) characterMovie_->InvokeArgs("SelectCharLoadInit", "%b", true);
}

// ---- The quit confirmation -----------------------------------------------------------------

void QelGameLobby::ConfirmQuit() {
    // Without a game nothing happens. The dialog's callback looks the lobby up again instead of
    // keeping this pointer, so a lobby destroyed before the answer is not touched.
    QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    QelGame* game = QelGame::Instance();
    if (!game) return;
    QelLogPrintf(u"[QelGameLobby::ConfirmQuit] step %d", step_);
    QelGuiMsgDlg* dialog = windows ? windows->ShowMsgDlgWithCallback(
                                         game->GetStringFlashText("quitconfirm"),
                                         [](int32_t result, QelGuiMsgDlg*) {
                                             if (QelGameLobby* lobby = Instance()) lobby->OnQuitConfirm(result);
                                         },
                                         2)
                                   : nullptr;
    if (!dialog) {
        // Without the question nothing could answer it, and the close would be lost: the
        // player could never end the client. The close then quits as a confirmation does.
        QelLogPrintf(u"[QelGameLobby::ConfirmQuit] the quit confirmation cannot be shown; quitting");
        OnQuitConfirm(0);
        return;
    }
    // While the question is open the character list is not selectable; OnQuitConfirm makes it
    // selectable again.
    if (step_ == kStepCharacter) SetEnableSelect(false);
}

// Result 0 is the quit: the login ends, the character copy at index 1 is cleared and the game is
// cleared. Any other answer only makes the selection usable again, and only while this object is
// still the registered lobby.
void QelGameLobby::OnQuitConfirm(int32_t result) {
    QelLogPrintf(u"[QelGameLobby::OnQuitConfirm] %d", result);
    if (result == 0) {
        m_bLoggedIn = 0;
        if (QelGame* game = QelGame::Instance()) {
            game->SetCharacterCopy(1, nullptr);
            game->ClearGame();
        }
    }
    if (Instance() == this) SetEnableSelect(true);
}

void QelGameLobby::CancelLogin() {
    // Ends the login and clears the game, without a question.
    m_bLoggedIn = 0;
    if (QelGame* game = QelGame::Instance()) game->ClearGame();
}

// ---- The game start --------------------------------------------------------------------------

void QelGameLobby::PrepareZoneConnection() {
    // The volume fader is found by name. It fades the background music from the option volume down
    // to 0 over kZoneFadeMs, starting now, and only if the world and its scene manager exist.
    QelGame* game = QelGame::Instance();
    QelVolumeFader* fader = nullptr;
    if (game && game->GetDirectMgr())
        fader = dynamic_cast<QelVolumeFader*>(game->GetDirectMgr()->Find(QelVolumeFader::kName));
    QelWorld* world = World();
    if (fader && world && world->GetSceneMgr()) {
        const uint32_t now = plat::TimeGetTime();
        const QelGameOption* options = QelGameOption::Instance();
        fader->SetFade(now, now + kZoneFadeMs, options ? int32_t(options->backgroundMusicVolume) : 0, 0);
        fader->Run();
    }
    // The game start goes on through step 6 also without the fader or the scene: the
    // character information is then asked for on the next frame.
    step_ = kStepGameStart;
    // step_ is set directly, not through SetStep, so no LeaveStep or EnterStep runs. The character
    // movie is therefore released here by hand.
    ShowNotice(Message(u"IDS_LOBBY_CONNECT_ZONE"));
    HideCharacter(selectedSlot_);
    ReleaseMovie(characterMovie_);
}

void QelGameLobby::OnGameStartAccepted(uint32_t characterId) {
    QelLogPrintf(u"[QelGameLobby::OnGameStartAccepted] %u", characterId);
    // The zone connection is prepared before the game characters are made from the chosen
    // character.
    PrepareZoneConnection();
    MakeGameCharacters(characterId);
    // The interface textures of the lobby's screens are of no use in the zone.
    if (QelGuiTxtrMgr* textures = QelGuiTxtrMgr::GetInstance()) textures->ReleaseAll();
}

// Waits while the fader is still running. If the game, the direct manager, the world or the scene
// manager is missing, it asks at once, matching the cases in which PrepareZoneConnection started
// no fade.
void QelGameLobby::TryRequestCharacterInfo() {
    QelGame* game = QelGame::Instance();
    QelWorld* world = World();
    if (game && game->GetDirectMgr() && world && world->GetSceneMgr()) {
        const QelDirectObject* fader = game->GetDirectMgr()->Find(QelVolumeFader::kName);
        if (fader && fader->IsActive()) return;
    }
    RequestCharacterInfo();
}

void QelGameLobby::RequestCharacterInfo() {
    // The request goes out once per game start. startRequested_ is cleared again by Leave and
    // SetSelectCharStep.
    if (startRequested_) return;
    startRequested_ = true;
    // The name of the character FindCharacter(-1) returns is saved as the user's last character.
    if (const QelLobbyCharacter* character = FindCharacter(-1))
        if (QelUserData* data = QelUserData::Instance()) data->lastCharacter = character->name;
    startMarker_ = true;
    QelGame* game = QelGame::Instance();
    if (game && game->GetCltNet()) {
        // The request carries the numbers 51, 21 and 4 with an empty body. The "Send" line is
        // logged only when Send returns more than 0, while the request line below is always
        // logged.
        if (QelRequestBuilder::Send(game->GetCltNet(), 51, 21, 4, [](QelRequestBuilder&) {}) > 0)
            QelLogPrintf(u"[Clt Net] Send     SPKUZ_USER_RQ_PCINFO\n");
    }
    QelLogPrintf(u"[Clt Net] Request PC Info");
    if (QelGuiWindowMgr* windows = g_spGuiWindowMgr) windows->ActivateMainMovie();
}

// ---- The return to the character list --------------------------------------------------------

void QelGameLobby::SetSelectCharStep() {
    // Returns from the game to the character list. It clears the start flags so that a new game
    // start can be requested.
    QelLogPrintf(u"QelGameLobby::SetSelectCharStep()");
    QelGame* game = QelGame::Instance();
    if (game) game->m_bGameStarted = 0;
    if (SoundAvailable()) g_pGameSound->PlayBGM(kTitleMusic);
    serverSelectionSent_ = false;
    startMarker_ = false;
    startRequested_ = false;
    if (!backMovie_) {
        backMovie_ = LoadScreen("LobbyBack", 0, false, u"[QelGameLobby::InitSelectChar] Flash file not found.\n");
        // Without the LobbyBack movie, the scene, the models and the character list are not built.
        if (!backMovie_) return;
    }
    PrepareScene();
    CreateClassModels();
    if (QelWorld* world = World(); world && world->GetRenderToTexture())
        world->GetRenderToTexture()->CreatePreviewTargets();
    // InitSelectChar is called directly, not through SetStep, so no LeaveStep runs for the step
    // being left.
    InitSelectChar();
}

// ---- Screens ---------------------------------------------------------------------------------

void QelGameLobby::InitLogin() {
    // level6_ records whether graphic level 6 is switched on. LobbyBack is loaded once and kept.
    // The login movie is loaded with focus in draw group 1, and if it fails to load the rest of
    // the login setup is skipped.
    if (noticeMovie_) noticeMovie_->Invoke("NoticeDlgClose");
    const QelGameOption* options = QelGameOption::Instance();
    level6_ = options && options->graphicLevels[6] != 0;
    if (!backMovie_) {
        backMovie_ = LoadScreen("LobbyBack", 0, false, u"[QelGameLobby::InitSelectChar] Flash file not found.\n");
        if (!backMovie_) return;
    }
    loginMovie_ = LoadScreen("Login", 1, true, u"[QelGameLobby::InitSelectChar]Flash file not found.\n");
    if (!loginMovie_) return;
    UpdateScreenSize();
    loginMovie_->InvokeArgs("ShowLoingInputMovie", "%b", true);
    // Each login starts with an empty server list and a new server report.
    servers_.clear();
    serverSelectionSent_ = false;
    lastServerReported_ = false;
    startMarker_ = false;
    QelGame* game = QelGame::Instance();
    if (game) game->m_bGameStarted = 0;
    loginMovie_->InvokeArgs("IsPCLoginVisible", "%b", false);
    loginMovie_->InvokeArgs("LorvaneLogoType", "%d", 1);
    loginMovie_->InvokeArgs("CopyrightType", "%d", 1);
    loginMovie_->InvokeArgs("LorvaneLogoType", "%d", 2);
    loginMovie_->InvokeArgs("SetSaveIDCheck", "%b", options && options->rememberAccount != 0);
    if (options) {
        // Each saved account is added with a flag that is true only for the index matching
        // selectedAccount.
        for (size_t i = 0; i < options->savedAccounts.size(); ++i)
            loginMovie_->InvokeArgs("AddSaveID", "%ls,%b", options->savedAccounts[i].c_str(),
                                    int32_t(i) == options->selectedAccount);
    }
    if (game) {
        const MoString user = game->GetStringFlashText("username");
        const MoString pass = game->GetStringFlashText("password");
        loginMovie_->InvokeArgs("SetIDstring", "%ls,%ls", user.c_str(), pass.c_str());
    }
    // Each login screen builds the key map anew; the new map replaces the previous one.
    keyMap_.reset();
    // The previous key map is freed by reset before the new one is made.
    keyMap_ = std::make_unique<QelKeyMap>();
    loginMovie_->InvokeArgs("SetNewMemberBtnVisible", "%b", true);
    if (SoundAvailable()) g_pGameSound->PlayBGM(kTitleMusic);
    PrepareScene();
    // The lobby's terrain comes from lobby.mvd in the client data path.
    if (QelWorld* world = World(); world && world->GetTerrainSceneMgr()) {
        if (const QelClientProperty* properties = QelClientProperty::Instance())
            world->GetTerrainSceneMgr()->LoadZoneInfo(u"lobby.mvd", properties->GetDataPath(), true);
    }
    SetBackground(false, true);

    ProgramSwitches& switches = GetProgramSwitches();
    // Holding Shift as the login screen opens turns auto login off for the rest of the run, since
    // the switch itself is cleared.
    if (switches.autoLogin && (plat::GetAsyncKeyState(plat::VK_SHIFT) & 0x8000)) switches.autoLogin = false;
    if (IsDeveloperMode() && switches.autoLogin) {
        if (const QelClientProperty* properties = QelClientProperty::Instance()) {
            account_ = properties->GetPropIniString(u"USERID", u"AUTOLOGIN");
            password_ = properties->GetPropIniString(u"PASSWD", u"AUTOLOGIN");
        }
        // If either value reads back as "Error : ReadIni", auto login is switched off for good
        // instead of trying to log in.
        if (account_ != u"Error : ReadIni" && password_ != u"Error : ReadIni") {
            loginMode_ = kLoginModeAccount;
            Login();
        } else {
            switches.autoLogin = false;
        }
    }
    if (game) game->SetCursorType(1);
}

void QelGameLobby::CloseLogin() {
    // The movie is told to close before it is released, and both LobbyBack layers are then hidden.
    if (loginMovie_) loginMovie_->Invoke("LoginClose");
    ReleaseMovie(loginMovie_);
    SetBackground(false, false);
}

void QelGameLobby::InitSelectServer() {
    // Cleared so that a selection can be sent from the new server screen.
    serverSelectionSent_ = false;
    serverMovie_ = LoadScreen("ServerList", 1, true, u"[QelGameLobby::InitSelectServer] Flash file not found.\n");
    if (!serverMovie_) return;
    UpdateScreenSize();
    if (noticeMovie_) noticeMovie_->Invoke("NoticeDlgClose");
    CreateClassModels();
    SetBackground(false, true);
    serverMovie_->InvokeArgs("SetNoticeMsg", "%ls", u"");
    // The servers reported before the screen existed come to it now.
    for (const auto& [id, server] : servers_)
        if (server.open)
            serverMovie_->InvokeArgs("SetServer", "%d,%d,%ls,%b,%d,%d", server.displayValue, server.languageTag,
                                     server.name.c_str(), true, LoadLevel(server.load), int32_t(server.id));
    // The last server is drawn only if it was reported before the screen was built.
    if (lastServerReported_) DrawLastServer();
}

void QelGameLobby::CloseSelectServer() {
    ReleaseMovie(serverMovie_);
    SetBackground(false, false);
}

void QelGameLobby::CloseSelectChar() {
    ReleaseMovie(characterMovie_);
    // Closing the list also resets the per-step marker that HideCharacter resets.
    perStepMarker_ = 0;
}

void QelGameLobby::CloseSelectAlliance() {
    ReleaseMovie(allianceMovie_);
    SetBackground(false, false);
    // shownClass_ becomes 0 here, but leaving the class step sets it to -1 afterwards.
    shownClass_ = 0;
}

void QelGameLobby::InitSelectClass() {
    // Reuses the alliance movie kept from the alliance step. Only a newly loaded movie gets its
    // size and backgrounds set here.
    if (!allianceMovie_) {
        allianceMovie_ = LoadScreen("LobbySelectAlliance", 1, true,
                                    u"[QelGameLobby::InitSelectAlliance] flash file not found.\n");
        if (!allianceMovie_) return;
        UpdateScreenSize();
        SetBackground(true, true);
    }
    // The movie shows its class view rather than the alliance choice, and the object pass is
    // switched on so the class models draw.
    allianceMovie_->InvokeArgs("SetVisibleType", "%b", false);
    if (QelWorld* world = World()) world->m_bObject = 1;
    allianceMovie_->InvokeArgs("SetNoticeMsg", "%ls%ls", allianceTitle_.c_str(), allianceBuffText_.c_str());
}

void QelGameLobby::InitSelectAlliance() {
    // Releases the create screen, which is what remains when Escape on the create step comes back
    // here.
    ReleaseMovie(createMovie_);
    SetBackground(true, true);
    shownClass_ = -1;
    if (!allianceMovie_) {
        allianceMovie_ = LoadScreen("LobbySelectAlliance", 1, true,
                                    u"[QelGameLobby::InitSelectAlliance] flash file not found.\n");
        if (!allianceMovie_) return;
    }
    UpdateScreenSize();
    allianceMovie_->InvokeArgs("SetVisibleType", "%b", true);
    // One closed flag goes to the movie for each of the two alliances.
    allianceMovie_->InvokeArgs("SetNotEnableCreateAlliance", "%b%b", allianceClosed_[0], allianceClosed_[1]);
    allianceMovie_->InvokeArgs("SetNoticeMsg", "%ls%ls", allianceTitle_.c_str(), allianceBuffText_.c_str());
    // The bonus list is shown in a message dialog only when an alliance title is set.
    if (!allianceTitle_.empty())
        if (QelGuiWindowMgr* windows = g_spGuiWindowMgr) windows->ShowMsgDlg(allianceBonusList_, 0);
}

// ---- The preview -----------------------------------------------------------------------------

namespace {

using plat::d3dx::Vector3;

// Where the lobby camera stands on every screen and where the preview stands, by step.
constexpr Vector3 kCameraAt{850.2f, 73.1f, 632.89f};
// The look-at point is about one unit from the camera, mostly along -z, so the camera looks
// slightly down.
constexpr Vector3 kCameraLookAt{850.43f, 73.01f, 631.9f};
// A position and a facing for the preview; the facing is passed to Face.
struct Placement {
    Vector3 at;
    float direction;
};
// The preview stands at one of these three placements: on the character list, on the class screen,
// or on any other step.
constexpr Placement kPreviewAtCharacter{{866.1f, 62.3f, 603.2f}, 159.7f};
constexpr Placement kPreviewAtClass{{856.9f, 64.8f, 602.4f}, 160.0f};
constexpr Placement kPreviewElsewhere{{864.2f, 62.7f, 602.4f}, 159.7f};

using lobbyscene::Face;

}  // namespace

// Copies a lobby record onto a player. Weapon slot parts go through SetWeaponProto and other slots
// through SetPartProto. The customize indices are clamped to 0..10, so 12 becomes 10 and -3
// becomes 0. The customize values are applied only when the player has a customize object.
void QelLobbyCharacter::Dress(QelPlayerCharacter& player) const {
    player.m_NetKey = id;
    player.SetProto(proto);
    player.m_nClassId = classId;
    player.SetLevel(level);
    player.m_bLobbyCharacter = 1;
    player.m_wFaceIndex = faceId;
    player.m_wHairIndex = hairId;
    for (const auto& [slot, partProto] : parts)
        if (slot == QelPlayerPart::kSlotWeapon)
            player.SetWeaponProto(partProto);
        else
            player.SetPartProto(slot, partProto);
    player.SetLeftHandWeaponProto(leftHandWeaponProto);
    player.m_dwExtraAppearance = extraAppearance;
    player.m_wStartPosition = startPosition;
    player.UpdateDisplayName(name);
    player.m_strNamePadLine1 = namePadText;
    player.m_nListSlot = slot;
    player.m_dwDefaultPartProto = bodyParts;
    if (QelCustomize* customize = player.m_pCustomize.get()) {
        customize->SetHeightIndex(std::clamp(customize1, 0, 10));
        customize->SetWidthIndex(std::clamp(customize2, 0, 10));
        customize->SetFirstColor(colourA);
        customize->SetSecondColor(colourB);
    }
    player.m_bNamePadEmphasis = 0;
}

void QelGameLobby::CopyToPreview(const QelLobbyCharacter& character) {
    // previewCopied_ lets UpdatePreview run. The preview object is made on first use and then
    // reused, with each call dressing it again.
    previewCopied_ = true;
    if (!preview_) preview_ = std::make_unique<QelMyCharacter>(kLobbyCharacterKind);
    character.Dress(*preview_);
}

void QelGameLobby::HidePreview() {
    // Only the model is released, and the shadow is cleared first. The preview object stays so it
    // can be dressed again.
    if (preview_ && preview_->GetCharNode()) {
        ClearShadowCaster();
        preview_->ReleaseCharacter();
    }
}

void QelGameLobby::SetStageNodeSettings(QelMyCharacter& character) {
    QelSceneNode* node = character.GetCharNode();
    if (!node) return;
    // The node gets the stage render mode, and its render flag is set on the node and all of its
    // children.
    node->SetRenderMode(kStageRenderMode);
    node->SetRenderFlagRecursive(1);
}

// Does nothing without a game or without the character's effect manager.
void QelGameLobby::PlaySelectEffect(QelMyCharacter& character) {
    const QelGame* game = QelGame::Instance();
    QelEffectMgr* effects = character.GetEffectMgr();
    if (!game || !effects) return;
    // Played on the character as its own effects are: attached to its model, and held back
    // while the character still loads in the background.
    effects->PlayEffectByName(game->GetEffectDefine(u"ID_EF_SELECT_FX"), MoString(), true, true,
                              character.IsBgLoadingState(), nullptr);
}

void QelGameLobby::ClearShadowCaster() {
    if (QelWorld* world = World()) {
        // Turns the world's blob shadow off and forgets its node.
        world->m_bBlobShadow = 0;
        world->m_pBlobShadowNode = nullptr;
    }
}

void QelGameLobby::HideCharacter(int32_t slot) {
    // A negative slot hides any preview. Any other slot hides the preview only if it shows that
    // list slot. The per-step marker is always reset.
    if (preview_ && (slot < 0 || preview_->m_nListSlot == slot)) HidePreview();
    perStepMarker_ = 0;
}

void QelGameLobby::PlaceCamera() {
    if (camera_) {
        camera_->SetPosition(kCameraAt);
        camera_->SetLookAt(kCameraLookAt);
    }
    // The base position is stored even when there is no camera.
    cameraBase_ = kCameraAt;
}

// The create step has its own model. Any other step places the camera and hides the old preview
// first, so a lookup that finds nothing leaves nothing shown.
void QelGameLobby::ShowPreview() {
    if (step_ == kStepCreate) {
        ShowCreationModel();
        return;
    }
    PlaceCamera();
    HidePreview();
    if (step_ == kStepCharacter) {
        const QelLobbyCharacter* character = FindCharacter(-1);
        if (!character) return;
        CopyToPreview(*character);
    } else if (step_ == kStepClass) {
        // The range check comes before the uint8_t cast. A shownClass_ of -1 or kClassModels or
        // more therefore finds nothing, instead of wrapping to another key.
        auto model = shownClass_ >= 0 && shownClass_ < kClassModels ? classModels_.find(uint8_t(shownClass_))
                                                                      : classModels_.end();
        if (model == classModels_.end()) return;
        CopyToPreview(model->second.look);
        LoadAppearance(model->second.look);
    }
    if (!preview_) return;
    QelWorld* world = World();
    QelSceneMgr* scene = world ? world->GetSceneMgr() : nullptr;
    if (scene && scene->GetRoot()) {
        // A new child of the scene root, at the origin with no rotation and a scale of 1. The
        // placement below then moves it.
        QelNode* node = scene->GetRoot()->CreateChildNode(preview_->MakeNameKey(), {0.0f, 0.0f, 0.0f},
                                                          {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f});
        preview_->InitCharacter(dynamic_cast<QelSceneNode*>(node));
    }
    const Placement& place = step_ == kStepCharacter ? kPreviewAtCharacter
                             : step_ == kStepClass   ? kPreviewAtClass
                                                     : kPreviewElsewhere;
    if (QelSceneNode* node = preview_->GetCharNode()) node->SetPosition(place.at);
    Face(*preview_, place.direction);
    // The current weapon kind comes from the item row of the weapon slot's proto, and is left as
    // it is when that row is missing.
    if (const SfBDRow* weapon = itemrows::ItemRow(preview_->m_dwPartProto[QelPlayerPart::kSlotWeapon]))
        preview_->m_wCurrentWeapon = weapon->U8(sfitem::kWeaponKind);
    preview_->LoadCharacterData(false);
    preview_->SetVisibleState(true, 0);
    preview_->m_bNamePadEmphasis = 0;
    if (QelWorld* world = World()) world->m_bObject = 1;
    SetStageNodeSettings(*preview_);
    PlaySelectEffect(*preview_);
    // The enchant success sound plays only on the character list.
    if (step_ == kStepCharacter && SoundAvailable())
        if (const QelGame* game = QelGame::Instance())
            g_pGameSound->Play2DSoundFile(game->GetEffectDefine(u"ID_EF_ENCHANT_SUCCESS_SOUND").c_str());
}

void QelGameLobby::UpdatePreview() {
    // Frames advance only after a character has been copied, and only on the character list, class
    // and create steps.
    if (!previewCopied_ || !preview_ || (step_ != kStepCharacter && step_ != kStepClass && step_ != kStepCreate))
        return;
    preview_->UpdateFrame();
}

void QelGameLobby::DeletePreview() {
    HidePreview();
    // Unlike HidePreview, this also frees the preview object and stops its updates.
    preview_.reset();
    previewCopied_ = false;
}

void QelGameLobby::MakeGameCharacters(uint32_t characterId) {
    QelGame* game = QelGame::Instance();
    if (!game) return;
    const QelLobbyCharacter* found = nullptr;
    // The search does not stop at the first match, so if ids repeat, the last match in the map
    // wins. An unknown id makes nothing.
    for (const auto& [slot, character] : characters_)
        if (character->id == characterId) found = character.get();
    if (!found) return;
    // The player's own character is made with kind 0 and handed to the game.
    auto first = std::make_unique<QelMyCharacter>(0);
    found->Dress(*first);
    game->SetMyCharacter(std::move(first));
    for (int32_t index = 0; index < 2; ++index) {
        QelMyCharacter* copy = game->GetCharacterCopy(index);
        // Copies 0 and 1 are made with kinds 3 and 4 when they are missing. Copies that already
        // exist are reused and dressed again.
        if (!copy) copy = game->SetCharacterCopy(index, std::make_unique<QelMyCharacter>(uint32_t(3 + index)));
        found->Dress(*copy);
    }
}
