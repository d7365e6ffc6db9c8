/*
 * Builds fixed-size pools in one arena block laid out as the FrkPool header in the first two node
 * slots, then the node table, then the element area where each payload follows its FrkPoolElement
 * header. Free nodes form a list from freeHead: alloc pops the head and free pushes it back. Every
 * element header names its node and pool, so frkPoolFree needs only the payload.
 */
#include "engine/particles/FrkPool.h"

#include <cstring>

#include "engine/particles/FrkArena.h"
#include "engine/particles/FrkConfig.h"
#include "engine/particles/FrkInternal.h"

namespace {

// Rounds to the configured alignment, then to a multiple of 8: alignment 4 and size 10 give 12,
// then 16.
int64_t ElementSize(int32_t size) {
    const int64_t a = frkGetAlignment();
    int64_t e = (int64_t(size) + a - 1) / a * a;
    // Payloads hold pointers on the 64-bit build, so elements stay 8-byte multiples.
    return (e + 7) / 8 * 8;
}

}  // namespace

int32_t frkPoolSize(int32_t count, int32_t size) {
    if (count < 0 || size < 0) return -1;
    // Example on a 64-bit build (24-byte element headers, 32-byte nodes), alignment 16, 10
    // elements of 20 bytes: 10 x (32 + 24) = 560, rounded up to 640, plus 12 x 32 = 384 for the
    // nodes, gives 1024.
    const int64_t area = int64_t(count) * (ElementSize(size) + int64_t(sizeof(FrkPoolElement)));
    const int64_t total = (area + 127) / 128 * 128 + (int64_t(count) + 2) * int64_t(sizeof(FrkPoolNode));
    return total > 0x3FFFFFFF ? -1 : int32_t(total);
}

static_assert(sizeof(FrkPool) <= 2 * sizeof(FrkPoolNode), "the pool header fits its two node slots");

// *out is nulled first so every failure leaves it null; the block is zeroed so each element starts
// with inUse 0.
int frkPoolCreateIn(FrkPool** out, const char*, int32_t count, int32_t size, FrkArena* arena) {
    if (out) *out = nullptr;
    const int32_t bytes = frkPoolSize(count, size);
    if (!out || bytes < 0) return -1;
    uint8_t* block = static_cast<uint8_t*>(frkRecordAlloc(bytes, arena));
    if (!block) return -1;
    std::memset(block, 0, size_t(bytes));
    auto* pool = reinterpret_cast<FrkPool*>(block);
    auto* nodes = reinterpret_cast<FrkPoolNode*>(block + 2 * sizeof(FrkPoolNode));
    pool->elementSize = int32_t(ElementSize(size));
    pool->nodeCount = count;
    pool->elements = block + (int64_t(count) + 2) * int64_t(sizeof(FrkPoolNode));
    for (int32_t i = 0; i < count; ++i) {
        FrkPoolElement* e = frkPoolElementAt(pool, i);
        e->node = &nodes[i];
        e->pool = pool;
        nodes[i].element = frkPoolPayload(e);
        // Nodes are chained in index order, so a new pool hands out elements from the start of the
        // element area.
        nodes[i].nextFree = i + 1 < count ? &nodes[i + 1] : nullptr;
    }
    pool->freeHead = count > 0 ? &nodes[0] : nullptr;
    *out = pool;
    return 0;
}

int frkPoolCreate(FrkPool** out, const char* name, int32_t count, int32_t size) {
    return frkPoolCreateIn(out, name, count, size, nullptr);
}

void frkPoolDestroy(FrkPool** pool) {
    if (!pool || !*pool) return;
    frkArenaFree(*pool);
    *pool = nullptr;
}

void* frkPoolAlloc(FrkPool* pool) {
    if (!pool || !pool->freeHead) return nullptr;
    FrkPoolNode* n = pool->freeHead;
    pool->freeHead = n->nextFree;
    if (pool->freeHead) pool->freeHead->back = nullptr;
    n->nextFree = nullptr;
    n->back = nullptr;
    ++pool->inUse;
    // The header sits directly before its payload, so stepping back one header from the payload
    // finds it.
    auto* e = static_cast<FrkPoolElement*>(n->element) - 1;
    e->inUse = 1;
    return n->element;
}

int32_t frkPoolAllocMany(void** out, FrkPool* pool, int32_t n) {
    if (!out || !pool || n <= 0) return 0;
    int32_t taken = 0;
    while (taken < n) {
        void* p = frkPoolAlloc(pool);
        if (!p) break;
        out[taken++] = p;
    }
    return taken;
}

void frkPoolFree(void* payload) {
    if (!payload) return;
    auto* e = static_cast<FrkPoolElement*>(payload) - 1;
    FrkPool* pool = e->pool;
    // A second free of the same element would put it on the free list twice.
    if (!pool || !e->inUse) return;
    e->inUse = 0;
    FrkPoolNode* n = e->node;
    n->back = nullptr;
    n->nextFree = pool->freeHead;
    if (pool->freeHead) pool->freeHead->back = n;
    pool->freeHead = n;
    if (pool->inUse > 0) --pool->inUse;
}
