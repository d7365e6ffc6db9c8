#include "platform/crash/ReportProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "platform/sys/SystemInfo.h"

extern char** environ;

namespace plat {
namespace {

struct Prepared {
    std::string executable;
    std::vector<std::string> fixed;   // leading, then trailing
    size_t leadingCount = 0;
    size_t slotCount = 0;
    std::vector<std::vector<char>> slots;
    std::vector<char*> argv;          // built once; slot pointers stay where they are
    posix_spawnattr_t attr;           // the child starts with no signal blocked
};

std::mutex g_prepareMutex;
Prepared* g_prepared = nullptr;  // replaced only outside a fault; the old one is kept

}  // namespace

bool PrepareReportProcess(const std::vector<std::string>& leading, size_t slotCount,
                          const std::vector<std::string>& trailing) {
    auto* p = new Prepared;
    p->executable = GetModuleFileNameUtf8();
    if (p->executable.empty()) {
        delete p;
        return false;
    }
    p->fixed = leading;
    p->fixed.insert(p->fixed.end(), trailing.begin(), trailing.end());
    p->leadingCount = leading.size();
    p->slotCount = slotCount;
    p->slots.assign(slotCount, std::vector<char>(kReportSlotBytes, 0));
    p->argv.push_back(p->executable.data());
    for (size_t i = 0; i < p->leadingCount; ++i) p->argv.push_back(p->fixed[i].data());
    for (auto& s : p->slots) p->argv.push_back(s.data());
    for (size_t i = p->leadingCount; i < p->fixed.size(); ++i) p->argv.push_back(p->fixed[i].data());
    p->argv.push_back(nullptr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_init(&p->attr);
    posix_spawnattr_setsigmask(&p->attr, &none);
    posix_spawnattr_setflags(&p->attr, POSIX_SPAWN_SETSIGMASK);
    std::lock_guard lock(g_prepareMutex);
    // A handler of the old preparation may be running on another thread; it stays valid.
    static std::vector<std::unique_ptr<Prepared>> keep;
    keep.emplace_back(p);
    __atomic_store_n(&g_prepared, p, __ATOMIC_RELEASE);
    return true;
}

bool SetReportProcessSlot(size_t slot, const char* text) {
    Prepared* p = __atomic_load_n(&g_prepared, __ATOMIC_ACQUIRE);
    if (!p || slot >= p->slotCount || !text) return false;
    char* dst = p->slots[slot].data();
    size_t n = 0;
    while (n + 1 < kReportSlotBytes && text[n]) {
        dst[n] = text[n];
        ++n;
    }
    dst[n] = 0;
    return true;
}

int RunReportProcess() {
    Prepared* p = __atomic_load_n(&g_prepared, __ATOMIC_ACQUIRE);
    if (!p) return -1;
    char* const* argv = p->argv.data();
    const char* path = p->executable.c_str();
    char** env = environ;
    // The C library's spawn runs no fork handlers (a faulting thread may hold the
    // allocator's lock) and allocates nothing; the child starts with no signal blocked.
    pid_t pid = -1;
    if (::posix_spawn(&pid, path, nullptr, &p->attr, argv, env) != 0) return -1;
    if (pid < 0) return -1;
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, 0);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return -1;
    }
    if (!WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::vector<std::string> ProcessArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (!args.empty()) args.erase(args.begin());
    return args;
}

bool IsProcessAlive(uint32_t pid) {
    if (pid == 0) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

}  // namespace plat
