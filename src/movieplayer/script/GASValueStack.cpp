/*
 * Implements the paged operand stack and the growable value array. Stack pages are allocated in
 * the heap that holds the owner and listed in a growable table of page pointers. A page freed by a
 * pop goes to a free list, and the next push past a page end reuses it before allocating. The
 * destructor empties the stack, then frees every page in the table, every page on the free list,
 * and the table itself. The array reallocates only through SetCapacity, which moves the live
 * values into the new block.
 */
#include "movieplayer/script/GASValueStack.h"

#include <cstring>
#include <new>

#include "movieplayer/kernel/GMemoryHeap.h"

namespace {
// Falls back to the global heap when owner is null or lies in no known heap, and returns null when
// neither yields memory.
void* AllocNear(const void* owner, size_t size) {
    if (owner && GMemoryHeap::GetOwnerHeap(owner)) return GMemoryHeap::AllocInHeapOf(owner, size);
    GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
    return heap ? heap->Alloc(size) : nullptr;
}
}  // namespace

GASValueStack::GASValueStack(const void* owner) : owner_(owner) {}

GASValueStack::~GASValueStack() {
    // Popping everything moves every page except the bottom one to the free list, so the first
    // loop frees at most that page and the second frees the rest.
    PopN(size_);
    for (uint32_t i = 0; i < pageCount_; ++i) {
        pages_[i]->~Page();
        GMemoryHeap::FreeBlock(pages_[i]);
    }
    while (freePages_) {
        Page* next = freePages_->nextFree;
        freePages_->~Page();
        GMemoryHeap::FreeBlock(freePages_);
        freePages_ = next;
    }
    if (pages_) GMemoryHeap::FreeBlock(pages_);
}

bool GASValueStack::PushPage() {
    // A page from the free list is reused before a new one is allocated.
    Page* page = freePages_;
    if (page) {
        freePages_ = page->nextFree;
    } else {
        void* block = AllocNear(owner_, sizeof(Page));
        if (!block) return false;
        page = new (block) Page;
    }
    if (pageCount_ == pageCapacity_) {
        // The table grows from 0 to 4, then to 9, then to 15 slots.
        const uint32_t capacity = pageCapacity_ + pageCapacity_ / 4 + 4;
        void* table = AllocNear(owner_, sizeof(Page*) * capacity);
        if (!table) {
            // If the table cannot grow, the page goes back on the free list, so nothing leaks and
            // the stack is unchanged.
            page->nextFree = freePages_;
            freePages_ = page;
            return false;
        }
        if (pages_) {
            // Only page pointers move; the pages, and the values in them, keep their addresses.
            std::memcpy(table, pages_, sizeof(Page*) * pageCount_);
            GMemoryHeap::FreeBlock(pages_);
        }
        pages_ = static_cast<Page**>(table);
        pageCapacity_ = capacity;
    }
    pages_[pageCount_++] = page;
    return true;
}

void GASValueStack::PopPage() {
    // The bottom page stays.
    if (pageCount_ <= 1) return;
    Page* page = pages_[--pageCount_];
    page->nextFree = freePages_;
    freePages_ = page;
}

bool GASValueStack::PushSlow(const GASScriptValue& value) {
    // Reached only when every page is full; if no page can be had, size stays unchanged and false
    // is returned.
    if (size_ == pageCount_ * kPageValues && !PushPage()) return false;
    At(size_) = value;
    ++size_;
    return true;
}

void GASValueStack::PopN(uint32_t n) {
    while (n-- > 0 && size_ > 0) Pop();
}


uint32_t GASValueStack::GetFreePageCount() const {
    uint32_t n = 0;
    for (const Page* p = freePages_; p; p = p->nextFree) ++n;
    return n;
}

bool GASValueArray::SetCapacity(uint32_t n) {
    if (n == 0) {
        if (data_) GMemoryHeap::FreeBlock(data_);
        data_ = nullptr;
        capacity_ = 0;
        return true;
    }
    // Rounds up to a multiple of 4, so 5 becomes 8 and 4 stays 4.
    n = (n + 3) & ~3u;
    GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
    // After the first block, new blocks are allocated in the heap that holds the current one.
    void* block = data_ ? GMemoryHeap::AllocInHeapOf(data_, sizeof(GASScriptValue) * n)
                        : (heap ? heap->Alloc(sizeof(GASScriptValue) * n) : nullptr);
    if (!block) return false;
    GASScriptValue* fresh = static_cast<GASScriptValue*>(block);
    for (uint32_t i = 0; i < count_; ++i) {
        // Each live value is moved into the new block and then destroyed in the old one. Callers
        // that shrink must lower count_ to at most n first.
        new (&fresh[i]) GASScriptValue(std::move(data_[i]));
        data_[i].~GASScriptValue();
    }
    if (data_) GMemoryHeap::FreeBlock(data_);
    data_ = fresh;
    capacity_ = n;
    return true;
}

bool GASValueArray::ResizeUndefined(uint32_t n) {
    if (n < count_) {
        for (uint32_t i = count_; i-- > n;) data_[i].~GASScriptValue();
        count_ = n;
        // Shrinks when under half is used, for example capacity 20 and n 9 gives SetCapacity(9),
        // which is 12; if that fails, the old block is kept.
        if (n < capacity_ / 2) SetCapacity(n);
        return true;
    }
    // For example, with count 4 and capacity 4, pushing makes n 5 and SetCapacity(6), which gives
    // capacity 8.
    if (n >= capacity_ && !SetCapacity(n + n / 4)) return false;
    for (uint32_t i = count_; i < n; ++i) new (&data_[i]) GASScriptValue();
    count_ = n;
    return true;
}

bool GASValueArray::PushBack(const GASScriptValue& value) {
    if (!ResizeUndefined(count_ + 1)) return false;
    data_[count_ - 1] = value;
    return true;
}

void GASValueArray::Clear() {
    for (uint32_t i = count_; i-- > 0;) data_[i].~GASScriptValue();
    count_ = 0;
    // Clear also releases the storage, not just the values.
    SetCapacity(0);
}
