// The process entry's services: the updater handshake, the developer probe, the sound-device
// check, the game-log print and the string resources.
#include "game/shell/QelWinMain.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/crash/ErrorReportDialog.h"
#include "common/file/LogCapture.h"
#include "game/options/QelClientProperty.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelStringResource.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/sound/SoundDevices.h"
#include "platform/time/Clock.h"
#include "support/ChildProcess.h"
#include "support/Poll.h"

namespace {

namespace fs = std::filesystem;

// These are the exact lines the handshake writes to its log, in the order it writes them, compared
// byte for byte through LogBytes.
const std::u16string kStart = u"[CheckUpdater] 게임을 시작합니다";
const std::u16string kCheckVersion = u"[CheckUpdater] Updater의 버전을 체크합니다";
const std::u16string kDeleted = u"[CheckUpdater] 기존 업데이터를 삭제합니다";
const std::u16string kUpgraded = u"[CheckUpdater] 업데이터를 버전업 하였습니다";
const std::u16string kLaunched = u"[CheckUpdater] 업데이터를 실행합니다";
const std::u16string kRestarting = u"[CheckUpdater] Updater를 재 시작 합니다.";
const std::u16string kCheckInstalled = u"[CheckUpdater] 업데이터가 설치 되어 있는지 합니다";
const std::u16string kLaunchedFirst = u"[CheckUpdater] 일단 업데이터를 실행합니다";

// The updater log's bytes: each line's UTF-16 code units, little-endian, back to back.
std::string LogBytes(const std::vector<std::u16string>& lines) {
    std::string bytes;
    for (const std::u16string& line : lines)
        for (char16_t c : line) {
            // Low byte first, then high byte: u'A' (0x0041) becomes the two bytes 0x41 0x00.
            bytes += char(c & 0xFF);
            bytes += char(c >> 8);
        }
    return bytes;
}

// A client folder with its properties, the current folder of the test. The updaters are
// small programs that leave a line in "updater-ran": the old one "old", the new copy "new".
class Handshake : public ::testing::Test {
protected:
    // The constructor body runs after `inside` has set the current folder, so the properties load
    // from the test folder, and the reset drops switches left by earlier tests.
    Handshake() {
        properties.Load();
        GetProgramSwitches().Reset();
    }
    void MakeUpdater(const std::string& name, const std::string& word) {
        // A shell script that appends its word to "updater-ran".
        dir.MakeFile(name, "#!/bin/sh\necho " + word + " >> updater-ran\n");
        // Without execute permission the script could not be started as an updater.
        fs::permissions(dir.Native(name), fs::perms::owner_all);
    }
    void MakeDeveloperLibrary(const std::string& variant, const std::string& name = "QelDriver.dll") {
        // A prebuilt library variant is copied under the name the probe looks for.
        fs::copy_file(testsupport::ProgramFolder() / ("libqeldriver_" + variant + ".so"), dir.Native(name));
    }
    // The log is closed before returning, so its file is complete when the test reads it.
    bool Run(const std::u16string& commandLine, bool* gaveUp = nullptr) {
        EXPECT_TRUE(OpenUpdaterLog());
        const bool start = CheckUpdater(commandLine, gaveUp);
        CloseUpdaterLog();
        return start;
    }
    // What the started updaters wrote once it holds `piece` (they run on their own: waited
    // for, in real time).
    std::string Ran(const std::string& piece) const {
        // Waits in real time for the detached updater to write, then returns whatever the file
        // holds.
        testsupport::PollUntil([&] { return dir.ReadFile("updater-ran").find(piece) != std::string::npos; });
        return dir.ReadFile("updater-ran");
    }

    // `dir` is declared first because the guard needs its root in order to enter it.
    fstest::TempDir dir;
    fstest::CurrentDirGuard inside{dir.Root()};
    QelClientProperty properties;
};

TEST_F(Handshake, EachCommandLineAndFileSetTakesItsBranch) {
    struct Case {
        std::u16string commandLine;
        bool newCopy;
        bool updater;
        bool developer;
        bool start;
        std::vector<std::u16string> log;
        std::string ran;     // what the started updater wrote
        bool newCopyLeft;    // "_LorvaneUpdater.exe" still there
    };
    // The fields are command line, new copy present, old updater present, developer library
    // present, game starts, log lines, what ran, and new copy left. Notable cases: the launch
    // token starts the game and leaves the new copy in place. Whenever a new copy exists and the
    // command line is CHANGE_UPDATER or empty, the old updater is replaced and the new one
    // launched. RESTART_UPDATER launches the old updater. The lowercase form is not recognised and
    // takes the default branch. Only the developer library lets an empty setup start the game.
    const Case cases[] = {
        {kLaunchToken, true, true, false, true, {kStart}, "", true},
        {kLaunchToken, false, false, false, true, {kStart}, "", false},
        {u"CHANGE_UPDATER", false, true, false, true, {kCheckVersion, kStart}, "", false},
        {u"CHANGE_UPDATER", true, true, false, false, {kCheckVersion, kDeleted, kUpgraded, kLaunched}, "new\n", false},
        {u"", true, true, false, false, {kCheckVersion, kDeleted, kUpgraded, kLaunched}, "new\n", false},
        {u"RESTART_UPDATER", false, true, false, false, {kRestarting, kLaunched}, "old\n", false},
        {u"RESTART_UPDATER", false, false, false, false, {kRestarting, kLaunched}, "", false},
        {u"", false, true, false, false, {kCheckInstalled, kLaunchedFirst}, "old\n", false},
        {u"restart_updater", false, true, false, false, {kCheckInstalled, kLaunchedFirst}, "old\n", false},
        {u"", false, false, false, false, {kCheckInstalled}, "", false},
        {u"", false, false, true, true, {kCheckInstalled, kStart}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::Utf16ToUtf8Lossy(c.commandLine) + (c.newCopy ? " new" : "") + (c.updater ? " updater" : "") +
                     (c.developer ? " developer" : ""));
        // Leftovers from the previous case are removed so each case starts from its own files.
        for (const char* name : {"LorvaneUpdater.exe", "_LorvaneUpdater.exe", "updater-ran", "QelDriver.dll"})
            fs::remove(dir.Native(name));
        if (c.updater) MakeUpdater("LorvaneUpdater.exe", "old");
        if (c.newCopy) MakeUpdater("_LorvaneUpdater.exe", "new");
        if (c.developer) MakeDeveloperLibrary("5268");
        // Starts as true, so the check below shows that CheckUpdater set it to false.
        bool gaveUp = true;
        EXPECT_EQ(Run(c.commandLine, &gaveUp), c.start);
        EXPECT_FALSE(gaveUp);
        EXPECT_EQ(dir.ReadFile("ClientPatcherLog.txt"), LogBytes(c.log));
        EXPECT_EQ(dir.Exists("_LorvaneUpdater.exe"), c.newCopyLeft);
        // Awaited only when an updater should run, since polling for nothing would last until the
        // timeout.
        if (!c.ran.empty()) {
            EXPECT_EQ(Ran(c.ran), c.ran);
        }
    }
}

TEST_F(Handshake, TheUpdatersWindowIsWaitedForBeforeItIsRestarted) {
    MakeUpdater("LorvaneUpdater.exe", "old");
    testsupport::ChildProcess holder;
    testsupport::ChildProcess::Options o;
    o.workDir = dir.Root();
    // The fake updater holds its window for 300 ms and signals through files.
    o.env["QEL_FAKE_UPDATER_HOLD_MS"] = "300";
    ASSERT_TRUE(holder.Start({(testsupport::ProgramFolder() / "fakeupdater").string()}, o));
    // Waits until the window exists, so the restart has to wait for it.
    ASSERT_TRUE(testsupport::PollUntil([&] { return dir.Exists("updater-window"); }));
    EXPECT_FALSE(Run(u"RESTART_UPDATER"));
    // The handshake went on only once the window was going.
    EXPECT_TRUE(dir.Exists("updater-closed"));
    EXPECT_TRUE(holder.Wait(60000).exited);
    const std::string ran = Ran("old\n");
    EXPECT_NE(ran.find("old\n"), std::string::npos) << ran;
}

TEST_F(Handshake, ALockedUpdaterIsRetriedForThirtySecondsThenGivenUp) {
    plat::TestClock clock(1000);
    MakeUpdater("LorvaneUpdater.exe", "old");
    MakeUpdater("_LorvaneUpdater.exe", "new");
    // A read-only file is not deleted, as on Windows.
    fs::permissions(dir.Native("LorvaneUpdater.exe"), fs::perms::owner_read | fs::perms::owner_exec);
    bool gaveUp = false;
    EXPECT_FALSE(Run(u"CHANGE_UPDATER", &gaveUp));
    // After kUpdaterRetryLimitMs of failed retries, it gives up and the game does not start.
    EXPECT_TRUE(gaveUp);
    // At least the limit: the driven clock is the process's, and any other thread that sleeps
    // meanwhile moves it on too.
    EXPECT_GE(plat::GetTickCount64(), 1000u + kUpdaterRetryLimitMs);
    // Only the version check and the delete failure are logged; nothing is launched.
    EXPECT_EQ(dir.ReadFile("ClientPatcherLog.txt"),
              LogBytes({kCheckVersion, u"[CheckUpdater] Failed to delete LorvaneUpdater.exe"}));
    EXPECT_TRUE(dir.Exists("_LorvaneUpdater.exe")) << "the new copy waits for the next start";
    EXPECT_TRUE(dir.Exists("LorvaneUpdater.exe"));
}

TEST_F(Handshake, TheDeveloperProbeWantsTheVersionExport) {
    struct Case {
        const char* variant;
        const char* name;
        bool developer;
    };
    // No library, or the wrong variant, or one without the export, means no developer mode. Only
    // variant "5268" counts, whichever case the file name is written in.
    const Case cases[] = {
        {nullptr, nullptr, false},
        {"5268", "QelDriver.dll", true},
        {"5268", "QELDRIVER.DLL", true},
        {"5269", "QelDriver.dll", false},
        {"noexport", "QelDriver.dll", false},
    };
    for (const Case& c : cases) {
        // Both extensions are cleared so the previous case's library cannot be found.
        for (const auto& e : fs::directory_iterator(dir.Root()))
            if (e.path().extension() == ".dll" || e.path().extension() == ".DLL") fs::remove(e.path());
        if (c.variant) MakeDeveloperLibrary(c.variant, c.name);
        EXPECT_EQ(IsDeveloperMode(), c.developer) << (c.variant ? c.variant : "none");
    }
}

TEST(CheckSoundDevices, TwoWithAnyDeviceElseNone) {
    struct Case {
        std::vector<std::u16string> devices;
        int answer;
    };
    // Zero devices answers 0; one device or more answers 2.
    for (const Case& c : {Case{{}, 0}, Case{{u"Speakers"}, 2}, Case{{u"Speakers", u"Headset"}, 2}}) {
        plat::SetScriptedSoundDevices(c.devices);
        EXPECT_EQ(CheckSoundDevices(), c.answer) << c.devices.size();
    }
    // nullopt stops the scripting of the device list for later tests.
    plat::SetScriptedSoundDevices(std::nullopt);
}

TEST(GameLogPrintf, WritesItsTextAsItIsAndCutsItAt255) {
    LogCapture log;
    // The argument is written as it stands; its '%' characters are not read as formats.
    GameLogPrintf(u"[Zone] %s loaded", std::u16string(u"100% sure %d"));
    EXPECT_TRUE(log.Has("[Zone] 100% sure %d loaded"));
    log.Reset();
    // 300 characters are cut to 255, so the trailing "!" is never written.
    GameLogPrintf(u"%s!", std::u16string(300, u'x'));
    EXPECT_TRUE(log.Has(std::string(255, 'x')));
    EXPECT_FALSE(log.Has(std::string(256, 'x')));
    EXPECT_FALSE(log.Has("!"));
}

TEST(QelStringResource, TheErrorReportTextIsTheProgramsString6001) {
    QelStringResource strings;
    // The resource object is registered as the instance.
    EXPECT_EQ(QelStringResource::Instance(), &strings);
    EXPECT_EQ(strings.LoadString(6001), MoString(kErrorReportText));
    // An id with no string answers empty.
    EXPECT_EQ(strings.LoadString(6002), u"");
}

}  // namespace
