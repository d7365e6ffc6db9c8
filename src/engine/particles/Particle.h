#pragma once
// A particle: an element of its system's particle pool and at the same time a node of its
// emitter's "LclParticles" list. This file also holds what happens to particles: spawning
// and the emitter shapes, the life update, the force model and path following.
#include <cstdint>

#include "engine/particles/frkLL.h"

struct PEmitter;
struct EmitterDef;
struct FrkPool;

struct Particle : FrkLink {
    float startSize;
    float middleSize;
    float endSize;
    float spin;  // radians per second
    int32_t frameOffset;
    float life;
    float position[3];
    float depth;  // sort key while sorting, else 0
    float velocity[3];
    float hold;  // 1.0 keeps the particle out of the whole-emitter force update
    float colour[4];
    float age;
    float size;
    float angle;
    int32_t frame;
    float extra;
    int32_t spare;
    PEmitter* childEmitter;
    float pathOffset[3];
    float pathDistance;
    PEmitter* emitter;  // cleared when the particle dies
    EmitterDef* definition;  // the emitter's definition when the particle was spawned
    // The host's own words, cleared at every spawn with the rest of the record, so a reused
    // pool slot never carries what the host kept for the particle before.
    struct Host {
        int32_t marked;
        float position[3];
    } host;
};

// Spawning (the standard spawn is the default spawn callback).
void frkEmitterSpawn(PEmitter* emitter);
void frkEmitterSpawnSpread(PEmitter* emitter);
// The spawn-position rules as callbacks: the box rule (the default) and the path rule.
void frkSpawnBox(PEmitter* emitter, float* position, float* direction);
void frkSpawnOnPath(PEmitter* emitter, float* position, float* direction);
// The shape rule of a kind 0..11 (9 calls the emitter's spawn-position callback); other kinds
// leave position and direction at 0.
void frkShapeRule(PEmitter* emitter, int32_t kind, float* position, float* direction);

// Motion and life.
void frkPoolUpdateParticles(FrkPool* pool);
void frkEmitterUpdateParticles(PEmitter* emitter);
void frkParticleForces(Particle* particle, float dt);
void frkParticleFollowPath(Particle* particle, PEmitter* emitter, float dt);
void frkEmitterMoveParticles(PEmitter* emitter, float dt);
void frkEmitterFollowPath(PEmitter* emitter, float dt);
// Fills the definition's path samples from its control points; -1 without control points,
// without samples or without arena room.
int frkPathSample(EmitterDef* definition);
