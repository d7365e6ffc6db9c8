/*
 * Keeps a growable table of counted resources indexed by binding index, under a critical section.
 * A reference is taken when a resource is stored, and released outside the lock when the resource
 * is replaced or cleared.
 */
#include "movieplayer/load/GmvResourceArray.h"

#include <cstring>

#include "movieplayer/kernel/GMemoryHeap.h"

GmvResourceArray::GmvResourceArray(GMemoryHeap* heap) : heap_(heap ? heap : GMemoryHeap::GetGlobalHeap()) {}

GmvResourceArray::~GmvResourceArray() { Clear(); }

bool GmvResourceArray::SetAt(uint32_t index, GmvResource* resource, uint32_t extra) {
    lock_.Enter();
    if (index >= count_) {
        // Example: index 20 gives 36 & ~15 = 32 slots, and index 0 gives 16, so the new count
        // always lies beyond the index.
        const uint32_t count = (index + 16) & ~15u;
        auto* grown = heap_ ? static_cast<Slot*>(heap_->Alloc(sizeof(Slot) * count)) : nullptr;
        if (!grown) {
            lock_.Leave();
            return false;
        }
        std::memset(grown, 0, sizeof(Slot) * count);
        // The old block's entries move over with their references.
        if (entries_) {
            std::memcpy(grown, entries_, sizeof(Slot) * count_);
            GMemoryHeap::FreeBlock(entries_);
        }
        entries_ = grown;
        count_ = count;
    }
    // The new reference is taken before the old one is released, so storing the same resource
    // again keeps it alive.
    if (resource) resource->AddRef();
    GmvResource* old = entries_[index].Resource;
    entries_[index] = Slot{resource, extra};
    lock_.Leave();
    // The old resource is released only after the lock is left, since its release may run its
    // destructor.
    if (old) old->Release();
    return true;
}

void GmvResourceArray::GetAt(GmvResourceEntry* out, uint32_t index) {
    lock_.Enter();
    GmvResourceEntry entry;
    if (index < count_) {
        entry.Resource = GCountedRef<GmvResource>(entries_[index].Resource);
        entry.Extra = entries_[index].Extra;
    }
    lock_.Leave();
    *out = entry;
}

void GmvResourceArray::GetAtFast(GmvResourceEntry* out, uint32_t index) {
    if (IsComplete() && index < count_) {
        out->Resource = GCountedRef<GmvResource>(entries_[index].Resource);
        out->Extra = entries_[index].Extra;
        return;
    }
    GetAt(out, index);
}

void GmvResourceArray::Clear() {
    lock_.Enter();
    // The block is detached under the lock and emptied outside it, releasing the resources last to
    // first.
    Slot* entries = entries_;
    const uint32_t count = count_;
    entries_ = nullptr;
    count_ = 0;
    lock_.Leave();
    if (!entries) return;
    for (uint32_t i = count; i > 0; --i)
        if (entries[i - 1].Resource) entries[i - 1].Resource->Release();
    GMemoryHeap::FreeBlock(entries);
}

uint32_t GmvResourceArray::GetCount() {
    lock_.Enter();
    const uint32_t n = count_;
    lock_.Leave();
    return n;
}
