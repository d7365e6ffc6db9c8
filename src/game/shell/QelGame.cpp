// The game object: construction, the timed start-up sequence and the end of a game.
#include "game/shell/QelGame.h"

#include "engine/gui/QelUIFontMgr.h"

#include "common/crash/QelCrashHandler.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/log/QelLog.h"
#include "common/memory/TracedAlloc.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/core/QelLibMain.h"
#include "engine/fx/QelKnifeTraceMgr.h"
#include "engine/mss/QelMssMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderEffect.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelWorld.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/character/QelEffectList.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/item/QelItemManager.h"
#include "game/network/QelPacketSender.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "game/options/QelUserData.h"
#include "game/shell/QelExitCode.h"
#include "game/shell/QelGameDirectMgr.h"
#include "game/shell/QelGameFlow.h"
#include "game/shell/QelScreenFade.h"
#include "platform/crt/Random.h"
#include "platform/fs/FileSystem.h"
#include "platform/process/LastError.h"
#include "platform/process/MemoryStatus.h"
#include "platform/process/Process.h"
#include "platform/time/Clock.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr uint64_t kMB = 1048576;
constexpr uint32_t kLowMemoryMB = 550;
constexpr char16_t kBanner67[] = u"===================================================================";

// The start-up's timed steps, in the order their durations are logged.
enum TimedStep {
    kTimeAppInitialize,
    kTimeShaderVersion,
    kTimeDataPath,
    kTimeVertexShader,
    kTimeSetWorld,
    kTimeSetLight,
    kTimeSetMaterial,
    kTimeGbdFirst,
    kTimeSoundMgr,
    kTimeDirectMgr,
    kTimeGameOption,
    kTimeFont,
    kTimeDisplaySet,
    kTimeCursor,
    kTimeNetwork,
    kTimeLoading,
    kTimeGbdSecond,
    kTimeAdminCommand,
    kTimeGui,
    kTimeSwordTrace,
    kTimedSteps,
};

constexpr const char16_t* kTimedLabels[kTimedSteps] = {
    u"QelApp::Initialize  : %f", u"ShaderVersion Set   : %f", u"Set DataPath        : %f",
    u"LoadVertexShader    : %f", u"SetWorld            : %f", u"SetLight            : %f",
    u"SetMaterial         : %f", u"Init GBD            : %f", u"Init Sound Mgr init : %f",
    u"Init DIRECTMGR      : %f", u"Init GameOption     : %f", u"Init Font           : %f",
    u"Init Display Set    : %f", u"Init Cursor         : %f", u"Init NetWork        : %f",
    u"Init Loading        : %f", u"Init GBD            : %f", u"Init AdminCommand\t  : %f",
    u"Init GUI            : %f", u"Init SwordTraceMgr  : %f",
};

// The durations of the timed steps; a step measures the time its body takes on the clock.
class StepTimes {
public:
    template <class Body>
    void Time(TimedStep step, Body body) {
        const uint32_t start = plat::TimeGetTime();
        body();
        // Unsigned: a clock that wrapped still gives the time that passed.
        ms_[step] = plat::TimeGetTime() - start;
    }
    void Log() const {
        float total = 0.0f;
        for (int i = 0; i < kTimedSteps; ++i) {
            const float seconds = float(ms_[i]) * 0.001f;
            total += seconds;
            QelLogPrintf(plat::RuntimeFormat(kTimedLabels[i]), double(seconds));
        }
        QelLogPrintf(u"Total Initializing Time : %f", double(total));
        QelLogPrintf(kBanner67);
        QelLogPrintf(u"Game Initializing succeeded.");
        QelLogPrintf(kBanner67);
    }

private:
    uint32_t ms_[kTimedSteps] = {};
};

}  // namespace

QelGame::QelGame(plat::HWND window) : QelApp(window) {
    s_pInstance = this;
    protocolVersions_[0] = {0x07151257, 0x01020008};
    protocolVersions_[1] = {0x07151257, 0x01020000};
    protocolVersions_[3] = {0x07151257, 0x01020001};
    protocolVersions_[5] = {0x07151257, 0x01020002};
    protocolVersions_[6] = {0x07151257, 0x01020009};
    protocolVersions_[7] = {0x03151108, 0x01010106};
    QelLogPrintf(u"[QelGame::QelGame]");
}

QelGame::~QelGame() {
    if (windowMgr_) {
        windowMgr_->Clear();
        if (g_spGuiWindowMgr == windowMgr_.get()) g_spGuiWindowMgr = nullptr;
        windowMgr_.reset();
    }
    Clear();
    DeleteNetworkObjects();
    if (s_pInstance != this) return;
    DeleteGameItemMgr();
    s_pInstance = nullptr;
    // The zone lives inside the game.
    g_pGameZone = nullptr;
}

QelMyCharacter* QelGame::SetMyCharacter(std::unique_ptr<QelMyCharacter> character) {
    myCharacter_ = std::move(character);
    return myCharacter_.get();
}

std::unique_ptr<QelMyCharacter> QelGame::TakeMyCharacter() { return std::move(myCharacter_); }

QelMyCharacter* QelGame::SetCharacterCopy(int32_t index, std::unique_ptr<QelMyCharacter> character) {
    if (index < 0 || index >= 2) return nullptr;
    characterCopies_[size_t(index)] = std::move(character);
    return characterCopies_[size_t(index)].get();
}

void QelGame::SetSparePlayer(std::unique_ptr<QelPlayerCharacter> player) { sparePlayer_ = std::move(player); }

void QelGame::CreateExcelData() {
    if (!excelData_) excelData_ = std::make_unique<QelGameExcelData>();
}

void QelGame::DeleteExcelData() { excelData_.reset(); }

MoString QelGame::LogFolder() {
    const QelClientProperty* properties = QelClientProperty::Instance();
    MoString folder = properties ? properties->GetDataPath() : MoString();
    // With no data path the log goes to the current folder's "data" folder; a folder named
    // after the log file would not exist and the log would be lost.
    if (folder.empty()) folder = plat::GetCurrentDirectory() + u"\\data\\";
    return folder;
}

QelGame::WorkingSet QelGame::WorkingSetFor(uint32_t megabytes) {
    const uint64_t memory = uint64_t(megabytes) * kMB;
    if (megabytes <= 100) return {100 * kMB, 100 * kMB};
    if (megabytes < kLowMemoryMB) return {memory - 100 * kMB, memory - 100 * kMB};
    if (megabytes < 1050) return {std::min(memory - 100 * kMB, 500 * kMB), memory - 100 * kMB};
    return {600 * kMB, 1000 * kMB};
}

bool QelGame::Initialize() {
    const MoString logFolder = LogFolder();
    // A log of an older layout.
    plat::DeleteFile(u"QelGame.log");
    InitActionNames();
    CreateLog(u"QelGame.log", logFolder, false, false);
    QelLogPrintf(u"[QelGame::Initialize]");

    StepTimes times;
    times.Time(kTimeAppInitialize, [this] { QelApp::InitEngine(); });

    plat::MemoryStatusEx memory{};
    physicalMemoryMB_ = 0;
    if (plat::GlobalMemoryStatusEx(&memory))
        physicalMemoryMB_ = uint32_t(memory.ullTotalPhys >> 20);
    else
        QelLogPrintf(u"GlobalMemoryStatusEx error : %x", plat::GetLastError());
    if (physicalMemoryMB_ < kLowMemoryMB) {
        QelLogPrintf(u"!!!!!!!!! Low Memory !!!!!!!!");
        if (QelLibMain* engine = GetEngine()) engine->m_bLowMemory = 1;
    }
    // Only this process's own working set is asked for; other processes are left alone.
    const WorkingSet workingSet = WorkingSetFor(physicalMemoryMB_);
    if (!plat::SetProcessWorkingSetSize(workingSet.minimum, workingSet.maximum))
        QelLogPrintf(u"[QelGame::Initialize] Can't Set WorkingSize");
    QelLogPrintf(u"[QelGame::Initialize] Physical Memory : %d MBs (WorkSet %d, %d)", int32_t(physicalMemoryMB_),
                 int32_t(workingSet.minimum), int32_t(workingSet.maximum));

    plat::CrtSrand(plat::TimeGetTime());
    clockPrevious_ = plat::TimeGetTime();
    clockStop_ = 0;
    clockStopped_ = 0;

    times.Time(kTimeDataPath, [this] { SetDataPath(); });
    CreateExcelData();
    times.Time(kTimeGbdFirst, [] {});
    times.Time(kTimeSoundMgr, [] {});
    times.Time(kTimeGbdSecond, [this] {
        const QelClientProperty* properties = QelClientProperty::Instance();
        gameData_ = gbdStartup_.InitGBD(properties ? properties->GetDataPath() : MoString());
    });
    if (!gameData_) {
        // The loader has shown its message box; the game cannot run without its data.
        if (QelLogHolder* holder = MainLogHolder()) holder->Delete();
        plat::ExitProcess(uint32_t(kQelGbdFailedExitCode));
    }

    QelApp::Initialize();
    times.Time(kTimeShaderVersion, [this] {
        const QelClientProperty* properties = QelClientProperty::Instance();
        bool shaders = false;
        if (QelRender* render = GetRender()) {
            const bool wanted = properties && properties->shader;
            render->LimitShaderVersions(!wanted);
            shaders = wanted && render->GetPixelShaderMajor() >= 2;
        }
        if (QelMeshMgr* meshes = QelMeshMgr::GetInstance()) meshes->SetShaderOn(shaders);
    });
    times.Time(kTimeVertexShader, [this] { LoadVertexShader(); });
    // The name-pad font the world's GUI root loads is the text language's.
    if (QelUIFontMgr* fonts = QelUIFontMgr::GetInstance())
        if (const QelClientProperty* properties = QelClientProperty::Instance())
            fonts->SetLanguage(properties->textLanguage);
    times.Time(kTimeSetWorld, [this] { SetWorld(); });
    times.Time(kTimeSetLight, [this] { SetLightEnable(); });
    times.Time(kTimeSetMaterial, [] {});
    directMgr_ = std::make_unique<QelGameDirectMgr>();
    times.Time(kTimeDirectMgr, [this] { directMgr_->Init(); });
    screenFade_ = std::make_unique<QelScreenFade>();
    times.Time(kTimeGameOption, [this] { InitGameOption(); });
    times.Time(kTimeFont, [this] { InitFont(); });
    times.Time(kTimeDisplaySet, [] {
        QelGameOption* options = QelGameOption::Instance();
        if (!options) return;
        if (options->SetSupportedResolution(options->screenWidth, options->screenHeight)) return;
        if (options->SetSupportedResolution(uint32_t(plat::GetSystemMetrics(plat::SM_CXSCREEN)),
                                            uint32_t(plat::GetSystemMetrics(plat::SM_CYSCREEN))))
            return;
        options->screenWidth = 1024;
        options->screenHeight = 768;
    });
    times.Time(kTimeCursor, [this] { InitCursor(); });
    times.Time(kTimeNetwork, [this] { InitNetwork(); });
    QelLogPrintf(u"[QelGame::InitLoading]");
    times.Time(kTimeLoading, [this] { InitLoading(); });
    QelLogPrintf(u"[QelGame::InitGUI]");
    // The manager is made here; the lobby runs its Init. A manager installed before the
    // game (a tool's or a test's) is kept.
    times.Time(kTimeGui, [this] {
        if (windowMgr_ || g_spGuiWindowMgr) return;
        windowMgr_.reset(new ("QelGame", __LINE__) QelGuiWindowMgr());
        g_spGuiWindowMgr = windowMgr_.get();
    });
    SetCursorType(1);
    times.Time(kTimeSwordTrace, [] {
        if (QelKnifeTraceMgr* traces = QelKnifeTraceMgr::GetInstance()) traces->Init();
    });
    times.Time(kTimeAdminCommand, [] {});
    // The characters' effect list; the zone loads it as the local player enters.
    effectList_ = std::make_unique<QelEffectList>();
    times.Log();

    partsOptionList_ = std::make_unique<QelCharacterOptionList>(QelCharacterOption::kPartsFolder);
    Continue();
    return true;
}

void QelGame::InitGameOption() {
    QelLogPrintf(u"[QelGame::InitGameOption]");
    const QelGameOption* options = QelGameOption::Instance();
    const QelClientProperty* properties = QelClientProperty::Instance();
    if (QelRender* render = GetRender()) {
        if (options) render->SetGammaRamp(options->gamma, options->gamma, options->gamma);
        render->m_nShadowMode = properties && properties->realtimeShadow ? 3 : 2;
    }
    SetHdrMode(options && options->hdr, false);
}

void QelGame::SetHdrMode(bool on, bool applyNow) {
    QelExtSceneMgr* holder = world_ ? world_->GetExtSceneMgr() : nullptr;
    QelRender* render = GetRender();
    if (!holder || !render) return;
    // The device's current colour depth, for the reset that takes the change.
    const uint32_t depth = render->GetVideoMode().depth == 16 ? 16 : 32;
    QelGameOption* options = QelGameOption::Instance();
    if (!render->IsFloatTarget()) {
        if (!on) return;
        world_->m_bPostProcessing = 0;
        if (options) options->SetHdr(0);
        render->SetHdrEnabled(false);
        render->SetHdrBuilt(false);
        render->ChangeBPP(depth);
        return;
    }
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    QelShaderEffect* hdr = shaders ? shaders->CreateShaderEffect(QelShaderMgr::kHDREffect) : nullptr;
    if (!hdr) return;
    // The effect is placed only while HDR is asked for; the world's switch decides whether
    // the HDR list is drawn.
    if (on) holder->ToggleHDR(hdr);
    world_->m_bPostProcessing = on ? 1 : 0;
    if (options) options->SetHdr(on ? 1 : 0);
    if (applyNow) render->ChangeBPP(depth);
}

void QelGame::ClearGame() {
    QelLogPrintf(u"##############[QelGame::ClearGame Start (logout %d, gotolobby %d, call depth %d)!!]##############",
                 int32_t(m_bLogout), int32_t(m_bGotoCharList), clearDepth_);
    if (clearDepth_ != 0) {
        QelLogPrintf(u"[QelGame::ClearGame Start] recursive call! skip!");
        return;
    }
    clearDepth_ = 1;
    // Quitting: a fault from here on ends the process without a report.
    if (!m_bLogout) QelCrashHandler::Disarm();
    // An interface whose main movie never loaded is reported, but the game is torn down all
    // the same: nothing below needs that movie, and stopping here would leave no way to close
    // the program.
    if (const QelGuiWindowMgr* windows = g_spGuiWindowMgr) {
        const QelFlashMovie* main = windows->GetMainMovie();
        // Loaded counts whether or not the movie was activated yet.
        if (!main || (main->GetState() != QelFlashMovie::kLoaded && main->GetState() != QelFlashMovie::kInert))
            QelLogPrintf(u"[QelGame::ClearGame] main flash loading failed");
    }

    if (QelLibMain* engine = GetEngine(); engine && !engine->GetBgLoaders().empty()) engine->DetachAllBgLoader();
    if (QelMssMgr* sound = QelMssMgr::GetInstance()) sound->StopAllSounds();
    // The next game starts with the camera in its orbit, whatever script or cinematic ran.
    if (gameCamera_) gameCamera_->ResetLocks();
    m_bClearing = 1;
    // The return to the character list keeps its connection.
    if (!m_bGotoCharList) DisconnectToMainServer(false);
    questManager_.Clear();
    skillData_.Clear(QelSkillDataManager::kAllSets);
    RemoveTotem(m_Totems[0]);

    flow_ = nullptr;
    m_nGameStateValue = 0;
    m_nExitRequestTime = 0;
    m_bConnectionLost = 0;
    m_bGameState = 0;

    if (m_bLogout) {
        // The zone first: it reads the local player through the game object and keeps no
        // pointer of its own.
        delete zoneFlow_;
        zoneFlow_ = nullptr;
        myCharacter_.reset();
        for (auto& copy : characterCopies_) copy.reset();
        DeleteGameItemMgr();
        if (QelPacketSender* sender = QelPacketSender::Instance()) sender->m_bReady = 1;
        QelLogPrintf(u"##############[QelGame::ClearGame End!!]##############");
        // The character list waits for the server's answer; a logout goes to the lobby.
        if (!m_bGotoCharList) SetNextGameFlow(kFlowLobby);
        m_bGotoCharList = 0;
        m_bLogout = 0;
        m_bClearing = 0;
        clearDepth_ = 0;
        return;
    }

    m_bGameCleared = 1;
    InitLoading();
    QelLogPrintf(u"##############[QelGame::ClearGame End!!]##############");
    plat::PostQuitMessage(0);
    clearDepth_ = 0;
}

void QelGame::ExitGame() {
    m_ExitRequestMarks[0] = m_ExitRequestMarks[1] = 0;

    int sent = 0;
    QelPacketSender* sender = QelPacketSender::Instance();
    if (flowId_ == kFlowZone) {
        m_fExitCountdown = 5.0f;
        if (sender) sent = sender->SendLeaveZone();
    } else {
        m_fExitCountdown = 0.0f;
        if (sender) sent = sender->SendExitAsk();
        m_nExitRequestTime = plat::TimeGetTime();
        QelLogPrintf(u"[Request to exit] : %u", m_nExitRequestTime);
    }

    m_bGameState = 0;
    m_bGameState2 = 0;
    m_bKeepAlive = 0;
    m_nGameStateValue = 0;
    m_bLogout = 0;

    if (QelUserData* userData = QelUserData::Instance(); userData && userData->SaveUserData())
        QelLogPrintf(u"UserData file save..");
    if (QelGameOption* options = QelGameOption::Instance(); options && options->SaveGameOption())
        QelLogPrintf(u"GameOption file save..");

    // Without a request on its way nothing would ever end the game.
    if (!sent) ClearGame();
}

MoString QelGame::GetStringLocalData(const char* key, bool serverLanguage) const {
    if (!excelData_) return MoString();
    const QelClientProperty* properties = QelClientProperty::Instance();
    int32_t language = 0;
    if (properties) language = serverLanguage ? properties->serverLanguage : properties->textLanguage;
    return excelData_->GetStringLocalData(key, language);
}
