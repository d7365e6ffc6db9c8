#pragma once
// The allocation engine inside every memory heap. It takes segments from its source and
// serves three kinds of block: tiny blocks (at most eight units) from pages cut into equal
// blocks per size class, medium blocks placed in bit-mapped segments through
// GHeapBitMapAlloc, and large blocks, each in a segment of its own. The engine runs under
// its heap's lock; segment work takes the heap root's lock through the root's calls.
//
// With small-block lists on, freed medium blocks of up to 32 units also wait in per-size
// lists (a few of each size) before they are merged back: a program that frees and asks
// again for the same sizes then skips the merging and splitting. They count as free, go
// back before the heap takes a new segment, and all go back when the heap holds no block.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GHeapBitMapAlloc.h"
#include "movieplayer/kernel/GHeapSegment.h"
#include "platform/memory/Poison.h"

class GMemoryHeap;
class GMemoryRoot;
class GSysAlloc;
struct GHeapSegment;

// What a heap asks when it is about to grow past its soft limit.
class GHeapLimitHandler {
public:
    virtual ~GHeapLimitHandler();
    // The next segment would take the footprint `extraBytes` past the limit. True: the
    // handler made room or raised the limit, test again; false: the allocation fails.
    virtual bool OnLimitReached(GMemoryHeap* heap, size_t extraBytes) = 0;
    // A segment of that size went back to the system.
    virtual void OnSegmentReleased(GMemoryHeap* heap, size_t bytes) = 0;
};

class GHeapEngine {
public:
    enum : unsigned { Switch_SmallBlocks = 0x10, Switch_GrowStep = 0x20 };
    static constexpr int kTinyClasses = 8;
    static constexpr unsigned kQuickUnits = 32;
    static constexpr unsigned kQuickDepth = 16;

    GHeapEngine() = default;
    ~GHeapEngine();
    GHeapEngine(const GHeapEngine&) = delete;
    GHeapEngine& operator=(const GHeapEngine&) = delete;

    // False when a reserve was asked for and could not be taken.
    bool Init(GMemoryRoot* root, GSysAlloc* source, GMemoryHeap* heap, unsigned switches,
              size_t blockAlign, size_t growStep, size_t reserve, size_t largeBlockSize,
              size_t softLimit);

    // Allocation and free are the heap's hottest calls: their dispatch and the reuse of a
    // block waiting in a size list are inline, the rest is in the engine's source.
    void* Alloc(size_t size) {
        if (!source_) return nullptr;
        size = RoundRequest(size);
        if (size == SIZE_MAX) return nullptr;
        if (smallBlocks_ && size <= (size_t(8) << shift_)) return AllocTiny(unsigned((size - 1) >> shift_));
        if (size < largeThreshold_) {
            const size_t units = size >> shift_;
            if (units <= kQuickUnits && quick_[units]) return PopQuick(units, size);
            return AllocMedium(size, 0);
        }
        return AllocLarge(size, 0);
    }
    void* AllocAligned(size_t size, size_t align);
    void Free(GHeapSegment* segment, void* block) {
        if (segment->kind <= GHeapSegment::Kind_TinyLast)
            FreeTiny(segment, block);
        else if (segment->kind == GHeapSegment::Kind_Medium)
            FreeMedium(segment, block);
        else
            FreeLarge(segment);
    }
    void* Realloc(GHeapSegment* segment, void* block, size_t newSize);
    // The bytes a block may use (its size rounded as the engine placed it).
    size_t BlockSize(GHeapSegment* segment, void* block) const;

    size_t GetFootprint() const { return footprint_; }
    size_t GetUsedSpace() const;
    // Rounds the limit up to the current grow step and keeps it; returns the rounded value.
    size_t SetLimit(size_t bytes);
    size_t GetLimit() const { return softLimit_; }
    void SetLimitHandler(GHeapLimitHandler* handler) { handler_ = handler; }
    GHeapLimitHandler* GetLimitHandler() const { return handler_; }
    // Returns every segment to the source.
    void ReleaseAll();

    // Parameters as derived by Init, and the step a new medium segment would have now.
    size_t UnitBytes() const { return size_t(1) << shift_; }
    size_t GrowStep() const { return growStep_; }
    size_t ReserveBytes() const { return reserve_; }
    size_t LargeThreshold() const { return largeThreshold_; }
    bool SmallBlocks() const { return smallBlocks_; }
    bool Growing() const { return growing_; }
    size_t CurrentStep() const;
    size_t MediumSegmentCount() const;

private:
    struct SegmentList {
        GHeapSegment* head = nullptr;
        GHeapSegment* tail = nullptr;
        void PushFront(GHeapSegment* s);
        void PushBack(GHeapSegment* s);
        void Unlink(GHeapSegment* s);
    };

    bool LimitAllows(size_t bytes);
    GHeapSegment* TakeSegment(size_t size, size_t align, uint16_t kind, bool inlineHeader);
    void ReleaseSegment(GHeapSegment* s);
    size_t UsedBytes() const;

    void* PopQuick(size_t units, size_t bytes) {
        void* p = quick_[units];
        plat::UnpoisonMemory(p, bytes);
        void* next;
        __builtin_memcpy(&next, p, sizeof(void*));
        quick_[units] = next;
        --quickCount_[units];
        quickBytes_ -= bytes;
        ++liveBlocks_;
        return p;
    }
    void FreeLarge(GHeapSegment* s);
    void* AllocTiny(unsigned cls);
    void FreeTiny(GHeapSegment* page, void* block);
    GHeapSegment* NewTinyPage(unsigned cls);
    void* AllocMedium(size_t size, size_t align);
    bool AddMediumSegment(size_t bytes);
    size_t MediumSegmentBytesFor(size_t size) const;
    void FreeMedium(GHeapSegment* s, void* block);
    void ReleaseMediumBlock(GHeapSegment* s, void* block, size_t units);
    void FlushQuickLists();
    void ReleaseMedium(GHeapSegment* s);
    void* AllocLarge(size_t size, size_t align);
    void* ReallocLarge(GHeapSegment* s, void* block, size_t newSize);
    void* MoveBlock(GHeapSegment* s, void* block, size_t oldBytes, size_t newSize, size_t align);
    // Sizes below 16 count as 16; the rest round up to the unit (SIZE_MAX when they cannot).
    size_t RoundRequest(size_t size) const {
        const size_t mask = (size_t(1) << shift_) - 1;
        if (size < 16) size = 16;
        if (size > SIZE_MAX - (mask + 1)) return SIZE_MAX;
        return (size + mask) & ~mask;
    }

    // The fields of every allocation and free come first.
    int shift_ = 4;
    bool smallBlocks_ = false;
    size_t liveBlocks_ = 0;
    size_t quickBytes_ = 0;
    size_t largeThreshold_ = SIZE_MAX;
    GSysAlloc* source_ = nullptr;
    void* quick_[kQuickUnits + 1] = {};
    uint8_t quickCount_[kQuickUnits + 1] = {};
    GHeapBitMapAlloc medium_;
    SegmentList tinyPages_[kTinyClasses];
    size_t tinyFreeBytes_ = 0;
    GHeapSegment* cachedMedium_ = nullptr;
    GMemoryRoot* root_ = nullptr;
    GMemoryHeap* heap_ = nullptr;
    GHeapLimitHandler* handler_ = nullptr;
    bool growing_ = false;
    bool hasRealloc_ = false;
    size_t pageSize_ = 4096;
    size_t growStep_ = 4096;
    size_t reserve_ = 0;
    size_t maxSegment_ = 0;  // the source's large-space bound, 0 = none
    size_t softLimit_ = 0;
    size_t footprint_ = 0;
    SegmentList mediumSegments_;
    SegmentList largeSegments_;
    GHeapSegment* cachedTiny_ = nullptr;
};
