#pragma once
// Memory figures of the machine and the process, as the client reads them to choose its
// texture quality. The virtual address space is reported as the 4 GiB of the 32-bit process
// the client was written for, so its thresholds (300, 700, 1000 MiB left) behave as there.
#include <cstdint>

namespace plat {

struct MemoryStatusEx {
    uint64_t ullTotalPhys;
    uint64_t ullAvailPhys;
    uint64_t ullTotalVirtual;
    uint64_t ullAvailVirtual;
};
bool GlobalMemoryStatusEx(MemoryStatusEx* out);

struct ProcessMemoryCounters {
    uint64_t WorkingSetSize;  // resident bytes
    uint64_t PagefileUsage;   // private bytes
};
bool GetProcessMemoryInfo(ProcessMemoryCounters* out);

}  // namespace plat
