/*
 * Animates emitter definitions over a key set. A timeline advances in ticks between a start and an
 * end, finds the keys on either side of the current tick and the fraction between them, and
 * delivers notes as their ticks pass. The emitter step then gives the emitter either key a's
 * definition as it is, or a working copy whose parameter groups are interpolated linearly or on a
 * cubic curve. Init must come before start, which makes the emitter read the working copy; freeing
 * points the emitter and its particles back to the base definition before the block goes.
 */
#include "engine/particles/EmitterAnimator.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/particles/FrkArena.h"
#include "engine/particles/FrkInternal.h"
#include "engine/particles/FrkRandom.h"
#include "engine/particles/PEmitter.h"
#include "engine/particles/Particle.h"
#include "engine/particles/frkLL.h"

namespace {

// Forces copied into the animator are capped at eight.
constexpr int32_t kMaxForces = 8;

// The parameter groups in evaluation order: the key-set bit that makes a group linear, and
// its channels as offsets into the definition (the force groups run over each force).
struct Group {
    uint32_t linearBit;
    int channels;
    size_t offsets[4];
};
// Table order is evaluation order and also indexes the Bezier switches, four words per group.
// Groups from 11 on are offsets into a ForceField, not the definition. The shape group lists its
// channels last first, and the dimension group's bit comes before the rotation group's.
const Group kGroups[kFrkParamGroups] = {
    {0x100, 1, {offsetof(EmitterDef, spread)}},
    {0x200, 1, {offsetof(EmitterDef, gravityFactor)}},
    {0x400, 3, {offsetof(EmitterDef, shapeExtent) + 8, offsetof(EmitterDef, shapeExtent) + 4, offsetof(EmitterDef, shapeExtent)}},
    {0x800, 1, {offsetof(EmitterDef, emissionRate)}},
    {0x1000, 2, {offsetof(EmitterDef, lifeMin), offsetof(EmitterDef, lifeMax)}},
    {0x2000, 2, {offsetof(EmitterDef, spin1), offsetof(EmitterDef, spin2)}},
    {0x4000, 1, {offsetof(EmitterDef, velocityGain)}},
    {0x8000, 1, {offsetof(EmitterDef, maxParticles)}},
    {0x20000, 3, {offsetof(EmitterDef, dimension), offsetof(EmitterDef, dimension) + 4, offsetof(EmitterDef, dimension) + 8}},
    {0x10000, 3, {offsetof(EmitterDef, rotationOffset), offsetof(EmitterDef, rotationOffset) + 4, offsetof(EmitterDef, rotationOffset) + 8}},
    {0x40000, 4, {offsetof(EmitterDef, colourMultiplier), offsetof(EmitterDef, colourMultiplier) + 4,
                  offsetof(EmitterDef, colourMultiplier) + 8, offsetof(EmitterDef, colourMultiplier) + 12}},
    {0x80000, 3, {offsetof(ForceField, point), offsetof(ForceField, point) + 4, offsetof(ForceField, point) + 8}},
    {0x100000, 2, {offsetof(ForceField, strength), offsetof(ForceField, range)}},
};

float* Channel(void* record, size_t offset) {
    return reinterpret_cast<float*>(static_cast<uint8_t*>(record) + offset);
}

// Zero when the pointer is null or the count isn't positive, otherwise the count capped at eight.
int32_t Forces(const EmitterDef* d) {
    const int32_t n = d->forces && d->forceCount > 0 ? d->forceCount : 0;
    return n < kMaxForces ? n : kMaxForces;
}

EmitterKey* KeyAt(const KeySet* k, int32_t i) {
    return k && k->keys && i >= 0 && i < k->keyCount ? k->keys[i] : nullptr;
}

// Any index out of range reads tick 0.
float TickOf(const KeySet* k, int32_t i) {
    const EmitterKey* key = KeyAt(k, i);
    return key ? float(key->tick) : 0.0f;
}

// Steps the timeline; `keyed` also walks the keys and works out the fraction.
void TimelineStep(KeyTimeline* t, float dt, bool keyed) {
    const KeySet* k = t->keySet;
    t->previous = t->current;
    // Ticks per second times speed times direction times dt, e.g. 30 ticks a second at speed 1
    // forward with dt 0.5 moves 15 ticks; a non-finite product moves nothing.
    float advance = (k ? k->ticksPerSecond : 0.0f) * t->speed * t->direction * dt;
    if (!std::isfinite(advance)) advance = 0;
    t->current += advance;
    bool hit = false;
    // Clamped at either bound; hit records that this step reached one, and a step that hits skips
    // the key walk.
    if (t->current <= t->startTick) {
        t->current = t->startTick;
        hit = true;
    }
    if (t->current >= t->endTick) {
        t->current = t->endTick;
        hit = true;
    }
    // Index of the last key, 0 for an empty key set.
    const int32_t last = k && k->keyCount > 0 ? k->keyCount - 1 : 0;
    if (keyed && !hit) {
        // The key search uses the whole tick, truncated; the fraction below uses the exact value.
        const float tick = float(uint32_t(frkToInt(std::trunc(t->current))));
        if (t->speed * t->direction >= 0) {
            // Forward, the pair advances while the tick has reached key b, stopping at the last
            // key; backward, it retreats while the tick is before key a. E.g. keys at 0, 10 and 20
            // with tick 12 give a=1, b=2 and a fraction of 0.2.
            while (t->keyB < last && tick >= TickOf(k, t->keyB)) {
                ++t->keyA;
                ++t->keyB;
            }
        } else {
            while (t->keyA > 0 && tick < TickOf(k, t->keyA)) {
                --t->keyA;
                --t->keyB;
            }
        }
        const float a = TickOf(k, t->keyA), b = TickOf(k, t->keyB);
        // Keys with equal ticks give fraction 0 rather than a division by zero.
        t->fraction = b != a ? (t->current - a) / (b - a) : 0.0f;
    }
    // Only a positive dt that hits a bound ends the timeline; a looping one jumps to its start, or
    // to its end with LoopAtEnd, and the key pair goes back to 0 and 1. The ended flag clears on
    // the next step that hits no bound.
    if (dt > 0 && hit) {
        if (t->flags & kFrkTimelineLoop) {
            t->current = (t->flags & kFrkTimelineLoopAtEnd) ? t->endTick : t->startTick;
            t->keyA = 0;
            t->keyB = last < 1 ? last : 1;
            t->fraction = 0;
        } else {
            // At the start (playing backwards) key a holds; at the end key b does.
            t->fraction = t->current >= t->endTick && t->keyB != t->keyA ? 1.0f : 0.0f;
        }
        t->flags |= kFrkTimelineEnded;
    } else if (!hit) {
        t->flags &= ~kFrkTimelineEnded;
    }
}

// Delivers in order every note whose tick has been reached, moving noteIndex on even with no
// callback, so each note goes out once a pass. On an ended timeline the rest go out too, and a
// looping one rewinds to the first note.
void Notes(EmitterAnimator* a) {
    KeyTimeline* t = a->timeline;
    const KeySet* k = t->keySet;
    if (!k || !k->notes || k->noteCount <= 0) return;
    auto deliver = [&] {
        KeyNote* n = k->notes[t->noteIndex];
        if (t->noteCallback) t->noteCallback(a, n);
        ++t->noteIndex;
        t->noteCursor = k->notes + t->noteIndex;
    };
    while (t->noteIndex < k->noteCount && t->current >= float(k->notes[t->noteIndex]->tick)) deliver();
    if (t->flags & kFrkTimelineEnded) {
        while (t->noteIndex < k->noteCount) deliver();
        if (t->flags & kFrkTimelineLoop) {
            t->noteIndex = 0;
            t->noteCursor = k->notes;
        }
    }
}

// Declared ahead so init can store it as the step hook.
void EmitterStep(EmitterAnimator* a, float dt);

}  // namespace

// Points the timeline at the embedded one and clears it; start must follow to fill it.
void frkAnimatorInit(EmitterAnimator* a, PEmitter* emitter) {
    if (!a) return;
    a->timeline = &a->embedded;
    a->emitter = emitter;
    a->marker = 1;
    a->step = EmitterStep;
    std::memset(&a->embedded, 0, sizeof a->embedded);
}

// Sets the timeline to play the key set from tick 0 to the last key's tick, forward at speed 1,
// keeping only the key set's loop flag.
void frkAnimatorStart(EmitterAnimator* a, KeySet* k) {
    if (!a || !k) return;
    KeyTimeline* t = a->timeline;
    t->working = &a->working;
    a->working.forces = a->forces;
    t->started |= 2;
    t->flags = k->flags & kFrkKeyLoop;
    t->keySet = k;
    t->direction = t->speed = 1;
    t->startTick = 0;
    const EmitterKey* lastKey = KeyAt(k, k->keyCount - 1);
    t->endTick = t->length = lastKey ? float(lastKey->tick) : 0.0f;
    t->current = t->previous = t->fraction = 0;
    t->keyA = 0;
    t->keyB = k->keyCount > 1 ? 1 : 0;
    // Ticks per second over the length, e.g. 30 over 60 ticks gives 0.5; a zero length gives 0.
    t->tickFactor = t->endTick > 0 ? k->ticksPerSecond / t->endTick : 0.0f;
    t->noteIndex = 0;
    t->noteCursor = k->notes;
    if (PEmitter* e = a->emitter) {
        // memmove, since the emitter may already read this working copy, making source and
        // destination the same block.
        std::memmove(static_cast<void*>(&a->working), e->definition, sizeof a->working);
        const int32_t n = Forces(&a->working);
        if (n && a->working.forces != a->forces)
            std::memmove(a->forces, a->working.forces, sizeof(ForceField) * size_t(n));
        a->working.forces = a->forces;
        a->working.forceCount = n;
        e->definition = &a->working;
    }
}

// The loop setting is kept across the reinit, since start would reset it to the key set's loop
// flag.
void frkAnimatorRestart(EmitterAnimator* a) {
    if (!a || !a->timeline) return;
    PEmitter* e = a->emitter;
    KeySet* k = a->timeline->keySet;
    const uint32_t loop = a->timeline->flags & kFrkTimelineLoop;
    // The emitter plays its base definition again until the start copies it afresh.
    if (e && e->baseDefinition) e->definition = e->baseDefinition;
    frkAnimatorInit(a, e);
    frkAnimatorStart(a, k);
    a->timeline->flags = (a->timeline->flags & ~kFrkTimelineLoop) | loop;
}

namespace {

void EmitterStep(EmitterAnimator* a, float dt) {
    KeyTimeline* t = a->timeline;
    const KeySet* k = t->keySet;
    PEmitter* e = a->emitter;
    if (!k || k->keyCount <= 0) return;
    TimelineStep(t, dt, true);
    Notes(a);
    if (!e) return;
    // A missing key b falls back to key a, so the value holds.
    const EmitterKey* ka = KeyAt(k, t->keyA);
    const EmitterKey* kb = KeyAt(k, t->keyB);
    if (!ka) return;
    if (!kb) kb = ka;
    EmitterDef* cur;
    if (!(k->flags & kFrkKeyLinearMask) && !(k->flags & kFrkKeyBezier)) {
        // Hold: the emitter plays key a's own definition; nothing is copied.
        cur = const_cast<EmitterDef*>(&ka->def);
    } else {
        cur = &a->working;
        // The working copy starts as key a's definition, with key a's forces moved into the
        // animator's array.
        std::memcpy(static_cast<void*>(cur), &ka->def, sizeof *cur);
        const int32_t forces = Forces(&ka->def);
        if (forces) std::memcpy(a->forces, ka->def.forces, sizeof(ForceField) * size_t(forces));
        cur->forces = a->forces;
        cur->forceCount = forces;
        const int32_t forcesB = Forces(&kb->def);
        // Curves need the switch table; without it only linear groups change.
        const bool bezier = (k->flags & kFrkKeyBezier) && k->switches;
        const float f = t->fraction;
        int32_t tan = 0;  // both keys' tangent tables advance together
        auto tangent = [](const EmitterKey* key, int32_t i) {
            return key->tangents && i >= 0 && i < key->tangentCount ? key->tangents[i] : 0.0f;
        };
        for (int g = 0; g < kFrkParamGroups; ++g) {
            const Group& grp = kGroups[g];
            const bool linear = k->flags & grp.linearBit;
            const bool curve = !linear && bezier && (k->switches[4 * g] & 1);
            if (!linear && !curve) continue;
            // Groups 11 and 12 run once for each of key a's forces.
            const bool perForce = g >= 11;
            const int32_t records = perForce ? forces : 1;
            for (int32_t r = 0; r < records; ++r) {
                for (int c = 0; c < grp.channels; ++c) {
                    float* out;
                    float va, vb;
                    if (perForce) {
                        out = Channel(&a->forces[r], grp.offsets[c]);
                        va = *out;
                        // A force key b lacks keeps key a's value.
                        vb = r < forcesB ? *Channel(&kb->def.forces[r], grp.offsets[c]) : va;
                    } else {
                        out = Channel(cur, grp.offsets[c]);
                        va = *Channel(const_cast<EmitterDef*>(&ka->def), grp.offsets[c]);
                        vb = *Channel(const_cast<EmitterDef*>(&kb->def), grp.offsets[c]);
                    }
                    // Linear: e.g. va 2, vb 6 and f 0.25 give 3.
                    if (linear) {
                        *out = va + (vb - va) * f;
                    } else {
                        // A cubic Bezier with control points pa, key a's outgoing tangent, and qb,
                        // key b's incoming one; it equals va at f 0 and vb at f 1, and each curved
                        // channel uses two tangent entries.
                        const float pa = tangent(ka, tan + 1);
                        const float qb = tangent(kb, tan);
                        tan += 2;
                        *out = (3 * pa - va - 3 * qb + vb) * f * f * f + (3 * va - 6 * pa + 3 * qb) * f * f +
                               (3 * pa - 3 * va) * f + va;
                    }
                }
            }
        }
    }
    // Path and asset lists always come from the base definition, whatever the keys hold.
    if (const EmitterDef* base = e->baseDefinition) {
        cur->path = base->path;
        cur->childCount = base->childCount;
        cur->children = base->children;
        cur->secondCount = base->secondCount;
        cur->second = base->second;
        cur->thirdCount = base->thirdCount;
        cur->third = base->third;
    }
    // In hold mode this points the emitter straight into the key set.
    e->definition = cur;
}

}  // namespace

void frkAnimatorStep(EmitterAnimator* a, float dt) {
    if (a && a->timeline) EmitterStep(a, dt);
}

// Timeline and notes only; no definition is touched, so this works for an animator without an
// emitter.
void frkAnimatorStepTimeline(EmitterAnimator* a, float dt) {
    if (!a || !a->timeline || !a->timeline->keySet) return;
    TimelineStep(a->timeline, dt, false);
    Notes(a);
}

void frkAnimatorSetNoteCallback(EmitterAnimator* a, FrkNoteFn cb, void* user) {
    if (!a || !a->timeline) return;
    a->timeline->noteCallback = cb;
    a->timeline->noteUser = user;
}

void frkAnimatorSetLoop(EmitterAnimator* a, int32_t on) {
    if (!a || !a->timeline) return;
    if (on)
        a->timeline->flags |= kFrkTimelineLoop;
    else
        a->timeline->flags &= ~kFrkTimelineLoop;
}

void frkAnimatorSetDirection(EmitterAnimator* a, float direction) {
    if (a && a->timeline) a->timeline->direction = direction;
}

int32_t frkAnimatorEnded(const EmitterAnimator* a) {
    return a && a->timeline && (a->timeline->flags & kFrkTimelineEnded) ? 1 : 0;
}
KeySet* frkAnimatorKeySet(const EmitterAnimator* a) { return a && a->timeline ? a->timeline->keySet : nullptr; }
uint32_t frkAnimatorFlags(const EmitterAnimator* a) { return a && a->timeline ? a->timeline->flags : 0; }
int32_t frkAnimatorKeySetLoops(const EmitterAnimator* a) {
    const KeySet* k = frkAnimatorKeySet(a);
    return k && (k->flags & kFrkKeyLoop) ? 1 : 0;
}
int32_t frkAnimatorSize() { return int32_t(sizeof(EmitterAnimator)); }
uint32_t frkKeySetFlags(const KeySet* k) { return k ? k->flags : 0; }
float frkKeySetTicksPerSecond(const KeySet* k) { return k ? k->ticksPerSecond : 0; }
int32_t frkKeySetKeyCount(const KeySet* k) { return k ? k->keyCount : 0; }
uint32_t frkNoteTick(const KeyNote* n) { return n ? n->tick : 0; }
uint32_t frkNoteWord(const KeyNote* n) { return n ? n->word : 0; }
const char* frkNoteText(const KeyNote* n) { return n ? n->text : nullptr; }

EmitterAnimator* frkAnimatorCreate(PEmitter* emitter, KeySet* keySet, FrkArena* arena) {
    // A key set without keys counts as none.
    if (!keySet || keySet->keyCount <= 0 || !keySet->keys) return nullptr;
    auto* a = static_cast<EmitterAnimator*>(frkRecordAlloc(sizeof(EmitterAnimator), arena));
    if (!a) return nullptr;
    std::memset(static_cast<void*>(a), 0, sizeof *a);
    frkAnimatorInit(a, emitter);
    frkAnimatorStart(a, keySet);
    return a;
}

void frkAnimatorFree(EmitterAnimator** pa) {
    if (!pa || !*pa) return;
    EmitterAnimator* a = *pa;
    *pa = nullptr;
    if (PEmitter* e = a->emitter) {
        // Nothing may go on reading the working definition from a freed block.
        EmitterDef* back = e->baseDefinition;
        if (e->definition == &a->working && back) e->definition = back;
        // Particles that kept the working definition move to the base, or to the emitter's present
        // definition when there is no base.
        if (e->particles)
            for (FrkLink* l = e->particles->head; l; l = l->next) {
                auto* p = static_cast<Particle*>(l);
                if (p->definition == &a->working) p->definition = back ? back : e->definition;
            }
    }
    frkArenaFree(a);
}
