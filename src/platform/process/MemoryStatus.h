#pragma once
// Memory figures of the machine and the process, as the client reads them to choose its
// texture quality. The virtual address space is reported as the 4 GiB of the 32-bit process
// the client was written for, so its thresholds (300, 700, 1000 MiB left) behave as there.
#include <cstdint>
#include <optional>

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

// Tests give the machine another amount of physical memory (the total GlobalMemoryStatusEx
// reports; what is available is capped by it); nullopt goes back to the machine's own.
void SetPhysicalMemoryOverride(std::optional<uint64_t> totalBytes);
// Tests give the process another working set (what GetProcessMemoryInfo reports, and with it
// the address space the engine sees left); nullopt goes back to the process's own.
void SetWorkingSetOverride(std::optional<uint64_t> bytes);

// Sizing the own process's working set has no counterpart here: the request is refused
// (false, last error 5, access denied) and nothing changes. Other processes are never
// touched.
bool SetProcessWorkingSetSize(uint64_t minimumBytes, uint64_t maximumBytes);

}  // namespace plat
