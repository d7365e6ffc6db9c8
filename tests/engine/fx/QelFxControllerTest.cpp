// The emitter, particle, mesh and timing controllers.
#include <gtest/gtest.h>

#include <cmath>

#include "cfxtool/CfxModel.h"
#include "common/file/LogCapture.h"
#include "engine/fx/QelFxControllerPool.h"
#include "engine/fx/QelFxEmitController.h"
#include "engine/fx/QelFxMeshController.h"
#include "engine/fx/QelFxParticle.h"
#include "engine/fx/QelFxParticleController.h"
#include "engine/fx/QelFxSceneNode.h"
#include "engine/render/QelRender.h"
#include "platform/crt/Random.h"
#include "platform/render/RenderTestDevice.h"

namespace {

struct EmitTargets {
    uint8_t request = 9;
    int32_t count = -9;
};

// Frames at which an interval of 1.0 at 1.0 per frame emits.
std::vector<int> EmittingFrames(QelFxEmitController& c, EmitTargets& t, int frames) {
    std::vector<int> out;
    for (int f = 1; f <= frames; ++f) {
        c.Update(1.0f);
        if (t.request) out.push_back(f);
    }
    return out;
}

// With the default interval the flag is raised on frames 2, 4 and 6 of six, and each emission asks
// for one particle; frame 1 is missing from the result although the request field starts at 9, so
// Update also writes the flag on frames that do not emit.
TEST(QelFxEmitController, EmitsEverySecondFrameAndDropsTheRemainder) {
    QelFxEmitController c;
    EmitTargets t;
    // The third target is left null; the request flag and the count are enough for a plain timer.
    c.ConnectTargets(&t.request, &t.count, nullptr);
    c.Start();
    EXPECT_EQ(EmittingFrames(c, t, 6), (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(t.count, 1);
}

// The render device's effect-emission setting 1 doubles the interval; it starts at 0.
TEST(QelFxEmitController, EmissionSettingDoublesTheInterval) {
    // The fixture supplies the render device that QelRender is built on, and the test then drives
    // the controller through that renderer's m_nEffectEmit.
    RecordingDeviceFixture device;
    QelRender render;
    EXPECT_EQ(render.m_nEffectEmit, 0);
    const struct {
        int32_t setting;
        std::vector<int> frames;
    } cases[] = {{0, {2, 4, 6}}, {1, {3, 6}}, {2, {2, 4, 6}}};
    for (const auto& c : cases) {
        render.m_nEffectEmit = c.setting;
        // A fresh timer in each case, so no accumulated time or previous emission carries over
        // from the last setting.
        QelFxEmitController timer;
        EmitTargets t;
        timer.ConnectTargets(&t.request, &t.count, nullptr);
        timer.Start();
        EXPECT_EQ(EmittingFrames(timer, t, 6), c.frames) << c.setting;
    }
}

TEST(QelFxEmitController, UnconnectedDoesNothing) {
    QelFxEmitController c;
    c.Start();
    // Without connected targets Update has nowhere to write and reports kNothing rather than
    // kRunning.
    EXPECT_EQ(c.Update(1.0f), QelFxIController::kNothing);
}

TEST(QelFxEmitController, CountsSpreadBetweenMinimumAndMaximum) {
    // Seeding the CRT generator makes the spread of counts the same on every run.
    plat::CrtSrand(7);
    QelFxEmitController c;
    EmitTargets t;
    c.ConnectTargets(&t.request, &t.count, nullptr);
    c.m_fInterval = 0.5f;
    c.m_nMinCount = 3;
    // The maximum is deliberately below the minimum; the counts seen are still 3, 4 and 5, never
    // below the minimum.
    c.m_nMaxCount = 1;
    c.Start();
    std::set<int32_t> seen;
    for (int f = 0; f < 200; ++f) {
        c.Update(1.0f);
        if (t.request) seen.insert(t.count);
    }
    EXPECT_EQ(seen, (std::set<int32_t>{3, 4, 5}));
}

// The minimum and maximum fed to the controller, and the bounds lo and hi that every count it
// writes must stay within.
struct ClampCase {
    int32_t min, max;
    int32_t lo, hi;
};
// Negative counts come out as 0 and INT32_MAX comes out as 4096, so the widest possible range
// lands in 0 to 4096.
const ClampCase kClampCases[] = {
    {-5, -5, 0, 0},
    {INT32_MAX, INT32_MAX, 4096, 4096},
    {INT32_MIN, INT32_MAX, 0, 4096},
};

TEST(QelFxEmitController, CountsAreClampedToTheBuffer) {
    for (const ClampCase& k : kClampCases) {
        QelFxEmitController c;
        EmitTargets t;
        c.ConnectTargets(&t.request, &t.count, nullptr);
        // An interval of 0 makes the timer emit on every frame, so all twenty counts are checked
        // against the bounds.
        c.m_fInterval = 0.0f;
        c.m_nMinCount = k.min;
        c.m_nMaxCount = k.max;
        c.Start();
        for (int f = 0; f < 20; ++f) {
            c.Update(1.0f);
            EXPECT_GE(t.count, k.lo);
            EXPECT_LE(t.count, k.hi);
        }
    }
}

// A non-looping timer runs for exactly 100 frame units with the default span: frames 1 to 100
// report kRunning, and frame 101 reports kDone and leaves the state at kStopped.
TEST(QelFxEmitController, EndOfSpanStopsANonLoopingTimer) {
    QelFxEmitController c;
    EmitTargets t;
    c.ConnectTargets(&t.request, &t.count, nullptr);
    c.m_bLoop = false;
    c.Start();
    for (int f = 1; f <= 100; ++f) ASSERT_EQ(c.Update(1.0f), QelFxIController::kRunning) << f;
    EXPECT_EQ(c.Update(1.0f), QelFxIController::kDone);
    EXPECT_EQ(c.m_nState, QelFxIController::kStopped);
}

// Finish on a started timer stops all emission (the request stays 0) but lets time run to m_fEnd;
// frame 4 passes the end at 3 and reports kDone.
TEST(QelFxEmitController, FinishingEmitsNothingAndStopsAtTheEnd) {
    QelFxEmitController c;
    EmitTargets t;
    c.ConnectTargets(&t.request, &t.count, nullptr);
    c.m_fEnd = 3.0f;
    c.Start();
    c.Finish();
    for (int f = 1; f <= 3; ++f) {
        EXPECT_EQ(c.Update(1.0f), QelFxIController::kRunning);
        EXPECT_EQ(t.request, 0);
    }
    EXPECT_EQ(c.Update(1.0f), QelFxIController::kDone);
    EXPECT_EQ(c.m_nState, QelFxIController::kStopped);
}

TEST(QelFxRegionEmit, TriangleWithEqualXAndTheBoxAtItsOrigin) {
    plat::CrtSrand(3);
    // All three corners share x = 2.5, so every random point must keep x exactly and only y and z
    // vary; y stays in 0 to 1.
    const float tri[9] = {2.5f, 0.0f, 0.0f, 2.5f, 1.0f, 0.0f, 2.5f, 0.0f, 1.0f};
    for (int i = 0; i < 10; ++i) {
        const QelFxVec3 p = QelFxRandomInTriangleBox(tri);
        EXPECT_EQ(p.x, 2.5f);
        EXPECT_GE(p.y, 0.0f);
        EXPECT_LE(p.y, 1.0f);
    }
    QelFxRegionOBBEmitController box;
    EmitTargets t;
    std::vector<QelFxVec3> points;
    // The box timer is wired through its fields and m_bConnected rather than ConnectTargets, and
    // it also gets a list to receive emitted positions.
    box.m_pEmitRequest = &t.request;
    box.m_pEmitCount = &t.count;
    box.m_pPositions = &points;
    box.m_bConnected = true;
    box.m_fInterval = 0.0f;
    // Equal minimum and maximum with interval 0 make the first Update emit exactly three
    // positions; with the box left at its defaults each one is the origin.
    box.m_nMinCount = box.m_nMaxCount = 3;
    box.Start();
    EXPECT_EQ(box.Update(1.0f), QelFxIController::kRunning);
    ASSERT_EQ(points.size(), 3u);
    for (const QelFxVec3& p : points) EXPECT_TRUE(p.x == 0.0f && p.y == 0.0f && p.z == 0.0f);
}

// Cloning a region mesh timer gives a plain QelFxEmitController of kind kKindEmit; the interval,
// both counts and the name are carried over, and the class name includes its trailing newline.
TEST(QelFxRegionEmit, ClonesAsAPlainEmissionTimer) {
    QelFxRegionMeshEmitController region;
    region.m_fInterval = 2.0f;
    region.m_nMinCount = 4;
    region.m_nMaxCount = 6;
    region.m_strName = u"r";
    std::unique_ptr<QelFxIController> clone(region.Clone(nullptr));
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->m_nKind, QelFxIController::kKindEmit);
    EXPECT_EQ(std::u16string(clone->GetClassName()), u"QelFxEmitController\n");
    auto* e = static_cast<QelFxEmitController*>(clone.get());
    EXPECT_EQ(e->m_fInterval, 2.0f);
    EXPECT_EQ(e->m_nMinCount, 4);
    EXPECT_EQ(e->m_nMaxCount, 6);
    EXPECT_EQ(clone->m_strName, u"r");
}

// The orbit axis, and the offset the controller must compute from it before it applies any
// rotation.
struct OrbitCase {
    QelFxVec3 axis;
    QelFxVec3 offset;  // before the rotation
};
const OrbitCase kOrbitCases[] = {
    {{0, 1, 0}, {2, 0, 0}},   // u = (0, 0, 1)
    {{0, 0, 1}, {-2, 0, 0}},  // u = (0, 1, 0)
};

TEST(QelFxMoveOrbit, OffsetFollowsTheReferenceVector) {
    for (const OrbitCase& k : kOrbitCases) {
        QelFxMoveOrbitController c;
        QelFxVec3 target{0, 0, 0};
        // ConnectValue hands back the controller it was given when the target is valid.
        ASSERT_EQ(c.ConnectValue(&target, &c), &c);
        c.m_fRadius = 2.0f;
        c.m_Axis = k.axis;
        c.m_fStart = 0.0f;
        c.m_fEnd = 4.0f;
        c.Start();
        // One unit of a span from 0 to 4 is a quarter of the orbit, so the angle must be 2π × 0.25
        // and the target lies on a circle of radius 2.
        EXPECT_EQ(c.Update(1.0f), QelFxIController::kRunning);
        EXPECT_FLOAT_EQ(c.m_Offset.x, k.offset.x);
        EXPECT_FLOAT_EQ(c.m_Offset.y, k.offset.y);
        EXPECT_FLOAT_EQ(c.m_Offset.z, k.offset.z);
        // A quarter turn: the offset rotated by 90 degrees about the axis, still of radius 2.
        EXPECT_NEAR(std::sqrt(target.x * target.x + target.y * target.y + target.z * target.z), 2.0f, 1e-5f);
        EXPECT_FLOAT_EQ(c.m_fAngle, QelFxMoveOrbitController::kTwoPi * 0.25f);
    }
}

// A null target is refused with two log lines and leaves the controller unconnected, so Update
// reports kNothing; the class name and the type name are two different strings.
TEST(QelFxMoveOrbit, NullTargetIsLoggedAndLeftUnconnected) {
    LogCapture log;
    QelFxMoveOrbitController c;
    EXPECT_EQ(c.ConnectValue(nullptr, &c), nullptr);
    EXPECT_TRUE(log.Has("[QelFxMoveOrbitController::ConnectValue] non data link!!"));
    EXPECT_TRUE(log.Has("QelLib::QelFxMoveOrbitController::ConnectValue"));
    c.Start();
    EXPECT_EQ(c.Update(1.0f), QelFxIController::kNothing);
    EXPECT_EQ(std::u16string(c.GetClassName()), u"QelFxMoveOrbitController\n");
    EXPECT_EQ(c.m_strTypeName, u"QelFxOrbitController");
}

// ---- Particle controllers ----

std::unique_ptr<QelFxAlphaController> AlphaTemplate(bool removes, bool stops) {
    // Alpha falls from 1 at time 0 to 0 at time 30 without looping; the two flags choose what the
    // end does to the owner, and the template is started before any instance is made from it.
    auto t = std::make_unique<QelFxAlphaController>();
    t->AppendKey(0.0f, {1.0f});
    t->AppendKey(30.0f, {0.0f});
    t->m_bLoop = false;
    t->m_bEndRemovesOwner = removes;
    t->m_bEndStopsOwner = stops;
    t->Start();
    return t;
}

// The end flags, and the result and state that the first Update past the end must give.
struct EndCase {
    bool removes, stops;
    uint32_t result;
    int32_t state;
};
// Neither flag gives kDone and kEnded; either flag gives its own owner result and leaves the
// controller kStopped.
const EndCase kEndCases[] = {
    {false, false, QelFxIController::kDone, QelFxIController::kEnded},
    {true, false, QelFxIController::kRemoveOwner, QelFxIController::kStopped},
    {false, true, QelFxIController::kStopOwner, QelFxIController::kStopped},
};

TEST(QelFxParticleControllers, AlphaInstanceEndsWithItsFlags) {
    for (const EndCase& k : kEndCases) {
        auto t = AlphaTemplate(k.removes, k.stops);
        QelFxParticle p;
        std::unique_ptr<QelFxIController> c(t->CreateForParticle(t.get(), &p));
        ASSERT_TRUE(c);
        // Thirty updates of 1.0 land exactly on the last key, which is still running.
        for (int i = 1; i <= 30; ++i) ASSERT_EQ(c->Update(1.0f), QelFxIController::kRunning);
        EXPECT_FLOAT_EQ(p.m_Draw.alpha, 0.0f);
        // Overwriting alpha shows that the ending Update still writes the last key's value, 0,
        // before it reports the end.
        p.m_Draw.alpha = 0.5f;
        EXPECT_EQ(c->Update(1.0f), k.result);
        EXPECT_FLOAT_EQ(p.m_Draw.alpha, 0.0f);
        EXPECT_EQ(c->m_nState, k.state);
    }
}

TEST(QelFxParticleControllers, InstanceOutlivesItsTemplate) {
    auto t = AlphaTemplate(false, false);
    QelFxParticle p;
    std::unique_ptr<QelFxIController> c(t->CreateForParticle(t.get(), &p));
    // The template is destroyed before the instance is first updated; at 15 of 30 the instance
    // still interpolates halfway between 1 and 0.
    t.reset();
    EXPECT_EQ(c->Update(15.0f), QelFxIController::kRunning);
    EXPECT_FLOAT_EQ(p.m_Draw.alpha, 0.5f);
}

TEST(QelFxParticleControllers, DisconnectedAlphaWritesOne) {
    auto t = AlphaTemplate(false, false);
    QelFxParticle p;
    std::unique_ptr<QelFxIController> c(t->CreateForParticle(t.get(), &p));
    c->Update(15.0f);
    // Disconnect leaves alpha at 1, and after it Update reports kNothing.
    c->Disconnect();
    EXPECT_EQ(p.m_Draw.alpha, 1.0f);
    EXPECT_EQ(c->Update(1.0f), QelFxIController::kNothing);
}

TEST(QelFxParticleControllers, CreateForParticleChecksTheKind) {
    auto t = AlphaTemplate(false, false);
    QelFxParticle p;
    QelFxColorController colour;
    // An instance is made only from a template of the same kind, and only when both the template
    // and the particle are non-null.
    EXPECT_EQ(colour.CreateForParticle(t.get(), &p), nullptr);
    EXPECT_EQ(t->CreateForParticle(t.get(), nullptr), nullptr);
    EXPECT_EQ(t->CreateForParticle(nullptr, &p), nullptr);
}

// The expected rectangles follow frame time = duration ÷ (columns × rows), frame = elapsed ÷ frame
// time, column = frame mod columns, row = frame ÷ columns; for 4 × 2 over 8, the frame time is 1
// and 5.5 gives frame 5, so u runs from 0.25 to 0.5 and v from 0.5 to 1.
struct AtlasCase {
    uint32_t cols, rows;
    float duration, elapsed;
    float rect[4];
};
const AtlasCase kAtlasCases[] = {
    {4, 2, 8.0f, 5.5f, {0.25f, 0.5f, 0.5f, 1.0f}},  // frame 5: column 1, row 1
    {1, 1, 0.0f, 0.5f, {0.0f, 0.0f, 1.0f, 1.0f}},   // duration 0: frame time 1
    {2, 0, 4.0f, 3.5f, {0.5f, 0.0f, 1.0f, 1.0f}},   // rows 0 count as 1: frame time 2, frame 1
};

TEST(QelFxParticleControllers, TextureAtlasFrames) {
    for (const AtlasCase& k : kAtlasCases) {
        QelFxTextureController t;
        t.m_nColumns = k.cols;
        t.m_nRows = k.rows;
        t.m_fDuration = k.duration;
        // PostLoad derives the grid before Start, as a loaded controller would have it.
        t.PostLoad();
        t.Start();
        QelFxParticle p;
        std::unique_ptr<QelFxIController> c(t.CreateForParticle(&t, &p));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->Update(k.elapsed), QelFxIController::kRunning);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(p.m_Draw.texRect[i], k.rect[i]) << k.cols << " " << i;
    }
    // DeriveGrid alone shows that a zero duration becomes a frame time of 1 instead of a division
    // by zero.
    QelFxTextureController zero;
    zero.m_fDuration = 0.0f;
    zero.DeriveGrid();
    EXPECT_EQ(zero.m_fFrameTime, 1.0f);
}

TEST(QelFxParticleControllers, MoveInstanceStepsItsVelocity) {
    QelFxMoveParticleController t;
    t.Start();
    QelFxParticle p;
    p.m_Direction = {0, 2, 0};
    p.m_fSpeed = 3.0f;
    p.m_fVerticalAccel = -10.0f;
    std::unique_ptr<QelFxIController> c(t.CreateForParticle(&t, &p));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Update(1.0f), QelFxIController::kRunning);
    // h is half of 0.03333 per unit of elapsed time; with direction.y × speed = 6 and acceleration
    // −10, one step expects velocity.y = −4h ≈ −0.06666 and position.y = −4h² ≈ −0.001111.
    const float h = 1.0f * 0.03333f / 2.0f;
    EXPECT_NEAR(p.m_Draw.velocity.y, (-10.0f + 6.0f) * h, 1e-6f);
    EXPECT_NEAR(p.m_Draw.localPosition.y, (-10.0f + 6.0f) * h * h, 1e-7f);
}

TEST(QelFxControllerPool, FactoryKindsAndEmptyUpdate) {
    QelFxControllerPool pool;
    // An empty pool reports kRunning, and kind 15 is refused without adding anything.
    EXPECT_EQ(pool.Update(1.0f), QelFxIController::kRunning);
    EXPECT_EQ(pool.CreateParticleController(15, u"x"), nullptr);
    EXPECT_EQ(pool.Count(), 0u);
    // Kinds 7 to 14 each create a controller that carries that kind.
    for (int32_t kind = 7; kind <= 14; ++kind) {
        QelFxIController* c = pool.CreateParticleController(kind, u"k");
        ASSERT_TRUE(c) << kind;
        EXPECT_EQ(c->m_nKind, kind);
    }
    EXPECT_EQ(pool.FindByKind(9)->m_nKind, 9);
    // Every controller is named k, so the name lookup must return the earliest one, the kind-7
    // controller.
    EXPECT_EQ(pool.FindByName(u"k"), pool.Controllers()[0].get());
    std::vector<QelFxIController*> found;
    pool.CollectByKind(13, found);
    EXPECT_EQ(found.size(), 1u);
}

// ---- Mesh and timing controllers ----

TEST(QelFxMeshControllers, UVTrackStopsAtItsLastInterpolatedValue) {
    // The preset 9s show which components the controller actually writes.
    float uv[2] = {9.0f, 9.0f};
    QelFxMeshUVController c;
    c.ConnectValue(uv);
    c.AppendKey(0.0f, {0.0f, 0.0f});
    c.AppendKey(30.0f, {1.0f, 0.0f});
    c.m_bLoop = false;
    c.Start();
    EXPECT_EQ(c.Update(15.0f), QelFxIController::kRunning);
    EXPECT_FLOAT_EQ(uv[0], 0.5f);
    // Time 35 is past the last key at 30, yet u stays 0.5; the end does not write the last key.
    EXPECT_EQ(c.Update(20.0f), QelFxIController::kRunning);
    EXPECT_FLOAT_EQ(uv[0], 0.5f);
    // Disconnect writes 1 to both components.
    c.Disconnect();
    EXPECT_EQ(uv[0], 1.0f);
    EXPECT_EQ(uv[1], 1.0f);
}

TEST(QelFxMeshControllers, TexAniLoopsThroughItsFrames) {
    float uv[2] = {};
    QelFxMeshTexAniController c;
    c.ConnectValue(uv);
    c.m_nColumns = 2;
    c.m_nRows = 2;
    c.m_fDuration = 4.0f;
    c.PostLoad();
    c.Start();
    // A 2 × 2 grid over 4 gives a frame time of 1, so each update moves one frame: frames 1, 2 and
    // 3, then it wraps to 0, and the offsets are column ÷ 2 and row ÷ 2.
    const float expected[4][2] = {{0.5f, 0.0f}, {0.0f, 0.5f}, {0.5f, 0.5f}, {0.0f, 0.0f}};
    for (const auto& e : expected) {
        EXPECT_EQ(c.Update(1.0f), QelFxIController::kRunning);
        EXPECT_FLOAT_EQ(uv[0], e[0]);
        EXPECT_FLOAT_EQ(uv[1], e[1]);
    }
}

// Each mesh controller refuses a null target, returns null, and logs its own message.
TEST(QelFxMeshControllers, MissingTargetsAreLogged) {
    LogCapture log;
    QelFxMeshUVController uv;
    QelFxMeshColorController colour;
    QelFxMeshTexAniController ani;
    EXPECT_EQ(uv.ConnectValue(nullptr), nullptr);
    EXPECT_EQ(colour.ConnectValue(nullptr), nullptr);
    EXPECT_EQ(ani.ConnectValue(nullptr), nullptr);
    EXPECT_TRUE(log.Has("[QelFxMeshUVController::ConnectValue] data link invaild"));
    EXPECT_TRUE(log.Has("[QelFxMeshColorController::ConnectValue] data"));
    EXPECT_TRUE(log.Has("[QelFxMeshTexAniController::ConnectValue] data Unlink "));
}

// A timing controller on a node: keys at 10 (start) and 20 (stop).
struct TimedNode {
    QelFxSceneNode node{u"timed", nullptr};
    // A key value of 1 starts the owner and 2 stops it; the state is set to kPlaying directly,
    // with no Start call.
    QelFxNodeTimingController* c = new QelFxNodeTimingController;
    TimedNode() {
        c->m_pOwner = &node;
        node.Append(c);
        c->AppendKey(10.0f, {1.0f, 0.0f, 0.0f, 0.0f});
        c->AppendKey(20.0f, {2.0f, 0.0f, 0.0f, 0.0f});
        c->m_nState = QelFxIController::kPlaying;
    }
};

TEST(QelFxNodeTiming, KeysStartAndStopTheOwner) {
    TimedNode t;
    EXPECT_EQ(t.c->Process(10.0f), QelFxIController::kRunning);  // exactly at the key: not yet
    EXPECT_EQ(t.node.m_nPlayState, QelFxSceneNode::kStopped);
    // The total time is now 15, past the key at 10, so the owner is started.
    EXPECT_EQ(t.c->Process(5.0f), QelFxIController::kRunning);
    EXPECT_EQ(t.node.m_nPlayState, QelFxSceneNode::kPlaying);
    // The total time is now 21, past the last key at 20, so the owner is stopped and the
    // controller reports kDone.
    EXPECT_EQ(t.c->Process(6.0f), QelFxIController::kDone);
    EXPECT_EQ(t.node.m_nPlayState, QelFxSceneNode::kStopped);
    t.node.m_nPlayState = QelFxSceneNode::kPlaying;
    EXPECT_EQ(t.c->Process(5.0f), QelFxIController::kDone);
    EXPECT_EQ(t.node.m_nPlayState, QelFxSceneNode::kPlaying);  // nothing fires again
    // Reset stops the controller and clears the fired mark on the key.
    t.c->Reset();
    EXPECT_EQ(t.c->m_nState, QelFxIController::kStopped);
    EXPECT_EQ((*t.c->m_pKeys)[0].mark, 0);
}

TEST(QelFxNodeTiming, SlotFlagsEntriesAndKeyRemoval) {
    cfx::Controller rec;
    // Tag 560 is the chunk tag the writer uses for a timing controller record.
    rec.tag = 560;
    rec.slots[2] = 1;
    rec.extraSlots = {1};  // an eleventh flag is ignored
    rec.entries = {{u"a", u"a.msh", 1.0f, 2.0f, 2}, {u"b", u"b.msh", 0.0f, 0.0f, 12}};
    rec.keys = {{5.0f, {3.0f, 2.0f, 0.0f, 0.0f}}};
    const cfx::Written w = cfx::WriteController(rec);
    QelFxNodeTimingController c;
    // Next reads the controller's chunk header first; Load is given the stream after it.
    QelFxChunkIn in(w.bytes.data(), w.bytes.size());
    MoChunkHeader h;
    in.Next(h);
    ASSERT_TRUE(c.Load(in));
    // Ten slot flags are loaded; the eleventh in the record does not count.
    EXPECT_EQ(c.m_nLoadedSlots, 10);
    EXPECT_EQ(c.m_SlotFlags[2], 1);
    // Slot 12 is outside the table: the entry is kept once, no flag changes.
    ASSERT_EQ(c.m_Entries.size(), 2u);
    EXPECT_EQ(c.m_Entries[0].name, u"a");
    c.RemoveEntry(12);
    EXPECT_EQ(c.m_Entries.size(), 2u);
    // Removing the key removes the entry of its id (2).
    EXPECT_TRUE(c.RemoveKey(0));
    ASSERT_EQ(c.m_Entries.size(), 1u);
    EXPECT_EQ(c.m_Entries[0].name, u"b");
    // No key is left, so a second removal fails.
    EXPECT_FALSE(c.RemoveKey(0));
}

TEST(QelFxNodeTiming, ChunkLoopIsReadAndSavingTwiceKeepsTheEntries) {
    cfx::Controller rec;
    rec.tag = 560;
    rec.slots[1] = 1;
    rec.entries = {{u"e", u"f", 0.0f, 0.0f, 1}};
    // Chunk 81 carries the loop flag, written here as 0, which is why m_bLoop must read back
    // false.
    rec.raws = {{81, {0}, std::nullopt}};
    const cfx::Written w = cfx::WriteController(rec);
    QelFxNodeTimingController c;
    QelFxChunkIn in(w.bytes.data(), w.bytes.size());
    MoChunkHeader h;
    in.Next(h);
    ASSERT_TRUE(c.Load(in));
    EXPECT_FALSE(c.m_bLoop);
    ByteWriter first, second;
    QelFxChunkOut a(first), b(second);
    // Two saves must give the same bytes and must not drop or add entries.
    c.Save(a);
    c.Save(b);
    EXPECT_EQ(first.Bytes(), second.Bytes());
    EXPECT_EQ(c.m_Entries.size(), 1u);
}

}  // namespace
