#include "platform/process/ShellExecute.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <string>
#include <vector>

#include "platform/fs/Path.h"
#include "platform/process/LastError.h"
#include "platform/text/Unicode.h"

extern char** environ;

namespace plat {
namespace {

std::string Utf8(const char16_t* text) { return text ? Utf16ToUtf8Lossy(text) : std::string(); }

uintptr_t Fail(uintptr_t code) {
    SetLastError(uint32_t(code));
    return code;
}

// Starts args[0] with the arguments in `folder` (empty: the caller's), detached.
uintptr_t Start(std::vector<std::string> args, const std::string& folder) {
    // Everything the child needs is made before the fork: after it, in a process with other
    // threads, only plain system calls are safe.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The program's exec failure comes back through the pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return Fail(0);
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return Fail(0);
    }
    if (middle == 0) {
        // The middle process starts the program in a session of its own and ends at once,
        // so the program is nobody's child to wait for.
        ::setsid();
        const pid_t child = ::fork();
        if (child == 0) {
            if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
                const int err = errno;
                (void)!::write(report[1], &err, sizeof err);
                ::_exit(127);
            }
            const int devnull = ::open("/dev/null", O_RDONLY);
            if (devnull >= 0) ::dup2(devnull, 0);
            ::execve(argv[0], argv.data(), environ);
            const int err = errno;
            (void)!::write(report[1], &err, sizeof err);
            ::_exit(127);
        }
        ::_exit(child < 0 ? 1 : 0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Fail(0);
    if (n == ssize_t(sizeof err)) return Fail(err == EACCES ? SE_ERR_ACCESSDENIED : SE_ERR_NOASSOC);
    return kShellExecuteStarted;
}

bool IsWebAddress(std::u16string_view file) { return file.starts_with(u"http://") || file.starts_with(u"https://"); }

// The desktop's opener on the search path, when a desktop session is there to show the page.
std::string DesktopOpener() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) return {};
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    while (!folders.empty()) {
        const size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        if (!folder.empty()) {
            std::string candidate = std::string(folder) + "/xdg-open";
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return {};
}

}  // namespace

uintptr_t ShellExecuteW(HWND, const char16_t* verb, const char16_t* file, const char16_t* parameters,
                        const char16_t* directory, int) {
    if (verb && std::u16string_view(verb) != u"open") return Fail(SE_ERR_NOASSOC);
    if (!file || !*file) return Fail(SE_ERR_FNF);
    if (IsWebAddress(file)) {
        const std::string opener = DesktopOpener();
        if (opener.empty()) return Fail(SE_ERR_NOASSOC);
        return Start({opener, Utf8(file)}, std::string());
    }
    const ResolvedPath program = ResolvePath(file);
    if (program.status == PathStatus::kFolderMissing) return Fail(SE_ERR_PNF);
    if (program.status != PathStatus::kFound) return Fail(SE_ERR_FNF);
    if (program.isDirectory || ::access(program.native.c_str(), X_OK) != 0) return Fail(SE_ERR_NOASSOC);
    std::string folder;
    if (directory && *directory) {
        const ResolvedPath where = ResolvePath(directory);
        if (where.status != PathStatus::kFound || !where.isDirectory) return Fail(SE_ERR_PNF);
        folder = where.native;
    }
    std::vector<std::string> args{program.native};
    const std::string params = Utf8(parameters);
    size_t at = 0;
    while (at < params.size()) {
        const size_t space = params.find(' ', at);
        const size_t end = space == std::string::npos ? params.size() : space;
        if (end > at) args.push_back(params.substr(at, end - at));
        at = end + 1;
    }
    return Start(std::move(args), folder);
}

}  // namespace plat
