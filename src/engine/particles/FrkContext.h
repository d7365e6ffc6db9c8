#pragma once
// The particle library's start-up, memory budget and context. One context per started
// library; it is the first block of the library's arena, and several may live side by side.
#include <cstdint>

#include "engine/particles/FrkArena.h"
#include "engine/particles/FrkConfig.h"

struct FrkPool;
struct PEmitter;
struct Particle;

constexpr int32_t kFrkDeadCapacity = 8192;
constexpr int32_t kFrkSpawnLimit = 1024;

struct FrkContext {
    FrkArena arena;
    int32_t hostBlock;  // 1 when the host supplied the block
    FrkPool* systemPool;
    FrkPool* emitterPool;
    PEmitter** emitterScratch;  // the post pass gathers emitters here
    int32_t collectedCount;
    Particle** particleScratch;  // particles collected for a sort
    FrkPool* listPool;
    FrkPool* nodePool;
    int32_t deadCount;
    Particle** deadBuffer;  // dead particles of the current emitter; spawn scratch too
    // Capacities of the scratch buffers, so nothing is written past them.
    int32_t emitterCapacity;
    int32_t particleCapacity;
    // The particles the last spawn put into the dead buffer, and for which emitter.
    PEmitter* spawnEmitter;
    int32_t spawnCount;
    // This emitter's share of the collected particles, for its output records.
    int32_t collectStart;
    int32_t collectEnd;
    // Since start-up: the runs of the spawn routine and the particles they spawned.
    int64_t spawnRuns;
    int64_t spawnedParticles;
};

// Stores the counts and the emitter capacity (emitterHint x 2.5) and answers the bytes.
int frkMemoryBudget(int32_t systems, int32_t emitterHint, int32_t particles, int32_t effectInstances,
                    int32_t effectDefinitions, int64_t* outBytes);
int frkReserveBudget(int32_t a, int32_t b, int32_t c, int64_t* outBytes);
int frkOutputBudget(int32_t n, int64_t* outBytes);

// Starts on the host's block, or (block null) on one the library allocates for itself.
int frkStartup(void* block, int64_t size);
void frkShutdown();
FrkContext* frkGetContext();
void frkSetContext(FrkContext* context);
int32_t frkTotalParticleCount();
int frkGetDeadParticles(Particle*** buffer, int32_t* count);
// The runs of the spawn routine and the particles spawned since start-up; -1 without a
// library.
int frkSpawnCounts(int64_t* runs, int64_t* particles);
