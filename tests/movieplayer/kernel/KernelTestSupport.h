#pragma once
// Shared pieces of the kernel tests: a kernel started for one test, fixed memory regions,
// and a counter of the reports the kernel makes about caller errors.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "movieplayer/kernel/GKernelDebug.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/kernel/GSysAllocWinAPI.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/support/MemoryBound.h"
#include "platform/memory/VirtualMemory.h"

namespace kerneltest {

// Starts the kernel over a fresh allocator and stops it at the end of the test. The
// allocator's pages go through a mapper that reports each commit to a
// memorybound::LargestAllocation probe.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override { GSystem::Init(&alloc_); }
    void TearDown() override { GSystem::Destroy(); }
    GMemoryHeap* Global() { return GMemoryHeap::GetGlobalHeap(); }
    memorybound::RecordingPageMapper mapper_;
    GSysAllocWinAPI alloc_{&mapper_, GSysAllocWinAPI::kDefaultGranularity, GSysAllocWinAPI::kDefaultReserve};
};

// Counts kernel reports while alive.
class ReportCounter {
public:
    ReportCounter() { previous_ = GSetKernelReportHandler([](const char*) { ++count_; }); count_ = 0; }
    ~ReportCounter() { GSetKernelReportHandler(previous_); }
    int Count() const { return count_; }

private:
    static inline std::atomic<int> count_{0};
    GKernelReportHandler previous_;
};

// Readable and writable memory at a chosen address (for regions far apart); null when no
// candidate address is free.
class FixedRegion {
public:
    FixedRegion(uintptr_t preferred, size_t size) : size_(size) {
        for (int attempt = 0; attempt < 64 && !base_; ++attempt) {
            void* want = reinterpret_cast<void*>(preferred + uintptr_t(attempt) * (uintptr_t(1) << 40));
            base_ = plat::ReserveAddressSpace(size, want);
        }
        if (base_ && !plat::CommitPages(base_, size)) {
            plat::ReleaseAddressSpace(base_, size);
            base_ = nullptr;
        }
    }
    ~FixedRegion() {
        if (base_) plat::ReleaseAddressSpace(base_, size_);
    }
    uint8_t* Base() const { return static_cast<uint8_t*>(base_); }
    uintptr_t Address() const { return reinterpret_cast<uintptr_t>(base_); }

private:
    void* base_ = nullptr;
    size_t size_;
};

inline GMemoryHeap::HeapDesc Desc(uint32_t options, uint32_t align, uint32_t grow, uint32_t reserve,
                                  uint32_t large, uint32_t limit = 0) {
    GMemoryHeap::HeapDesc d;
    d.OptionBits = options;
    d.BlockAlign = align;
    d.GrowStep = grow;
    d.ReserveSize = reserve;
    d.LargeBlockSize = large;
    d.SoftLimit = limit;
    d.HeapTag = 2;
    return d;
}

}  // namespace kerneltest
