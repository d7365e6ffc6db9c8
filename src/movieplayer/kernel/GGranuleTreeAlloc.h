#pragma once
// The free-space engine of GSysAllocStatic and of the granulators: the free space of a
// set of segments is kept as free blocks measured in granules, each block's record
// written into its own first bytes, indexed by a size tree (one node per distinct size,
// further blocks of that size in a ring) and an address tree. Allocation is best fit;
// freeing merges with free neighbours of the same segment only.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GBitTrie.h"

// A segment record, owned by the caller.
struct GGranuleSegment {
    uintptr_t Base = 0;
    size_t Size = 0;
};

// What a visitor of free blocks learns of the segment a block lies in.
struct GGranuleSegmentInfo {
    static constexpr unsigned kKindFreeBlock = 16;
    unsigned Kind = kKindFreeBlock;
    size_t SegmentSize = 0;
    uintptr_t SegmentBase = 0;
};

class GGranuleTreeAlloc {
public:
    using FreeBlockVisitor = void (*)(const GGranuleSegmentInfo& segment, void* address, size_t bytes, void* arg);
    using UnusedPagesVisitor = void (*)(void* arg, int reserved, void* firstPage, size_t bytes);

    // The free-block record that the smallest granule must hold.
    struct FreeBlock {
        FreeBlock* next;
        FreeBlock* prev;
        FreeBlock* sizeParent;
        FreeBlock* sizeChild[2];
        FreeBlock* addrParent;
        FreeBlock* addrChild[2];
        GGranuleSegment* segment;
        size_t granules;
    };
    static constexpr size_t kMinGranule = 128;

    enum ResizeResult { Resize_Done = 0, Resize_DoneTailAtEnd = 1, Resize_No = 2, Resize_NoAtEnd = 3 };

    // The granule is a power of two, raised to kMinGranule so a free block holds its record.
    explicit GGranuleTreeAlloc(size_t granuleSize = 4096) { InitGranules(granuleSize); }
    void InitGranules(size_t granuleSize);

    size_t GranuleSize() const { return granule_; }
    size_t FreeGranules() const { return freeGranules_; }

    void AddSegment(GGranuleSegment* segment);
    // Takes out the free block at the segment's base (the whole segment must be free).
    void RemoveSegment(GGranuleSegment* segment);
    void* AllocGranules(size_t size, size_t align, GGranuleSegment** outSegment);
    void FreeGranules(GGranuleSegment* segment, void* address, size_t size, size_t align);
    ResizeResult ResizeGranules(GGranuleSegment* segment, void* address, size_t oldSize,
                                size_t newSize, size_t align);
    size_t ExtendSegment(GGranuleSegment* segment, size_t bytes);
    bool TrimSegment(GGranuleSegment* segment, void* address);

    // Every free block, by ascending size (blocks of one size in their ring's order).
    void VisitFreeBlocks(FreeBlockVisitor visitor, void* arg) const;
    // The whole 4 KB pages inside each free block that holds at least one, in the same order.
    void VisitUnusedPages(UnusedPagesVisitor visitor, void* arg) const;

    // True when the segment is one free block from its base to its end.
    bool IsSegmentFree(const GGranuleSegment* segment) const;

private:
    struct SizeTraits {
        static FreeBlock*& Child(FreeBlock* b, int i) { return b->sizeChild[i]; }
        static FreeBlock*& Parent(FreeBlock* b) { return b->sizeParent; }
        static uint64_t Key(const FreeBlock* b) { return b->granules; }
        static constexpr int kTopBit = 35;
    };
    struct AddrTraits {
        static FreeBlock*& Child(FreeBlock* b, int i) { return b->addrChild[i]; }
        static FreeBlock*& Parent(FreeBlock* b) { return b->addrParent; }
        static uint64_t Key(const FreeBlock* b) { return reinterpret_cast<uintptr_t>(b); }
        static constexpr int kTopBit = 47;  // user-space addresses
    };

    size_t RoundSize(size_t size, size_t align) const;
    uintptr_t End(const FreeBlock* b) const { return reinterpret_cast<uintptr_t>(b) + (b->granules << shift_); }
    void Insert(uintptr_t address, size_t bytes, GGranuleSegment* segment);
    void Remove(FreeBlock* b);
    uintptr_t AlignedStart(uintptr_t block, size_t align) const;
    template <class F>
    void WalkSizeTree(FreeBlock* node, F& visit) const;

    int shift_ = 12;
    size_t granule_ = 4096;
    GBitTrie<FreeBlock, SizeTraits> sizeTree_;
    GBitTrie<FreeBlock, AddrTraits> addrTree_;
    size_t freeGranules_ = 0;
};
