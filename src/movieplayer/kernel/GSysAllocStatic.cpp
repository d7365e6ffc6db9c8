/*
 * Shares out up to four caller-given memory regions through a granule tree. Each region is trimmed
 * inward to granule boundaries and added as a segment; allocation asks the tree, while free and
 * resize first find the owning region by a linear scan. Statistics are derived from the regions'
 * total size and the tree's free granules.
 */
#include "movieplayer/kernel/GSysAllocStatic.h"

#include "platform/memory/Poison.h"

GSysAllocStatic::GSysAllocStatic(size_t granularity) : tree_(granularity) {}

GSysAllocStatic::GSysAllocStatic(void* mem1, size_t size1, void* mem2, size_t size2, void* mem3,
                                 size_t size3, void* mem4, size_t size4)
    : tree_(4096) {
    AddMemSegment(mem1, size1);
    AddMemSegment(mem2, size2);
    AddMemSegment(mem3, size3);
    AddMemSegment(mem4, size4);
}

GSysAllocStatic::~GSysAllocStatic() {
    // The regions belong to the application again; nothing of ours may stay marked.
    for (int i = 0; i < count_; ++i)
        plat::UnpoisonMemory(reinterpret_cast<void*>(segments_[i].Base), segments_[i].Size);
}

void GSysAllocStatic::AddMemSegment(void* mem, size_t size) {
    if (!mem || count_ >= kMaxSegments) return;
    const size_t g = tree_.GranuleSize();
    // Start rounds up and end rounds down with a mask that needs g to be a power of two: with g =
    // 0x1000, mem 0x1234 and size 0x5000 give begin 0x2000 and end 0x6000, a 0x4000-byte segment.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(mem) + g - 1) & ~uintptr_t(g - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(mem) + size) & ~uintptr_t(g - 1);
    // A region holding no whole granule is dropped and takes no slot.
    if (end <= begin) return;
    GGranuleSegment& s = segments_[count_++];
    s.Base = begin;
    s.Size = end - begin;
    tree_.AddSegment(&s);
    total_ += s.Size;
}

void GSysAllocStatic::QueryInfo(GSysAllocInfo* info) const {
    info->MinAlign = tree_.GranuleSize();
    info->HasRealloc = 1;
}

// A linear scan over at most four regions; null when the address lies in none.
GGranuleSegment* GSysAllocStatic::SegmentOf(uintptr_t address) {
    for (int i = 0; i < count_; ++i)
        if (address >= segments_[i].Base && address < segments_[i].Base + segments_[i].Size) return &segments_[i];
    return nullptr;
}

void* GSysAllocStatic::AllocSpace(size_t size, size_t align) {
    if (size == 0) return nullptr;
    // The tree chooses the segment, and size and alignment reach it unrounded.
    return tree_.AllocGranules(size, align, nullptr);
}

bool GSysAllocStatic::FreeSpace(void* address, size_t size, size_t align) {
    GGranuleSegment* s = SegmentOf(reinterpret_cast<uintptr_t>(address));
    if (!s) return false;
    tree_.FreeGranules(s, address, size, align);
    return true;
}

bool GSysAllocStatic::ResizeInPlace(void* address, size_t oldSize, size_t newSize, size_t align) {
    GGranuleSegment* s = SegmentOf(reinterpret_cast<uintptr_t>(address));
    if (!s) return false;
    const auto r = tree_.ResizeGranules(s, address, oldSize, newSize, align);
    // Only the two success results count as resized.
    return r == GGranuleTreeAlloc::Resize_Done || r == GGranuleTreeAlloc::Resize_DoneTailAtEnd;
}

uintptr_t GSysAllocStatic::LowestAddress() const {
    uintptr_t lowest = 0;
    for (int i = 0; i < count_; ++i)
        if (!lowest || segments_[i].Base < lowest) lowest = segments_[i].Base;
    return lowest;
}
