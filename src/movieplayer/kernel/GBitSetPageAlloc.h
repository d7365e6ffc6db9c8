#pragma once
// The page engine of GSysAllocWinAPI: reserves large segments of address space, commits
// whole pages on demand and records the pages in use in a bit set kept in each segment's
// last pages. A permanent sentinel bit after the usable pages ends every scan for a free
// run without a bound check.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GSysAlloc.h"

class GOsPageMapper;

class GBitSetPageAlloc {
public:
    static constexpr int kMaxSegments = 32;

    GBitSetPageAlloc(GOsPageMapper* mapper, size_t segmentSize, size_t segmentGranule,
                     bool bestFit = true);
    ~GBitSetPageAlloc();
    GBitSetPageAlloc(const GBitSetPageAlloc&) = delete;
    GBitSetPageAlloc& operator=(const GBitSetPageAlloc&) = delete;

    void QueryInfo(GSysAllocInfo* info) const;
    void* AllocSpace(size_t size, size_t align);
    bool FreeSpace(void* address, size_t size, size_t align);
    bool ResizeInPlace(void* address, size_t oldSize, size_t newSize, size_t align);
    uintptr_t LowestAddress() const { return count_ ? segments_[0].base : 0; }
    size_t CommittedBytes() const { return committed_; }

    int SegmentCount() const { return count_; }
    uintptr_t SegmentBase(int index) const { return index >= 0 && index < count_ ? segments_[index].base : 0; }
    size_t SegmentSize(int index) const { return index >= 0 && index < count_ ? segments_[index].size : 0; }
    // The bit array of a segment, or null past the last one.
    const uint64_t* GetBitSet(int index) const;
    size_t PageSize() const { return pageSize_; }
    size_t Granule() const { return granule_; }
    size_t BitSetBytes(size_t segmentSize) const;

private:
    struct Segment {
        uintptr_t base;
        size_t size;
        size_t pagesInUse;
    };

    bool AllocInSegment(int index, size_t size, size_t align, void** out);
    bool AddSegment(size_t bytes);
    int FindSegment(uintptr_t address) const;
    void RemoveSegment(int index);
    uint64_t* Bits(const Segment& s) const;
    size_t UsablePages(const Segment& s) const { return (s.size - BitSetBytes(s.size)) >> pageShift_; }

    GOsPageMapper* mapper_;
    size_t pageSize_;
    int pageShift_;
    size_t segmentSize_;
    size_t granule_;
    size_t committed_ = 0;
    Segment segments_[kMaxSegments] = {};
    int count_ = 0;
    int lastSegment_ = -1;
    bool bestFit_;
};
