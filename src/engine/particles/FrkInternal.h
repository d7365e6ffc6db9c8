#pragma once
// Helpers shared by the particle library's own files; not part of its interface.
#include <cstdint>

struct FrkArena;
struct FrkConfig;
struct PEmitter;
struct Particle;

FrkConfig& frkConfigMutable();

// An arena block for one of the library's records: at the configured alignment, and never
// below pointer alignment. A null arena means the current one.
void* frkRecordAlloc(int64_t size, FrkArena* arena = nullptr);

// Returns a particle to its pool; a child emitter riding on it loses its carrier.
void frkParticleReturn(Particle* particle);
// Unlinks and returns the particles the context's dead buffer holds for this emitter, and
// empties the buffer.
void frkEmitterRemoveDead(PEmitter* emitter);
