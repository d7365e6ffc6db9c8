/*
 * Tests for scene nodes: walks from the scene root into a recording queue, culling, the
 * shadow-caster list, render modes, bounding boxes, entity ownership, light collection and the
 * shadow-map walk. WalkFixture builds a recording render device, a render whose update pool
 * depends on a scripted processor count, a scene manager, and a camera at the origin looking along
 * +z. Anything near z = 50 is therefore in view, and anything near z = -50 is behind the camera.
 * Each walk must refresh the tree with Update before RunUpdateJob, then wait for the pool's jobs
 * before anyone reads the queue. ProcessorWalk repeats one scene on 1, 2 and 32 processors, and
 * HeldNode keeps a pool job running while the test acts.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/SceneTestSupport.h"
#include "engine/shadow/QelPSMGenerator.h"
#include "platform/render/RenderTestDevice.h"
#include "platform/sync/ThreadMeter.h"

namespace {

using namespace scenetest;

// A render device (for the pool and the shadow mode) on a recording system, with a scripted
// processor count, and a scene manager whose root the walks start from.
struct WalkFixture : ::testing::Test {
    // The processor count is read when QelRender is constructed, so MakeDevice sets it before
    // making the render. Test 350 shows that only a count above 1 gives an update pool.
    plat::ThreadScript script;
    std::unique_ptr<RecordingDeviceFixture> device;
    std::unique_ptr<QelRender> render;
    // The scene's tree is the one every walk starts from. The destructor resets it before the
    // render goes.
    QelSceneMgr scene{nullptr};
    // The camera sits at the origin and looks towards +z. Boxes at z = 50 lie in view, and boxes
    // at z = -50 lie behind it.
    std::unique_ptr<QelFreeCamera> camera = CameraAt({0, 0, 0}, {0, 0, 10});
    // The recording queue is shared by the tests that need only one walk. Tests that walk twice
    // make a second queue.
    RecordingQueue queue;

    // With the default of one processor there is no update pool, so jobs run on the calling
    // thread.
    explicit WalkFixture(uint32_t processors = 1) { MakeDevice(processors); }
    void MakeDevice(uint32_t processors) {
        // The old render goes before the count changes, so no render built for the old count
        // outlives the switch.
        render.reset();
        script.SetProcessorCount(processors);
        // The device is made once and kept across MakeDevice calls. Only the render is rebuilt.
        if (!device) device = std::make_unique<RecordingDeviceFixture>();
        render = std::make_unique<QelRender>();
        // The fixture starts in blob shadow mode. The shadow-caster test overwrites this per case
        // with modes 2 and 3.
        render->m_nShadowMode = QelSceneNode::kBlobShadowMode;
    }
    ~WalkFixture() override {
        // The nodes are torn down while the render still exists. The render goes after them.
        scene.ResetRoot();
        render.reset();
    }
    QelSceneNode* Root() { return scene.GetRoot(); }
    // A scene node under the parent with one entity of half size 1 at the point.
    QelSceneNode* NodeWith(QelNode* parent, const MoString& name, const Vector3& at, int32_t kind = 1) {
        // The node is handed to the parent with AddChild and never deleted here. The scene's
        // ResetRoot removes it.
        auto* node = new QelSceneNode(name, &scene);
        parent->AddChild(node);
        // The entity's name is the node's name plus ".e", so entities never clash by name within a
        // node. release() passes ownership to the node.
        node->AttachEntity(EntityAt(name + u".e", at, 1.0f, kind).release(), true);
        return node;
    }
    // The first attached entity is the one NodeWith gave the node.
    QelEntity* EntityOf(QelSceneNode* node) { return node->GetEntityByIndex(0); }
    // Update(true, false) regrows the bounding boxes that the walk culls against.
    // WaitForUpdateJobs makes sure every pooled subtree has submitted before the queue is read.
    // The default clip state makes each box get tested.
    void Walk(QelRenderQueue* q, int32_t clipState = QelCamera::kIntersecting) {
        Root()->Update(true, false);
        Root()->RunUpdateJob(camera.get(), q, clipState);
        render->WaitForUpdateJobs();
    }
};

// The second entity has the same name, so it is refused. Its owner stays null and it stays in the
// caller's unique_ptr, which deletes it at scope end. The refusal is logged with both the node's
// and the entity's name.
TEST_F(WalkFixture, ASecondEntityOfTheSameNameStaysWithItsCaller) {
    LogCapture log;
    auto* node = new QelSceneNode(u"Hero", &scene);
    Root()->AddChild(node);
    auto first = EntityAt(u"Body", {0, 0, 0});
    auto second = EntityAt(u"Body", {0, 0, 0});
    EXPECT_TRUE(node->AttachEntity(first.release(), true));
    // Only get() is passed here, not release(). If the node took ownership after refusing the
    // entity, it would be owned twice.
    EXPECT_FALSE(node->AttachEntity(second.get(), true));
    EXPECT_EQ(second->GetOwner(), nullptr);
    EXPECT_EQ(node->GetEntityCount(), 1u);
    EXPECT_EQ(LogLines(log), std::vector<std::string>{"[QelSceneNode::AttachEntity] Same name entity exist, Scene[Hero] Entity[Body]"});
}

// The hidden node and its child both lie in view at z = 50. Neither of their entities is
// submitted, because the walk stops at the hidden node and never reaches "below".
TEST_F(WalkFixture, AHiddenNodeIsNotSubmittedAndItsSubtreeNotVisited) {
    QelSceneNode* shown = NodeWith(Root(), u"shown", {0, 0, 50});
    QelSceneNode* hidden = NodeWith(Root(), u"hidden", {5, 0, 50});
    QelSceneNode* below = NodeWith(hidden, u"below", {-5, 0, 50});
    hidden->SetVisible(false);
    Walk(&queue);
    EXPECT_EQ(queue.entities, (std::set<QelEntity*>{EntityOf(shown)}));
    EXPECT_EQ(queue.modes, (std::set<int32_t>{1}));
    (void)below;
}

// With culling off, the node's own box is not tested. Each entity's box is tested instead: "front"
// at z = 50 is taken and "behind" at z = -50 is dropped. The child keeps culling on and is taken
// because its box is in view.
TEST_F(WalkFixture, ANodeWithCullingOffTestsItsEntitiesOneByOne) {
    auto* node = new QelSceneNode(u"wide", &scene);
    Root()->AddChild(node);
    node->SetCulled(false);
    auto front = EntityAt(u"front", {0, 0, 50});
    auto behind = EntityAt(u"behind", {0, 0, -50});
    QelEntity* frontEntity = front.get();
    node->AttachEntity(front.release(), true);
    node->AttachEntity(behind.release(), true);
    QelSceneNode* child = NodeWith(node, u"child", {0, 0, 20});
    Walk(&queue);
    EXPECT_EQ(queue.entities, (std::set<QelEntity*>{frontEntity, EntityOf(child)}));
}

// Starting the walk with kInside skips every test, so even the child at z = -50 behind the camera
// is submitted.
TEST_F(WalkFixture, AWalkStartedInsideTestsNoBoxAndAnInsideNodesChildrenStillTestTheirs) {
    QelSceneNode* inView = NodeWith(Root(), u"inView", {0, 0, 50});
    QelSceneNode* behind = NodeWith(inView, u"behind", {0, 0, -50});
    Walk(&queue, QelCamera::kInside);
    EXPECT_EQ(queue.entities, (std::set<QelEntity*>{EntityOf(inView), EntityOf(behind)}))
        << "no test anywhere: even the box behind the camera is taken";

    RecordingQueue second;
    inView->SetPosition(0.0f, 0.0f, 0.0f);
    // This time the walk starts intersecting. inView's box is in view and its entity is taken, but
    // the child "behind" tests its own box and is dropped.
    Walk(&second, QelCamera::kIntersecting);
    EXPECT_EQ(second.entities, (std::set<QelEntity*>{EntityOf(inView)}));
}

// With a null queue nothing can be submitted, but culling still decides which nodes are reached.
// Only "hero", whose entity lies at z = 50, lands in the shadow-caster list. "gone", at z = -50,
// is culled before that.
TEST_F(WalkFixture, AWalkWithoutAQueueCullsAndSubmitsNothing) {
    auto* hero = new SkeletonNode(u"hero", &scene);
    Root()->AddChild(hero);
    hero->AttachEntity(EntityAt(u"body", {0, 0, 50}).release(), true);
    hero->SetPosition(0.0f, 0.0f, 100.0f);
    auto* gone = new SkeletonNode(u"gone", &scene);
    Root()->AddChild(gone);
    gone->AttachEntity(EntityAt(u"body", {0, 0, -50}).release(), true);
    gone->SetPosition(0.0f, 0.0f, -100.0f);
    Walk(nullptr);
    EXPECT_EQ(scene.GetShadowCasters(), std::vector<QelSceneNode*>{hero}) << "the walk reached the node in view only";
}

// Each case sets the following: whether the node is a dummy model, whether it is a SkeletonNode,
// the render's shadow mode, and its distance along +z from the camera at the origin. listed says
// whether it should end up in the scene's shadow-caster list.
struct ShadowCase {
    const char* what;
    bool dummy;
    bool skeleton;
    int32_t shadowMode;
    float distance;
    bool listed;
};

// A skeleton in mode 2 is listed at 240 but not at 250, so its limit lies between the two. Mode 3
// and a missing skeleton both keep a near node out. A dummy model is listed at 190 even in mode 3,
// and dropped at 210 in mode 2.
TEST_F(WalkFixture, NodesNearTheCameraAskForABlobShadow) {
    const ShadowCase cases[] = {
        {"skeleton at 240", false, true, 2, 240.0f, true},
        {"skeleton at 250", false, true, 2, 250.0f, false},
        {"skeleton, other shadow mode", false, true, 3, 100.0f, false},
        {"no skeleton", false, false, 2, 100.0f, false},
        {"dummy model at 190", true, false, 3, 190.0f, true},
        {"dummy model at 210", true, false, 2, 210.0f, false},
    };
    for (const ShadowCase& c : cases) {
        // Each case starts from an empty root, so only this case's node can be in the list.
        scene.ResetRoot();
        render->m_nShadowMode = c.shadowMode;
        QelSceneNode* node = c.skeleton ? new SkeletonNode(u"hero", &scene) : new QelSceneNode(u"hero", &scene);
        Root()->AddChild(node);
        // The node has no entity and its box never grows. With culling off, the walk reaches it
        // wherever it stands.
        node->SetCulled(false);
        node->SetDummyModel(c.dummy);
        // Every case gets a child named DUMMY_MODEL, whether or not the node is flagged as a dummy
        // model.
        node->AddChild(new QelSceneNode(u"DUMMY_MODEL", &scene));
        node->SetPosition(0.0f, 0.0f, c.distance);
        Walk(&queue);
        EXPECT_EQ(scene.GetShadowCasters().size(), c.listed ? 1u : 0u) << c.what;
        scene.CollectVisible(camera.get());
    }
}

// The hero is a dummy model with culling off at (10, 0, 10). Only the NamePad child carries an
// entity, so it is the only submission. The DUMMY_MODEL child gets a rotation towards the camera.
TEST_F(WalkFixture, TheDummyModelTurnsToTheCameraAndTheNamePadRunsFirst) {
    auto* hero = new QelSceneNode(u"hero", &scene);
    Root()->AddChild(hero);
    hero->SetDummyModel(true);
    hero->SetCulled(false);
    hero->SetPosition(10.0f, 0.0f, 10.0f);
    QelSceneNode* pad = NodeWith(hero, u"NamePad", {0, 0, 30});
    auto* model = new QelSceneNode(u"DUMMY_MODEL", &scene);
    hero->AddChild(model);
    Walk(&queue);
    EXPECT_EQ(queue.entities, (std::set<QelEntity*>{EntityOf(pad)}));
    // The camera lies at (-1, -1)/sqrt(2) on the ground from the node: dx < 0 turns about +y
    // by acos(-dz).
    Quaternion expected;
    const Vector3 up{0, 1, 0};
    // Worked example: the direction from (10, 0, 10) to the origin is (-1, 0, -1)/√2, so dz =
    // -√0.5 and acos(-dz) = acos(√0.5) = π/4, a 45° turn about +y.
    plat::d3dx::QuaternionRotationAxis(&expected, &up, std::acos(std::sqrt(0.5f)));
    EXPECT_TRUE(Near(model->GetRotation(), expected));
}

// Mode 9 set on the node reaches its children, including nodes under a bone. Setting mode 3
// afterwards changes neither the node, which stays 9, nor the child, which keeps its own 5. Mode 4
// replaces both.
TEST_F(WalkFixture, RenderModeThreeDoesNotReplaceModeNineAnywhereBelow) {
    QelSceneNode* node = NodeWith(Root(), u"n", {0, 0, 0});
    QelSceneNode* child = NodeWith(node, u"c", {0, 0, 0});
    // The bone node is made with a name only and hangs under the scene node like any child.
    auto* bone = new QelBoneNode(u"bone");
    node->AddChild(bone);
    QelSceneNode* onBone = NodeWith(bone, u"onBone", {0, 0, 0});
    node->SetRenderMode(9);
    EXPECT_EQ(child->GetRenderMode(), 9);
    EXPECT_EQ(onBone->GetRenderMode(), 9) << "bones pass the mode on";
    child->SetRenderMode(5);
    node->SetRenderMode(3);
    EXPECT_EQ(node->GetRenderMode(), 9);
    EXPECT_EQ(child->GetRenderMode(), 5);
    node->SetRenderMode(4);
    EXPECT_EQ(child->GetRenderMode(), 4);
}

// For each mode, the table gives AllowsRenderA and AllowsRenderB at index 0 and 1. Mode 10 allows
// all four and modes 0 and 6 allow none. IsRenderModeTen holds for mode 10 alone.
TEST(QelSceneNode, RenderModeTestsFollowTheModes) {
    struct Case {
        int32_t mode;
        bool a0, a1, b0, b1;
    };
    const Case cases[] = {{0, false, false, false, false}, {1, true, true, false, false},
                          {2, false, true, false, true},   {6, false, false, false, false},
                          {9, false, false, true, true},   {10, true, true, true, true}};
    for (const Case& c : cases) {
        // A node without a scene manager is enough for the render-mode flags.
        QelSceneNode node(u"n", nullptr);
        node.SetRenderMode(c.mode);
        EXPECT_EQ(node.AllowsRenderA(0), c.a0) << c.mode;
        EXPECT_EQ(node.AllowsRenderA(1), c.a1) << c.mode;
        EXPECT_EQ(node.AllowsRenderB(0), c.b0) << c.mode;
        EXPECT_EQ(node.AllowsRenderB(1), c.b1) << c.mode;
        EXPECT_EQ(node.IsRenderModeTen(), c.mode == 10);
    }
}

// SetMergedEntity takes ownership of the unique_ptr, and nullptr clears the slot. Worked values:
// slot 0 alone gives mask 0, slots 0 and 1 give 3, and slot 1 alone gives 2. Reading slot 2, which
// was never set, gives null.
TEST(QelSceneNode, TheMergedEntityMaskCountsTheDetailLevels) {
    QelSceneNode node(u"n", nullptr);
    EXPECT_EQ(node.GetMergedEntityMask(), 0u);
    node.SetMergedEntity(0, EntityAt(u"full", {0, 0, 0}, 1.0f, 13));
    EXPECT_EQ(node.GetMergedEntityMask(), 0u) << "the full level alone counts for nothing";
    node.SetMergedEntity(1, EntityAt(u"half", {0, 0, 0}, 1.0f, 13));
    EXPECT_EQ(node.GetMergedEntityMask(), 3u);
    node.SetMergedEntity(0, nullptr);
    EXPECT_EQ(node.GetMergedEntityMask(), 2u);
    EXPECT_EQ(node.GetMergedEntity(2), nullptr);
}

// Worked box: the root's entity spans (-1..1) and the child's spans (9..11) along x, so the merged
// max is (11, 1, 1). After the root's entity box moves to x -5..-3, Update(true, …) regrows the
// box and its min becomes (-5, -1, -1).
TEST(QelSceneNode, TheBoundingBoxFollowsEntitiesAndChildrenOnEveryUpdate) {
    QelSceneNode root(u"root", nullptr);
    auto* child = new QelSceneNode(u"child", nullptr);
    root.AddChild(child);
    auto near = EntityAt(u"near", {0, 0, 0});
    // The raw pointer stays usable after release() because the node now owns the entity and the
    // root outlives it.
    TestEntity* moving = near.get();
    root.AttachEntity(near.release(), true);
    child->AttachEntity(EntityAt(u"far", {10, 0, 0}).release(), true);
    root.Update(false, false);
    EXPECT_TRUE(Near(root.GetBoundingBox().GetMax(), {11, 1, 1}));
    moving->SetBox({-5, -1, -1}, {-3, 1, 1});
    root.Update(true, false);
    EXPECT_TRUE(Near(root.GetBoundingBox().GetMin(), {-5, -1, -1}));
}

// A scene manager that removes entities later: it takes them and deletes them itself.
class DeferringSceneMgr : public QelSceneMgr {
public:
    using QelSceneMgr::QelSceneMgr;
    // Only entities named "deferred" are taken. They move into `later`, which owns and finally
    // deletes them. Returning true tells the node not to delete this one; any other name returns
    // false and stays with the node.
    bool DeferEntityDeletion(QelEntity* entity) override {
        if (entity->GetName() != u"deferred") return false;
        later.emplace_back(entity);
        return true;
    }
    std::vector<std::unique_ptr<QelEntity>> later;
};

// DeleteAllEntities empties the node. The deferred entity moves to the scene manager's `later`
// list with its owner cleared, and "plain" is not in that list.
TEST(QelSceneNode, EntitiesHandedToTheDeferredRemovalAreNotDeletedByTheNode) {
    DeferringSceneMgr scene(nullptr);
    auto* node = new QelSceneNode(u"n", &scene);
    scene.GetRoot()->AddChild(node);
    auto deferred = EntityAt(u"deferred", {0, 0, 0});
    QelEntity* kept = deferred.get();
    node->AttachEntity(deferred.release(), true);
    node->AttachEntity(EntityAt(u"plain", {0, 0, 0}).release(), true);
    node->DeleteAllEntities();
    EXPECT_EQ(node->GetEntityCount(), 0u);
    ASSERT_EQ(scene.later.size(), 1u);
    EXPECT_EQ(scene.later[0].get(), kept);
    EXPECT_EQ(kept->GetOwner(), nullptr);
}

// Kinds 8, 9, 10 and 18 are left out of the visible set, and kinds 1, 2, 13 and 19 are kept. The
// visible pass also sets the camera's collect flag and a collect far distance of 1000.
TEST_F(WalkFixture, CollectingLeavesOutSomeKindsAndTakesAnUnculledNodesEntitiesUntested) {
    auto* node = new QelSceneNode(u"n", &scene);
    Root()->AddChild(node);
    std::vector<QelEntity*> expected;
    for (int32_t kind : {1, 2, 8, 9, 10, 13, 18, 19}) {
        // Each name carries a letter picked by the kind, so no two entities share a name and none
        // is refused as in the same-name test.
        auto e = EntityAt(MoString(u"k") + char16_t(u'a' + kind), {0, 0, 50}, 1.0f, kind);
        // The entity behind the camera is not in this list, so with culling on the first
        // collection drops it.
        if (kind != 8 && kind != 9 && kind != 10 && kind != 18) expected.push_back(e.get());
        node->AttachEntity(e.release(), true);
    }
    auto behind = EntityAt(u"behind", {0, 0, -50});
    QelEntity* behindEntity = behind.get();
    node->AttachEntity(behind.release(), true);
    scene.Update(camera.get());
    EXPECT_EQ(scene.GetVisibleEntities(), QelEntitySet(expected.begin(), expected.end()));
    EXPECT_TRUE(camera->GetCollectFlag());
    EXPECT_FLOAT_EQ(camera->GetCollectFarDistance(), 1000.0f);

    // With culling off, collection takes the node's entities untested, so the entity behind the
    // camera joins the set. The update walk in ANodeWithCullingOffTestsItsEntitiesOneByOne instead
    // tests each entity.
    node->SetCulled(false);
    scene.CollectVisible(camera.get());
    EXPECT_EQ(scene.GetVisibleEntities().count(behindEntity), 1u);
}

TEST_F(WalkFixture, LightsReachTheEntitiesOfTheSubtree) {
    QelLightMgr lights;
    QelSceneNode* node = NodeWith(Root(), u"n", {0, 0, 0});
    QelSceneNode* child = NodeWith(node, u"c", {0, 0, 0});
    // The steady range light stands at (0, 0, 20), 20 units from the entities at the origin.
    QelLight* light = lights.AddRangeLight({0, 0, 20}, QelLight::kSteady, u"torch");
    lights.UpdateLights();
    // The light manager updates first, then the tree, so both the lights and the bounding boxes
    // are current before CollectLights pairs them.
    Root()->Update(true, false);
    node->CollectLights();
    auto* childEntity = static_cast<TestEntity*>(EntityOf(child));
    // The child's entity gets the light although CollectLights was called on its parent. The light
    // arrives in the range list only, and the point list stays empty.
    EXPECT_EQ(childEntity->rangeLights, std::vector<QelLight*>{light});
    EXPECT_TRUE(childEntity->pointLights.empty());
    EXPECT_EQ(static_cast<TestEntity*>(EntityOf(node))->rangeLights, std::vector<QelLight*>{light});
}

// The frame is prepared with a focus of (0, 0, 50) and a light straight up. Every entity is kind
// 2, the kind the shadow walk offers. Worked classes: z = 50 is kInside, the box spanning z
// -0.5..1.5 is kCrossing, the box above the view is kShadowEnters and the box at z = 400 is
// kIgnore.
TEST_F(WalkFixture, TheShadowWalkSortsEntitiesIntoCasterAndReceiverBoxes) {
    QelPSMGenerator psm;
    plat::d3dx::Matrix view, projection;
    camera->GetViewMatrix(&view);
    projection = camera->GetProjMatrix();
    // The light comes from above; the focus is in front of the camera.
    psm.PrepareFrame(view, projection, {0, 0, 50}, {0, 1, 0});
    QelSceneNode* inside = NodeWith(Root(), u"inside", {0, 0, 50}, 2);
    QelSceneNode* crossing = NodeWith(Root(), u"crossing", {0, 0, 0.5f}, 2);
    // Above the view: outside, but its shadow falls into it.
    QelSceneNode* above = NodeWith(Root(), u"above", {0, 80, 60}, 2);
    QelSceneNode* ignored = NodeWith(Root(), u"far", {0, 0, 400}, 2);
    QelSceneNode* receiverOnly = NodeWith(Root(), u"ground", {0, 80, 70}, 2);
    // These flags keep the ground out of the caster entities. It appears in neither the caster set
    // nor the count of three caster boxes.
    receiverOnly->SetNodeFlagsRecursive(false, true);
    Root()->Update(true, false);
    // The walk starts as if its parent crossed the view, so each node below the root is classified
    // on its own.
    Root()->AddEntitiesShadowMapRecursive(&psm, QelPSMGenerator::kCrossing);

    EXPECT_EQ(psm.ClassifyBox(inside->GetBoundingBox(), true), QelPSMGenerator::kInside);
    EXPECT_EQ(psm.ClassifyBox(crossing->GetBoundingBox(), true), QelPSMGenerator::kCrossing);
    EXPECT_EQ(psm.ClassifyBox(above->GetBoundingBox(), true), QelPSMGenerator::kShadowEnters);
    EXPECT_EQ(psm.ClassifyBox(ignored->GetBoundingBox(), true), QelPSMGenerator::kIgnore);
    const std::vector<QelEntity*>& casters = psm.GetCasterEntities();
    EXPECT_EQ(std::set<QelEntity*>(casters.begin(), casters.end()),
              (std::set<QelEntity*>{EntityOf(inside), EntityOf(crossing), EntityOf(above)}));
    EXPECT_EQ(psm.GetCasterBoxes().size(), 3u);
    // Inside and crossing casters add a receiver box as well, giving two. kShadowEnters adds a
    // caster box only.
    EXPECT_EQ(psm.GetReceiverBoxes().size(), 2u) << "casters inside or crossing receive too; class 3 does not";
}

// A node without geometry of its own (a grouping node, or the scene's root) has a box that
// was never grown; the walk goes through it to the casters below wherever the view looks.
TEST_F(WalkFixture, TheShadowWalkGoesThroughANodeWithoutABox) {
    QelPSMGenerator psm;
    plat::d3dx::Matrix view, projection;
    camera->GetViewMatrix(&view);
    projection = camera->GetProjMatrix();
    psm.PrepareFrame(view, projection, {0, 0, 50}, {0, 1, 0});
    auto* group = new QelSceneNode(u"group", &scene);
    Root()->AddChild(group);
    QelSceneNode* inside = NodeWith(group, u"inside", {0, 0, 50}, 2);
    // The group owns no entity, and the walk never ran Update, so its box was never grown.
    ASSERT_TRUE(group->GetBoundingBox().IsEmpty());
    // An empty box classifies as crossing, so the walk descends into the group instead of dropping
    // it.
    EXPECT_EQ(psm.ClassifyBox(group->GetBoundingBox(), true), QelPSMGenerator::kCrossing);
    group->AddEntitiesShadowMapRecursive(&psm, QelPSMGenerator::kCrossing);
    EXPECT_EQ(psm.GetCasterEntities(), std::vector<QelEntity*>{EntityOf(inside)});
}

// The same scene walked on 1, 2 and 32 processors.
class ProcessorWalk : public WalkFixture, public ::testing::WithParamInterface<uint32_t> {};

// Group 0 stands at x = -70, left of the view. Groups 1 to 5 stand at x -25, -10, 5, 20 and 35,
// all at z = 100. Leaves with b % 3 == 0 sit at z = -40 with their tips. Worked count: 5 groups +
// 5·8 leaves + 5·8·3 tips = 165 expected entities.
TEST_P(ProcessorWalk, TheVisibleEntitiesAreTheSameSetOnEveryProcessorCount) {
    MakeDevice(GetParam());
    EXPECT_EQ(render->HasUpdatePool(), GetParam() > 1);
    // Six groups of twelve leaves of three tips each, every node with one entity. The first
    // group lies left of the view, and every third leaf with its tips behind the camera.
    std::set<QelEntity*> expected;
    for (int a = 0; a < 6; ++a) {
        const float x = a == 0 ? -70.0f : float(a * 15 - 40);
        QelSceneNode* group = NodeWith(Root(), u"g" + MoString(1, char16_t(u'0' + a)), {x, 0, 100});
        // A group's own entity is seen even though a third of its leaves lie behind the camera.
        // Each node is culled by its own box.
        if (a != 0) expected.insert(EntityOf(group));
        for (int b = 0; b < 12; ++b) {
            const float z = b % 3 == 0 ? -40.0f : 100.0f + float(b);
            const bool seen = b % 3 != 0 && a != 0;
            QelSceneNode* leaf = NodeWith(group, u"l" + MoString(1, char16_t(u'a' + b)), {x, 0, z});
            if (seen) expected.insert(EntityOf(leaf));
            for (int c = 0; c < 3; ++c) {
                QelSceneNode* tip = NodeWith(leaf, u"t" + MoString(1, char16_t(u'a' + c)), {x, 0, z});
                if (seen) expected.insert(EntityOf(tip));
            }
        }
    }
    // The same tree is walked three times. Each round checks that no submission is lost or doubled
    // (count equals the set size) and that no job is left pending for the next frame.
    for (int round = 0; round < 3; ++round) {
        RecordingQueue q;
        Walk(&q);
        EXPECT_EQ(q.entities, expected) << "round " << round;
        EXPECT_EQ(q.count, expected.size()) << "each entity once";
        EXPECT_EQ(render->GetPendingUpdateJobs(), 0);
    }
}

// One processor gives no pool. Two and 32 give pools of different sizes over the same scene.
INSTANTIATE_TEST_SUITE_P(Processors, ProcessorWalk, ::testing::Values(1u, 2u, 32u));


// A node whose update job holds its worker until the test lets it go, so the pool's jobs
// are still running while the test acts.
class HeldNode : public QelSceneNode {
public:
    using QelSceneNode::QelSceneNode;
    // The job ignores the camera and queue and submits nothing. It flags that it started, wakes
    // WaitStarted, then blocks its worker until Release sets the flag.
    void RunUpdateJob(QelCamera*, QelRenderQueue*, int32_t) override {
        std::unique_lock<std::mutex> hold(m_Mutex);
        m_bStarted = true;
        m_Changed.notify_all();
        m_Changed.wait(hold, [this] { return m_bReleased; });
    }
    // Blocks until a worker has actually entered RunUpdateJob, so the test then acts while a job
    // is surely running.
    void WaitStarted() {
        std::unique_lock<std::mutex> hold(m_Mutex);
        m_Changed.wait(hold, [this] { return m_bStarted; });
    }
    // The flag is set under the mutex, so a worker checking the predicate cannot miss the wake-up.
    void Release() {
        std::lock_guard<std::mutex> hold(m_Mutex);
        m_bReleased = true;
        m_Changed.notify_all();
    }

private:
    // One mutex guards both flags, and one condition variable serves both directions of waiting.
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bStarted = false;
    bool m_bReleased = false;
};

struct PoolWalkFixture : WalkFixture {
    // Two processors give the render an update pool, so posted jobs run on another thread.
    PoolWalkFixture() : WalkFixture(2) {}
};

// The loader thread fills the nodes of placed objects while the frame's jobs run: a node
// outside every tree is out of the jobs' reach and may take its entities then.
TEST_F(PoolWalkFixture, ANodeOutsideTheTreeTakesEntitiesWhileJobsRun) {
    ASSERT_TRUE(render->HasUpdatePool());
    auto* held = new HeldNode(u"held", &scene);
    Root()->AddChild(held);
    // The node is posted as a pool job directly, without a walk from the root.
    render->PostUpdateJob(held, &queue, camera.get(), QelCamera::kIntersecting);
    held->WaitStarted();
    // UpdateJobsRunning is static and reports that pool jobs are in flight.
    ASSERT_TRUE(QelRender::UpdateJobsRunning());
    // The node lives on the stack and is added to no tree, so no running job can reach its
    // entities.
    QelSceneNode loose(u"loose", &scene);
    EXPECT_TRUE(loose.AttachEntity(EntityAt(u"loose.e", {0, 0, 10}).release(), true));
    EXPECT_EQ(loose.GetEntityCount(), 1u);
    // Release must come before WaitForUpdateJobs. Otherwise the wait would block on the held
    // worker forever.
    held->Release();
    render->WaitForUpdateJobs();
    EXPECT_FALSE(QelRender::UpdateJobsRunning());
}

}  // namespace
