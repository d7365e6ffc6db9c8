// The particle emitter's births, ageing, removal, play states and drawing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "engine/fx/QelFxParticleController.h"
#include "engine/fx/QelFxParticleEmitter.h"
#include "engine/scene/SceneTestSupport.h"
#include "platform/crt/Random.h"

namespace {

using plat::d3dx::Vector3;

std::set<MoString> Names(const QelFxParticleEmitter& e) {
    std::set<MoString> out;
    for (QelFxParticle* p : e.CollectParticles()) out.insert(p->GetName());
    return out;
}

// The number after "_Particle_".
uint32_t NumberOf(const MoString& name) {
    const size_t at = name.rfind(u'_');
    uint32_t n = 0;
    for (size_t i = at + 1; i < name.size(); ++i) n = n * 10 + uint32_t(name[i] - u'0');
    return n;
}

// Two emit points with a count of 3 give three particles at each point, six in all. The points are
// used up by the emit. The six names share the prefix and take consecutive numbers from one
// counter, starting at the value read just before `Emit`.
TEST(QelFxParticleEmitter, EachPointGetsTheCountWithConsecutiveNames) {
    QelFxParticleEmitter e(u"em", nullptr);
    e.m_nEmitCount = 3;
    e.m_EmitPoints = {{1, 0, 0}, {0, 2, 0}};
    // The static counter's current value is the number the first particle born by the next emit
    // should take.
    const uint32_t first = QelFxParticleEmitter::GetParticleCounter();
    e.Emit();
    EXPECT_TRUE(e.m_EmitPoints.empty());
    const std::vector<QelFxParticle*> particles = e.CollectParticles();
    ASSERT_EQ(particles.size(), 6u);
    std::set<uint32_t> numbers;
    int atFirst = 0;
    for (QelFxParticle* p : particles) {
        EXPECT_EQ(p->GetName().rfind(u"em_Particle_", 0), 0u);
        numbers.insert(NumberOf(p->GetName()));
        // Only the particles born at the first point match this position, so exactly three should
        // count here.
        if (scenetest::Near(p->m_Draw.localPosition, {1, 0, 0})) ++atFirst;
        EXPECT_EQ(p->m_pEmitter, &e);
        EXPECT_EQ(p->GetType(), 15);
    }
    EXPECT_EQ(atFirst, 3);
    // Six distinct numbers whose smallest is `first` and largest is `first + 5` can only be the
    // run first, first+1, …, first+5.
    EXPECT_EQ(*numbers.begin(), first);
    EXPECT_EQ(*numbers.rbegin(), first + 5);
    EXPECT_EQ(numbers.size(), 6u);
}

// Replays the emitter's random draws outside it. The test seeds the runtime generator and
// computes, per particle and in this order, speed, vertical acceleration and three spread offsets.
// It then reseeds, emits, and checks both the values and that the emitter used up exactly as many
// draws.
TEST(QelFxParticleEmitter, RandomDrawsFollowTheRuntimeGenerator) {
    struct Case {
        int32_t count;
        // Each pair is a [first, second] range. Speed and vertical acceleration are multiplied by
        // the case's scale; the spread is not.
        float speed[2], vaccel[2], spread[2];
        float scale;
    } cases[] = {
        {0, {2, 1}, {1, 2}, {-0.1f, 0.1f}, 1},
        {1, {5, 5}, {1, 1}, {0, 0}, 2},
        {2, {2, 1}, {1, 2}, {-0.1f, 0.1f}, 1},
        {1, {2, 1}, {3, 3}, {0.5f, -0.5f}, 3},
    };
    // The cases cover these situations. Count 0 draws nothing. Equal speed bounds {5,5} at scale 2
    // give exactly 10 without a draw. Reversed bounds {2,1} and {0.5,-0.5} still move upward from
    // the first bound.
    for (const Case& c : cases) {
        QelFxParticleEmitter e(u"seeded", nullptr);
        QelNodeSetScaleAndFxScale(&e, c.scale);
        e.m_nEmitCount = c.count;
        std::copy(c.speed, c.speed + 2, e.m_Speed);
        std::copy(c.vaccel, c.vaccel + 2, e.m_VAccel);
        std::copy(c.spread, c.spread + 2, e.m_Spread);
        e.m_Direction = {0, 1, 0};
        e.Update(true, true);
        // What the emitter must draw, in its order, from the same seed.
        plat::CrtSrand(77);
        // Mirrors the emitter's rule. Equal bounds return `a` without calling the generator, so
        // they use up no draw. Otherwise the draw is scaled by |b - a| and added to `a`. So {2,1}
        // lands in [2,3], not [1,2].
        auto sample = [](float a, float b) {
            return a == b ? a : a + float(plat::CrtRand()) * 3.0518509e-05f * std::fabs(b - a);
        };
        std::vector<std::array<float, 5>> want;
        for (int i = 0; i < c.count; ++i) {
            const float speed = sample(c.speed[0] * c.scale, c.speed[1] * c.scale);
            const float vaccel = sample(c.vaccel[0] * c.scale, c.vaccel[1] * c.scale);
            const float dx = sample(c.spread[0], c.spread[1]);
            const float dy = sample(c.spread[0], c.spread[1]);
            const float dz = sample(c.spread[0], c.spread[1]);
            // The spread offsets are added to the base direction (0,1,0), so only y gets the extra
            // 1. The sum is normalised before the comparison below.
            want.push_back({speed, vaccel, dx, 1 + dy, dz});
        }
        // This is the first value after every expected draw. After reseeding and emitting, the
        // generator must hand out this same value, or the emitter drew a different number of
        // values.
        const int next = plat::CrtRand();
        plat::CrtSrand(77);
        e.Emit();
        EXPECT_EQ(plat::CrtRand(), next) << "the emitter drew another number of values";
        std::vector<QelFxParticle*> got = e.CollectParticles();
        ASSERT_EQ(got.size(), size_t(c.count));
        // Birth order follows the name numbers and matches the order of the draws, so the
        // particles are sorted by number before being compared with `want`.
        std::sort(got.begin(), got.end(),
                  [](QelFxParticle* a, QelFxParticle* b) { return NumberOf(a->GetName()) < NumberOf(b->GetName()); });
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i]->m_fSpeed, want[i][0]);
            EXPECT_EQ(got[i]->m_fVerticalAccel, want[i][1]);
            const Vector3 d{want[i][2], want[i][3], want[i][4]};
            const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            EXPECT_TRUE(scenetest::Near(got[i]->m_Direction, {d.x / len, d.y / len, d.z / len}));
            // For the reversed range {2,1}, e.g. at scale 1, speed is 2 + r·1 with r in [0,1], so
            // it stays within [2,3]·scale.
            if (c.speed[0] == 2 && c.speed[1] == 1) {
                EXPECT_GE(got[i]->m_fSpeed, 2.0f * c.scale);
                EXPECT_LE(got[i]->m_fSpeed, 3.0f * c.scale);
            }
        }
        // The case {5,5} at scale 2 makes both bounds 10, so the speed is exactly 10.
        if (c.speed[0] == 5 && c.count == 1) {
            EXPECT_EQ(got[0]->m_fSpeed, 10.0f);
        }
    }
}

// The table sets out the two rules. Under mode 0 a particle dies once its age exceeds its life:
// 150 stays and 151 goes, unless it is immortal. Under mode 1, while not ending, a stopped
// controller kills it even at age 0, and a playing one keeps it at any age. While ending, the age
// decides: 100 stays and 151 goes, whatever the controller.
TEST(QelFxParticleEmitter, LifeRules) {
    struct Case {
        int32_t mode;
        bool immortal, ending, stoppedController;
        float age;
        bool dies;
    } cases[] = {
        {0, false, false, false, 150, false}, {0, false, false, false, 151, true},
        {0, true, false, false, 1e6f, false}, {1, true, false, true, 1e6f, false},
        {1, false, false, true, 0, true},     {1, false, false, false, 1e6f, false},
        {1, false, true, true, 100, false},   {1, false, true, false, 151, true},
    };
    for (const Case& c : cases) {
        QelFxParticleEmitter e(u"rules", nullptr);
        e.SetLifeMode(c.mode);
        QelFxParticle p(u"p");
        p.m_bImmortal = c.immortal;
        p.m_fLife = 150;
        p.m_Draw.age = c.age;
        // The controller is appended as a raw pointer to the particle's list; the test never
        // deletes it itself.
        auto* size = new QelFxSizeController;
        size->m_nState = c.stoppedController ? QelFxIController::kStopped : QelFxIController::kPlaying;
        p.m_Controllers.Append(size);
        ASSERT_NE(e.GetLifeRule(), nullptr);
        EXPECT_EQ(e.GetLifeRule()->ShouldDie(p, c.ending), c.dies)
            << c.mode << c.immortal << c.ending << c.stoppedController << c.age;
    }
    // Mode 7 matches no rule, so the emitter has no life rule at all.
    QelFxParticleEmitter e(u"none", nullptr);
    e.SetLifeMode(7);
    EXPECT_EQ(e.GetLifeRule(), nullptr);
}

// An emitter playing with `count` particles born at its place.
std::unique_ptr<QelFxParticleEmitter> Playing(int32_t count, float life = 150) {
    // Births happen only through the explicit `Emit` call. The emit count is set back to 0
    // afterwards so the test decides every later birth.
    auto e = std::make_unique<QelFxParticleEmitter>(u"play", nullptr);
    e->m_Settings.life = life;
    e->Start();
    e->m_nEmitCount = count;
    e->Emit();
    e->m_nEmitCount = 0;
    return e;
}

// Each `UpdateEffect(1.0f)` adds 30 to a particle's age. After five updates the age is exactly
// 150, which is not beyond the life of 150. The sixth brings it to 180, and both particles are
// removed.
TEST(QelFxParticleEmitter, AParticleOfLife150At30PerUpdateGoesOnTheSixth) {
    auto e = Playing(2);
    for (int update = 1; update <= 5; ++update) {
        e->UpdateEffect(1.0f);
        EXPECT_EQ(e->CollectParticles().size(), 2u) << update;
    }
    EXPECT_EQ(e->CollectParticles()[0]->m_Draw.age, 150.0f);
    e->UpdateEffect(1.0f);
    EXPECT_TRUE(e->CollectParticles().empty());

    auto immortal = Playing(1);
    // The immortal flag takes effect for particles born after it is set. Of the mortal one from
    // `Playing` and the immortal one born here, only the second survives ten updates, which reach
    // age 300.
    immortal->m_Flags[QelFxParticleEmitter::kFlagImmortal] = 1;
    immortal->m_nEmitCount = 1;
    immortal->Emit();
    for (int update = 0; update < 10; ++update) immortal->UpdateEffect(1.0f);
    EXPECT_EQ(immortal->CollectParticles().size(), 1u);
}

// A 0.1 update ages each particle to 3 (0.1 × 30). `Pause` marks the particles paused, and the
// following full update leaves their age at 3. `Start` sets them playing again. `Stop` removes
// every particle and leaves the emitter stopped.
TEST(QelFxParticleEmitter, StopRemovesPauseFreezesEndAgesOut) {
    auto e = Playing(3);
    e->UpdateEffect(0.1f);
    e->Pause();
    for (QelFxParticle* p : e->CollectParticles()) EXPECT_EQ(p->m_nState, QelFxParticle::kPaused);
    e->UpdateEffect(1.0f);
    for (QelFxParticle* p : e->CollectParticles()) EXPECT_FLOAT_EQ(p->m_Draw.age, 3.0f);
    e->Start();
    for (QelFxParticle* p : e->CollectParticles()) EXPECT_EQ(p->m_nState, QelFxParticle::kPlaying);
    e->Stop();
    EXPECT_TRUE(e->CollectParticles().empty());
    EXPECT_EQ(e->m_nPlayState, QelFxSceneNode::kStopped);

    // Ending under the controller rule: a particle goes only by age.
    auto ending = Playing(1, 60);
    ending->SetLifeMode(1);
    ending->End();
    ending->UpdateEffect(1.0f);
    EXPECT_EQ(ending->CollectParticles().size(), 1u);
    ending->UpdateEffect(1.0f);
    ending->UpdateEffect(1.0f);
    EXPECT_TRUE(ending->CollectParticles().empty());
}

// A controller that reports the given result on every update.
class Reporting : public QelFxIController {
public:
    explicit Reporting(uint32_t result) : result_(result) {}
    void Disconnect() override {}
    uint32_t Update(float) override { return result_; }
    void Save(QelFxChunkOut&) override {}
    bool Load(QelFxChunkIn&) override { return true; }
    const char16_t* GetClassName() const override { return u"Reporting"; }

private:
    uint32_t result_;
};

// An emitter that stops by its own update (an emitter controller's or a particle's stop)
// stops its effect-node parent only when the parent's stop-with-child flag is set; a parent
// of another kind is left alone.
TEST(QelFxParticleEmitter, AnEmitterThatStopsItselfStopsAParentThatAsksForIt) {
    // `fromParticle` picks whether a particle's controller or the emitter's own controller reports
    // the stop. `flag` is the parent's stop-with-child setting. `parentAfter` is the parent's
    // expected state; -1 is used only when the parent is a plain scene node, where it is never
    // checked.
    struct Case {
        bool fromParticle, flag, fxParent;
        int32_t parentAfter;
    } cases[] = {
        {false, true, true, QelFxSceneNode::kStopped},  {true, true, true, QelFxSceneNode::kStopped},
        {false, false, true, QelFxSceneNode::kPlaying}, {true, false, true, QelFxSceneNode::kPlaying},
        {false, true, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fromParticle << c.flag << c.fxParent);
        std::unique_ptr<QelNode> parent;
        QelFxSceneNode* fxParent = nullptr;
        if (c.fxParent) {
            auto node = std::make_unique<QelFxSceneNode>(u"parent", nullptr);
            fxParent = node.get();
            fxParent->m_bStopWithChild = c.flag;
            parent = std::move(node);
        } else {
            parent = std::make_unique<QelSceneNode>(u"parent", nullptr);
        }
        // The sibling plays alongside the emitter and shows whether a stop of the parent spreads
        // to its other children.
        auto* e = new QelFxParticleEmitter(u"child", nullptr);
        auto* sibling = new QelFxParticleEmitter(u"sibling", nullptr);
        parent->AddChild(e);
        parent->AddChild(sibling);
        if (fxParent) fxParent->Start();
        e->Start();
        sibling->Start();
        e->m_nEmitCount = 2;
        e->Emit();
        e->m_nEmitCount = 0;
        // Either path reports `kStopOwner` on the next update. Both must end with the emitter
        // stopped and its particles gone.
        if (c.fromParticle)
            e->CollectParticles()[0]->m_Controllers.Append(new Reporting(QelFxIController::kStopOwner));
        else
            e->Append(new Reporting(QelFxIController::kStopOwner));
        e->UpdateEffect(1.0f);
        EXPECT_EQ(e->m_nPlayState, QelFxSceneNode::kStopped);
        EXPECT_TRUE(e->CollectParticles().empty());
        if (fxParent) {
            EXPECT_EQ(fxParent->m_nPlayState, c.parentAfter);
            EXPECT_EQ(sibling->m_nPlayState, c.parentAfter) << "the parent's stop reaches its children";
        } else {
            // A plain scene node parent is not stopped, so the sibling keeps playing.
            EXPECT_EQ(sibling->m_nPlayState, QelFxSceneNode::kPlaying);
        }
    }
}

// Two emits of 3000 immortal particles are cut down to `kMaxLiveParticles`. A further emit after
// an update still adds nothing beyond the cap, so the extra births are dropped.
TEST(QelFxParticleEmitter, LiveParticlesAreCapped) {
    auto e = Playing(0);
    e->m_Flags[QelFxParticleEmitter::kFlagImmortal] = 1;
    e->m_nEmitCount = 3000;
    e->Emit();
    e->Emit();
    EXPECT_EQ(e->CollectParticles().size(), QelFxParticleEmitter::kMaxLiveParticles);
    e->UpdateEffect(1.0f);
    e->Emit();
    EXPECT_EQ(e->CollectParticles().size(), QelFxParticleEmitter::kMaxLiveParticles);
}

// A world-anchored particle keeps the world place it was born at: the parent's 10 plus the base
// position's 1, which is 11. Moving the parent to 50 afterwards does not carry the particle along.
TEST(QelFxParticleEmitter, WorldAnchoredParticlesStayWhereTheyWereBorn) {
    QelSceneNode world(u"world", nullptr);
    auto* parent = new QelSceneNode(u"parent", nullptr);
    world.AddChild(parent);
    auto* e = new QelFxParticleEmitter(u"anchored", nullptr);
    parent->AddChild(e);
    e->m_BasePosition = {1, 0, 0};
    e->Start();
    e->UpdateEffect(0.0f);
    e->m_Flags[QelFxParticleEmitter::kFlagWorldAnchored] = 1;
    parent->SetPosition({10, 0, 0});
    e->m_nEmitCount = 1;
    e->Emit();
    e->m_nEmitCount = 0;
    parent->SetPosition({50, 0, 0});
    e->UpdateEffect(0.1f);
    ASSERT_EQ(e->CollectParticles().size(), 1u);
    QelFxParticle* p = e->CollectParticles()[0];
    EXPECT_TRUE(scenetest::Near(p->m_Draw.worldPosition, {11, 0, 0})) << scenetest::Text(p->m_Draw.worldPosition);

    // Parent-relative with a zero scale keeps the origin instead of dividing by nothing.
    e->m_Flags[QelFxParticleEmitter::kFlagParentRelative] = 1;
    // A zero emitter scale leaves the position at (11,0,0). A scale of 2 then halves it to 5.5, so
    // the parent-relative place is divided by the emitter's scale whenever that scale is non-zero.
    e->QelNode::SetScale(Vector3{0, 0, 0});
    e->UpdateEffect(0.1f);
    EXPECT_TRUE(scenetest::Near(p->m_Draw.worldPosition, {11, 0, 0}));
    e->QelNode::SetScale(Vector3{2, 2, 2});
    e->UpdateEffect(0.1f);
    EXPECT_TRUE(scenetest::Near(p->m_Draw.worldPosition, {5.5f, 0, 0}));

    // A particle that follows its emitter, relative to a parent that moves and turns.
    auto* follower = new QelFxParticleEmitter(u"follower", nullptr);
    parent->AddChild(follower);
    follower->m_BasePosition = {2, 0, 0};
    follower->m_Flags[QelFxParticleEmitter::kFlagParentRelative] = 1;
    follower->Start();
    follower->m_nEmitCount = 1;
    follower->Emit();
    follower->m_nEmitCount = 0;
    parent->SetRotation(scenetest::AboutY(scenetest::kHalfPi));
    parent->SetPosition({0, 0, 0});
    follower->UpdateEffect(0.1f);
    QelFxParticle* q = follower->CollectParticles()[0];
    // Without follow-parent-rotation the emitter's own rotation turns its place: none here.
    follower->m_Settings.followRotation = 0;
    follower->UpdateEffect(0.1f);
    EXPECT_TRUE(scenetest::Near(q->m_Draw.worldPosition, {2, 0, 0})) << scenetest::Text(q->m_Draw.worldPosition);
    follower->m_Settings.followRotation = 1;
    follower->UpdateEffect(0.1f);
    const Vector3 turned = QelVec3RotateByQuat({2, 0, 0}, scenetest::AboutY(scenetest::kHalfPi));
    EXPECT_TRUE(scenetest::Near(q->m_Draw.worldPosition, turned)) << scenetest::Text(q->m_Draw.worldPosition);
}

// With the controller-rotation flag set, the parent's rotation (1 radian about y) is handed to
// each particle's movement controller as its frame rotation.
TEST(QelFxParticleEmitter, ControllerRotationFeedsTheMovementControllers) {
    QelSceneNode parent(u"parent", nullptr);
    auto* e = new QelFxParticleEmitter(u"moving", nullptr);
    parent.AddChild(e);
    e->AddParticleController(QelFxIController::kKindMoveParticle, u"move");
    e->m_Flags[QelFxParticleEmitter::kFlagControllerRotation] = 1;
    e->Start();
    e->m_nEmitCount = 1;
    e->Emit();
    e->m_nEmitCount = 0;
    parent.SetRotation(scenetest::AboutY(1.0f));
    e->UpdateEffect(0.1f);
    QelFxParticle* p = e->CollectParticles()[0];
    ASSERT_EQ(p->m_Controllers.m_Controllers.size(), 1u);
    // The cast relies on the only controller being the movement controller added above.
    auto* move = static_cast<QelFxMoveParticleController*>(p->m_Controllers.m_Controllers[0].get());
    EXPECT_TRUE(scenetest::Near(move->m_FrameRotation, scenetest::AboutY(1.0f)));
}

// The camera sits at z = -50 looking at the origin, and the emitter box spans ±5. At z = -500 the
// box is behind the camera. `CullAndSubmit` then returns false and the particles are not aged.
TEST(QelFxParticleEmitter, DrawingBuildsQuadsAndACulledEmitterIsFrozen) {
    auto camera = scenetest::CameraAt({0, 0, -50}, {0, 0, 0});
    scenetest::RecordingQueue unused;
    auto e = Playing(2);
    e->m_EmitterBox.Set({-5, -5, -5}, {5, 5, 5});
    e->Update(true, true);
    // Culled: nothing moves and nothing is queued.
    e->SetPosition({0, 0, -500});
    e->m_BasePosition = {0, 0, -500};
    e->Update(true, true);
    EXPECT_FALSE(e->CullAndSubmit(camera.get(), &unused, QelCamera::kIntersecting));
    for (QelFxParticle* p : e->CollectParticles()) EXPECT_EQ(p->m_Draw.age, 0.0f);
    // In view: updated, built and queued in the particle list.
    e->m_BasePosition = {0, 0, 0};
    e->SetPosition({0, 0, 0});
    e->Update(true, true);
    const uint32_t drawn = QelFxParticleEmitter::GetRenderCounter();
    // Once in view, the submit raises the static render counter and queues one particle entry for
    // the emitter, not one per particle. It adds no ordinary entities.
    EXPECT_TRUE(e->CullAndSubmit(camera.get(), &unused, QelCamera::kIntersecting));
    EXPECT_GT(QelFxParticleEmitter::GetRenderCounter(), drawn);
    EXPECT_EQ(e->CountParticles(), 2u);
    EXPECT_EQ(unused.GetParticleCount(), 1u);
    EXPECT_TRUE(unused.entities.empty());
    // Without particles there is nothing to draw.
    e->RemoveAllParticles();
    // With no particles left, nothing is submitted even when the camera reports the emitter fully
    // inside.
    EXPECT_FALSE(e->CullAndSubmit(camera.get(), &unused, QelCamera::kInside));
}

// `Clone` copies every emitter parameter set here, and its name starts with the source's name. The
// clone has no parent. It holds its own copy of the "size" controller, a different object from the
// source's.
TEST(QelFxParticleEmitter, CloneCopiesTheParameters) {
    QelFxParticleEmitter e(u"source", nullptr);
    e.m_BasePosition = {1, 2, 3};
    e.m_EmitterBox.Set({-1, -2, -3}, {1, 2, 3});
    e.m_nEmitCount = 7;
    e.m_EmitPoints = {{4, 5, 6}};
    e.m_Flags[QelFxParticleEmitter::kFlagModeA] = 1;
    e.m_Flags[QelFxParticleEmitter::kFlagIndexed] = 1;
    e.SetLifeMode(1);
    e.m_Speed[0] = 8;
    e.m_Spread[1] = 0.5f;
    e.m_VAccel[0] = -1;
    e.m_Direction = {0, 0, 1};
    e.m_ExtraRotation = {0, 1, 0, 0};
    e.m_Settings.life = 42;
    e.m_Settings.srcBlend = 5;
    e.AddParticleController(QelFxIController::kKindSize, u"size");
    e.SetPosition({7, 8, 9});
    std::unique_ptr<QelFxParticleEmitter> c(e.Clone());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetName().rfind(u"source", 0), 0u);
    EXPECT_EQ(c->GetParent(), nullptr);
    EXPECT_TRUE(scenetest::Near(c->m_BasePosition, {1, 2, 3}));
    EXPECT_TRUE(scenetest::Near(c->m_EmitterBox.GetMax(), {1, 2, 3}));
    EXPECT_EQ(c->m_nEmitCount, 7);
    EXPECT_EQ(c->m_EmitPoints.size(), 1u);
    EXPECT_EQ(c->m_Flags, e.m_Flags);
    EXPECT_EQ(c->m_nLifeMode, 1);
    ASSERT_NE(c->GetLifeRule(), nullptr);
    EXPECT_EQ(c->m_Speed[0], 8);
    EXPECT_EQ(c->m_Spread[1], 0.5f);
    EXPECT_EQ(c->m_VAccel[0], -1);
    EXPECT_TRUE(scenetest::Near(c->m_Direction, {0, 0, 1}));
    EXPECT_TRUE(scenetest::Near(c->m_ExtraRotation, {0, 1, 0, 0}));
    EXPECT_EQ(c->m_Settings.life, 42);
    EXPECT_EQ(c->m_Settings.srcBlend, 5u);
    EXPECT_TRUE(scenetest::Near(c->GetPosition(), {7, 8, 9}));
    EXPECT_NE(c->FindController(u"size"), nullptr);
    EXPECT_NE(c->FindController(u"size"), e.FindController(u"size"));
}

// Two emitters with the same name emit 400 particles each on separate threads. The shared counter
// must still give all 800 particles distinct names.
TEST(QelFxParticleEmitter, TwoWorkersNeverNameTwoParticlesAlike) {
    QelFxParticleEmitter a(u"same", nullptr), b(u"same", nullptr);
    for (QelFxParticleEmitter* e : {&a, &b}) {
        e->m_Flags[QelFxParticleEmitter::kFlagImmortal] = 1;
        e->m_nEmitCount = 1;
    }
    std::thread one([&] {
        for (int i = 0; i < 400; ++i) a.Emit();
    });
    std::thread two([&] {
        for (int i = 0; i < 400; ++i) b.Emit();
    });
    one.join();
    two.join();
    std::set<MoString> all = Names(a);
    // `insert` returns false when a name from `b` is already among `a`'s names.
    for (const MoString& n : Names(b)) EXPECT_TRUE(all.insert(n).second) << "twice";
    EXPECT_EQ(all.size(), 800u);
}

}  // namespace
