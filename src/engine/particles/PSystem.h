#pragma once
// A particle system: its emitters, its particle pool, its effect instances, the frame step
// (plain or split around a worker thread), depth sorting and the render-output ring.
#include <cstdint>

struct FrkContext;
struct FrkPool;
struct frkLL;
struct frkLLNode;
struct PEmitter;
struct Particle;
struct AssetRef;

enum : uint32_t {
    kFrkSortEmitters = 0x1,
    kFrkDepthFromView = 0x2,
    kFrkSortDescending = 0x4,
    kFrkSortParticles = 0x8,
    kFrkSortAll = 0x10,
    kFrkWorkerRunning = 0x20,
};

// Render output: a ring of buffers, each a header, then per emitter one emitter record
// followed by one record per particle.
struct FrkOutputHeader {
    uint32_t zero;
    FrkOutputHeader* next;
    int32_t emitters;  // emitter records written in the last post pass
    struct PSystem* system;
    int32_t index;
    int32_t emitterCapacity;
    int32_t particleCapacity;
    int32_t spare;
};

struct FrkOutputEmitter {
    uint32_t flags;  // the definition's
    int32_t particles;  // particle records that follow
    int32_t blendMode;
    AssetRef* frames;
    float world[16];
    uint32_t renderCode;
    uint32_t unused[11];
};

struct FrkOutputParticle {
    float position[3];
    float unused3;
    float colour[4];  // times the definition's colour multiplier
    float rect[4];    // of the particle's current frame
    float size[3];    // dimension factors times the particle's size
    float unused15;
    float velocity[4];  // and the hold marker
    void* handle;       // of the particle's current frame
    float rotation[3];  // rotation offsets in radians plus the particle's angle
    float unused24;
    float extra;
    float unused26[2];
};

struct PSystem {
    frkLL* emitters;
    int32_t reserved[2];
    uint32_t flags;
    int32_t spare[4];
    float view[16];
    int32_t outputEnabled;
    FrkOutputHeader* outputBuffers[4];
    uint8_t* outputWrite;
    int32_t outputCount;
    int32_t outputIndex;
    void* outputMemory;
    int32_t maxParticles;
    FrkPool* particlePool;
    FrkContext* context;
    frkLL* effects;
    // What has gone into the current output buffer, so it is never overrun.
    FrkOutputHeader* outputCurrent;
    int32_t outputEmitters;
    int32_t outputParticles;
};

// The particle worker (from the system heap; its handles come from the host's hooks).
struct FrkWorker {
    int32_t parameter;
    uint32_t threadId;
    int32_t quit;
    int32_t done;
    void* thread;
    void* doneEvent;
    void* goEvent;
};

int frkSystemCreate(PSystem** out, const char* name, int32_t maxParticles);
int frkSystemCreateIn(PSystem** out, const char* name, int32_t maxParticles, FrkContext* context);
void frkSystemRelease(PSystem** system);
void frkSystemStep(PSystem* system, float dt);
void frkSystemStepBegin(PSystem* system, float dt);
void frkSystemStepEnd(PSystem* system, float dt);
int frkSystemSetWorker(PSystem* system, int32_t on);
// Signal the worker once (done cleared first) / wait for its done event.
void frkWorkerSignal(FrkPool* pool);
void frkWorkerWait(FrkPool* pool);
int32_t frkSystemParticleCount(const PSystem* system);
void frkSystemSetMaxParticles(PSystem* system, int32_t n);
int32_t frkSystemGetMaxParticles(const PSystem* system);
int frkSystemGetDeadParticles(const PSystem* system, Particle*** buffer, int32_t* count);

// The passes of one step.
void frkSystemEmissionPass(PSystem* system, float dt);
void frkSystemParticlePass(PSystem* system);
void frkSystemPostPass(PSystem* system, float dt);

// A single emitter in a system's emitter list, under the node name "LocEmitter".
frkLLNode* frkEmitterAttach(PSystem* system, PEmitter* emitter);
// Answers the emitter, or null when it was not attached.
PEmitter* frkEmitterDetach(PSystem* system, PEmitter* emitter);

// Properties: 0 view matrix (null restores identity), 1 descending order, 2 sort mode 0..4.
int frkSystemSetProperty(PSystem* system, int32_t id, const void* value);
int frkSystemGetProperty(const PSystem* system, int32_t id, void* out);

// Turns the output on with `count` (1..4) buffers: the caller's, or from the arena when
// buffers is null (null answer when the arena has no room). Answers the first buffer.
FrkOutputHeader* frkSystemSetOutput(PSystem* system, int32_t count, void* const* buffers, int32_t emitters,
                                    int32_t particles);
int64_t frkOutputBufferSize(int32_t emitters, int32_t particles);
void frkEmitterWriteOutput(PEmitter* emitter);
FrkOutputEmitter* frkOutputFirst(FrkOutputHeader* buffer);
void* frkOutputAfterEmitter(FrkOutputEmitter* record);
void* frkOutputAfterParticle(FrkOutputParticle* record);
uint32_t frkOutputFirstWord(const FrkOutputHeader* buffer);
