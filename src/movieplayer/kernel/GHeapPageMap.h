#pragma once
// Maps any address to the heap segment that covers it, for every 4 KB page that a heap
// segment holds. A three-level radix tree over the 48-bit address space: the top level is
// static, the lower tables are made when a segment first touches their range and freed
// when their last segment goes. Changes are made under the heap root's lock; a lookup
// takes no lock and three indexed loads.
#include <atomic>
#include <cstddef>
#include <cstdint>

class GSysAlloc;
struct GHeapSegment;

class GHeapPageMap {
public:
    static constexpr int kPageShift = 12;
    static constexpr int kLeafBits = 12;   // pages per leaf table: 16 MB
    static constexpr int kMidBits = 12;    // leaves per middle table: 64 GB
    static constexpr int kTopBits = 12;    // middle tables: 256 TB
    static constexpr int kAddressBits = kPageShift + kLeafBits + kMidBits + kTopBits;
    static constexpr uintptr_t kLeafSpan = uintptr_t(1) << (kPageShift + kLeafBits);

    // Zeroes the top level and takes the allocator of the lower tables.
    void Init(GSysAlloc* tableAlloc);

    // Adds one use to every table the range touches, making missing ones; undoes what it
    // did and answers false when a table cannot be made or the range is out of reach.
    bool AddRange(uintptr_t start, size_t size);
    // Writes the segment into every page entry of the range (which AddRange covered).
    void SetRange(uintptr_t start, size_t size, GHeapSegment* segment);
    // Clears the range's page entries and drops one use per table, freeing tables at 0.
    void RemoveRange(uintptr_t start, size_t size);
    // Grows or shrinks a range's tail; new pages get the range's segment.
    bool ResizeRange(uintptr_t start, size_t newSize, size_t oldSize, GHeapSegment* segment);

    GHeapSegment* Lookup(uintptr_t address) const {
        if (address >> kAddressBits) return nullptr;
        Mid* mid = top_[address >> (kPageShift + kLeafBits + kMidBits)].table.load(std::memory_order_acquire);
        if (!mid) return nullptr;
        Leaf* leaf = mid->entries[(address >> (kPageShift + kLeafBits)) & ((1u << kMidBits) - 1)]
                         .table.load(std::memory_order_acquire);
        if (!leaf) return nullptr;
        return leaf->pages[(address >> kPageShift) & ((1u << kLeafBits) - 1)].load(std::memory_order_acquire);
    }

    // Tables in use below the top level (for tests and reports).
    size_t LeafTables() const { return leafTables_; }
    size_t MidTables() const { return midTables_; }

private:
    struct Leaf {
        std::atomic<GHeapSegment*> pages[size_t(1) << kLeafBits];
    };
    struct LeafEntry {
        std::atomic<Leaf*> table;
        uint32_t uses;
    };
    struct Mid {
        LeafEntry entries[size_t(1) << kMidBits];
    };
    struct MidEntry {
        std::atomic<Mid*> table;
        uint32_t uses;  // leaf tables present under it
    };

    LeafEntry* EntryFor(uintptr_t address, bool create);
    void DropUse(uintptr_t address);

    GSysAlloc* tables_ = nullptr;
    MidEntry top_[size_t(1) << kTopBits] = {};
    size_t leafTables_ = 0;
    size_t midTables_ = 0;
};
