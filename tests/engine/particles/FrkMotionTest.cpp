/*
 * Checks how particles and emitters move and change during a step. Covered are colour and size
 * blends over a particle's life, the age flags, frame animation, the force model, gravity,
 * emitter-space carry, path following with wobble, emitters travelling a path, and sampling a
 * quadratic path into samples and deltas. Two tests run whole system steps through OneParticle.
 * The rest create an emitter in the Library's context and call frkParticleForces,
 * frkParticleFollowPath or frkEmitterFollowPath directly on a zeroed Particle whose emitter field
 * is set. Expected numbers are worked out by hand in each case table.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/particles/FrkArena.h"
#include "engine/particles/FrkMath.h"
#include "engine/particles/FrkTestSupport.h"

namespace {

using namespace frktest;

// Casts the head of the emitter's particle list back to a Particle, so the tests treat a
// particle's list link as its base; with an empty list the result is null.
Particle* Only(PEmitter* e) { return static_cast<Particle*>(e->particles->head); }

// One particle from a burst, then steps of dt.
struct OneParticle {
    // Writes into the caller's definition before playing it, so exactly one particle is emitted
    // and its direction gets no random spread. The emitter keeps reading that definition
    // afterwards, as FramesHoldAtTheLast shows, so the definition must outlive this object.
    explicit OneParticle(EmitterDef* d) : lib() {
        d->burstCount = 1;
        d->spread = 0;
        e = Play(lib.System(), d);
    }
    void Step(float dt) { frkSystemStep(lib.System(), dt); }
    // Declared before e, so the library and its system exist before the constructor body plays the
    // emitter.
    Library lib;
    PEmitter* e = nullptr;
};

// PointDef(0, 2) gives a life of 2, so a step of 0.5 moves l by 0.25. With colourTime1 0 and
// colourTime2 0.5, l = 0.25 lies half way between colour 1 (green) and colour 2 (blue), giving (0,
// 0.5, 0.5). Size goes from 1 to 3 over the whole life, so l = 0.25 gives 1 + 0.25 x 2 = 1.5.
TEST(FrkMotion, ColourSizeAndAge) {
    EmitterDef d = PointDef(0, 2);
    const float colours[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}};
    std::memcpy(d.colour, colours, sizeof colours);
    d.colourTime1 = 0;
    d.colourTime2 = 0.5f;
    d.sizeMiddleTime = 1;
    d.startSize1 = d.startSize2 = 1;
    d.middleSize1 = d.middleSize2 = 3;
    d.endSize1 = d.endSize2 = 100;
    OneParticle one(&d);
    Particle* p = Only(one.e);
    EXPECT_EQ(p->colour[0], 1.0f) << "colour 0 at birth";
    one.Step(0.5f);  // age 0 when updated: still colour 0
    EXPECT_EQ(p->colour[0], 1.0f);
    EXPECT_EQ(p->size, 1.0f);
    one.Step(0.5f);  // l = 0.25: half way from colour 1 to colour 2
    EXPECT_EQ(p->colour[0], 0.0f);
    EXPECT_EQ(p->colour[1], 0.5f);
    EXPECT_EQ(p->colour[2], 0.5f);
    EXPECT_EQ(p->size, 1.5f) << "size middle time 1: start to middle over the whole life";
    one.Step(0.5f);  // l = 0.5
    EXPECT_EQ(p->size, 2.0f);
    one.Step(0.5f);  // l = 0.75, then its age reaches its life
    EXPECT_EQ(frkEmitterParticleCount(one.e), 0) << "aged out";

    struct AgeCase {
        uint32_t flag;
        float life;  // set on the particle after its spawn
        float after;  // age after 5 steps of 0.5
    };
    // Five steps of 0.5 add 2.5. A wrapping age on a life of 2 ends at 0.5. Never-die holds the
    // age just under the life, which for a life of 0 lies just below zero. A frozen age stays at
    // 0.
    const AgeCase ages[] = {{kFrkDefAgeWraps, 2, 0.5f}, {kFrkDefNeverDie, 2, 2 - 0.00001f}, {kFrkDefNeverDie, 0, -0.00001f},
                            {kFrkDefFrozenAge, 2, 0}};
    for (const auto& a : ages) {
        EmitterDef w = PointDef(0, 2);
        w.flags |= a.flag;
        OneParticle o(&w);
        Particle* q = Only(o.e);
        q->life = a.life;
        for (int i = 0; i < 5; ++i) o.Step(0.5f);
        ASSERT_EQ(frkEmitterParticleCount(o.e), 1) << a.flag;
        EXPECT_FLOAT_EQ(q->age, a.after) << a.flag;
        // A life of 0 must not be divided by, or colour and size would become NaN or infinite.
        EXPECT_TRUE(std::isfinite(q->colour[0]) && std::isfinite(q->size)) << "a life of 0 reads as l = 0";
    }
}

// A frame rate of 2 and steps of 0.5 move one frame per step. The first step still shows frame 0,
// and the hold flag stops the count at frame 3, the last of 4.
TEST(FrkMotion, FramesHoldAtTheLast) {
    EmitterDef d = PointDef(0);
    AssetRef frames[4] = {};
    d.frames = d.currentFrame = frames;
    d.frameCount = 4;
    d.frameRate = 2;
    d.flags |= kFrkDefAnimateFrames | kFrkDefHoldLastFrame;
    OneParticle one(&d);
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i) {
        one.Step(0.5f);
        seen.push_back(Only(one.e)->frame);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 3, 3}));
    // The step writes the particle's frame back through the definition's currentFrame pointer, so
    // the definition is shared with the emitter and is not copied.
    EXPECT_EQ(d.currentFrame, &frames[3]) << "the collect moves the definition's current frame";
    d.flags &= ~kFrkDefHoldLastFrame;
    one.Step(0.5f);
    // Once the hold is cleared, the frame comes from the age again. On the seventh step, frame 6
    // wraps to 6 % 4 = 2, so the hold never stopped the underlying count.
    EXPECT_EQ(Only(one.e)->frame, 6 % 4);
}

// The force model on a particle at rest, without gain or gravity: after one step of 1 s the
// velocity is the summed push.
struct ForceCase {
    const char* what;
    // Either set on emitter slot 0 or placed in the definition's force array, depending on
    // inDefinition; the two routes treat kind 4 differently.
    ForceField slot;
    bool inDefinition;
    float scale;
    float particle[3];
    // Expected velocity after one call with dt 1. Forces reach the position in the same call, so
    // the expected position is the start plus this push.
    float push[3];
};

TEST(FrkMotion, ForceModel) {
    Library lib;
    const ForceCase cases[] = {
        {"attract within range", {{3, 4, 0}, 2, 10, 1, {}}, false, 1, {0, 0, 0}, {3 * 2 / 25.f, 4 * 2 / 25.f, 0}},
        {"attract beyond range", {{3, 4, 0}, 2, 4.9f, 1, {}}, false, 1, {0, 0, 0}, {0, 0, 0}},
        {"repel", {{3, 4, 0}, 2, 10, 0, {}}, false, 1, {0, 0, 0}, {-3 * 2 / 25.f, -4 * 2 / 25.f, 0}},
        {"constant direction", {{0, 1, 0}, 3, 0, 4, {}}, false, 1, {7, 7, 7}, {0, 3, 0}},
        {"at the force's point", {{3, 4, 0}, 2, 10, 1, {}}, false, 1, {3, 4, 0}, {0, 0, 0}},
        {"other kind adds the offset", {{1, 2, 3}, 1, 10, 7, {}}, false, 1, {0, 0, 0}, {1, 2, 3}},
        {"definition force scaled", {{1.5f, 2, 0}, 2, 3, 1, {}}, true, 2, {0, 0, 0}, {3 * 8 / 25.f, 4 * 8 / 25.f, 0}},
        {"definition kind 4 adds the offset", {{1, 0, 0}, 2, 10, 4, {}}, true, 1, {0, 0, 0}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        EmitterDef d = PointDef(0);
        // Gravity and velocity gain are turned off so that only the force under test shows in the
        // velocity.
        d.gravityFactor = 0;
        d.velocityGain = 0;
        // The definition points at this local copy. It lives only for one pass of the loop, and
        // the emitter is released before the pass ends.
        ForceField defForce = c.slot;
        if (c.inDefinition) {
            d.forces = &defForce;
            d.forceCount = 1;
        }
        PEmitter* e = nullptr;
        ASSERT_EQ(frkEmitterCreate(&e, "f", nullptr, &d), 0);
        e->scale = c.scale;
        if (!c.inDefinition) frkEmitterSetForce(e, 0, &c.slot);
        Particle p{};
        std::memcpy(p.position, c.particle, sizeof p.position);
        p.emitter = e;
        frkParticleForces(&p, 1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(p.velocity[i], c.push[i]) << c.what << " [" << i << "]";
            EXPECT_FLOAT_EQ(p.position[i], c.particle[i] + c.push[i]) << c.what;
        }
        frkEmitterRelease(&e);
    }
}

TEST(FrkMotion, GravityReachesThePositionOneStepLate) {
    Library lib;
    EmitterDef d = PointDef(0);
    d.gravityFactor = 2;
    PEmitter* e = nullptr;
    ASSERT_EQ(frkEmitterCreate(&e, "g", nullptr, &d), 0);
    // Prepare folds the factor 2 and the dt of 0.5 into a per-call velocity change of 1 on y.
    frkEmitterPrepare(e, 0.5f);  // gravity = (0, 1, 0) x scale
    Particle p{};
    p.emitter = e;
    // The position moves by the velocity from before gravity is added. After the first call y
    // stays 0; after the second it is 0.5, from the velocity of 1 times 0.5.
    frkParticleForces(&p, 0.5f);
    EXPECT_EQ(p.position[1], 0.0f);
    EXPECT_EQ(p.velocity[1], 1.0f);
    frkParticleForces(&p, 0.5f);
    EXPECT_EQ(p.position[1], 0.5f);
    EXPECT_EQ(p.velocity[1], 2.0f);
    frkEmitterRelease(&e);
}

TEST(FrkMotion, EmitterSpace) {
    Library lib;
    EmitterDef d = PointDef(0);
    d.flags |= kFrkDefEmitterSpace;
    d.gravityFactor = 0;
    PEmitter* e = nullptr;
    ASSERT_EQ(frkEmitterCreate(&e, "space", nullptr, &d), 0);
    // The emitter turned a quarter about z and moved to (5, 0, 0) since the last step.
    float now[16];
    frkmath::Identity(now);
    // The x axis goes to y and the y axis goes to -x: a quarter turn about z. The translation is
    // (5, 0, 0).
    now[0] = 0, now[1] = 1, now[4] = -1, now[5] = 0;
    now[12] = 5;
    frkEmitterSetMatrix(e, now);
    Particle p{};
    p.emitter = e;
    p.position[0] = 1;
    p.velocity[0] = 2;
    // The particle is carried from the emitter's previous matrix into the new one. The position
    // (1, 0, 0) turns to (0, 1, 0) and then moves to (5, 1, 0). The velocity (2, 0, 0) becomes (0,
    // 2, 0). A dt of 0 isolates the carry from motion.
    frkParticleForces(&p, 0);
    EXPECT_FLOAT_EQ(p.position[0], 5);
    EXPECT_FLOAT_EQ(p.position[1], 1);
    EXPECT_FLOAT_EQ(p.velocity[1], 2);
    EXPECT_NEAR(p.velocity[0], 0, 1e-6f);
    // A singular previous matrix: only its translation is taken away; nothing turns into NaN.
    std::memset(e->previous, 0, sizeof e->previous);
    e->previous[12] = 1;
    p.position[0] = 1.5f, p.position[1] = 0, p.position[2] = 0;
    // The zero basis cannot be inverted, so only the old translation is taken off. The position
    // (1.5, 0, 0) becomes (0.5, 0, 0), which the new matrix maps to (5, 0.5, 0).
    frkParticleForces(&p, 0);
    EXPECT_FLOAT_EQ(p.position[0], 5);
    EXPECT_FLOAT_EQ(p.position[1], 0.5f);
    frkEmitterRelease(&e);
}

struct PathFixture {
    std::vector<float> samples, deltas;
    EmitterPath path{};
    // Sample i is (i, 0, 0), and each delta is (1, 0, 0) apart from delta 0. The path points into
    // this object's vectors, so growing or copying them would leave it pointing at old storage.
    PathFixture(int n, float length) {
        for (int i = 0; i < n; ++i) {
            samples.insert(samples.end(), {float(i), 0, 0});
            deltas.insert(deltas.end(), {i ? 1.0f : 0.0f, 0, i ? 0.0f : 0.0f});
        }
        path = EmitterPath{n, length, samples.data(), deltas.data(), {0, 0, 0}};
    }
};

TEST(FrkMotion, FollowingThePath) {
    Library lib;
    PathFixture f(10, 5);
    EmitterDef d = PointDef(0);
    d.flags |= kFrkDefFollowPath;
    d.pathFlags = 2;
    d.path = &f.path;
    PEmitter* e = nullptr;
    ASSERT_EQ(frkEmitterCreate(&e, "path", nullptr, &d), 0);
    Particle p{};
    p.emitter = e;
    p.velocity[1] = 1;  // speed 1, whatever its direction
    p.age = 2.5f;
    // Only the speed of the velocity is used. An age of 2.5 at speed 1 covers 2.5 of length 5,
    // half way along 10 samples, so the particle lands on sample 5. It takes the direction of
    // delta 6 at that speed.
    frkParticleFollowPath(&p, e, 0.1f);
    EXPECT_FLOAT_EQ(p.position[0], 5) << "half of length 5 at speed 1: sample 5";
    EXPECT_FLOAT_EQ(p.velocity[0], 1) << "along delta 6";
    // Whole lengths are dropped: 7.5 - 5 = 2.5 gives sample 5 again.
    p.age = 7.5f;  // 1.5 times the length: the whole part goes
    frkParticleFollowPath(&p, e, 0.1f);
    EXPECT_FLOAT_EQ(p.position[0], 5);

    // Emitter scale 0: speed 0, no NaN.
    e->scale = 0;
    frkParticleFollowPath(&p, e, 0.1f);
    EXPECT_TRUE(std::isfinite(p.position[0]) && std::isfinite(p.velocity[0]));
    e->scale = 1;

    // Flag 0x100 without a path: the particle stays where it was spawned.
    d.pathFlags = 0;
    const float where[3] = {7, 8, 9};
    std::memcpy(p.position, where, sizeof where);
    for (int i = 0; i < 5; ++i) frkParticleFollowPath(&p, e, 0.1f);
    EXPECT_EQ(p.position[0], 7.0f);
    EXPECT_EQ(p.position[2], 9.0f);
    frkEmitterRelease(&e);
}

TEST(FrkMotion, Wobbles) {
    Library lib;
    PathFixture f(10, 5);
    // Delta 6 gives the direction used at sample 5, as in FollowingThePath, so pointing it along z
    // makes the axis case a turn about z.
    f.deltas[3 * 6 + 0] = 0, f.deltas[3 * 6 + 2] = 2;  // delta 6 points along z
    const float o[3] = {1, 2, 3};
    const float phase = 0.5f;
    const float s = std::sin(phase), c = std::cos(phase);
    struct Case {
        uint32_t flag;
        float add[3];
    };
    // About the z axis by the phase, rows as the rotation's x, y and z rows.
    const Case cases[] = {
        {kFrkDefWobbleAxis, {c * o[0] + s * o[1], -s * o[0] + c * o[1], o[2]}},
        {kFrkDefWobbleYZ, {0, s * o[1], c * o[2]}},
        {kFrkDefWobbleXZ, {s * o[0], 0, c * o[2]}},
        {kFrkDefWobbleXY, {s * o[0], c * o[1], 0}},
    };
    for (const auto& w : cases) {
        EmitterDef d = PointDef(0);
        d.flags |= kFrkDefFollowPath | kFrkDefWobble | w.flag;
        d.pathFlags = 2;
        d.path = &f.path;
        PEmitter* e = nullptr;
        ASSERT_EQ(frkEmitterCreate(&e, "wobble", nullptr, &d), 0);
        Particle p{};
        p.emitter = e;
        p.velocity[0] = 1;
        p.age = 2.5f;
        std::memcpy(p.pathOffset, o, sizeof o);
        // With a speed of 1 and dt 0.5, the path distance grows from 0 to 0.5, which becomes the
        // wobble phase. The age of 2.5 still places the particle on sample 5, at x = 5, before the
        // offset is added.
        frkParticleFollowPath(&p, e, 0.5f);  // path distance 0 + 1 x 0.5: the phase
        EXPECT_FLOAT_EQ(p.pathDistance, phase);
        const float want[3] = {5 + w.add[0], w.add[1], w.add[2]};
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.position[i], want[i], 1e-5f) << w.flag << " [" << i << "]";
        frkEmitterRelease(&e);
    }
}

TEST(FrkMotion, TheEmitterTravelsItsPath) {
    Library lib;
    PathFixture f(5, 4);
    f.path.offset[1] = 10;
    struct Case {
        uint32_t pathFlags;
        std::vector<float> x;
    };
    const Case cases[] = {
        {2 | 4, {0, 1, 2, 3, 0, 1}},           // samples: wraps at the last sample
        {2, {0, 1.25f, 2.5f, 3.75f, 0, 1.25f}},  // distance: T / L x n, wraps at the length
    };
    for (const auto& c : cases) {
        EmitterDef d = PointDef(0);
        d.flags |= kFrkDefTravelPath;
        d.pathFlags = c.pathFlags;
        d.pathSpeed = 1;
        d.path = &f.path;
        float m[16];
        frkmath::Identity(m);
        m[12] = 100;
        PEmitter* e = nullptr;
        ASSERT_EQ(frkEmitterCreate(&e, "travel", m, &d), 0);
        std::vector<float> got;
        for (size_t i = 0; i < c.x.size(); ++i) {
            // Each call reads the path at the time reached before it, then adds dt times
            // pathSpeed, so the first call gives 0. In sample mode, call k reads sample k - 1, and
            // sample 4, the last, wraps to 0. In distance mode, T / 4 x 5 gives 1.25 per second,
            // and T = 4 wraps to 0.
            frkEmitterFollowPath(e, 1);
            got.push_back(e->world[12] - 100);
            // The path offset is added on top of the creation matrix's translation, so y reads 10
            // while x keeps its 100.
            EXPECT_EQ(e->world[13], 10.0f) << "the path offset";
        }
        EXPECT_EQ(got, c.x) << c.pathFlags;
        frkEmitterRelease(&e);
    }
    // A length of 0 in distance mode stays at the start.
    PathFixture flat(5, 0);
    EmitterDef d = PointDef(0);
    d.flags |= kFrkDefTravelPath;
    d.pathFlags = 2;
    d.pathSpeed = 1;
    d.path = &flat.path;
    PEmitter* e = nullptr;
    ASSERT_EQ(frkEmitterCreate(&e, "flat", nullptr, &d), 0);
    // In distance mode a zero length must not be divided by, so the emitter stays on sample 0.
    for (int i = 0; i < 3; ++i) frkEmitterFollowPath(e, 1);
    EXPECT_EQ(e->world[12], 0.0f);
    frkEmitterRelease(&e);
}

TEST(FrkMotion, SamplingAQuadraticPath) {
    Library lib;
    float cp[9] = {0, 0, 0, 2, 4, 0, 4, 0, 2};
    EmitterPath path{6, 0, nullptr, nullptr, {0, 0, 0}};
    EmitterDef d = PointDef(0);
    d.controlPoints = cp;
    d.controlPointCount = 3;
    d.path = &path;
    const int32_t freeBefore = frkArenaTotalFree();
    // Samples are taken at u = i / 6 along the quadratic curve through the three control points,
    // so u never reaches 1. Each delta is the step from the previous sample, and the length is the
    // sum of the delta lengths.
    ASSERT_EQ(frkPathSample(&d), 0);
    EXPECT_LT(frkArenaTotalFree(), freeBefore) << "the arrays come from the arena";
    float length = 0;
    for (int i = 0; i < 6; ++i) {
        const float u = float(i) / 6;
        for (int k = 0; k < 3; ++k) {
            const float want = (1 - u) * (1 - u) * cp[k] + 2 * u * (1 - u) * cp[3 + k] + u * u * cp[6 + k];
            EXPECT_NEAR(path.samples[3 * i + k], want, 1e-5f) << i << "," << k;
            if (i) {
                EXPECT_NEAR(path.deltas[3 * i + k], path.samples[3 * i + k] - path.samples[3 * (i - 1) + k], 1e-6f);
            }
        }
        if (i) length += frkmath::Length(path.deltas + 3 * i);
    }
    EXPECT_EQ(path.deltas[0], 0.0f) << "delta 0 is written as zero";
    EXPECT_FLOAT_EQ(path.length, length);
    EXPECT_LT(path.samples[3 * 5], 4.0f) << "the last control point is never reached";

    // Sampling refuses a path with no samples requested, and a definition with no control points,
    // returning -1 for each.
    path.sampleCount = 0;
    EXPECT_EQ(frkPathSample(&d), -1);
    path.sampleCount = 6;
    d.controlPointCount = 0;
    EXPECT_EQ(frkPathSample(&d), -1);
}

}  // namespace
