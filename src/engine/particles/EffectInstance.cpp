/*
 * Turns effect definitions into trees of emitters and child instances, and drives those trees.
 * Attaching, detaching, placing, scaling, stepping, callbacks and destruction each recurse over an
 * instance's emitter list and then its children. Instances, animators and lists come from the
 * current context's arena and pools. An attached instance records its system, so destruction can
 * detach it. Child emitters that ride on particles are handled too: the update starts one per
 * freshly spawned particle, drawing keeps it at the particle's position, and the free pass stops
 * those whose particle died.
 */
#include "engine/particles/EffectInstance.h"

#include <cstring>

#include "engine/particles/EmitterAnimator.h"
#include "engine/particles/FrkArena.h"
#include "engine/particles/FrkContext.h"
#include "engine/particles/FrkInternal.h"
#include "engine/particles/FrkMath.h"
#include "engine/particles/FrkPool.h"
#include "engine/particles/PSystem.h"
#include "engine/particles/Particle.h"
#include "engine/particles/frkLL.h"

namespace {

// Fixed step of one sixtieth of a second for child animators advanced at draw time, whatever the
// real frame time.
constexpr float kChildAnimatorStep = 0.016666668f;

// A null link gives null, which is what ends the emitter walks below.
PEmitter* EmitterOf(FrkLink* l) { return l ? static_cast<PEmitter*>(frkLLAsNode(l)->data) : nullptr; }

// At most 255 bytes are copied, so with the terminator the name fits a 256-byte field; a null
// source gives an empty name.
void CopyName(char* dst, const char* src) {
    const size_t n = src ? strnlen(src, 255) : 0;
    if (n) std::memcpy(dst, src, n);
    dst[n] = 0;
}

// The placement with its translation row multiplied by the scale, times the world matrix.
void Place(float* out, const float* placement, float scale, const float* world) {
    float p[16];
    std::memcpy(p, placement, sizeof p);
    // Elements 12 to 14 hold the translation, so only the offset scales, e.g. an offset of
    // (10,0,0) at scale 2 becomes (20,0,0) before the world matrix applies.
    for (int i = 12; i < 15; ++i) p[i] *= scale;
    frkmath::Multiply(out, p, world);
}

// True when the emitter's definition lists at least one child-list asset.
bool HasChildRefs(const PEmitter* e) { return frkEmitterDefAssetCount(e->definition, kFrkChildList) > 0; }

// An index past the reference count, or a null reference matrix, gives identity, so a child with
// no matching reference sits at its parent's world.
const float* ReferencePlacement(const EffectDef* d, int32_t j) {
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return j < d->referenceCount && d->referenceMatrices[j] ? d->referenceMatrices[j] : identity;
}

// Takes the head each time instead of following next links, because each release removes the head
// node.
void DestroyEmitters(EffectInstance* inst) {
    if (!inst->emitters) return;
    while (PEmitter* e = EmitterOf(inst->emitters->head)) {
        frkAnimatorFree(&e->animator);
        frkEmitterRelease(&e);  // also takes its node out of the instance's list
    }
}

// Builds one instance and then one per child definition, with parent pointing at the instance it
// is made for. Once the emitter list exists, any failure goes through fail, which destroys
// everything built so far, and *out stays null.
int Instance(EffectInstance** out, const char* name, EffectDef* def, const float* matrix, EffectInstance* parent) {
    *out = nullptr;
    FrkContext* ctx = frkGetContext();
    if (!def || !ctx) return -1;
    auto* inst = static_cast<EffectInstance*>(frkRecordAlloc(sizeof(EffectInstance), &ctx->arena));
    if (!inst) return -1;
    std::memset(static_cast<void*>(inst), 0, sizeof *inst);
    inst->definition = def;
    inst->parent = parent;
    CopyName(inst->name, name);
    const int rc = frkLLCreateIn(&inst->emitters, inst->name, nullptr, ctx->listPool, ctx->nodePool);
    if (rc < 0) {
        // No emitter list exists yet, so the record is freed directly rather than through
        // frkEffectDestroy.
        frkArenaFree(inst);
        return rc;
    }
    // Scale starts at 1 because the memset left it at 0.
    inst->scale = 1;
    auto fail = [&](int err) {
        EffectInstance* i = inst;
        frkEffectDestroy(&i);
        return err;
    };
    if (def->keySet && def->keySet->keyCount > 0) {
        inst->animator = frkAnimatorCreate(nullptr, def->keySet, &ctx->arena);
        if (!inst->animator) return fail(-1);
    }
    if (matrix)
        std::memcpy(inst->world, matrix, sizeof inst->world);
    else
        frkmath::Identity(inst->world);
    for (int32_t i = 0; i < def->emitterCount; ++i) {
        EmitterDef* ed = def->emitters[i];
        // Child-only and null emitter definitions get no emitter here, so the list can hold fewer
        // emitters than the definition count.
        if (!ed || (ed->flags & kFrkDefChildOnly)) continue;
        float m[16];
        // With a matrix, the emitter's placement is taken into that space; without one, the
        // placement alone is its world matrix.
        if (matrix)
            frkmath::Multiply(m, ed->placement, matrix);
        else
            std::memcpy(m, ed->placement, sizeof m);
        PEmitter* e = nullptr;
        const int erc = frkEmitterCreateIn(&e, def->sections[i]->name, m, ed, ctx);
        if (erc < 0) return fail(erc);
        // An emitter that fails to link is not yet in the list, so fail's destroy would not reach
        // it; it is released here first.
        if (!frkLLAdd(inst->emitters, e->name, e, kFrkInsertBack)) {
            frkEmitterRelease(&e);
            return fail(-1);
        }
        e->effect = inst;
        // The emitter animator is created for e, which makes e read the animator's working copy of
        // its definition.
        if (KeySet* ks = frkEmitterDefKeySet(ed); ks && ks->keyCount > 0) {
            e->animator = frkAnimatorCreate(e, ks, &ctx->arena);
            if (!e->animator) return fail(-1);
        }
    }
    // Child j is placed at reference matrix j times this instance's world. A null child definition
    // makes the whole instance fail.
    for (int32_t j = 0; j < def->childCount && j < kFrkMaxEffectEntries; ++j) {
        float m[16];
        frkmath::Multiply(m, ReferencePlacement(def, j), inst->world);
        // An empty name is used when there are more children than reference sections.
        const char* childName = j < def->referenceCount ? def->references[j]->name : "";
        const int crc = Instance(&inst->children[j], childName, def->children[j], m, inst);
        if (crc < 0) return fail(crc);
    }
    *out = inst;
    return 0;
}

}  // namespace

// Root entry point: no parent, and a null out is refused before anything is built.
int frkEffectInstance(EffectInstance** out, const char* name, EffectDef* def, const float* matrix) {
    if (!out) return -1;
    return Instance(out, name, def, matrix, nullptr);
}

// Attaches every emitter and then every child, and adds this instance to the front of the system's
// effect list only once, so a second call leaves that node as it is. Answers this instance's node,
// or, when adding it failed, the last node an emitter or child attach gave.
frkLLNode* frkEffectAttach(EffectInstance* inst, PSystem* s) {
    if (!inst || !s) return nullptr;
    frkLLNode* last = nullptr;
    for (FrkLink* l = inst->emitters->head; l; l = l->next)
        if (frkLLNode* n = frkEmitterAttach(s, EmitterOf(l))) last = n;
    for (EffectInstance* child : inst->children)
        if (child)
            if (frkLLNode* n = frkEffectAttach(child, s)) last = n;
    if (!inst->systemNode) {
        inst->systemNode = frkLLAdd(s->effects, inst->name, inst, kFrkInsertFront);
        if (inst->systemNode) inst->system = s;
    }
    return inst->systemNode ? inst->systemNode : last;
}

// Null child slots stop at the null check at the top.
void frkEffectRestart(EffectInstance* inst) {
    if (!inst) return;
    for (FrkLink* l = inst->emitters->head; l; l = l->next) frkEmitterRestart(EmitterOf(l));
    for (EffectInstance* child : inst->children) frkEffectRestart(child);
}

// Emitters are placed from their base definition when they have one, because an animator may have
// swapped definition for its working copy; the current scale applies to the placement offsets.
void frkEffectSetMatrix(EffectInstance* inst, const float* matrix) {
    if (!inst) return;
    if (matrix)
        std::memcpy(inst->world, matrix, sizeof inst->world);
    else
        frkmath::Identity(inst->world);
    for (FrkLink* l = inst->emitters->head; l; l = l->next) {
        PEmitter* e = EmitterOf(l);
        float m[16];
        Place(m, e->baseDefinition ? e->baseDefinition->placement : e->definition->placement, inst->scale, inst->world);
        frkEmitterSetMatrix(e, m);
    }
    // All slots are scanned, not just childCount, skipping empty ones.
    for (int32_t j = 0; j < kFrkMaxEffectEntries; ++j) {
        if (!inst->children[j]) continue;
        float m[16];
        Place(m, ReferencePlacement(inst->definition, j), inst->scale, inst->world);
        frkEffectSetMatrix(inst->children[j], m);
    }
}

// Stores the scale, re-places every emitter with it, passes it to the emitter, then recurses into
// the children.
void frkEffectSetScale(EffectInstance* inst, float s) {
    if (!inst) return;
    inst->scale = s;
    for (FrkLink* l = inst->emitters->head; l; l = l->next) {
        PEmitter* e = EmitterOf(l);
        float n[16], m[16];
        Place(n, e->baseDefinition ? e->baseDefinition->placement : e->definition->placement, s, inst->world);
        // An emitter flagged as travelling a path keeps its own world matrix ahead of the new
        // placement.
        if (e->definition->flags & kFrkDefTravelPath)
            frkmath::Multiply(m, e->world, n);
        else
            std::memcpy(m, n, sizeof m);
        frkEmitterSetMatrix(e, m);
        frkEmitterSetScale(e, s);
        // After the change, the previous matrix and the current one agree.
        std::memcpy(e->previous, m, sizeof m);
    }
    for (EffectInstance* child : inst->children) frkEffectSetScale(child, s);
}

// Emitter animators run the keyed interpolation; the effect's own animator only advances its
// timeline and delivers notes, and it steps after the children.
void frkEffectStep(EffectInstance* inst, float dt) {
    if (!inst) return;
    for (FrkLink* l = inst->emitters->head; l; l = l->next)
        if (PEmitter* e = EmitterOf(l); e->animator) frkAnimatorStep(e->animator, dt);
    for (EffectInstance* child : inst->children) frkEffectStep(child, dt);
    if (inst->animator) frkAnimatorStepTimeline(inst->animator, dt);
}

// Each emitter leaves the system it records, or s when it records none, and its particle-riding
// children are removed before it. Children detach before this instance leaves the effect list and
// its node goes back to the pool.
void frkEffectDetach(EffectInstance* inst, PSystem* s) {
    if (!inst) return;
    for (FrkLink* l = inst->emitters->head; l; l = l->next) {
        PEmitter* e = EmitterOf(l);
        PSystem* owner = e->system ? e->system : s;
        if (HasChildRefs(e) && owner) frkEmitterRemoveChildren(owner, e);
        if (e->systemNode) frkEmitterDetach(owner, e);
    }
    for (EffectInstance* child : inst->children)
        if (child) frkEffectDetach(child, s);
    if (inst->systemNode) {
        PSystem* owner = inst->system ? inst->system : s;
        if (owner) {
            frkLLUnlink(owner->effects, inst->systemNode);
            frkPoolFree(inst->systemNode);
        }
        inst->systemNode = nullptr;
        inst->system = nullptr;
    }
}

void frkEffectDestroy(EffectInstance** pinst) {
    if (!pinst || !*pinst) return;
    EffectInstance* inst = *pinst;
    // An attached instance leaves the system first, or its nodes would outlive it.
    frkEffectDetach(inst, inst->system);
    // Order: emitters, then their list, then the children, then the animator, then the record.
    DestroyEmitters(inst);
    frkLLDestroy(&inst->emitters);
    for (EffectInstance*& child : inst->children)
        if (child) frkEffectDestroy(&child);
    frkAnimatorFree(&inst->animator);
    frkArenaFree(inst);
    *pinst = nullptr;
}

// Emitters that don't qualify for ids 14, 15 or child-create keep whatever callback they had;
// every other id reaches each emitter.
void frkEffectSetCallback(EffectInstance* inst, int32_t id, FrkFn f) {
    if (!inst) return;
    for (FrkLink* l = inst->emitters->head; l; l = l->next) {
        PEmitter* e = EmitterOf(l);
        const bool childOnly = e->definition->flags & kFrkDefChildOnly;
        if (id == 14) {
            if (childOnly) e->postStep = reinterpret_cast<FrkEmitterStepFn>(f);
        } else if (id == 15) {
            if (childOnly) e->destroy = reinterpret_cast<FrkEmitterFn>(f);
        } else if (id == kFrkCbChildCreate) {
            if (HasChildRefs(e)) e->childCreate = reinterpret_cast<FrkChildCreateFn>(f);
        } else {
            frkEmitterSetCallback(e, id, f);
        }
    }
}

// Only the effect's own animator gets the callback, with null user data; emitter animators keep
// theirs.
void frkEffectSetNoteCallback(EffectInstance* inst, void (*cb)(EmitterAnimator*, KeyNote*)) {
    if (inst && inst->animator) frkAnimatorSetNoteCallback(inst->animator, cb, nullptr);
}

// Refuses null arguments, child-only emitters and an emitter already in this list; on success the
// emitter points back at this instance.
int frkEffectAddEmitter(EffectInstance* inst, PEmitter* e) {
    if (!inst || !e || (e->definition->flags & kFrkDefChildOnly) || frkLLFind(inst->emitters, nullptr, e)) return -1;
    if (!frkLLAdd(inst->emitters, e->name, e, kFrkInsertBack)) return -1;
    e->effect = inst;
    return 0;
}

// Only an emitter found in this list is removed: its animator is freed, its riding children and
// its system node go, and the release takes it out of the list.
int frkEffectRemoveEmitter(EffectInstance* inst, PEmitter* e) {
    if (!inst || !e || !frkLLFind(inst->emitters, nullptr, e)) return -1;
    frkAnimatorFree(&e->animator);
    if (HasChildRefs(e) && e->system) frkEmitterRemoveChildren(e->system, e);
    if (e->systemNode) frkEmitterDetach(e->system, e);
    frkEmitterRelease(&e);
    return 0;
}

// Copies up to capacity emitters in list order. Count and the return value both give the number
// written, e.g. 5 emitters into capacity 3 gives 3. Null arguments or a negative capacity give -1
// with count 0.
int frkEffectEmittersInto(EffectInstance* inst, int32_t* count, PEmitter** array, int32_t capacity) {
    if (count) *count = 0;
    if (!inst || !array || capacity < 0) return -1;
    int32_t n = 0;
    for (FrkLink* l = inst->emitters->head; l && n < capacity; l = l->next) array[n++] = EmitterOf(l);
    if (count) *count = n;
    return n;
}

// The array is one static buffer, so each call overwrites the result of the previous one.
int frkEffectEmitters(EffectInstance* inst, int32_t* count, PEmitter*** array) {
    static PEmitter* list[kFrkMaxEffectEntries];
    if (array) *array = list;
    return frkEffectEmittersInto(inst, count, list, kFrkMaxEffectEntries);
}

// These walk with the list's own cursor: First, then Next until null, with Current rereading the
// present position.
PEmitter* frkEffectFirstEmitter(EffectInstance* inst) { return inst ? EmitterOf(frkLLFirst(inst->emitters)) : nullptr; }
PEmitter* frkEffectNextEmitter(EffectInstance* inst) { return inst ? EmitterOf(frkLLNext(inst->emitters)) : nullptr; }
PEmitter* frkEffectCurrentEmitter(EffectInstance* inst) {
    return inst ? EmitterOf(frkLLCurrent(inst->emitters)) : nullptr;
}
EffectDef* frkEffectDefinition(const EffectInstance* inst) { return inst ? inst->definition : nullptr; }
EmitterAnimator* frkEffectAnimator(const EffectInstance* inst) { return inst ? inst->animator : nullptr; }
const char* frkEffectName(const EffectInstance* inst) { return inst ? inst->name : nullptr; }

// Count is the definition's reference count, not the number of filled child slots.
int frkEffectChildren(const EffectInstance* inst, int32_t* count, EffectInstance* const** children) {
    if (!inst) return -1;
    if (count) *count = inst->definition ? inst->definition->referenceCount : 0;
    if (children) *children = inst->children;
    return 0;
}

int frkCountedArray(const EffectDef* record, int32_t* count, EmitterDef* const** entries) {
    if (!record) return -1;
    if (count) *count = record->emitterCount;
    if (entries) *entries = record->emitters;
    return 0;
}

// ---- child emitters riding on particles ----------------------------------------------

void frkEmitterChildUpdate(PEmitter* e, float stepTime) {
    // Starts a child emitter on each particle this emitter spawned this step, then runs the
    // emitter's own update and, when particles died, its child free hook.
    if (!e) return;
    FrkContext* c = e->context;
    // The particles spawned in this step are still in the spawn scratch; keep a copy before the
    // children's own starts reuse it.
    Particle* spawned[kFrkSpawnLimit];
    // The spawns count only when the context's last spawn came from this emitter; at most
    // kFrkSpawnLimit are kept.
    int32_t n = c->spawnEmitter == e ? c->spawnCount : 0;
    if (n > kFrkSpawnLimit) n = kFrkSpawnLimit;
    if (n > 0) std::memcpy(spawned, c->deadBuffer, sizeof(Particle*) * size_t(n));
    AssetRef* ref = nullptr;
    // Only the first child-list asset is used as the child definition.
    frkEmitterDefAsset(e->definition, kFrkChildList, 0, &ref);
    auto* childDef = ref ? static_cast<EmitterDef*>(ref->handle) : nullptr;
    if (childDef && e->childCreate)
        for (int32_t i = 0; i < n; ++i) {
            Particle* p = spawned[i];
            // Particles of other emitters and particles that already carry a child are skipped.
            if (p->emitter != e || p->childEmitter) continue;
            float m[16];
            // The child starts at the particle's position, with no rotation.
            frkmath::Identity(m);
            std::memcpy(m + 12, p->position, 3 * sizeof(float));
            PEmitter* child = nullptr;
            KeySet* keys = nullptr;
            PSystem* system = nullptr;
            // The callback may supply a key set and a system; a failure or a null child skips the
            // particle, and without a system the parent's is used.
            if (e->childCreate(&child, &keys, &system, 0, m, childDef, e) < 0 || !child) continue;
            if (!system) system = e->system;
            child->parent = e;
            child->childAnimator = nullptr;
            // Scales multiply, e.g. a child at 0.5 under a parent at 2 ends up at 1.
            child->scale *= e->scale;
            if (keys && keys->keyCount >= 1) {
                child->childAnimator = frkAnimatorCreate(child, keys, &c->arena);
                // The child animator loops, so it keeps playing while its particle lives.
                if (child->childAnimator) frkAnimatorSetLoop(child->childAnimator, 1);
            }
            child->flags |= kFrkEmitterChild;
            // Particle and child point at each other; frkEmitterChildFree cuts both links.
            p->childEmitter = child;
            child->carrier = p;
            // With no system at all, the child is neither attached nor restarted.
            if (system) {
                frkEmitterAttach(system, child);
                frkEmitterRestart(child);
            }
        }
    if (e->update) e->update(e, stepTime);
    if (c->deadCount > 0 && e->childFree) e->childFree(e);
}

// Draws the particle, then steps its rider's animator by the fixed step when the key set has more
// than one key, and moves the rider's translation to the particle.
void frkEmitterChildDraw(PEmitter* e, Particle* p) {
    if (!e || !p) return;
    if (e->draw) e->draw(e, p);
    PEmitter* child = p->childEmitter;
    if (!child) return;
    if (child->childAnimator) {
        const KeySet* k = frkAnimatorKeySet(child->childAnimator);
        if (k && k->keyCount > 1) frkAnimatorStep(child->childAnimator, kChildAnimatorStep);
    }
    std::memcpy(child->world + 12, p->position, 3 * sizeof(float));
}

// For each dead particle with a child, frees the child's animator, marks the child stopped and
// auto-released and cuts both links; the child itself is not released here.
void frkEmitterChildFree(PEmitter* e) {
    if (!e) return;
    FrkContext* c = e->context;
    for (int32_t i = 0; i < c->deadCount; ++i) {
        Particle* p = c->deadBuffer[i];
        PEmitter* child = p->childEmitter;
        if (!child) continue;
        frkAnimatorFree(&child->childAnimator);
        child->flags |= kFrkEmitterStopped | kFrkEmitterAutoRelease;
        child->carrier = nullptr;
        p->childEmitter = nullptr;
    }
}

// Detaches and releases each emitter in the system whose parent is the given emitter; only direct
// children match.
void frkEmitterRemoveChildren(PSystem* s, PEmitter* parent) {
    if (!s || !parent) return;
    for (FrkLink* l = s->emitters->head; l;) {
        FrkLink* next = l->next;
        PEmitter* e = EmitterOf(l);
        if (e && e->parent == parent) {
            // The walk goes on from the node after this one, which a release leaves in place.
            frkEmitterDetach(s, e);
            frkEmitterRelease(&e);
        }
        l = next;
    }
}
