#pragma once
// The effect definition: one relocated effect file seen as its emitter definitions, its own
// key set, its references to other effect files and the definitions built for those.
#include <cstdint>

#include "engine/particles/FrkEffectFile.h"

struct EffectDef {
    int32_t emitterCount;
    EmitterDef* emitters[kFrkMaxEffectEntries];
    EffectSection* sections[kFrkMaxEffectEntries];  // their section names are the emitters' names
    KeySet* keySet;  // the effect's own key set, or null
    FrkEffectFile* file;
    EffectSection* references[kFrkMaxEffectEntries];  // names of the referenced files
    float* referenceMatrices[kFrkMaxEffectEntries];   // placement of each referenced effect
    int32_t referenceCount;
    EffectDef* children[kFrkMaxEffectEntries];  // definitions of the referenced files
    int32_t childCount;
};

// Builds a record from the current arena. -1 when the arena is exhausted (no record) or when
// the file is null or has no section (the record is still handed back, zeroed).
int frkEffectDefCreate(EffectDef** out, FrkEffectFile* file);
// Frees the record and, first, every child linked into it.
void frkEffectDefFree(EffectDef** def);
int frkEffectDefReferences(const EffectDef* def, int32_t* count, EffectSection* const** names);
// Appends a child. -1 for a 65th child, and for a child that is the record itself or holds it
// among its children (instancing would recurse for ever).
int frkEffectDefAddChild(EffectDef* def, EffectDef* child);
