#pragma once
// A standard-library allocator over a player heap, for containers whose memory must come
// from one heap (a cache counted apart from the rest). Without a heap it uses the global
// heap, and without that the ordinary free store. Like any standard allocator it throws
// std::bad_alloc when the heap has no memory left.
#include <cstddef>
#include <new>

#include "movieplayer/kernel/GMemoryHeap.h"

template <class T>
class GHeapAllocator {
public:
    using value_type = T;

    GHeapAllocator() noexcept = default;
    explicit GHeapAllocator(GMemoryHeap* heap) noexcept : heap_(heap) {}
    template <class U>
    GHeapAllocator(const GHeapAllocator<U>& other) noexcept : heap_(other.GetHeap()) {}

    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
        GMemoryHeap* heap = heap_ ? heap_ : GMemoryHeap::GetGlobalHeap();
        void* p = heap ? heap->AllocAligned(n * sizeof(T), alignof(T) < 16 ? 16 : alignof(T))
                       : ::operator new(n * sizeof(T), std::nothrow);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept {
        if (!p) return;
        // The block says where it came from: the global heap may have gone since.
        if (GMemoryHeap::GetOwnerHeap(p)) GMemoryHeap::FreeBlock(p);
        else ::operator delete(p);
    }

    GMemoryHeap* GetHeap() const noexcept { return heap_; }
    template <class U>
    bool operator==(const GHeapAllocator<U>& other) const noexcept {
        return heap_ == other.GetHeap();
    }

private:
    GMemoryHeap* heap_ = nullptr;
};
