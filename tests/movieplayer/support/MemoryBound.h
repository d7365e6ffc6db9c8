#pragma once
// The largest single allocation made while a probe lives: blocks from malloc and operator
// new (through AddressSanitizer's allocation hooks, so only in the sanitizer build, where
// the tests run) and the pages the movie player's heaps commit (through the page mapper the
// kernel tests' allocator runs over). Tests of hostile input use it to show that the work
// stayed within a fixed small memory, whatever the input claimed.
#include <atomic>
#include <cstddef>

#include "movieplayer/kernel/GOsPageMapper.h"

namespace memorybound {

// The probe's state lives here, inline, so that the page mapper below works in any test
// program that includes the kernel tests' support, also those that do not link the probe.
namespace detail {
inline std::atomic<bool> active{false};
inline std::atomic<size_t> largest{0};

inline void Record(size_t size) {
    if (!active.load(std::memory_order_relaxed)) return;
    size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}
}  // namespace detail

class LargestAllocation {
public:
    // Counts from zero; probes do not nest.
    LargestAllocation();
    ~LargestAllocation();
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;

    size_t Bytes() const;
    // Whether malloc and operator new are seen (the heaps' pages always are).
    static bool SeesMalloc();
};

// Commits pages as the operating system's mapper does and reports each commit to the probe.
class RecordingPageMapper : public GOsPageMapper {
public:
    void* CommitPages(void* address, size_t size) override {
        detail::Record(size);
        return GOsPageMapper::CommitPages(address, size);
    }
};

}  // namespace memorybound
