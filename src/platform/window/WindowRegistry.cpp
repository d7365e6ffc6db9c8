/*
 * Keeps a per-user folder with one file per window, so that other processes running the window
 * system can find this process's top-level windows by class and title. Each file is named after
 * the owning process id and the window handle, and holds the class name, a zero byte and the
 * title, all in UTF-8. Entries are added and removed one by one as windows come and go, or all at
 * once for this process. The search skips this process's own entries and deletes those of
 * processes that no longer run.
 */
#include "platform/window/WindowRegistry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/crash/ReportProcess.h"
#include "platform/sync/Sync.h"
#include "platform/text/Unicode.h"

namespace plat::detail {
namespace {

// A non-empty QEL_WINDOW_REGISTRY wins; otherwise the folder sits in TMPDIR (or /tmp), with the
// user id appended so each user gets a separate folder.
std::string Folder() {
    if (const char* set = std::getenv("QEL_WINDOW_REGISTRY"); set && *set) return set;
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/qel-window-registry-" + std::to_string(::getuid());
}

// For example, "1234-5678". The "pid-" prefix is what RegistryRemoveAll matches and
// RegistryFindForeign parses.
std::string EntryName(uint32_t pid, HWND hwnd) {
    return std::to_string(pid) + "-" + std::to_string(reinterpret_cast<uintptr_t>(hwnd));
}

// Loops over partial writes; a zero or failed write gives false.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// An unopenable file gives an empty string, which the search then skips because it has no zero
// byte. Reading stops once 8192 bytes or more are held.
std::string ReadAll(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && out.size() < 8192) out.append(buffer, size_t(n));
    ::close(fd);
    return out;
}

}  // namespace

void RegistryPut(HWND hwnd, std::u16string_view className, std::u16string_view title) {
    const std::string folder = Folder();
    ::mkdir(folder.c_str(), 0700);
    const std::string name = EntryName(GetCurrentProcessId(), hwnd);
    const std::string path = folder + "/" + name;
    const std::string temporary = folder + "/." + name;
    // Written aside and renamed, so a reader never sees half an entry.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const bool written = WriteAll(fd, Utf16ToUtf8Lossy(className) + '\0' + Utf16ToUtf8Lossy(title));
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) ::unlink(temporary.c_str());
}

void RegistryRemove(HWND hwnd) { ::unlink((Folder() + "/" + EntryName(GetCurrentProcessId(), hwnd)).c_str()); }

void RegistryRemoveAll() {
    const std::string folder = Folder();
    const std::string prefix = std::to_string(GetCurrentProcessId()) + "-";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (dirent* e = ::readdir(dir))
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) ::unlinkat(::dirfd(dir), e->d_name, 0);
    ::closedir(dir);
}

HWND RegistryFindForeign(const char16_t* className, const char16_t* title) {
    const std::string folder = Folder();
    const uint32_t self = GetCurrentProcessId();
    const std::string wantClass = className ? Utf16ToUtf8Lossy(className) : std::string();
    const std::string wantTitle = title ? Utf16ToUtf8Lossy(title) : std::string();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return nullptr;
    HWND found = nullptr;
    while (dirent* e = ::readdir(dir)) {
        // This skips the temporary ".name" files as well as "." and "..".
        if (e->d_name[0] == '.') continue;
        char* end = nullptr;
        const unsigned long pid = std::strtoul(e->d_name, &end, 10);
        // The parsed id must be followed by '-'. A zero id rejects names that do not start with a
        // number.
        if (!end || *end != '-' || pid == 0 || pid == self) continue;
        if (!IsProcessAlive(uint32_t(pid))) {
            ::unlinkat(::dirfd(dir), e->d_name, 0);
            continue;
        }
        const std::string entry = ReadAll(folder + "/" + e->d_name);
        const size_t zero = entry.find('\0');
        if (zero == std::string::npos) continue;
        // Either wanted value, when null, matches any entry.
        if (className && entry.compare(0, zero, wantClass) != 0) continue;
        if (title && entry.substr(zero + 1) != wantTitle) continue;
        // Own handles are multiples of four; this one can never name one of them.
        found = reinterpret_cast<HWND>((uintptr_t(pid) << 8) | 3);
        break;
    }
    ::closedir(dir);
    return found;
}

}  // namespace plat::detail
