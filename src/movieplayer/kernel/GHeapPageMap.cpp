/*
 * Maintains the radix tree of page-to-segment pointers. AddRange makes the middle and leaf tables
 * a range needs and counts one use per 16 MB leaf span it touches, and SetRange fills the page
 * entries. RemoveRange or ResizeRange clear entries and drop uses, freeing a leaf at zero uses and
 * a middle table once it holds no leaf. Each table is zeroed before its pointer is stored with
 * release order, to pair with the acquire loads in Lookup.
 */
#include "movieplayer/kernel/GHeapPageMap.h"

#include <cstring>
#include <new>

#include "movieplayer/kernel/GSysAlloc.h"

namespace {
constexpr size_t kTableAlign = 4096;
}

void GHeapPageMap::Init(GSysAlloc* tableAlloc) {
    tables_ = tableAlloc;
    for (auto& e : top_) {
        e.table.store(nullptr, std::memory_order_relaxed);
        e.uses = 0;
    }
    leafTables_ = midTables_ = 0;
}

GHeapPageMap::LeafEntry* GHeapPageMap::EntryFor(uintptr_t address, bool create) {
    MidEntry& top = top_[address >> (kPageShift + kLeafBits + kMidBits)];
    Mid* mid = top.table.load(std::memory_order_relaxed);
    if (!mid) {
        if (!create) return nullptr;
        void* mem = tables_->AllocSpace(sizeof(Mid), kTableAlign);
        if (!mem) return nullptr;
        std::memset(mem, 0, sizeof(Mid));
        // Zeroing before publishing means a reader that acquires the pointer sees null entries.
        // The table's uses stay 0 until AddRange makes a leaf under it.
        mid = new (mem) Mid;
        top.uses = 0;
        top.table.store(mid, std::memory_order_release);
        ++midTables_;
    }
    return &mid->entries[(address >> (kPageShift + kLeafBits)) & ((1u << kMidBits) - 1)];
}

bool GHeapPageMap::AddRange(uintptr_t start, size_t size) {
    if (size == 0) return true;
    // Testing last rather than start + size lets a range end exactly at the top of memory. A wrap,
    // or any bit at or above 48, refuses the range.
    const uintptr_t last = start + size - 1;
    if (last < start || (last >> kAddressBits)) return false;
    // One pass per leaf span, starting from the span that holds start. Example: start 20 MB with
    // size 20 MB visits the spans at 16 MB and 32 MB.
    for (uintptr_t at = start & ~(kLeafSpan - 1); at <= last; at += kLeafSpan) {
        LeafEntry* e = EntryFor(at, true);
        if (e && !e->table.load(std::memory_order_relaxed)) {
            void* mem = tables_->AllocSpace(sizeof(Leaf), kTableAlign);
            if (mem) {
                std::memset(mem, 0, sizeof(Leaf));
                e->uses = 0;
                e->table.store(new (mem) Leaf, std::memory_order_release);
                ++leafTables_;
                ++top_[at >> (kPageShift + kLeafBits + kMidBits)].uses;
            } else {
                e = nullptr;
            }
        }
        if (!e) {
            // Undo the uses taken for the part already covered, and a middle table made
            // for nothing.
            if (at > (start & ~(kLeafSpan - 1))) RemoveRange(start, at - start);
            MidEntry& top = top_[at >> (kPageShift + kLeafBits + kMidBits)];
            if (Mid* mid = top.table.load(std::memory_order_relaxed); mid && top.uses == 0) {
                top.table.store(nullptr, std::memory_order_release);
                tables_->FreeSpace(mid, sizeof(Mid), kTableAlign);
                --midTables_;
            }
            return false;
        }
        ++e->uses;
        // Stops the loop instead of wrapping the address to 0.
        if (at + kLeafSpan < at) break;
    }
    return true;
}

void GHeapPageMap::SetRange(uintptr_t start, size_t size, GHeapSegment* segment) {
    for (uintptr_t page = start; page < start + size; page += uintptr_t(1) << kPageShift) {
        LeafEntry* e = EntryFor(page, false);
        Leaf* leaf = e ? e->table.load(std::memory_order_relaxed) : nullptr;
        if (!leaf) continue;
        leaf->pages[(page >> kPageShift) & ((1u << kLeafBits) - 1)].store(segment, std::memory_order_release);
    }
}

void GHeapPageMap::DropUse(uintptr_t address) {
    MidEntry& top = top_[address >> (kPageShift + kLeafBits + kMidBits)];
    Mid* mid = top.table.load(std::memory_order_relaxed);
    if (!mid) return;
    LeafEntry& e = mid->entries[(address >> (kPageShift + kLeafBits)) & ((1u << kMidBits) - 1)];
    Leaf* leaf = e.table.load(std::memory_order_relaxed);
    if (!leaf || e.uses == 0) return;
    // The leaf goes only on its last use, and its middle table only when that leaf was the table's
    // last.
    if (--e.uses) return;
    e.table.store(nullptr, std::memory_order_release);
    tables_->FreeSpace(leaf, sizeof(Leaf), kTableAlign);
    --leafTables_;
    if (--top.uses) return;
    top.table.store(nullptr, std::memory_order_release);
    tables_->FreeSpace(mid, sizeof(Mid), kTableAlign);
    --midTables_;
}

void GHeapPageMap::RemoveRange(uintptr_t start, size_t size) {
    if (size == 0) return;
    // Entries are cleared while their leaves still exist, because SetRange skips any leaf already
    // freed.
    SetRange(start, size, nullptr);
    const uintptr_t last = start + size - 1;
    for (uintptr_t at = start & ~(kLeafSpan - 1); at <= last; at += kLeafSpan) {
        DropUse(at);
        if (at + kLeafSpan < at) break;
    }
}

bool GHeapPageMap::ResizeRange(uintptr_t start, size_t newSize, size_t oldSize, GHeapSegment* segment) {
    if (newSize == oldSize) return true;
    if (newSize > oldSize) {
        // Uses are counted per leaf table a range touches; only the leaves beyond the old
        // last one are new to this range.
        const uintptr_t oldLastLeaf = (start + oldSize - 1) & ~(kLeafSpan - 1);
        const uintptr_t newFirst = oldLastLeaf + kLeafSpan;
        const uintptr_t newEnd = start + newSize;
        // Example: a range at 0 growing from 10 MB to 40 MB has its old last leaf at 0, so
        // AddRange covers 16-40 MB, the spans at 16 and 32 MB.
        if (newEnd > newFirst && !AddRange(newFirst, newEnd - newFirst)) return false;
        SetRange(start + oldSize, newSize - oldSize, segment);
        return true;
    }
    SetRange(start + newSize, oldSize - newSize, nullptr);
    const uintptr_t newLastLeaf = (start + newSize - 1) & ~(kLeafSpan - 1);
    const uintptr_t oldLastLeaf = (start + oldSize - 1) & ~(kLeafSpan - 1);
    // Example: a range at 0 shrinking from 40 MB to 10 MB drops the spans at 16 and 32 MB.
    for (uintptr_t at = newLastLeaf + kLeafSpan; at <= oldLastLeaf; at += kLeafSpan) DropUse(at);
    return true;
}
