/*
 * Carves one block into a chain of headed blocks and allocates from it first-fit. Each block is a
 * 32-bit header followed by its body, the chain is walked by stepping 4 plus the body size, and an
 * end-marker word closes it. An allocation splits a free block and writes guard words around the
 * caller's area, so a later free needs only the address. A free just clears the in-use bit; only
 * frkArenaCompact merges neighbouring free blocks. Calls without an arena use the current one, a
 * copy kept in a file-level global.
 */
#include "engine/particles/FrkArena.h"

#include <cassert>
#include <cstring>

#include "engine/particles/FrkConfig.h"
#include "engine/particles/FrkInternal.h"

namespace {

constexpr uint32_t kInUse = 0x80000000u;
constexpr uint32_t kEndMarker = 0x40000000u;
// The two top bits are flags, so a body size must fit the remaining 30 bits.
constexpr uint32_t kSizeMask = 0x3FFFFFFFu;
constexpr int64_t kArenaLimit = int64_t(1) << 30;

// The current arena is held by value, and frkArenaCurrent hands out a pointer to this copy. Later
// changes to the struct passed to frkArenaSetCurrent are therefore not seen.
FrkArena g_arena{nullptr, 0};
bool g_arenaSet = false;

// Header words sit at any byte offset when the alignment is 1.
uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

uint64_t RoundUp(uint64_t n, uint64_t a) { return (n + a - 1) / a * a; }
uint64_t RoundDown(uint64_t n, uint64_t a) { return n / a * a; }

FrkArena* Resolve(FrkArena* arena) { return arena ? arena : frkArenaCurrent(); }

// Calls fn(header, bodySize, inUse) for every block; stops at the end marker or where a
// damaged header would lead outside the arena. fn returns false to stop.
template <class Fn>
void Walk(const FrkArena& a, Fn fn) {
    uint64_t off = 0;
    while (off + 4 <= a.size) {
        uint8_t* h = a.start + off;
        const uint32_t w = Load32(h);
        if (w & kEndMarker) return;
        const uint32_t body = w & kSizeMask;
        // A block must leave 4 bytes after it for the next header or the end marker; a size that
        // does not is treated as the end of the chain.
        if (off + 4 + body + 4 > a.size) return;
        if (!fn(h, body, (w & kInUse) != 0)) return;
        off += 4 + uint64_t(body);
    }
}

}  // namespace

int frkArenaInit(void* block, int64_t size) {
    if (!block || size < 8 || size >= kArenaLimit) return -1;
    uint8_t* b = static_cast<uint8_t*>(block);
    // A single free block spans everything between the first header and the end marker: a 20-byte
    // arena gets body 12 (bytes 4..15), with the marker at 16.
    Store32(b, uint32_t(size - 8));
    Store32(b + size - 4, kEndMarker);
    const FrkArena a{b, uint32_t(size)};
    frkArenaSetCurrent(&a);
    return 0;
}

void* frkArenaAllocAligned(int32_t size, FrkArena* arena, uint32_t alignment) {
    FrkArena* a = Resolve(arena);
    if (!a || !a->start || size < 0) return nullptr;
    // An alignment of 0 is treated as 1.
    const uint64_t A = alignment ? alignment : 1;
    const uint64_t e = RoundUp(uint64_t(size), A);
    // need covers the padding up to q (at most A-1 past the body start), the 16 bytes in front, e
    // bytes and the 8 trailer bytes, rounded down to A. Example: size 10 with A 8 gives e 16 and
    // need RoundDown(55, 8) = 48.
    const uint64_t need = RoundDown(e + 2 * A + 23, A);
    if (need > kSizeMask) return nullptr;
    uint8_t* taken = nullptr;
    Walk(*a, [&](uint8_t* h, uint32_t body, bool inUse) {
        if (inUse) return true;
        // An exact fit takes the block whole. A larger block is split only when the remainder
        // leaves a new header plus more than 12 body bytes, so bodies from need+1 to need+16 are
        // passed over. The first block that qualifies is taken.
        if (body == need) {
            Store32(h, body | kInUse);
        } else if (body > need + 16) {
            Store32(h, uint32_t(need) | kInUse);
            Store32(h + 4 + need, uint32_t(body - need - 4));
        } else {
            return true;
        }
        taken = h;
        return false;
    });
    if (!taken) return nullptr;
    const uintptr_t h = reinterpret_cast<uintptr_t>(taken);
    // q is the first multiple of A at or after the body start: a header at address 100 with A 8
    // gives RoundDown(111, 8) = 104.
    uint8_t* q = reinterpret_cast<uint8_t*>(RoundDown(h + A + 3, A));
    const uint32_t qOff = uint32_t(q - a->start);
    Store32(q, uint32_t(e));
    // The words in front of the caller's area and the trailer words repeat the same offsets, so
    // frkArenaFree can tell whether the trailer was overwritten.
    Store32(q + 4, qOff + 16);
    Store32(q + 8, qOff);
    // The distance back to the header lets a free find the block from the caller's pointer alone.
    Store32(q + 12, uint32_t(uintptr_t(q) - h) & 0xFFFFu);
    Store32(q + 16 + e, qOff);
    Store32(q + 20 + e, qOff + 16);
    return q + 16;
}

void* frkArenaAlloc(int32_t size, FrkArena* arena) {
    return frkArenaAllocAligned(size, arena, uint32_t(frkGetAlignment()));
}

// Works from the address alone, whichever arena is current.
void frkArenaFree(void* address) {
    if (!address) return;
    uint8_t* u = static_cast<uint8_t*>(address);
    const uint32_t e = Load32(u - 16);
    // e comes from u-16, and the trailer words at u+e and u+e+4 must equal the copies at u-8 and
    // u-12.
    if (Load32(u + e) != Load32(u - 8) || Load32(u + e + 4) != Load32(u - 12)) {
        // Someone wrote past the caller's area: the block is kept out of use for good.
#if FRK_DEBUG
        assert(!"frkArenaFree: damaged block trailer");
#endif
        return;
    }
    const uint32_t dist = Load32(u - 4) & 0xFFFFu;
    uint8_t* h = u - 16 - dist;
    // The block is not merged with its neighbours here; that waits for frkArenaCompact.
    Store32(h, Load32(h) & ~kInUse);
}

// The first free block of a run absorbs each following free block, header included: free bodies of
// 40 and 20 become one body of 40 + 4 + 20 = 64. The absorbed headers remain inside the larger
// body, and Walk still steps over them by their own sizes.
void frkArenaCompact() {
    FrkArena* a = frkArenaCurrent();
    if (!a) return;
    uint8_t* lastFree = nullptr;
    Walk(*a, [&](uint8_t* h, uint32_t body, bool inUse) {
        if (inUse) {
            lastFree = nullptr;
        } else if (lastFree) {
            Store32(lastFree, (Load32(lastFree) & kSizeMask) + 4 + body);
        } else {
            lastFree = h;
        }
        return true;
    });
}

// Body sizes are reported without the per-block overhead. Because need always exceeds the
// requested size, a request of exactly this many bytes does not fit in that block.
int32_t frkArenaLargestFree() {
    FrkArena* a = frkArenaCurrent();
    uint32_t best = 0;
    if (a) Walk(*a, [&](uint8_t*, uint32_t body, bool inUse) {
        if (!inUse && body > best) best = body;
        return true;
    });
    return int32_t(best);
}

int32_t frkArenaTotalFree() {
    FrkArena* a = frkArenaCurrent();
    uint64_t total = 0;
    if (a) Walk(*a, [&](uint8_t*, uint32_t body, bool inUse) {
        if (!inUse) total += body;
        return true;
    });
    return int32_t(total);
}

FrkArena* frkArenaCurrent() { return g_arenaSet ? &g_arena : nullptr; }

// Copies the arena by value; passing null clears the current arena.
void frkArenaSetCurrent(const FrkArena* arena) {
    g_arenaSet = arena != nullptr;
    g_arena = arena ? *arena : FrkArena{nullptr, 0};
}

void* frkRecordAlloc(int64_t size, FrkArena* arena) {
    // The size is checked before narrowing to int32, and record alignment is raised to at least 8.
    if (size < 0 || size > 0x3FFFFFFF) return nullptr;
    const int32_t a = frkGetAlignment();
    return frkArenaAllocAligned(int32_t(size), arena, uint32_t(a < 8 ? 8 : a));
}
