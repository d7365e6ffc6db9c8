// The client as a process: the demo folder run end to end on the headless window system, the
// handshake ending the process before any window, the crash-report mode first of all, and
// (through the entry's probe) the crash handler around the entry, the worker threads' hook,
// the loop's exception filter and a start-up that ends in a MoException.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>

#include "demobuild/DemoBuild.h"
#include "engine/core/EngineTestSupport.h"
#include "platform/fs/FsTestSupport.h"
#include "support/ChildProcess.h"
#include "support/Poll.h"

namespace {

namespace fs = std::filesystem;

const std::string kToken = "\xC3\x99\xC3\xB2\xC3\x88}\xC3\x86\xC3\x9C\xC3\x9FQ";

std::string LogBytes(const std::u16string& line) {
    std::string bytes;
    for (char16_t c : line) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

using enginetest::InOrder;

class ClientProcess : public ::testing::Test {
protected:
    ClientProcess() {
        std::string error;
        EXPECT_TRUE(demobuild::WriteDemoClient(dir.Root().string(), error)) << error;
    }
    // Starts the program on the headless window system, with nothing that closes its window
    // after a time: a fixed time a busy machine could beat. An input script, when given, plays
    // the player's events on the window.
    void Start(testsupport::ChildProcess& child, const std::string& program, const std::vector<std::string>& args,
               const std::string& inputFile = "") {
        testsupport::ChildProcess::Options o;
        o.workDir = dir.Root();
        if (!inputFile.empty()) o.env["QEL_HEADLESS_INPUT"] = inputFile;
        o.env["QEL_WINDOW_BACKEND"] = "headless";
        o.env["QEL_RENDER_BACKEND"] = "recording";
        o.env["QEL_SOUND_OUTPUT"] = "none";
        o.env["QEL_WINDOW_REGISTRY"] = dir.NativeString("registry");
        o.outFile = dir.Native("stdout.txt");
        o.errFile = dir.Native("stderr.txt");
        std::vector<std::string> argv{(testsupport::ProgramFolder() / program).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_TRUE(child.Start(argv, o));
    }
    // A run that ends by itself: the handshake's end, a failed start-up, or the probe, which
    // closes its window once its step is done.
    testsupport::ChildResult Run(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& inputFile = "") {
        testsupport::ChildProcess child;
        Start(child, program, args, inputFile);
        testsupport::ChildResult r = child.Wait(60000);
        EXPECT_FALSE(r.timedOut);
        return r;
    }
    // A run of the game that waits on the player for ever: once its log holds the line, the
    // session is ended from outside, as a desktop's log-off would end it.
    testsupport::ChildResult RunUntilLogged(const std::string& line, const std::string& inputFile = "") {
        testsupport::ChildProcess child;
        Start(child, "client", {kToken}, inputFile);
        EXPECT_TRUE(testsupport::PollUntil([&] {
            const std::vector<std::string> log = GameLog();
            return std::find(log.begin(), log.end(), line) != log.end();
        })) << "never logged: " << line;
        EXPECT_EQ(::kill(child.Pid(), SIGTERM), 0);
        testsupport::ChildResult r = child.Wait(60000);
        EXPECT_FALSE(r.timedOut);
        return r;
    }
    std::vector<std::string> GameLog() const { return enginetest::LogMessages(dir.ReadFile("Data/QelGame.log")); }
    size_t Reports() const {
        const std::string ran = dir.ReadFile("report-ran");
        return size_t(std::count(ran.begin(), ran.end(), '\n'));
    }

    fstest::TempDir dir;
};

TEST_F(ClientProcess, TheLaunchTokenStartsTheGameWhichRunsAndEndsAtTheClose) {
    // The language step shows its movie and waits for the player.
    const testsupport::ChildResult r = RunUntilLogged("Flash[.\\FlashUI\\selectedlanguage.swf] _1024,_768... Load OK\n");
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dir.ReadFile("ClientPatcherLog.txt"), LogBytes(u"[CheckUpdater] 게임을 시작합니다"));
    const std::string banner(67, '=');
    EXPECT_TRUE(InOrder(GameLog(), {
                                       "[QelGame::Initialize]",
                                       "[QelGame::SetDataPath]",
                                       banner,
                                       "Game Initializing succeeded.",
                                       "== QelApp Continued ==",
                                       "**************[QelGame::SetNextGameFlow] new QEL_INTRO**************",
                                       // The language step shows its movie and waits for the player.
                                       "Flash[.\\FlashUI\\selectedlanguage.swf] _1024,_768... Load OK\n",
                                       "WM_QUERYENDSESSION: 0",
                                       "##############[QelGame::ClearGame Start (logout 0, gotolobby 0, call depth "
                                       "0)!!]##############",
                                       "##############[QelGame::ClearGame End!!]##############",
                                       "[QelGame::Clear]",
                                       "================== Exit Game ==================",
                                   }));
}

TEST_F(ClientProcess, TheMoviePlayersSystemGivesTheRenderDeviceItsMovieRenderer) {
    const testsupport::ChildResult r =
        RunUntilLogged("Flash[.\\FlashUI\\selectedlanguage.swf] _1024,_768... Load OK\n");
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> log = GameLog();
    EXPECT_TRUE(InOrder(log, {"m_pGfxRenderer->SetDependentVideoMode() OK", "Game Initializing succeeded."}));
    EXPECT_EQ(std::count(log.begin(), log.end(), "Load Event Strings"), 0) << "no language was chosen";
}

TEST_F(ClientProcess, AScriptedClickOnEnglishChoosesTheLanguageAndShowsTheLogos) {
    const demobuild::DemoLanguageButton& english = demobuild::DemoLanguageButtonOf(2);
    dir.MakeFile("input.txt", "# the English button\n1500 click " + std::to_string(english.CenterX()) + " " +
                                  std::to_string(english.CenterY()) + "\n");
    const testsupport::ChildResult r = RunUntilLogged("Flash[.\\FlashUI\\IntroCompanyLogo.swf] _1024,_768... Load OK\n",
                                                       dir.NativeString("input.txt"));
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> log = GameLog();
    EXPECT_TRUE(InOrder(log, {"Flash[.\\FlashUI\\selectedlanguage.swf] _1024,_768... Load OK\n", "Load Event Strings",
                              "Success to load Event Strings",
                              "Flash[.\\FlashUI\\IntroCompanyLogo.swf] _1024,_768... Load OK\n",
                              "##############[QelGame::ClearGame End!!]##############", "================== Exit Game =================="}));
    for (const std::string& line : log) EXPECT_EQ(line.find("(!) flash loading failed"), std::string::npos) << line;
}

TEST_F(ClientProcess, AnInputScriptThatCannotBeReadEndsTheProcess) {
    dir.MakeFile("input.txt", "100 move 5 5\n200 wiggle 1 2\n");
    const testsupport::ChildResult r = Run("client", {kToken}, dir.NativeString("input.txt"));
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("input.txt:2: unknown event \"wiggle\""), std::string::npos) << r.err;
}

TEST_F(ClientProcess, WithoutTheTokenOrAnUpdaterTheClientEndsBeforeAnyWindow) {
    const testsupport::ChildResult r = Run("client", {});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(dir.ReadFile("ClientPatcherLog.txt"), LogBytes(u"[CheckUpdater] 업데이터가 설치 되어 있는지 합니다"));
    EXPECT_FALSE(dir.Exists("Data/QelGame.log"));
    EXPECT_FALSE(dir.Exists("registry") && !fs::is_empty(dir.Native("registry"))) << "no window was made";
}

TEST_F(ClientProcess, TheCrashReportModeComesBeforeTheHandshake) {
    const testsupport::ChildResult r = Run("client", {"--crash-report", "missing.dmp", "1", "", "--", kToken});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 2) << "no dump to report";
    EXPECT_FALSE(dir.Exists("ClientPatcherLog.txt"));
}

TEST_F(ClientProcess, AStartUpThatEndsInAMoExceptionShowsItsReportAndFails) {
    const testsupport::ChildResult r = Run("entryprobe", {"throw-at-start", "--desktop-depth", "16"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitCode, 1);
    // The box, shown without a display, is written to standard error.
    EXPECT_NE(r.err.find("Cadmor Exception"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("entryprobe start-up failure"), std::string::npos) << r.err;
    // The 16-bit desktop was changed and restored, after the exception too.
    EXPECT_NE(r.out.find("depth changes: 32 0 0"), std::string::npos) << r.out;
    EXPECT_TRUE(InOrder(GameLog(), {"##############[QelGame::ClearGame Start (logout 0, gotolobby 0, call depth "
                                    "0)!!]##############",
                                    "Quellar::Recovery set to force the mode!!"}));
}

TEST_F(ClientProcess, TheCrashHandlerLivesThroughTheEntryAndIsDisarmedOnlyByTheQuit) {
    const testsupport::ChildResult r = Run("entryprobe", {"check-handler"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "handler during the loop: yes\narmed after a logout: yes\narmed after quitting: no\n"
              "handler after the entry: no\n");
}

TEST_F(ClientProcess, AWorkerThreadsExceptionIsReportedOnceAndTheGameGoesOn) {
    const testsupport::ChildResult r = Run("entryprobe", {"worker-throws"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Reports(), 1u);
}

TEST_F(ClientProcess, AnExceptionLeavingAFrameIsReportedAndTheProcessFails) {
    const testsupport::ChildResult r = Run("entryprobe", {"frame-throws"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Reports(), 1u);
    // The report closed the game log for its copy: the lines before it are there.
    EXPECT_TRUE(InOrder(GameLog(), {"**************[QelGame::SetNextGameFlow] new QEL_INTRO**************"}));
}

}  // namespace
