/*
 * Always answers Windows 5.1 build 2600, Service Pack 3; only null fails.
 */
#include "platform/sys/Version.h"

namespace plat {

bool GetVersionExW(OSVERSIONINFOW* info) {
    if (!info) return false;
    *info = OSVERSIONINFOW{5, 1, 2600, VER_PLATFORM_WIN32_NT, u"Service Pack 3"};
    return true;
}

}  // namespace plat
