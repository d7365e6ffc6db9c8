/*
 * Checks how a scene node takes on a skeleton. Bones become child nodes that follow the parent
 * links in the data and carry the inverse of their rest matrix, and a bone whose parent cannot be
 * found is dropped. A failed load is logged and leaves the node unchanged. Releasing or replacing
 * a skeleton keeps the node's animation controller but rebuilds its bone map. The tests build
 * skeleton data with helpers, attach it through SetSkeleton or AttachBone, and inspect the child
 * tree, the skeleton's maps and the controller. The timing checks drive a test clock so that
 * animation layer time follows the ticks that are set.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/anim/AnimTestSupport.h"
#include "engine/camera/QelCamera.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "engine/scene/SceneTestSupport.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/time/Clock.h"

namespace {

using animtest::BoneAt;
using animtest::FigureModel;
using animtest::MakeSkeleton;
using plat::d3dx::Vector3;

// Three bones, each parented to the previous one, with positions (0,1,0), (0,2,0) and (0,3,0).
// Only the first bone has an empty parent name and so becomes the root bone.
modelw::Skeleton ChainOfThree() {
    modelw::Skeleton s;
    s.bones = {BoneAt(1, u"One", 0xFFFF, u"", 0, 1, 0), BoneAt(2, u"Two", 1, u"One", 0, 2, 0),
               BoneAt(3, u"Three", 2, u"Two", 0, 3, 0)};
    // The third bone's rest matrix has a uniform scale of 2 and a translation of (4,5,6), stored
    // as 12 floats; the test below expands it into a 4x4 matrix.
    s.bones[2].matrix = {2, 0, 0, 0, 2, 0, 0, 0, 2, 4, 5, 6};
    // One default box, which becomes the skeleton box that the bound-box test reads.
    s.boxes.push_back(modelw::NamedBox{});
    return s;
}

TEST(QelSceneNodeSkeleton, BonesHangInTheFilesHierarchyWithTheInverseOfTheirRestMatrix) {
    QelSceneNode node(u"Model", nullptr);
    EXPECT_FALSE(node.HasSkeleton());
    node.SetSkeleton(MakeSkeleton(ChainOfThree()));
    EXPECT_TRUE(node.HasSkeleton());
    // No controller was requested beforehand, so attaching the skeleton must create it.
    ASSERT_NE(node.FindAnimController(), nullptr) << "made on the way";
    QelNode* one = node.FindDirectChild(u"One");
    ASSERT_NE(one, nullptr);
    QelNode* two = one->FindDirectChild(u"Two");
    ASSERT_NE(two, nullptr);
    auto* three = dynamic_cast<QelBoneNode*>(two->FindDirectChild(u"Three"));
    ASSERT_NE(three, nullptr);
    // Only the root bone hangs directly under the model node; the other bones nest below it.
    EXPECT_EQ(node.GetChildCount(), 1u);
    EXPECT_EQ(one->GetBoneIndex(), 1);
    EXPECT_EQ(two->GetBoneIndex(), 2);
    EXPECT_EQ(three->GetBoneIndex(), 3);
    EXPECT_TRUE(animtest::Near(three->GetPosition(), {0, 3, 0}));
    plat::d3dx::Matrix product, stored;
    // The stored rest matrix multiplied by the bone's matrix must give the identity, which proves
    // the bone keeps the inverse of its rest matrix.
    const float rows[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 4, 5, 6, 1};
    std::memcpy(&stored, rows, sizeof rows);
    plat::d3dx::MatrixMultiply(&product, &stored, &three->GetBoneMatrix());
    EXPECT_TRUE(plat::d3dx::MatrixIsIdentity(&product));
    EXPECT_EQ(node.GetSkeleton()->GetRootBones().size(), 1u);
    EXPECT_EQ(node.GetSkeleton()->GetBoneEntries().size(), 3u);
    EXPECT_EQ(node.GetAnimController()->GetWholeMap().size(), 3u);
}

TEST(QelSceneNodeSkeleton, ABoneWithoutItsParentIsLeftOutWithItsDescendants) {
    modelw::Skeleton s = ChainOfThree();
    // Five names a parent that does not exist, so Five and its child Six are dropped. Seven's
    // parent Eight appears only later in the list, so Seven is dropped as well, while Eight, which
    // hangs under One, is kept.
    s.bones.push_back(BoneAt(5, u"Five", 4, u"Nobody", 0, 1, 0));
    s.bones.push_back(BoneAt(6, u"Six", 5, u"Five", 0, 1, 0));
    s.bones.push_back(BoneAt(7, u"Seven", 8, u"Eight", 0, 1, 0));  // its parent comes later
    s.bones.push_back(BoneAt(8, u"Eight", 1, u"One", 0, 1, 0));
    QelSceneNode node(u"Model", nullptr);
    node.SetSkeleton(MakeSkeleton(s));
    for (const char16_t* missing : {u"Five", u"Six", u"Seven"}) EXPECT_EQ(node.FindChildNode(missing), nullptr);
    EXPECT_NE(node.FindChildNode(u"Eight"), nullptr);
    // The four kept bones are One, Two, Three and Eight, yet every bone of the data keeps an
    // entry, and the entry for Five is left without a node.
    EXPECT_EQ(node.GetSkeleton()->GetBoneIndexMap().size(), 4u);
    ASSERT_EQ(node.GetSkeleton()->GetBoneEntries().size(), 7u) << "one entry per bone of the data";
    EXPECT_EQ(node.GetSkeleton()->GetBoneEntries()[3]->node, nullptr);
}

TEST(QelSceneNodeSkeleton, AMissingSkeletonFileIsLoggedAndLeavesTheNodeAsItWas) {
    LogCapture log;
    fstest::TempDir dir;
    rsc_test::VDiskOnly loose(false);
    QelBipDataMgr skeletons;
    skeletons.AddSearchDir(nullptr, dir.Game() + u"\\");
    QelSceneNode node(u"Model", nullptr);
    // The file is absent from the search directory, so the call fails without creating a
    // controller or a skeleton.
    EXPECT_FALSE(node.AttachBone(u"nobody.mbf"));
    EXPECT_EQ(node.FindAnimController(), nullptr);
    EXPECT_FALSE(node.HasSkeleton());
    EXPECT_TRUE(log.Has("nobody.mbf Bone Load Failed !!")) << log.Lines();

    const auto bytes = modelw::WriteSkeleton(ChainOfThree());
    dir.MakeFile("chain.mbf", std::string(bytes.begin(), bytes.end()));
    // After a failed attach, the same node accepts a skeleton once the file exists.
    EXPECT_TRUE(node.AttachBone(u"chain.mbf"));
    EXPECT_NE(node.FindChildNode(u"Three"), nullptr);
}

TEST(QelSceneNodeSkeleton, AReleasedSkeletonLeavesTheControllerAndTheEntitiesBoxes) {
    QelSceneNode node(u"Model", nullptr);
    auto entity = scenetest::EntityAt(u"body", {10, 0, 0});
    entity->SetOBB(scenetest::Cube({10, 0, 0}, 1.0f));
    node.AttachEntity(entity.release(), false);
    // With no skeleton attached, the skeleton box extent is zero.
    EXPECT_TRUE(animtest::Near(node.GetSkeletonBoxExtent(), {0, 0, 0})) << "no skeleton";
    node.SetSkeleton(MakeSkeleton(ChainOfThree()));
    QelOBB box;
    // While a skeleton is attached, the bound box follows the first bone's box rather than the
    // entity's oriented box at x 10.
    node.GetBoundBox(&box);
    EXPECT_TRUE(animtest::Near(box.centre, {0, 1, 0})) << "the first bone's box: " << animtest::Text(box.centre);
    EXPECT_TRUE(animtest::Near(node.GetSkeletonBoxExtent(), {1, 1, 1}));
    QelAnimController* controller = node.GetAnimController();

    // Release drops the bone children and empties the controller's map but keeps the same
    // controller object, and the bound box falls back to the entity.
    node.ReleaseSkeleton();
    EXPECT_FALSE(node.HasSkeleton());
    EXPECT_EQ(node.GetChildCount(), 0u);
    EXPECT_EQ(node.GetAnimController(), controller);
    EXPECT_TRUE(controller->GetWholeMap().empty());
    node.GetBoundBox(&box);
    EXPECT_TRUE(animtest::Near(box.centre, {10, 0, 0})) << animtest::Text(box.centre);
    EXPECT_TRUE(animtest::Near(node.GetSkeletonBoxExtent(), {0, 0, 0}));
    // A second release on a node with no skeleton must pass without failing.
    node.ReleaseSkeleton();
}

TEST(QelSceneNodeSkeleton, ASecondSkeletonReplacesTheFirstWithoutOrphans) {
    LogCapture log;
    FigureModel model;
    QelSceneNode& node = model.node;
    QelAnimController* controller = node.GetAnimController();
    QelBoneNode* oldHead = model.Bone(u"Bip01 Head");
    // Adds an override on a bone of the first skeleton, which the replacement must clear because
    // that bone is deleted.
    controller->SetBoneOverrides({{oldHead, {0, 1, 0}, 0.3f, 1}});
    node.SetSkeleton(MakeSkeleton(modelw::SampleFigure()));
    EXPECT_TRUE(log.Has("QelSceneNode::AttachSkeletonInst Valid Bone SkeletonIndst Clear")) << log.Lines();
    EXPECT_EQ(node.GetChildCount(), 1u);
    std::vector<QelNode*> bones;
    node.CollectBoneNodes(&bones);
    // Sixteen bones, not twice that number, shows that the old bone nodes were removed before the
    // new ones were added.
    EXPECT_EQ(bones.size(), 16u) << "one set of bones below the node";
    EXPECT_EQ(node.GetSkeleton()->GetBoneIndexMap().size(), 16u);
    EXPECT_EQ(node.GetAnimController(), controller) << "the controller stays";
    EXPECT_EQ(controller->GetWholeMap().size(), 16u);
    for (const auto& [name, bone] : controller->GetWholeMap())
        EXPECT_EQ(bone, node.GetSkeleton()->FindBoneByName(name)) << "the controller drives the new bones";
    EXPECT_TRUE(controller->GetBoneOverrides().empty()) << "no override names a deleted bone";
}

// A controller that counts its per-frame steps.
struct CountingController : QelController {
    int updates = 0;
    uint32_t GetKind() const override { return 9; }
    void Update() override { ++updates; }
    void Reset() override {}
    void Play() override { m_bPlaying = 1; }
    void Stop() override { m_bPlaying = 0; }
};

TEST(QelSceneNodeSkeleton, TheControllersRunInTheVisibilityStepAndTheCollection) {
    plat::TestClock clock(0);
    FigureModel model;
    QelSceneNode& node = model.node;
    CountingController fourth;
    node.SetFourthController(&fourth);
    auto walk = animtest::MakeAnimation(modelw::SampleWalk(), u"figure_walk.maf");
    node.GetAnimController()->PlayAnimation(walk, 0, 0, false, true, 0.0f, 1.0f);
    node.GetAnimController()->Play();
    auto camera = scenetest::CameraAt({0, 4, -40}, {0, 4, 0});
    // 250 ticks are expected to advance layer 0 to a time of 0.25, and 500 ticks to 0.5.
    clock.SetTicks(250);
    // The visibility step runs the fourth controller once, advances the animation and updates the
    // bone transforms.
    node.RunUpdateJob(camera.get(), nullptr, QelCamera::kInside);
    EXPECT_EQ(fourth.updates, 1);
    EXPECT_TRUE(node.HasControllersUpdated());
    EXPECT_NEAR(node.GetAnimController()->GetLayer(0).time, 0.25f, 1e-6f);
    EXPECT_FALSE(model.Bone(u"Bip01 L Thigh")->IsTransformDirty()) << "the instance updated the bones";

    QelEntitySet entities;
    clock.SetTicks(500);
    // Collection also advances the animation, but the fourth controller's count stays at 1.
    node.CollectEntities(camera.get(), &entities, QelCamera::kInside);
    EXPECT_TRUE(node.HasControllersUpdated());
    EXPECT_NEAR(node.GetAnimController()->GetLayer(0).time, 0.5f, 1e-6f);
    EXPECT_EQ(fourth.updates, 1) << "the collection runs the animation and the skeleton only";
    // Detaches the controller on the stack before it goes out of scope.
    node.SetFourthController(nullptr);
}

TEST(QelSceneNodeSkeleton, BoneBoxesDecideTheRayTestsAndTakeTheCollisionScale) {
    FigureModel model;
    QelSceneNode& node = model.node;
    // This entity would report a hit, but it sits at x 40, away from the figure's bone boxes.
    auto entity = scenetest::EntityAt(u"far", {40, 4, 0});
    entity->pickHit = true;
    entity->pickDistance = 3.0f;
    node.AttachEntity(entity.release(), false);
    model.Skeleton().Update();
    float distance = 0.0f;
    // A ray at x 40 misses even though the entity would accept it, because only the bone boxes are
    // tested.
    EXPECT_FALSE(node.IntersectRay({40, 6, -20}, {0, 0, 1}, &distance)) << "the bone boxes decide alone";
    EXPECT_TRUE(node.IntersectRay({0, 6, -20}, {0, 0, 1}, &distance));
    // The ray starts at z -20 and hits at 19.4, so the struck box face lies at z -0.6.
    EXPECT_NEAR(distance, 19.4f, 1e-4f);
    EXPECT_TRUE(node.IntersectRayFaces({0, 6, -20}, {0, 0, 1}, &distance));
    // The recursive collision scale is stored as the skeleton's box scale.
    node.SetCollisionScaleRecursive(2.0f);
    EXPECT_EQ(node.GetSkeleton()->GetBoxScale(), 2.0f);
}

TEST(QelSceneNodeSkeleton, PlayAndStopReachTheChildrensControllersAndNotTheNodesOwn) {
    QelSceneNode parent(u"Parent", nullptr);
    // Child nodes are created without a scene and handed to the parent by AddChild, and the test
    // never deletes them.
    auto* child = new QelSceneNode(u"Child", nullptr);
    auto* grandchild = new QelSceneNode(u"Grandchild", nullptr);
    parent.AddChild(child);
    child->AddChild(grandchild);
    QelAnimController* own = parent.GetAnimController();
    QelAnimController* below = child->GetAnimController();
    QelAnimController* further = grandchild->GetAnimController();
    // Play starts the controllers of the child and the grandchild but leaves the parent's own
    // controller stopped.
    parent.Play();
    EXPECT_TRUE(own->IsStopped());
    EXPECT_FALSE(below->IsStopped());
    EXPECT_FALSE(further->IsStopped()) << "Play recurses";
    // The parent's own controller is started by hand, so that StopAnimations can be seen to leave
    // it playing.
    own->Play();
    parent.StopAnimations();
    EXPECT_FALSE(own->IsStopped());
    EXPECT_TRUE(below->IsStopped());
    EXPECT_TRUE(further->IsStopped());
}

}  // namespace
