#pragma once
// A binding's table of the resources it made for itself, by binding index. The binder may
// fill it on a loading thread while the main thread already reads it, so it is locked until
// binding has completed; after that (the complete flag, published with release order) no
// writer is left and readers skip the lock.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GmvResource.h"
#include "platform/sync/Sync.h"

class GMemoryHeap;
class GmvBindingData;

// An entry as read: the resource (a reference held) and the word stored with it.
struct GmvResourceEntry {
    GCountedRef<GmvResource> Resource;
    uint32_t Extra = 0;
};

class GmvResourceArray {
public:
    // Entries live in `heap` (the global heap when null).
    explicit GmvResourceArray(GMemoryHeap* heap = nullptr);
    ~GmvResourceArray();
    GmvResourceArray(const GmvResourceArray&) = delete;
    GmvResourceArray& operator=(const GmvResourceArray&) = delete;

    // Stores the entry, growing the table to index + 16 rounded down to a multiple of 16
    // when the index lies beyond it. False when the table cannot grow.
    bool SetAt(uint32_t index, GmvResource* resource, uint32_t extra = 0);
    // An index beyond the table gives an empty entry; the table does not grow.
    void GetAt(GmvResourceEntry* out, uint32_t index);
    // Without the lock once the table is complete and the index inside it.
    void GetAtFast(GmvResourceEntry* out, uint32_t index);
    // Releases every resource and frees the entries.
    void Clear();

    uint32_t GetCount();
    void SetComplete() { complete_.store(true, std::memory_order_release); }
    bool IsComplete() const { return complete_.load(std::memory_order_acquire); }
    GmvBindingData* GetOwner() const { return owner_; }
    void SetOwner(GmvBindingData* owner) { owner_ = owner; }

    // Releases each present resource of a plain array, last to first.
    static void ReleaseAll(GmvResource* const* resources, size_t count) {
        for (size_t i = count; i > 0; --i)
            if (resources[i - 1]) resources[i - 1]->Release();
    }

private:
    struct Slot {
        GmvResource* Resource;
        uint32_t Extra;
    };

    GMemoryHeap* heap_;
    uint32_t count_ = 0;
    Slot* entries_ = nullptr;
    plat::CriticalSection lock_{0};
    std::atomic<bool> complete_{false};
    GmvBindingData* owner_ = nullptr;
};
