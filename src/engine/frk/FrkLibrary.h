#pragma once
// The particle library's start-up on one block of the host's memory, and the holder of the
// engine's one library system.
#include <cstdint>

struct FrkContext;
struct PSystem;

// What the Frk manager keeps of the started library.
struct FrkLibraryBlock {
    int64_t size = 0;
    void* block = nullptr;
    FrkContext* context = nullptr;
};

// The configuration: systems, emitter hint, particles, effect instances, effect definitions,
// a value the start-up does not read, reserve.
struct FrkLibraryConfig {
    int32_t systems;
    int32_t emitterHint;
    int32_t particles;
    int32_t effectInstances;
    int32_t effectDefinitions;
    int32_t unused;
    int32_t reserve;
};

// What the Frk manager starts the library with.
constexpr FrkLibraryConfig kFrkEngineConfig = {1, 256, 16384, 64, 256, 256, 0};

// Alignment 32, the budget, the block from the C run-time allocator and the start-up; 0, or
// -1 for a budget that is not positive, a block that cannot be had or a failed start-up.
int FrkInitLibrary(const FrkLibraryConfig& config, FrkLibraryBlock* out);
// Shuts the library down and frees the block, only when both block and context are set.
void FrkShutdownLibrary(FrkLibraryBlock* block);

// The holder of one library system. The engine steps it once a frame (Step); the other
// operations are the library's worker and split step, which the engine does not use.
class FrkParticleSystem {
public:
    explicit FrkParticleSystem(PSystem* system) : m_pSystem(system) {}
    virtual ~FrkParticleSystem() = default;
    virtual void StartWorker();
    virtual void Step(float dt);
    virtual void StepBegin(float dt);
    virtual void StepEnd(float dt);

    PSystem* m_pSystem;
};
