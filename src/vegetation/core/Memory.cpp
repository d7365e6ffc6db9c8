/*
 * Prefixes every malloc'd block with a header holding its element count and byte size, and keeps
 * process-wide atomic counters of live payload bytes and of allocations made.
 */
#include "vegetation/core/Memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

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

}  // namespace

void* AllocBlock(size_t count, size_t elemSize) {
    // The check divides instead of multiplying, so it cannot overflow: with elemSize 8, any count
    // above 0x0FFFFFFF is refused.
    if (elemSize != 0 && count > kMaxBlockBytes / elemSize) return nullptr;
    const size_t bytes = count * elemSize;
    auto* raw = static_cast<uint8_t*>(std::malloc(kHeaderBytes + bytes));
    if (!raw) return nullptr;
    Header h{count, bytes};
    std::memcpy(raw, &h, sizeof h);
    // The counters use relaxed order; they are only totals and order no other memory.
    g_byteTotal.fetch_add(int64_t(bytes), std::memory_order_relaxed);
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return raw + kHeaderBytes;
}

void FreeBlock(void* payload) {
    if (!payload) return;
    Header* h = HeaderOf(payload);
    g_byteTotal.fetch_sub(int64_t(h->bytes), std::memory_order_relaxed);
    // The allocation count is not lowered here, so it counts every block ever made.
    std::free(h);
}

size_t BlockCount(const void* payload) { return payload ? size_t(HeaderOf(payload)->count) : 0; }

int64_t ByteTotal() { return g_byteTotal.load(std::memory_order_relaxed); }
int64_t AllocationCount() { return g_allocations.load(std::memory_order_relaxed); }

}  // namespace Dendra::Memory
