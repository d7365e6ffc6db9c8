#pragma once
// The free-block bins of a heap engine: lists of free blocks of each size of 1-32 units and
// of 33-64 units, each set with a mask of the non-empty lists, and a size tree for larger
// blocks (further blocks of a size in a ring off its tree node).
//
// A free block writes its size at both ends so that either neighbour can find its start.
// Its first eight bytes hold a 16-bit size (33 = "see the 32-bit size") and the 32-bit
// size; its last two bytes repeat the 16-bit size, and above 32 units the 32-bit word
// eight bytes before its end repeats the 32-bit size. Ring links follow the sizes; tree
// blocks add their tree links. A block too small for its ring links (16 bytes) stays out
// of the rings: it is counted free and comes back when a neighbour is freed.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GBitTrie.h"

struct GHeapFreeBlock {
    uint16_t size16;
    uint16_t reserved;
    uint32_t size32;
    GHeapFreeBlock* next;
    GHeapFreeBlock* prev;
    GHeapFreeBlock* child[2];  // blocks of more than 64 units only
    GHeapFreeBlock* parent;
};

class GHeapFreeBins {
public:
    static constexpr size_t kRingBytes = 24;  // sizes and ring links
    static constexpr size_t kTreeBytes = sizeof(GHeapFreeBlock);
    static constexpr size_t kTrailerBytes = 8;

    void Init(int unitShift);
    void Clear();

    static uint32_t UnitsOf(const GHeapFreeBlock* b) { return b->size16 == 33 ? b->size32 : b->size16; }
    // Writes the size fields at both ends of a free block of `units` units.
    void WriteSize(void* block, uint32_t units) const;
    // The units of the free block that ends just before `end`.
    uint32_t UnitsEndingAt(const void* end) const;

    void Insert(GHeapFreeBlock* b);
    void Remove(GHeapFreeBlock* b);
    // Removes and returns a free block of at least `units` units, or null.
    GHeapFreeBlock* PullFit(uint32_t units);
    // The same, accepting only a block that holds the units from its aligned start.
    GHeapFreeBlock* PullAligned(uint32_t units, size_t alignMask);
    // Frees [block, +units), merging with the free neighbours the caller found, and bins
    // the result. Returns the merged block.
    GHeapFreeBlock* MergeInsert(void* block, uint32_t units, bool leftFree, bool rightFree);

    size_t FreeUnits() const { return freeUnits_; }

    // The first address at or after `block` that is a multiple of the alignment and leaves
    // no gap of 1 to 15 bytes before it.
    static uintptr_t AlignedStart(uintptr_t block, size_t alignMask);

private:
    struct TreeTraits {
        static GHeapFreeBlock*& Child(GHeapFreeBlock* b, int i) { return b->child[i]; }
        static GHeapFreeBlock*& Parent(GHeapFreeBlock* b) { return b->parent; }
        static uint64_t Key(const GHeapFreeBlock* b) { return b->size32; }
        static constexpr int kTopBit = 31;
    };

    // Tree blocks are split by size class, two per power of two, each class a tree of its own
    // that looks only at the size bits below those the class fixes.
    static int TreeClass(uint32_t units);
    GHeapFreeBlock* TreeCeil(uint32_t units) const;
    bool Binned(uint32_t units) const { return (size_t(units) << shift_) >= kRingBytes + 2; }
    void Poison(GHeapFreeBlock* b, uint32_t units) const;
    GHeapFreeBlock* TakeRingHead(GHeapFreeBlock** rings, uint32_t* mask, int index);
    // Walks a size list (forward) or a tree ring (backward from its node) for a block that
    // holds the units from its aligned start.
    GHeapFreeBlock* FindAligned(GHeapFreeBlock* first, uint32_t units, size_t alignMask, bool ring) const;

    int shift_ = 4;
    GHeapFreeBlock* small_[32] = {};   // 1-32 units
    GHeapFreeBlock* medium_[32] = {};  // 33-64 units
    uint32_t smallMask_ = 0;
    uint32_t mediumMask_ = 0;
    GBitTrie<GHeapFreeBlock, TreeTraits> trees_[32];
    uint32_t treeMask_ = 0;
    size_t freeUnits_ = 0;
};
