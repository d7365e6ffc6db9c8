/*
 * Reports processor count, executable path and user name from Linux sources, in the shapes
 * Windows-style callers read.
 */
#include "platform/sys/SystemInfo.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/sync/Sync.h"
#include "platform/text/Unicode.h"

namespace plat {

void GetSystemInfo(SYSTEM_INFO* info) {
    info->dwNumberOfProcessors = GetProcessorCount();
    // The type is always the x86-64 constant, whatever the real processor is.
    info->dwProcessorType = PROCESSOR_AMD_X8664;
}

std::string GetModuleFileNameUtf8() {
    char buf[4096];
    // readlink writes no terminator, so the string is built from the returned length; a failure
    // gives an empty path.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, size_t(n));
}

std::u16string GetUserNameW() {
    struct passwd pw{};
    struct passwd* found = nullptr;
    char buf[4096];
    // The effective user's password entry is tried first, then USER; a name that is not valid
    // UTF-8 gives empty.
    if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
        return Utf8ToUtf16(found->pw_name).value_or(std::u16string());
    if (const char* user = std::getenv("USER")) return Utf8ToUtf16(user).value_or(std::u16string());
    return {};
}

}  // namespace plat
