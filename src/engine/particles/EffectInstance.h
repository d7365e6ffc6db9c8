#pragma once
// An effect instance: one placed, playable copy of an effect definition, with one emitter per
// emitter definition and one child instance per referenced effect, recursively.
#include <cstdint>

#include "engine/particles/EffectDef.h"
#include "engine/particles/PEmitter.h"

struct PSystem;
struct frkLL;
struct frkLLNode;
struct EmitterAnimator;

struct EffectInstance {
    float world[16];
    EffectDef* definition;
    frkLL* emitters;  // node name = emitter name, node data = PEmitter
    EmitterAnimator* animator;  // of the effect's own key set, or null
    char name[256];
    frkLLNode* systemNode;
    EffectInstance* children[kFrkMaxEffectEntries];
    float scale;
    // The 64-bit build keeps these links: the instance this one was made for (null for a
    // root) and the system it is attached to.
    EffectInstance* parent;
    PSystem* system;
};

int frkEffectInstance(EffectInstance** out, const char* name, EffectDef* definition, const float* matrix);
frkLLNode* frkEffectAttach(EffectInstance* instance, PSystem* system);
void frkEffectRestart(EffectInstance* instance);
void frkEffectSetMatrix(EffectInstance* instance, const float* matrix);
void frkEffectSetScale(EffectInstance* instance, float scale);
void frkEffectStep(EffectInstance* instance, float dt);
void frkEffectDetach(EffectInstance* instance, PSystem* system);
void frkEffectDestroy(EffectInstance** instance);
// Ids 14 (post-step) and 15 (destroy) on child-only emitters, 6 (child create) on emitters
// with child references, any other id as frkEmitterSetCallback.
void frkEffectSetCallback(EffectInstance* instance, int32_t id, FrkFn function);
void frkEffectSetNoteCallback(EffectInstance* instance, void (*callback)(EmitterAnimator*, KeyNote*));
int frkEffectAddEmitter(EffectInstance* instance, PEmitter* emitter);
int frkEffectRemoveEmitter(EffectInstance* instance, PEmitter* emitter);
// Into a library-owned array of 64 entries; answers how many were written.
int frkEffectEmitters(EffectInstance* instance, int32_t* count, PEmitter*** array);
int frkEffectEmittersInto(EffectInstance* instance, int32_t* count, PEmitter** array, int32_t capacity);
PEmitter* frkEffectFirstEmitter(EffectInstance* instance);
PEmitter* frkEffectNextEmitter(EffectInstance* instance);
PEmitter* frkEffectCurrentEmitter(EffectInstance* instance);
EffectDef* frkEffectDefinition(const EffectInstance* instance);
EmitterAnimator* frkEffectAnimator(const EffectInstance* instance);
const char* frkEffectName(const EffectInstance* instance);
int frkEffectChildren(const EffectInstance* instance, int32_t* count, EffectInstance* const** children);
// A count word followed by its entries (an effect definition's emitters).
int frkCountedArray(const EffectDef* record, int32_t* count, EmitterDef* const** entries);
