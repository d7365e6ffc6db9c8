#pragma once
// Places blocks inside a heap engine's medium segments. A segment's data area is divided
// into units of 2^shift bytes; a map of two bits per unit in the segment header records
// where each busy block begins, its unit count and its alignment (MarkBusy), so a free
// finds its size from the map and a neighbour is free exactly when the map's code of the
// unit next to the block is 0. Free blocks sit in the free-block bins.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GHeapFreeBins.h"

struct GHeapSegment;
class GHeapPageMap;

// The two-bit block codes. Every free and resize reads them, so they live here, inline.
inline void MarkBusy(uint32_t* map, size_t firstUnit, size_t units, unsigned alignCode);
inline size_t BusyBlockUnits(const uint32_t* map, size_t firstUnit);
inline unsigned BusyBlockAlignShift(const uint32_t* map, size_t firstUnit, size_t units);
inline unsigned GetMapCode(const uint32_t* map, size_t unit) {
    return (map[unit >> 4] >> ((unit & 15) * 2)) & 3u;
}
inline void SetMapCode(uint32_t* map, size_t unit, unsigned code) {
    uint32_t& w = map[unit >> 4];
    const unsigned sh = unsigned(unit & 15) * 2;
    w = (w & ~(3u << sh)) | ((code & 3u) << sh);
}
// Writes `count` (at most 16) consecutive codes at once; the first code in the low bits.
inline void SetMapCodes(uint32_t* map, size_t unit, unsigned count, uint32_t codes) {
    const size_t w = unit >> 4;
    const unsigned sh = unsigned(unit & 15) * 2;
    const uint64_t mask = ((uint64_t(1) << (2 * count)) - 1) << sh;
    const uint64_t value = (uint64_t(codes) << sh) & mask;
    map[w] = (map[w] & ~uint32_t(mask)) | uint32_t(value);
    if (sh + 2 * count > 32) map[w + 1] = (map[w + 1] & ~uint32_t(mask >> 32)) | uint32_t(value >> 32);
}

// The first whole 32-bit word of the map after the three fields at `firstUnit`.
inline size_t BusyCountWord(size_t firstUnit) { return (firstUnit + 3 + 15) >> 4; }

inline void MarkBusy(uint32_t* map, size_t i, size_t n, unsigned alignCode) {
    if (n <= 1) {
        SetMapCode(map, i, 1);
        return;
    }
    if (n == 2) {
        SetMapCodes(map, i, 2, 2u | (((alignCode & 3) + 1) << 2));
        return;
    }
    if (n <= 5) {
        SetMapCodes(map, i, 2, 3u | (unsigned(n - 3) << 2));
    } else if (n <= 37) {
        const unsigned d = unsigned(n - 6);
        SetMapCodes(map, i, 5, 0xFu | (((d >> 4) & 3) << 4) | (((d >> 2) & 3) << 6) | ((d & 3) << 8));
    } else {
        SetMapCodes(map, i, 3, 0x3Fu);
        map[BusyCountWord(i)] = uint32_t(n);
    }
    if (n < 8)
        SetMapCode(map, i + n - 1, (alignCode & 3) + 1);
    else
        SetMapCodes(map, i + n - 3, 3,
                    ((alignCode >> 3) & 3) | (((alignCode >> 1) & 3) << 2) | (((alignCode & 1) * 2 + 1) << 4));
}

// The fields from `unit` on, the first in the low bits: at least `count` of them, and more
// when they lie in the same map word. The next word is read only when the fields asked
// for run into it, so a caller asking only for fields of its own block stays inside the map.
inline uint32_t GetMapCodes(const uint32_t* map, size_t unit, unsigned count) {
    const uint32_t* w = map + (unit >> 4);
    const unsigned sh = unsigned(unit & 15) * 2;
    uint32_t v = w[0] >> sh;
    if (sh + 2 * count > 32) v |= w[1] << (32 - sh);
    return v;
}

// Reads the first fields with one or two loads: a block of three units or more owns the
// fields it is asked for.
inline size_t BusyBlockUnits(const uint32_t* map, size_t i) {
    const uint32_t* w = map + (i >> 4);
    const unsigned sh = unsigned(i & 15) * 2;
    uint32_t v = w[0] >> sh;
    if ((v & 3) < 3) return v & 3;
    if (sh >= 28) v |= w[1] << (32 - sh);  // fields i + 1 and i + 2 in the next word
    const unsigned f1 = (v >> 2) & 3;
    if (f1 < 3) return f1 + 3;
    const unsigned f2 = (v >> 4) & 3;
    if (f2 == 3) return map[BusyCountWord(i)];
    if (sh >= 24 && sh < 28) v |= w[1] << (32 - sh);  // fields i + 3 and i + 4
    return 6 + ((f2 << 4) | (((v >> 6) & 3) << 2) | ((v >> 8) & 3));
}

inline unsigned BusyBlockAlignShift(const uint32_t* map, size_t i, size_t n) {
    if (n <= 1) return 0;
    if (n < 8) return GetMapCode(map, i + n - 1) - 1;
    const uint32_t v = GetMapCodes(map, i + n - 3, 3);
    return ((v & 3) << 3) | (((v >> 2) & 3) << 1) | (((v >> 4) & 3) >> 1);
}

class GHeapBitMapAlloc {
public:
    // The page map finds the segment of a block pulled from the bins.
    void InitBitMapAlloc(int shift, const GHeapPageMap* pageMap);

    // Bytes a medium segment of `segmentBytes` spends before its data area, for `unit`.
    static size_t DataOffset(size_t segmentBytes, int shift);

    // Lays out the map and data area of a fresh segment and bins its whole data area.
    void AddSegmentSpace(GHeapSegment* segment);
    // Takes an empty segment's data area back out of the bins.
    void RemoveSegmentSpace(GHeapSegment* segment);

    void* AllocUnits(size_t size, GHeapSegment** outSegment);
    void* AllocUnitsAligned(size_t size, size_t align, GHeapSegment** outSegment);
    void FreeUnits(GHeapSegment* segment, void* address);
    // The same, for a caller that already read the block's unit count.
    void FreeUnits(GHeapSegment* segment, void* address, size_t units);
    // Grows or shrinks a block where it lies; null when it cannot grow there. Reports the
    // block's old size and alignment code either way, so a caller that has to move the
    // block need not read the map again.
    void* ResizeUnits(GHeapSegment* segment, void* address, size_t newSize, size_t* oldSize,
                      unsigned* alignCode = nullptr);
    int BlockAlignShift(GHeapSegment* segment, void* address) const;
    size_t BlockBytes(GHeapSegment* segment, void* address) const;

    size_t FreeBytes() const { return bins_.FreeUnits() << shift_; }
    int Shift() const { return shift_; }

private:
    size_t UnitOf(const GHeapSegment* s, const void* address) const;
    size_t SegmentUnits(const GHeapSegment* s) const;
    // Turns [address, +units) into a free block: map codes cleared, sizes written, binned.
    void MakeFree(GHeapSegment* s, uint8_t* address, size_t units);

    GHeapSegment* SegmentOf(const uint8_t* block);

    int shift_ = 4;
    size_t unitMask_ = 15;
    GHeapSegment* lastSegment_ = nullptr;  // where the last pulled block lay
    GHeapFreeBins bins_;
    const GHeapPageMap* pageMap_ = nullptr;
};
