/*
 * Tests the entity base: its default material and lock, its box and ray tests against the owning
 * node, and its debug drawing of boxes as lines through a recording device. A trace entity
 * attached to a node samples its blade points at each apply and keeps its strip in a knife-trace
 * manager. The manager counts the traces it holds, lists the ones ready to draw, and loses a trace
 * when its entity is deleted.
 */
#include <gtest/gtest.h>

#include "engine/fx/QelKnifeTraceMgr.h"
#include "engine/fx/QelTraceEntity.h"
#include "engine/render/QelRender.h"
#include "engine/scene/SceneTestSupport.h"
#include "platform/render/RenderTestDevice.h"

namespace {

using namespace scenetest;
using Matrix = plat::d3dx::Matrix;

TEST(QelEntity, StartsWhiteWithPowerTenEnabledAndAnEmptyBox) {
    TestEntity entity(u"e", 1, {0, 0, 0}, {0, 0, 0});
    QelEntity* base = &entity;
    const plat::d3d::Material& m = base->GetMaterial().material;
    // The power of 10 is the entity's own default: a plain material starts at 0.
    EXPECT_FLOAT_EQ(m.Power, 10.0f);
    EXPECT_FLOAT_EQ(m.Diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(m.Emissive.a, 0.0f);
    EXPECT_TRUE(base->IsEnabled());
    EXPECT_EQ(base->GetOwner(), nullptr);
    QelMaterial plain;
    EXPECT_FLOAT_EQ(plain.material.Power, 0.0f);

    // While the material is locked, colour setters leave it unchanged; unlocking lets the same
    // call through.
    entity.SetMaterialLocked(true);
    entity.SetDiffuse(0.5f, 0.5f, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(entity.GetMaterial().material.Diffuse.r, 1.0f) << "a locked material keeps its colours";
    entity.SetMaterialLocked(false);
    entity.SetDiffuse(0.5f, 0.5f, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(entity.GetMaterial().material.Diffuse.r, 0.5f);
}

TEST(QelEntity, WithoutAnOwnerTheBoxTestOverlapsAndTheRayTestMisses) {
    TestEntity entity(u"e", 1, {0, 0, 0}, {0, 0, 0});
    const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    entity.SetOBB(QelOBB({0, 0, 0}, axes, {1, 1, 1}));
    const QelOBB far({100, 0, 0}, axes, {1, 1, 1});
    // With no owner the box test reports an overlap even with a box 100 units away, and the ray
    // test misses.
    EXPECT_TRUE(entity.IntersectOBB(far));
    EXPECT_FALSE(entity.IntersectRay({-5, 0, 0}, {1, 0, 0}));

    QelSceneNode node(u"owner", nullptr);
    entity.SetOwner(&node);
    EXPECT_FALSE(entity.IntersectOBB(far));
    EXPECT_TRUE(entity.IntersectRay({-5, 0, 0}, {1, 0, 0}));
    // The owner is cleared before the stack node dies so the entity holds no pointer to it.
    entity.SetOwner(nullptr);
}

// A recording device published as the render device's.
struct DrawingFixture : ::testing::Test {
    RecordingDeviceFixture f;
    // Publishing makes the entity's drawing go to the recording device; the destructor unpublishes
    // it so later tests do not reach a dead device.
    DrawingFixture() { QelRender::PublishD3DDevice(f.device); }
    ~DrawingFixture() override { QelRender::PublishD3DDevice(nullptr); }
};

TEST_F(DrawingFixture, TheBoxDrawingsAreLinesThroughTheDevice) {
    TestEntity entity(u"e", 1, {0, 0, 0}, {1, 2, 3});
    entity.DrawLocalBoundBox();
    entity.DrawOBB();
    // Both drawings do nothing unless their show flags are set.
    EXPECT_TRUE(f.backend->Calls().empty()) << "nothing without the flags";

    entity.SetShowBox(1);
    entity.DrawLocalBoundBox();
    const std::vector<std::string> local = f.backend->Calls();
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(local.front(), "SetRenderState(CULLMODE, 1)") << "the lines are drawn without culling";
    // Two line strips of four segments and four single lines make the box's twelve edges.
    EXPECT_EQ(f.backend->CallsMatching({"DrawPrimitiveUP(LINESTRIP, 4"}).size(), 2u);
    EXPECT_EQ(f.backend->CallsMatching({"DrawPrimitiveUP(LINELIST, 1"}).size(), 4u);
    // The drawing ends by setting the vertex format back to zero.
    EXPECT_EQ(local.back(), "SetFVF(0x00000000)");

    f.backend->ClearCalls();
    QelSceneNode node(u"owner", nullptr);
    // The owner's collision box is drawn together with the entity's own oriented box.
    node.AddCollisionBox(QelOBB());
    entity.SetOwner(&node);
    entity.SetShowOBB(1);
    entity.DrawOBB();
    EXPECT_EQ(f.backend->CallsMatching({"SetFVF(0x00000042)"}).size(), 1u);
    EXPECT_EQ(f.backend->CallsMatching({"DrawPrimitiveUP(LINELIST, 12"}).size(), 2u)
        << "the oriented box and the owner's collision box";
    entity.SetOwner(nullptr);
}

// The weapon-trace manager of the engine, and a node whose world matrix the test turns.
struct TraceFixture : ::testing::Test {
    QelKnifeTraceMgr traces;
    QelSceneNode node{u"Weapon", nullptr};
    QelTraceEntity* entity = QelTraceEntity::Create(u"RightTrace");
    TraceFixture() {
        node.AttachEntity(entity, false);
        // The tip is 10 units up the y axis and the base 1 unit, so turning about z moves the tip
        // along a circle of radius 10.
        entity->SetBladePoints({0, 10, 0}, {0, 1, 0});
    }
    void TurnTo(float angle) {
        const Vector3 up{0, 0, 1};
        Quaternion q;
        plat::d3dx::QuaternionRotationAxis(&q, &up, angle);
        node.SetRotation(q);
        // Each apply after a turn takes new samples from the node's world matrix.
        entity->Apply(0);
    }
};

TEST_F(TraceFixture, ATurningBladeLeavesAStripOfTheNewestSixtySamples) {
    ASSERT_NE(entity->GetTrace(), nullptr);
    EXPECT_EQ(entity->GetType(), 18);
    QelKnifeTrace& trace = *entity->GetTrace();
    TurnTo(0.1f);
    EXPECT_EQ(trace.GetSampleCount(), 2u);
    // The first apply gives one pair of samples, too few for the manager to list a strip.
    EXPECT_TRUE(traces.GetDrawList().empty()) << "two samples draw nothing";
    TurnTo(0.2f);
    EXPECT_EQ(trace.GetSampleCount(), 12u);
    EXPECT_EQ(traces.GetDrawList().size(), 1u);
    // The fifth pair is the current matrix: the tip at 10 units turned by 0.2 about z.
    EXPECT_TRUE(Near(trace.GetSample(10), {-10 * std::sin(0.2f), 10 * std::cos(0.2f), 0}, 1e-3f));

    TurnTo(0.2f);
    // Applying again with an unchanged matrix adds no samples.
    EXPECT_EQ(trace.GetSampleCount(), 12u) << "no growth without turning";
    for (int i = 0; i < 10; ++i) TurnTo(0.3f + 0.1f * float(i));
    // The count stops at 60, keeping only the newest samples.
    EXPECT_EQ(trace.GetSampleCount(), 60u);
    // The strip's texture coordinates run from u = 1 at the newest end to u = 0 at the oldest,
    // with v = 1 and v = 0 on the two edges.
    EXPECT_FLOAT_EQ(trace.GetVertex(0).u, 1.0f);
    EXPECT_FLOAT_EQ(trace.GetVertex(0).v, 1.0f);
    EXPECT_FLOAT_EQ(trace.GetVertex(1).v, 0.0f);
    EXPECT_FLOAT_EQ(trace.GetVertex(58).u, 0.0f);

    // Enabling the entity again clears the samples and starts a new strip.
    entity->SetEnabled(1);
    EXPECT_EQ(trace.GetSampleCount(), 0u);
    EXPECT_TRUE(trace.IsFirstSample());
}

TEST_F(TraceFixture, TheEntityReleasesItsTraceWhenItGoes) {
    // Creating the entity in the fixture registered its trace with the manager.
    EXPECT_EQ(traces.GetTraceCount(), 1u);
    TurnTo(0.1f);
    TurnTo(0.2f);
    ASSERT_EQ(traces.GetDrawList().size(), 1u);
    // Deleting the entity releases its trace and takes it off the draw list.
    node.DeleteEntity(u"RightTrace");
    EXPECT_EQ(traces.GetTraceCount(), 0u);
    EXPECT_TRUE(traces.GetDrawList().empty());
    QelKnifeTrace* stranger = reinterpret_cast<QelKnifeTrace*>(&traces);
    // A pointer the manager does not hold is answered with 1 and changes nothing checked here.
    EXPECT_EQ(traces.ReleaseKnifeTrace(stranger), 1) << "a trace the manager does not hold";
}

}  // namespace
