/*
 * Checks the runtime around the particle engine: the figures its configuration produces, start-up
 * and shutdown of contexts, system creation limits, per-emitter particle pools, user slots, a
 * worker thread run through host hooks, and pool exhaustion. The configuration is global state, so
 * tests that change it call frkResetConfig at both ends. Those that start their own context shut
 * it down before resetting. A context becomes current at start-up. Calls without an explicit
 * context, such as frkSystemCreate and frkTotalParticleCount, act on the current one until
 * frkSetContext changes it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>

#include "engine/particles/EffectInstance.h"
#include "engine/particles/EmitterAnimator.h"
#include "engine/particles/FrkPool.h"
#include "engine/particles/FrkTestSupport.h"
#include "platform/sync/Sync.h"

namespace {

using namespace frktest;

TEST(FrkRuntime, EngineConfigurationFigures) {
    frkResetConfig();
    frkSetAlignment(32);
    int64_t reserve = 0, budget = 0;
    // The hint of 256 emitters comes back as 640, 2.5 times as many. The reserve and output
    // figures below depend on the alignment of 32 set above.
    frkMemoryBudget(1, 256, 16384, 64, 256, &budget);
    EXPECT_EQ(frkConfig().emitters, 640);
    ASSERT_EQ(frkReserveBudget(0, 256, 16384, &reserve), 0);
    EXPECT_EQ(reserve, 3737664);
    frkMemoryBudget(1, 640, 16384, 64, 256, nullptr);
    EXPECT_EQ(frkConfig().emitters, 1600) << "each call multiplies the hint it is given";
    int64_t out = 0;
    frkOutputBudget(10, &out);
    EXPECT_EQ(frkConfig().outputTerm, 64);
    EXPECT_EQ(out, 64 * 3104 + 64 * 160 + 3 * 32) << "R() at alignment 32";
    frkResetConfig();
}

TEST(FrkRuntime, StartUpFailuresLeaveNoLibrary) {
    frkResetConfig();
    std::vector<uint64_t> small(64);
    // A block of 512 bytes fails start-up, as does a size of 4; neither failure leaves a current
    // context behind.
    EXPECT_EQ(frkStartup(small.data(), int64_t(small.size() * 8)), -1);
    EXPECT_EQ(frkGetContext(), nullptr);
    PSystem* s = nullptr;
    EXPECT_EQ(frkSystemCreate(&s, "x", 10), -1);
    EXPECT_EQ(frkStartup(small.data(), 4), -1);
    EXPECT_EQ(frkGetContext(), nullptr);
}

TEST(FrkRuntime, SelfAllocatedStartUpAndTwoContextsSideBySide) {
    frkResetConfig();
    // 8 emitters become 20. Start-up runs the budget again on that figure, which gives the 50
    // checked below.
    frkMemoryBudget(1, 8, 100, 4, 4, nullptr);  // capacity 20
    ASSERT_EQ(frkStartup(nullptr, 0), 0);
    FrkContext* first = frkGetContext();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->hostBlock, 0);
    EXPECT_EQ(first->emitterCapacity, 50) << "the start-up's own budget call multiplied the capacity again";
    uint32_t header = 0;
    // The context is the first block carved from the arena, and that block's header word has its
    // top bit set.
    std::memcpy(&header, first->arena.start, 4);
    EXPECT_TRUE(header & 0x80000000u);
    EXPECT_LT(reinterpret_cast<uint8_t*>(first) - first->arena.start, 32) << "the context is the first block";
    PSystem* a = nullptr;
    ASSERT_EQ(frkSystemCreate(&a, "A", 100), 0);

    std::vector<uint64_t> block(1 << 17);
    frkMemoryBudget(2, 8, 100, 4, 4, nullptr);
    // A second start-up with a caller's block of 1 MiB becomes the current context, and hostBlock
    // records that the memory came from the caller.
    ASSERT_EQ(frkStartup(block.data(), int64_t(block.size() * 8)), 0);
    FrkContext* second = frkGetContext();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->hostBlock, 1);
    PSystem* b = nullptr;
    ASSERT_EQ(frkSystemCreate(&b, "B", 50), 0);
    EXPECT_EQ(b->context, second);

    // Each context's systems, pools and arena are its own.
    EmitterDef d = PointDef(0);
    d.burstCount = 5;
    PEmitter* eb = Play(b, &d, "in second");
    frkSystemStep(b, 0.1f);
    // Only the current context's particles are counted, so the count reads 5 here and 0 after
    // switching to the first context.
    EXPECT_EQ(frkTotalParticleCount(), 5);
    frkSetContext(first);
    EXPECT_EQ(frkTotalParticleCount(), 0);
    PEmitter* ea = Play(a, &d, "in first");
    frkSystemStep(a, 0.1f);
    EXPECT_EQ(frkSystemParticleCount(a), 5);
    PSystem* c = nullptr;
    // Creates in the named context regardless of which one is current.
    ASSERT_EQ(frkSystemCreateIn(&c, "C", 10, second), 0);
    EXPECT_EQ(c->context, second);
    frkSystemRelease(&c);
    frkSystemRelease(&a);
    // Shutting down the current context leaves none current, so the second context must be set
    // again before its system can be released.
    frkShutdown();
    EXPECT_EQ(frkGetContext(), nullptr);
    frkSetContext(second);
    frkSystemRelease(&b);
    frkShutdown();
    (void)ea;
    (void)eb;
    frkResetConfig();
}

TEST(FrkRuntime, SystemsParticleCountsAndRelease) {
    Library lib;
    ASSERT_TRUE(lib.Ok());
    PSystem* other = nullptr;
    // A negative particle maximum is refused, and the output pointer stays null.
    EXPECT_EQ(frkSystemCreate(&other, "neg", -1), -1);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(frkSystemCreate(&other, "second", 10), -1) << "the engine's configuration budgets one system";

    PSystem*& s = lib.SystemSlot();
    EXPECT_EQ(frkSystemParticleCount(s), 0);
    EXPECT_EQ(frkSystemGetMaxParticles(s), 16384);
    FrkContext* c = lib.Context();
    const int32_t listsBefore = frkPoolInUse(c->listPool);
    const int32_t nodesBefore = frkPoolInUse(c->nodePool);

    // Three emitters asking for 10000 a step get 1024 each: the system never passes 16384.
    EmitterDef d = PointDef(100000);
    for (int i = 0; i < 3; ++i) ASSERT_NE(Play(s, &d), nullptr);
    frkSystemStep(s, 0.1f);
    EXPECT_EQ(frkSystemParticleCount(s), 3 * 1024);
    for (int i = 0; i < 6; ++i) frkSystemStep(s, 0.1f);
    EXPECT_EQ(frkSystemParticleCount(s), 16384);
    EXPECT_EQ(frkTotalParticleCount(), 16384);

    // Release takes the emitters with it. The list pool drops two below its use before the
    // emitters were played, while node use goes back to that level.
    frkSystemRelease(&s);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(frkPoolInUse(c->emitterPool), 0);
    EXPECT_EQ(frkPoolInUse(c->systemPool), 0);
    EXPECT_EQ(frkPoolInUse(c->listPool), listsBefore - 2);
    EXPECT_EQ(frkPoolInUse(c->nodePool), nodesBefore);

    ASSERT_EQ(frkSystemCreate(&s, "zero", 0), 0);
    EXPECT_EQ(frkSystemParticleCount(s), -1) << "no particle pool";
    frkSystemRelease(&s);
    // A released system's name can be used again.
    ASSERT_EQ(frkSystemCreate(&s, "ParticleSystem", 16384), 0) << "the same name again";
    EXPECT_EQ(frkSystemParticleCount(s), 0);
}

TEST(FrkRuntime, LocalParticlePools) {
    frkResetConfig();
    frkSetAlignment(32);
    frkMemoryBudget(1, 8, 1000, 4, 4, nullptr);
    // Must come before start-up. With a system maximum of 0, each emitter then gets a pool of its
    // own, sized by maxParticles.
    frkSetLocalParticlePools();
    ASSERT_EQ(frkStartup(nullptr, 0), 0);
    PSystem* s = nullptr;
    ASSERT_EQ(frkSystemCreate(&s, "local", 0), 0);
    EmitterDef d = PointDef(1000, 1);
    d.maxParticles = 50;
    PEmitter* e = Play(s, &d);
    ASSERT_NE(e->ownPool, nullptr);
    DrawLog().clear();
    // 1000 per second x 0.125 asks for 125, but the own pool of 50 caps it.
    frkSystemStep(s, 0.125f);
    EXPECT_EQ(frkEmitterParticleCount(e), 50);
    EXPECT_EQ(e->ownPool->inUse, 50);
    for (int i = 0; i < 3; ++i) frkSystemStep(s, 0.125f);
    EXPECT_FALSE(DrawLog().empty()) << "its particles are drawn";
    // The tail holds the oldest particle. It was 0 on its first step and has aged three steps of
    // 0.125 since.
    EXPECT_EQ(static_cast<Particle*>(e->particles->tail)->age, 0.375f) << "aged by the particle pass";
    for (int i = 0; i < 5; ++i) frkSystemStep(s, 0.125f);
    // Life is 1, so after nine steps the first batch reaches its life and every pool slot is free
    // again.
    EXPECT_EQ(frkEmitterParticleCount(e), 0) << "all died at 1 s";
    EXPECT_EQ(e->ownPool->inUse, 0);
    frkSystemStep(s, 0.125f);
    EXPECT_EQ(frkEmitterParticleCount(e), 50) << "and were replaced";
    // The system has no pool of its own, so its count reads -1.
    EXPECT_EQ(frkSystemParticleCount(s), -1);
    frkSystemRelease(&s);
    EXPECT_EQ(frkPoolInUse(frkGetContext()->emitterPool), 0);
    frkShutdown();
    frkResetConfig();
}

TEST(FrkRuntime, UserSlots) {
    frkResetConfig();
    // Slot indices run from 0 to 31; 32 and -1 are refused.
    EXPECT_EQ(frkSetUserSlot(7, 31), 0);
    EXPECT_EQ(frkGetUserSlot(31), 7);
    EXPECT_EQ(frkSetUserSlot(7, 32), -1);
    EXPECT_EQ(frkSetUserSlot(7, -1), -1);
    frkResetConfig();
}

// Hooks over the platform's threads and events, keeping count of what is open.
struct HookHandle {
    // One handle type serves both threads and events, and the thread flag decides what wait blocks
    // on.
    bool thread = false;
    std::unique_ptr<plat::Event> event;
    plat::Thread worker;
    FrkThreadEntry entry = nullptr;
    void* parameter = nullptr;
};
// Counts handles that were created and not yet closed; g_calls records the order in which the
// hooks were called.
std::atomic<int> g_open{0};
std::vector<std::string> g_calls;

WorkerHooks TestHooks() {
    WorkerHooks h{};
    // Starts the worker suspended when asked, so the engine's later startThread call is what
    // resumes it.
    h.createThread = [](FrkThreadEntry entry, void* parameter, int32_t suspended, uint32_t* id) -> void* {
        g_calls.push_back("createThread");
        auto* t = new HookHandle;
        t->thread = true;
        t->entry = entry;
        t->parameter = parameter;
        t->worker.Start([t] { return t->entry(t->parameter); }, suspended != 0);
        *id = 77;
        ++g_open;
        return t;
    };
    h.createEvent = [](void*, int32_t manual, int32_t initial) -> void* {
        g_calls.push_back("createEvent");
        auto* e = new HookHandle;
        e->event = std::make_unique<plat::Event>(manual != 0, initial != 0);
        ++g_open;
        return e;
    };
    // The timeout argument is ignored, so waits block until the thread ends or the event is set.
    h.wait = [](void* handle, int32_t) {
        auto* x = static_cast<HookHandle*>(handle);
        if (x->thread)
            x->worker.Wait();
        else
            x->event->Wait();
    };
    h.signal = [](void* handle) { static_cast<HookHandle*>(handle)->event->Set(); };
    h.setThreadParameter = [](void*, int32_t p) { g_calls.push_back("setThreadParameter " + std::to_string(p)); };
    h.startThread = [](void* t) {
        g_calls.push_back("startThread");
        static_cast<HookHandle*>(t)->worker.Resume();
    };
    h.closeHandle = [](void* handle) {
        g_calls.push_back("closeHandle");
        --g_open;
        delete static_cast<HookHandle*>(handle);
    };
    return h;
}

// What a step leaves behind, to compare two runs.
std::vector<float> Snapshot(PSystem* s) {
    std::vector<float> v;
    for (FrkLink* l = s->emitters->head; l; l = l->next) {
        auto* e = static_cast<PEmitter*>(frkLLAsNode(l)->data);
        for (FrkLink* p = e->particles->head; p; p = p->next) {
            auto* q = static_cast<Particle*>(p);
            v.insert(v.end(), {q->position[0], q->position[1], q->position[2], q->velocity[1], q->colour[0], q->size,
                               q->angle, q->age});
        }
    }
    return v;
}

TEST(FrkRuntime, WorkerStepMatchesThePlainStep) {
    auto run = [](bool threaded) {
        Library lib;
        PSystem* s = lib.System();
        if (threaded) {
            // Without hooks the worker cannot start. Once it runs, a second request is refused.
            EXPECT_EQ(frkSystemSetWorker(s, 1), -1) << "no hooks yet";
            // The 5 is passed through to the setThreadParameter hook, as the recorded call
            // sequence shows.
            frkSetWorkerHooks(5, TestHooks());
            g_calls.clear();
            EXPECT_EQ(frkSystemSetWorker(s, 1), 0);
            EXPECT_EQ(frkSystemSetWorker(s, 1), -1) << "already running";
            EXPECT_TRUE(s->flags & kFrkWorkerRunning);
            EXPECT_EQ(g_open.load(), 3) << "two events and the thread; the third event is closed at once";
        }
        // A cone of particles under gravity with spin and colour: no random draws in the pass.
        EmitterDef d = PointDef(200, 3);
        d.speedMin = 1;
        d.speedMax = 4;
        d.spread = 5;
        d.spin1 = 1;
        d.spin2 = 2;
        d.gravityFactor = -1;
        // The last colour's red is set to 0, so colour changes across each particle's life and is
        // compared as well.
        d.colour[3][0] = 0;
        // The same seed in both runs makes emission identical, so any difference must come from
        // the update pass.
        plat::CrtSrand(9);
        Play(s, &d);
        for (int i = 0; i < 40; ++i) {
            if (threaded) {
                // The threaded run splits every step into a begin and an end with the same dt; its
                // results must match the plain step float for float.
                frkSystemStepBegin(s, 0.05f);
                frkSystemStepEnd(s, 0.05f);
            } else {
                frkSystemStep(s, 0.05f);
            }
        }
        std::vector<float> snap = Snapshot(s);
        EXPECT_GT(snap.size(), 100u);
        frkSystemRelease(&lib.SystemSlot());
        return snap;
    };
    const std::vector<float> plain = run(false);
    // Clears any count left by the plain run, so the check below sees only the threaded run's
    // handles.
    g_open = 0;
    const std::vector<float> threaded = run(true);
    EXPECT_EQ(plain, threaded);
    EXPECT_EQ(g_open.load(), 0) << "the release stopped the worker and closed every handle";
    const std::vector<std::string> start = {"createEvent", "createEvent", "createEvent", "closeHandle", "createThread",
                                            "setThreadParameter 5", "startThread"};
    ASSERT_GE(g_calls.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(g_calls.begin(), g_calls.begin() + long(start.size())), start);
    frkResetConfig();
}

// An effect of many emitters, half of them keyed, for the budget test.
psb::Effect ManyEmitters(int n) {
    psb::Effect e;
    for (int i = 0; i < n; ++i) {
        psb::Section s = EmitterSection(("E" + std::to_string(i)).c_str(), PointDef(10, 1));
        // Odd-numbered emitters are keyed. Their two keys, 30 ticks apart at 30 ticks per second,
        // move the rate from 10 to 40 over one second.
        if (i % 2) {
            s.emitter.keyed = true;
            s.emitter.keys.flags = 0x800;
            s.emitter.keys.ticksPerSecond = 30;
            s.emitter.keys.keys = {psb::Key{0, PointDef(10, 1), {}, {}}, psb::Key{30, PointDef(40, 1), {}, {}}};
        }
        e.sections.push_back(s);
    }
    return e;
}

TEST(FrkRuntime, APoolRefusesBeforeTheArenaRunsOut) {
    Library lib;
    ASSERT_TRUE(lib.Ok());
    auto file = Relocate(ManyEmitters(64));
    ASSERT_TRUE(file);
    EffectDef* def = nullptr;
    ASSERT_EQ(frkEffectDefCreate(&def, file->file), 0);
    std::vector<EffectInstance*> made;
    bool refused = false;
    // Makes instances until creation fails, stepping after each so that particles and animators
    // are in use. The 1000 bounds the loop.
    while (!refused && made.size() < 1000) {
        EffectInstance* inst = nullptr;
        if (frkEffectInstance(&inst, "many", def, nullptr) < 0) {
            refused = true;
            break;
        }
        made.push_back(inst);
        frkEffectAttach(inst, lib.System());
        frkEffectRestart(inst);
        frkSystemStep(lib.System(), 0.1f);
    }
    ASSERT_TRUE(refused);
    FrkContext* c = lib.Context();
    // At least one of the emitter, node or list pools must be within 64 entries of its capacity;
    // 640 is the configured emitter count.
    EXPECT_TRUE(frkPoolInUse(c->emitterPool) > 640 - 64 || frkPoolInUse(c->nodePool) > c->nodePool->nodeCount - 64 ||
                frkPoolInUse(c->listPool) > c->listPool->nodeCount - 64)
        << frkPoolInUse(c->emitterPool) << " " << frkPoolInUse(c->nodePool) << " " << frkPoolInUse(c->listPool);
    EXPECT_GE(made.size(), 4u);
    // A pool ran out while the arena still has room for a whole instance and its animators.
    const int64_t oneInstance = sizeof(EffectInstance) + 32 * sizeof(EmitterAnimator) + 64 * 64;
    EXPECT_GT(frkArenaLargestFree(), oneInstance);
    for (auto* inst : made) frkEffectDestroy(&inst);
    frkEffectDefFree(&def);
}

}  // namespace
