/*
 * Checks how particle emitters spawn, count and step by rebuilding the expected results
 * independently. Most spawn tests seed the platform C runtime generator with plat::CrtSrand and
 * replay the same seed in an Rng, skipping the start-delay draw first. They then redo every draw
 * in the library's order and compare positions, velocities, spins and sizes with the live
 * particles, collected from the emitter's list by Particles. The other tests step a system with
 * fixed time steps and compare live counts per step (LiveCounts), or check limits, fades, prewarm,
 * flush, scaling and the values and callbacks set at creation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/particles/FrkMath.h"
#include "engine/particles/FrkPool.h"
#include "engine/particles/FrkTestSupport.h"

namespace {

using namespace frktest;

// Walks the emitter's linked particle list from head through next and casts each link to Particle.
// The result is in list order, newest first, so callers reverse it or index from the back to get
// spawn order.
std::vector<Particle*> Particles(PEmitter* e) {
    std::vector<Particle*> v;
    for (FrkLink* l = e->particles->head; l; l = l->next) v.push_back(static_cast<Particle*>(l));
    return v;
}

// Scales a 3-vector to unit length in place; the l > 0 guard leaves a zero vector at zero instead
// of dividing by zero.
void Normalised(float* v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0)
        for (int i = 0; i < 3; ++i) v[i] /= l;
}

// The cone direction: phi' first, then rho.
void Cone(Rng& r, float spread, float* d) {
    // The draw order matters because the library consumes the same sequence. rho grows with
    // spread, so spread 0 gives d = (0, 10, 0), normalised to (0, 1, 0): straight up. Example:
    // spread 5 and a draw of 50 give rho = 50 * 5 * 0.01 = 2.5.
    const float phi = float(r.Next() % 100) * 0.06283186f;
    const float rho = float(r.Next() % 100) * spread * 0.01f;
    d[0] = rho * std::cos(phi);
    d[1] = 10;
    d[2] = rho * std::sin(phi);
    Normalised(d);
}

// Where each shape puts one particle, drawing in the library's documented order: the f
// values, then phi, then theta, then the cone direction.
void ExpectedShape(int kind, Rng& r, const float* u, float spread, float* p, float* d) {
    // All these lambdas share r, so every call advances the sequence. Each init-declarator in a
    // declaration such as f1 = f(), f2 = f() is sequenced in order, which keeps the draws in the
    // order the library uses.
    auto f = [&] { return r.Unit(); };
    auto phiOf = [&] { return float(r.Next() % 100) * 0.06283186f; };
    auto thetaOf = [&] { return float(r.Next() % 100) * 0.03141593f; };
    // The direction is the position's own unit vector, copying three floats; a particle left at
    // the origin keeps a zero direction.
    auto outward = [&] {
        std::memcpy(d, p, 12);
        Normalised(d);
    };
    // The radius shrinks linearly from full at h = 0 to zero at h = height; with a0 = 2, height 30
    // and h = 15, x is 1 * cos(phi). A height within 0.0001 of zero puts the particle on the axis,
    // which the flat-cone test relies on.
    auto cone = [&](float a0, float height, float a2, float h, float phi) {
        if (std::fabs(height) > 0.0001f) {
            p[0] = (a0 - h / height * a0) * std::cos(phi);
            p[1] = h;
            p[2] = (a2 - h / height * a2) * std::sin(phi);
        } else {
            p[0] = 0, p[1] = h, p[2] = 0;
        }
    };
    // Zeroing both outputs means kinds without a case draw nothing and expect the origin with zero
    // velocity.
    p[0] = p[1] = p[2] = d[0] = d[1] = d[2] = 0;
    switch (kind) {
    // Box kinds: each coordinate is f * extent - extent / 2, so u[0] = 2 gives x in [-1, 1). y
    // takes f3 with u[2] and z takes f2 with u[1], so y and z use swapped extents.
    case 0:
    case 4: {
        const float f1 = f(), f2 = f(), f3 = f();
        p[0] = f1 * u[0] - 0.5f * u[0];
        p[1] = f3 * u[2] - 0.5f * u[2];
        p[2] = f2 * u[1] - 0.5f * u[1];
        Cone(r, spread, d);
        break;
    }
    // A point on an ellipsoid's surface from phi then theta, with no f draws; as with the box, y
    // scales by u[2] and z by u[1].
    case 1: {
        const float phi = phiOf(), theta = thetaOf();
        p[0] = std::cos(theta) * std::sin(phi) * u[0];
        p[1] = std::cos(phi) * u[2];
        p[2] = std::sin(theta) * std::sin(phi) * u[1];
        outward();
        break;
    }
    // A point on a cone of height u[1], at height h = f1 * u[1], with the cone's draws followed by
    // the spread direction.
    case 2: {
        const float f1 = f(), phi = phiOf();
        cone(u[0], u[1], u[2], f1 * u[1], phi);
        Cone(r, spread, d);
        break;
    }
    // A point on a cylinder wall of radii u[0] and u[2], at height f1 * u[1], facing away from the
    // axis.
    case 3: {
        const float f1 = f(), phi = phiOf();
        p[0] = std::cos(phi) * u[0];
        p[1] = f1 * u[1];
        p[2] = std::sin(phi) * u[2];
        outward();
        break;
    }
    // The ellipsoid of kind 1, with each axis scaled by its own f draw so points fill the volume
    // instead of lying on the surface.
    case 5: {
        const float f1 = f(), f2 = f(), f3 = f(), phi = phiOf(), theta = thetaOf();
        p[0] = std::cos(theta) * std::sin(phi) * f1 * u[0];
        p[1] = std::cos(phi) * f3 * u[2];
        p[2] = std::sin(theta) * std::sin(phi) * f2 * u[1];
        outward();
        break;
    }
    case 6: {
        const float f1 = f(), f2 = f(), f3 = f(), f4 = f(), phi = phiOf();
        // When f3 is 0 the height is 0.00001, below cone's 0.0001 threshold, so the particle lies
        // on the axis at h = f4 * height.
        const float height = f3 * u[1] + 0.00001f;
        cone(f1 * u[0], height, f2 * u[2], f4 * height, phi);
        Cone(r, spread, d);
        break;
    }
    // A filled cylinder: radii scaled by f1 and f2, and height f4 * f3 * u[1] from two draws.
    case 7: {
        const float f1 = f(), f2 = f(), f3 = f(), f4 = f(), phi = phiOf();
        p[0] = std::cos(phi) * f1 * u[0];
        p[1] = f4 * f3 * u[1];
        p[2] = std::sin(phi) * f2 * u[2];
        outward();
        break;
    }
    // Only the direction is drawn; the position stays at the origin.
    case 8: Cone(r, spread, d); break;
    case 10:
    case 11: {
        // Two angles come from u[1] and u[2], each scaled by a unit draw and the constant, and
        // u[0] is the radius. Kind 11 makes three more draws after the angles and scales each axis
        // by one of them.
        const float a = f() * u[1] * 0.017453292f, b = f() * u[2] * 0.017453292f;
        p[0] = std::cos(a) * std::sin(b) * u[0];
        p[1] = std::cos(b) * u[0];
        p[2] = std::sin(a) * std::sin(b) * u[0];
        if (kind == 11) {
            const float x = f(), y = f(), z = f();
            p[0] *= x, p[1] *= y, p[2] *= z;
        }
        outward();
        break;
    }
    default: break;
    }
}

// The tolerance is relative: for want = 30 it is 1e-5 * 31, about 3.1e-4, and near zero it is
// about 1e-5.
void ExpectNear3(const float* got, const float* want, const char* what, int kind) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f * (1 + std::fabs(want[i]))) << what << " kind " << kind << " [" << i << "]";
}

TEST(FrkSpawn, EveryShapeKindForOneParticle) {
    Library lib;
    // 12 and 255 take ExpectedShape's default, so the test expects those kinds to leave the
    // particle at the origin with zero velocity.
    for (int kind : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 255}) {
        EmitterDef d = PointDef(0);
        d.shapeWord = uint32_t(kind);
        // The three extents differ (2, 30, 4) so that a mix-up between axes shows in the
        // comparison; speed 1 makes the velocity equal the unit direction.
        d.shapeExtent[0] = 2, d.shapeExtent[1] = 30, d.shapeExtent[2] = 4;
        d.spread = 5;
        d.speedMin = d.speedMax = 1;
        d.burstCount = 1;
        // Each kind gets its own seed, and the library's generator and the replaying Rng share it.
        const uint32_t seed = 1000 + uint32_t(kind);
        plat::CrtSrand(seed);
        PEmitter* e = Play(lib.System(), &d);
        ASSERT_EQ(frkEmitterParticleCount(e), 1) << kind;
        Rng r(seed);
        r.Next();  // the restart's start delay
        const float u[3] = {2, 30, 4};
        float p[3], dir[3];
        ExpectedShape(kind, r, u, 5, p, dir);
        Particle* q = Particles(e)[0];
        ExpectNear3(q->position, p, "position", kind);
        ExpectNear3(q->velocity, dir, "velocity", kind);
        frkEmitterRelease(&e);
    }
}

// With spread 0 the cone direction is exactly (0, 1, 0), so speed 3 can be compared for exact
// equality.
TEST(FrkSpawn, PointStraightUpAndConeOnItsAxis) {
    Library lib;
    EmitterDef up = PointDef(0);
    up.spread = 0;
    up.speedMin = up.speedMax = 3;
    up.burstCount = 20;
    PEmitter* e = Play(lib.System(), &up);
    for (Particle* p : Particles(e)) {
        EXPECT_EQ(p->velocity[0], 0.0f);
        EXPECT_EQ(p->velocity[1], 3.0f);
        EXPECT_EQ(p->velocity[2], 0.0f);
    }
    EmitterDef flat = PointDef(0);
    flat.shapeWord = 2;
    // A cone with height 0 takes the on-axis branch, so all 50 particles keep x and z at exactly
    // 0.
    flat.shapeExtent[0] = 5, flat.shapeExtent[1] = 0, flat.shapeExtent[2] = 5;
    flat.burstCount = 50;
    PEmitter* f = Play(lib.System(), &flat);
    ASSERT_EQ(frkEmitterParticleCount(f), 50);
    for (Particle* p : Particles(f)) {
        EXPECT_EQ(p->position[0], 0.0f);
        EXPECT_EQ(p->position[2], 0.0f);
    }
}

// Checks the draw order after direction and speed: spin, life, sizes, then extra.
TEST(FrkSpawn, SpinSizeLifeAndExtraRules) {
    Library lib;
    struct Case {
        uint32_t flags;
        uint8_t bits;
    };
    // Expected results by case: {0, 0} gives a spin of random sign; flag 0x200000 always a
    // negative one; flag 0x400000 always a positive one. Bit 1 gives one size for all three
    // stages, and bit 2 gives a zero spin rate while the start angle still takes the drawn value.
    const Case cases[] = {{0, 0}, {0x200000, 0}, {0x400000, 0}, {0, 1}, {0, 2}};
    for (const auto& c : cases) {
        EmitterDef d = PointDef(0);
        d.spread = 0;
        d.flags |= c.flags;
        d.sizeSpinBits = c.bits;
        d.spin1 = 1, d.spin2 = 3;
        d.lifeMin = 2, d.lifeMax = 4;
        d.startSize1 = 1, d.startSize2 = 2, d.middleSize1 = 3, d.middleSize2 = 5, d.endSize1 = 7, d.endSize2 = 8;
        d.extra1 = 10, d.extra2 = 20;
        d.burstCount = 6;
        plat::CrtSrand(77);
        PEmitter* e = Play(lib.System(), &d);
        e->scale = 1;
        Rng r(77);
        r.Next();  // start delay
        std::vector<Particle*> got = Particles(e);
        ASSERT_EQ(got.size(), 6u);
        for (int i = 5; i >= 0; --i) {  // the newest is at the front
            Particle* p = got[size_t(i)];
            r.Next(), r.Next();  // cone direction
            r.Next();            // speed
            float spin;
            if (c.flags & 0x200000)
                spin = -1.0f - float(r.Next() % 100) * (3.0f - 1.0f) * 0.01f;
            else if (c.flags & 0x400000)
                spin = r.Range(1, 3);
            else {
                spin = r.Range(1, 3);
                // An even draw flips the sign, which costs one more draw than the other two cases.
                if (r.Next() % 2 == 0) spin = -spin;
            }
            EXPECT_EQ(p->angle, spin);
            EXPECT_EQ(p->spin, c.bits & 2 ? 0.0f : spin);
            EXPECT_EQ(p->life, r.Range(2, 4));
            // Bit 1 spends one draw on all three sizes; otherwise three draws give start, middle
            // and end in that order.
            if (c.bits & 1) {
                const float s = r.Range(1, 2);
                EXPECT_EQ(p->startSize, s);
                EXPECT_EQ(p->middleSize, s);
                EXPECT_EQ(p->endSize, s);
            } else {
                EXPECT_EQ(p->startSize, r.Range(1, 2));
                EXPECT_EQ(p->middleSize, r.Range(3, 5));
                EXPECT_EQ(p->endSize, r.Range(7, 8));
            }
            EXPECT_EQ(p->size, p->startSize);
            EXPECT_EQ(p->extra, r.Range(10, 20));
        }
        frkEmitterRelease(&e);
    }
}

// A pool of 100 caps a 5000-particle burst at 100.
TEST(FrkSpawn, LimitsPerStepAndPerSystem) {
    {
        Library lib(100);
        EmitterDef d = PointDef(0);
        d.burstCount = 5000;
        PEmitter* e = Play(lib.System(), &d);
        EXPECT_EQ(frkEmitterParticleCount(e), 100) << "100 free of 5000 asked";
    }
    Library lib;
    // The rate asks for 5000 particles in one 1/32 s step, but a single step spawns at most 1024.
    EmitterDef d = PointDef(5000 * 32);
    PEmitter* e = Play(lib.System(), &d);
    frkSystemStep(lib.System(), 1.0f / 32);
    EXPECT_EQ(frkEmitterParticleCount(e), 1024);
    EmitterDef dead = PointDef(0, 0);
    dead.burstCount = 10;
    PEmitter* z = Play(lib.System(), &dead);
    EXPECT_EQ(frkEmitterParticleCount(z), 0) << "a life of 0 dies at the first collect";
    // The emitter reads this definition when it runs (the prewarm test relies on that), yet
    // particles of life 0 still leave none alive after a step.
    dead.emissionRate = 100;
    frkSystemStep(lib.System(), 0.1f);
    EXPECT_EQ(frkEmitterParticleCount(z), 0);
}

// Path cases: bit 1 spreads around the path and bit 2 does not, bits 3 use a single sample, and a
// path with no samples leaves the position at zero.
TEST(FrkSpawn, PathSpawnRule) {
    Library lib;
    struct Case {
        uint32_t pathFlags;
        int samples;
    };
    const Case cases[] = {{1, 4}, {2, 4}, {3, 1}, {2, 0}};
    for (const auto& c : cases) {
        std::vector<float> samples, deltas;
        for (int i = 0; i < c.samples; ++i) {
            samples.insert(samples.end(), {float(i), float(i * i), 1.0f});
            // For i > 0, delta i is sample i minus sample i - 1: (1, 2i - 1, 0). Delta 0 holds
            // arbitrary values that only a one-sample path reads.
            deltas.insert(deltas.end(), {i ? 1.0f : 0.5f, i ? float(2 * i - 1) : 0.25f, 0.0f});
        }
        EmitterPath path{c.samples, 3, samples.data(), deltas.data(), {0, 0, 0}};
        EmitterDef d = PointDef(0);
        d.flags |= kFrkDefPathSpawn;
        d.pathFlags = c.pathFlags;
        d.path = &path;
        d.pathSpread1 = 0.5f, d.pathSpread2 = 1.5f;
        d.speedMin = 2, d.speedMax = 6;
        d.burstCount = 1;
        plat::CrtSrand(5);
        PEmitter* e = Play(lib.System(), &d);
        e->scale = 1;
        ASSERT_EQ(frkEmitterParticleCount(e), 1);
        Particle* p = Particles(e)[0];
        Rng r(5);
        r.Next();  // start delay
        float want[3] = {0, 0, 0}, dir[3] = {0, 0, 0};
        if (c.samples > 0) {
            const int n = c.samples;
            // The position is sample i plus t times delta j, where j is the next index clamped to
            // the last. Example: i = 1 and t = 0.5 give (1, 1, 1) + 0.5 * (1, 3, 0) = (1.5, 2.5,
            // 1).
            const int i = r.Next() % n;
            const int j = i + 1 < n ? i + 1 : i;
            const float t = r.Unit();
            const float* si = &samples[size_t(3 * i)];
            const float* dj = &deltas[size_t(3 * j)];
            float w[3] = {0, 0, 0};
            // Bit 1 adds an offset of radius 0.5 to 1.5 at angle theta, negated when int(rad *
            // 100) is even, and rotated using the components of delta j as angles.
            if (c.pathFlags & 1) {
                const float theta = float(r.Next() % 100) * 0.06282f;
                float rad = r.Range(0.5f, 1.5f);
                if (int(rad * 100) % 2 == 0) rad = -rad;
                const float a = dj[1], b = dj[2], cc = dj[0];
                const float vx = std::cos(theta) * rad, vy = std::sin(theta) * rad;
                w[0] = (std::sin(cc) * std::sin(a) - std::cos(cc) * std::sin(b) * std::cos(a)) * vx + std::cos(cc) * std::cos(b) * vy;
                w[1] = (std::sin(cc) * std::sin(b) * std::cos(a) + std::cos(cc) * std::sin(a)) * vx - std::sin(cc) * std::cos(b) * vy;
                w[2] = std::cos(b) * std::cos(a) * vx + std::sin(b) * vy;
            }
            for (int k = 0; k < 3; ++k) want[k] = dj[k] * t + si[k] + w[k];
            // A path spawn draws one more unit value for the vertical velocity before the speed
            // draw; only y is nonzero.
            dir[1] = r.Unit() * (6 - 2) + 0.1f * 2;
            // With one sample, Next() % 1 is always 0 and j clamps to 0.
            if (n == 1) {
                EXPECT_EQ(i, 0) << "one sample: sample 0 and delta 0";
            }
        }
        // The speed is drawn last even with no samples, where it scales a zero direction.
        const float speed = r.Range(2, 6);
        for (float& v : dir) v *= speed;
        ExpectNear3(p->position, want, "path position", int(c.pathFlags));
        ExpectNear3(p->velocity, dir, "path velocity", int(c.pathFlags));
        frkEmitterRelease(&e);
    }
}

// When the emitter moves 10 along x in one step, spawning is split into 10 groups placed along
// that movement. 25 gives groups of 25 / 10 = 2 (20 particles), 19 gives groups of 1, under 10
// spawns all at the current position, and emitter-space particles are not spread.
TEST(FrkSpawn, SpreadingAlongMovement) {
    Library lib;
    struct Case {
        int count;
        uint32_t defFlags;
        size_t spawned;
        bool spread;
    };
    const Case cases[] = {
        {25, 0, 20, true},                     // 10 groups of 2: five are lost, as stored effects look
        {19, 0, 10, true},                     // 10 groups of 1
        {9, 0, 9, false},                      // fewer than 10: once, at the current position
        {25, kFrkDefEmitterSpace, 25, false},  // particles in emitter space are not spread
    };
    for (const auto& c : cases) {
        EmitterDef d = PointDef(0);
        d.flags |= c.defFlags;
        d.spread = 0;
        PEmitter* e = Play(lib.System(), &d);
        // The two matrix calls in a row give a previous and a current placement 10 apart on x.
        frkEmitterSetMatrix(e, nullptr);
        float moved[16];
        frkmath::Identity(moved);
        moved[12] = 10;
        frkEmitterSetMatrix(e, moved);
        e->emitCount = c.count;
        frkEmitterSpawnSpread(e);
        std::vector<Particle*> got = Particles(e);
        ASSERT_EQ(got.size(), c.spawned) << c.count;
        EXPECT_EQ(e->world[12], 10.0f) << "the matrix is restored";
        EXPECT_EQ(e->emitCount, c.count);
        // The list is newest first; reversing it puts the groups in spawn order.
        std::reverse(got.begin(), got.end());
        for (size_t i = 0; i < got.size(); ++i) {
            // Particle i belongs to group i / (size / 10): with 20 particles, pairs sit at x = 0,
            // 1, ..., 9. Unspread particles all sit at x = 10.
            const float x = c.spread ? float(i / (got.size() / 10)) : 10.0f;
            EXPECT_NEAR(got[i]->position[0], x, 1e-5f) << c.count << " #" << i;
        }
        frkEmitterRelease(&e);
    }
}

// Steps the system steps times and records the emitter's live count after each step.
std::vector<int> LiveCounts(PSystem* s, PEmitter* e, int steps, float dt) {
    std::vector<int> v;
    for (int i = 0; i < steps; ++i) {
        frkSystemStep(s, dt);
        v.push_back(frkEmitterParticleCount(e));
    }
    return v;
}

// At 1/32 s a step, 16 per second asks for 0.5 per step and 48 for 1.5. The fraction carries over,
// giving 0, 1, 1, 2 and 1, 3, 4, 6.
TEST(FrkEmitter, RatesKeepTheirRemainderTheSystemsWay) {
    Library lib;
    EmitterDef sixteen = PointDef(16), fortyEight = PointDef(48);
    PEmitter* a = Play(lib.System(), &sixteen);
    PEmitter* b = Play(lib.System(), &fortyEight);
    std::vector<int> ca, cb;
    for (int i = 0; i < 8; ++i) {
        frkSystemStep(lib.System(), 0.03125f);
        ca.push_back(frkEmitterParticleCount(a));
        cb.push_back(frkEmitterParticleCount(b));
    }
    EXPECT_EQ(ca, (std::vector<int>{0, 1, 1, 2, 2, 3, 3, 4}));
    EXPECT_EQ(cb, (std::vector<int>{1, 3, 4, 6, 7, 9, 10, 12}));
}

TEST(FrkEmitter, BurstsCapsAndTheDistanceFade) {
    Library lib;
    PSystem* s = lib.System();
    // Step time above the interval: timer / interval x count, with the timer before the step.
    EmitterDef big = PointDef(0);
    big.burstCount = 5;
    big.burstIntervalMin = big.burstIntervalMax = 0.1f;
    big.maxParticles = 1000;
    PEmitter* e = Play(s, &big);
    EXPECT_EQ(frkEmitterParticleCount(e), 5) << "the start burst";
    // The first step adds nothing because the timer before it is 0. Each later step adds 0.25 /
    // 0.1 * 5 = 12.5, truncated to 12.
    EXPECT_EQ(LiveCounts(s, e, 3, 0.25f), (std::vector<int>{5, 5 + 12, 5 + 24}));
    frkEmitterRelease(&e);
    // Step time below the interval: the burst count once the timer has passed the interval.
    e = Play(s, &big);
    // Steps of 0.05 add the next burst of 5 only at the fourth step, and no more at the fifth.
    EXPECT_EQ(LiveCounts(s, e, 5, 0.05f), (std::vector<int>{5, 5, 5, 10, 10}));
    frkEmitterRelease(&e);
    // Full: 50 live of 50 with a burst due.
    EmitterDef full = big;
    full.maxParticles = 50;
    full.burstCount = 50;
    e = Play(s, &full);
    EXPECT_EQ(LiveCounts(s, e, 3, 0.25f), (std::vector<int>{50, 50, 50}));
    frkEmitterRelease(&e);

    // A fade factor of 0.4 takes the rate and the cap: a cap of 10 becomes 4.
    frkSetLodEnabled(0);
    EmitterDef capped = PointDef(1000);
    capped.maxParticles = 10;
    e = Play(s, &capped);
    e->fadeFactor = 0.4f;
    EXPECT_EQ(LiveCounts(s, e, 2, 0.1f), (std::vector<int>{4, 4}));
    frkEmitterRelease(&e);

    // The fade value rises by its step towards a farther target and falls four times as fast.
    frkSetLodEnabled(1);
    EmitterDef faded = PointDef(0);
    e = Play(s, &faded);
    // Static, so the captureless lambda, converted to a function pointer by +, can read and later
    // see the change to 0.
    static float metric = 0.8f;
    frkEmitterSetCallback(e, kFrkCbDistanceMetric, frkFn(+[](PEmitter*) { return metric; }));
    // The step stays fixed while the value climbs: 0.003 per step, giving 0.03 after ten steps and
    // a fade factor of 0.97. Falling uses four times the step from the new gap: 0.03 - 4 * 0.00015
    // = 0.0294.
    float value = 0, step = (0.6f - 0.0f) * 0.005f;
    for (int i = 0; i < 10; ++i) {
        frkSystemStep(s, 0.1f);
        value += step;
        EXPECT_FLOAT_EQ(e->fadeValue, value);
    }
    EXPECT_FLOAT_EQ(e->fadeFactor, 1 - value);
    metric = 0;
    step = (0 - value) * 0.005f;
    frkSystemStep(s, 0.1f);
    EXPECT_FLOAT_EQ(e->fadeValue, value + 4 * step);
    frkEmitterRelease(&e);
}

// Counts after-update callbacks, so the prewarm and advance tests can read how many update rounds
// ran.
int g_afterUpdates = 0;
void CountAfterUpdate(PEmitter*, float) { ++g_afterUpdates; }

TEST(FrkEmitter, PrewarmDelayAndLifeLimit) {
    Library lib;
    PSystem* s = lib.System();
    EmitterDef warm = PointDef(10);
    warm.prewarmTime = 1;
    PEmitter* e = nullptr;
    ASSERT_EQ(frkEmitterCreate(&e, "warm", nullptr, &warm), 0);
    frkEmitterSetCallback(e, kFrkCbAfterUpdate, frkFn(CountAfterUpdate));
    frkEmitterAttach(s, e);
    g_afterUpdates = 0;
    frkEmitterRestart(e);
    EXPECT_EQ(g_afterUpdates, 59) << "1 x 59.999996 truncates to 59 rounds";
    // 59 rounds of 1/60 s is 0.983 s, and at 10 per second that is 9.83, truncated to 9.
    EXPECT_EQ(frkEmitterParticleCount(e), 9) << "59 rounds of 1/60 s at 10 per second";
    for (float bad : {-1.0f, INFINITY, NAN, 1e30f}) {
        warm.prewarmTime = bad;
        g_afterUpdates = 0;
        frkEmitterRestart(e);
        // Negative, infinite and NaN prewarm times run no rounds, while 1e30 is capped at 36000
        // rounds.
        EXPECT_EQ(g_afterUpdates, std::isfinite(bad) && bad > 0 ? 36000 : 0) << bad;
    }
    frkEmitterRelease(&e);

    EmitterDef late = PointDef(0);
    late.delayMin = late.delayMax = 0.5f;
    late.burstCount = 3;
    e = Play(s, &late);
    EXPECT_TRUE(e->flags & kFrkEmitterDelayed);
    // With a 0.5 s delay and 0.125 s steps, the start burst of 3 appears at the fourth step.
    EXPECT_EQ(LiveCounts(s, e, 5, 0.125f), (std::vector<int>{0, 0, 0, 3, 3}));
    frkEmitterRelease(&e);

    // A life limit on particles that never die on their own: gone at 2 s, emitter released.
    EmitterDef wraps = PointDef(10, 1);
    wraps.flags |= kFrkDefAgeWraps;
    e = Play(s, &wraps);
    frkEmitterSetLifeLimit(e, 2);
    FrkContext* c = lib.Context();
    for (int i = 0; i < 3; ++i) frkSystemStep(s, 0.5f);
    EXPECT_EQ(frkEmitterParticleCount(e), 15);
    EXPECT_EQ(frkPoolInUse(c->emitterPool), 1);
    frkSystemStep(s, 0.5f);
    EXPECT_EQ(frkPoolInUse(c->emitterPool), 0) << "released in the same post pass";
    EXPECT_EQ(frkSystemParticleCount(s), 0);
}

// An emitter that asks for far more than its pool holds (values a host or a key can set
// whatever the file said) starts and steps with no more spawn work than the pool allows: the
// pre-warm ends once it has spawned the particles that were free or finds the pool full, and
// a spread along the emitter's movement stops at a full pool.
TEST(FrkEmitter, AStartSpawnsNoMoreThanItsPoolHolds) {
    // Life 100 keeps particles, life 0 kills them at once, and moving the emitter sends its step
    // through the spread along its movement.
    struct Case {
        const char* what;
        float life;
        bool moves;
    };
    const Case cases[] = {
        {"particles that outlive the pre-warm", 100, false},
        {"particles that die at once", 0, false},
        {"an emitter that moves in its step", 100, true},
    };
    for (const Case& c : cases) {
        Library lib;
        // The rate, cap, prewarm and spread all ask for 1.5e13, far beyond the 16384 particles the
        // pool holds.
        EmitterDef d = PointDef(1.5e13f, c.life);
        d.maxParticles = 1.5e13f;
        d.prewarmTime = 1.5e13f;
        d.spread = 1.5e13f;
        int64_t runsBefore = 0, spawnedBefore = 0;
        // Reading the counters first means only this start and its one step are counted.
        ASSERT_EQ(frkSpawnCounts(&runsBefore, &spawnedBefore), 0);
        PEmitter* e = Play(lib.System(), &d);
        ASSERT_NE(e, nullptr) << c.what;
        // Moving the world x by 50 before the step gives the step a movement to spread along.
        if (c.moves) e->world[12] += 50;
        frkSystemStep(lib.System(), 1.0f / 60);
        int64_t runs = 0, spawned = 0;
        frkSpawnCounts(&runs, &spawned);
        // 16384 free particles, at most 1024 a run: the start takes 16 runs, the step a few.
        EXPECT_LE(runs - runsBefore, 24) << c.what;
        // With life 0, particles die and free their slots again, so the spawn total may pass the
        // pool size but must stay within twice it.
        EXPECT_LE(spawned - spawnedBefore, 2 * 16384) << c.what;
        EXPECT_LE(frkEmitterParticleCount(e), 16384) << c.what;
        if (c.life > 0) {
            EXPECT_EQ(frkEmitterParticleCount(e), 16384) << c.what << ": the pool is full";
        }
    }
}

// Counts the flush callback's calls and tells the first batch from the second.
int g_flushCalls = 0;
TEST(FrkEmitter, FlushInBatchesAndScaleChanges) {
    Library lib;
    PSystem* s = lib.System();
    // 32000 per second for ten steps of 1/32 s gives 1000 a step, under the 1024 cap: 10000 in
    // all.
    EmitterDef d = PointDef(1000 * 32);
    PEmitter* e = Play(s, &d);
    for (int i = 0; i < 10; ++i) frkSystemStep(s, 1.0f / 32);
    d.emissionRate = 0;
    ASSERT_EQ(frkEmitterParticleCount(e), 10000);
    g_flushCalls = 0;
    // The flush releases dead particles in batches and calls back once per batch: 8192, then 8192
    // + 1808 = 10000. It returns the size of the last batch.
    EXPECT_EQ(frkEmitterFlush(e, +[](PEmitter* em) {
        ++g_flushCalls;
        EXPECT_EQ(em->context->deadCount, g_flushCalls == 1 ? 8192 : 1808);
    }), 1808);
    EXPECT_EQ(g_flushCalls, 2);
    EXPECT_EQ(frkSystemParticleCount(s), 0);

    // Scale 2 then 0.5 about the emitter: sizes, velocities and positions come back.
    EmitterDef cone = PointDef(0);
    cone.shapeWord = 0;
    cone.shapeExtent[0] = cone.shapeExtent[1] = cone.shapeExtent[2] = 4;
    cone.speedMin = cone.speedMax = 2;
    cone.spread = 3;
    cone.startSize1 = cone.startSize2 = 1.5f;
    cone.burstCount = 20;
    float m[16];
    frkmath::Identity(m);
    // The emitter sits at (1, 2, 3); scaling works about that point, so the offset from x = 1
    // doubles.
    m[12] = 1, m[13] = 2, m[14] = 3;
    PEmitter* f = Play(s, &cone, "scaled", m);
    std::vector<Particle> before;
    for (Particle* p : Particles(f)) before.push_back(*p);
    frkEmitterSetScale(f, 2);
    // back() is the oldest particle in the newest-first list, the same one as before.back().
    Particle* first = Particles(f).back();
    EXPECT_EQ(first->size, 3.0f);
    EXPECT_NEAR(first->position[0] - 1, 2 * (before.back().position[0] - 1), 1e-5f);
    frkEmitterSetScale(f, 1);
    size_t i = 0;
    for (Particle* p : Particles(f)) {
        const Particle& b = before[i++];
        EXPECT_EQ(p->size, b.size);
        EXPECT_EQ(p->velocity[1], b.velocity[1]);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p->position[k], b.position[k], 1e-5f);
    }
    // With the current scale at 0 there is no ratio to rescale by: the new scale is stored and the
    // sizes stay as they were.
    f->scale = 0;
    frkEmitterSetScale(f, 3);
    EXPECT_EQ(f->scale, 3.0f);
    EXPECT_EQ(Particles(f).front()->size, before.front().size) << "nothing rescaled from 0";
}

TEST(FrkEmitter, AdvanceRunsWholeStepsAndTheRest) {
    Library lib;
    // Advance spends a total time in whole steps and then one step for the rest: 1.1 / 0.25 gives
    // 4 whole steps plus 0.1, so 5 rounds. A negative total or a step of zero or less runs
    // nothing.
    EmitterDef d = PointDef(4);
    PEmitter* e = nullptr;
    ASSERT_EQ(frkEmitterCreate(&e, "alone", nullptr, &d), 0);
    frkEmitterAttach(lib.System(), e);
    frkEmitterSetCallback(e, kFrkCbAfterUpdate, frkFn(CountAfterUpdate));
    const struct {
        float total, step;
        int steps;
    } cases[] = {{1.0f, 0.25f, 4}, {1.1f, 0.25f, 5}, {-1.0f, 0.25f, 0}, {1.0f, 0.0f, 0}, {1.0f, -0.5f, 0}};
    for (const auto& c : cases) {
        g_afterUpdates = 0;
        frkEmitterAdvance(e, c.total, c.step);
        EXPECT_EQ(g_afterUpdates, c.steps) << c.total << "/" << c.step;
    }
    // 1 s plus 1.1 s at 4 per second is 8.4, truncated to 8.
    EXPECT_EQ(frkEmitterParticleCount(e), 8) << "two seconds at 4 per second";
}

TEST(FrkEmitter, ValuesAfterCreationAndCallbackIds) {
    Library lib;
    EmitterDef d = PointDef(0);
    AssetRef child{};
    // One child reference makes creation choose the child draw variant.
    d.childCount = 1;
    d.children = &child;
    PEmitter* e = nullptr;
    ASSERT_EQ(frkEmitterCreate(&e, "fresh", nullptr, &d), 0);
    EXPECT_EQ(e->flags, 0x306u);
    EXPECT_EQ(e->spreadStep, 0.1f);
    EXPECT_EQ(e->fadeFactor, 1.0f);
    EXPECT_EQ(e->scale, 1.0f);
    EXPECT_STREQ(e->particles->name, "LclParticles");
    EXPECT_EQ(e->childDraw, frkEmitterChildDraw) << "child references: the child variants";
    EXPECT_EQ(e->spawnPosition, frkSpawnBox);
    FrkFn f = nullptr;
    frkEmitterGetCallback(e, kFrkCbPostStep, &f);
    EXPECT_EQ(f, frkFn(frkEmitterPostStep));
    frkEmitterGetCallback(e, kFrkCbUpdate, &f);
    EXPECT_EQ(f, frkFn(frkEmitterCollect));
    frkEmitterGetCallback(e, kFrkCbDeath, &f);
    EXPECT_EQ(f, frkFn(frkEmitterDeathDefault));
    frkEmitterSetCallback(e, kFrkCbSpawnPosition, frkFn(frkSpawnOnPath));
    EXPECT_TRUE(e->flags & kFrkEmitterCustomSpawn);
    // Setting the spawn position callback also raises the custom-spawn flag; an unknown id changes
    // neither.
    frkEmitterSetCallback(e, 13, frkFn(frkSpawnOnPath));  // no such id: nothing happens
    ForceField* slot = nullptr;
    // Force slots 0 to 7 exist; 8 and -1 return -1, and after them slot is null.
    EXPECT_EQ(frkEmitterForceSlot(&slot, e, 7), 0);
    EXPECT_EQ(frkEmitterForceSlot(&slot, e, 8), -1);
    EXPECT_EQ(frkEmitterForceSlot(&slot, e, -1), -1);
    EXPECT_EQ(slot, nullptr);
    frkEmitterRelease(&e);
    // Release nulls the caller's pointer, and creating without a definition fails with -1.
    EXPECT_EQ(e, nullptr);
    EmitterDef path = PointDef(0);
    path.flags |= kFrkDefPathSpawn;
    ASSERT_EQ(frkEmitterCreate(&e, "path", nullptr, &path), 0);
    EXPECT_EQ(e->spawnPosition, frkSpawnOnPath);
    frkEmitterRelease(&e);
    EXPECT_EQ(frkEmitterCreate(&e, "no definition", nullptr, nullptr), -1);
}

}  // namespace
