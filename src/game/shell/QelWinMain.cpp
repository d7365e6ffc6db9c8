/*
 * Runs the client process from its arguments to its exit status. QelClientMain picks the
 * crash-report mode or wWinMain, which builds the program-wide objects, runs the updater handshake
 * with its log open, sets a 32-bit desktop, makes the window and game, runs the message loop and
 * deletes everything in a fixed order. The handshake decides from the command line whether the
 * game starts, the updater is replaced by its waiting new copy, or the updater is launched and the
 * process ends.
 */
#include "game/shell/QelWinMain.h"

#include <optional>

#include "common/crash/QelCrashHandler.h"
#include "common/crash/QelCrashReport.h"
#include "common/file/MoStreamUtil.h"
#include "common/log/QelLog.h"
#include "common/network/QeIoBase.h"
#include "common/util/MoException.h"
#include "common/vdisk/MoVDFile.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelRscMgr.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "game/options/QelUserData.h"
#include "game/shell/MoExceptionReportText.h"
#include "game/shell/ProcessConstants.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelExitCode.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelMainWindow.h"
#include "game/shell/QelStringResource.h"
#include "game/shell/QelZoneLoadControl.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Module.h"
#include "platform/process/Process.h"
#include "platform/process/ShellExecute.h"
#include "platform/sound/SoundDevices.h"
#include "platform/sys/Locale.h"
#include "platform/time/Clock.h"
#include "platform/time/TimerPeriod.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace {

// Owned by OpenUpdaterLog and CloseUpdaterLog; while it is null every UpdaterLog call writes
// nothing.
plat::File* g_updaterLog = nullptr;

constexpr char16_t kStartGame[] = u"[CheckUpdater] 게임을 시작합니다";
constexpr char16_t kCheckVersion[] = u"[CheckUpdater] Updater의 버전을 체크합니다";
constexpr char16_t kDeletedOld[] = u"[CheckUpdater] 기존 업데이터를 삭제합니다";
constexpr char16_t kUpgraded[] = u"[CheckUpdater] 업데이터를 버전업 하였습니다";
constexpr char16_t kLaunched[] = u"[CheckUpdater] 업데이터를 실행합니다";
constexpr char16_t kRestarting[] = u"[CheckUpdater] Updater를 재 시작 합니다.";
constexpr char16_t kCheckInstalled[] = u"[CheckUpdater] 업데이터가 설치 되어 있는지 합니다";
constexpr char16_t kLaunchedFirst[] = u"[CheckUpdater] 일단 업데이터를 실행합니다";
constexpr char16_t kDeleteFailed[] = u"[CheckUpdater] Failed to delete LorvaneUpdater.exe";
constexpr char16_t kMoveFailed[] = u"[CheckUpdater] Failed to move _LorvaneUpdater.exe";

constexpr char kDeveloperLibrary[] = "GetQelDriverVerInfo";
constexpr char kDeveloperVersion[] = "5.2.6.8";

// Empty when no client properties exist, so the updater paths are then the bare file names.
MoString BaseFolder() {
    const QelClientProperty* properties = QelClientProperty::Instance();
    return properties ? properties->GetBaseFolder() : MoString();
}

// A file exists when it opens for binary reading.
bool FileOpens(const MoString& path) {
    plat::File file;
    if (!file.Open(path, "rb")) return false;
    file.Close();
    return true;
}

// While the updater's window is open (it may still hold its files), wait.
void WaitForUpdater() {
    while (plat::FindWindowW(nullptr, kUpdaterWindowTitle)) plat::Sleep(1);
}

void LaunchUpdater(const MoString& path) {
    plat::ShellExecuteW(nullptr, u"open", path.c_str(), nullptr, nullptr, plat::SW_SHOWNORMAL);
}

// Retries every millisecond while the closing updater still holds its files, for at most
// kUpdaterRetryLimitMs; a file that stays locked for good must not hold the process forever.
template <class Try>
bool Retry(Try attempt) {
    // The limit is checked only after a failed try; the unsigned difference of the readings stays
    // right across a clock wrap.
    const uint32_t start = plat::TimeGetTime();
    while (!attempt()) {
        if (plat::TimeGetTime() - start >= kUpdaterRetryLimitMs) return false;
        plat::Sleep(1);
    }
    return true;
}

bool DeveloperLibraryAnswers() {
    // Freed again before returning, whatever the answer, so the probe keeps no library loaded.
    plat::HMODULE module = plat::LoadLibraryW(u"QelDriver.dll");
    if (!module) return false;
    bool developer = false;
    using VersionInfo = const char* (*)();
    if (auto info = reinterpret_cast<VersionInfo>(plat::GetProcAddress(module, kDeveloperLibrary))) {
        const char* version = info();
        // A null answer counts as no developer; substr(0, 7) of a shorter version yields the whole
        // string, which cannot equal the seven-character constant.
        developer = version && std::string_view(version).substr(0, 7) == kDeveloperVersion;
    }
    plat::FreeLibrary(module);
    return developer;
}

// Counts one entry per call and answers true so the enumeration goes through the whole list.
bool CountDevice(const plat::SoundDeviceGuid*, const char16_t*, const char16_t*, void* context) {
    ++*static_cast<int*>(context);
    return true;
}

// The objects the entry owns, deleted in the shutdown tail's order.
struct EntryObjects {
    QelStringResource* strings = nullptr;
    QelClientProperty* properties = nullptr;
    QelUserData* userData = nullptr;
    QelGameOption* options = nullptr;
};

}  // namespace

// ---- Updater log -------------------------------------------------------------------------

bool OpenUpdaterLog() {
    // Closing first means a second open never leaks the earlier file; after a failed open the log
    // stays closed.
    CloseUpdaterLog();
    auto* file = new plat::File;
    if (!file->Open(kUpdaterLogName, "wt")) {
        delete file;
        return false;
    }
    g_updaterLog = file;
    return true;
}

void CloseUpdaterLog() {
    if (!g_updaterLog) return;
    g_updaterLog->Close();
    delete g_updaterLog;
    g_updaterLog = nullptr;
}

void UpdaterLog(const MoString& line) {
    if (g_updaterLog) g_updaterLog->Write(line.data(), sizeof(char16_t), line.size());
}

// ---- The handshake -----------------------------------------------------------------------

bool CheckUpdater(const MoString& commandLine, bool* gaveUp) {
    // Cleared first, so every return other than the two failed retries reports that nothing stayed
    // locked.
    if (gaveUp) *gaveUp = false;
    const MoString updater = BaseFolder() + kUpdaterName;
    const MoString newUpdater = BaseFolder() + kNewUpdaterName;
    // Looked at before the command line, so a waiting new copy alone leads to the replacement even
    // without the change word.
    const bool newCopy = FileOpens(newUpdater);

    // The launch token is tested first: a waiting new copy never keeps the game from
    // starting.
    if (commandLine == kLaunchToken) {
        UpdaterLog(kStartGame);
        return true;
    }
    if (newCopy || commandLine == kChangeUpdaterWord) {
        UpdaterLog(kCheckVersion);
        // The change word with no new copy present starts the game instead.
        if (!FileOpens(newUpdater)) {
            UpdaterLog(kStartGame);
            return true;
        }
        WaitForUpdater();
        // An old updater that cannot be deleted within the limit leaves the new copy untouched,
        // and the entry ends with the failing status.
        if (!Retry([&] { return plat::DeleteFile(updater); })) {
            UpdaterLog(kDeleteFailed);
            if (gaveUp) *gaveUp = true;
            return false;
        }
        UpdaterLog(kDeletedOld);
        if (!Retry([&] { return plat::MoveFile(newUpdater, updater); })) {
            // The new copy stays for the next start.
            UpdaterLog(kMoveFailed);
            if (gaveUp) *gaveUp = true;
            return false;
        }
        UpdaterLog(kUpgraded);
        // After the swap the new updater is started and this process ends without starting the
        // game.
        LaunchUpdater(updater);
        UpdaterLog(kLaunched);
        return false;
    }
    if (commandLine == kRestartUpdaterWord) {
        UpdaterLog(kRestarting);
        // Waits only when the updater file exists; the launch is tried either way.
        if (FileOpens(updater)) WaitForUpdater();
        LaunchUpdater(updater);
        UpdaterLog(kLaunched);
        return false;
    }
    UpdaterLog(kCheckInstalled);
    if (FileOpens(updater)) {
        LaunchUpdater(updater);
        UpdaterLog(kLaunchedFirst);
        return false;
    }
    // Without an installed updater only a developer machine starts the game; otherwise the entry
    // ends with the normal status, since gaveUp stays false.
    if (!IsDeveloperMode()) return false;
    UpdaterLog(kStartGame);
    return true;
}

bool IsDeveloperMode() { return DeveloperLibraryAnswers(); }

int CheckSoundDevices() {
    int entries = 0;
    // A failed enumeration counts as no device. The primary driver plus one device gives 2 entries
    // and the answer 2; the primary alone gives 0.
    if (plat::DirectSoundEnumerateW(CountDevice, &entries) != plat::DS_OK) return 0;
    return entries > 1 ? 2 : 0;
}

void VGameLogPrintf(const char16_t* format, std::span<const plat::FormatArg> args) {
    static char16_t buffer[256];
    // The buffer is shared by every call; clearing it and forcing the last unit to zero keep a cut
    // message terminated.
    std::fill(std::begin(buffer), std::end(buffer), u'\0');
    plat::VFormatW(buffer, 256, format, args);
    buffer[255] = 0;
    QelLogWrite(MainLogHolder(), MoString(buffer));
}

// ---- The entry ---------------------------------------------------------------------------

int QelClientMain(const std::vector<std::string>& arguments) {
    // The crash-report mode comes first, before anything else reads the command line.
    if (std::optional<QelCrashReportRequest> request = ParseCrashReportCommandLine(arguments)) {
        QelCrashReportSettings settings;
        settings.versionText = kVersionString;
        return RunCrashReport(*request, settings);
    }
    // The arguments are joined into one command line, which the handshake compares as a whole with
    // each of its words.
    return wWinMain(0, 0, plat::JoinCommandLine(arguments), plat::SW_SHOWNORMAL);
}

int wWinMain(uintptr_t instance, uintptr_t, const std::u16string& commandLine, int showCommand) {
    // A 1 ms timer resolution lets the 1 ms sleeps and the 10 ms tick come closer to their length.
    plat::timeBeginPeriod(1);
    // Heap tuning has no counterpart here, and other processes' working sets are left alone.
    QelCrashHandler crashHandler;
    EntryObjects objects;
    objects.strings = new QelStringResource;
    ProgramSwitches& switches = GetProgramSwitches();
    // Reset before the sound check and the developer probe write into the switches.
    switches.Reset();

    OpenUpdaterLog();
    if (CheckSoundDevices() == 0) switches.soundAvailable = false;
    // Archive entries are read through the pooled stream buffers, never mapped.
    MoVDFile::SetIndexCacheEnabled(true);
    MoStreamUtil::SetPooling(true);
    g_bVDiskOnly = true;

    switches.developerProbePassed = IsDeveloperMode();
    objects.properties = new QelClientProperty;
    objects.properties->Load();
    // An empty name selects the user's default locale for the C runtime, as with setlocale.
    plat::SetCrtLocale(u"");
    objects.userData = new QelUserData;

    bool gaveUp = false;
    // Only the objects made so far are deleted; the options do not exist yet. The failing status
    // comes only when the updater's files stayed locked.
    if (!CheckUpdater(commandLine, &gaveUp)) {
        delete objects.properties;
        delete objects.userData;
        delete objects.strings;
        CloseUpdaterLog();
        return gaveUp ? kQelExitFailure : kQelExitNormal;
    }
    CloseUpdaterLog();

    // The window system answers the screen's depth and makes the window.
    const bool windowSystemStarted = plat::ActiveWindowBackend() == plat::WindowBackendKind::None &&
                                     plat::StartWindowSystem(plat::WindowBackendKind::Auto);
    bool depthChanged = false;
    {
        const plat::HDC screen = plat::GetDC(nullptr);
        // A desktop not at 32 bits per pixel is switched for this session; depthChanged lets the
        // start-up failure and the teardown restore the registered mode with a null mode.
        if (plat::GetDeviceCaps(screen, plat::BITSPIXEL) != 32) {
            const plat::DEVMODEW mode{plat::DM_BITSPERPEL, 32, 0, 0, 0};
            plat::ChangeDisplaySettingsW(&mode, plat::CDS_FULLSCREEN);
            depthChanged = true;
        }
        plat::ReleaseDC(nullptr, screen);
    }

    objects.options = new QelGameOption;
    // Only when the options did not load, so a saved language is never overridden.
    if (!objects.options->LoadGameOption() && objects.properties->edition == 2) objects.options->language = 5;
    // The large splash shows while the data path has no "_cachedir" yet.
    SetLargeSplash(!plat::FileExists(objects.properties->GetDataPath() + u"_cachedir"));

    RegisterMainWindowClass(instance);
    CreateMainWindow(instance, showCommand);
    HideImeWindows(true);
    // Read only after CreateMainWindow, which makes the game object.
    QelGame* game = QelGame::Instance();
    game->m_bHdrEnabled = objects.options->hdr != 0;

    bool startupFailed = false;
    // A MoException here clears the game, shows its report and restores the desktop at once, yet
    // the message loop still runs; the failure only sets the exit status afterwards.
    try {
        game->Initialize();
        game->SetNextGameFlow(QelGame::kFlowIntro);
    } catch (const MoException& e) {
        game->ClearGame();
        plat::MessageBoxW(MoExceptionReportText(e), u"Cadmor Exception", plat::kMbTaskModal);
        if (depthChanged) plat::ChangeDisplaySettingsW(nullptr, 0);
        startupFailed = true;
    }

    // The engine's worker threads hand their exceptions to the crash handler.
    SetQelExceptionFilterHook(&QelCrashHandler::UnhandledExceptionEntry);
    SetQelPostExceptionHook(nullptr);
    if (QelRender* render = QelRender::GetInstance()) {
        render->SetFrameRateShown(false);
        if (IsDeveloperMode()) render->m_bDeveloper = 1;
    }
    SetLargeSplash(false);

    int status = RunMessageLoop();
    // A start-up failure replaces the loop's status, even its 0.
    if (startupFailed) status = kQelExitFailure;

    if (depthChanged) {
        QelLogPrintf(u"Quellar::Recovery set to force the mode!!");
        plat::ChangeDisplaySettingsW(nullptr, 0);
    }
    // Network I/O is shut down before the game and the zone-load control are deleted; the window
    // is forgotten before the options, properties, strings and user data go, in that order.
    QeIoBase::Shutdown();
    plat::Sleep(200);
    delete QelGame::Instance();
    delete QelZoneLoadControl::Instance();
    ForgetMainWindow();
    delete objects.options;
    delete objects.properties;
    delete objects.strings;
    delete objects.userData;
    // Cleared only after every object is gone, so a failure during the teardown still reaches the
    // crash handler.
    SetQelExceptionFilterHook(nullptr);
    if (windowSystemStarted) plat::StopWindowSystem();
    return status;
}
