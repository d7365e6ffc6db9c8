/*
 * Sets up the process's single heap root in static storage, which then acts as the system
 * allocator that every heap's engine sees. InitRoot builds the root in place and ties the page map
 * to the root's page-table granulator. It publishes the page map, builds the root, and only then
 * publishes the root. CreateHeap carves each heap record, with the heap's name stored right behind
 * it, from the record granulator. Segment mapping, records and space calls each take the root
 * lock, and the space calls keep usedBytes_ as the running total of bytes out.
 */
#include "movieplayer/kernel/GMemoryRoot.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "movieplayer/kernel/GHeapSegment.h"

namespace {

// Raw storage: the root needs no heap to exist, and its destructor runs only when ShutdownRoot
// calls it, never at static teardown.
alignas(GMemoryRoot) unsigned char g_rootStorage[sizeof(GMemoryRoot)];
GHeapPageMap g_pageMapStorage;
std::atomic<GMemoryRoot*> g_root{nullptr};

constexpr size_t kTableSegment = 0x4000;
constexpr size_t kRecordGranule = 128;

size_t RoundUp(size_t v, size_t step) { return (v + step - 1) / step * step; }

}  // namespace

GMemoryRoot* GMemoryRoot::Get() { return g_root.load(std::memory_order_acquire); }

void GMemoryRoot::InitRoot(GSysAlloc* sysAlloc) {
    // A null allocator, or an existing root or page map, leaves everything as it is, so a second
    // call keeps the first allocator.
    if (!sysAlloc || g_root.load() || s_pageMap.load()) return;
    auto* root = new (g_rootStorage) GMemoryRoot;
    g_pageMapStorage.Init(&root->pageTables_);
    // The page map becomes visible before Build runs and the root only after it; the release
    // stores pair with the acquire loads in Get and FindSegment.
    s_pageMap.store(&g_pageMapStorage, std::memory_order_release);
    root->Build(sysAlloc);
    g_root.store(root, std::memory_order_release);
}

void GMemoryRoot::Build(GSysAlloc* sysAlloc) {
    sysAlloc_ = sysAlloc;
    GSysAllocInfo info;
    sysAlloc->QueryInfo(&info);
    // Example: a granularity of 65536 makes systemStep_ 65536, and a MaxSegmentSize of 10000 then
    // lowers it to RoundUp(10000, 4096) = 12288.
    if (info.Granularity) {
        // An allocator with a coarse step gets a granulator in front, so heaps can take
        // 4 KB pieces of its steps.
        stepAdapter_.Init(sysAlloc, 4096, info.Granularity);
        heapAlloc_ = &stepAdapter_;
        systemStep_ = info.Granularity;
    } else {
        heapAlloc_ = sysAlloc;
        systemStep_ = 4096;
    }
    if (info.MaxSegmentSize) systemStep_ = std::min(systemStep_, RoundUp(info.MaxSegmentSize, 4096));
    minAlign_ = info.MinAlign > 1 ? info.MinAlign : 1;
    pageTables_.Init(heapAlloc_, 4096, kTableSegment);
    // Record segments are the 16 KB table segment rounded up to the step: 16384 with a 4096 step,
    // 65536 with a 65536 step.
    records_.Init(heapAlloc_, kRecordGranule, RoundUp(kTableSegment, systemStep_));
}

GMemoryRoot::~GMemoryRoot() = default;

void GMemoryRoot::ShutdownRoot() {
    GMemoryRoot* root = g_root.load();
    if (!root || !s_pageMap.load()) return;
    s_pageMap.store(nullptr, std::memory_order_release);
    g_root.store(nullptr, std::memory_order_release);
    root->~GMemoryRoot();
}

GMemoryHeap* GMemoryRoot::CreateHeap(const char* name, GMemoryHeap* parent,
                                     const GMemoryHeap::HeapDesc& desc) {
    if (!name) name = "";
    const size_t nameLength = std::strlen(name);
    // One record holds the heap object followed by its name and terminator, rounded up to 16
    // bytes; the name is copied to heap + 1.
    const size_t recordSize = RoundUp(sizeof(GMemoryHeap) + nameLength + 1, 16);
    EnterLock();
    // No arenas are ever registered; a heap asking for one has no source.
    void* mem = desc.ArenaIndex == 0 ? AllocRecord(recordSize) : nullptr;
    if (!mem) {
        LeaveLock();
        return nullptr;
    }
    auto* heap = new (mem) GMemoryHeap;
    heap->name_ = reinterpret_cast<char*>(heap + 1);
    std::memcpy(heap->name_, name, nameLength + 1);
    heap->recordSize_ = recordSize;
    heap->desc_ = desc;
    heap->parent_ = parent;
    heap->threadSafe_ = (desc.OptionBits & GMemoryHeap::HeapOpt_NoLock) == 0;
    unsigned switches = 0;
    if (desc.OptionBits & GMemoryHeap::HeapOpt_SmallBlockLists) switches |= GHeapEngine::Switch_SmallBlocks;
    if (!(desc.OptionBits & GMemoryHeap::HeapOpt_FixedGrowStep)) switches |= GHeapEngine::Switch_GrowStep;
    if (!heap->engine_.Init(this, this, heap, switches, desc.BlockAlign, desc.GrowStep, desc.ReserveSize,
                            desc.LargeBlockSize, desc.SoftLimit)) {
        // On a failed engine start, whatever the engine took is released, the object is destroyed,
        // the record is freed with the same size, and the caller gets null.
        heap->engine_.ReleaseAll();
        heap->~GMemoryHeap();
        FreeRecord(mem, recordSize);
        LeaveLock();
        return nullptr;
    }
    LeaveLock();
    return heap;
}

bool GMemoryRoot::MapSegment(GHeapSegment* s) {
    EnterLock();
    GHeapPageMap& map = g_pageMapStorage;
    const uintptr_t start = reinterpret_cast<uintptr_t>(s->base);
    // SetRange runs only after AddRange succeeds, so a failed map leaves no page pointing at the
    // segment.
    const bool ok = map.AddRange(start, s->size);
    if (ok) map.SetRange(start, s->size, s);
    LeaveLock();
    return ok;
}

void GMemoryRoot::UnmapSegment(GHeapSegment* s) {
    EnterLock();
    g_pageMapStorage.RemoveRange(reinterpret_cast<uintptr_t>(s->base), s->size);
    LeaveLock();
}

bool GMemoryRoot::RemapSegment(GHeapSegment* s, size_t newSize, size_t oldSize) {
    EnterLock();
    const bool ok = g_pageMapStorage.ResizeRange(reinterpret_cast<uintptr_t>(s->base), newSize, oldSize, s);
    LeaveLock();
    return ok;
}

void* GMemoryRoot::AllocRecord(size_t size) {
    EnterLock();
    // Sizes under 16 become 16 and all are rounded up to 16, e.g. 20 becomes 32; FreeRecord
    // repeats this rounding, so callers must pass back the size they allocated with.
    void* p = records_.AllocSpace(RoundUp(size < 16 ? 16 : size, 16), 16);
    LeaveLock();
    if (p) std::memset(p, 0, size);
    return p;
}

void GMemoryRoot::FreeRecord(void* record, size_t size) {
    EnterLock();
    records_.FreeSpace(record, RoundUp(size < 16 ? 16 : size, 16), 16);
    LeaveLock();
}

void GMemoryRoot::QueryInfo(GSysAllocInfo* info) const {
    heapAlloc_->QueryInfo(info);
    // Behind the step adapter, the segment and granularity limits reported are those of the real
    // allocator.
    if (heapAlloc_ != sysAlloc_) {
        GSysAllocInfo sys;
        sysAlloc_->QueryInfo(&sys);
        info->MaxSegmentSize = sys.MaxSegmentSize;
        info->MaxHeapGranularity = sys.MaxHeapGranularity;
    }
}

void* GMemoryRoot::AllocSpace(size_t size, size_t align) {
    EnterLock();
    void* p = heapAlloc_->AllocSpace(size, align);
    if (p) usedBytes_ += size;
    LeaveLock();
    return p;
}

bool GMemoryRoot::FreeSpace(void* address, size_t size, size_t align) {
    EnterLock();
    const bool ok = heapAlloc_->FreeSpace(address, size, align);
    if (ok) usedBytes_ -= size;
    LeaveLock();
    return ok;
}

bool GMemoryRoot::ResizeInPlace(void* address, size_t oldSize, size_t newSize, size_t align) {
    EnterLock();
    const bool ok = heapAlloc_->ResizeInPlace(address, oldSize, newSize, align);
    // Example: growing a block from 8192 to 12288 adds 4096 to the total.
    if (ok) usedBytes_ = usedBytes_ - oldSize + newSize;
    LeaveLock();
    return ok;
}

void* GMemoryRoot::AllocLargeSpace(size_t size, size_t align, size_t* actualSize, size_t* actualAlign) {
    EnterLock();
    // Large blocks skip the step adapter and go straight to the real allocator; the total grows by
    // the size actually granted.
    void* p = sysAlloc_->AllocLargeSpace(size, align, actualSize, actualAlign);
    if (p) usedBytes_ += *actualSize;
    LeaveLock();
    return p;
}

bool GMemoryRoot::FreeLargeSpace(void* address, size_t size, size_t align) {
    EnterLock();
    const bool ok = sysAlloc_->FreeLargeSpace(address, size, align);
    if (ok) usedBytes_ -= size;
    LeaveLock();
    return ok;
}

size_t GMemoryRoot::SystemBytes() const { return sysAlloc_->SystemBytes(); }
