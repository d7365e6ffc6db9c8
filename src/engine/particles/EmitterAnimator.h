#pragma once
// Keyframed animation: a timeline over a key set's keys and notes, and the interpolation
// that writes the current values into an emitter's working definition.
#include <cstdint>

#include "engine/particles/EmitterDef.h"

struct PEmitter;
struct FrkArena;
struct EmitterAnimator;

using FrkNoteFn = void (*)(EmitterAnimator* animator, KeyNote* note);

enum : uint32_t { kFrkTimelineLoop = 0x1, kFrkTimelineLoopAtEnd = 0x2, kFrkTimelineEnded = 0x4 };

struct KeyTimeline {
    uint32_t flags;
    KeySet* keySet;
    float direction;
    float speed;
    float startTick;
    float endTick;
    int32_t keyA;
    int32_t keyB;
    float fraction;
    float current;
    float previous;
    float length;
    float tickFactor;
    uint32_t started;
    EmitterDef* working;
    FrkNoteFn noteCallback;
    void* noteUser;
    int32_t noteIndex;
    KeyNote** noteCursor;
};

struct EmitterAnimator {
    EmitterDef working;
    uint32_t spare;
    ForceField forces[8];
    PEmitter* emitter;  // null for an effect's own animator
    uint32_t marker;
    KeyTimeline* timeline;
    void (*step)(EmitterAnimator* animator, float dt);
    KeyTimeline embedded;
};

void frkAnimatorInit(EmitterAnimator* animator, PEmitter* emitter);
void frkAnimatorStart(EmitterAnimator* animator, KeySet* keySet);
void frkAnimatorRestart(EmitterAnimator* animator);
void frkAnimatorStep(EmitterAnimator* animator, float dt);
void frkAnimatorStepTimeline(EmitterAnimator* animator, float dt);
void frkAnimatorSetNoteCallback(EmitterAnimator* animator, FrkNoteFn callback, void* user);
void frkAnimatorSetLoop(EmitterAnimator* animator, int32_t on);
void frkAnimatorSetDirection(EmitterAnimator* animator, float direction);
int32_t frkAnimatorEnded(const EmitterAnimator* animator);
KeySet* frkAnimatorKeySet(const EmitterAnimator* animator);
uint32_t frkAnimatorFlags(const EmitterAnimator* animator);
int32_t frkAnimatorKeySetLoops(const EmitterAnimator* animator);
int32_t frkAnimatorSize();
uint32_t frkKeySetFlags(const KeySet* keySet);
float frkKeySetTicksPerSecond(const KeySet* keySet);
int32_t frkKeySetKeyCount(const KeySet* keySet);
uint32_t frkNoteTick(const KeyNote* note);
uint32_t frkNoteWord(const KeyNote* note);
const char* frkNoteText(const KeyNote* note);

// An animator from the arena, initialised and started (null without room or without keys).
EmitterAnimator* frkAnimatorCreate(PEmitter* emitter, KeySet* keySet, FrkArena* arena);
// Frees an animator exactly once. An emitter still playing from it goes back to its base
// definition, and so do its particles.
void frkAnimatorFree(EmitterAnimator** animator);
