/*
 * Keeps a heap engine's free blocks findable by size. Insert and Remove file a block by its unit
 * count into a size list (1-64 units) or into a per-class size tree whose equal sizes share a
 * ring; both keep the non-empty masks and the free-unit count in step and poison or unpoison the
 * block's body. PullFit and PullAligned choose a block through the masks and trees and return it
 * already removed. MergeInsert joins a freed range with free neighbours, found through the size
 * fields WriteSize lays at both ends. Init must set the unit shift first, since every byte size is
 * units shifted by it.
 */
#include "movieplayer/kernel/GHeapFreeBins.h"

#include <bit>
#include <cstring>

#include "platform/memory/Poison.h"

// Puts a tree size into one of 32 classes, two per power of two, split on the bit below the
// leading one; sizes from 2^21 up fall in class 31. Example: 100 units (binary 1100100) gives k =
// bit_width(3) - 1 = 1 and c = 2 + ((100 >> 5) & 1) = 3, the class of 96-127 units. Trees hold
// only sizes above 64, so classes 0 and 1 (32-63 units) stay empty.
int GHeapFreeBins::TreeClass(uint32_t units) {
    if (units >= (1u << 21)) return 31;
    const int k = std::bit_width(units >> 5) - 1;
    const int c = 2 * k + int((units >> (k + 4)) & 1);
    return c < 31 ? c : 31;
}

GHeapFreeBlock* GHeapFreeBins::TreeCeil(uint32_t units) const {
    const int c = TreeClass(units);
    if (GHeapFreeBlock* node = trees_[c].FindCeil(units)) return node;
    // With no ceiling inside class c, the smallest block of the lowest non-empty higher class
    // answers. Class 31 has nothing above it, and the test also keeps the shift below 32.
    const uint32_t higher = c == 31 ? 0 : treeMask_ & (~0u << (c + 1));
    return higher ? trees_[std::countr_zero(higher)].FindMin() : nullptr;
}

void GHeapFreeBins::Init(int unitShift) {
    shift_ = unitShift;
    Clear();
}

void GHeapFreeBins::Clear() {
    for (auto& r : small_) r = nullptr;
    for (auto& r : medium_) r = nullptr;
    smallMask_ = mediumMask_ = 0;
    for (int c = 0; c < 32; ++c) {
        trees_[c].Clear();
        trees_[c].SetTopBit(c == 31 ? 31 : c / 2 + 3);
    }
    treeMask_ = 0;
    freeUnits_ = 0;
}

uintptr_t GHeapFreeBins::AlignedStart(uintptr_t block, size_t alignMask) {
    // Rounds up to the alignment, then moves a start that lies 1-15 bytes past the block one more
    // alignment step on. Example: block 0x1008 with mask 0xF rounds to 0x1010, only 8 bytes in, so
    // the start becomes 0x1020.
    uintptr_t start = (block + alignMask) & ~uintptr_t(alignMask);
    while (start > block && start - block < 16) start += alignMask + 1;
    return start;
}

void GHeapFreeBins::WriteSize(void* block, uint32_t units) const {
    auto* p = static_cast<uint8_t*>(block);
    const size_t bytes = size_t(units) << shift_;
    // Above 32 units the 16-bit fields hold 33 as a marker and the 32-bit size is also written 8
    // bytes before the end, where UnitsEndingAt reads it. Example with shift 4: 40 units is 640
    // bytes, so 33 goes at bytes 0 and 638 and 40 at bytes 4 and 632.
    const uint16_t s16 = units > 32 ? 33 : uint16_t(units);
    std::memcpy(p, &s16, 2);
    std::memset(p + 2, 0, 2);
    std::memcpy(p + 4, &units, 4);
    std::memcpy(p + bytes - 2, &s16, 2);
    if (units > 32) std::memcpy(p + bytes - 8, &units, 4);
}

uint32_t GHeapFreeBins::UnitsEndingAt(const void* end) const {
    auto* p = static_cast<const uint8_t*>(end);
    uint16_t s16;
    std::memcpy(&s16, p - 2, 2);
    if (s16 != 33) return s16;
    uint32_t units;
    std::memcpy(&units, p - 8, 4);
    return units;
}

void GHeapFreeBins::Poison(GHeapFreeBlock* b, uint32_t units) const {
    const size_t bytes = size_t(units) << shift_;
    const size_t head = units > 64 ? kTreeBytes : kRingBytes;
    if (bytes > head + kTrailerBytes)
        plat::PoisonMemory(reinterpret_cast<uint8_t*>(b) + head, bytes - head - kTrailerBytes);
}

void GHeapFreeBins::Insert(GHeapFreeBlock* b) {
    const uint32_t units = UnitsOf(b);
    freeUnits_ += units;
    // Binned asks for 26 bytes, room for the ring links plus a 2-byte trailer that does not
    // overlap them. With shift 4, a one-unit block of 16 bytes stays out but still counts in
    // freeUnits_.
    if (!Binned(units)) return;
    if (units <= 64) {
        // Size lists are plain doubly linked lists, newest first: inserting and taking the
        // head touch no other block than the old head.
        GHeapFreeBlock** lists = units <= 32 ? small_ : medium_;
        uint32_t* mask = units <= 32 ? &smallMask_ : &mediumMask_;
        const int index = int(units <= 32 ? units - 1 : units - 33);
        GHeapFreeBlock* head = lists[index];
        b->prev = nullptr;
        b->next = head;
        if (head)
            head->prev = b;
        else
            *mask |= 1u << index;
        lists[index] = b;
    } else {
        b->parent = nullptr;
        const int c = TreeClass(units);
        treeMask_ |= 1u << c;
        if (GHeapFreeBlock* node = trees_[c].InsertOrFind(b)) {
            // b joins the ring at its tail, just before the node, and carries no tree links, so
            // the tree itself is left unchanged.
            b->next = node;
            b->prev = node->prev;
            node->prev->next = b;
            node->prev = b;
            b->parent = nullptr;
            b->child[0] = b->child[1] = nullptr;
        } else {
            b->next = b->prev = b;
        }
    }
    Poison(b, units);
}

void GHeapFreeBins::Remove(GHeapFreeBlock* b) {
    const uint32_t units = UnitsOf(b);
    freeUnits_ -= units;
    if (Binned(units)) {
        if (units <= 64) {
            GHeapFreeBlock** lists = units <= 32 ? small_ : medium_;
            const int index = int(units <= 32 ? units - 1 : units - 33);
            if (b->prev)
                b->prev->next = b->next;
            else if (!(lists[index] = b->next))
                (units <= 32 ? smallMask_ : mediumMask_) &= ~(1u << index);
            if (b->next) b->next->prev = b->prev;
        } else {
            const int c = TreeClass(units);
            // A block whose ring points to itself is the tree node and leaves the tree. The class
            // bit is cleared with the class's last node, so TreeCeil skips empty trees.
            if (b->next == b) {
                trees_[c].Remove(b);
                if (trees_[c].Empty()) treeMask_ &= ~(1u << c);
            } else {
                GHeapFreeBlock* next = b->next;
                b->prev->next = next;
                next->prev = b->prev;
                if (trees_[c].Contains(b)) trees_[c].Replace(b, next);
            }
        }
    }
    plat::UnpoisonMemory(b, size_t(units) << shift_);
}

GHeapFreeBlock* GHeapFreeBins::TakeRingHead(GHeapFreeBlock** rings, uint32_t*, int index) {
    GHeapFreeBlock* b = rings[index];
    Remove(b);
    return b;
}

GHeapFreeBlock* GHeapFreeBins::PullFit(uint32_t units) {
    if (units == 0) units = 1;
    if (units <= 32) {
        // Bits from units-1 up select lists of at least the asked size, and the lowest set bit is
        // the smallest of them. Example: 5 units masks off the lists of 1-4 units.
        if (uint32_t m = smallMask_ & (~0u << (units - 1)))
            return TakeRingHead(small_, &smallMask_, std::countr_zero(m));
        if (mediumMask_) return TakeRingHead(medium_, &mediumMask_, std::countr_zero(mediumMask_));
    } else if (units <= 64) {
        if (uint32_t m = mediumMask_ & (~0u << (units - 33)))
            return TakeRingHead(medium_, &mediumMask_, std::countr_zero(m));
    }
    // Tree blocks are all above 64 units, so a request of 64 units or less searches from 65 up.
    GHeapFreeBlock* node = TreeCeil(units > 65 ? units : 65);
    if (!node) return nullptr;
    GHeapFreeBlock* b = node->prev;  // a ring member spares the tree a change
    Remove(b);
    return b;
}

GHeapFreeBlock* GHeapFreeBins::FindAligned(GHeapFreeBlock* first, uint32_t units, size_t alignMask,
                                          bool ring) const {
    GHeapFreeBlock* b = first;
    do {
        const uintptr_t start = AlignedStart(reinterpret_cast<uintptr_t>(b), alignMask);
        const uintptr_t end = reinterpret_cast<uintptr_t>(b) + (size_t(UnitsOf(b)) << shift_);
        if (start + (size_t(units) << shift_) <= end) return b;
        b = ring ? b->prev : b->next;
    } while (b && b != first);
    return nullptr;
}

GHeapFreeBlock* GHeapFreeBins::PullAligned(uint32_t units, size_t alignMask) {
    if (units == 0) units = 1;
    for (int set = 0; set < 2; ++set) {
        GHeapFreeBlock** rings = set == 0 ? small_ : medium_;
        uint32_t mask = set == 0 ? smallMask_ : mediumMask_;
        const uint32_t base = set == 0 ? 1 : 33;
        if (units >= base + 32) continue;
        // Clears the bits of lists smaller than the request. Example: 40 units against the medium
        // set (base 33) shifts by 7 and keeps the lists of 40-64 units.
        if (units > base) mask &= ~0u << (units - base);
        while (mask) {
            const int index = std::countr_zero(mask);
            mask &= mask - 1;
            if (GHeapFreeBlock* b = FindAligned(rings[index], units, alignMask, false)) {
                Remove(b);
                return b;
            }
        }
    }
    // Each round walks the ring of the smallest tree size at or above at. With no aligned fit, at
    // moves just past that size, so sizes are tried in ascending order.
    uint64_t at = units > 65 ? units : 65;
    while (GHeapFreeBlock* node = TreeCeil(uint32_t(at))) {
        if (GHeapFreeBlock* b = FindAligned(node, units, alignMask, true)) {
            Remove(b);
            return b;
        }
        at = uint64_t(node->size32) + 1;
    }
    return nullptr;
}

GHeapFreeBlock* GHeapFreeBins::MergeInsert(void* block, uint32_t units, bool leftFree, bool rightFree) {
    auto* start = static_cast<uint8_t*>(block);
    uint32_t total = units;
    // The right neighbour starts where this range ends. It leaves the bins while its own size
    // fields are still intact.
    if (rightFree) {
        auto* right = reinterpret_cast<GHeapFreeBlock*>(start + (size_t(units) << shift_));
        total += UnitsOf(right);
        Remove(right);
    }
    if (leftFree) {
        const uint32_t leftUnits = UnitsEndingAt(start);
        auto* left = reinterpret_cast<GHeapFreeBlock*>(start - (size_t(leftUnits) << shift_));
        Remove(left);
        start = reinterpret_cast<uint8_t*>(left);
        total += leftUnits;
    }
    auto* merged = reinterpret_cast<GHeapFreeBlock*>(start);
    // Removing the neighbours took their units off freeUnits_, and Insert adds the total back.
    // Example: 10 units with a free left of 6 and a free right of 4 becomes one 20-unit block that
    // starts at the left neighbour.
    WriteSize(merged, total);
    Insert(merged);
    return merged;
}
