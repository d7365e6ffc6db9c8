#pragma once
// Shared helpers of the particle library's tests: effect files written by psbtool's writer,
// relocated into memory the test owns.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/particles/EffectDef.h"
#include "engine/particles/EmitterDef.h"
#include "engine/particles/FrkEffectFile.h"
#include "psbtool/PsbModel.h"

namespace frktest {

// A relocated file with the memory that holds it.
struct Relocated {
    std::vector<uint64_t> memory;
    FrkEffectFile* file = nullptr;
};

inline std::unique_ptr<Relocated> Relocate(const std::vector<uint8_t>& bytes) {
    auto r = std::make_unique<Relocated>();
    const int64_t need = frkEffectRelocatedSize(bytes.data(), int64_t(bytes.size()));
    if (need < 0) return nullptr;
    r->memory.assign(size_t(need) / 8 + 1, 0);
    if (frkEffectRelocate(&r->file, bytes.data(), int64_t(bytes.size()), r->memory.data(), need) != 0) return nullptr;
    return r;
}

inline std::unique_ptr<Relocated> Relocate(const psb::Effect& e) { return Relocate(psb::Write(e)); }

inline psb::Section EmitterSection(const char* name, const EmitterDef& def) {
    psb::Section s;
    s.name = name;
    s.kind = kFrkSectionEmitter;
    s.emitter.def = def;
    return s;
}

inline psb::Asset Frame(const char* path, int32_t kind = 1) {
    psb::Asset a;
    a.kind = kind;
    a.path = path;
    return a;
}

}  // namespace frktest
