/*
 * Runs one emitter: a record from the context's emitter pool that owns a linked list of its
 * particles and, when configured, a pool to hold them. Creation zeroes the record and Init fills
 * in defaults and callbacks; restart and start handle the start delay, the opening burst and the
 * pre-warm. Each step is Prepare, which sets stepTime and emitCount, then particle update,
 * spawning and the postStep callback; Advance and the pre-warm both follow that order. Dead
 * particles pass through the context's shared dead buffer, which RemoveDead and Flush empty, and
 * frkParticleReturn clears each particle's emitter so a stale entry can be recognised.
 */
#include "engine/particles/PEmitter.h"

#include <cmath>
#include <cstring>

#include "engine/particles/EffectInstance.h"
#include "engine/particles/EmitterAnimator.h"
#include "engine/particles/FrkContext.h"
#include "engine/particles/FrkInternal.h"
#include "engine/particles/FrkMath.h"
#include "engine/particles/FrkPool.h"
#include "engine/particles/FrkRandom.h"
#include "engine/particles/PSystem.h"
#include "engine/particles/Particle.h"
#include "engine/particles/frkLL.h"

namespace {

// One 60 Hz step; at this step the round limit below covers the 600 seconds of
// kFrkMaxPrewarmSeconds.
constexpr float kPrewarmStep = 0.016666668f;
constexpr int32_t kPrewarmRounds = 36000;  // ten minutes of effect time

// Goes through frkToInt, so a NaN limit reads as 0 and a limit beyond int32 range saturates.
int32_t MaxLive(const EmitterDef* d) { return frkToInt(d->maxParticles); }

// Walks every in-use system of the context's system pool and every emitter on each system's list,
// so the cost grows with all emitters of the context. A context with no system pool has nothing to
// clear.
void ClearParentLinks(PEmitter* e) {
    FrkPool* systems = e->context ? e->context->systemPool : nullptr;
    if (!systems) return;
    for (int32_t i = 0; i < systems->nodeCount; ++i) {
        FrkPoolElement* el = frkPoolElementAt(systems, i);
        if (!el->inUse) continue;
        auto* s = static_cast<PSystem*>(frkPoolPayload(el));
        if (!s->emitters) continue;
        for (FrkLink* l = s->emitters->head; l; l = l->next) {
            auto* other = static_cast<PEmitter*>(frkLLAsNode(l)->data);
            if (other && other->parent == e) other->parent = nullptr;
        }
    }
}

// Maps the distance metric onto [lodLow, lodHigh] and eases fadeValue towards that position, so
// fadeFactor falls from 1 as the metric grows. Example: lodLow 0, lodHigh 1, lodCurve 1 and metric
// 0.5 give c = 0.25, and fadeFactor moves towards 0.75.
void DistanceFade(PEmitter* e) {
    const FrkConfig& cfg = frkConfig();
    const float l0 = cfg.lodLow, l1 = cfg.lodHigh, d = e->distanceMetric;
    float c;
    if (d <= l0) {
        c = l0;
    } else if (d >= l1) {
        c = l1;
    } else {
        c = d * d * cfg.lodCurve * (l1 - l0) + l0;
        if (c < l0) c = l0;
        if (c > l1) c = l1;
    }
    // The target is measured from lodLow, so a metric at or below lodLow targets 0, which is full
    // strength.
    c -= l0;
    // The step is recomputed only when the target moves, as a fixed share (lodRate) of the gap at
    // that moment, so the approach is linear until the next change.
    if (std::fabs(c - e->fadeTarget) > 0.0001f) {
        e->fadeStep = (c - e->fadeValue) * cfg.lodRate;
        e->fadeTarget = c;
    }
    if (e->fadeTarget > e->fadeValue) {
        e->fadeValue += e->fadeStep;
        if (e->fadeValue > e->fadeTarget) e->fadeValue = e->fadeTarget;
    } else if (e->fadeValue > e->fadeTarget) {
        // A falling value has a negative step that is taken four times over, so recovering
        // strength is four times quicker than fading out.
        e->fadeValue += 4.0f * e->fadeStep;
        if (e->fadeValue < e->fadeTarget) e->fadeValue = e->fadeTarget;
    }
    e->fadeFactor = 1.0f - e->fadeValue;
}

// Saturates a 64-bit count to int32 before it is stored in emitCount.
int64_t Clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v; }

// Fills the fields a fresh emitter needs after the create path has zeroed the record; fields not
// named here, such as system, parent, carrier, draw and destroy, stay null from that zeroing.
void Init(PEmitter* e, const char* name, const float* matrix, EmitterDef* def) {
    e->elapsed = e->remainder = 0;
    e->emitCount = 0;
    e->lifeLimit = 0;
    if (matrix)
        std::memcpy(e->world, matrix, sizeof e->world);
    else
        frkmath::Identity(e->world);
    std::memcpy(e->baseTranslation, e->world + 12, sizeof e->baseTranslation);
    // previous starts equal to world, so the first step sees no motion between the previous and
    // current matrix.
    std::memcpy(e->previous, e->world, sizeof e->previous);
    e->systemNode = nullptr;
    e->userData = nullptr;
    e->animator = nullptr;
    e->effect = nullptr;
    e->baseDefinition = e->definition = def;
    e->pathTime = e->wobblePhase = e->depth = 0;
    e->scale = e->rateMultiplier = 1;
    e->shapeScale[0] = e->shapeScale[1] = e->shapeScale[2] = 1;
    e->spreadDistance = 0;
    e->spreadStep = 0.1f;
    e->burstTimer = e->burstInterval = 0;
    e->distanceMetric = 0;
    e->fadeFactor = 1;
    e->fadeValue = e->fadeTarget = e->fadeStep = 0;
    std::memset(e->forces, 0, sizeof e->forces);
    e->childAnimator = nullptr;
    e->postStep = frkEmitterPostStep;
    e->spawn = frkEmitterSpawn;
    e->update = frkEmitterCollect;
    e->death = frkEmitterDeathDefault;
    // Definitions flagged for path spawning place new particles on the path; all others use the
    // box placement.
    e->spawnPosition = (def->flags & kFrkDefPathSpawn) ? frkSpawnOnPath : frkSpawnBox;
    // Child hooks are installed only when the definition lists child assets; otherwise they stay
    // null and Burst falls back to the plain update callback.
    if (frkEmitterDefAssetCount(def, kFrkChildList) > 0) {
        e->childDraw = frkEmitterChildDraw;
        e->childUpdate = frkEmitterChildUpdate;
        e->childFree = frkEmitterChildFree;
    }
    // strnlen bounds the read, so an unterminated or overlong name is cut to one byte less than
    // the field and still terminated; a null name gives an empty one.
    size_t n = name ? strnlen(name, sizeof e->name - 1) : 0;
    std::memcpy(e->name, name ? name : "", n);
    e->name[n] = 0;
    e->flags = kFrkEmitterActive | kFrkEmitterDrawn | kFrkEmitterSpread | kFrkEmitterMoved;
}

}  // namespace

// Clears both sides of a child emitter's carrier link first, so the child never points at a freed
// particle, and nulls emitter so a later dead-buffer entry for this particle is seen as stale.
void frkParticleReturn(Particle* p) {
    if (p->childEmitter) {
        p->childEmitter->carrier = nullptr;
        p->childEmitter = nullptr;
    }
    p->emitter = nullptr;
    frkPoolFree(p);
}

void frkEmitterRemoveDead(PEmitter* e) {
    FrkContext* c = e->context;
    for (int32_t i = 0; i < c->deadCount; ++i) {
        Particle* p = c->deadBuffer[i];
        if (p->emitter != e) continue;  // already gone: a stale entry must not be unlinked twice
        frkLLUnlink(e->particles, p);
        frkParticleReturn(p);
    }
    // The count resets even when entries were skipped, so entries naming another emitter are
    // forgotten here along with the rest.
    c->deadCount = 0;
}

// Every failure after the emitter record is taken unwinds what was made, in reverse order.
int frkEmitterCreateIn(PEmitter** out, const char* name, const float* matrix, EmitterDef* def, FrkContext* c) {
    if (!out) return -1;
    *out = nullptr;
    if (!c || !def) return -1;
    auto* e = static_cast<PEmitter*>(frkPoolAlloc(c->emitterPool));
    if (!e) return -1;
    // Zeroing first leaves every callback and link null for the fields Init does not set.
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    const int rc = frkLLCreateIn(&e->particles, "LclParticles", nullptr, c->listPool, c->nodePool);
    if (rc < 0) {
        frkPoolFree(e);
        return rc;
    }
    if (frkConfig().localParticlePools) {
        int32_t n = MaxLive(def);
        // A negative or NaN limit gives an empty local pool rather than a failure.
        if (n < 0) n = 0;
        if (frkPoolCreateIn(&e->ownPool, name, n, sizeof(Particle), &c->arena) < 0) {
            frkLLDestroy(&e->particles);
            frkPoolFree(e);
            return -1;
        }
    }
    e->context = c;
    Init(e, name, matrix, def);
    *out = e;
    return 0;
}

int frkEmitterCreate(PEmitter** out, const char* name, const float* matrix, EmitterDef* def) {
    return frkEmitterCreateIn(out, name, matrix, def, frkGetContext());
}

// Tears down in a fixed order: links from other emitters and the system first, then the user's
// destroy callback while the record is still whole, then the carrier link, particles and lists.
// The own pool goes only after every particle is returned, since frkPoolFree writes into the
// pool's node table.
void frkEmitterRelease(PEmitter** pe) {
    if (!pe || !*pe) return;
    PEmitter* e = *pe;
    // Out of the system first, and no emitter may keep naming this one as its parent.
    ClearParentLinks(e);
    if (e->systemNode) frkEmitterDetach(e->system, e);
    if (e->flags & kFrkEmitterChild) frkEmitterDropBaseDefinition(e);
    if (e->destroy) e->destroy(e);
    if (e->carrier) {
        e->carrier->childEmitter = nullptr;
        e->carrier = nullptr;
    }
    frkAnimatorFree(&e->childAnimator);
    // The particle list links the particles themselves, so each head link is cast back to its
    // Particle; the loop runs until the list is empty.
    while (FrkLink* l = e->particles->head) {
        frkLLUnlink(e->particles, l);
        frkParticleReturn(static_cast<Particle*>(l));
    }
    frkLLDestroy(&e->particles);
    if (EffectInstance* inst = e->effect) {
        frkLLRemove(inst->emitters, nullptr, e);
        e->effect = nullptr;
    }
    frkAnimatorFree(&e->animator);
    frkPoolDestroy(&e->ownPool);
    frkPoolFree(e);
    *pe = nullptr;
}

void frkEmitterRestart(PEmitter* e) {
    if (!e) return;
    frkEmitterFlush(e, nullptr);
    e->elapsed = e->remainder = e->wobblePhase = e->pathTime = 0;
    // A count left from an earlier play would otherwise spawn during the start delay.
    e->emitCount = 0;
    std::memcpy(e->previous, e->world, sizeof e->previous);
    // frkRandRange can give delayMin but not delayMax unless the two are equal; a delay of 0 or
    // less starts at once.
    e->startDelay = frkRandRange(e->definition->delayMin, e->definition->delayMax);
    // A positive delay only sets the Delayed flag; frkEmitterStart is not called here.
    if (e->startDelay > 0) {
        e->flags |= kFrkEmitterDelayed;
        return;
    }
    frkEmitterStart(e);
}

// Particles the emitter could still spawn: its system's room, or its own pool's.
int64_t FreeParticles(const PEmitter* e) {
    // Example: a system with maxParticles 500 and a 1000-node pool holding 450 gives room 50 and
    // free 550, so 50. An emitter with no system gives 0, so its pre-warm stops after one round.
    const PSystem* s = e->system;
    if (!s) return 0;
    if (const FrkPool* pool = s->particlePool) {
        const int64_t room = int64_t(s->maxParticles) - pool->inUse;
        const int64_t free = int64_t(pool->nodeCount) - pool->inUse;
        return room < free ? room : free;
    }
    return e->ownPool ? int64_t(e->ownPool->nodeCount) - e->ownPool->inUse : 0;
}

void frkEmitterStart(PEmitter* e) {
    if (!e) return;
    // draw is held aside and put back at the end, so neither the burst nor the pre-warm rounds
    // call it.
    FrkDrawFn draw = e->draw;
    e->draw = nullptr;
    const EmitterDef* d = e->definition;
    // The start spawns at most as many particles as are free when it begins: once the pre-warm
    // has spawned that many, or finds the pool full after a round, the effect is as warm as
    // its pool lets it be, and further rounds would only churn the same particles.
    const int64_t budget = FreeParticles(e);
    const int64_t spawnedBefore = e->context->spawnedParticles;
    int32_t count = d->burstCount;
    // The opening burst is clamped to [0, MaxLive], so a burstCount above maxParticles spawns no
    // more than the emitter may hold.
    if (count > MaxLive(d)) count = MaxLive(d);
    if (count < 0) count = 0;
    e->emitCount = count;
    if (d->burstCount > 0) frkEmitterBurst(e, 0, count);
    // A file can ask for any pre-warm time: a negative or endless one runs no round, and at
    // most ten minutes of effect time run.
    int32_t rounds = 0;
    const float warm = e->definition->prewarmTime;
    // Rounds are truncated: a 1 s pre-warm gives 59.999996, so 59 rounds; a NaN, infinite, zero or
    // negative time gives none.
    if (std::isfinite(warm) && warm > 0) rounds = frkToInt(warm * 59.999996f);
    if (rounds > kPrewarmRounds) rounds = kPrewarmRounds;
    // Each round follows Advance's step order, with the context's collectedCount reset before it.
    for (int32_t i = 0; i < rounds; ++i) {
        e->context->collectedCount = 0;
        frkEmitterPrepare(e, kPrewarmStep);
        frkEmitterUpdateParticles(e);
        frkEmitterSpawnSpread(e);
        if (e->postStep) e->postStep(e, kPrewarmStep);
        // spawnedParticles counts for the whole context, so the budget is measured against its
        // value from before the burst.
        if (e->context->spawnedParticles - spawnedBefore >= budget || FreeParticles(e) <= 0) break;
    }
    e->draw = draw;
}

// Spawns count particles at once, then runs one update of stepTime scaled by the definition's
// timeScale (0 while paused) and returns the dead it collected. Gravity is taken unscaled from the
// config here, whereas Prepare multiplies it by the emitter's scale.
void frkEmitterBurst(PEmitter* e, float stepTime, int32_t count) {
    if (!e || !(e->flags & kFrkEmitterActive)) return;
    std::memcpy(e->gravity, frkConfig().gravity, sizeof e->gravity);
    e->emitCount = count > 0 ? count : 0;
    if (e->spawn) e->spawn(e);
    const float t = (e->flags & kFrkEmitterPaused) ? 0.0f : stepTime * e->definition->timeScale;
    // A child update, which Init installs for definitions with child assets, takes the place of
    // the plain update.
    if (e->childUpdate)
        e->childUpdate(e, t);
    else if (e->update)
        e->update(e, t);
    if (e->afterUpdate) e->afterUpdate(e, t);
    frkEmitterRemoveDead(e);
}

// Moves every particle into the context's dead buffer in batches of kFrkDeadCapacity; each batch
// is shown to the callback and childFree through deadCount, then returned. The result is the size
// of the last batch, not the total: with capacity K, 2K+3 particles give 3, exactly K give K, and
// an empty list gives 0.
int32_t frkEmitterFlush(PEmitter* e, FrkEmitterFn callback) {
    if (!e) return 0;
    FrkContext* c = e->context;
    auto batch = [&](int32_t n) {
        c->deadCount = n;
        c->spawnEmitter = nullptr;
        if (callback) callback(e);
        if (e->childFree) e->childFree(e);
        for (int32_t i = 0; i < n; ++i) frkParticleReturn(c->deadBuffer[i]);
        c->deadCount = 0;
    };
    int32_t n = 0, last = 0;
    while (FrkLink* l = e->particles->head) {
        frkLLUnlink(e->particles, l);
        c->deadBuffer[n++] = static_cast<Particle*>(l);
        if (n == kFrkDeadCapacity) {
            batch(n);
            last = n;
            n = 0;
        }
    }
    if (n > 0) {
        batch(n);
        last = n;
    }
    return last;
}

// Computes this step's stepTime and emitCount without spawning. An inactive emitter gets stepTime
// 0 and keeps its old emitCount; a paused one gets both 0; a stopped one still ages and moves
// along its path but emits nothing.
void frkEmitterPrepare(PEmitter* e, float dt) {
    if (!e) return;
    e->stepTime = 0;
    if (!(e->flags & kFrkEmitterActive)) return;
    const EmitterDef* d = e->definition;
    const FrkConfig& cfg = frkConfig();
    e->stepTime = dt * d->timeScale;
    // Gravity follows the emitter's scale, so an emitter at scale 0.5 falls at half the configured
    // acceleration.
    for (int i = 0; i < 3; ++i) e->gravity[i] = cfg.gravity[i] * e->scale;
    if (!(d->flags & kFrkDefNoFade)) {
        if (e->distanceMetricFn) e->distanceMetric = e->distanceMetricFn(e);
        if (cfg.lodEnabled) DistanceFade(e);
    }
    if (e->flags & kFrkEmitterPaused) {
        e->emitCount = 0;
        e->stepTime = 0;
        return;
    }
    if (d->flags & kFrkDefTravelPath) frkEmitterFollowPath(e, e->stepTime);
    e->elapsed += e->stepTime;
    // The death callback runs on each step once elapsed reaches a positive lifeLimit; the default
    // one sets Stopped, so the check just below ends emission in that same step.
    if (e->lifeLimit > 0 && e->elapsed >= e->lifeLimit && e->death) e->death(e);
    if (e->flags & kFrkEmitterStopped) {
        e->emitCount = 0;
        return;
    }
    // Re-read after the callbacks above, which receive the emitter and can swap its definition.
    d = e->definition;
    const int64_t live = frkEmitterParticleCount(e);
    const int64_t maxLive = MaxLive(d);
    int64_t count;
    // A count callback replaces the rate, burst and one-per-step handling; the cap below still
    // applies to its answer.
    if (e->emissionCount) {
        count = e->emissionCount(e, e->stepTime);
    } else {
        // Example: rate 30 per second at multiplier 1, fadeFactor 1 and a 1/60 s step gives 0.5,
        // so count 0 and remainder 0.5; the next step brings the remainder to 1.0, which adds one
        // particle and resets it.
        const float rate = d->emissionRate * e->rateMultiplier * e->fadeFactor * e->stepTime;
        count = frkToInt(rate);
        e->remainder += rate - float(count);
        // Reaching a whole particle resets the remainder rather than lowering it by one.
        if (e->remainder >= 1.0f) {
            e->remainder = 0;
            count += 1;
        }
        if (d->burstCount > 0) {
            // A new random interval is drawn every step. A step longer than the interval adds the
            // timer's share of burstCount; otherwise burstCount is added once the timer passes the
            // interval. Both are limited to the room under maxParticles and reset the timer.
            const float interval = frkRandRange(d->burstIntervalMin, d->burstIntervalMax);
            e->burstInterval = interval;
            const float room = float(maxLive - live);
            if (e->stepTime > interval && interval > 0) {
                const float add = e->burstTimer / interval * float(d->burstCount);
                count += frkToInt(add < room ? add : room);
                e->burstTimer = 0;
            } else if (interval > 0 && e->burstTimer > interval) {
                count += int64_t(d->burstCount) < maxLive - live ? int64_t(d->burstCount) : maxLive - live;
                e->burstTimer = 0;
            }
            e->burstTimer += e->stepTime;
        }
        if ((d->flags & kFrkDefOnePerStep) && count > 1) count = 1;
    }
    // Example: maxParticles 100 with fadeFactor 0.75 caps at 75; with 70 live and 10 wanted, 5 are
    // emitted. When more are live than the cap allows, the negative result becomes 0.
    const int64_t cap = frkToInt(float(d->maxParticles) * e->fadeFactor);
    if (live + count > cap) count = cap - live;
    if (count < 0) count = 0;
    e->emitCount = int32_t(Clamp32(count));
}

void frkEmitterAdvance(PEmitter* e, float total, float step) {
    // The negated comparisons reject a NaN step or total as well as a step of 0 or less and a
    // negative total.
    if (!e || !(step > 0) || !(total >= 0)) return;
    auto one = [&](float t) {
        frkEmitterPrepare(e, t);
        frkEmitterUpdateParticles(e);
        frkEmitterSpawnSpread(e);
        if (e->postStep) e->postStep(e, t);
    };
    // Whole steps first, then one shorter step for what is left: a total of 0.04 at a 1/60 step
    // runs two steps of 1/60 and one of about 0.0067.
    while (total >= step) {
        one(step);
        total -= step;
    }
    if (total > 0) one(total);
}

// Stops emission and marks the emitter for auto release. Definitions flagged NeverDie, FrozenAge
// or AgeWraps have their particles flushed at once; other definitions keep their live particles.
void frkEmitterDeathDefault(PEmitter* e) {
    if (!e) return;
    e->flags |= kFrkEmitterStopped | kFrkEmitterAutoRelease;
    if (e->definition->flags & (kFrkDefNeverDie | kFrkDefFrozenAge | kFrkDefAgeWraps)) frkEmitterFlush(e, nullptr);
}

void frkEmitterDropBaseDefinition(PEmitter* e) {
    if (e) e->baseDefinition = nullptr;
}

void frkEmitterSetMatrix(PEmitter* e, const float* m) {
    if (!e) return;
    // The old world matrix becomes previous unless the definition travels a path; for those,
    // previous is left as it is.
    if (!(e->definition->flags & kFrkDefTravelPath)) std::memcpy(e->previous, e->world, sizeof e->previous);
    if (m)
        std::memcpy(e->world, m, sizeof e->world);
    else
        frkmath::Identity(e->world);
    std::memcpy(e->baseTranslation, e->world + 12, sizeof e->baseTranslation);
}

// Overwrites world only: previous and baseTranslation keep their values, unlike
// frkEmitterSetMatrix.
void frkEmitterSetMatrixValues(PEmitter* e, const float* v) {
    if (e && v) std::memcpy(e->world, v, sizeof e->world);
}

void frkEmitterGetMatrix(float* out, const PEmitter* e) {
    if (e && out) std::memcpy(out, e->world, sizeof e->world);
}

// Rescales live particles by the ratio of new to old scale. Example: from 2 to 3 gives q = 1.5,
// and sizes and velocities grow by half.
void frkEmitterSetScale(PEmitter* e, float s) {
    if (!e) return;
    const float s0 = e->scale;
    // From scale 0 nothing can be rescaled; the new scale is simply taken.
    if (s0 != 0 && std::isfinite(s0)) {
        const float q = s / s0;
        float inv[16];
        frkmath::Inverse(inv, e->previous);
        for (FrkLink* l = e->particles->head; l; l = l->next) {
            auto* p = static_cast<Particle*>(l);
            p->size *= q;
            p->startSize *= q;
            p->middleSize *= q;
            p->endSize *= q;
            float local[3];
            for (int i = 0; i < 3; ++i) p->velocity[i] *= q;
            // Each position goes to local space through the inverse of previous and back through
            // the current world, so it is scaled about the emitter's origin; a singular previous
            // gives the identity as its inverse.
            frkmath::Transform(local, p->position, inv);
            for (float& v : local) v *= q;
            frkmath::Transform(p->position, local, e->world);
        }
        // Particles of child emitters whose parent is this one are scaled too, about the origin of
        // the space they are stored in, with no matrix applied.
        if (PSystem* s = e->system)
            for (FrkLink* l = s->emitters->head; l; l = l->next) {
                auto* child = static_cast<PEmitter*>(frkLLAsNode(l)->data);
                if (!child || child->parent != e) continue;
                for (FrkLink* pl = child->particles->head; pl; pl = pl->next) {
                    auto* p = static_cast<Particle*>(pl);
                    p->size *= q;
                    p->startSize *= q;
                    p->middleSize *= q;
                    p->endSize *= q;
                    for (int i = 0; i < 3; ++i) {
                        p->velocity[i] *= q;
                        p->position[i] *= q;
                    }
                }
            }
    }
    e->scale = s;
}

float frkEmitterGetScale(const PEmitter* e) { return e ? e->scale : 0; }

void frkEmitterSetFlags(PEmitter* e, uint32_t mask, int32_t on) {
    if (!e) return;
    if (on)
        e->flags |= mask;
    else
        e->flags &= ~mask;
}

int32_t frkEmitterTestFlags(const PEmitter* e, uint32_t mask) { return e && (e->flags & mask) ? 1 : 0; }

// An unknown id changes nothing; setting the spawn-position hook also sets the CustomSpawn flag.
void frkEmitterSetCallback(PEmitter* e, int32_t id, FrkFn f) {
    if (!e) return;
    switch (id) {
    case kFrkCbPostStep: e->postStep = reinterpret_cast<FrkEmitterStepFn>(f); break;
    case kFrkCbAfterUpdate: e->afterUpdate = reinterpret_cast<FrkEmitterStepFn>(f); break;
    case kFrkCbSpawn: e->spawn = reinterpret_cast<FrkEmitterFn>(f); break;
    case kFrkCbDraw: e->draw = reinterpret_cast<FrkDrawFn>(f); break;
    case kFrkCbSpawnPosition:
        e->spawnPosition = reinterpret_cast<FrkSpawnPositionFn>(f);
        e->flags |= kFrkEmitterCustomSpawn;
        break;
    case kFrkCbUpdate: e->update = reinterpret_cast<FrkEmitterStepFn>(f); break;
    case kFrkCbChildCreate: e->childCreate = reinterpret_cast<FrkChildCreateFn>(f); break;
    case kFrkCbBatch: e->batch = reinterpret_cast<FrkBatchFn>(f); break;
    case kFrkCbDestroy: e->destroy = reinterpret_cast<FrkEmitterFn>(f); break;
    case kFrkCbEmissionCount: e->emissionCount = reinterpret_cast<FrkEmitterCountFn>(f); break;
    case kFrkCbDied: e->died = reinterpret_cast<FrkEmitterFn>(f); break;
    case kFrkCbDistanceMetric: e->distanceMetricFn = reinterpret_cast<FrkDistanceFn>(f); break;
    case kFrkCbDeath: e->death = reinterpret_cast<FrkEmitterFn>(f); break;
    default: break;
    }
}

// An unknown id leaves *out untouched.
void frkEmitterGetCallback(const PEmitter* e, int32_t id, FrkFn* out) {
    if (!e || !out) return;
    switch (id) {
    case kFrkCbPostStep: *out = reinterpret_cast<FrkFn>(e->postStep); break;
    case kFrkCbAfterUpdate: *out = reinterpret_cast<FrkFn>(e->afterUpdate); break;
    case kFrkCbSpawn: *out = reinterpret_cast<FrkFn>(e->spawn); break;
    case kFrkCbDraw: *out = reinterpret_cast<FrkFn>(e->draw); break;
    case kFrkCbSpawnPosition: *out = reinterpret_cast<FrkFn>(e->spawnPosition); break;
    case kFrkCbUpdate: *out = reinterpret_cast<FrkFn>(e->update); break;
    case kFrkCbChildCreate: *out = reinterpret_cast<FrkFn>(e->childCreate); break;
    case kFrkCbBatch: *out = reinterpret_cast<FrkFn>(e->batch); break;
    case kFrkCbDestroy: *out = reinterpret_cast<FrkFn>(e->destroy); break;
    case kFrkCbEmissionCount: *out = reinterpret_cast<FrkFn>(e->emissionCount); break;
    case kFrkCbDied: *out = reinterpret_cast<FrkFn>(e->died); break;
    case kFrkCbDistanceMetric: *out = reinterpret_cast<FrkFn>(e->distanceMetricFn); break;
    case kFrkCbDeath: *out = reinterpret_cast<FrkFn>(e->death); break;
    default: break;
    }
}

int frkEmitterForceSlot(ForceField** out, PEmitter* e, int32_t index) {
    if (out) *out = nullptr;
    // There are eight force slots, index 0 to 7; any other index fails and leaves *out null.
    if (!e || index < 0 || index > 7) return -1;
    if (out) *out = &e->forces[index];
    return 0;
}

int frkEmitterSetForce(PEmitter* e, int32_t index, const ForceField* f) {
    if (!e || !f || index < 0 || index > 7) return -1;
    e->forces[index] = *f;
    return 0;
}

EmitterDef* frkEmitterDefinition(const PEmitter* e) { return e ? e->definition : nullptr; }
// A null definition is ignored, so the current one stays.
void frkEmitterSetDefinition(PEmitter* e, EmitterDef* d) {
    if (e && d) e->definition = d;
}
EmitterDef* frkEmitterBaseDefinition(const PEmitter* e) { return e ? e->baseDefinition : nullptr; }
int32_t frkEmitterParticleCount(const PEmitter* e) { return e && e->particles ? e->particles->count : 0; }
void* frkEmitterUserData(const PEmitter* e) { return e ? e->userData : nullptr; }
void frkEmitterSetUserData(PEmitter* e, void* d) {
    if (e) e->userData = d;
}
float frkEmitterLifeLimit(const PEmitter* e) { return e ? e->lifeLimit : 0; }
void frkEmitterSetLifeLimit(PEmitter* e, float s) {
    if (e) e->lifeLimit = s;
}
float frkEmitterElapsed(const PEmitter* e) { return e ? e->elapsed : 0; }
EmitterAnimator* frkEmitterAnimator(const PEmitter* e) { return e ? e->animator : nullptr; }
void frkEmitterSetChildAnimator(PEmitter* e, EmitterAnimator* a) {
    if (e) e->childAnimator = a;
}
float frkEmitterRateMultiplier(const PEmitter* e) { return e ? e->rateMultiplier : 0; }
void frkEmitterSetRateMultiplier(PEmitter* e, float v) {
    if (e) e->rateMultiplier = v;
}
// Values are stored in reverse order, but getter and setter both reverse them, so a set followed
// by a get returns them in the order given.
void frkEmitterShapeScale(const PEmitter* e, float* out3) {
    if (!e || !out3) return;
    out3[0] = e->shapeScale[2];
    out3[1] = e->shapeScale[1];
    out3[2] = e->shapeScale[0];
}
void frkEmitterSetShapeScale(PEmitter* e, float s2, float s1, float s0) {
    if (!e) return;
    e->shapeScale[2] = s2;
    e->shapeScale[1] = s1;
    e->shapeScale[0] = s0;
}
float frkEmitterSpreadDistance(const PEmitter* e) { return e ? e->spreadDistance : 0; }
void frkEmitterSetSpreadDistance(PEmitter* e, float v) {
    if (e) e->spreadDistance = v;
}
float frkEmitterSpreadStep(const PEmitter* e) { return e ? e->spreadStep : 0; }
void frkEmitterSetSpreadStep(PEmitter* e, float v) {
    if (e) e->spreadStep = v;
}

// Next and Current take only the list, so the walk position lives in the particle list and two
// interleaved walks over one emitter share it.
Particle* frkEmitterFirstParticle(PEmitter* e) { return e ? static_cast<Particle*>(frkLLFirst(e->particles)) : nullptr; }
Particle* frkEmitterNextParticle(PEmitter* e) { return e ? static_cast<Particle*>(frkLLNext(e->particles)) : nullptr; }
Particle* frkEmitterCurrentParticle(PEmitter* e) {
    return e ? static_cast<Particle*>(frkLLCurrent(e->particles)) : nullptr;
}
