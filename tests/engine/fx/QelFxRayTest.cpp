// Beams: the ray node's rays, scroll, widths, box and walk, and the camera-facing quad each
// ray becomes in the beam batch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cfxtool/CfxModel.h"
#include "common/file/LogCapture.h"
#include "common/thread/QelAutoLock.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/fx/QelFxParticleBigBuffer.h"
#include "engine/fx/QelFxRayEntity.h"
#include "engine/fx/QelFxRayNode.h"
#include "engine/mesh/QelBigVBuffer.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "engine/scene/SceneTestSupport.h"
#include "platform/render/RenderTestDevice.h"
#include "platform/time/Clock.h"

namespace {

using plat::d3dx::Matrix;
using plat::d3dx::Vector3;

// Makes a node with no scene manager at `at` and hangs it under `parent`, returning it for use as
// a ray end.
QelSceneNode* NodeAt(QelSceneNode& parent, const MoString& name, const Vector3& at) {
    auto* node = new QelSceneNode(name, nullptr);
    node->SetPosition(at);
    parent.AddChild(node);
    return node;
}

// Creating a ray node must succeed while the same thread holds the parent's lock; the inner scope
// releases the lock before the checks.
TEST(QelFxRayNode, MadeUnderALockedParent) {
    QelSceneNode world(u"world", nullptr);
    world.CreateLock();
    QelFxRayNode* ray = nullptr;
    {
        QelAutoLock held(*world.GetLock(), __FILE__, __LINE__);
        ray = world.CreateChildFxRayNode(u"FxRayNode_1_2");
    }
    ASSERT_NE(ray, nullptr);
    EXPECT_EQ(ray->GetParent(), &world);
    EXPECT_EQ(world.FindDirectChild(u"FxRayNode_1_2"), ray);
    // The new node carries one ray entity, found under the name "FxRayEntity" with type 20, and
    // its rays start hidden.
    ASSERT_NE(ray->GetRayEntity(), nullptr);
    EXPECT_EQ(ray->FindEntity(u"FxRayEntity"), ray->GetRayEntity());
    EXPECT_EQ(ray->GetRayEntity()->GetType(), 20);
    EXPECT_FALSE(ray->IsRayVisible());
    // A taken name makes no second node.
    LogCapture log;
    // A second node with a name already taken comes back null, and the failure is logged.
    EXPECT_EQ(world.CreateChildFxRayNode(u"FxRayNode_1_2"), nullptr);
    EXPECT_TRUE(log.Has("CreateChildFxRayNode QelFxRayNode Create Fail"));
}

// The test clock moves only when advanced, so scroll and age follow exactly the milliseconds
// given.
TEST(QelFxRayNode, ScrollWrapsAndAHiddenNodeKeepsIt) {
    plat::TestClock clock(1000);
    QelSceneNode world(u"world", nullptr);
    QelSceneNode* a = NodeAt(world, u"a", {0, 0, 0});
    QelSceneNode* b = NodeAt(world, u"b", {0, 0, 10});
    QelFxRayNode* node = world.CreateChildFxRayNode(u"rays");
    node->AddFxRayEntityInfo(a, b, u"beam.dds", 1.0f, 0, 0, 1.0f);
    scenetest::RecordingQueue queue;
    auto camera = scenetest::CameraAt({0, 0, -20}, {0, 0, 0});
    // Hidden: neither drawn nor scrolled.
    clock.Advance(500);
    // While hidden, CullAndSubmit returns false, submits nothing and leaves the scroll at 0 even
    // though 500 ms have passed.
    EXPECT_FALSE(node->CullAndSubmit(camera.get(), &queue, QelCamera::kInside));
    EXPECT_EQ(node->GetRays()[0]->scrollOffset, 0.0f);
    EXPECT_TRUE(queue.entities.empty());

    node->SetVisible(true);
    // After the node is shown, UpdateScroll applies the whole hidden 500 ms at once, which puts
    // the offset at 0.5.
    node->UpdateScroll();  // the hidden half second passes at once
    const float start = node->GetRays()[0]->scrollOffset;
    EXPECT_NEAR(start, 0.5f, 1e-6f);
    int wraps = 0;
    float last = start;
    // Sixty frames of 100 ms add 6 seconds. Starting from 0.5, the offset must wrap exactly once,
    // stay at or below 5.1, and keep scrollEnd one unit past scrollOffset.
    for (int frame = 0; frame < 60; ++frame) {
        clock.Advance(100);
        EXPECT_TRUE(node->CullAndSubmit(camera.get(), &queue, QelCamera::kInside));
        const QelFxRayInfo& r = *node->GetRays()[0];
        if (r.scrollOffset < last) ++wraps;
        last = r.scrollOffset;
        EXPECT_LE(r.scrollOffset, 5.0f + 0.1f + 1e-4f);
        EXPECT_FLOAT_EQ(r.scrollEnd, r.scrollOffset + 1.0f);
    }
    EXPECT_EQ(wraps, 1);
    // Age counts all 6.5 seconds, the hidden half second included, even though the offset wrapped.
    EXPECT_NEAR(node->GetRays()[0]->age, 6.5f, 1e-3f);
    // Sixty submissions leave the entity in the queue's set only once.
    EXPECT_EQ(queue.entities.count(node->GetRayEntity()), 1u);

    // The scene graph's own visibility hides it too.
    queue.entities.clear();
    // The qualified call sets the scene graph's visibility, not the ray visibility set by the
    // node's own SetVisible, and this alone still stops submission.
    node->QelSceneNode::SetVisible(false);
    EXPECT_FALSE(node->CullAndSubmit(camera.get(), &queue, QelCamera::kInside));
    EXPECT_TRUE(queue.entities.empty());
}

// Only kDistanceKind rays take a width from UpdateDistanceWidths(3.0). The end about 9.22 units
// away (root of 85) gets 2.0, the end 5 units away gets 0.01, and the kind-3 ray keeps its given
// 7.0.
TEST(QelFxRayNode, DistanceWidths) {
    QelSceneNode world(u"world", nullptr);
    QelSceneNode* s = NodeAt(world, u"s", {0, 0, 0});
    QelSceneNode* near = NodeAt(world, u"near", {2, 9, 0});
    QelSceneNode* far = NodeAt(world, u"far", {0, -3, 4});
    QelFxRayNode* node = world.CreateChildFxRayNode(u"rays");
    node->AddFxRayEntityInfo(s, near, u"", 1, 0, QelFxRayInfo::kDistanceKind, 7.0f);
    node->AddFxRayEntityInfo(s, far, u"", 1, 0, QelFxRayInfo::kDistanceKind, 7.0f);
    node->AddFxRayEntityInfo(s, far, u"", 1, 0, 3, 7.0f);
    node->UpdateDistanceWidths(3.0f);
    EXPECT_EQ(node->GetRays()[0]->width, 2.0f);
    EXPECT_EQ(node->GetRays()[1]->width, 0.01f);
    EXPECT_EQ(node->GetRays()[2]->width, 7.0f);
}

// The deleted end lay at (100,100,100). With that ray passed over, the box spans only s, t1 and
// t2, from (-4,0,0) to (10,2,6), and the dangling end is logged.
TEST(QelFxRayNode, ADeletedEndIsPassedOverInTheBox) {
    QelSceneNode world(u"world", nullptr);
    QelSceneNode* s = NodeAt(world, u"s", {0, 0, 0});
    QelSceneNode* t1 = NodeAt(world, u"t1", {10, 2, 0});
    QelSceneNode* t2 = NodeAt(world, u"t2", {-4, 0, 6});
    QelSceneNode* gone = NodeAt(world, u"gone", {100, 100, 100});
    QelFxRayNode* node = world.CreateChildFxRayNode(u"rays");
    node->AddFxRayEntityInfo(s, t1, u"", 1, 0, 0, 1);
    node->AddFxRayEntityInfo(gone, t2, u"", 1, 0, 0, 1);
    node->AddFxRayEntityInfo(s, t2, u"", 1, 0, 0, 1);
    world.DeleteChildNode(u"gone");
    LogCapture log;
    node->RecalcBoundBox();
    EXPECT_TRUE(log.Has("dangling pointer!!"));
    EXPECT_TRUE(scenetest::Near(node->GetBoundingBox().GetMin(), {-4, 0, 0}));
    EXPECT_TRUE(scenetest::Near(node->GetBoundingBox().GetMax(), {10, 2, 6}));
    (void)gone;
}

// Hit effects: one per source and one per target, attached there and played with the node;
// the node releases them when it goes, also after their parents went first.
class QelFxRayHits : public ::testing::Test {
protected:
    // Writes an effect "hit" with only a root node into fx\hit.cfx on a virtual disk and adds that
    // folder to the effect search path.
    void SetUp() override {
        cfx::Effect hit;
        hit.name = u"hit";
        cfx::Node root;
        root.root = true;
        root.name = u"root";
        hit.root = root;
        archive_ = disks_.AddVDisk(rsc_test::Archive(dir_, "Fx.mvd", {rsc_test::File(u"fx\\hit.cfx", cfx::Write(hit).bytes)}));
        effects_.AddSearchDir(archive_, u"vdisk root\\fx\\");
    }
    // Members are destroyed in reverse order, so manager_ goes first and the temporary directory
    // last.
    fstest::TempDir dir_;
    QelVDiskMgr disks_;
    QelFxRscMgr effects_;
    std::shared_ptr<MoVDFile> archive_;
    QelFxManager manager_;
};

// Both rays share the source s, so one source effect is made, while the two distinct targets give
// two target effects.
TEST_F(QelFxRayHits, OneEffectPerEndReleasedWithTheNode) {
    auto world = std::make_unique<QelSceneNode>(u"world", nullptr);
    QelSceneNode* s = NodeAt(*world, u"s", {0, 0, 0});
    QelSceneNode* t1 = NodeAt(*world, u"t1", {5, 0, 0});
    QelSceneNode* t2 = NodeAt(*world, u"t2", {0, 0, 5});
    // The static form takes the parent as an explicit argument.
    QelFxRayNode* node = QelFxRayNode::CreateChildFxRayNode(world.get(), u"rays");
    node->AddFxRayEntityInfo(s, t1, u"", 1, 0, 0, 1);
    node->AddFxRayEntityInfo(s, t2, u"", 1, 0, 0, 1);
    node->SetHitEffects(u"hit.cfx", u"hit.cfx");
    ASSERT_EQ(node->GetSourceEffects().size(), 1u);
    ASSERT_EQ(node->GetTargetEffects().size(), 2u);
    // The source effect's root is hung directly under s.
    EXPECT_NE(s->FindDirectChild(node->GetSourceEffects()[0]->GetRoot()->GetName()), nullptr);
    // Showing the node sets each target effect's play state to 0 and hiding it sets 1, so the
    // effects follow the node.
    node->SetVisible(true);
    for (QelFxUserController* e : node->GetTargetEffects()) EXPECT_EQ(e->GetRoot()->m_nPlayState, 0);
    node->SetVisible(false);
    for (QelFxUserController* e : node->GetTargetEffects()) EXPECT_EQ(e->GetRoot()->m_nPlayState, 1);
    // Setting them again replaces them.
    node->SetHitEffects(u"hit.cfx", u"");
    EXPECT_EQ(node->GetSourceEffects().size(), 1u);
    EXPECT_TRUE(node->GetTargetEffects().empty());
    EXPECT_EQ(t1->GetChildCount(), 0u);
    // The source goes first, then the node with its effects.
    world->DeleteChildNode(u"s");
    world->DeleteChildNode(u"rays");
    world.reset();
}

// The beam batch of a recording device and the quad AddRay wrote, turned back to world space.
class QelFxRayQuad : public ::testing::Test {
protected:
    // Reads quad number `quad` (four vertices) from the beam batch and maps its view-space
    // positions back to world space through the inverse view matrix. It keeps the texture
    // coordinates and colours in the members for the caller to check.
    std::array<Vector3, 4> Quad(QelCamera& camera, int quad = 0) {
        const QelBigVBuffer* batch = big_.GetVertexBatch();
        const auto* v = reinterpret_cast<const QelFxParticleVertex*>(batch->GetData()) + quad * 4;
        Matrix view, inverse;
        camera.GetViewMatrix(&view);
        plat::d3dx::MatrixInverse(&inverse, nullptr, &view);
        std::array<Vector3, 4> out;
        for (int i = 0; i < 4; ++i) {
            out[i] = qelmath::TransformCoord({v[i].x, v[i].y, v[i].z}, inverse);
            u_[i] = v[i].u;
            v_[i] = v[i].v;
            colour_[i] = v[i].color;
        }
        return out;
    }
    // Publishes the recording device for the fixture's life. Members are built in declaration
    // order, so the device is published before big_ is built and cleared only after big_ is
    // destroyed.
    struct RayDevice {
        explicit RayDevice(plat::d3d::Device* d) { QelRender::PublishD3DDevice(d); }
        ~RayDevice() { QelRender::PublishD3DDevice(nullptr); }
    };
    RecordingDeviceFixture device_;
    QelRender render_;
    RayDevice published_{device_.device};
    QelFxParticleBigBuffer big_;
    float u_[4] = {}, v_[4] = {};
    uint32_t colour_[4] = {};
};

// A ray from the origin to (10,0,0) with width 1.0 keeps its quad's x at 0 and 10. The corners sit
// one unit either side, along the axis that crosses both the ray and the line of sight.
TEST_F(QelFxRayQuad, TheQuadFacesTheCamera) {
    ASSERT_TRUE(big_.Init());
    const float white[4] = {1, 1, 1, 1};
    struct Case {
        const char* what;
        Vector3 eye;
        std::array<Vector3, 4> corners;
    } cases[] = {
        // From above the quad lies flat, its width along z.
        {"above", {5, 10, 0}, {{{0, 0, 1}, {10, 0, 1}, {10, 0, -1}, {0, 0, -1}}}},
        // From the side it is turned a quarter turn about the x axis.
        {"side", {5, 0, 10}, {{{0, -1, 0}, {10, -1, 0}, {10, 1, 0}, {0, 1, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        big_.Reset();
        auto camera = scenetest::CameraAt(c.eye, {5, 0, 0});
        // u runs from 0.25 at the start end to 0.75 at the far end, and v from 0 on one side to 1
        // on the other.
        big_.SetRay({0, 0, 0}, {10, 0, 0}, 1.0f, white, 0.25f, 0.75f);
        big_.AddRay(camera.get());
        const std::array<Vector3, 4> q = Quad(*camera);
        for (int i = 0; i < 4; ++i) {
            // Either winding faces the camera: compare as a set of y and z per end.
            EXPECT_NEAR(q[i].x, c.corners[i].x, 1e-3f) << i;
            EXPECT_NEAR(std::fabs(q[i].y), std::fabs(c.corners[i].y), 1e-3f) << i;
            EXPECT_NEAR(std::fabs(q[i].z), std::fabs(c.corners[i].z), 1e-3f) << i;
        }
        EXPECT_EQ(u_[0], 0.25f);
        EXPECT_EQ(u_[3], 0.25f);
        EXPECT_EQ(u_[1], 0.75f);
        EXPECT_EQ(u_[2], 0.75f);
        EXPECT_EQ(v_[0], 0.0f);
        EXPECT_EQ(v_[2], 1.0f);
        EXPECT_EQ(colour_[0], 0xFFFFFFFFu);
        EXPECT_EQ(big_.GetVertexFormat(), 0x142u);
    }
}

// AddRay must write a quad for every pair of ends. Only the vertical and coincident pairs must
// give NaN-free positions, while the far and NaN pairs are checked for colour alone.
TEST_F(QelFxRayQuad, HostileEndsGiveNoNaNFromTheTurn) {
    ASSERT_TRUE(big_.Init());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The NaN first and last channels pack to 0 and the other two to full, so every vertex colour
    // is 0x0000FFFF.
    const float colour[4] = {nan, 1, 1, nan};
    auto camera = scenetest::CameraAt({5, 3, -20}, {0, 5, 0});
    struct Case {
        const char* what;
        Vector3 a, b;
    } cases[] = {{"vertical", {0, 0, 0}, {0, 10, 0}}, {"coincident", {1, 1, 1}, {1, 1, 1}},
                 {"far", {-1e30f, 0, 0}, {1e30f, 5, 0}}, {"not a number", {nan, 0, 0}, {1, nan, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        big_.Reset();
        big_.SetRay(c.a, c.b, 1.0f, colour, 0, 1);
        big_.AddRay(camera.get());
        const auto* v = reinterpret_cast<const QelFxParticleVertex*>(big_.GetVertexBatch()->GetData());
        for (int i = 0; i < 4; ++i) {
            if (std::string(c.what) == "vertical" || std::string(c.what) == "coincident") {
                EXPECT_FALSE(std::isnan(v[i].x) || std::isnan(v[i].y) || std::isnan(v[i].z)) << i;
            }
            EXPECT_EQ(v[i].color, 0x0000FFFFu);
        }
    }
}

}  // namespace

namespace {

// The entity draws every ray whose ends live through the manager's beam batch, one quad
// each, and passes over a ray whose end was deleted with the line of that end.
TEST(QelFxRayEntity, DrawsTheLiveRaysThroughTheBeamBatch) {
    // The device is published for the whole test, so the manager's Init and the entity's Apply run
    // on the recording backend.
    RecordingDeviceFixture device;
    QelRender render;
    struct EntityDevice {
        explicit EntityDevice(plat::d3d::Device* d) { QelRender::PublishD3DDevice(d); }
        ~EntityDevice() { QelRender::PublishD3DDevice(nullptr); }
    } published(device.device);
    QelFxManager manager;
    ASSERT_TRUE(manager.Init());
    QelSceneNode world(u"world", nullptr);
    QelSceneNode* a = NodeAt(world, u"a", {0, 0, 0});
    QelSceneNode* b = NodeAt(world, u"b", {10, 0, 0});
    QelSceneNode* c = NodeAt(world, u"c", {0, 0, 10});
    QelFxRayNode* node = world.CreateChildFxRayNode(u"rays");
    node->AddFxRayEntityInfo(a, b, u"", 1, 0, 0, 1);
    node->AddFxRayEntityInfo(a, c, u"", 1, 0, 0, 1);
    node->AddFxRayEntityInfo(b, c, u"", 1, 0, 0, 1);
    // Deleting c leaves two of the three rays with a dead end, so only the ray from a to b stays
    // drawable.
    world.DeleteChildNode(u"c");
    auto camera = scenetest::CameraAt({5, 20, -20}, {5, 0, 0});
    LogCapture log;
    // Calls from setup are cleared so only Apply's draws are counted.
    device.backend->ClearCalls();
    // Apply takes the camera pointer passed as an integer.
    node->GetRayEntity()->Apply(reinterpret_cast<uintptr_t>(camera.get()));
    // Exactly one of the two Apply messages must appear in the log.
    EXPECT_TRUE(log.Has("Function: QelLib::QelFxRayEntity::Apply, Line: 59"));
    EXPECT_FALSE(log.Has("Line: 53"));
    const std::vector<std::string> draws = device.backend->CallsMatching({"DrawIndexedPrimitive"});
    ASSERT_EQ(draws.size(), 1u) << ::testing::PrintToString(device.backend->Calls());
    // A single draw of 4 vertices and 2 triangles is one quad, for the one live ray.
    EXPECT_EQ(draws[0].rfind("DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 4, 0, 2)", 0), 0u) << draws[0];
    // After Apply the manager's batch reports the source blend and colour op that the beam left
    // set.
    EXPECT_EQ(manager.GetParticleBigBuffer()->GetSrcBlend(), 2u);
    EXPECT_EQ(manager.GetParticleBigBuffer()->GetColorOp(), 4u);
}

}  // namespace
