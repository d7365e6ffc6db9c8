/*
 * Fills Windows memory structures from sysinfo and /proc/self/statm. Test overrides live in
 * atomics where 0 means none. GlobalMemoryStatusEx calls GetProcessMemoryInfo to work out how much
 * of a fixed 4 GiB address space is left.
 */
#include "platform/process/MemoryStatus.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/process/LastError.h"

namespace plat {

namespace {
constexpr uint64_t kVirtualSpace = 4ull << 30;
std::atomic<uint64_t> g_physicalOverride{0};  // 0: none
std::atomic<uint64_t> g_workingSetOverride{0};  // 0: none
}

bool GlobalMemoryStatusEx(MemoryStatusEx* out) {
    if (!out) return false;
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return false;
    out->ullTotalPhys = uint64_t(info.totalram) * info.mem_unit;
    // Free plus buffer memory counts as available, in units of mem_unit bytes.
    out->ullAvailPhys = uint64_t(info.freeram + info.bufferram) * info.mem_unit;
    if (const uint64_t total = g_physicalOverride.load()) {
        out->ullTotalPhys = total;
        // With a 2 GiB override on a machine reporting 6 GiB free, the available figure drops to 2
        // GiB.
        if (out->ullAvailPhys > total) out->ullAvailPhys = total;
    }
    out->ullTotalVirtual = kVirtualSpace;
    ProcessMemoryCounters counters{};
    // If the process figures cannot be read, used is 0 and the whole 4 GiB counts as available.
    const uint64_t used = GetProcessMemoryInfo(&counters) ? counters.PagefileUsage : 0;
    // Used 3.5 GiB leaves 0.5 GiB; used at or above 4 GiB gives 0 instead of wrapping around.
    out->ullAvailVirtual = used < kVirtualSpace ? kVirtualSpace - used : 0;
    return true;
}

bool GetProcessMemoryInfo(ProcessMemoryCounters* out) {
    if (!out) return false;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return false;
    unsigned long long size = 0, resident = 0, shared = 0;
    // statm gives sizes in pages: total, resident, shared.
    const int n = std::fscanf(f, "%llu %llu %llu", &size, &resident, &shared);
    std::fclose(f);
    if (n != 3) return false;
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    out->WorkingSetSize = resident * page;
    if (const uint64_t set = g_workingSetOverride.load()) out->WorkingSetSize = set;
    // Private bytes are taken as resident minus shared pages: 1000 resident and 300 shared with
    // 4096-byte pages give 700 × 4096 = 2,867,200.
    out->PagefileUsage = (resident > shared ? resident - shared : 0) * page;
    return true;
}

// nullopt stores 0, so an override of 0 bytes is the same as none.
void SetPhysicalMemoryOverride(std::optional<uint64_t> totalBytes) { g_physicalOverride = totalBytes.value_or(0); }

void SetWorkingSetOverride(std::optional<uint64_t> bytes) { g_workingSetOverride = bytes.value_or(0); }

bool SetProcessWorkingSetSize(uint64_t, uint64_t) {
    SetLastError(kErrorAccessDenied);
    return false;
}

}  // namespace plat
