#pragma once
// The growing list of the shape pipeline: fixed-size pages that never move once allocated
// (a pointer to an entry stays valid while more are appended) under a table of page
// pointers that grows by a fixed step. Clearing keeps the pages for the next shape; Release
// gives them back. Pages come from the heap that owns the list object.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "movieplayer/kernel/GMemoryHeap.h"

template <class T, uint32_t PageSize, uint32_t TableStep = 64>
class GmvPagedArray {
    static_assert(std::is_trivially_copyable_v<T>, "paged entries are moved as bytes");

public:
    GmvPagedArray() = default;
    GmvPagedArray(const GmvPagedArray&) = delete;
    GmvPagedArray& operator=(const GmvPagedArray&) = delete;
    ~GmvPagedArray() { Release(); }

    uint32_t GetSize() const { return size_; }
    bool IsEmpty() const { return size_ == 0; }
    T& operator[](uint32_t i) { return pages_[i / PageSize][i % PageSize]; }
    const T& operator[](uint32_t i) const { return pages_[i / PageSize][i % PageSize]; }
    T& Back() { return (*this)[size_ - 1]; }

    // False (nothing appended) when a page or the table cannot be had.
    bool PushBack(const T& value) {
        T* slot = Append();
        if (!slot) return false;
        *slot = value;
        return true;
    }
    // A new uninitialised entry at the end, or null.
    T* Append() {
        const uint32_t page = size_ / PageSize;
        if (page >= pageCount_ && !AddPage()) return nullptr;
        T* slot = &pages_[page][size_ % PageSize];
        ++size_;
        return slot;
    }
    void PopBack() {
        if (size_) --size_;
    }
    // Keeps the first n entries (n not above the size).
    void Truncate(uint32_t n) {
        if (n < size_) size_ = n;
    }
    void Clear() { size_ = 0; }
    void Release() {
        for (uint32_t i = 0; i < pageCount_; ++i) GMemoryHeap::FreeBlock(pages_[i]);
        GMemoryHeap::FreeBlock(pages_);
        pages_ = nullptr;
        pageCount_ = tableCapacity_ = size_ = 0;
    }
    uint32_t GetPageCount() const { return pageCount_; }
    size_t MemoryUsed() const { return size_t(pageCount_) * PageSize * sizeof(T) + size_t(tableCapacity_) * sizeof(T*); }

private:
    void* AllocNear(size_t bytes) {
        // A list on the stack or in static storage has no owning heap: the global one serves.
        GMemoryHeap* heap = GMemoryHeap::GetOwnerHeap(this);
        if (!heap) heap = GMemoryHeap::GetGlobalHeap();
        return heap ? heap->Alloc(bytes) : nullptr;
    }
    bool AddPage() {
        if (pageCount_ == tableCapacity_) {
            const uint32_t capacity = tableCapacity_ + TableStep;
            auto** table = static_cast<T**>(AllocNear(capacity * sizeof(T*)));
            if (!table) return false;
            if (pages_) std::memcpy(table, pages_, pageCount_ * sizeof(T*));
            GMemoryHeap::FreeBlock(pages_);
            pages_ = table;
            tableCapacity_ = capacity;
        }
        auto* page = static_cast<T*>(AllocNear(PageSize * sizeof(T)));
        if (!page) return false;
        pages_[pageCount_++] = page;
        return true;
    }

    T** pages_ = nullptr;
    uint32_t pageCount_ = 0;
    uint32_t tableCapacity_ = 0;
    uint32_t size_ = 0;
};

// A contiguous list of the shape pipeline's scratch (sorted in place): it grows by half and
// never shrinks, so that the next shape reuses it; Release gives it back.
template <class T>
class GmvScratchArray {
    static_assert(std::is_trivially_copyable_v<T>, "scratch entries are moved as bytes");

public:
    GmvScratchArray() = default;
    GmvScratchArray(const GmvScratchArray&) = delete;
    GmvScratchArray& operator=(const GmvScratchArray&) = delete;
    ~GmvScratchArray() { Release(); }

    uint32_t GetSize() const { return size_; }
    uint32_t GetCapacity() const { return capacity_; }
    bool IsEmpty() const { return size_ == 0; }
    T* GetData() { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    // New entries are zeroed. False (nothing changed) when the memory cannot be had.
    bool Resize(uint32_t n) {
        if (n > capacity_) {
            const uint64_t grown = uint64_t(n) + n / 2 + 8;
            T* fresh = Allocate(grown);
            if (!fresh) return false;
            if (data_) std::memcpy(static_cast<void*>(fresh), data_, size_t(size_) * sizeof(T));
            GMemoryHeap::FreeBlock(data_);
            data_ = fresh;
            capacity_ = uint32_t(grown);
        }
        if (n > size_) std::memset(static_cast<void*>(data_ + size_), 0, size_t(n - size_) * sizeof(T));
        size_ = n;
        return true;
    }
    bool PushBack(const T& value) {
        if (!Resize(size_ + 1)) return false;
        data_[size_ - 1] = value;
        return true;
    }
    void Clear() { size_ = 0; }
    // Empties the list for a use that needs room for `n` entries: a block with less room is
    // replaced, without copying, by one of n + extra entries (none when that is 0). False,
    // and no block, when the memory cannot be had.
    bool Reserve(uint32_t n, uint32_t extra) {
        size_ = 0;
        if (capacity_ >= n) return true;
        Release();
        const uint64_t total = uint64_t(n) + extra;
        if (total == 0) return true;
        data_ = Allocate(total);
        if (!data_) return false;
        capacity_ = uint32_t(total);
        return true;
    }
    void Release() {
        GMemoryHeap::FreeBlock(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    size_t MemoryUsed() const { return size_t(capacity_) * sizeof(T); }

private:
    // A block of `count` entries from the heap that owns the list (the global heap when
    // none does); null when it cannot be had.
    T* Allocate(uint64_t count) {
        if (count > UINT32_MAX / sizeof(T)) return nullptr;
        GMemoryHeap* heap = GMemoryHeap::GetOwnerHeap(this);
        if (!heap) heap = GMemoryHeap::GetGlobalHeap();
        return heap ? static_cast<T*>(heap->Alloc(size_t(count) * sizeof(T))) : nullptr;
    }

    T* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
};
