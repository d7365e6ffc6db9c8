/*
 * Runs the client's real process entry with a test flow in the intro's slot. RunEntryProbe checks
 * the command line, stores the mode in g_mode and registers MakeProbeFlow as the intro flow's
 * factory before calling wWinMain with the launch token. On its first Update the flow does what
 * the mode asks: it throws, runs a worker thread that throws, or prints the crash handler's state
 * around a logout's clear. It then closes the main window so that the loop ends. A crash-report
 * command line goes to RunReport instead. With the 16-bit option the probe starts the headless
 * system itself and prints the depth changes afterwards.
 */
#include "entryprobe/EntryProbe.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "common/crash/QelCrashHandler.h"
#include "common/crash/QelCrashReport.h"
#include "common/util/MoException.h"
#include "engine/loading/QelThreadControl.h"
#include "game/shell/ProcessConstants.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelGameFlow.h"
#include "game/shell/QelMainWindow.h"
#include "game/shell/QelWinMain.h"
#include "platform/window/Dialog.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/WinMessages.h"

namespace entryprobe {
namespace {

// Set once in RunEntryProbe before the entry runs; the factory, the flow and its destructor all
// branch on it.
std::string g_mode;

// An engine worker thread whose body throws.
class ThrowingWorker : public QelThreadControl {
public:
    uint32_t Execute() override { throw std::runtime_error("entryprobe worker"); }
};

// The flow in the intro's place: does on its first tick what the mode asks.
class ProbeFlow : public QelGameFlow {
public:
    // The destructor is where check-handler reports whether the handler is still armed once the
    // run has quit. worker_ is still null in every other mode.
    ~ProbeFlow() override {
        delete worker_;
        if (g_mode == "check-handler") {
            std::printf("armed after quitting: %s\n", QelCrashHandler::State() == QelCrashHandler::kArmed ? "yes" : "no");
            std::fflush(stdout);
        }
    }
    bool Enter() override { return true; }
    void Leave() override {}
    void RenderStep() override {}
    bool OnWindowMessage(plat::HWND, uint32_t, plat::WPARAM, plat::LPARAM) override { return false; }
    void Update() override {
        // Update runs every frame; ticked_ makes the mode's work and the close happen only once.
        if (ticked_) return;
        ticked_ = true;
        FirstTick();
        // The step is done: the run ends as the close button would end it, however long the
        // machine took to get here.
        plat::headless::Close(GetMainWindow());
    }

private:
    void FirstTick() {
        if (g_mode == "frame-throws") throw std::runtime_error("entryprobe frame");
        if (g_mode == "worker-throws") {
            worker_ = new ThrowingWorker;
            // WaitForThread blocks until the throwing body has ended, so the worker's exception
            // has been dealt with before the window is closed.
            worker_->CreateThread(u"EntryProbeWorker");
            worker_->WaitForThread();
        }
        if (g_mode == "check-handler") {
            std::printf("handler during the loop: %s\n", QelCrashHandler::Instance() ? "yes" : "no");
            // A logout's clear keeps the handler armed; the quit at the close disarms it.
            QelGame* game = QelGame::Instance();
            // Both flags are set as a logout sets them, so that ClearGame runs as a logout's
            // clear.
            game->m_bLogout = 1;
            game->m_bGotoCharList = 1;
            game->ClearGame();
            std::printf("armed after a logout: %s\n", QelCrashHandler::State() == QelCrashHandler::kArmed ? "yes" : "no");
            std::fflush(stdout);
        }
    }

    bool ticked_ = false;
    ThrowingWorker* worker_ = nullptr;
};

QelGameFlow* MakeProbeFlow() {
    if (g_mode == "throw-at-start")
        throw MoException(7, u"entryprobe start-up failure", u"EntryProbe::MakeProbeFlow", u"EntryProbe.cpp", 12);
    return new ProbeFlow;
}

int RunReport(const QelCrashReportRequest& request) {
    // Append mode adds one line per report run, so a test can count the runs.
    std::ofstream("report-ran", std::ios::app) << "report\n";
    // Scripts IDCANCEL as the answer to the report's dialog, so the report finishes without anyone
    // clicking.
    plat::headless::ScriptDialog(u"", plat::IDCANCEL);
    QelCrashReportSettings settings;
    settings.versionText = kVersionString;
    return RunCrashReport(request, settings);
}

}  // namespace

int RunEntryProbe(const std::vector<std::string>& args) {
    // A crash-report command line is checked first, so report runs need no mode.
    if (std::optional<QelCrashReportRequest> request = ParseCrashReportCommandLine(args)) return RunReport(*request);
    static const char* const kModes[] = {"throw-at-start", "worker-throws", "frame-throws", "check-handler"};
    static const char kUsage[] =
        "usage: entryprobe throw-at-start|worker-throws|frame-throws|check-handler [--desktop-depth 16]\n"
        "exit codes: the process entry's, 3 bad command line\n";
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The option is accepted only as these exact words after the mode, e.g. {"frame-throws",
    // "--desktop-depth", "16"}.
    const bool depth16 = args.size() == 3 && args[1] == "--desktop-depth" && args[2] == "16";
    // args.empty() is tested first so that args[0] is never read from an empty list. For example,
    // {"check-handler", "x"} has two arguments without the option, so it gets the usage text and
    // 3.
    if (args.empty() || (args.size() != 1 && !depth16) ||
        std::find(std::begin(kModes), std::end(kModes), args[0]) == std::end(kModes)) {
        std::fputs(kUsage, stderr);
        return 3;
    }
    g_mode = args[0];
    // A 16-bit desktop: the window system is started here, so the entry finds it running.
    if (depth16) {
        plat::StartWindowSystem(plat::WindowBackendKind::Headless);
        plat::headless::SetDesktopDepth(16);
    }
    // Registered before the entry, so the intro slot gets a ProbeFlow, or the throw in
    // throw-at-start.
    QelGame::SetFlowEntry(QelGame::kFlowIntro, {MakeProbeFlow, nullptr});
    const int status = wWinMain(0, 0, kLaunchToken, plat::SW_SHOWNORMAL);
    if (g_mode == "check-handler")
        std::printf("handler after the entry: %s\n", QelCrashHandler::Instance() ? "yes" : "no");
    if (depth16) {
        std::printf("depth changes:");
        for (uint32_t bits : plat::headless::DepthChanges()) std::printf(" %u", bits);
        std::printf("\n");
        // Stopped only here, because only in this case did the probe start the system.
        plat::StopWindowSystem();
    }
    return status;
}

}  // namespace entryprobe
