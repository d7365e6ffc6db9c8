// The client as a process: the demo folder run end to end on the headless window system, the
// handshake ending the process before any window, the crash-report mode first of all, and
// (through the entry's probe) the crash handler around the entry, the worker threads' hook,
// the loop's exception filter and a start-up that ends in a MoException.
#include <gtest/gtest.h>

#include <filesystem>

#include "demobuild/DemoBuild.h"
#include "engine/core/EngineTestSupport.h"
#include "platform/fs/FsTestSupport.h"
#include "support/ChildProcess.h"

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
    testsupport::ChildResult Run(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& closeMs = "300") {
        testsupport::ChildProcess child;
        testsupport::ChildProcess::Options o;
        o.workDir = dir.Root();
        o.env["QEL_WINDOW_BACKEND"] = "headless";
        o.env["QEL_RENDER_BACKEND"] = "recording";
        o.env["QEL_HEADLESS_CLOSE_MS"] = closeMs;
        o.env["QEL_SOUND_OUTPUT"] = "none";
        o.env["QEL_WINDOW_REGISTRY"] = dir.NativeString("registry");
        o.outFile = dir.Native("stdout.txt");
        o.errFile = dir.Native("stderr.txt");
        std::vector<std::string> argv{(testsupport::ProgramFolder() / program).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_TRUE(child.Start(argv, o));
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
    const testsupport::ChildResult r = Run("client", {kToken});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dir.ReadFile("ClientPatcherLog.txt"), LogBytes(u"[CheckUpdater] 게임을 시작합니다"));
    const std::string banner(67, '=');
    EXPECT_TRUE(InOrder(GameLog(), {
                                       "[QelGame::Initialize]",
                                       "[QelGame::SetDataPath]",
                                       banner,
                                       "[QelGameDirectMgr::__GetExtSceneMgr] QelExtSceneMgr has not been created yet",
                                       "[QelGameDirectMgr::Init] DT_VOLUME_FADER Create Failed",
                                       "Game Initializing succeeded.",
                                       "== QelApp Continued ==",
                                       "**************[QelGame::SetNextGameFlow] new QEL_INTRO**************",
                                       // The language step asks for its movie; the world has no loader.
                                       "[QelWorld::LoadFlash] m_pGfxLoader is NULL",
                                       "##############[QelGame::ClearGame Start (logout 0, gotolobby 0, call depth "
                                       "0)!!]##############",
                                       "##############[QelGame::ClearGame End!!]##############",
                                       "[QelGame::Clear]",
                                       "================== Exit Game ==================",
                                   }));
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
    const testsupport::ChildResult r = Run("entryprobe", {"worker-throws"}, "1000");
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
