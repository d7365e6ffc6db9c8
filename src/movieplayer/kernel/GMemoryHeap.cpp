/*
 * Wraps a heap engine with the heap's lock and keeps the tree of heaps. The static entry points
 * find a block's segment, take its owning heap and run that heap's engine under its lock. Child
 * heaps sit in a circular sibling list under their parent, each holding a reference on the parent.
 * Counts change under the root lock; the sibling list changes under the parent's lock, which
 * Release takes before the root lock. The global heap has no parent and goes only through
 * DestroyGlobalHeap, together with all its children.
 */
#include "movieplayer/kernel/GMemoryHeap.h"

#include <atomic>

#include "movieplayer/kernel/GHeapSegment.h"
#include "movieplayer/kernel/GKernelDebug.h"
#include "movieplayer/kernel/GMemoryRoot.h"

namespace {
std::atomic<GMemoryHeap*> g_globalHeap{nullptr};
}

GMemoryHeap* GMemoryHeap::GetGlobalHeap() { return g_globalHeap.load(std::memory_order_acquire); }

void* GMemoryHeap::Alloc(size_t size, const void*) {
    Lock();
    void* p = engine_.Alloc(size);
    Unlock();
    return p;
}

void* GMemoryHeap::AllocAligned(size_t size, size_t align, const void*) {
    Lock();
    void* p = engine_.AllocAligned(size, align);
    Unlock();
    return p;
}

void* GMemoryHeap::AllocInHeapOf(const void* address, size_t size, const void* tag) {
    // The block comes from the heap that owns address, not from this heap.
    GHeapSegment* s = GMemoryRoot::FindSegment(address);
    if (!s) {
        GKernelReport("[GMemoryHeap::AllocInHeapOf] the address belongs to no heap");
        return nullptr;
    }
    return s->heap->Alloc(size, tag);
}

void GMemoryHeap::FreeBlock(void* block) {
    if (!block) return;
    GHeapSegment* s = GMemoryRoot::FindSegment(block);
    if (!s) {
        GKernelReport("[GMemoryHeap::FreeBlock] the block belongs to no heap");
        return;
    }
    GMemoryHeap* heap = s->heap;
    heap->Lock();
    heap->engine_.Free(s, block);
    heap->Unlock();
    // Only the pointer value is compared once the block is freed; freeing the block set as
    // releaseTrigger_ drops a reference on its heap.
    if (block == heap->releaseTrigger_) heap->Release();
}

void* GMemoryHeap::ReallocBlock(void* block, size_t newSize) {
    if (!block) {
        // A null block makes this a plain allocation from the global heap, or null if there is
        // none.
        GMemoryHeap* global = GetGlobalHeap();
        return global ? global->Alloc(newSize) : nullptr;
    }
    GHeapSegment* s = GMemoryRoot::FindSegment(block);
    if (!s) {
        GKernelReport("[GMemoryHeap::ReallocBlock] the block belongs to no heap");
        return nullptr;
    }
    GMemoryHeap* heap = s->heap;
    heap->Lock();
    void* p = heap->engine_.Realloc(s, block, newSize);
    heap->Unlock();
    return p;
}

GMemoryHeap* GMemoryHeap::GetOwnerHeap(const void* address) {
    GHeapSegment* s = GMemoryRoot::FindSegment(address);
    return s ? s->heap : nullptr;
}

size_t GMemoryHeap::GetUsableSize(const void* block) {
    GHeapSegment* s = GMemoryRoot::FindSegment(block);
    if (!s) return 0;
    GMemoryHeap* heap = s->heap;
    heap->Lock();
    const size_t n = heap->engine_.BlockSize(s, const_cast<void*>(block));
    heap->Unlock();
    return n;
}

GMemoryHeap* GMemoryHeap::CreateChildHeap(const char* name, const HeapDesc& desc) {
    GMemoryRoot* root = GMemoryRoot::Get();
    if (!root) return nullptr;
    root->EnterLock();
    GMemoryHeap* child = root->CreateHeap(name, this, desc);
    // The child holds this reference on its parent, and it is returned when Release destroys the
    // child.
    if (child) ++refCount_;
    root->LeaveLock();
    if (!child) return nullptr;
    lock_.Enter();
    if (!firstChild_) {
        // A new child goes just before the old first child and becomes first, so
        // firstChild_->prevSibling_ is the oldest. Example: creating A and then B gives the ring
        // B, A, with B first and A oldest.
        child->nextSibling_ = child->prevSibling_ = child;
    } else {
        child->nextSibling_ = firstChild_;
        child->prevSibling_ = firstChild_->prevSibling_;
        firstChild_->prevSibling_->nextSibling_ = child;
        firstChild_->prevSibling_ = child;
    }
    firstChild_ = child;
    lock_.Leave();
    return child;
}

GMemoryHeap* GMemoryHeap::GetNextSibling() const {
    // The ring is circular, so arriving back at the first child ends the walk.
    if (!parent_ || nextSibling_ == parent_->firstChild_) return nullptr;
    return nextSibling_;
}

void GMemoryHeap::DestroyRecord() {
    GMemoryRoot* root = GMemoryRoot::Get();
    engine_.ReleaseAll();
    // The size is read before the destructor runs, since the record's members are gone after it.
    const size_t size = recordSize_;
    this->~GMemoryHeap();
    root->FreeRecord(this, size);
}

void GMemoryHeap::AddRef() {
    // Release reads the count under the root lock.
    GMemoryRoot* root = GMemoryRoot::Get();
    root->EnterLock();
    ++refCount_;
    root->LeaveLock();
}

void GMemoryHeap::Release() {
    GMemoryRoot* root = GMemoryRoot::Get();
    GMemoryHeap* heap = this;
    while (heap) {
        GMemoryHeap* parent = heap->parent_;
        if (!parent) {
            // The global heap goes only with DestroyGlobalHeap.
            root->EnterLock();
            --heap->refCount_;
            root->LeaveLock();
            return;
        }
        parent->lock_.Enter();
        root->EnterLock();
        // The parent's lock guards its child ring and the root lock guards the count, always taken
        // in that order here.
        const bool dead = --heap->refCount_ == 0;
        if (dead) {
            if (heap->nextSibling_ == heap) {
                parent->firstChild_ = nullptr;
            } else {
                heap->prevSibling_->nextSibling_ = heap->nextSibling_;
                heap->nextSibling_->prevSibling_ = heap->prevSibling_;
                if (parent->firstChild_ == heap) parent->firstChild_ = heap->nextSibling_;
            }
            heap->DestroyRecord();
        }
        root->LeaveLock();
        parent->lock_.Leave();
        if (!dead) return;
        heap = parent;  // the reference the dead heap held on its parent
    }
}

void GMemoryHeap::DestroyWithChildren() {
    while (GMemoryHeap* first = firstChild_) {
        // Destroys the oldest child first, unlinked from the ring beforehand, after its own
        // children. Reference counts are not consulted.
        GMemoryHeap* oldest = first->prevSibling_;
        if (oldest == first) {
            firstChild_ = nullptr;
        } else {
            oldest->prevSibling_->nextSibling_ = first;
            first->prevSibling_ = oldest->prevSibling_;
        }
        oldest->DestroyWithChildren();
    }
    DestroyRecord();
}

size_t GMemoryHeap::GetFootprint() {
    lock_.Enter();
    const size_t n = engine_.GetFootprint();
    lock_.Leave();
    return n;
}

size_t GMemoryHeap::GetUsedSpace() {
    lock_.Enter();
    const size_t n = engine_.GetUsedSpace();
    lock_.Leave();
    return n;
}

size_t GMemoryHeap::GetTotalFootprint() {
    lock_.Enter();
    // HeapOpt_ApartFromTotals leaves out only this heap's own share; its children still count.
    // Each child's lock is taken while this one's is held.
    size_t n = (desc_.OptionBits & HeapOpt_ApartFromTotals) ? 0 : engine_.GetFootprint();
    if (GMemoryHeap* c = firstChild_) {
        do {
            n += c->GetTotalFootprint();
            c = c->nextSibling_;
        } while (c != firstChild_);
    }
    lock_.Leave();
    return n;
}

size_t GMemoryHeap::GetTotalUsedSpace() {
    lock_.Enter();
    size_t n = (desc_.OptionBits & HeapOpt_ApartFromTotals) ? 0 : engine_.GetUsedSpace();
    if (GMemoryHeap* c = firstChild_) {
        do {
            n += c->GetTotalUsedSpace();
            c = c->nextSibling_;
        } while (c != firstChild_);
    }
    lock_.Leave();
    return n;
}

void GMemoryHeap::SetLimit(size_t bytes) {
    lock_.Enter();
    const size_t current = engine_.GetLimit();
    const size_t footprint = engine_.GetFootprint();
    // A limit is never lowered below what the heap already holds.
    if (current && bytes < current && bytes < footprint) bytes = footprint;
    // Example: a 1 MB limit asked down to 256 KB over a 600 KB footprint is set to 600 KB.
    const size_t rounded = engine_.SetLimit(bytes);
    // The descriptor's soft limit is 32-bit, so a larger limit clamps to its maximum.
    desc_.SoftLimit = rounded > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(rounded);
    lock_.Leave();
}

void GMemoryHeap::SetLimitHandler(GHeapLimitHandler* handler) {
    lock_.Enter();
    engine_.SetLimitHandler(handler);
    lock_.Leave();
}

GMemoryHeap* GMemoryHeap::CreateGlobalHeap(const HeapDesc& desc) {
    GMemoryRoot* root = GMemoryRoot::Get();
    if (!root) return nullptr;
    root->EnterLock();
    GMemoryHeap* heap = nullptr;
    // While a global heap exists, the call creates nothing and returns null.
    if (!g_globalHeap.load()) {
        HeapDesc copy = desc;
        copy.HeapTag = 1;
        heap = root->CreateHeap("Global", nullptr, copy);
        g_globalHeap.store(heap, std::memory_order_release);
    }
    root->LeaveLock();
    return heap;
}

void GMemoryHeap::DestroyGlobalHeap() {
    GMemoryRoot* root = GMemoryRoot::Get();
    if (!root) return;
    root->EnterLock();
    if (GMemoryHeap* heap = g_globalHeap.load()) {
        // Children are destroyed with it whatever their reference counts.
        heap->DestroyWithChildren();
        g_globalHeap.store(nullptr, std::memory_order_release);
    }
    root->LeaveLock();
}
