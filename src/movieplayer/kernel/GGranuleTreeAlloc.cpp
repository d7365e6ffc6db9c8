/*
 * Keeps the free space of caller-owned segments as free blocks. Each block's record is written
 * into its own first bytes and indexed twice: a size trie keyed by granule count, where further
 * blocks of one size hang in a ring on the trie node, and an address trie keyed by block start.
 * Insert and Remove keep both tries, the rings and freeGranules_ in step, and poison a block's
 * body while it is free. Every public operation is a Remove followed by at most two Inserts.
 * Allocation takes the smallest fitting size, and freeing, resizing and extending find neighbours
 * through the address trie, merging only within one segment.
 */
#include "movieplayer/kernel/GGranuleTreeAlloc.h"

#include <bit>

#include "platform/memory/Poison.h"

namespace {
// step must be a power of two; e.g. RoundUp(130, 128) = 257 & ~127 = 256.
size_t RoundUp(size_t v, size_t step) { return (v + step - 1) & ~(step - 1); }
}  // namespace

void GGranuleTreeAlloc::InitGranules(size_t granuleSize) {
    // The granule becomes a power of two of at least kMinGranule, e.g. 3000 gives 4096 with shift
    // 12 and 100 gives 128 with shift 7, so granule counts and bytes convert by shifting.
    size_t g = granuleSize < kMinGranule ? kMinGranule : std::bit_ceil(granuleSize);
    granule_ = g;
    shift_ = std::countr_zero(g);
    // Every recorded free block is forgotten here, so segments added before this call must be
    // added again.
    sizeTree_.Clear();
    addrTree_.Clear();
    freeGranules_ = 0;
}

// The result is at least one granule and a multiple of the alignment, itself raised to the
// granule: with granule 4096, (100, 16) gives 4096 and (5000, 8192) gives 8192.
size_t GGranuleTreeAlloc::RoundSize(size_t size, size_t align) const {
    if (align < granule_) align = granule_;
    if (size < granule_) size = granule_;
    return RoundUp(size, align);
}

void GGranuleTreeAlloc::Insert(uintptr_t address, size_t bytes, GGranuleSegment* segment) {
    if (bytes == 0) return;
    // The record lives in the block itself; granules is bytes >> shift_, so callers pass whole
    // granules.
    auto* b = reinterpret_cast<FreeBlock*>(address);
    // The record area may still be poisoned from an earlier free, so it is opened before being
    // written.
    plat::UnpoisonMemory(b, sizeof(FreeBlock));
    b->segment = segment;
    b->granules = bytes >> shift_;
    b->sizeParent = nullptr;
    // InsertOrFind returns the existing node of this size, or null when b itself became the node.
    if (FreeBlock* node = sizeTree_.InsertOrFind(b)) {
        // Joins the ring of its size just before the tree node, where allocation looks first.
        b->next = node;
        b->prev = node->prev;
        node->prev->next = b;
        node->prev = b;
        // Only the trie node of a size carries live trie links; a ring member's links are cleared.
        b->sizeParent = nullptr;
        b->sizeChild[0] = b->sizeChild[1] = nullptr;
    } else {
        // A new size starts as a ring of one.
        b->next = b->prev = b;
    }
    // Every free block, ring member or node, is in the address trie, since no two share a start.
    addrTree_.InsertOrFind(b);
    freeGranules_ += b->granules;
    // Only the body past the record is poisoned while free; Remove opens the whole block again.
    plat::PoisonMemory(reinterpret_cast<uint8_t*>(b) + sizeof(FreeBlock), bytes - sizeof(FreeBlock));
}

void GGranuleTreeAlloc::Remove(FreeBlock* b) {
    // A lone block leaves the size trie; otherwise it leaves the ring, and if it was the trie
    // node, next takes its place so the size stays findable.
    if (b->next == b) {
        sizeTree_.Remove(b);
    } else {
        FreeBlock* next = b->next;
        b->prev->next = next;
        next->prev = b->prev;
        if (sizeTree_.Contains(b)) sizeTree_.Replace(b, next);
    }
    addrTree_.Remove(b);
    freeGranules_ -= b->granules;
    // The whole block is unpoisoned because the caller either hands it out or writes new records
    // into it.
    plat::UnpoisonMemory(b, b->granules << shift_);
}

void GGranuleTreeAlloc::AddSegment(GGranuleSegment* segment) {
    // The base is rounded up and the end rounded down to the granule; e.g. granule 0x1000, Base
    // 0x10010, Size 0x3000 gives one free block 0x11000 to 0x13000, and a segment holding no whole
    // granule adds nothing.
    const uintptr_t base = RoundUp(segment->Base, granule_);
    const uintptr_t end = (segment->Base + segment->Size) & ~uintptr_t(granule_ - 1);
    if (end > base) Insert(base, end - base, segment);
}

void GGranuleTreeAlloc::RemoveSegment(GGranuleSegment* segment) {
    // Only the block at the rounded base is taken out; IsSegmentFree is the check that it spans
    // the segment.
    FreeBlock* b = addrTree_.FindExact(RoundUp(segment->Base, granule_));
    if (b && b->segment == segment) Remove(b);
}

bool GGranuleTreeAlloc::IsSegmentFree(const GGranuleSegment* segment) const {
    const uintptr_t base = RoundUp(segment->Base, granule_);
    // Same rounding as AddSegment, so an untouched segment matches its single block exactly.
    const uintptr_t end = (segment->Base + segment->Size) & ~uintptr_t(granule_ - 1);
    const FreeBlock* b = addrTree_.FindExact(base);
    return b && b->segment == segment && End(b) == end;
}

uintptr_t GGranuleTreeAlloc::AlignedStart(uintptr_t block, size_t align) const {
    uintptr_t start = (block + align - 1) & ~uintptr_t(align - 1);
    // A gap too small for a free-block record would be lost; move on by whole alignments.
    while (start > block && start - block < 64) start += align;
    // An already aligned block start is returned unchanged.
    return start;
}

void* GGranuleTreeAlloc::AllocGranules(size_t size, size_t align, GGranuleSegment** outSegment) {
    if (align < granule_) align = granule_;
    size = RoundSize(size, align);
    const size_t want = size >> shift_;
    FreeBlock* found = nullptr;
    uintptr_t start = 0;
    // At granule alignment any block of the smallest size of at least want granules fits at its
    // own start.
    if (align == granule_) {
        FreeBlock* node = sizeTree_.FindCeil(want);
        if (!node) return nullptr;
        found = node->prev;  // a ring member other than the node spares the tree a change
        start = reinterpret_cast<uintptr_t>(found);
    } else {
        // For a larger alignment each block of a size is tried at its aligned start; e.g. want 2
        // granules of 0x1000 at align 0x2000: a 2-granule block at 0x3000 fails (0x4000 + 0x2000 >
        // 0x5000), a 3-granule one at 0x3000 fits exactly.
        uint64_t at = want;
        while (!found) {
            FreeBlock* node = sizeTree_.FindCeil(at);
            if (!node) return nullptr;
            FreeBlock* b = node;
            do {
                const uintptr_t s = AlignedStart(reinterpret_cast<uintptr_t>(b), align);
                if (s + size <= End(b)) {
                    found = b;
                    start = s;
                    break;
                }
                b = b->prev;
            } while (b != node);
            // No block of this size fits once aligned, so the search moves to the next larger
            // size.
            at = node->granules + 1;
        }
    }
    const uintptr_t blockStart = reinterpret_cast<uintptr_t>(found);
    const uintptr_t blockEnd = End(found);
    GGranuleSegment* segment = found->segment;
    // The block is removed before the Inserts, which write new records inside it; the aligned gap
    // in front and the rest behind become free blocks, and Insert ignores an empty piece.
    Remove(found);
    Insert(blockStart, start - blockStart, segment);
    Insert(start + size, blockEnd - (start + size), segment);
    if (outSegment) *outSegment = segment;
    return reinterpret_cast<void*>(start);
}

void GGranuleTreeAlloc::FreeGranules(GGranuleSegment* segment, void* address, size_t size,
                                     size_t align) {
    // Rounded as at allocation, so size and align must match those given to AllocGranules.
    size = RoundSize(size, align);
    uintptr_t start = reinterpret_cast<uintptr_t>(address);
    uintptr_t end = start + size;
    // FindFloor(start - 1) yields the nearest free block below; it merges only when it ends
    // exactly at start in the same segment.
    if (FreeBlock* left = addrTree_.FindFloor(start - 1)) {
        if (left->segment == segment && End(left) == start) {
            start = reinterpret_cast<uintptr_t>(left);
            Remove(left);
        }
    }
    // A right neighbour merges only when it begins exactly at end.
    if (FreeBlock* right = addrTree_.FindExact(end)) {
        if (right->segment == segment) {
            end = End(right);
            Remove(right);
        }
    }
    Insert(start, end - start, segment);
}

GGranuleTreeAlloc::ResizeResult GGranuleTreeAlloc::ResizeGranules(GGranuleSegment* segment,
                                                                   void* address, size_t oldSize,
                                                                   size_t newSize, size_t align) {
    oldSize = RoundSize(oldSize, align);
    newSize = RoundSize(newSize, align);
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    const uintptr_t segEnd = segment->Base + segment->Size;
    if (oldSize == newSize) return Resize_Done;
    if (newSize < oldSize) {
        // Shrinking frees the tail at plain granule alignment, so its size is not rounded up
        // again; the tail merges with a free block after it.
        FreeGranules(segment, reinterpret_cast<void*>(a + newSize), oldSize - newSize, granule_);
        FreeBlock* tail = addrTree_.FindFloor(a + newSize);
        // DoneTailAtEnd when free space now runs to the segment's granule-rounded end; e.g. segEnd
        // 0x20000, a 0x1C000, old 0x4000, new 0x1000: 0x1D000 to 0x20000 is free.
        return tail && End(tail) >= (segEnd & ~uintptr_t(granule_ - 1)) ? Resize_DoneTailAtEnd : Resize_Done;
    }
    // Growing is only in place, into a free block of the same segment starting exactly at the old
    // end.
    const uintptr_t end = a + oldSize;
    FreeBlock* next = addrTree_.FindExact(end);
    if (next && next->segment == segment) {
        const uintptr_t nextEnd = End(next);
        if (nextEnd >= a + newSize) {
            Remove(next);
            Insert(a + newSize, nextEnd - (a + newSize), segment);
            return Resize_Done;
        }
        // The AtEnd results mean the space after the block runs to the segment's rounded end, with
        // nothing beyond it in the segment.
        return nextEnd >= (segEnd & ~uintptr_t(granule_ - 1)) ? Resize_NoAtEnd : Resize_No;
    }
    return end >= (segEnd & ~uintptr_t(granule_ - 1)) ? Resize_NoAtEnd : Resize_No;
}

size_t GGranuleTreeAlloc::ExtendSegment(GGranuleSegment* segment, size_t bytes) {
    const uintptr_t oldEnd = segment->Base + segment->Size;
    FreeBlock* last = addrTree_.FindFloor(oldEnd - 1);
    // New bytes join a free block that ends exactly at the old end; otherwise they form a block of
    // their own.
    if (last && last->segment == segment && End(last) == oldEnd) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(last);
        Remove(last);
        Insert(start, oldEnd + bytes - start, segment);
    } else {
        Insert(oldEnd, bytes, segment);
    }
    segment->Size += bytes;
    return bytes;
}

// Cuts the segment at address, which must lie inside one of its free blocks: the part before stays
// free, the part from address to the block's end leaves the segment, and an empty front part is
// not inserted.
bool GGranuleTreeAlloc::TrimSegment(GGranuleSegment* segment, void* address) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    FreeBlock* b = addrTree_.FindFloor(a);
    if (!b || b->segment != segment || a >= End(b)) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(b);
    const uintptr_t end = End(b);
    Remove(b);
    Insert(start, a - start, segment);
    segment->Size -= end - a;
    return true;
}

// A node's child-0 subtree, then the blocks of its ring, then its child-1 subtree. The
// depth is bounded by the key's bits.
template <class F>
void GGranuleTreeAlloc::WalkSizeTree(FreeBlock* node, F& visit) const {
    if (!node) return;
    WalkSizeTree(node->sizeChild[0], visit);
    FreeBlock* b = node;
    do {
        // The link is read before the visit, so the walk never reads b again after handing it to
        // the visitor.
        FreeBlock* next = b->next;
        visit(b);
        b = next;
    } while (b != node);
    WalkSizeTree(node->sizeChild[1], visit);
}

void GGranuleTreeAlloc::VisitFreeBlocks(FreeBlockVisitor visitor, void* arg) const {
    if (!visitor) return;
    auto visit = [&](FreeBlock* b) {
        GGranuleSegmentInfo info;
        // A block with no segment reports the default zero base and size.
        if (b->segment) {
            info.SegmentSize = b->segment->Size;
            info.SegmentBase = b->segment->Base;
        }
        visitor(info, b, b->granules << shift_, arg);
    };
    WalkSizeTree(sizeTree_.Root(), visit);
}

void GGranuleTreeAlloc::VisitUnusedPages(UnusedPagesVisitor visitor, void* arg) const {
    if (!visitor) return;
    constexpr uintptr_t kPage = 4096;
    auto visit = [&](FreeBlock* b) {
        // The block start is rounded up and its end down to 4096-byte pages; e.g. a block at
        // 0x1080 of 0x3000 bytes reports 0x2000 bytes from 0x2000.
        const uintptr_t first = (reinterpret_cast<uintptr_t>(b) + kPage - 1) & ~(kPage - 1);
        const uintptr_t last = End(b) & ~(kPage - 1);
        if (last > first) visitor(arg, 0, reinterpret_cast<void*>(first), size_t(last - first));
    };
    WalkSizeTree(sizeTree_.Root(), visit);
}
