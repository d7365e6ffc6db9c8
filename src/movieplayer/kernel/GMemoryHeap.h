#pragma once
// A named memory heap. Heaps form a tree under the heap named "Global"; each takes its
// memory in segments from the system allocator given to GSystem, and any block can be
// freed or resized without naming its heap, because the page map records for every page
// which heap's segment covers it.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GHeapEngine.h"
#include "platform/sync/Sync.h"

class GMemoryRoot;

class GMemoryHeap {
public:
    struct HeapDesc {
        uint32_t OptionBits = 0;
        uint32_t BlockAlign = 16;
        uint32_t GrowStep = 0x4000;
        uint32_t ReserveSize = 0x4000;
        uint32_t LargeBlockSize = 0x40000;
        uint32_t SoftLimit = 0;
        uint32_t HeapTag = 0;
        uint32_t ArenaIndex = 0;
    };
    enum : uint32_t {
        HeapOpt_NoLock = 0x1,
        HeapOpt_SmallBlockLists = 0x2,
        HeapOpt_FixedGrowStep = 0x4,
        HeapOpt_ApartFromTotals = 0x1000,
    };
    static constexpr uint32_t kNoLargeBlocks = 0xFFFFFFFFu;

    // The allocation tag is accepted for the callers' sake and not used.
    void* Alloc(size_t size, const void* tag = nullptr);
    void* AllocAligned(size_t size, size_t align, const void* tag = nullptr);
    // Allocates in the heap that owns `address` (any address inside one of its blocks).
    static void* AllocInHeapOf(const void* address, size_t size, const void* tag = nullptr);
    // Frees a block of any heap; null does nothing, an address no heap owns is reported.
    static void FreeBlock(void* block);
    // Resizes a block of any heap; null for an address no heap owns.
    static void* ReallocBlock(void* block, size_t newSize);
    static GMemoryHeap* GetOwnerHeap(const void* address);
    // The bytes the block may use.
    static size_t GetUsableSize(const void* block);

    GMemoryHeap* CreateChildHeap(const char* name, const HeapDesc& desc);
    // Keeps the heap (and so its blocks) alive for one more Release: a block handed to an
    // owner that may outlive the heap's creator holds one.
    void AddRef();
    void Release();
    void ReleaseWhenFreed(void* block) { releaseTrigger_ = block; }

    size_t GetFootprint();
    size_t GetUsedSpace();
    size_t GetTotalFootprint();
    size_t GetTotalUsedSpace();
    void SetLimit(size_t bytes);
    void SetLimitHandler(GHeapLimitHandler* handler);

    const char* GetName() const { return name_; }
    const HeapDesc& GetDesc() const { return desc_; }
    GMemoryHeap* GetParent() const { return parent_; }
    bool IsThreadSafe() const { return threadSafe_; }
    int32_t GetRefCount() const { return refCount_; }
    // Children newest first.
    GMemoryHeap* GetFirstChild() const { return firstChild_; }
    GMemoryHeap* GetNextSibling() const;

    static GMemoryHeap* CreateGlobalHeap(const HeapDesc& desc);
    static void DestroyGlobalHeap();
    static GMemoryHeap* GetGlobalHeap();

    GHeapEngine& Engine() { return engine_; }

private:
    friend class GMemoryRoot;
    GMemoryHeap() = default;
    ~GMemoryHeap() = default;

    void DestroyWithChildren();
    void DestroyRecord();
    void Lock() {
        if (threadSafe_) lock_.Enter();
    }
    void Unlock() {
        if (threadSafe_) lock_.Leave();
    }

    GMemoryHeap* nextSibling_ = nullptr;  // circular within the parent's child list
    GMemoryHeap* prevSibling_ = nullptr;
    size_t recordSize_ = 0;
    int32_t refCount_ = 1;
    HeapDesc desc_{};
    GMemoryHeap* parent_ = nullptr;
    char* name_ = nullptr;
    GMemoryHeap* firstChild_ = nullptr;
    plat::CriticalSection lock_{0};
    // What every free reads sits next to the engine's own first fields.
    bool threadSafe_ = true;
    void* releaseTrigger_ = nullptr;
    GHeapEngine engine_;
};

// The process-wide heap of everything that names no other heap.
inline GMemoryHeap* GGlobalHeap() { return GMemoryHeap::GetGlobalHeap(); }
