#pragma once
// The system allocator over the operating system's virtual memory: address space reserved
// in large segments (128 MB by default), committed in steps of the granularity (64 KB).
#include <cstddef>

#include "movieplayer/kernel/GBitSetPageAlloc.h"
#include "movieplayer/kernel/GOsPageMapper.h"
#include "movieplayer/kernel/GSysAlloc_SingletonSupport.h"

class GSysAllocWinAPI : public GSysAlloc_SingletonSupport<GSysAllocWinAPI> {
public:
    static constexpr size_t kDefaultGranularity = 0x10000;
    static constexpr size_t kDefaultReserve = 0x8000000;

    explicit GSysAllocWinAPI(size_t granularity = kDefaultGranularity, size_t reserveSize = kDefaultReserve);
    // Over another page interface (tests refuse reservations through one).
    GSysAllocWinAPI(GOsPageMapper* mapper, size_t granularity, size_t reserveSize);
    ~GSysAllocWinAPI() override;

    void QueryInfo(GSysAllocInfo* info) const override;
    void* AllocSpace(size_t size, size_t align) override;
    bool FreeSpace(void* address, size_t size, size_t align) override;
    bool ResizeInPlace(void* address, size_t oldSize, size_t newSize, size_t align) override;
    uintptr_t LowestAddress() const override { return engine_.LowestAddress(); }
    size_t SystemBytes() const override { return engine_.CommittedBytes(); }
    size_t UsedBytes() const override { return engine_.CommittedBytes(); }

    // The bit array of a segment by index, null past the last.
    const uint64_t* GetBitSet(int index) const { return engine_.GetBitSet(index); }
    const GBitSetPageAlloc& Engine() const { return engine_; }

private:
    GOsPageMapper ownMapper_;
    GBitSetPageAlloc engine_;
};
