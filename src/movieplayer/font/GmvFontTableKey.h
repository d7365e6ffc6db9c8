#pragma once
// The key a font is kept under in a table of fonts: its name, its style flags and a second
// value the table chooses (a size, an owner). Names compare byte for byte; the hash ignores
// letter case so that a lookup may hash a name before it knows the exact spelling.
#include <cstdint>
#include <cstring>

#include "movieplayer/kernel/GString.h"

struct GmvFontTableKey {
    const char* Name = "";
    uint32_t Flags = 0;
    uint32_t Value = 0;

    uint32_t Hash() const {
        const char* name = Name ? Name : "";
        return GString::HashCaseInsensitive(name, std::strlen(name)) ^ Flags ^ (Flags >> 7) ^ Value;
    }
    bool operator==(const GmvFontTableKey& o) const {
        return std::strcmp(Name ? Name : "", o.Name ? o.Name : "") == 0 && Flags == o.Flags && Value == o.Value;
    }
};
