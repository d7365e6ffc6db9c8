#pragma once
// Facts about the machine and the process, with the Windows shapes the client reads them in
// (memory figures: process/MemoryStatus.h).
#include <cstdint>
#include <string>

namespace plat {

constexpr uint32_t PROCESSOR_AMD_X8664 = 8664;

struct SYSTEM_INFO {
    uint32_t dwNumberOfProcessors = 0;
    uint32_t dwProcessorType = 0;
};
void GetSystemInfo(SYSTEM_INFO* info);

// The running executable's full path (UTF-8); empty when it cannot be named.
std::string GetModuleFileNameUtf8();
// The name of the user the process runs as; empty when it has none.
std::u16string GetUserNameW();

}  // namespace plat
