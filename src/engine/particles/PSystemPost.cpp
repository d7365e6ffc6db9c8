// The post pass: spawning the step's particles, the emitters' post-steps with dead-particle
// removal, drawing (in list order or sorted by depth), the render-output ring and the
// stepping of the effect instances' animators.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "engine/particles/EffectInstance.h"
#include "engine/particles/FrkContext.h"
#include "engine/particles/FrkInternal.h"
#include "engine/particles/FrkMath.h"
#include "engine/particles/PEmitter.h"
#include "engine/particles/PSystem.h"
#include "engine/particles/Particle.h"
#include "engine/particles/frkLL.h"

namespace {

uint32_t SystemFlags(const PEmitter* e) { return e->system ? e->system->flags : 0; }

float ParticleDepth(const PSystem* s, const Particle* p) {
    // Without a view, every depth is 0 and the order falls to the address ties. With the identity
    // view, v[2], v[6] and v[10] are 0, 0 and 1, so the depth is the particle's z position.
    if (!(s->flags & kFrkDepthFromView)) return 0;
    const float* v = s->view;
    return p->position[0] * v[2] + p->position[1] * v[6] + p->position[2] * v[10];
}

void Draw(PEmitter* e, Particle* p) {
    // Only emitters flagged as drawn draw, and a child draw callback takes the place of the
    // emitter's own.
    if (!(e->flags & kFrkEmitterDrawn)) return;
    if (e->childDraw)
        e->childDraw(e, p);
    else if (e->draw)
        e->draw(e, p);
}

// Depth orders. The comparisons let equal depths compare equal in places; those ties go by
// record address so a sort gives one order, and NaN depths go last, so the order is total.
template <class T>
bool DepthBefore(const T* a, const T* b, bool descending, bool tieDescending) {
    const bool na = std::isnan(a->depth), nb = std::isnan(b->depth);
    // a goes first when only b is NaN; e.g. ascending depths 2, NaN, 1 sort as 1, 2, NaN.
    if (na != nb) return nb;
    if (!na && a->depth != b->depth) return descending ? a->depth > b->depth : a->depth < b->depth;
    // std::sort needs a strict order, and with address ties the same set always sorts the same
    // way.
    return tieDescending ? std::greater<const T*>()(a, b) : std::less<const T*>()(a, b);
}

void SortParticles(PSystem* s, Particle** from, Particle** to) {
    const bool desc = s->flags & kFrkSortDescending;
    std::sort(from, to, [desc](const Particle* a, const Particle* b) { return DepthBefore(a, b, desc, desc); });
}

void SortEmitters(PSystem* s, PEmitter** from, PEmitter** to) {
    const bool desc = s->flags & kFrkSortDescending;
    std::sort(from, to, [desc](const PEmitter* a, const PEmitter* b) { return DepthBefore(a, b, desc, false); });
}

// Detaches and releases an emitter that asked to go once empty; answers whether it went.
bool ReleaseIfDone(PEmitter* e) {
    // e is a copy here, so the caller must clear its own pointer when this answers true.
    if (!(e->flags & kFrkEmitterAutoRelease) || frkEmitterParticleCount(e) != 0) return false;
    frkEmitterRelease(&e);
    return true;
}

void PostOne(PSystem* s, PEmitter*& e, int32_t* count) {
    frkEmitterSpawnSpread(e);
    // An emitter still counting down its delay is not post-stepped; the emission pass clears the
    // flag once the delay runs out.
    if ((e->flags & kFrkEmitterDelayed) && e->startDelay > 0) return;
    if (e->postStep) e->postStep(e, e->stepTime);
    ++*count;
    // e refers into the scratch for gathered emitters, so a released one is nulled there, and the
    // auto-release check in the sort-all branch then skips it.
    if (ReleaseIfDone(e)) e = nullptr;
}

}  // namespace

void frkSystemPostPass(PSystem* s, float dt) {
    if (!s) return;
    FrkContext* c = s->context;
    // The particle scratch starts empty each pass; in sort-all mode frkEmitterCollect appends to
    // it across every emitter.
    c->collectedCount = 0;

    int32_t gathered = 0;
    FrkLink* overflow = nullptr;
    for (FrkLink* l = s->emitters->head; l; l = l->next) {
        auto* e = static_cast<PEmitter*>(frkLLAsNode(l)->data);
        if (!e || !(e->flags & kFrkEmitterActive)) continue;
        if (gathered == c->emitterCapacity) {
            // The scratch is full: the rest are handled after it, unsorted.
            overflow = l;
            break;
        }
        c->emitterScratch[gathered++] = e;
    }
    if (s->flags & kFrkSortEmitters) {
        if (s->flags & kFrkDepthFromView)
            for (int32_t i = 0; i < gathered; ++i) {
                PEmitter* e = c->emitterScratch[i];
                const float* v = s->view;
                // This depth includes the translation row; e.g. with the identity view it is
                // world[14]. Without a view, the emitters' depth fields are left as they are.
                e->depth = e->world[12] * v[2] + e->world[13] * v[6] + e->world[14] * v[10] + e->world[15] * v[14];
            }
        SortEmitters(s, c->emitterScratch, c->emitterScratch + gathered);
    }
    if (s->outputEnabled && s->outputCount > 0) {
        // Each pass takes the next buffer of the ring and writes just after its header; e.g. with
        // 3 buffers and index 2, buffer 2 is filled and the index wraps to 0.
        s->outputCurrent = s->outputBuffers[s->outputIndex];
        s->outputWrite = reinterpret_cast<uint8_t*>(s->outputCurrent) + sizeof(FrkOutputHeader);
        s->outputEmitters = s->outputParticles = 0;
        s->outputIndex = (s->outputIndex + 1) % s->outputCount;
    }
    int32_t count = 0;
    for (int32_t i = 0; i < gathered; ++i) PostOne(s, c->emitterScratch[i], &count);
    for (FrkLink* l = overflow; l;) {
        // next is saved first because PostOne may release the emitter this node names.
        FrkLink* next = l->next;
        auto* e = static_cast<PEmitter*>(frkLLAsNode(l)->data);
        if (e && (e->flags & kFrkEmitterActive)) PostOne(s, e, &count);
        l = next;
    }
    if (s->outputEnabled && s->outputCurrent) s->outputCurrent->emitters = s->outputEmitters;

    if (s->flags & kFrkSortAll) {
        // Sort-all draws the collected particles of all emitters in one depth order, so particles
        // of different emitters interleave.
        SortParticles(s, c->particleScratch, c->particleScratch + c->collectedCount);
        PEmitter* previous = nullptr;
        PEmitter* batch = nullptr;
        for (int32_t i = 0; i < c->collectedCount; ++i) {
            Particle* p = c->particleScratch[i];
            p->depth = 0;
            PEmitter* e = p->emitter;
            if (!e) continue;
            // A batch callback opens each run of one emitter's particles with 0, and the last
            // emitter that opened a run is closed with 1; e.g. runs A, B, A give A 0, B 0, A 0,
            // then A 1.
            if (e != previous && e->batch) {
                e->batch(e, 0);
                batch = e;
            }
            previous = e;
            Draw(e, p);
        }
        if (batch) batch->batch(batch, 1);
        // Auto-release is checked again now that drawing is done; entries already released by
        // PostOne are null and skipped.
        for (int32_t i = 0; i < gathered; ++i)
            if (PEmitter* e = c->emitterScratch[i]; e && (e->flags & kFrkEmitterActive)) ReleaseIfDone(e);
    }

    // Only root instances: each steps its children itself.
    for (FrkLink* l = s->effects->head; l;) {
        FrkLink* next = l->next;
        auto* inst = static_cast<EffectInstance*>(frkLLAsNode(l)->data);
        if (inst && !inst->parent) frkEffectStep(inst, dt);
        l = next;
    }
}

void frkEmitterPostStep(PEmitter* e, float stepTime) {
    if (!e || !(e->flags & kFrkEmitterActive)) return;
    FrkContext* c = e->context;
    if (e->childUpdate)
        e->childUpdate(e, stepTime);
    else if (e->update)
        e->update(e, stepTime);
    if (e->afterUpdate) e->afterUpdate(e, stepTime);
    // died runs only when dead particles are in the context's buffer, and it runs before
    // frkEmitterRemoveDead.
    if (e->died && c->deadCount > 0) e->died(e);
    frkEmitterRemoveDead(e);
    if (e->system && e->system->outputEnabled) frkEmitterWriteOutput(e);
    if (!(e->definition->flags & kFrkDefTravelPath)) std::memcpy(e->previous, e->world, sizeof e->previous);
}

void frkEmitterCollect(PEmitter* e, float) {
    if (!e) return;
    FrkContext* c = e->context;
    PSystem* s = e->system;
    const uint32_t sf = SystemFlags(e);
    // Outside sort-all, each emitter's slice starts at 0. In sort-all, the scratch grows across
    // the pass until frkSystemPostPass sorts and draws it.
    if (!(sf & kFrkSortAll)) c->collectedCount = 0;
    c->deadCount = 0;
    c->spawnEmitter = nullptr;  // the dead buffer is about to be reused
    EmitterDef* d = e->definition;
    const int32_t kind = frkEmitterDefRenderKind(d);
    const bool sorting = kind != 2 && (sf & (kFrkSortParticles | kFrkSortAll));
    // collectStart and collectEnd mark this emitter's slice for frkEmitterWriteOutput.
    c->collectStart = c->collectedCount;
    // The walk stops after the list's count of particles or at the end of the links, whichever
    // comes first.
    int32_t left = e->particles->count;
    for (FrkLink* l = e->particles->head; l && left > 0; l = l->next, --left) {
        auto* p = static_cast<Particle*>(l);
        if (p->age >= p->life) {
            // More than the buffer holds die in a later step.
            if (c->deadCount < kFrkDeadCapacity) c->deadBuffer[c->deadCount++] = p;
            continue;
        }
        // The definition's current frame is pointed at this particle's frame before the particle
        // is drawn, so a draw callback sees that frame; out-of-range frames leave it unchanged.
        if (frkDefHasFrames(d) && (d->flags & (kFrkDefAnimateFrames | kFrkDefRandomFrame)) && p->frame >= 0 &&
            p->frame < d->frameCount) {
            d->currentFrame = &d->frames[p->frame];
            e->currentFrame = p->frame;
        }
        if (sorting && c->collectedCount < c->particleCapacity) {
            p->depth = ParticleDepth(s, p);
            c->particleScratch[c->collectedCount++] = p;
        } else {
            Draw(e, p);  // unsorted, or past the scratch: drawn at once
        }
    }
    c->collectEnd = c->collectedCount;
    if (kind == 2) return;
    // Per-emitter sorting draws this emitter's slice at once. The count goes back to 0, but the
    // entries stay in the array, so frkEmitterWriteOutput can still read collectStart to
    // collectEnd.
    if ((sf & kFrkSortParticles) && !(sf & kFrkSortAll)) {
        SortParticles(s, c->particleScratch, c->particleScratch + c->collectedCount);
        for (int32_t i = 0; i < c->collectedCount; ++i) {
            c->particleScratch[i]->depth = 0;
            Draw(e, c->particleScratch[i]);
        }
        c->collectedCount = 0;
    }
}

int frkSystemSetProperty(PSystem* s, int32_t id, const void* value) {
    if (!s) return -1;
    switch (id) {
    case 0:
        // A view turns on depth from view; null restores the identity and turns it off, so every
        // depth reads 0.
        if (value) {
            std::memcpy(s->view, value, sizeof s->view);
            s->flags |= kFrkDepthFromView;
        } else {
            frkmath::Identity(s->view);
            s->flags &= ~kFrkDepthFromView;
        }
        return 0;
    case 1: {
        int32_t v = 0;
        if (value) std::memcpy(&v, value, 4);
        if (v)
            s->flags |= kFrkSortDescending;
        else
            s->flags &= ~kFrkSortDescending;
        return 0;
    }
    case 2: {
        int32_t mode = 0;
        if (value) std::memcpy(&mode, value, 4);
        // Mode 4 clears the other two sort bits, and modes 1 to 3 clear sort-all. Modes 1 and 2
        // only add their own bit, so 1 then 2 leaves both on. Unknown modes change nothing yet
        // answer 0.
        switch (mode) {
        case 0: s->flags &= ~(kFrkSortEmitters | kFrkSortParticles | kFrkSortAll); break;
        case 1: s->flags = (s->flags | kFrkSortEmitters) & ~kFrkSortAll; break;
        case 2: s->flags = (s->flags | kFrkSortParticles) & ~kFrkSortAll; break;
        case 3: s->flags = (s->flags | kFrkSortEmitters | kFrkSortParticles) & ~kFrkSortAll; break;
        case 4: s->flags = (s->flags | kFrkSortAll) & ~(kFrkSortEmitters | kFrkSortParticles); break;
        default: break;
        }
        return 0;
    }
    default: return -1;
    }
}

int frkSystemGetProperty(const PSystem* s, int32_t id, void* out) {
    if (!s || !out) return -1;
    if (id == 0) {
        std::memcpy(out, s->view, sizeof s->view);
        return 0;
    }
    if (id == 2) {
        // Answers the raw sort bits, not the mode number: mode 3 reads as 9 and mode 4 as 16.
        // Descending (id 1) cannot be read back.
        const uint32_t v = s->flags & 0x19;
        std::memcpy(out, &v, 4);
        return 0;
    }
    return -1;
}

int64_t frkOutputBufferSize(int32_t emitters, int32_t particles) {
    if (emitters < 0 || particles < 0) return -1;
    return int64_t(emitters) * int64_t(sizeof(FrkOutputEmitter)) + int64_t(particles) * int64_t(sizeof(FrkOutputParticle)) +
           int64_t(sizeof(FrkOutputHeader));
}

FrkOutputHeader* frkSystemSetOutput(PSystem* s, int32_t count, void* const* buffers, int32_t emitters,
                                    int32_t particles) {
    if (!s || count < 1 || emitters < 0 || particles < 0) return nullptr;
    if (count > 4) count = 4;
    const int64_t size = frkOutputBufferSize(emitters, particles);
    FrkOutputHeader* b[4] = {};
    if (buffers) {
        // A null among the caller's buffers fails the call before any state changes; each buffer
        // is taken to hold at least frkOutputBufferSize bytes.
        for (int32_t i = 0; i < count; ++i)
            if (!(b[i] = static_cast<FrkOutputHeader*>(buffers[i]))) return nullptr;
    } else {
        auto* block = static_cast<uint8_t*>(frkRecordAlloc(size * count, &s->context->arena));
        if (!block) return nullptr;
        std::memset(block, 0, size_t(size * count));
        // The old arena block is freed only after the new one is allocated, so a failed allocation
        // keeps the old output.
        frkArenaFree(s->outputMemory);
        s->outputMemory = block;
        for (int32_t i = 0; i < count; ++i) b[i] = reinterpret_cast<FrkOutputHeader*>(block + size * i);
    }
    // The headers form a ring through next, the last linking back to the first; e.g. 3 buffers
    // link 0 to 1, 1 to 2 and 2 to 0.
    for (int32_t i = 0; i < count; ++i) {
        *b[i] = FrkOutputHeader{0, b[(i + 1) % count], 0, s, i, emitters, particles, 0};
        s->outputBuffers[i] = b[i];
    }
    s->outputCount = count;
    s->outputIndex = 0;
    s->outputEnabled = 1;
    // No buffer is current until the next post pass picks one, so frkEmitterWriteOutput writes
    // nothing before then.
    s->outputCurrent = nullptr;
    s->outputWrite = nullptr;
    return b[0];
}

void frkEmitterWriteOutput(PEmitter* e) {
    PSystem* s = e ? e->system : nullptr;
    if (!s || !s->outputEnabled || !s->outputCurrent || !s->outputWrite) return;
    FrkOutputHeader* h = s->outputCurrent;
    // A full buffer takes no more records; its counts say what it holds.
    if (s->outputEmitters >= h->emitterCapacity) return;
    const EmitterDef* d = e->definition;
    auto* rec = reinterpret_cast<FrkOutputEmitter*>(s->outputWrite);
    std::memset(static_cast<void*>(rec), 0, sizeof *rec);
    rec->flags = d->flags;
    rec->blendMode = d->blendMode;
    rec->frames = d->frames;
    std::memcpy(rec->world, e->world, sizeof rec->world);
    rec->renderCode = (d->shapeWord >> 8) & 0xFF;
    s->outputWrite += sizeof *rec;
    ++s->outputEmitters;
    int32_t written = 0;
    auto write = [&](const Particle* p) {
        // Writing stops at the particle capacity, and the emitter record's count says how many
        // records followed it.
        if (s->outputParticles >= h->particleCapacity) return false;
        auto* out = reinterpret_cast<FrkOutputParticle*>(s->outputWrite);
        std::memset(static_cast<void*>(out), 0, sizeof *out);
        std::memcpy(out->position, p->position, sizeof out->position);
        for (int i = 0; i < 4; ++i) out->colour[i] = p->colour[i] * d->colourMultiplier[i];
        if (frkDefHasFrames(d) && p->frame >= 0 && p->frame < d->frameCount) {
            std::memcpy(out->rect, d->frames[p->frame].rect, sizeof out->rect);
            out->handle = d->frames[p->frame].handle;
        }
        for (int i = 0; i < 3; ++i) out->size[i] = d->dimension[i] * p->size;
        std::memcpy(out->velocity, p->velocity, sizeof p->velocity);
        out->velocity[3] = p->hold;
        // Offsets in degrees become radians (pi/180) and are added to the particle's angle.
        for (int i = 0; i < 3; ++i) out->rotation[i] = d->rotationOffset[i] * 0.017453292f + p->angle;
        out->extra = p->extra;
        s->outputWrite += sizeof *out;
        ++s->outputParticles;
        ++written;
        return true;
    };
    if (s->flags & (kFrkSortParticles | kFrkSortAll)) {
        // This emitter's share of the collected (and, per emitter, sorted) particles.
        FrkContext* c = e->context;
        // The slice read is the one the last frkEmitterCollect marked, and only entries that point
        // back at this emitter are written.
        for (int32_t i = c->collectStart; i < c->collectEnd; ++i)
            if (c->particleScratch[i]->emitter == e && !write(c->particleScratch[i])) break;
    } else {
        for (FrkLink* l = e->particles->head; l; l = l->next)
            if (!write(static_cast<Particle*>(l))) break;
    }
    // A reader steps with frkOutputAfterEmitter and frkOutputAfterParticle and uses this count to
    // know how many particle records follow.
    rec->particles = written;
}

FrkOutputEmitter* frkOutputFirst(FrkOutputHeader* b) {
    return b ? reinterpret_cast<FrkOutputEmitter*>(reinterpret_cast<uint8_t*>(b) + sizeof *b) : nullptr;
}
void* frkOutputAfterEmitter(FrkOutputEmitter* r) { return r ? reinterpret_cast<uint8_t*>(r) + sizeof *r : nullptr; }
void* frkOutputAfterParticle(FrkOutputParticle* r) { return r ? reinterpret_cast<uint8_t*>(r) + sizeof *r : nullptr; }
uint32_t frkOutputFirstWord(const FrkOutputHeader* b) { return b ? b->zero : 0; }
