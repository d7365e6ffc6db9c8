#include "common/memory/TracedAlloc.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/process/StructuredException.h"

std::atomic<uint32_t> g_TracedAllocMode{0};

namespace {

// 64 bits: the blocks of a long run add up to more than 2 GiB.
std::atomic<int64_t> g_tracedBytes{0};
thread_local uint32_t t_nesting = 0;
thread_local uint64_t t_allocations = 0;

#if QEL_TRACED_GLOBAL_NEW
// The global operators below come here, so the heap itself is the C heap.
void* HeapAlloc(size_t size) {
    ++t_allocations;
    for (;;) {
        if (void* p = std::malloc(size ? size : 1)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}
void HeapFree(void* p) { std::free(p); }
void* HeapAllocArray(size_t size) { return HeapAlloc(size); }
void HeapFreeArray(void* p) { HeapFree(p); }
#else
// The standard operators stay in place (the sanitizer build checks that every block is
// freed the way it was allocated), so the heap is theirs, arrays apart.
void* HeapAlloc(size_t size) {
    ++t_allocations;
    return ::operator new(size);
}
void HeapFree(void* p) { ::operator delete(p); }
void* HeapAllocArray(size_t size) {
    ++t_allocations;
    return ::operator new[](size);
}
void HeapFreeArray(void* p) { ::operator delete[](p); }
#endif

uint32_t LoadWord(const void* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}
void StoreWord(void* at, uint32_t v) { std::memcpy(at, &v, 4); }

// The word before a block that was not traced belongs to the heap's own bookkeeping; it is
// readable, but outside the block as the sanitizer sees it.
__attribute__((no_sanitize("address"))) uint32_t LoadHeadWord(const uint8_t* block) {
    uint32_t v;
    __builtin_memcpy(&v, block - 8, 4);
    return v;
}

// Sizes that the 32-bit size word (with its freed bit) cannot hold are not traced.
constexpr size_t kMaxTracedSize = 0x7fffffffu - 12;

void* TraceAlloc(size_t size) {
    if (size > kMaxTracedSize) return HeapAlloc(size);
    const uint32_t outer = t_nesting++;
    uint8_t* raw;
    try {
        raw = static_cast<uint8_t*>(HeapAlloc(outer == 0 ? size + 12 : size));
    } catch (...) {
        --t_nesting;
        throw;
    }
    if (t_nesting != 1) {
        --t_nesting;
        return raw;
    }
    StoreWord(raw, kTracedHeadGuard);
    StoreWord(raw + 4, uint32_t(size));
    StoreWord(raw + 8 + size, kTracedTrailerGuard);
    g_tracedBytes.fetch_add(int64_t(size));
    t_nesting = 0;
    return raw + 8;
}

void TraceFree(uint8_t* p, uint32_t mode) {
    if (LoadHeadWord(p) != kTracedHeadGuard) {
        HeapFree(p);
        return;
    }
    uint8_t* head = p - 8;
    const uint32_t sizeWord = LoadWord(head + 4);
    const uint32_t size = sizeWord & ~kTracedFreedSizeBit;
    // A damaged trailer means the caller overran the block; leave it where it is.
    if (LoadWord(p + size) != kTracedTrailerGuard) return;
    if (sizeWord & kTracedFreedSizeBit) {
        if (mode & kTracedAllocStrict)
            plat::RaiseException(kTracedDoubleFreeCode, kTracedDoubleFreeFlags);
        return;
    }
    g_tracedBytes.fetch_sub(int64_t(size));
    StoreWord(head, kTracedFreedHead);
    StoreWord(head + 4, sizeWord | kTracedFreedSizeBit);
    StoreWord(p + size, kTracedFreedTrailer);
    HeapFree(head);
}

}  // namespace

void* TracedAlloc(size_t size, const char* /*file*/, int /*line*/) {
    if (g_TracedAllocMode.load(std::memory_order_relaxed) & kTracedAllocTrace)
        return TraceAlloc(size);
    return HeapAlloc(size);
}

void* TracedNew(size_t size, const char* file, int line) { return TracedAlloc(size, file, line); }

// A fault raised while freeing (a damaged heap, a foreign pointer) is not caught here: the
// sanitizer and the crash handler must see heap corruption where it happens.
void TracedFree(void* p) {
    if (!p) return;
    const uint32_t mode = g_TracedAllocMode.load(std::memory_order_relaxed);
    if (mode & kTracedAllocTrace)
        TraceFree(static_cast<uint8_t*>(p), mode);
    else
        HeapFree(p);
}

int64_t TracedBytes() { return g_tracedBytes.load(); }

uint64_t TracedAllocCount() { return t_allocations; }

void* operator new(size_t size, const char* file, int line) { return TracedNew(size, file, line); }
void operator delete(void* p, const char*, int) noexcept { TracedFree(p); }

// An array block is freed by delete[], which pairs with the array form of the heap when
// the standard operators are in place.
void* operator new[](size_t size, const char* file, int line) {
    if (g_TracedAllocMode.load(std::memory_order_relaxed) & kTracedAllocTrace)
        return TracedNew(size, file, line);
    return HeapAllocArray(size);
}
void operator delete[](void* p, const char*, int) noexcept {
    if (!p) return;
    if (g_TracedAllocMode.load(std::memory_order_relaxed) & kTracedAllocTrace)
        TracedFree(p);
    else
        HeapFreeArray(p);
}

#if QEL_TRACED_GLOBAL_NEW
void* operator new(size_t size) { return TracedAlloc(size, "", 0); }
void* operator new[](size_t size) { return TracedAlloc(size, "", 0); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return TracedAlloc(size, "", 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return TracedAlloc(size, "", 0);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { TracedFree(p); }
void operator delete[](void* p) noexcept { TracedFree(p); }
void operator delete(void* p, size_t) noexcept { TracedFree(p); }
void operator delete[](void* p, size_t) noexcept { TracedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { TracedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { TracedFree(p); }
#endif
