#include "movieplayer/support/MemoryBound.h"

#include <atomic>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (its allocator interface, which this compiler's
// headers do not declare).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace memorybound {

namespace {

std::atomic<bool> g_active{false};
std::atomic<size_t> g_largest{0};

void Record(size_t size) {
    if (!g_active.load(std::memory_order_relaxed)) return;
    size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

#if defined(__SANITIZE_ADDRESS__)
void OnMalloc(const volatile void*, size_t size) { Record(size); }
void OnFree(const volatile void*) {}

// The runtime keeps a handful of hook pairs and cannot take one back: installed once.
bool InstallHooks() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    return installed;
}
#else
bool InstallHooks() { return false; }
#endif

}  // namespace

LargestAllocation::LargestAllocation() {
    InstallHooks();
    g_largest = 0;
    g_active = true;
}

LargestAllocation::~LargestAllocation() { g_active = false; }

size_t LargestAllocation::Bytes() const { return g_largest.load(); }

bool LargestAllocation::SeesMalloc() { return InstallHooks(); }

void* RecordingPageMapper::CommitPages(void* address, size_t size) {
    Record(size);
    return GOsPageMapper::CommitPages(address, size);
}

}  // namespace memorybound
