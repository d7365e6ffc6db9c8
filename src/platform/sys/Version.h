#pragma once
// The operating-system version the client is told. It answers as Windows XP Service Pack 3
// everywhere, so the client takes its XP paths (input methods through window messages).
#include <cstdint>
#include <string>

namespace plat {

constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOW {
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
    uint32_t dwBuildNumber;
    uint32_t dwPlatformId;
    std::u16string szCSDVersion;
};

bool GetVersionExW(OSVERSIONINFOW* info);

}  // namespace plat
