/*
 * Grows and empties the image list's storage in the global heap by hand, constructing and
 * destroying entries in place.
 */
#include "movieplayer/text/GmvTextHtmlImageInfo.h"

#include <new>
#include <utility>

#include "movieplayer/kernel/GMemoryHeap.h"

// Capacity doubles, starting at 4. Entries are moved into the new block and the old ones destroyed
// before that block is freed. Without a heap or memory the list stays as it was and null comes
// back.
GmvTextHtmlImageInfo* GmvTextHtmlImageList::Append() {
    if (count_ == capacity_) {
        const size_t cap = capacity_ ? capacity_ * 2 : 4;
        GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
        auto* fresh = static_cast<GmvTextHtmlImageInfo*>(heap ? heap->Alloc(cap * sizeof(GmvTextHtmlImageInfo)) : nullptr);
        if (!fresh) return nullptr;
        for (size_t i = 0; i < count_; ++i) {
            new (&fresh[i]) GmvTextHtmlImageInfo(std::move(items_[i]));
            items_[i].~GmvTextHtmlImageInfo();
        }
        GMemoryHeap::FreeBlock(items_);
        items_ = fresh;
        capacity_ = cap;
    }
    return new (&items_[count_++]) GmvTextHtmlImageInfo();
}

// Leaves the list empty and reusable.
void GmvTextHtmlImageList::Clear() {
    for (size_t i = 0; i < count_; ++i) items_[i].~GmvTextHtmlImageInfo();
    GMemoryHeap::FreeBlock(items_);
    items_ = nullptr;
    count_ = capacity_ = 0;
}
