#include "platform/process/ShellExecute.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/fs/FsTestSupport.h"
#include "platform/process/LastError.h"
#include "platform/window/WinMessages.h"
#include "support/Poll.h"

namespace {

// Waits for a file the started program writes.
bool WaitForFile(const fstest::TempDir& dir, const std::string& name) {
    return testsupport::PollUntil([&] { return dir.Exists(name); });
}

void MakeProgram(const fstest::TempDir& dir, const std::string& name, const std::string& script) {
    dir.MakeFile(name, "#!/bin/sh\n" + script);
    std::filesystem::permissions(dir.Native(name), std::filesystem::perms::owner_all);
}

TEST(ShellExecute, OpenStartsTheProgramDetachedInTheGivenFolder) {
    fstest::TempDir dir;
    dir.MakeDir("work");
    // The program reports its folder, arguments and parent; the parent is not the caller.
    MakeProgram(dir, "Updater.exe", "echo \"$(pwd) $# $1 $2\" > ran.tmp; cut -d' ' -f4 /proc/$$/stat >> ran.tmp; mv ran.tmp ran\n");
    const std::u16string work = dir.Game(u"work");
    EXPECT_GT(plat::ShellExecuteW(nullptr, u"open", (dir.Game() + u"\\UPDATER.EXE").c_str(), u"-a b", work.c_str(),
                                  plat::SW_SHOWNORMAL),
              32u);
    ASSERT_TRUE(WaitForFile(dir, "work/ran"));
    const std::string ran = dir.ReadFile("work/ran");
    EXPECT_EQ(ran.substr(0, ran.find('\n')), dir.NativeString("work") + " 2 -a b");
    EXPECT_NE(std::stoi(ran.substr(ran.find('\n') + 1)), int(::getpid()));
}

TEST(ShellExecute, FailuresAnswerTheShellsCodes) {
    fstest::TempDir dir;
    dir.MakeFile("data.txt", "not a program");
    MakeProgram(dir, "prog.exe", "exit 0\n");
    struct Case {
        const char16_t* verb;
        std::u16string file;
        uintptr_t answer;
    };
    const Case cases[] = {
        {u"open", dir.Game(u"missing.exe"), plat::SE_ERR_FNF},
        {u"open", dir.Game(u"nofolder\\x.exe"), plat::SE_ERR_PNF},
        {u"open", dir.Game(u"data.txt"), plat::SE_ERR_NOASSOC},
        {u"open", dir.Game(), plat::SE_ERR_NOASSOC},
        {u"print", dir.Game(u"prog.exe"), plat::SE_ERR_NOASSOC},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::ShellExecuteW(nullptr, c.verb, c.file.c_str(), nullptr, nullptr, plat::SW_SHOWNORMAL), c.answer);
        EXPECT_EQ(plat::GetLastError(), uint32_t(c.answer));
    }
}

}  // namespace
