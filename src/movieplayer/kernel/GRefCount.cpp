/*
 * Routes object allocation to the global heap or a given heap, takes references only from living
 * objects, and creates and tears down weak proxies.
 */
#include "movieplayer/kernel/GRefCount.h"

void* GNewOverrideBase::operator new(size_t size) noexcept {
    GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
    return heap ? heap->Alloc(size) : nullptr;
}

void* GNewOverrideBase::operator new(size_t size, GMemoryHeap* heap) noexcept {
    return heap ? heap->Alloc(size) : nullptr;
}

GRefCountImplCore::~GRefCountImplCore() = default;

bool GRefCountImpl::AddRefNotZero() {
    int32_t count = refCount_.load(std::memory_order_relaxed);
    do {
        // A failed exchange reloads count, so a zero seen on any retry ends the loop.
        if (count == 0) return false;
    } while (!refCount_.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel));
    return true;
}

GRefCountWeakSupportImpl::~GRefCountWeakSupportImpl() {
    if (GWeakProxy* proxy = weakProxy_) {
        // Clearing the owner makes every weak reference read null, and the release drops the
        // object's own proxy reference.
        proxy->owner_ = nullptr;
        proxy->Release();
    }
}

GWeakProxy* GRefCountWeakSupportImpl::CreateWeakProxy() {
    if (!weakProxy_) {
        void* mem = GMemoryHeap::AllocInHeapOf(this, sizeof(GWeakProxy));
        if (!mem) return nullptr;
        weakProxy_ = new (mem) GWeakProxy;
        weakProxy_->owner_ = this;
    }
    weakProxy_->AddRef();
    return weakProxy_;
}
