#pragma once
// An emitter: one running instance of an emitter definition, with its particles, world
// matrix, callbacks, timers and the state of its emission.
#include <cstdint>

#include "engine/particles/EmitterDef.h"

struct PEmitter;
struct Particle;
struct PSystem;
struct FrkContext;
struct FrkPool;
struct frkLL;
struct frkLLNode;
struct EffectInstance;
struct EmitterAnimator;

using FrkEmitterStepFn = void (*)(PEmitter* emitter, float stepTime);
using FrkEmitterFn = void (*)(PEmitter* emitter);
using FrkEmitterCountFn = int32_t (*)(PEmitter* emitter, float stepTime);
using FrkDrawFn = void (*)(PEmitter* emitter, Particle* particle);
using FrkSpawnPositionFn = void (*)(PEmitter* emitter, float* position, float* direction);
using FrkDistanceFn = float (*)(PEmitter* emitter);
using FrkBatchFn = void (*)(PEmitter* emitter, int32_t end);
// Makes a child emitter for a particle: answers a negative value when it made nothing.
using FrkChildCreateFn = int32_t (*)(PEmitter** emitter, KeySet** keySet, PSystem** system, int32_t zero,
                                     const float* matrix, EmitterDef* definition, PEmitter* parent);
// Callbacks travel through the generic setter as this type.
using FrkFn = void (*)();
template <class F>
FrkFn frkFn(F* f) {
    return reinterpret_cast<FrkFn>(f);
}

enum : uint32_t {
    kFrkEmitterPaused = 0x1,
    kFrkEmitterActive = 0x2,
    kFrkEmitterDrawn = 0x4,
    kFrkEmitterStopped = 0x8,
    kFrkEmitterAutoRelease = 0x10,
    kFrkEmitterChild = 0x20,
    kFrkEmitterDelayed = 0x40,
    kFrkEmitterCustomSpawn = 0x80,
    kFrkEmitterSpread = 0x100,
    kFrkEmitterMoved = 0x200,
};

enum : int32_t {
    kFrkCbPostStep = 0,
    kFrkCbAfterUpdate = 1,
    kFrkCbSpawn = 2,
    kFrkCbDraw = 3,
    kFrkCbSpawnPosition = 4,
    kFrkCbUpdate = 5,
    kFrkCbChildCreate = 6,
    kFrkCbBatch = 7,
    kFrkCbDestroy = 8,
    kFrkCbEmissionCount = 9,
    kFrkCbDied = 10,
    kFrkCbDistanceMetric = 11,
    kFrkCbDeath = 12,
};

struct PEmitter {
    char name[256];
    uint32_t flags;
    frkLL* particles;  // "LclParticles"; new particles go in at the front
    float elapsed;
    float remainder;
    float world[16];
    float gravity[3];
    int32_t emitCount;
    int32_t currentFrame;
    EmitterDef* definition;  // in use: the base, an animator's working copy or a key's
    frkLLNode* systemNode;
    ForceField forces[8];
    float stepTime;
    FrkEmitterStepFn postStep;
    FrkEmitterStepFn afterUpdate;
    FrkEmitterFn spawn;
    FrkEmitterCountFn emissionCount;
    FrkDrawFn draw;
    FrkSpawnPositionFn spawnPosition;
    FrkEmitterStepFn update;
    FrkEmitterFn died;
    FrkDrawFn childDraw;
    FrkEmitterStepFn childUpdate;
    FrkEmitterFn childFree;
    FrkDistanceFn distanceMetricFn;
    EmitterAnimator* childAnimator;
    float pathTime;
    float wobblePhase;
    FrkEmitterFn destroy;
    PEmitter* parent;
    FrkChildCreateFn childCreate;
    FrkBatchFn batch;
    float depth;
    PSystem* system;
    float previous[16];
    float startDelay;
    float distanceMetric;
    float fadeFactor;
    float fadeValue;
    float fadeTarget;
    float fadeStep;
    void* userData;
    FrkPool* ownPool;
    float lifeLimit;
    FrkEmitterFn death;
    EmitterDef* baseDefinition;
    float scale;
    float rateMultiplier;
    float shapeScale[3];
    float spreadDistance;
    float spreadStep;
    float burstTimer;
    float burstInterval;
    EffectInstance* effect;
    EmitterAnimator* animator;
    int32_t spare1;
    float baseTranslation[3];
    int32_t spare2;
    // The 64-bit build keeps these links instead of finding them again.
    Particle* carrier;      // the particle a child emitter rides on
    FrkContext* context;    // the context whose pools and scratch the emitter uses
};

int frkEmitterCreate(PEmitter** out, const char* name, const float* matrix, EmitterDef* definition);
int frkEmitterCreateIn(PEmitter** out, const char* name, const float* matrix, EmitterDef* definition,
                       FrkContext* context);
void frkEmitterRelease(PEmitter** emitter);
void frkEmitterRestart(PEmitter* emitter);
void frkEmitterStart(PEmitter* emitter);
int32_t frkEmitterFlush(PEmitter* emitter, FrkEmitterFn callback);
void frkEmitterBurst(PEmitter* emitter, float stepTime, int32_t count);
void frkEmitterPrepare(PEmitter* emitter, float dt);
void frkEmitterAdvance(PEmitter* emitter, float total, float step);
void frkEmitterDeathDefault(PEmitter* emitter);
void frkEmitterDropBaseDefinition(PEmitter* emitter);

void frkEmitterSetMatrix(PEmitter* emitter, const float* matrix);
void frkEmitterSetMatrixValues(PEmitter* emitter, const float* values16);
void frkEmitterGetMatrix(float* out16, const PEmitter* emitter);
void frkEmitterSetScale(PEmitter* emitter, float scale);
float frkEmitterGetScale(const PEmitter* emitter);
void frkEmitterSetFlags(PEmitter* emitter, uint32_t mask, int32_t on);
int32_t frkEmitterTestFlags(const PEmitter* emitter, uint32_t mask);
void frkEmitterSetCallback(PEmitter* emitter, int32_t id, FrkFn function);
void frkEmitterGetCallback(const PEmitter* emitter, int32_t id, FrkFn* out);
// Host force slots 0..7; -1 outside.
int frkEmitterForceSlot(ForceField** out, PEmitter* emitter, int32_t index);
int frkEmitterSetForce(PEmitter* emitter, int32_t index, const ForceField* force);

EmitterDef* frkEmitterDefinition(const PEmitter* emitter);
void frkEmitterSetDefinition(PEmitter* emitter, EmitterDef* definition);
EmitterDef* frkEmitterBaseDefinition(const PEmitter* emitter);
int32_t frkEmitterParticleCount(const PEmitter* emitter);
void* frkEmitterUserData(const PEmitter* emitter);
void frkEmitterSetUserData(PEmitter* emitter, void* data);
float frkEmitterLifeLimit(const PEmitter* emitter);
void frkEmitterSetLifeLimit(PEmitter* emitter, float seconds);
float frkEmitterElapsed(const PEmitter* emitter);
EmitterAnimator* frkEmitterAnimator(const PEmitter* emitter);
void frkEmitterSetChildAnimator(PEmitter* emitter, EmitterAnimator* animator);
float frkEmitterRateMultiplier(const PEmitter* emitter);
void frkEmitterSetRateMultiplier(PEmitter* emitter, float value);
// In the order shape scale 2, 1, 0.
void frkEmitterShapeScale(const PEmitter* emitter, float* out3);
void frkEmitterSetShapeScale(PEmitter* emitter, float s2, float s1, float s0);
float frkEmitterSpreadDistance(const PEmitter* emitter);
void frkEmitterSetSpreadDistance(PEmitter* emitter, float value);
float frkEmitterSpreadStep(const PEmitter* emitter);
void frkEmitterSetSpreadStep(PEmitter* emitter, float value);

// Iteration over the emitter's particles with its list's cursor.
Particle* frkEmitterFirstParticle(PEmitter* emitter);
Particle* frkEmitterNextParticle(PEmitter* emitter);
Particle* frkEmitterCurrentParticle(PEmitter* emitter);

// Size of a definition copy and the copy itself live with the definition (EmitterDef.h).

// The standard post-step and update callbacks and the child variants.
void frkEmitterPostStep(PEmitter* emitter, float stepTime);
void frkEmitterCollect(PEmitter* emitter, float stepTime);
void frkEmitterChildUpdate(PEmitter* emitter, float stepTime);
void frkEmitterChildDraw(PEmitter* emitter, Particle* particle);
void frkEmitterChildFree(PEmitter* emitter);
// Unlinks from the system and releases every emitter whose parent is the given one.
void frkEmitterRemoveChildren(PSystem* system, PEmitter* parent);
