/*
 * Builds and links effect definition records. Creation walks a relocated effect file's sections
 * and keeps pointers into their data rather than copies. Children added later form a tree, which
 * freeing walks depth first.
 */
#include "engine/particles/EffectDef.h"

#include <cstring>

#include "engine/particles/FrkArena.h"
#include "engine/particles/FrkInternal.h"

namespace {

// Depth-first search of the child tree for def, skipping empty child slots.
bool Holds(const EffectDef* tree, const EffectDef* def) {
    if (tree == def) return true;
    for (int32_t i = 0; i < tree->childCount; ++i)
        if (tree->children[i] && Holds(tree->children[i], def)) return true;
    return false;
}

}  // namespace

int frkEffectDefCreate(EffectDef** out, FrkEffectFile* file) {
    if (!out) return -1;
    *out = nullptr;
    auto* def = static_cast<EffectDef*>(frkRecordAlloc(sizeof(EffectDef)));
    if (!def) return -1;
    // Zeroed first so every count starts at 0 and a record handed back on failure holds no stale
    // pointers.
    std::memset(static_cast<void*>(def), 0, sizeof *def);
    *out = def;
    EffectSection* s = frkEffectFirstSection(file);
    if (!s) return -1;
    def->file = file;
    for (; s; s = frkSectionNext(s)) {
        const int32_t kind = frkSectionKind(s);
        // Emitters and their sections share one index, so sections[i] names emitters[i]; emitter
        // sections past kFrkMaxEffectEntries are passed over.
        if (kind == kFrkSectionEmitter && s->data && def->emitterCount < kFrkMaxEffectEntries) {
            def->emitters[def->emitterCount] = static_cast<EmitterDef*>(s->data);
            def->sections[def->emitterCount++] = s;
        } else if (kind == kFrkSectionKeySet && s->data && s->dataLength != 0) {
            // A later key-set section with data replaces an earlier one.
            def->keySet = static_cast<KeySet*>(s->data);
        } else if (kind == kFrkSectionReference && s->data && def->referenceCount < kFrkMaxEffectEntries) {
            def->references[def->referenceCount] = s;
            def->referenceMatrices[def->referenceCount++] = static_cast<float*>(s->data);
        }
    }
    return 0;
}

void frkEffectDefFree(EffectDef** def) {
    if (!def || !*def) return;
    EffectDef* d = *def;
    // Each child is freed first through this same function, so its whole subtree goes before the
    // record.
    for (int32_t i = 0; i < d->childCount; ++i) frkEffectDefFree(&d->children[i]);
    frkArenaFree(d);
    *def = nullptr;
}

int frkEffectDefReferences(const EffectDef* def, int32_t* count, EffectSection* const** names) {
    if (!def) return -1;
    if (count) *count = def->referenceCount;
    if (names) *names = def->references;
    return 0;
}

int frkEffectDefAddChild(EffectDef* def, EffectDef* child) {
    // Holds(child, def) is true when def is child itself or sits anywhere below it, e.g. adding A
    // under B when B is already below A.
    if (!def || !child || def->childCount >= kFrkMaxEffectEntries || Holds(child, def)) return -1;
    def->children[def->childCount++] = child;
    return 0;
}
