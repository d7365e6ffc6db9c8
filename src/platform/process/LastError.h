#pragma once
// The calling thread's last error code, as the Windows services report it. Stand-ins that
// copy a Windows call's failure codes set it; callers read it right after a failed call.
#include <cstdint>

namespace plat {

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorNoUnicodeTranslation = 1113;

uint32_t GetLastError();
void SetLastError(uint32_t code);

}  // namespace plat
