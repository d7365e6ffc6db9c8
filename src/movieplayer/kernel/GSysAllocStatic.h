#pragma once
// A system allocator over memory the application hands over: up to four regions, each
// trimmed inward to the granularity, shared out by a granule tree.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GGranuleTreeAlloc.h"
#include "movieplayer/kernel/GSysAlloc.h"

class GSysAllocStatic : public GSysAlloc {
public:
    static constexpr int kMaxSegments = 4;

    explicit GSysAllocStatic(size_t granularity = 4096);
    // Four (address, size) pairs; null addresses are skipped.
    GSysAllocStatic(void* mem1, size_t size1, void* mem2 = nullptr, size_t size2 = 0,
                    void* mem3 = nullptr, size_t size3 = 0, void* mem4 = nullptr, size_t size4 = 0);
    ~GSysAllocStatic() override;

    // A fifth region is ignored; a region smaller than a granule after trimming adds nothing.
    void AddMemSegment(void* mem, size_t size);

    void QueryInfo(GSysAllocInfo* info) const override;
    void* AllocSpace(size_t size, size_t align) override;
    bool FreeSpace(void* address, size_t size, size_t align) override;
    bool ResizeInPlace(void* address, size_t oldSize, size_t newSize, size_t align) override;
    uintptr_t LowestAddress() const override;
    size_t TotalSize() const override { return total_; }
    size_t SystemBytes() const override { return total_; }
    size_t UsedBytes() const override { return total_ - tree_.FreeGranules() * tree_.GranuleSize(); }

    int SegmentCount() const { return count_; }

private:
    GGranuleSegment* SegmentOf(uintptr_t address);

    GGranuleTreeAlloc tree_;
    GGranuleSegment segments_[kMaxSegments];
    int count_ = 0;
    size_t total_ = 0;
};
