#pragma once
// The hash and the name comparison that the format sharing sets use: seed 5381, each value
// folded in as hash * 65599 + value; names compare ignoring ASCII case, as their hashes do.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GString.h"

class GmvTextFormatHash {
public:
    void Add(uint32_t value) { hash_ = hash_ * 65599u + value; }
    uint32_t Get() const { return hash_; }

    static bool EqualNoCase(const char* a, size_t na, const char* b, size_t nb);
    static bool EqualNoCase(const GString& a, const GString& b) {
        return EqualNoCase(a.ToCStr(), a.GetSize(), b.ToCStr(), b.GetSize());
    }

private:
    uint32_t hash_ = 5381;
};
