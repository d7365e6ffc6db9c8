#pragma once
// Facts about the machine and the process, with the Windows shapes the client reads them in.
#include <cstdint>
#include <string>

namespace plat {

constexpr uint32_t PROCESSOR_AMD_X8664 = 8664;

struct SYSTEM_INFO {
    uint32_t dwNumberOfProcessors = 0;
    uint32_t dwProcessorType = 0;
};
void GetSystemInfo(SYSTEM_INFO* info);

struct MEMORYSTATUSEX {
    uint64_t ullTotalPhys = 0;
};
bool GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

struct PROCESS_MEMORY_COUNTERS {
    uint64_t WorkingSetSize = 0;  // the resident size
};
// Safe inside a signal handler.
bool GetProcessMemoryInfo(PROCESS_MEMORY_COUNTERS* counters);

// The running executable's full path (UTF-8); empty when it cannot be named.
std::string GetModuleFileNameUtf8();
// The name of the user the process runs as; empty when it has none.
std::u16string GetUserNameW();

}  // namespace plat
