/*
 * Checks ShellExecuteW against real child programs. Shell scripts written into a temporary folder
 * stand in for the game's programs and for the desktop opener, and they report what they received
 * through files the test polls for. Files are opened detached in the given folder, and web
 * addresses go to an opener found on PATH only when a desktop display is set. Each failure returns
 * a shell error code that is also left as the last error. DesktopEnvironment stops one test's
 * environment changes from leaking into others.
 */
#include "platform/process/ShellExecute.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fs/FsTestSupport.h"
#include "platform/process/LastError.h"
#include "platform/window/WinMessages.h"
#include "support/Poll.h"

namespace {

// Waits for a file the started program writes.
bool WaitForFile(const fstest::TempDir& dir, const std::string& name) {
    // Returns true once the file exists, or whatever PollUntil answers when it gives up. The
    // scripts write under a temporary name and then rename, so a file that exists is complete.
    return testsupport::PollUntil([&] { return dir.Exists(name); });
}

void MakeProgram(const fstest::TempDir& dir, const std::string& name, const std::string& script) {
    dir.MakeFile(name, "#!/bin/sh\n" + script);
    // owner_all replaces the permissions with read, write and execute for the owner, which makes
    // the script runnable.
    std::filesystem::permissions(dir.Native(name), std::filesystem::perms::owner_all);
}

TEST(ShellExecute, OpenStartsTheProgramDetachedInTheGivenFolder) {
    fstest::TempDir dir;
    dir.MakeDir("work");
    // The program reports its folder, arguments and parent; the parent is not the caller.
    MakeProgram(dir, "Updater.exe", "echo \"$(pwd) $# $1 $2\" > ran.tmp; cut -d' ' -f4 /proc/$$/stat >> ran.tmp; mv ran.tmp ran\n");
    const std::u16string work = dir.Game(u"work");
    // The path uses backslashes and a different case from Updater.exe, and "-a b" must arrive as
    // two arguments. A result above 32 means the start succeeded.
    EXPECT_GT(plat::ShellExecuteW(nullptr, u"open", (dir.Game() + u"\\UPDATER.EXE").c_str(), u"-a b", work.c_str(),
                                  plat::SW_SHOWNORMAL),
              32u);
    ASSERT_TRUE(WaitForFile(dir, "work/ran"));
    const std::string ran = dir.ReadFile("work/ran");
    // The first line holds the working folder, the argument count and both arguments, as in
    // "<dir>/work 2 -a b". The second line is the parent's process id, which must differ from this
    // test's own.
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
    // A missing file, a missing folder, a file that is not a program, a folder and an unsupported
    // verb each give their own shell code.
    const Case cases[] = {
        {u"open", dir.Game(u"missing.exe"), plat::SE_ERR_FNF},
        {u"open", dir.Game(u"nofolder\\x.exe"), plat::SE_ERR_PNF},
        {u"open", dir.Game(u"data.txt"), plat::SE_ERR_NOASSOC},
        {u"open", dir.Game(), plat::SE_ERR_NOASSOC},
        {u"print", dir.Game(u"prog.exe"), plat::SE_ERR_NOASSOC},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::ShellExecuteW(nullptr, c.verb, c.file.c_str(), nullptr, nullptr, plat::SW_SHOWNORMAL), c.answer);
        // The same code must also be stored as the last error.
        EXPECT_EQ(plat::GetLastError(), uint32_t(c.answer));
    }
}

// The desktop session and search path of one test, put back afterwards.
class DesktopEnvironment {
public:
    DesktopEnvironment() {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "PATH"}) {
            const char* value = std::getenv(name);
            // nullopt marks a variable that was unset, so the destructor removes it instead of
            // setting it to an empty value.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~DesktopEnvironment() {
        // Each saved variable is written back or removed, undoing whatever the test changed.
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ShellExecute, AWebAddressGoesToTheDesktopsOpener) {
    DesktopEnvironment environment;
    fstest::TempDir dir;
    // The opener writes the address it was given.
    MakeProgram(dir, "xdg-open", "echo \"$# $1\" > " + dir.NativeString("opened.tmp") + "; mv " +
                                     dir.NativeString("opened.tmp") + " " + dir.NativeString("opened") + "\n");
    ::setenv("PATH", (dir.NativeString("") + ":/usr/bin:/bin").c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DISPLAY", ":0", 1);
    // The ampersands and the space would split the command or run part of it in the background if
    // a shell saw it.
    const char16_t* address = u"https://www.example.org/join?a=1&b=2 c";
    EXPECT_EQ(plat::ShellExecuteW(nullptr, u"open", address, nullptr, nullptr, plat::SW_SHOW),
              plat::kShellExecuteStarted);
    ASSERT_TRUE(WaitForFile(dir, "opened"));
    // The opener must get exactly one argument: the address, unchanged.
    EXPECT_EQ(dir.ReadFile("opened"), "1 https://www.example.org/join?a=1&b=2 c\n") << "one argument, no shell";
}

TEST(ShellExecute, AWebAddressWithoutADesktopOrOpenerFails) {
    DesktopEnvironment environment;
    fstest::TempDir dir;
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("DISPLAY");
    ::setenv("PATH", dir.NativeString("").c_str(), 1);
    MakeProgram(dir, "xdg-open", "touch " + dir.NativeString("opened") + "\n");
    struct Case {
        const char* display;
        const char16_t* address;
        uintptr_t answer;
    };
    const Case cases[] = {
        {nullptr, u"http://www.example.org/", plat::SE_ERR_NOASSOC},
        {"", u"https://www.example.org/", plat::SE_ERR_NOASSOC},
    };
    for (const Case& c : cases) {
        // Neither an unset nor an empty DISPLAY counts as a desktop, so the opener on PATH is
        // never tried.
        if (c.display)
            ::setenv("DISPLAY", c.display, 1);
        else
            ::unsetenv("DISPLAY");
        EXPECT_EQ(plat::ShellExecuteW(nullptr, u"open", c.address, nullptr, nullptr, plat::SW_SHOW), c.answer);
        EXPECT_EQ(plat::GetLastError(), uint32_t(c.answer));
    }
    // A desktop but no opener on the search path.
    ::setenv("DISPLAY", ":0", 1);
    ::setenv("PATH", "/nonexistent-folder", 1);
    // A desktop is present now, but PATH holds no folder with an opener.
    EXPECT_EQ(plat::ShellExecuteW(nullptr, u"open", u"https://www.example.org/", nullptr, nullptr, plat::SW_SHOW),
              plat::SE_ERR_NOASSOC);
    // The opener in the temporary folder never ran in any of these cases.
    EXPECT_FALSE(dir.Exists("opened"));
}

}  // namespace
