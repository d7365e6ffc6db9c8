#pragma once
// The one heap root of the process: it keeps the system allocator, the page map and its
// tables, the allocator of heap records, and the root lock that serialises heap creation
// and destruction, reference counts and every change of the page map. The root is itself
// the system allocator that heaps see: it forwards to the real one (or to a step adapter
// in front of it) and counts the bytes that are out.
#include <atomic>
#include <cstddef>

#include "movieplayer/kernel/GHeapPageMap.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/kernel/GSysAlloc.h"
#include "movieplayer/kernel/GSysAllocGranulator.h"
#include "platform/sync/Sync.h"

class GMemoryRoot : public GSysAlloc {
public:
    // Builds the root over a system allocator; does nothing when it exists.
    static void InitRoot(GSysAlloc* sysAlloc);
    static void ShutdownRoot();
    static GMemoryRoot* Get();
    // The page map, published while the root exists (null otherwise).
    static const GHeapPageMap* GetPageMap() { return s_pageMap.load(std::memory_order_acquire); }
    // The segment that covers an address, or null.
    static GHeapSegment* FindSegment(const void* address) {
        const GHeapPageMap* map = s_pageMap.load(std::memory_order_acquire);
        return map ? map->Lookup(reinterpret_cast<uintptr_t>(address)) : nullptr;
    }

    GMemoryHeap* CreateHeap(const char* name, GMemoryHeap* parent, const GMemoryHeap::HeapDesc& desc);

    // Segment bookkeeping for the engines; each takes the root lock.
    bool MapSegment(GHeapSegment* segment);
    void UnmapSegment(GHeapSegment* segment);
    bool RemapSegment(GHeapSegment* segment, size_t newSize, size_t oldSize);
    void* AllocRecord(size_t size);
    void FreeRecord(void* record, size_t size);

    void EnterLock() { lock_.Enter(); }
    void LeaveLock() { lock_.Leave(); }
    size_t SystemStep() const { return systemStep_; }
    size_t MinAlign() const { return minAlign_; }
    GSysAlloc* SystemAllocator() const { return sysAlloc_; }
    bool UsesStepAdapter() const { return heapAlloc_ == &stepAdapter_; }
    size_t PageTableBytes() const { return pageTables_.UsedBytes(); }

    // The allocator that heaps see.
    void QueryInfo(GSysAllocInfo* info) const override;
    void* AllocSpace(size_t size, size_t align) override;
    bool FreeSpace(void* address, size_t size, size_t align) override;
    bool ResizeInPlace(void* address, size_t oldSize, size_t newSize, size_t align) override;
    void* AllocLargeSpace(size_t size, size_t align, size_t* actualSize, size_t* actualAlign) override;
    bool FreeLargeSpace(void* address, size_t size, size_t align) override;
    size_t SystemBytes() const override;
    size_t UsedBytes() const override { return usedBytes_; }

private:
    static inline std::atomic<GHeapPageMap*> s_pageMap{nullptr};

    GMemoryRoot() = default;
    ~GMemoryRoot() override;
    void Build(GSysAlloc* sysAlloc);

    GSysAlloc* sysAlloc_ = nullptr;
    GSysAlloc* heapAlloc_ = nullptr;
    GSysAllocGranulator stepAdapter_;
    GSysAllocGranulator pageTables_;
    GSysAllocGranulator records_;
    size_t systemStep_ = 4096;
    size_t minAlign_ = 1;
    size_t usedBytes_ = 0;
    plat::CriticalSection lock_{0};
};
