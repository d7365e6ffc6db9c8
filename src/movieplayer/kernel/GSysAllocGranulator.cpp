/*
 * Serves granule-sized blocks out of chunks taken from a host allocator. AllocSpace asks the
 * granule tree first and, when the tree has no room, adds a chunk from the host and retries.
 * FreeSpace and ResizeInPlace find the owning chunk through a bit trie keyed by chunk base
 * address. Chunk records are carved from record pages into a free list and reused, never freed one
 * by one. A chunk whose used count drops to zero joins a spare list, newest first, and TrimSpare
 * returns the oldest spares to the host once they exceed the larger of the used bytes and
 * kSpareBytes.
 */
#include "movieplayer/kernel/GSysAllocGranulator.h"

#include <bit>
#include <new>

namespace {
// Works for any nonzero step, not only powers of two: RoundUp(4096, 3000) gives 6000.
size_t RoundUp(size_t v, size_t step) { return (v + step - 1) / step * step; }
}  // namespace

GSysAllocGranulator::~GSysAllocGranulator() { ReleaseAll(); }

void GSysAllocGranulator::Init(GSysAlloc* host, size_t granule, size_t minChunk) {
    // Re-initialising first hands every chunk back to the previous host, before host_ is replaced.
    ReleaseAll();
    host_ = host;
    tree_.InitGranules(granule);
    GSysAllocInfo info;
    host_->QueryInfo(&info);
    // The host's alignment is raised to a power of two, e.g. 24 becomes 32, so AddChunk can test
    // it with a mask.
    hostAlign_ = info.MinAlign > 1 ? std::bit_ceil(info.MinAlign) : 1;
    hostStep_ = info.Granularity > hostAlign_ ? info.Granularity : hostAlign_;
    // The host step is made large enough to cover one granule: with MinAlign 16, Granularity 0 and
    // 4096-byte granules, hostStep_ is 16 and then RoundUp(4096, 16) = 4096; with a 64 KB
    // Granularity it stays 65536.
    if (hostStep_ < tree_.GranuleSize()) hostStep_ = RoundUp(tree_.GranuleSize(), hostStep_);
    hostResizes_ = info.HasRealloc != 0;
    // A zero minChunk means one host step; any other value is rounded up to the step, e.g. 100000
    // with a 64 KB step gives 131072.
    minChunk_ = RoundUp(minChunk ? minChunk : hostStep_, hostStep_);
}

void GSysAllocGranulator::ReleaseAll() {
    // Without a host nothing was ever taken, so there is nothing to give back.
    if (!host_) return;
    // Chunks go before record pages, since every Chunk record that the trie walk reads lives
    // inside those pages.
    while (Chunk* c = chunks_.Root()) {
        chunks_.Remove(c);
        host_->FreeSpace(reinterpret_cast<void*>(c->segment.Base), c->hostSize, c->hostAlign);
    }
    while (RecordPage* p = pages_) {
        pages_ = p->next;
        host_->FreeSpace(p, p->bytes, hostAlign_);
    }
    // Re-initialising the tree with the same granule drops every segment that pointed into the
    // freed chunks.
    tree_.InitGranules(tree_.GranuleSize());
    freeRecords_ = nullptr;
    chunkCount_ = 0;
    systemBytes_ = usedBytes_ = spareBytes_ = 0;
    spareHead_ = spareTail_ = nullptr;
}

void GSysAllocGranulator::QueryInfo(GSysAllocInfo* info) const {
    info->MinAlign = tree_.GranuleSize();
    info->Granularity = tree_.GranuleSize();
    info->HasRealloc = 1;
}

GSysAllocGranulator::Chunk* GSysAllocGranulator::FindChunk(uintptr_t address) const {
    // The chunk with the greatest base not above the address owns it only if the address falls
    // before that chunk's end, so an address in a gap between chunks yields null.
    Chunk* c = chunks_.FindFloor(address);
    if (c && address < c->segment.Base + c->segment.Size) return c;
    return nullptr;
}

GSysAllocGranulator::Chunk* GSysAllocGranulator::NewRecord() {
    if (!freeRecords_) {
        // A record page is at least 4096 bytes and a whole number of host steps: 65536 with a 64
        // KB step, 6000 with a 3000-byte step.
        const size_t bytes = hostStep_ > 4096 ? hostStep_ : RoundUp(4096, hostStep_);
        void* mem = host_->AllocSpace(bytes, hostAlign_);
        if (!mem) return nullptr;
        auto* page = new (mem) RecordPage{pages_, bytes};
        pages_ = page;
        systemBytes_ += bytes;
        // Records start after the page header, aligned for Chunk, and only records lying wholly
        // inside the page join the free list.
        auto* first = reinterpret_cast<Chunk*>(RoundUp(reinterpret_cast<uintptr_t>(page + 1), alignof(Chunk)));
        auto* end = reinterpret_cast<Chunk*>(reinterpret_cast<uint8_t*>(mem) + bytes);
        for (Chunk* c = first; c + 1 <= end; ++c) {
            c->nextFree = freeRecords_;
            freeRecords_ = c;
        }
    }
    Chunk* c = freeRecords_;
    freeRecords_ = c->nextFree;
    return c;
}

GSysAllocGranulator::Chunk* GSysAllocGranulator::AddChunk(size_t size, size_t align) {
    // The record is taken before any host memory, so a record shortage costs no host allocation; a
    // host failure below puts the record back.
    Chunk* c = NewRecord();
    if (!c) return nullptr;
    const size_t hostAlign = align > hostAlign_ ? align : hostAlign_;
    // Small requests get a minChunk_-sized chunk and large ones their own size rounded to the host
    // step: 10000 bytes with minChunk_ 65536 gives 65536, and 200000 with a 64 KB step gives
    // 262144.
    const size_t bytes = HostRound(size > minChunk_ ? size : minChunk_);
    void* mem = host_->AllocSpace(bytes, hostAlign);
    if (mem && (reinterpret_cast<uintptr_t>(mem) & (hostAlign - 1)) != 0) {
        // A host that ignores the alignment asked for cannot serve this request.
        host_->FreeSpace(mem, bytes, hostAlign);
        mem = nullptr;
    }
    if (!mem) {
        c->nextFree = freeRecords_;
        freeRecords_ = c;
        return nullptr;
    }
    c->segment.Base = reinterpret_cast<uintptr_t>(mem);
    c->segment.Size = bytes;
    c->used = 0;
    c->hostSize = bytes;
    c->hostAlign = hostAlign;
    c->nextFree = nullptr;
    c->spareNext = c->sparePrev = nullptr;
    c->spare = false;
    // Keyed by base address so FindChunk can map any block address back to this chunk; adding the
    // segment makes all its granules free in the tree.
    chunks_.InsertOrFind(c);
    tree_.AddSegment(&c->segment);
    ++chunkCount_;
    systemBytes_ += bytes;
    return c;
}

void GSysAllocGranulator::DropChunk(Chunk* c) {
    // Called only for empty chunks; the segment leaves the tree and the trie before its memory
    // goes back to the host, and the record returns to the pool while its page stays.
    tree_.RemoveSegment(&c->segment);
    chunks_.Remove(c);
    host_->FreeSpace(reinterpret_cast<void*>(c->segment.Base), c->hostSize, c->hostAlign);
    systemBytes_ -= c->hostSize;
    --chunkCount_;
    c->nextFree = freeRecords_;
    freeRecords_ = c;
}

void GSysAllocGranulator::LinkSpare(Chunk* c) {
    // New spares go to the head, so the tail is the oldest one; spareBytes_ counts whole host
    // sizes.
    c->spare = true;
    c->sparePrev = nullptr;
    c->spareNext = spareHead_;
    if (spareHead_)
        spareHead_->sparePrev = c;
    else
        spareTail_ = c;
    spareHead_ = c;
    spareBytes_ += c->hostSize;
}

void GSysAllocGranulator::UnlinkSpare(Chunk* c) {
    if (c->sparePrev)
        c->sparePrev->spareNext = c->spareNext;
    else
        spareHead_ = c->spareNext;
    if (c->spareNext)
        c->spareNext->sparePrev = c->sparePrev;
    else
        spareTail_ = c->sparePrev;
    c->spareNext = c->sparePrev = nullptr;
    c->spare = false;
    spareBytes_ -= c->hostSize;
}

void GSysAllocGranulator::TrimSpare() {
    // Spares may total up to the larger of usedBytes_ and 1 MB: with 256 KB in use and 18 spare 64
    // KB chunks (1152 KB), the two oldest are dropped, leaving 1024 KB.
    const size_t bound = usedBytes_ > kSpareBytes ? usedBytes_ : kSpareBytes;
    while (spareBytes_ > bound && spareTail_) {
        Chunk* oldest = spareTail_;
        UnlinkSpare(oldest);
        DropChunk(oldest);
    }
}

void* GSysAllocGranulator::AllocSpace(size_t size, size_t align) {
    if (!host_ || size == 0) return nullptr;
    const size_t g = tree_.GranuleSize();
    // The effective alignment is at least one granule and a power of two: with 4096-byte granules,
    // size 5000 and align 16 give a = 4096 and rounded = 8192, while align 10000 gives a = 16384
    // and rounded = 16384.
    const size_t a = align > g ? std::bit_ceil(align) : g;
    const size_t rounded = RoundUp(size, a);
    // Up to three tree attempts, with a new chunk added before the second and the third, so one
    // call adds at most two chunks; a host refusal ends the call at once.
    for (int attempt = 0;; ++attempt) {
        GGranuleSegment* seg = nullptr;
        if (void* p = tree_.AllocGranules(rounded, a, &seg)) {
            // The tree reports the segment it used, and stepping back by the segment's offset
            // recovers the Chunk that embeds it.
            Chunk* c = reinterpret_cast<Chunk*>(reinterpret_cast<uint8_t*>(seg) - offsetof(Chunk, segment));
            // A spare chunk that serves a block is no longer empty, so it leaves the spare list
            // and TrimSpare cannot drop it under the block.
            if (c->spare) UnlinkSpare(c);
            c->used += rounded;
            usedBytes_ += rounded;
            return p;
        }
        if (attempt == 2) return nullptr;
        if (!AddChunk(rounded, a)) return nullptr;
    }
}

bool GSysAllocGranulator::FreeSpace(void* address, size_t size, size_t align) {
    if (!address || !host_) return false;
    Chunk* c = FindChunk(reinterpret_cast<uintptr_t>(address));
    if (!c) return false;
    const size_t g = tree_.GranuleSize();
    const size_t a = align > g ? std::bit_ceil(align) : g;
    // Size and alignment are rounded as in AllocSpace, so the used counts stay balanced only when
    // the caller passes the values it allocated with; size 0 counts as one granule before rounding
    // to a.
    const size_t rounded = RoundUp(size ? size : g, a);
    tree_.FreeGranules(&c->segment, address, rounded, a);
    c->used -= rounded;
    usedBytes_ -= rounded;
    // An emptied chunk is kept as a spare instead of going straight back, so alternating frees and
    // allocations do not round-trip to the host; TrimSpare bounds what is kept.
    if (c->used == 0) {
        LinkSpare(c);
        TrimSpare();
    }
    return true;
}

bool GSysAllocGranulator::ResizeInPlace(void* address, size_t oldSize, size_t newSize, size_t align) {
    if (!address || !host_) return false;
    Chunk* c = FindChunk(reinterpret_cast<uintptr_t>(address));
    if (!c) return false;
    const size_t g = tree_.GranuleSize();
    const size_t a = align > g ? std::bit_ceil(align) : g;
    const size_t oldRounded = RoundUp(oldSize ? oldSize : g, a);
    const size_t newRounded = RoundUp(newSize ? newSize : g, a);
    auto r = tree_.ResizeGranules(&c->segment, address, oldRounded, newRounded, a);
    if (r == GGranuleTreeAlloc::Resize_NoAtEnd && hostResizes_) {
        // The block ends at its chunk's end: let the host grow the chunk under it.
        const size_t extra = HostRound(newRounded - oldRounded);
        if (host_->ResizeInPlace(reinterpret_cast<void*>(c->segment.Base), c->hostSize,
                                 c->hostSize + extra, c->hostAlign)) {
            tree_.ExtendSegment(&c->segment, extra);
            c->hostSize += extra;
            systemBytes_ += extra;
            r = tree_.ResizeGranules(&c->segment, address, oldRounded, newRounded, a);
        }
    }
    // Any other result leaves the block and both used counts as they were.
    if (r != GGranuleTreeAlloc::Resize_Done && r != GGranuleTreeAlloc::Resize_DoneTailAtEnd) return false;
    c->used = c->used - oldRounded + newRounded;
    usedBytes_ = usedBytes_ - oldRounded + newRounded;
    return true;
}
