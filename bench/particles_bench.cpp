// The particle pass of the library against a plain structure-of-arrays loop doing the same
// life update and force model over a copy of the same particles, in the same run; and the
// whole system step with an empty draw callback.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/particles/EffectInstance.h"
#include "engine/particles/FrkContext.h"
#include "engine/particles/FrkPool.h"
#include "engine/particles/PSystem.h"
#include "engine/particles/Particle.h"
#include "platform/crt/Random.h"
#include "psbtool/PsbModel.h"

namespace {

constexpr float kDt = 1.0f / 60;

// Several emitters that hold 16384 live particles between them in a steady state.
psb::Effect BenchEffect() {
    psb::Effect e;
    for (int i = 0; i < 4; ++i) {
        EmitterDef d = psb::DefaultDef();
        d.shapeWord = 5;
        d.shapeExtent[0] = d.shapeExtent[1] = d.shapeExtent[2] = 3;
        d.emissionRate = 2400;
        d.lifeMin = 1.5f, d.lifeMax = 2;
        d.maxParticles = 5000;
        d.speedMin = 1, d.speedMax = 3;
        d.spread = 6;
        const float colours[4][4] = {{1, 1, 1, 0}, {1, 0.8f, 0.2f, 1}, {0.8f, 0.2f, 0, 0.6f}, {0.1f, 0, 0, 0}};
        std::memcpy(d.colour, colours, sizeof colours);
        d.colourTime1 = 0.2f, d.colourTime2 = 0.7f;
        d.startSize1 = 0.5f, d.startSize2 = 1, d.middleSize1 = 2, d.middleSize2 = 3, d.endSize1 = 0.2f, d.endSize2 = 0.4f;
        d.sizeMiddleTime = 0.4f;
        d.spin1 = 1, d.spin2 = 3;
        d.velocityGain = -0.3f;
        d.gravityFactor = -2;
        d.frameRate = 12;
        d.flags |= kFrkDefAnimateFrames;
        psb::Section s;
        s.name = "E" + std::to_string(i);
        s.emitter.def = d;
        s.emitter.lists.frames = {psb::Asset{1, "a.dds", {0, 0, 1, 1}}, psb::Asset{1, "b.dds", {0, 0, 1, 1}},
                                  psb::Asset{1, "c.dds", {0, 0, 1, 1}}, psb::Asset{1, "d.dds", {0, 0, 1, 1}}};
        s.emitter.lists.forces = {ForceField{{0, 4, 0}, 3, 20, 1, {}}};
        e.sections.push_back(s);
    }
    return e;
}

struct Steady {
    std::vector<uint8_t> block;
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> memory;
    FrkEffectFile* file = nullptr;
    EffectDef* def = nullptr;
    EffectInstance* inst = nullptr;
    PSystem* system = nullptr;

    Steady() {
        frkResetConfig();
        frkSetAlignment(32);
        int64_t budget = 0, reserve = 0;
        frkMemoryBudget(1, 256, 16384, 64, 256, &budget);
        frkReserveBudget(0, 256, 16384, &reserve);
        // Allocates budget + reserve plus 32 spare bytes, then rounds the start up to a multiple
        // of 32 to match frkSetAlignment(32): a buffer at address 1000 starts at 1031 / 32 * 32 =
        // 1024, using 24 of the spare bytes.
        block.assign(size_t(budget + reserve + 32), 0);
        auto* start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block.data()) + 31) / 32 * 32);
        frkStartup(start, budget + reserve);
        frkSystemCreate(&system, "ParticleSystem", 16384);
        bytes = psb::Write(BenchEffect());
        const int64_t need = frkEffectRelocatedSize(bytes.data(), int64_t(bytes.size()));
        // Holds the relocated effect in 64-bit words: need / 8 + 1 words always cover need bytes,
        // e.g. need 100 gives 13 words, 104 bytes.
        memory.assign(size_t(need) / 8 + 1, 0);
        frkEffectRelocate(&file, bytes.data(), int64_t(bytes.size()), memory.data(), need);
        frkEffectDefCreate(&def, file);
        // Seeds the CRT random generator with a fixed value before the instance is made and run.
        plat::CrtSrand(1);
        frkEffectInstance(&inst, "bench", def, nullptr);
        // The unary + turns the captureless lambda into a plain function pointer, so the draw
        // callback does nothing.
        frkEffectSetCallback(inst, kFrkCbDraw, frkFn(+[](PEmitter*, Particle*) {}));
        frkEffectAttach(inst, system);
        frkEffectRestart(inst);
        // Warms up for at most 400 steps (about 6.7 simulated seconds at kDt) and stops early once
        // the system holds 16384 particles.
        for (int i = 0; i < 400 && frkSystemParticleCount(system) < 16384; ++i) frkSystemStep(system, kDt);
        frkSystemEmissionPass(system, kDt);  // every emitter's step time is set for the pass
    }
    // Tears down in the reverse order of creation: instance, definition, system, then the frk
    // runtime and its configuration.
    ~Steady() {
        frkEffectDestroy(&inst);
        frkEffectDefFree(&def);
        frkSystemRelease(&system);
        frkShutdown();
        frkResetConfig();
    }
};

// The same particles as plain arrays, and the same constants.
struct Arrays {
    size_t n = 0;
    std::vector<float> startSize, middleSize, endSize, spin, life, age, size, angle;
    std::vector<float> px, py, pz, vx, vy, vz, r, g, b, a;
    std::vector<int32_t> frame, frameOffset;
    EmitterDef def{};
    float tx = 0, ty = 0, tz = 0, gravity[3] = {}, scale = 1;

    explicit Arrays(FrkPool* pool) {
        // Walks every pool node, skipping nodes not in use, so n counts only live particles.
        for (int32_t i = 0; i < pool->nodeCount; ++i) {
            FrkPoolElement* el = frkPoolElementAt(pool, i);
            if (!el->inUse) continue;
            auto* p = static_cast<Particle*>(frkPoolPayload(el));
            // The definition, emitter translation (world elements 12 to 14), gravity and scale
            // come from the first live particle only and are applied to every particle in Update.
            if (!n) {
                def = *p->definition;
                const PEmitter* e = p->emitter;
                tx = e->world[12], ty = e->world[13], tz = e->world[14];
                std::memcpy(gravity, e->gravity, sizeof gravity);
                scale = e->scale;
            }
            ++n;
            startSize.push_back(p->startSize), middleSize.push_back(p->middleSize), endSize.push_back(p->endSize);
            spin.push_back(p->spin), life.push_back(p->life), age.push_back(p->age), size.push_back(p->size);
            angle.push_back(p->angle), frame.push_back(p->frame), frameOffset.push_back(p->frameOffset);
            px.push_back(p->position[0]), py.push_back(p->position[1]), pz.push_back(p->position[2]);
            vx.push_back(p->velocity[0]), vy.push_back(p->velocity[1]), vz.push_back(p->velocity[2]);
            r.push_back(p->colour[0]), g.push_back(p->colour[1]), b.push_back(p->colour[2]), a.push_back(p->colour[3]);
        }
    }

    void Update(float dt) {
        const float t1 = def.colourTime1, t2 = def.colourTime2, m = def.sizeMiddleTime;
        // Reciprocals are taken once so the loop multiplies instead of dividing; with t1 = 0.2, t2
        // = 0.7 and m = 0.4 they are r1 = 5, r12 = 2, r2 ≈ 3.33, rm = 2.5 and rm1 ≈ 1.67.
        const float r1 = 1 / t1, r12 = 1 / (t2 - t1), r2 = 1 / (1 - t2), rm = 1 / m, rm1 = 1 / (1 - m);
        const float (*c)[4] = def.colour;
        const ForceField& f = def.forces[0];
        const float fx = f.point[0] * scale, fy = f.point[1] * scale, fz = f.point[2] * scale;
        const float range = f.range * scale, strength = f.strength * scale * scale;
        const uint32_t frames = uint32_t(def.frameCount);
        const float gain = def.velocityGain, gf = def.gravityFactor * dt;
        for (size_t i = 0; i < n; ++i) {
            const float l = age[i] / life[i];
            int k;
            float mm;
            // Picks one of three colour bands from the life fraction: l = 0.5 falls in band 1 with
            // mm = (0.5 − 0.2) × 2 = 0.6, so the colour is key 1 plus 0.6 of the way to key 2.
            if (l <= t1) k = 0, mm = l * r1;
            else if (l <= t2) k = 1, mm = (l - t1) * r12;
            else k = 2, mm = (l - t2) * r2;
            r[i] = c[k][0] + (c[k + 1][0] - c[k][0]) * mm;
            g[i] = c[k][1] + (c[k + 1][1] - c[k][1]) * mm;
            b[i] = c[k][2] + (c[k + 1][2] - c[k][2]) * mm;
            a[i] = c[k][3] + (c[k + 1][3] - c[k][3]) * mm;
            size[i] = l < m ? startSize[i] + (middleSize[i] - startSize[i]) * l * rm
                            : middleSize[i] + (endSize[i] - middleSize[i]) * (l - m) * rm1;
            angle[i] += spin[i] * dt;
            // The frame index wraps at frameCount: with four frames, offset 1, rate 12 and age
            // 0.5, (1 + 6) % 4 gives frame 3.
            frame[i] = int32_t((uint32_t(frameOffset[i]) + uint32_t(def.frameRate * age[i])) % frames);
            // The offset runs from the particle, taken relative to the emitter translation, to the
            // scaled force point.
            const float dx = fx - (px[i] - tx), dy = fy - (py[i] - ty), dz = fz - (pz[i] - tz);
            const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Pull falls off as strength over distance squared, only inside the range, and is zero
            // at distance 0 so the division never sees zero.
            const float w = dist <= range && dist > 0 ? strength / (dist * dist) : 0;
            const float wx = vx[i] + (vx[i] * gain + dx * w) * dt;
            const float wy = vy[i] + (vy[i] * gain + dy * w) * dt;
            const float wz = vz[i] + (vz[i] * gain + dz * w) * dt;
            // Gravity goes only into the stored velocity; the position below advances by wx, wy
            // and wz, so gravity reaches position one step later.
            vx[i] = wx + gravity[0] * gf, vy[i] = wy + gravity[1] * gf, vz[i] = wz + gravity[2] * gf;
            px[i] += wx * dt, py[i] += wy * dt, pz[i] += wz * dt;
            age[i] += dt;
        }
    }
};

// Both loops in the same run: each iteration times one library pass and one baseline pass.
void BM_ParticlePassAgainstArrays(benchmark::State& state) {
    Steady lib;
    // The baseline copies the warmed-up pool once; from then on both sides update their own
    // copies, and n stays fixed.
    Arrays base(lib.system->particlePool);
    double libSeconds = 0, baseSeconds = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        // Each pass is timed on its own with steady_clock; the benchmark's own time covers both
        // passes together.
        const auto t0 = Clock::now();
        frkPoolUpdateParticles(lib.system->particlePool);
        const auto t1 = Clock::now();
        base.Update(kDt);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(base.px.data());
        libSeconds += std::chrono::duration<double>(t1 - t0).count();
        baseSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double particles = double(base.n) * double(state.iterations());
    state.counters["particles"] = double(base.n);
    state.counters["library_per_s"] = particles / libSeconds;
    state.counters["baseline_per_s"] = particles / baseSeconds;
    // Both rates divide the same particle count, so this time ratio equals the rate ratio: a
    // baseline of 1 ms against a library pass of 4 ms gives 0.25.
    state.counters["ratio"] = baseSeconds / libSeconds;  // library rate over baseline rate
}
BENCHMARK(BM_ParticlePassAgainstArrays)->Unit(benchmark::kMicrosecond);

void BM_SystemStep(benchmark::State& state) {
    Steady lib;
    int64_t particles = 0;
    for (auto _ : state) {
        frkSystemStep(lib.system, kDt);
        // Adds the live count after every step, so the rate counter below is particles stepped per
        // second of benchmark time.
        particles += frkSystemParticleCount(lib.system);
    }
    // Reports the live count after the last step, showing whether the steady state held.
    state.counters["live"] = double(frkSystemParticleCount(lib.system));
    state.counters["particles_per_s"] = benchmark::Counter(double(particles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SystemStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
