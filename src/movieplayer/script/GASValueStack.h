#pragma once
// The operand stack: values in pages of 32 that never move; a page left by a pop waits on
// a free list for the next push past a page end. The bottom page always stays.
#include <cstdint>

#include "movieplayer/script/GASScriptValue.h"

class GMemoryHeap;

class GASValueStack {
public:
    static constexpr uint32_t kPageValues = 32;

    // Pages come from the heap that holds `owner` (the global heap when null).
    explicit GASValueStack(const void* owner = nullptr);
    GASValueStack(const GASValueStack&) = delete;
    GASValueStack& operator=(const GASValueStack&) = delete;
    ~GASValueStack();

    // False when no page could be had for it (the value is then not pushed).
    bool Push(const GASScriptValue& value) {
        if (size_ < pageCount_ * kPageValues) {
            At(size_++) = value;
            return true;
        }
        return PushSlow(value);
    }
    void Pop() {
        if (size_ == 0) return;
        --size_;
        At(size_).SetUndefined();
        // Leaving a page behind (never the bottom one) returns it to the free list.
        if (size_ % kPageValues == 0 && size_ / kPageValues + 1 == pageCount_ && pageCount_ > 1) PopPage();
    }
    void PopN(uint32_t n);
    // Number of values on the stack.
    uint32_t Size() const { return size_; }
    // The index of the top value: size - 1; values are addressed by index.
    int32_t TopIndex() const { return int32_t(size_) - 1; }
    GASScriptValue& Top() { return At(uint32_t(TopIndex())); }
    // The value at a distance from the top; null past the bottom.
    GASScriptValue* GetAt(uint32_t distance) { return distance < size_ ? &At(size_ - 1 - distance) : nullptr; }
    GASScriptValue& At(uint32_t index) { return pages_[index / kPageValues]->values[index % kPageValues]; }
    uint32_t GetPageCount() const { return pageCount_; }
    uint32_t GetFreePageCount() const;

private:
    struct Page {
        GASScriptValue values[kPageValues];
        Page* nextFree;
    };
    bool PushSlow(const GASScriptValue& value);
    bool PushPage();
    void PopPage();

    const void* owner_;
    Page** pages_ = nullptr;
    uint32_t pageCount_ = 0;
    uint32_t pageCapacity_ = 0;
    Page* freePages_ = nullptr;
    uint32_t size_ = 0;
};

// A growing array of values: capacity a multiple of 4, grown to n + n/4 when full, shrunk
// when less than half is used; removed values are destroyed last to first.
class GASValueArray {
public:
    GASValueArray() = default;
    GASValueArray(const GASValueArray&) = delete;
    GASValueArray& operator=(const GASValueArray&) = delete;
    ~GASValueArray() { Clear(); }

    uint32_t Size() const { return count_; }
    GASScriptValue& operator[](uint32_t i) { return data_[i]; }
    const GASScriptValue& operator[](uint32_t i) const { return data_[i]; }
    bool ResizeUndefined(uint32_t n);
    bool PushBack(const GASScriptValue& value);
    void Clear();
    // Visits every value (collector operations).
    template <class F>
    void ForEach(F f) const {
        for (uint32_t i = 0; i < count_; ++i) f(data_[i]);
    }

private:
    bool SetCapacity(uint32_t n);
    GASScriptValue* data_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};
