#pragma once
// The player's growable array: data pointer, size and capacity. Capacities are a multiple of
// 4 elements; growing past the capacity reserves n + n/4, shrinking below half of it
// reserves exactly n, and elements a shrink removes are destroyed last to first. The memory
// comes from the heap that holds the array object itself (arrays inside heap-resident
// objects), or from the global heap for an array on the stack or in static storage, or from
// a heap given at construction.
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "movieplayer/kernel/GMemoryHeap.h"

template <class T>
class GmvArrayStorage {
public:
    GmvArrayStorage() = default;
    explicit GmvArrayStorage(GMemoryHeap* heap) : heap_(heap) {}
    GmvArrayStorage(const GmvArrayStorage&) = delete;
    GmvArrayStorage& operator=(const GmvArrayStorage&) = delete;
    ~GmvArrayStorage() { Clear(); }

    size_t GetSize() const { return size_; }
    size_t GetCapacity() const { return capacity_; }
    bool IsEmpty() const { return size_ == 0; }
    T* GetData() { return data_; }
    const T* GetData() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

    // New elements are value-initialised. False, and the array unchanged, when the memory
    // cannot be had.
    bool Resize(size_t n) {
        if (n > capacity_ && !Reserve(n + n / 4)) return false;
        if (n < size_) {
            DestroyRange(n, size_);
        } else {
            for (size_t i = size_; i < n; ++i) new (&data_[i]) T();
        }
        size_ = n;
        // Keeping the larger block when a smaller one cannot be had is harmless.
        if (n < capacity_ / 2) Reserve(n);
        return true;
    }
    bool PushBack(const T& value) {
        if (size_ == capacity_ && !Reserve(size_ + 1 + (size_ + 1) / 4)) return false;
        new (&data_[size_]) T(value);
        ++size_;
        return true;
    }
    void Clear() {
        DestroyRange(0, size_);
        size_ = 0;
        if (data_) GMemoryHeap::FreeBlock(data_);
        data_ = nullptr;
        capacity_ = 0;
    }

private:
    static size_t RoundUp(size_t n) { return (n + 3) & ~size_t(3); }
    void DestroyRange(size_t from, size_t to) {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (size_t i = to; i > from; --i) data_[i - 1].~T();
    }
    void* Allocate(size_t bytes) {
        if (heap_) return heap_->Alloc(bytes);
        if (GMemoryHeap* owner = GMemoryHeap::GetOwnerHeap(this)) return owner->Alloc(bytes);
        GMemoryHeap* global = GMemoryHeap::GetGlobalHeap();
        return global ? global->Alloc(bytes) : nullptr;
    }
    // Capacity becomes `n` rounded up to a multiple of 4 (at least the size).
    bool Reserve(size_t n) {
        size_t cap = RoundUp(n < size_ ? size_ : n);
        if (cap == capacity_) return true;
        if (cap == 0) {
            if (data_) GMemoryHeap::FreeBlock(data_);
            data_ = nullptr;
            capacity_ = 0;
            return true;
        }
        if (cap > SIZE_MAX / sizeof(T)) return false;
        T* fresh = static_cast<T*>(Allocate(cap * sizeof(T)));
        if (!fresh) return false;
        for (size_t i = 0; i < size_; ++i) {
            new (&fresh[i]) T(std::move(data_[i]));
            data_[i].~T();
        }
        if (data_) GMemoryHeap::FreeBlock(data_);
        data_ = fresh;
        capacity_ = cap;
        return true;
    }

    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    GMemoryHeap* heap_ = nullptr;
};
