/*
 * Allocates from segments in units of 1 << shift_ bytes. Each segment carries a map after its
 * header, four bytes per sixteen units, whose codes tell free units (code 0) from busy blocks and
 * record a busy block's size and alignment. Free blocks carry their unit count and are filed in
 * bins_, where the pull, insert and merge steps happen; this class splits blocks and keeps the map
 * in step. InitBitMapAlloc must run first, then AddSegmentSpace lays out each segment's map and
 * data; SegmentOf finds a block's segment through a one-entry cache and the page map.
 */
#include "movieplayer/kernel/GHeapBitMapAlloc.h"

#include <bit>
#include <cstring>

#include "movieplayer/kernel/GHeapPageMap.h"
#include "movieplayer/kernel/GHeapSegment.h"

void GHeapBitMapAlloc::InitBitMapAlloc(int shift, const GHeapPageMap* pageMap) {
    shift_ = shift;
    unitMask_ = (size_t(1) << shift) - 1;
    pageMap_ = pageMap;
    lastSegment_ = nullptr;
    bins_.Init(shift);
}

// The map is sized as if all space after the header were data, so it covers at least as many units
// as fit; e.g. with a 64-byte header, 65536 bytes and shift 4 give 4092 units, a 1024-byte map and
// offset 1088.
size_t GHeapBitMapAlloc::DataOffset(size_t segmentBytes, int shift) {
    const size_t header = offsetof(GHeapSegment, map);
    const size_t unit = size_t(1) << shift;
    auto offsetFor = [&](size_t units) {
        const size_t mapBytes = ((units + 15) / 16) * 4;
        return (header + mapBytes + unit - 1) & ~(unit - 1);
    };
    // A segment no larger than its header gets an empty map and the header rounded to a unit.
    const size_t guess = segmentBytes > header ? (segmentBytes - header) >> shift : 0;
    return offsetFor(guess);
}

size_t GHeapBitMapAlloc::SegmentUnits(const GHeapSegment* s) const { return s->dataSize >> shift_; }

size_t GHeapBitMapAlloc::UnitOf(const GHeapSegment* s, const void* address) const {
    return size_t(static_cast<const uint8_t*>(address) - s->data) >> shift_;
}

// Both end units are marked free so a neighbour freed later can see this block from either side; a
// one-unit block writes the same unit twice.
void GHeapBitMapAlloc::MakeFree(GHeapSegment* s, uint8_t* address, size_t units) {
    const size_t u = UnitOf(s, address);
    SetMapCode(s->map, u, 0);
    SetMapCode(s->map, u + units - 1, 0);
    bins_.WriteSize(address, uint32_t(units));
    bins_.Insert(reinterpret_cast<GHeapFreeBlock*>(address));
}

void GHeapBitMapAlloc::AddSegmentSpace(GHeapSegment* s) {
    const size_t offset = DataOffset(s->size, shift_);
    s->data = s->base + offset;
    // Data is cut down to whole units.
    s->dataSize = ((s->size - offset) >> shift_) << shift_;
    const size_t units = SegmentUnits(s);
    // The map starts all free and the whole data area becomes one free block.
    std::memset(s->map, 0, ((units + 15) / 16) * 4);
    MakeFree(s, s->data, units);
}

void GHeapBitMapAlloc::RemoveSegmentSpace(GHeapSegment* s) {
    // Only the free block at the data start leaves the bins, and the cache is cleared so SegmentOf
    // cannot return this segment.
    bins_.Remove(reinterpret_cast<GHeapFreeBlock*>(s->data));
    if (lastSegment_ == s) lastSegment_ = nullptr;
}

GHeapSegment* GHeapBitMapAlloc::SegmentOf(const uint8_t* block) {
    GHeapSegment* s = lastSegment_;
    // The cached segment is used while the block lies in its data; otherwise the page map answers
    // and becomes the cache.
    if (!s || block < s->data || block >= s->data + s->dataSize) {
        s = pageMap_->Lookup(reinterpret_cast<uintptr_t>(block));
        lastSegment_ = s;
    }
    return s;
}

void* GHeapBitMapAlloc::AllocUnits(size_t size, GHeapSegment** outSegment) {
    // size is expected in whole units; PullFit gives a block of at least want units.
    const size_t want = size >> shift_;
    GHeapFreeBlock* b = bins_.PullFit(uint32_t(want));
    if (!b) return nullptr;
    auto* p = reinterpret_cast<uint8_t*>(b);
    GHeapSegment* s = SegmentOf(p);
    size_t units = GHeapFreeBins::UnitsOf(b);
    const size_t rest = units - want;
    // The rest is split off only when it is at least 16 bytes: with shift 4 one spare unit is
    // split off, with shift 3 it stays in the allocation.
    if (rest && (rest << shift_) >= 16) {
        MakeFree(s, p + (want << shift_), rest);
        units = want;
    }
    MarkBusy(s->map, UnitOf(s, p), units, 0);
    *outSegment = s;
    return p;
}

void* GHeapBitMapAlloc::AllocUnitsAligned(size_t size, size_t align, GHeapSegment** outSegment) {
    const size_t alignMask = align - 1;
    // The front gap before the aligned start becomes a free block, and the tail does too when at
    // least 16 bytes remain.
    GHeapFreeBlock* b = bins_.PullAligned(uint32_t(size >> shift_), alignMask);
    if (!b) return nullptr;
    auto* blockStart = reinterpret_cast<uint8_t*>(b);
    GHeapSegment* s = SegmentOf(blockStart);
    uint8_t* blockEnd = blockStart + (size_t(GHeapFreeBins::UnitsOf(b)) << shift_);
    auto* start = reinterpret_cast<uint8_t*>(
        GHeapFreeBins::AlignedStart(reinterpret_cast<uintptr_t>(blockStart), alignMask));
    if (start > blockStart) MakeFree(s, blockStart, size_t(start - blockStart) >> shift_);
    uint8_t* end = start + size;
    if (size_t(blockEnd - end) >= 16)
        MakeFree(s, end, size_t(blockEnd - end) >> shift_);
    else
        end = blockEnd;
    // The alignment code is log2(align) - shift_, e.g. align 256 with shift 4 gives 4.
    MarkBusy(s->map, UnitOf(s, start), size_t(end - start) >> shift_,
             unsigned(std::countr_zero(align)) - unsigned(shift_));
    *outSegment = s;
    return start;
}

void GHeapBitMapAlloc::FreeUnits(GHeapSegment* s, void* address) {
    // The block's unit count is read back from the map.
    FreeUnits(s, address, BusyBlockUnits(s->map, UnitOf(s, address)));
}

void GHeapBitMapAlloc::FreeUnits(GHeapSegment* s, void* address, size_t units) {
    auto* p = static_cast<uint8_t*>(address);
    const size_t u = UnitOf(s, p);
    // The ends are cleared before neighbours are checked, and the units just outside the block
    // tell MergeInsert which sides to join.
    SetMapCode(s->map, u, 0);
    SetMapCode(s->map, u + units - 1, 0);
    const bool leftFree = u > 0 && GetMapCode(s->map, u - 1) == 0;
    const bool rightFree = u + units < SegmentUnits(s) && GetMapCode(s->map, u + units) == 0;
    bins_.WriteSize(p, uint32_t(units));
    bins_.MergeInsert(p, uint32_t(units), leftFree, rightFree);
}

void* GHeapBitMapAlloc::ResizeUnits(GHeapSegment* s, void* address, size_t newSize, size_t* oldSize,
                                    unsigned* alignCodeOut) {
    auto* p = static_cast<uint8_t*>(address);
    const size_t u = UnitOf(s, p);
    const size_t units = BusyBlockUnits(s->map, u);
    const unsigned alignCode = BusyBlockAlignShift(s->map, u, units);
    const size_t old = units << shift_;
    *oldSize = old;
    if (alignCodeOut) *alignCodeOut = alignCode;
    const size_t step = size_t(1) << (shift_ + alignCode);
    // The new size is rounded to the block's alignment step: shift 4, code 2 gives 64, so 100
    // becomes 128.
    newSize = (newSize + step - 1) & ~(step - 1);
    const size_t total = SegmentUnits(s);
    const size_t after = u + units;
    const bool nextFree = after < total && GetMapCode(s->map, after) == 0;
    auto* next = reinterpret_cast<GHeapFreeBlock*>(p + old);
    if (newSize > old) {
        // Growing is only in place, into a free block right after this one; null otherwise.
        if (!nextFree) return nullptr;
        const size_t nextBytes = size_t(GHeapFreeBins::UnitsOf(next)) << shift_;
        if (old + nextBytes < newSize) return nullptr;
        bins_.Remove(next);
        size_t keep = old + nextBytes;
        // A leftover above 15 bytes is split off again.
        if (keep - newSize > 15) {
            MakeFree(s, p + newSize, (keep - newSize) >> shift_);
            keep = newSize;
        }
        MarkBusy(s->map, u, keep >> shift_, alignCode);
        return p;
    }
    // Shrinking frees the tail together with a following free block, but only when that total
    // reaches 16 bytes; otherwise the block keeps its size.
    if (newSize < old) {
        size_t tail = old - newSize;
        const size_t nextBytes = nextFree ? size_t(GHeapFreeBins::UnitsOf(next)) << shift_ : 0;
        if (tail + nextBytes > 15) {
            if (nextFree) bins_.Remove(next);
            tail += nextBytes;
            // The old last unit is cleared before the smaller block is marked busy.
            SetMapCode(s->map, u + units - 1, 0);
            MakeFree(s, p + newSize, tail >> shift_);
            MarkBusy(s->map, u, newSize >> shift_, alignCode);
        }
    }
    return p;
}

// The block's alignment as a power of two in bytes: shift_ plus the stored code.
int GHeapBitMapAlloc::BlockAlignShift(GHeapSegment* s, void* address) const {
    const size_t u = UnitOf(s, address);
    return shift_ + int(BusyBlockAlignShift(s->map, u, BusyBlockUnits(s->map, u)));
}

size_t GHeapBitMapAlloc::BlockBytes(GHeapSegment* s, void* address) const {
    return BusyBlockUnits(s->map, UnitOf(s, address)) << shift_;
}
