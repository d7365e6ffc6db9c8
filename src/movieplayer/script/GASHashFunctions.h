#pragma once
// The hashes of the script engine's tables (all kept in the kernel's GmvHashStorage): text
// keys hash case-blind, interned names use the hash stored in their node, and pointer keys
// hash all eight bytes of the address so that objects far apart in memory spread.
#include <cstdint>
#include <cstring>

#include "movieplayer/kernel/GString.h"
#include "movieplayer/script/GASInternedString.h"

struct GASStringHash {
    uint32_t operator()(const char* text) const { return GString::HashCaseInsensitive(text, std::strlen(text), 5381); }
    uint32_t operator()(const GString& text) const {
        return GString::HashCaseInsensitive(text.ToCStr(), text.GetSize(), 5381);
    }
};

struct GASNameHash {
    uint32_t operator()(const GASInternedString& name) const { return name.GetHash(); }
};

struct GASPointerHash {
    uint32_t operator()(const void* pointer) const {
        const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(pointer));
        unsigned char bytes[sizeof(address)];
        std::memcpy(bytes, &address, sizeof(address));
        return GString::HashBytes(bytes, sizeof(bytes), 5381);
    }
};
