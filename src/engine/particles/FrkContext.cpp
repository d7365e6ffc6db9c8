/*
 * Sizes, starts and stops the particle library. The budget calls store counts in the configuration
 * and return byte estimates. frkStartup sums those estimates when it must allocate its own block,
 * makes the block the current arena, and places the context as its first record. It then builds
 * the list pools, the system and emitter pools and three scratch buffers. frkSetContext switches
 * the current arena and list pools together with the context, so later allocations land in that
 * context's block. frkShutdown releases everything in reverse and frees the block only if the
 * library allocated it.
 */
#include "engine/particles/FrkContext.h"

#include <cstdlib>
#include <cstring>

#include "engine/particles/EffectDef.h"
#include "engine/particles/EffectInstance.h"
#include "engine/particles/FrkInternal.h"
#include "engine/particles/FrkPool.h"
#include "engine/particles/FrkRandom.h"
#include "engine/particles/PSystem.h"
#include "engine/particles/Particle.h"
#include "engine/particles/frkLL.h"

namespace {

FrkContext* g_context = nullptr;

// Rounds n up to the configured alignment: 10 with alignment 8 gives 16.
int64_t R(int64_t n) {
    const int64_t a = frkGetAlignment();
    return (n + a - 1) / a * a;
}

// Frees what a start-up or a shutdown finds in the context, in reverse order of making.
void FreeParts(FrkContext* c) {
    frkArenaFree(c->deadBuffer);
    frkArenaFree(c->particleScratch);
    frkArenaFree(c->emitterScratch);
    frkPoolDestroy(&c->emitterPool);
    frkPoolDestroy(&c->systemPool);
    // frkLLDestroyPools takes no arguments, so this context's pools are made current first.
    frkLLSetPools(c->listPool, c->nodePool);
    frkLLDestroyPools();
    c->deadBuffer = c->particleScratch = nullptr;
    c->emitterScratch = nullptr;
    c->listPool = c->nodePool = nullptr;
}

}  // namespace

int frkMemoryBudget(int32_t systems, int32_t emitterHint, int32_t particles, int32_t effectInstances,
                    int32_t effectDefinitions, int64_t* outBytes) {
    FrkConfig& cfg = frkConfigMutable();
    // The emitter capacity is 2.5 times the hint: a hint of 512 gives 1280.
    const int64_t E = frkToInt(double(emitterHint) * 2.5);
    cfg.systems = systems;
    cfg.particles = particles;
    cfg.effectInstances = effectInstances;
    cfg.emitters = int32_t(E);
    // Without outBytes, only the counts are stored.
    if (!outBytes) return 0;
    const int64_t s = systems, h = emitterHint, p = particles, i = effectInstances, d = effectDefinitions;
    // Each record size is rounded to the alignment and multiplied by how many records the counts
    // allow, for example E entries in the emitter scratch and p in the particle scratch.
    const int64_t ptr = int64_t(sizeof(void*));
    *outBytes = R(sizeof(FrkContext)) + 8 * R(32) + R(sizeof(frkLLNode)) * (s + h + i) +
                R(sizeof(frkLL)) * (h + 2 * s + i) + 2 * R(sizeof(FrkPoolNode)) * (4 * s + 2 * h + 2 * i + E + p) +
                R(sizeof(Particle)) * p + R(sizeof(PEmitter)) * E + R(sizeof(PSystem)) * s + R(ptr) * E + R(ptr) * p +
                R(sizeof(EffectInstance)) * i + R(sizeof(EffectDef)) * d + (E / 2) * R(800) +
                4 * (E + 8 * (h + 2 * s + i) + 8256 + p);
    return 0;
}

int frkReserveBudget(int32_t a, int32_t b, int32_t c, int64_t* outBytes) {
    FrkConfig& cfg = frkConfigMutable();
    cfg.reserve[0] = a;
    cfg.reserve[1] = b;
    cfg.reserve[2] = c;
    // a is only stored; the byte count depends on b and c alone, plus 64.
    if (outBytes) *outBytes = int64_t(b) * 264 + int64_t(c) * 224 + 64;
    return 0;
}

int frkOutputBudget(int32_t n, int64_t* outBytes) {
    FrkConfig& cfg = frkConfigMutable();
    // The output term never drops below 64. For n = 10 it stores 64, and with alignment 1 the
    // answer is 64 x 3088 + 64 x 144 + 3 x 20 = 206908 bytes.
    cfg.outputTerm = n > 64 ? n : 64;
    const int64_t m = cfg.outputTerm;
    if (outBytes) *outBytes = m * R(3088) + m * R(144) + 3 * R(20);
    return 0;
}

int frkStartup(void* block, int64_t size) {
    // Clearing the context also clears the current arena and list pools, so nothing below reaches
    // a previous library's block.
    frkSetContext(nullptr);
    bool own = false;
    if (!block) {
        const FrkConfig& cfg = frkConfig();
        int64_t budget = 0, reserve = 0, output = 0;
        // These calls also rewrite the configuration's counts, and cfg, being a reference, sees
        // the changes. cfg.emitters becomes the capacity computed from the hint it held.
        frkMemoryBudget(cfg.systems, cfg.emitters, cfg.particles, cfg.effectInstances, cfg.effectDefinitions,
                        &budget);
        frkReserveBudget(cfg.reserve[0], cfg.reserve[1], cfg.reserve[2], &reserve);
        frkOutputBudget(cfg.outputTerm, &output);
        size = budget + reserve + output;
        // An arena must stay under 1 GB.
        if (size <= 0 || size >= (int64_t(1) << 30)) return -1;
        block = std::malloc(size_t(size));
        if (!block) return -1;
        own = true;
    }
    // Every failure after the block exists goes through fail, which frees the block only when it
    // was allocated here.
    auto fail = [&] {
        frkSetContext(nullptr);
        if (own) std::free(block);
        return -1;
    };
    if (frkArenaInit(block, size) < 0) return fail();
    // frkArenaInit made the arena current. The context keeps its own copy so that frkSetContext
    // can restore it later.
    FrkArena arena = *frkArenaCurrent();
    // The context is the arena's first record.
    auto* c = static_cast<FrkContext*>(frkRecordAlloc(sizeof(FrkContext)));
    if (!c) return fail();
    // Zeroing means FreeParts finds null for any part not yet made.
    std::memset(c, 0, sizeof *c);
    c->arena = arena;
    c->hostBlock = own ? 0 : 1;

    const FrkConfig& cfg = frkConfig();
    const int32_t E = cfg.emitters > 0 ? cfg.emitters : 0;
    // Negative counts count as zero. There is one list header and one node per emitter, system and
    // effect instance.
    const int32_t lists = E + (cfg.systems > 0 ? cfg.systems : 0) + (cfg.effectInstances > 0 ? cfg.effectInstances : 0);
    const int32_t particles = cfg.particles > 0 ? cfg.particles : 0;
    bool ok = frkLLCreatePools(lists, lists) == 0;
    c->listPool = frkLLHeaderPool();
    c->nodePool = frkLLNodePool();
    ok = ok && frkPoolCreate(&c->systemPool, "PSystemPool", cfg.systems, sizeof(PSystem)) == 0;
    ok = ok && frkPoolCreate(&c->emitterPool, "PEmitterPool", E, sizeof(PEmitter)) == 0;
    if (ok) {
        // Pointer buffers take 8 bytes per entry; the dead buffer holds kFrkDeadCapacity entries.
        c->emitterScratch = static_cast<PEmitter**>(frkRecordAlloc(int64_t(E) * 8));
        c->particleScratch = static_cast<Particle**>(frkRecordAlloc(int64_t(particles) * 8));
        c->deadBuffer = static_cast<Particle**>(frkRecordAlloc(int64_t(kFrkDeadCapacity) * 8));
        ok = c->emitterScratch && c->particleScratch && c->deadBuffer;
    }
    if (!ok) {
        FreeParts(c);
        return fail();
    }
    c->emitterCapacity = E;
    c->particleCapacity = particles;
    for (int i = 0; i < 32; ++i) frkSetUserSlot(0, i);
    // The context becomes current only once every part exists.
    frkSetContext(c);
    return 0;
}

void frkShutdown() {
    FrkContext* c = g_context;
    if (!c) return;
    // The block address is read before the context, which lives inside the block, is freed.
    const bool own = c->hostBlock == 0;
    void* block = c->arena.start;
    FreeParts(c);
    frkArenaFree(c);
    frkSetContext(nullptr);
    // A block the host supplied is left to the host.
    if (own) std::free(block);
}

FrkContext* frkGetContext() { return g_context; }

void frkSetContext(FrkContext* context) {
    g_context = context;
    frkArenaSetCurrent(context ? &context->arena : nullptr);
    frkLLSetPools(context ? context->listPool : nullptr, context ? context->nodePool : nullptr);
}

int32_t frkTotalParticleCount() {
    if (!g_context || !g_context->systemPool) return -1;
    FrkPool* pool = g_context->systemPool;
    int32_t total = 0;
    // Visits every pool slot, skips slots not in use and ignores negative counts.
    for (int32_t i = 0; i < pool->nodeCount; ++i) {
        FrkPoolElement* e = frkPoolElementAt(pool, i);
        if (!e->inUse) continue;
        const int32_t n = frkSystemParticleCount(static_cast<PSystem*>(frkPoolPayload(e)));
        if (n > 0) total += n;
    }
    return total;
}

int frkSpawnCounts(int64_t* runs, int64_t* particles) {
    if (!g_context) return -1;
    if (runs) *runs = g_context->spawnRuns;
    if (particles) *particles = g_context->spawnedParticles;
    return 0;
}

int frkGetDeadParticles(Particle*** buffer, int32_t* count) {
    if (!g_context) return -1;
    if (buffer) *buffer = g_context->deadBuffer;
    if (count) *count = g_context->deadCount;
    return 0;
}
