/*
 * Creates, steps and releases particle systems. Creation builds, from a context's pools, an
 * emitter list whose destroy callback releases its emitters, an effect list, and one shared
 * particle pool when the particle limit is above 0. A step runs the emission pass, the particle
 * pass and the post pass in that order: all at once through frkSystemStep, or split by
 * frkSystemStepBegin and frkSystemStepEnd so that an optional worker thread updates the pool in
 * between. The host and the worker meet through two events. The host clears done and signals go;
 * the worker updates the pool, sets done and signals back; a quit flag set before a last go ends
 * the worker's loop.
 */
#include "engine/particles/PSystem.h"

#include <cstdlib>
#include <cstring>

#include "engine/particles/EffectInstance.h"
#include "engine/particles/FrkContext.h"
#include "engine/particles/FrkMath.h"
#include "engine/particles/FrkPool.h"
#include "engine/particles/PEmitter.h"
#include "engine/particles/Particle.h"
#include "engine/particles/frkLL.h"

namespace {

// The emitter list's destroy callback: the node is already out of the list.
void ReleaseListedEmitter(void** data) {
    auto* e = static_cast<PEmitter*>(*data);
    // Clearing the links first makes the emitter look unattached, the state in which
    // frkEmitterDetach answers null, since the list is already destroying this node itself.
    e->systemNode = nullptr;
    e->system = nullptr;
    frkEmitterRelease(&e);
    *data = nullptr;
}

void Reset(PSystem* s) {
    s->flags = 0;
    s->reserved[0] = s->reserved[1] = 0;
    frkmath::Identity(s->view);
    s->outputEnabled = 0;
    std::memset(s->outputBuffers, 0, sizeof s->outputBuffers);
    s->outputWrite = nullptr;
    s->outputCount = s->outputIndex = 0;
    s->outputMemory = nullptr;
    s->outputCurrent = nullptr;
    s->outputEmitters = s->outputParticles = 0;
}

uint32_t WorkerBody(void* parameter) {
    auto* pool = static_cast<FrkPool*>(parameter);
    FrkWorker* w = pool->worker;
    const WorkerHooks& h = frkConfig().hooks;
    // The stop request is read only after the go event, which orders it after StopWorker's
    // write; a read before the wait would race with that write.
    for (;;) {
        h.wait(w->goEvent, -1);
        if (w->quit) break;
        frkPoolUpdateParticles(pool);
        w->done = 1;
        h.signal(w->doneEvent);
    }
    return 0;
}

int StartWorker(PSystem* s) {
    FrkPool* pool = s->particlePool;
    if (!pool) return -1;
    pool->worker = nullptr;
    const FrkConfig& cfg = frkConfig();
    if (!cfg.hooksPresent) return -1;
    const WorkerHooks& h = cfg.hooks;
    auto* w = static_cast<FrkWorker*>(std::calloc(1, sizeof(FrkWorker)));
    if (!w) return -1;
    w->parameter = cfg.workerParameter;
    w->doneEvent = h.createEvent(nullptr, 0, 0);
    w->goEvent = h.createEvent(nullptr, 0, 0);
    // A third event was always made; it is closed at once instead of kept for ever.
    if (void* spare = h.createEvent(nullptr, 0, 0)) h.closeHandle(spare);
    // This is set before createThread because the worker reads pool->worker through its parameter
    // as soon as it runs.
    pool->worker = w;
    w->thread = h.createThread(WorkerBody, pool, 1, &w->threadId);
    // Any failed handle undoes the whole start: whichever handles did open are closed and the pool
    // is left with no worker, so a later frkSystemSetWorker(s, 1) can try again.
    if (!w->thread || !w->doneEvent || !w->goEvent) {
        if (w->doneEvent) h.closeHandle(w->doneEvent);
        if (w->goEvent) h.closeHandle(w->goEvent);
        if (w->thread) h.closeHandle(w->thread);
        std::free(w);
        pool->worker = nullptr;
        return -1;
    }
    h.setThreadParameter(w->thread, w->parameter);
    h.startThread(w->thread);
    s->flags |= kFrkWorkerRunning;
    return 0;
}

void StopWorker(PSystem* s) {
    FrkPool* pool = s->particlePool;
    if (!pool || !pool->worker) return;
    FrkWorker* w = pool->worker;
    const WorkerHooks& h = frkConfig().hooks;
    // quit is written before the go signal, so the woken worker breaks out instead of updating.
    // Waiting on the thread handle means no worker is left to touch the handles or the block when
    // they are freed.
    w->quit = 1;
    h.signal(w->goEvent);
    h.wait(w->thread, -1);
    h.closeHandle(w->thread);
    h.closeHandle(w->doneEvent);
    h.closeHandle(w->goEvent);
    std::free(w);
    pool->worker = nullptr;
    s->flags &= ~kFrkWorkerRunning;
}

bool HasLive(const PSystem* s) { return s->particlePool && s->particlePool->inUse > 0; }

}  // namespace

int frkSystemCreateIn(PSystem** out, const char* name, int32_t maxParticles, FrkContext* c) {
    if (!out) return -1;
    *out = nullptr;
    if (!c || maxParticles < 0) return -1;
    auto* s = static_cast<PSystem*>(frkPoolAlloc(c->systemPool));
    if (!s) return -1;
    std::memset(s, 0, sizeof *s);
    auto fail = [&] {
        frkLLDestroy(&s->emitters);
        frkLLDestroy(&s->effects);
        frkPoolFree(s);
        return -1;
    };
    // Only the emitter list gets a destroy callback, so destroying it releases the emitters, while
    // the effect list's instances survive.
    if (frkLLCreateIn(&s->emitters, name, ReleaseListedEmitter, c->listPool, c->nodePool) < 0) return fail();
    if (frkLLCreateIn(&s->effects, name, nullptr, c->listPool, c->nodePool) < 0) return fail();
    // A system of 0 particles has no pool: its emitters spawn from pools of their own.
    if (maxParticles > 0 && frkPoolCreateIn(&s->particlePool, name, maxParticles, sizeof(Particle), &c->arena) < 0)
        return fail();
    Reset(s);
    s->maxParticles = maxParticles;
    s->context = c;
    *out = s;
    return 0;
}

int frkSystemCreate(PSystem** out, const char* name, int32_t maxParticles) {
    return frkSystemCreateIn(out, name, maxParticles, frkGetContext());
}

void frkSystemRelease(PSystem** system) {
    if (!system || !*system) return;
    PSystem* s = *system;
    StopWorker(s);
    frkLLDestroy(&s->emitters);
    // Instances are not destroyed, only told they are out of the system.
    if (s->effects)
        for (FrkLink* l = s->effects->head; l; l = l->next) {
            auto* inst = static_cast<EffectInstance*>(frkLLAsNode(l)->data);
            if (inst) {
                inst->systemNode = nullptr;
                inst->system = nullptr;
            }
        }
    frkLLDestroy(&s->effects);
    frkPoolDestroy(&s->particlePool);
    frkArenaFree(s->outputMemory);
    s->outputMemory = nullptr;
    frkPoolFree(s);
    *system = nullptr;
}

void frkSystemEmissionPass(PSystem* s, float dt) {
    for (FrkLink* l = s->emitters->head; l;) {
        // next is taken before the emitter is touched, so the walk goes on even if starting or
        // preparing the emitter unlinks its node.
        FrkLink* next = l->next;
        auto* e = static_cast<PEmitter*>(frkLLAsNode(l)->data);
        l = next;
        if (!e || !(e->flags & kFrkEmitterActive)) continue;
        // The delay counts down by dt, and the emitter starts in the step that takes it to 0 or
        // below; e.g. 0.05 with dt 0.033 leaves 0.017 and waits, then starts and is prepared in
        // the next step.
        if (e->flags & kFrkEmitterDelayed) {
            e->startDelay -= dt;
            if (e->startDelay > 0) continue;
            e->flags &= ~kFrkEmitterDelayed;
            frkEmitterStart(e);
        }
        frkEmitterPrepare(e, dt);
    }
}

void frkSystemParticlePass(PSystem* s) {
    if (s->particlePool) {
        // A system pool is updated only when it has live particles, and the emitters' own pools
        // are then never looked at.
        if (HasLive(s)) frkPoolUpdateParticles(s->particlePool);
        return;
    }
    // Without a system pool every emitter's particles live in a pool of its own.
    for (FrkLink* l = s->emitters->head; l; l = l->next) {
        auto* e = static_cast<PEmitter*>(frkLLAsNode(l)->data);
        if (e && e->ownPool && e->ownPool->inUse > 0) frkPoolUpdateParticles(e->ownPool);
    }
}

void frkSystemStep(PSystem* s, float dt) {
    if (!s) return;
    frkSystemEmissionPass(s, dt);
    frkSystemParticlePass(s);
    frkSystemPostPass(s, dt);
}

void frkSystemStepBegin(PSystem* s, float dt) {
    if (!s) return;
    frkSystemEmissionPass(s, dt);
    // The worker is found through the system pool, so a system without a pool always runs the
    // particle pass here, inline.
    FrkWorker* w = s->particlePool ? s->particlePool->worker : nullptr;
    if (!w) {
        frkSystemParticlePass(s);
        return;
    }
    // With a worker, only the go signal is sent here; the update runs on the worker's thread until
    // frkSystemStepEnd waits for it.
    if (HasLive(s)) frkWorkerSignal(s->particlePool);
}

void frkSystemStepEnd(PSystem* s, float dt) {
    if (!s) return;
    FrkWorker* w = s->particlePool ? s->particlePool->worker : nullptr;
    if (w && HasLive(s)) frkWorkerWait(s->particlePool);
    frkSystemPostPass(s, dt);
}

void frkWorkerSignal(FrkPool* pool) {
    if (!pool || !pool->worker) return;
    pool->worker->done = 0;
    frkConfig().hooks.signal(pool->worker->goEvent);
}

void frkWorkerWait(FrkPool* pool) {
    if (!pool || !pool->worker) return;
    frkConfig().hooks.wait(pool->worker->doneEvent, -1);
}

int frkSystemSetWorker(PSystem* s, int32_t on) {
    if (!s) return -1;
    // Answers -1 for a request for the state already in force or for a value other than 0 or 1;
    // stopping answers 0.
    const bool running = s->particlePool && s->particlePool->worker;
    if (on == 1 && !running) return StartWorker(s);
    if (on == 0 && running) {
        StopWorker(s);
        return 0;
    }
    return -1;
}

int32_t frkSystemParticleCount(const PSystem* s) { return s && s->particlePool ? s->particlePool->inUse : -1; }
void frkSystemSetMaxParticles(PSystem* s, int32_t n) {
    if (s) s->maxParticles = n;
}
int32_t frkSystemGetMaxParticles(const PSystem* s) { return s ? s->maxParticles : -1; }

int frkSystemGetDeadParticles(const PSystem* s, Particle*** buffer, int32_t* count) {
    if (!s || !s->context) return -1;
    // The dead buffer belongs to the context, not to this system, and frkEmitterCollect refills it
    // for each emitter it runs on.
    if (buffer) *buffer = s->context->deadBuffer;
    if (count) *count = s->context->deadCount;
    return 0;
}

frkLLNode* frkEmitterAttach(PSystem* s, PEmitter* e) {
    if (!s || !e) return nullptr;
    // Attaching twice would leave a second node naming the emitter after its release.
    if (e->systemNode) return e->systemNode;
    frkLLNode* n = frkLLAdd(s->emitters, "LocEmitter", e, kFrkInsertFront);
    if (!n) return nullptr;
    e->systemNode = n;
    e->system = s;
    return n;
}

PEmitter* frkEmitterDetach(PSystem* s, PEmitter* e) {
    if (!e || !e->systemNode) return nullptr;
    // The emitter's own system is preferred over the argument, so the node is unlinked from the
    // list that holds it.
    PSystem* owner = e->system ? e->system : s;
    if (!owner) return nullptr;
    frkLLUnlink(owner->emitters, e->systemNode);
    frkPoolFree(e->systemNode);
    e->systemNode = nullptr;
    e->system = nullptr;
    return e;
}
