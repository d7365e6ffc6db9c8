#pragma once
// Shared helpers of the particle library's tests: effect files written by psbtool's writer,
// relocated into memory the test owns.
#include <cstdint>
#include <cstring>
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

#include <string>

#include "engine/particles/FrkConfig.h"
#include "engine/particles/FrkContext.h"
#include "engine/particles/PEmitter.h"
#include "engine/particles/PSystem.h"
#include "engine/particles/Particle.h"
#include "platform/crt/Random.h"

namespace frktest {

// The C runtime's rule, worked out beside the library to know which values it must draw.
struct Rng {
    uint32_t state;
    explicit Rng(uint32_t seed) : state(seed) {}
    int Next() {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    }
    float Unit() { return float(Next() % 100) * 0.01f; }
    float Range(float a, float b) { return a + float(Next() % 100) * 0.01f * (b - a); }
};

// One call of a draw callback, as the tests compare them.
struct Drawn {
    std::string emitter;
    float position[3];
    float colour[4];
    float size;
    float angle;
    int32_t frame;
    float extra;
    const Particle* particle;
};

inline std::vector<Drawn>& DrawLog() {
    static std::vector<Drawn> log;
    return log;
}

inline void RecordDraw(PEmitter* e, Particle* p) {
    Drawn d{e->name, {}, {}, p->size, p->angle, p->frame, p->extra, p};
    std::memcpy(d.position, p->position, sizeof d.position);
    std::memcpy(d.colour, p->colour, sizeof d.colour);
    DrawLog().push_back(d);
}

// The engine's configuration: alignment 32; 1 system, 256 emitters, 16384 particles, 64
// instances, 256 definitions; reserve (0, 256, 16384).
inline int64_t EngineBudget() {
    frkResetConfig();
    frkSetAlignment(32);
    int64_t budget = 0, reserve = 0;
    frkMemoryBudget(1, 256, 16384, 64, 256, &budget);
    frkReserveBudget(0, 256, 16384, &reserve);
    return budget + reserve;
}

// A started library with the engine's configuration and its "ParticleSystem".
class Library {
public:
    explicit Library(int32_t particles = 16384) {
        const int64_t size = EngineBudget();
        block_.assign(size_t(size) / 8 + 8, 0);
        ok_ = frkStartup(Aligned(), size) == 0 && frkSystemCreate(&system_, "ParticleSystem", particles) == 0;
        DrawLog().clear();
    }
    ~Library() {
        frkSystemRelease(&system_);
        frkShutdown();
        frkResetConfig();
    }
    bool Ok() const { return ok_; }
    PSystem* System() const { return system_; }
    PSystem*& SystemSlot() { return system_; }
    FrkContext* Context() const { return frkGetContext(); }

private:
    void* Aligned() {
        auto p = reinterpret_cast<uintptr_t>(block_.data());
        return reinterpret_cast<void*>((p + 31) / 32 * 32);
    }
    std::vector<uint64_t> block_;
    PSystem* system_ = nullptr;
    bool ok_ = false;
};

// A definition in test memory with no delay, no random spread: one point emitter.
inline EmitterDef PointDef(float rate = 0, float life = 100) {
    EmitterDef d = psb::DefaultDef();
    d.shapeWord = 8;
    d.emissionRate = rate;
    d.lifeMin = d.lifeMax = life;
    d.maxParticles = 100000;
    d.speedMin = d.speedMax = 0;
    return d;
}

// An emitter made on a definition, attached and restarted, drawing into the log.
inline PEmitter* Play(PSystem* s, EmitterDef* d, const char* name = "E", const float* matrix = nullptr) {
    PEmitter* e = nullptr;
    if (frkEmitterCreate(&e, name, matrix, d) != 0) return nullptr;
    frkEmitterSetCallback(e, kFrkCbDraw, frkFn(RecordDraw));
    frkEmitterAttach(s, e);
    frkEmitterRestart(e);
    return e;
}

// What the tests' child-create callback gives each child emitter it makes.
struct ChildOptions {
    float lifeLimit = 0;   // 0: none
    bool keys = true;      // hand back the child definition's key set
    int made = 0;
};
inline ChildOptions& Children() {
    static ChildOptions options;
    return options;
}

// The host's child-create callback as the tests play it: a drawn emitter on the child
// definition, in the parent's system.
inline int32_t MakeChild(PEmitter** out, KeySet** keys, PSystem** system, int32_t, const float* m, EmitterDef* def,
                         PEmitter*) {
    if (frkEmitterCreate(out, "child", m, def) < 0) return -1;
    frkEmitterSetCallback(*out, kFrkCbDraw, frkFn(RecordDraw));
    if (Children().lifeLimit > 0) frkEmitterSetLifeLimit(*out, Children().lifeLimit);
    *keys = Children().keys ? frkEmitterDefKeySet(def) : nullptr;
    *system = nullptr;
    ++Children().made;
    return 0;
}

}  // namespace frktest
