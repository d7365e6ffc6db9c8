#include "vegetation/core/Memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Dendra::Memory {

namespace {

struct Header {
    uint64_t count;
    uint64_t bytes;
};
static_assert(sizeof(Header) <= kHeaderBytes);

std::atomic<int64_t> g_byteTotal{0};
std::atomic<int64_t> g_allocations{0};

Header* HeaderOf(const void* payload) {
    return reinterpret_cast<Header*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(payload)) -
                                     kHeaderBytes);
}

// Large blocks (tree files, staged tree geometry) are asked onto huge pages where the system
// offers them: their first touch then costs one fault per 2 MiB rather than one per 4 KiB page.
void AdviseHugePages(uint8_t* raw, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    if (size < 2 * kHugePage) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(raw) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(raw) + size) & ~(kHugePage - 1);
    // Only advice: where it is refused the block keeps ordinary pages.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)raw;
    (void)size;
#endif
}

}  // namespace

void* AllocBlock(size_t count, size_t elemSize) {
    if (elemSize != 0 && count > kMaxBlockBytes / elemSize) return nullptr;
    const size_t bytes = count * elemSize;
    auto* raw = static_cast<uint8_t*>(std::malloc(kHeaderBytes + bytes));
    if (!raw) return nullptr;
    AdviseHugePages(raw, kHeaderBytes + bytes);
    Header h{count, bytes};
    std::memcpy(raw, &h, sizeof h);
    g_byteTotal.fetch_add(int64_t(bytes), std::memory_order_relaxed);
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return raw + kHeaderBytes;
}

void FreeBlock(void* payload) {
    if (!payload) return;
    Header* h = HeaderOf(payload);
    g_byteTotal.fetch_sub(int64_t(h->bytes), std::memory_order_relaxed);
    std::free(h);
}

size_t BlockCount(const void* payload) { return payload ? size_t(HeaderOf(payload)->count) : 0; }

int64_t ByteTotal() { return g_byteTotal.load(std::memory_order_relaxed); }
int64_t AllocationCount() { return g_allocations.load(std::memory_order_relaxed); }

}  // namespace Dendra::Memory
