/*
 * Starts the particle library on one aligned block from the C run-time allocator, sized by the
 * library's own budget and reserve queries, and shuts it down again. The system holder's methods
 * only forward to the library's stepping calls with the held system.
 */
#include "engine/frk/FrkLibrary.h"

#include <cstdlib>

#include "engine/particles/FrkConfig.h"
#include "engine/particles/FrkContext.h"
#include "engine/particles/PSystem.h"

namespace {
constexpr int32_t kAlignment = 32;
}

int FrkInitLibrary(const FrkLibraryConfig& config, FrkLibraryBlock* out) {
    if (!out) return -1;
    frkSetAlignment(kAlignment);
    int64_t budget = 0, reserve = 0;
    frkMemoryBudget(config.systems, config.emitterHint, config.particles, config.effectInstances,
                    config.effectDefinitions, &budget);
    frkReserveBudget(config.reserve, config.emitterHint, config.particles, &reserve);
    const int64_t size = budget + reserve;
    if (size <= 0) return -1;
    // Rounded up to the alignment, as the aligned allocation asks.
    const int64_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
    // With the 32-byte alignment, a summed size of 100 rounds to 128 and 64 stays 64; the start-up
    // itself is told the unrounded size.
    void* block = std::aligned_alloc(kAlignment, size_t(rounded));
    if (!block) return -1;
    out->block = block;
    if (frkStartup(block, size) != 0) {
        // On a failed start-up the block is freed and cleared, so the caller never keeps a freed
        // pointer; context and size stay untouched.
        std::free(block);
        out->block = nullptr;
        return -1;
    }
    out->context = frkGetContext();
    out->size = size;
    return 0;
}

void FrkShutdownLibrary(FrkLibraryBlock* block) {
    if (!block || !block->block || !block->context) return;
    frkShutdown();
    std::free(block->block);
    *block = {};
}

void FrkParticleSystem::StartWorker() { frkSystemSetWorker(m_pSystem, 1); }
void FrkParticleSystem::Step(float dt) { frkSystemStep(m_pSystem, dt); }
void FrkParticleSystem::StepBegin(float dt) { frkSystemStepBegin(m_pSystem, dt); }
void FrkParticleSystem::StepEnd(float dt) { frkSystemStepEnd(m_pSystem, dt); }
