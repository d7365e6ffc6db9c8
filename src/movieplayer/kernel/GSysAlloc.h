#pragma once
// The system allocator interface: where memory heaps take their segments from.
#include <cstddef>
#include <cstdint>

// What an allocator tells its users about itself; the caller zeroes it first.
struct GSysAllocInfo {
    size_t MinAlign = 0;            // every AllocSpace result is aligned at least this much
    size_t Reserved = 0;
    size_t Granularity = 0;         // allocation step, 0 = any size
    size_t MaxSegmentSize = 0;      // larger requests go to AllocLargeSpace, 0 = no bound
    size_t MaxHeapGranularity = 0;  // largest heap step, 0 = no bound
    size_t HasRealloc = 0;          // 1 when ResizeInPlace works
};

class GSysAlloc {
public:
    virtual void QueryInfo(GSysAllocInfo* info) const = 0;
    virtual void* AllocSpace(size_t size, size_t align) = 0;
    virtual bool FreeSpace(void* address, size_t size, size_t align) = 0;
    // True when the block was grown or shrunk where it lies.
    virtual bool ResizeInPlace(void* address, size_t oldSize, size_t newSize, size_t align);
    // Memory for a block above MaxSegmentSize, with the size and alignment obtained.
    virtual void* AllocLargeSpace(size_t size, size_t align, size_t* actualSize, size_t* actualAlign);
    virtual bool FreeLargeSpace(void* address, size_t size, size_t align);
    // Statistics.
    virtual uintptr_t LowestAddress() const;
    virtual size_t TotalSize() const;
    virtual size_t SystemBytes() const;  // bytes obtained from the operating system
    virtual size_t UsedBytes() const;    // bytes handed out and not returned
    virtual ~GSysAlloc();
    // Called once by GSystem::Destroy after every heap is gone.
    virtual void Shutdown();
};
