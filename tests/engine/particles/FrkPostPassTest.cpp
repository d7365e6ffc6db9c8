/*
 * Checks the pass that follows each system step. It covers draw order with and without depth
 * sorts, auto-release and start delays, the batch callback, how many dead particles go per step,
 * the ring of output buffers, and the system properties. Drawing is observed through the test
 * support's DrawLog, which records each drawn particle with its emitter's name. Property 0 is the
 * view matrix. Property 1 picks descending order, and property 2 sets the sort mode through the
 * system's flag bits. Sorting uses depth in view space, so the sort tests first install an
 * identity view.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/particles/FrkMath.h"
#include "engine/particles/FrkPool.h"
#include "engine/particles/FrkTestSupport.h"

namespace {

using namespace frktest;

std::vector<std::string> DrawnNames() {
    std::vector<std::string> v;
    for (const Drawn& d : DrawLog()) v.push_back(d.emitter);
    return v;
}

// The mode goes in through property 2 and the descending switch through property 1. Both take a
// pointer to an int32.
void SetMode(PSystem* s, int32_t mode, int32_t descending) {
    frkSystemSetProperty(s, 2, &mode);
    frkSystemSetProperty(s, 1, &descending);
}

// Returns a single static matrix, so each call overwrites the last result; every caller passes it
// straight into Play.
float* At(float x, float y, float z) {
    static float m[16];
    frkmath::Identity(m);
    m[12] = x, m[13] = y, m[14] = z;
    return m;
}

TEST(FrkPostPass, UnsortedDrawsNewestFirst) {
    Library lib;
    EmitterDef d = PointDef(10);
    PEmitter* e = Play(lib.System(), &d);
    for (int i = 0; i < 3; ++i) frkSystemStep(lib.System(), 0.1f);
    DrawLog().clear();
    frkSystemStep(lib.System(), 0.1f);
    ASSERT_EQ(DrawLog().size(), 4u);
    for (size_t i = 1; i < DrawLog().size(); ++i)
        EXPECT_LT(DrawLog()[i - 1].particle->age, DrawLog()[i].particle->age) << "newest first";
    EXPECT_EQ(DrawLog()[0].particle, static_cast<Particle*>(e->particles->head));
}

int g_postSteps = 0;
// The callback takes the place of the emitter's post step, so it forwards the call to keep the
// normal behaviour while counting calls.
void CountingPostStep(PEmitter* e, float t) {
    ++g_postSteps;
    frkEmitterPostStep(e, t);
}

TEST(FrkPostPass, AutoReleaseAndDelay) {
    Library lib;
    PSystem* s = lib.System();
    EmitterDef quiet = PointDef(0);
    PEmitter* e = Play(s, &quiet);
    frkEmitterSetFlags(e, kFrkEmitterAutoRelease, 1);
    frkSystemStep(s, 0.1f);
    // The emitter is released after a single step although it never emitted, and its pool slot is
    // returned.
    EXPECT_EQ(s->emitters->count, 0) << "released though it emitted nothing";
    EXPECT_EQ(frkPoolInUse(lib.Context()->emitterPool), 0);

    EmitterDef late = PointDef(100);
    late.delayMin = late.delayMax = 1;
    e = nullptr;
    ASSERT_EQ(frkEmitterCreate(&e, "late", nullptr, &late), 0);
    frkEmitterSetCallback(e, kFrkCbPostStep, frkFn(CountingPostStep));
    frkEmitterAttach(s, e);
    frkEmitterRestart(e);
    g_postSteps = 0;
    // The delay is 1 s, so the first step of 0.5 neither runs the post step nor emits. The second
    // step reaches the delay and emits 100 per second x 0.5 = 50.
    frkSystemStep(s, 0.5f);
    EXPECT_EQ(g_postSteps, 0) << "waiting for its start delay";
    EXPECT_EQ(frkEmitterParticleCount(e), 0);
    frkSystemStep(s, 0.5f);
    EXPECT_EQ(g_postSteps, 1);
    EXPECT_EQ(frkEmitterParticleCount(e), 50);
}

TEST(FrkPostPass, EmitterDepthOrders) {
    Library lib;
    PSystem* s = lib.System();
    EmitterDef d = PointDef(0);
    d.burstCount = 1;
    // Three emitters; A and B at the same depth.
    PEmitter* a = Play(s, &d, "A", At(0, 0, 5));
    PEmitter* b = Play(s, &d, "B", At(1, 0, 5));
    Play(s, &d, "C", At(0, 0, 9));
    // A and B share depth 5, and the expected orders place the lower address first in both
    // directions, so ties are broken by address.
    const std::string low = a < b ? "A" : "B", high = a < b ? "B" : "A";
    float view[16];
    frkmath::Identity(view);
    frkSystemSetProperty(s, 0, view);
    struct Case {
        int32_t descending;
        std::vector<std::string> order;
    };
    const Case cases[] = {{0, {low, high, "C"}}, {1, {"C", low, high}}};
    for (const auto& c : cases) {
        SetMode(s, 1, c.descending);
        DrawLog().clear();
        frkSystemStep(s, 0.1f);
        EXPECT_EQ(DrawnNames(), c.order) << "descending " << c.descending;
    }
    // With the identity view, the emitter's depth is its z translation.
    EXPECT_EQ(a->depth, 5.0f);
}

std::vector<std::pair<std::string, int>> g_batches;
void RecordBatch(PEmitter* e, int32_t end) { g_batches.push_back({e->name, end}); }

TEST(FrkPostPass, ParticleSortsAndBatches) {
    Library lib;
    PSystem* s = lib.System();
    EmitterDef d = PointDef(0);
    d.shapeWord = 0;  // a box 10 deep: particles at different depths
    d.shapeExtent[0] = d.shapeExtent[1] = d.shapeExtent[2] = 10;
    d.burstCount = 6;
    // The box shape draws random positions, so the seed fixes them for every run.
    plat::CrtSrand(3);
    PEmitter* x = Play(s, &d, "X");
    PEmitter* y = Play(s, &d, "Y", At(0, 0, 3));
    EmitterDef ribbon = d;
    // Bits from 8 upward of shapeWord hold the render kind. Kind 2 is drawn in list order even
    // when sorting is on.
    ribbon.shapeWord |= 2 << 8;  // render kind 2: never sorted
    PEmitter* r = Play(s, &ribbon, "R");
    frkEmitterSetCallback(x, kFrkCbBatch, frkFn(RecordBatch));
    frkEmitterSetCallback(y, kFrkCbBatch, frkFn(RecordBatch));
    float view[16];
    frkmath::Identity(view);
    frkSystemSetProperty(s, 0, view);

    auto depthsOf = [](const std::string& name) {
        std::vector<float> v;
        for (const Drawn& d : DrawLog())
            if (d.emitter == name) v.push_back(d.position[2]);
        return v;
    };
    auto listOrder = [](PEmitter* e) {
        std::vector<float> v;
        for (FrkLink* l = e->particles->head; l; l = l->next) v.push_back(static_cast<Particle*>(l)->position[2]);
        return v;
    };
    for (int32_t desc : {0, 1}) {
        SetMode(s, 2, desc);  // each emitter's particles
        DrawLog().clear();
        frkSystemStep(s, 0.01f);
        for (const char* n : {"X", "Y"}) {
            std::vector<float> z = depthsOf(n);
            ASSERT_EQ(z.size(), 6u);
            EXPECT_TRUE(desc ? std::is_sorted(z.rbegin(), z.rend()) : std::is_sorted(z.begin(), z.end())) << n << desc;
        }
        EXPECT_EQ(depthsOf("R"), listOrder(r)) << "render kind 2 in list order";
        // Each particle's depth field is only used during the sort and is back at 0 once drawing
        // ends.
        for (const Drawn& dr : DrawLog()) EXPECT_EQ(dr.particle->depth, 0.0f) << "depth cleared after the sort";
    }
    // Mode 4 sorts the particles of X and Y as a single list, ascending, while R keeps its list
    // order. The batch callback sees end 0 for each call except the last, which gets 1.
    SetMode(s, 4, 0);  // all emitters' particles together
    DrawLog().clear();
    g_batches.clear();
    frkSystemStep(s, 0.01f);
    std::vector<float> all;
    for (const Drawn& dr : DrawLog())
        if (dr.emitter != "R") all.push_back(dr.position[2]);
    ASSERT_EQ(all.size(), 12u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    ASSERT_GE(g_batches.size(), 2u);
    EXPECT_EQ(g_batches.back().second, 1) << "the batch ends once, after the last particle";
    for (size_t i = 0; i + 1 < g_batches.size(); ++i) EXPECT_EQ(g_batches[i].second, 0);

    // A NaN depth sorts last and breaks nothing.
    static_cast<Particle*>(x->particles->head)->position[2] = NAN;
    SetMode(s, 2, 0);
    DrawLog().clear();
    frkSystemStep(s, 0.01f);
    std::vector<float> z = depthsOf("X");
    ASSERT_EQ(z.size(), 6u);
    EXPECT_TRUE(std::isnan(z.back()));
    EXPECT_TRUE(std::is_sorted(z.begin(), z.end() - 1));
}

TEST(FrkPostPass, ManyDyingAtOnce) {
    Library lib;
    PSystem* s = lib.System();
    EmitterDef d = PointDef(1000 * 10, 1);
    PEmitter* e = Play(s, &d);
    // A rate of 10000 per second gives 1000 particles for each 0.1 s step, so ten steps fill the
    // list with ages from 0 to 0.9.
    for (int i = 0; i < 10; ++i) frkSystemStep(s, 0.1f);  // 1000 a step, all aged 0 to 0.9
    // The emitter reads this definition, so the change stops emission during the dying steps
    // below; otherwise each 0.001 s step would add 10 new particles.
    d.emissionRate = 0;
    ASSERT_EQ(frkEmitterParticleCount(e), 10000);
    for (FrkLink* l = e->particles->head; l; l = l->next) static_cast<Particle*>(l)->age = 5;
    frkSystemStep(s, 0.001f);
    // A single step frees at most 8192 dead particles. The other 1808 go on the next step.
    EXPECT_EQ(frkEmitterParticleCount(e), 10000 - 8192);
    frkSystemStep(s, 0.001f);
    EXPECT_EQ(frkEmitterParticleCount(e), 0);
}

TEST(FrkPostPass, OutputRing) {
    Library lib;
    PSystem* s = lib.System();
    EmitterDef d = PointDef(0);
    d.burstCount = 3;
    d.colourMultiplier[0] = 0.5f;
    d.dimension[0] = 2;
    d.rotationOffset[2] = 90;
    AssetRef frames[2] = {};
    frames[0].rect[2] = 0.25f;
    frames[0].handle = &frames[1];
    d.frames = d.currentFrame = frames;
    d.frameCount = 2;
    // Render code 3, in the same bits as the render kind, is copied into each emitter record.
    d.shapeWord |= 3 << 8;
    PEmitter* a = Play(s, &d, "A", At(1, 2, 3));
    PEmitter* b = Play(s, &d, "B");
    // Three buffers are allocated by the library, each holding 2 emitter records and 5 particle
    // records, and linked into a ring. Step n writes buffer n % 3.
    FrkOutputHeader* first = frkSystemSetOutput(s, 3, nullptr, 2, 5);
    ASSERT_NE(first, nullptr);
    FrkOutputHeader* ring[3] = {first, first->next, first->next->next};
    EXPECT_EQ(ring[2]->next, first);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ring[i]->index, i);
        EXPECT_EQ(ring[i]->system, s);
        EXPECT_EQ(ring[i]->emitterCapacity, 2);
        EXPECT_EQ(ring[i]->particleCapacity, 5);
        EXPECT_EQ(frkOutputFirstWord(ring[i]), 0u);
    }
    for (int step = 0; step < 4; ++step) {
        frkSystemStep(s, 0.01f);
        FrkOutputHeader* h = ring[step % 3];
        ASSERT_EQ(h->emitters, 2) << step;
        // The emitters in list order (B was attached last, so it is first), particles in theirs;
        // the second emitter gets only the 2 records left of the 5.
        FrkOutputEmitter* rec = frkOutputFirst(h);
        for (PEmitter* e : {b, a}) {
            EXPECT_EQ(rec->flags, d.flags);
            EXPECT_EQ(rec->blendMode, d.blendMode);
            EXPECT_EQ(rec->frames, frames);
            EXPECT_EQ(rec->renderCode, 3u);
            EXPECT_EQ(rec->world[12], e->world[12]);
            const int32_t expect = e == b ? 3 : 2;
            ASSERT_EQ(rec->particles, expect);
            // Particle records follow their emitter record directly, and the next emitter record
            // follows the last particle record. The colour is multiplied by colourMultiplier, the
            // size by dimension, and the rotation offset goes from degrees to radians before the
            // angle is added. Frame 0's rect and handle are copied in, and velocity[3] carries
            // hold.
            auto* out = static_cast<FrkOutputParticle*>(frkOutputAfterEmitter(rec));
            Particle* p = static_cast<Particle*>(e->particles->head);
            for (int32_t i = 0; i < expect; ++i, p = static_cast<Particle*>(p->next)) {
                EXPECT_EQ(out->position[1], p->position[1]);
                EXPECT_EQ(out->colour[0], p->colour[0] * 0.5f);
                EXPECT_EQ(out->rect[2], 0.25f);
                EXPECT_EQ(out->handle, &frames[1]);
                EXPECT_EQ(out->size[0], 2 * p->size);
                EXPECT_FLOAT_EQ(out->rotation[2], 90 * 0.017453292f + p->angle);
                EXPECT_EQ(out->velocity[3], p->hold);
                EXPECT_EQ(out->extra, p->extra);
                out = static_cast<FrkOutputParticle*>(frkOutputAfterParticle(out));
            }
            rec = reinterpret_cast<FrkOutputEmitter*>(out);
        }
        EXPECT_LE(reinterpret_cast<uint8_t*>(rec) - reinterpret_cast<uint8_t*>(h), frkOutputBufferSize(2, 5));
    }
    // A third emitter finds the buffers full: nothing past their capacities.
    Play(s, &d, "C");
    frkSystemStep(s, 0.01f);
    EXPECT_EQ(ring[1]->emitters, 2);

    // Buffers of the caller's.
    std::vector<uint64_t> mine(size_t(frkOutputBufferSize(4, 20)) / 8 + 1);
    void* bufs[4] = {mine.data(), nullptr, nullptr, nullptr};
    // A count of 9 is cut to 4, and a null among those 4 fails the whole call with no header
    // returned. A count of 1 uses bufs[0] alone.
    EXPECT_EQ(frkSystemSetOutput(s, 9, bufs, 4, 20), nullptr) << "cut to 4 buffers, and one is missing";
    ASSERT_EQ(frkSystemSetOutput(s, 1, bufs, 4, 20), static_cast<FrkOutputHeader*>(bufs[0]));
    frkSystemStep(s, 0.01f);
    EXPECT_EQ(static_cast<FrkOutputHeader*>(bufs[0])->emitters, 3);
}

TEST(FrkPostPass, Properties) {
    Library lib;
    PSystem* s = lib.System();
    float view[16];
    frkmath::Identity(view);
    view[14] = 7;
    EXPECT_EQ(frkSystemSetProperty(s, 0, view), 0);
    // Setting a view matrix turns on depth from the view. A null view turns it off and leaves a
    // zeroed matrix behind.
    EXPECT_TRUE(s->flags & kFrkDepthFromView);
    float back[16];
    EXPECT_EQ(frkSystemGetProperty(s, 0, back), 0);
    EXPECT_EQ(back[14], 7.0f);
    frkSystemSetProperty(s, 0, nullptr);
    EXPECT_FALSE(s->flags & kFrkDepthFromView);
    EXPECT_EQ(s->view[14], 0.0f);
    struct Mode {
        int32_t mode;
        uint32_t before, after;
    };
    // Traced from the table: mode 0 clears 0x19. Mode 1 sets 0x01, clears 0x10 and leaves 0x08.
    // Modes 2 and 3 set 0x09 and clear 0x10. Mode 4 sets 0x10 and clears 0x09. Mode 5 leaves the
    // flags as they were.
    const Mode modes[] = {
        {0, 0x19, 0x00}, {1, 0x10, 0x01}, {2, 0x11, 0x09}, {3, 0x10, 0x09},
        {4, 0x09, 0x10}, {5, 0x09, 0x09}, {1, 0x08, 0x09},
    };
    for (const auto& m : modes) {
        s->flags = m.before;
        frkSystemSetProperty(s, 2, &m.mode);
        uint32_t got = 0;
        frkSystemGetProperty(s, 2, &got);
        EXPECT_EQ(got, m.after) << m.mode;
    }
    s->flags = 0x19;
    frkSystemSetProperty(s, 2, nullptr);
    EXPECT_EQ(s->flags & 0x19, 0u) << "a null mode is mode 0";
    // Property 3 is not handled, so the call returns -1.
    EXPECT_EQ(frkSystemSetProperty(s, 3, nullptr), -1);
}

}  // namespace
