#pragma once
// The sharing of equal formats: a set of counted format objects found by value, which hands
// out one instance for all equal formats. A document's GmvTextAllocator and the movie
// root's GmvTextFormatCache each keep one set per kind of format.
//
// A character format that carries an image (presence bit 0x200) is never shared: each
// request gets a copy of its own. When the set reaches its limit, an insert first purges
// the formats that nobody but the set holds.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/kernel/GmvHashStorage.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextParaFormat.h"

template <class Format>
class GmvTextFormatSet {
public:
    static constexpr size_t kDefaultLimit = 100;

    GmvTextFormatSet() = default;
    GmvTextFormatSet(const GmvTextFormatSet&) = delete;
    GmvTextFormatSet& operator=(const GmvTextFormatSet&) = delete;
    ~GmvTextFormatSet() { ReleaseAll(); }

    size_t GetCount() const { return set_.Size(); }
    size_t GetCapacity() const { return set_.Capacity(); }
    size_t GetLimit() const { return limit_; }

    // The shared format equal to `value`, with a reference for the caller; a new copy made
    // in `heap` (without its font handle when `dropFontHandle`) when the set has none.
    // Null only when the memory for a copy cannot be had.
    Format* Share(const Format& value, GMemoryHeap* heap, bool dropFontHandle) {
        const bool shareable = IsShareable(value);
        const uint32_t hash = value.HashValue();
        if (shareable) {
            const int i = set_.FindIndex(value, hash);
            if (i >= 0) {
                Format* found = set_.ItemAt(i);
                found->AddRef();
                return found;
            }
            if (set_.Size() >= limit_) Purge(false);
        }
        if (!heap) heap = GMemoryHeap::GetGlobalHeap();
        Format* copy = MakeCopy(value, heap);
        if (!copy) return nullptr;
        if constexpr (std::is_same_v<Format, GmvTextCharFormat>) {
            if (dropFontHandle && copy->GetFontHandle()) copy->ClearFontHandle();
        }
        if (shareable) {
            // The set keeps a reference of its own; without room it simply does not share.
            copy->AddRef();
            if (!set_.Add(copy, copy->HashValue())) copy->Release();
        }
        return copy;
    }

    // Drops every format that only the set holds; unless `keepCapacity`, the table then
    // shrinks to fit. The limit becomes count + 10 when the count is still at or above it,
    // or 100 when 100 or fewer remain. True when anything was dropped.
    bool Purge(bool keepCapacity) {
        const size_t before = set_.Size();
        size_t victims = 0;
        for (int i = set_.Begin(); i != set_.End(); i = set_.Next(i))
            if (set_.ItemAt(i)->GetRefCount() == 1) ++victims;
        if (victims) {
            GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
            auto** list = static_cast<Format**>(heap ? heap->Alloc(victims * sizeof(Format*)) : nullptr);
            if (list) {
                size_t n = 0;
                for (int i = set_.Begin(); i != set_.End() && n < victims; i = set_.Next(i))
                    if (set_.ItemAt(i)->GetRefCount() == 1) list[n++] = set_.ItemAt(i);
                for (size_t k = 0; k < n; ++k) {
                    set_.RemoveWithHash(list[k], list[k]->HashValue());
                    list[k]->Release();
                }
                GMemoryHeap::FreeBlock(list);
            }
        }
        const size_t count = set_.Size();
        if (!keepCapacity) {
            size_t want = count * 5 / 4;
            if (want < 8) want = 8;
            size_t cap = 8;
            while (cap < want) cap *= 2;
            if (count == 0) set_.Clear();
            else if (cap < set_.Capacity()) set_.SetCapacity(cap);
        }
        if (count >= limit_) limit_ = count + 10;
        else if (count <= kDefaultLimit) limit_ = kDefaultLimit;
        return count != before;
    }

    // Whether `format` is the set's own instance.
    bool Holds(const Format* format) const {
        if (!format) return false;
        const int i = set_.FindIndex(format, format->HashValue());
        return i >= 0;
    }

private:
    struct Hash {
        uint32_t operator()(const Format* f) const { return f->HashValue(); }
        uint32_t operator()(const Format& f) const { return f.HashValue(); }
    };
    struct Match {
        // By value for lookups, by identity when a purge removes an instance.
        bool operator()(const Format* item, const Format& key) const { return *item == key; }
        bool operator()(const Format* item, const Format* key) const { return item == key; }
    };

    static bool IsShareable(const Format& value) {
        if constexpr (std::is_same_v<Format, GmvTextCharFormat>)
            return !value.CarriesImage();
        else
            return true;
    }
    static Format* MakeCopy(const Format& value, GMemoryHeap* heap) {
        if constexpr (std::is_same_v<Format, GmvTextCharFormat>)
            return new (heap) GmvTextCharFormat(value, heap);
        else
            return new (heap) Format(value);
    }
    void ReleaseAll() {
        for (int i = set_.Begin(); i != set_.End(); i = set_.Next(i)) set_.ItemAt(i)->Release();
        set_.Clear();
    }

    GmvHashStorage<Format*, Hash, Match> set_;
    size_t limit_ = kDefaultLimit;
};
