/*
 * Tests the scene-graph node base: children kept by unique name in a map, dirty marks that climb
 * to ancestors, and world transforms built from position, rotation, scale and inherit flags.
 * Changes mark a node dirty and mark its ancestors as pending, and a later update recomputes world
 * values top down. Partial updates of a scene node skip dirty bones, which wait for a full update.
 * Nodes leave their parents when destroyed, and concurrent creation of one name keeps a single
 * child. The tests use their own node type, which counts live nodes and dirty marks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "engine/scene/QelBoneNode.h"
#include "engine/scene/SceneTestSupport.h"
#include "platform/sync/Sync.h"

namespace {

using namespace scenetest;

TEST(QelNode, ASecondChildOfTheSameNameIsRefusedAndKeepsNoParent) {
    TestNode root(u"root");
    auto* first = new TestNode(u"arm");
    // The refused node stays owned here, since the root never takes it.
    auto second = std::make_unique<TestNode>(u"arm");
    // The root owns the first child and deletes it with itself.
    EXPECT_TRUE(root.AddChild(first));
    EXPECT_FALSE(root.AddChild(second.get()));
    EXPECT_EQ(root.GetChildCount(), 1u);
    EXPECT_EQ(root.FindDirectChild(u"arm"), first);
    EXPECT_EQ(first->GetParent(), &root);
    EXPECT_EQ(second->GetParent(), nullptr);
}

TEST(QelNode, ANullChildIsAnErrorEntryOfTheLog) {
    LogCapture log;
    TestNode root(u"root");
    EXPECT_FALSE(root.AddChild(nullptr));
    // The null child is logged as an error entry naming the function and its description.
    EXPECT_TRUE(log.Has("Function: QelLib::QelNode::AddChild"));
    EXPECT_TRUE(log.Has("Desc: QelNode::AddChild pNode is NULL!!"));
    EXPECT_EQ(root.GetChildCount(), 0u);
}

TEST(QelNode, ChildrenByIndexFollowTheOneMapOrderAndEndAtTheCount) {
    TestNode root(u"root");
    for (const char16_t* name : {u"a", u"b", u"c", u"d"}) root.AddChild(new TestNode(name));
    std::vector<QelNode*> byMap;
    for (auto& [name, child] : root.GetChildMap()) byMap.push_back(child);
    // Index i is the i-th child in the map's iteration order.
    for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(root.GetChildByIndex(i), byMap[i]) << i;
    EXPECT_EQ(root.GetChildByIndex(4), nullptr);
    // Indices past the count give null, up to the largest 16-bit index.
    EXPECT_EQ(root.GetChildByIndex(0xffff), nullptr);
}

TEST(QelNode, DirtyMarksClimbOnlyToTheFirstMarkedAncestor) {
    TestNode root(u"root");
    auto* child = new TestNode(u"child");
    auto* grandchild = new TestNode(u"grandchild");
    root.AddChild(child);
    child->AddChild(grandchild);
    // A forced update clears every pending mark so the climb below starts from a clean tree.
    root.Update(false, true);
    ASSERT_FALSE(root.IsUpdatePending());
    ASSERT_FALSE(child->IsUpdatePending());
    // The counters start after the update so only the marks caused by the changes below are
    // counted.
    root.markDirtyCalls = child->markDirtyCalls = 0;

    // The change marks the grandchild dirty and climbs through the child to the root.
    grandchild->SetPosition(1.0f, 2.0f, 3.0f);
    EXPECT_TRUE(grandchild->IsUpdatePending());
    EXPECT_TRUE(grandchild->IsTransformDirty());
    EXPECT_TRUE(child->IsUpdatePending());
    EXPECT_TRUE(root.IsUpdatePending());
    EXPECT_EQ(child->markDirtyCalls, 1);
    EXPECT_EQ(root.markDirtyCalls, 1);

    grandchild->SetScale(2.0f);
    EXPECT_EQ(child->markDirtyCalls, 2) << "the child hears of the second change";
    EXPECT_EQ(root.markDirtyCalls, 1) << "and stops it there, being marked already";

    // A partial update from the root is enough to clear the marks and compute the new world
    // position.
    root.Update(false, false);
    EXPECT_FALSE(root.IsUpdatePending());
    EXPECT_FALSE(grandchild->IsTransformDirty());
    EXPECT_TRUE(Near(grandchild->GetWorldPos(), {1.0f, 2.0f, 3.0f}));
}

// One parent and child setup with the world position and scale the child must end with.
struct TransformCase {
    const char* what;
    Vector3 parentPos;
    Quaternion parentRot;
    float parentScale;
    Vector3 childPos;
    Quaternion childRot;
    bool inheritRotation;
    bool inheritScale;
    float heightOffset;
    Vector3 worldPos;
    Vector3 worldScale;
};

TEST(QelNode, WorldTransformsFollowTheInheritFlags) {
    const Quaternion none{0.0f, 0.0f, 0.0f, 1.0f};
    // With a parent scale of 2 the offset doubles: 1 × 2 + 10 = 12; dropping the scale inheritance
    // keeps the scaled position but leaves the world scale at 1; the height offset adds to y: 1 +
    // 5 = 6.
    const TransformCase cases[] = {
        {"plain offset", {10, 0, 0}, none, 1.0f, {1, 0, 0}, none, true, true, 0.0f, {11, 0, 0}, {1, 1, 1}},
        // The offset turns with the parent: +x turned 90 degrees about y points to -z.
        {"parent turned", {10, 0, 0}, AboutY(kHalfPi), 1.0f, {1, 0, 0}, none, true, true, 0.0f, {10, 0, -1}, {1, 1, 1}},
        // Without the parent's rotation the offset turns by the node's own rotation.
        {"own rotation", {10, 0, 0}, none, 1.0f, {1, 0, 0}, AboutY(kHalfPi), false, true, 0.0f, {10, 0, -1}, {1, 1, 1}},
        {"parent scale", {10, 0, 0}, none, 2.0f, {1, 0, 0}, none, true, true, 0.0f, {12, 0, 0}, {2, 2, 2}},
        {"own scale only", {10, 0, 0}, none, 2.0f, {1, 0, 0}, none, true, false, 0.0f, {12, 0, 0}, {1, 1, 1}},
        {"height offset", {0, 0, 0}, none, 1.0f, {0, 1, 0}, none, true, true, 5.0f, {0, 6, 0}, {1, 1, 1}},
    };
    for (const TransformCase& c : cases) {
        TestNode root(u"root");
        auto* child = new TestNode(u"child");
        root.AddChild(child);
        root.SetPosition(c.parentPos);
        root.SetRotation(c.parentRot);
        root.SetScale(c.parentScale);
        child->SetPosition(c.childPos);
        child->SetRotation(c.childRot);
        child->SetInheritRotation(c.inheritRotation);
        // Scale inheritance can only be switched off here, so the flag is applied only when false.
        if (!c.inheritScale) child->DisableInheritScale();
        child->SetHeightOffset(c.heightOffset);
        root.Update(false, false);
        EXPECT_TRUE(Near(child->GetWorldPos(), c.worldPos)) << c.what << " " << Text(child->GetWorldPos());
        EXPECT_TRUE(Near(child->GetWorldScale(), c.worldScale)) << c.what;
    }
}

TEST(QelNode, TheExtraRotationTurnsOnlyWhenItIsNotTheIdentity) {
    TestNode root(u"root");
    auto* child = new TestNode(u"child");
    root.AddChild(child);
    child->SetExtraRotation(AboutY(kHalfPi));
    root.Update(false, true);
    EXPECT_TRUE(Near(child->GetWorldRotation(), AboutY(kHalfPi)));
    child->SetExtraRotation({0.0f, 0.0f, 0.0f, 1.0f});
    // The new position makes the child dirty again, so the partial update below recomputes it.
    child->SetPosition(0.0f, 0.0f, 0.0f);
    root.Update(false, false);
    EXPECT_TRUE(Near(child->GetWorldRotation(), {0.0f, 0.0f, 0.0f, 1.0f}));
}

TEST(QelNode, AWorldRotationBlownUpByTheExtraRotationIsRepaired) {
    TestNode root(u"root");
    auto* child = new TestNode(u"child");
    root.AddChild(child);
    child->SetRotation(AboutY(kHalfPi));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN component or a huge one gives an unusable world rotation.
    for (const Quaternion bad : {Quaternion{nan, 0.0f, 0.0f, 1.0f}, Quaternion{1e6f, 0.0f, 0.0f, 1.0f}}) {
        child->SetExtraRotation(bad);
        child->SetPosition(0.0f, 0.0f, 0.0f);
        root.Update(false, false);
        // The repair falls back to the child's own rotation and resets the extra rotation to the
        // identity.
        EXPECT_TRUE(Near(child->GetWorldRotation(), AboutY(kHalfPi))) << bad.x;
        EXPECT_TRUE(Near(child->GetExtraRotation(), {0.0f, 0.0f, 0.0f, 1.0f}));
    }
}

TEST(QelNode, ThePartialUpdateOfASceneNodePassesOverItsDirtyBones) {
    QelSceneNode scene(u"character", nullptr);
    auto* bone = new QelBoneNode(u"Bip01");
    auto* plain = new TestNode(u"plain");
    scene.AddChild(bone);
    scene.AddChild(plain);
    scene.Update(false, true);
    bone->SetPosition(1.0f, 0.0f, 0.0f);
    plain->SetPosition(2.0f, 0.0f, 0.0f);
    // The scene node itself stays clean; only its children are dirty.
    ASSERT_FALSE(scene.IsTransformDirty());

    scene.Update(false, false);
    // The partial update passes over the dirty bone but updates the plain child.
    EXPECT_TRUE(bone->IsTransformDirty()) << "bones wait for their scene node's full path";
    EXPECT_FALSE(plain->IsTransformDirty());
    scene.Update(false, true);
    EXPECT_FALSE(bone->IsTransformDirty());
    EXPECT_TRUE(Near(bone->GetWorldPos(), {1.0f, 0.0f, 0.0f}));
}

struct DirectionCase {
    float dx, dz;
    bool changes;
    Quaternion rotation;
};

TEST(QelNode, SetRotationDirTurnsFromTheGroundAxis) {
    // A tiny direction changes nothing; +x faces by -90 degrees about y, -z keeps the identity,
    // and -x faces by +90 degrees.
    const DirectionCase cases[] = {
        {0.0f, 0.005f, false, {0.0f, 0.0f, 0.0f, 1.0f}},
        {1.0f, 0.0f, true, AboutY(-kHalfPi)},
        {0.0f, -1.0f, true, {0.0f, 0.0f, 0.0f, 1.0f}},
        {-1.0f, 0.0f, true, AboutY(kHalfPi)},
    };
    for (const DirectionCase& c : cases) {
        TestNode node(u"n");
        node.Update(false, true);
        node.SetRotationDir(c.dx, c.dz);
        EXPECT_EQ(node.IsTransformDirty(), c.changes) << c.dx << "," << c.dz;
        EXPECT_TRUE(Near(node.GetRotation(), c.rotation)) << c.dx << "," << c.dz;
        // The facing x is stored only when the rotation changed.
        EXPECT_EQ(node.GetFacingX(), c.changes ? c.dx : 0.0f);
    }
}

TEST(QelNode, AParentFrameVectorIsKeptInTheNodesTerms) {
    TestNode root(u"root");
    auto* child = new TestNode(u"child");
    root.AddChild(child);
    root.SetRotation(AboutY(kHalfPi));
    // The vector given in the parent's frame is stored turned back by the parent's rotation.
    child->SetParentFrameVector({0.0f, 0.0f, -1.0f});
    // The parent turns +x to -z; -z in its frame is +x before the turn.
    EXPECT_TRUE(Near(child->GetParentFrameVector(), {1.0f, 0.0f, 0.0f}));
    TestNode alone(u"alone");
    // Without a parent the vector is stored as given.
    alone.SetParentFrameVector({0.0f, 0.0f, -1.0f});
    EXPECT_TRUE(Near(alone.GetParentFrameVector(), {0.0f, 0.0f, -1.0f}));
}

TEST(QelNode, TheWorldMatrixIsRotationThenScaleWithThePositionAsTranslation) {
    TestNode node(u"n");
    node.SetRotation(AboutY(kHalfPi));
    node.SetScale({2.0f, 3.0f, 4.0f});
    node.SetPosition(5.0f, 6.0f, 7.0f);
    const auto& m = node.GetWorldMatrix();
    // Row 1, the turned x axis (0, 0, -1), scaled per column: (0, 0, -4).
    EXPECT_NEAR(m._11, 0.0f, 1e-5f);
    EXPECT_NEAR(m._13, -4.0f, 1e-5f);
    EXPECT_NEAR(m._22, 3.0f, 1e-5f);
    // Row 3 is the turned z axis, (1, 0, 0), scaled by the x scale of 2.
    EXPECT_NEAR(m._31, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(m._41, 5.0f);
    EXPECT_FLOAT_EQ(m._42, 6.0f);
    EXPECT_FLOAT_EQ(m._43, 7.0f);
    // Reading the matrix brings it up to date, so it is no longer stale.
    EXPECT_FALSE(node.IsWorldMatrixStale());
}

TEST(QelNode, AChildDestroyedWhileAttachedLeavesItsParentFirst) {
    TestNode root(u"root");
    auto* doomed = new TestNode(u"doomed");
    auto* kept = new TestNode(u"kept");
    root.AddChild(doomed);
    root.AddChild(kept);
    // The destructor takes the child out of its parent's map before it is freed.
    delete doomed;
    EXPECT_EQ(root.GetChildCount(), 1u);
    EXPECT_EQ(root.FindDirectChild(u"doomed"), nullptr);
    // No later walk touches it (the sanitizers would say so).
    kept->SetPosition(1.0f, 0.0f, 0.0f);
    // A full update walks the remaining children without touching the deleted one.
    root.Update(false, true);
    EXPECT_EQ(root.FindChildNode(u"doomed"), nullptr);
    EXPECT_TRUE(Near(kept->GetWorldPos(), {1.0f, 0.0f, 0.0f}));
}

TEST(QelNode, ANodeDestroyedWithItsChildrenClearsTheirParentLinks) {
    auto* child = new TestNode(u"child");
    {
        TestNode root(u"root");
        // The root keeps its child alive when destroyed, so the test can look at the child
        // afterwards.
        root.deleteChildren = false;
        root.AddChild(child);
    }
    // The destroyed parent cleared the child's link to it.
    EXPECT_EQ(child->GetParent(), nullptr);
    child->SetPosition(1.0f, 0.0f, 0.0f);  // tells no parent
    delete child;
}

TEST(QelNode, DetachingHandsTheChildBackAndUnknownNamesAreLogged) {
    LogCapture log;
    TestNode root(u"root");
    auto* child = new TestNode(u"child");
    root.AddChild(child);
    root.Update(false, true);
    // Detaching hands ownership to the caller; the root no longer deletes the child.
    std::unique_ptr<QelNode> detached(root.DetachChildNode(u"child"));
    ASSERT_EQ(detached.get(), child);
    EXPECT_EQ(child->GetParent(), nullptr);
    // The detached child is left dirty, since its world transform no longer has a parent.
    EXPECT_TRUE(child->IsTransformDirty());
    EXPECT_EQ(root.GetChildCount(), 0u);

    EXPECT_EQ(root.DetachChildNode(u"child"), nullptr);
    // A missing name, an empty one and an over-long one each fail and write one log line.
    EXPECT_EQ(root.DetachChildNode(u""), nullptr);
    const MoString longName(300, u'x');
    EXPECT_EQ(root.DetachChildNode(longName), nullptr);
    const std::vector<std::string> lines = LogLines(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[QelNode::DetachChildNode] failed: child");
    EXPECT_EQ(lines[1], "[QelNode::DetachChildNode] failed: ");
    // The line is formatted into 256 characters.
    EXPECT_EQ(lines[2], "[QelNode::DetachChildNode] failed: " + std::string(255 - 35, 'x'));
}

TEST(QelNode, DeletingChildrenDeletesTheirSubtreesAndFindingSearchesThem) {
    // Counting live nodes shows which nodes each delete frees.
    const int before = LiveNodes();
    {
        TestNode root(u"root");
        auto* a = new TestNode(u"a");
        root.AddChild(a);
        a->AddChild(new TestNode(u"a1"));
        a->AddChild(new TestNode(u"a2"));
        root.AddChild(new TestNode(u"b"));
        EXPECT_EQ(root.FindChildNode(u"root"), &root);
        ASSERT_NE(root.FindChildNode(u"a2"), nullptr);
        EXPECT_EQ(root.FindChildNode(u"a2")->GetParent(), a);
        EXPECT_EQ(root.FindDirectChild(u"a2"), nullptr);
        EXPECT_EQ(LiveNodes(), before + 5);
        root.DeleteChildNode(u"a");
        // Deleting a frees it with its two children, leaving the root and b.
        EXPECT_EQ(LiveNodes(), before + 2);
        root.DeleteAllChildNodes();
        // Only the root is left.
        EXPECT_EQ(LiveNodes(), before + 1);
        EXPECT_EQ(root.GetChildCount(), 0u);
    }
    EXPECT_EQ(LiveNodes(), before);
}

// A node whose factory waits until two threads are in it, so both miss the name.
class RacingNode : public TestNode {
public:
    using TestNode::TestNode;
    // Both threads block here until the second arrives, so both have already missed the name
    // before either adds a node.
    QelNode* CreateNode(const MoString& name) override {
        arrived.fetch_add(1);
        while (arrived.load() < 2) std::this_thread::yield();
        return new TestNode(name);
    }
    std::atomic<int> arrived{0};
};

TEST(QelNode, TwoThreadsCreatingOneNameGetTheOneChildThatWon) {
    const int before = LiveNodes();
    {
        RacingNode root(u"root");
        // The lock is made before the threads start, so the two creations are serialized where the
        // child is added.
        root.CreateLock();
        QelNode* got[2] = {};
        std::thread other([&] { got[1] = root.CreateChildNode(u"Weapon", {}, {0, 0, 0, 1}, {1, 1, 1}); });
        got[0] = root.CreateChildNode(u"Weapon", {}, {0, 0, 0, 1}, {1, 1, 1});
        other.join();
        ASSERT_NE(got[0], nullptr);
        EXPECT_EQ(got[0], got[1]);
        EXPECT_EQ(root.GetChildCount(), 1u);
        EXPECT_EQ(got[0]->GetParent(), &root);
        // The root and the winning child are the only live nodes; the node that lost was deleted.
        EXPECT_EQ(LiveNodes(), before + 2) << "the losing node was deleted";
        // A later creation of the name returns the child without making a node.
        EXPECT_EQ(root.CreateChildNode(u"Weapon", {5, 5, 5}, {0, 0, 0, 1}, {1, 1, 1}), got[0]);
    }
    EXPECT_EQ(LiveNodes(), before);
}

TEST(QelNode, MergeMarksSkipNamePadsAndNodesThatNeverMerge) {
    QelSceneNode root(u"root", nullptr);
    auto* body = new QelSceneNode(u"Body", nullptr);
    auto* pad = new QelSceneNode(u"NamePad", nullptr);
    auto* advent = new QelSceneNode(u"Advent", nullptr);
    auto* never = new QelSceneNode(u"Wing", nullptr);
    auto* underPad = new QelSceneNode(u"Text", nullptr);
    auto* underBody = new QelSceneNode(u"Belt", nullptr);
    never->SetNeverMerge(true);
    for (QelNode* n : {static_cast<QelNode*>(body), static_cast<QelNode*>(pad), static_cast<QelNode*>(advent),
                       static_cast<QelNode*>(never)})
        root.AddChild(n);
    pad->AddChild(underPad);
    body->AddChild(underBody);
    // Body and its subtree are marked as merged into the ancestor; the name pad, its subtree, the
    // Advent node and the never-merge node are not.
    root.RecurAlramMerge(true);
    EXPECT_TRUE(body->IsMergedIntoAncestor());
    EXPECT_TRUE(underBody->IsMergedIntoAncestor());
    EXPECT_FALSE(pad->IsMergedIntoAncestor());
    EXPECT_FALSE(underPad->IsMergedIntoAncestor()) << "a skipped node is not descended into";
    EXPECT_FALSE(advent->IsMergedIntoAncestor());
    EXPECT_FALSE(never->IsMergedIntoAncestor());
}

TEST(QelNode, EffectScalesMultiplyAndReachTheSubtree) {
    TestNode root(u"root");
    auto* child = new TestNode(u"child");
    root.AddChild(child);
    root.SetFxNodeScale(2.0f);
    root.SetFxScale(3.0f);
    // The node scale and the effect scale multiply: 2 × 3 = 6, and the child gets the same value.
    EXPECT_FLOAT_EQ(root.GetFxScale(), 6.0f);
    EXPECT_FLOAT_EQ(child->GetFxScale(), 6.0f);
    child->SetFxScale(0.5f);
    // The child's own 0.5 comes out as 1.0, doubled by the node scale of 2 set on the root.
    EXPECT_FLOAT_EQ(child->GetFxScale(), 1.0f);
}

}  // namespace

namespace {
// A node whose first transform update leaves it dirty again, as a parent marking it between
// the two would: the world matrix runs the update once more.
class RedirtiedNode : public TestNode {
public:
    using TestNode::TestNode;
    // Counts each update so the test can see how often the world matrix recomputed.
    void UpdateTransform() override {
        ++updates;
        QelNode::UpdateTransform();
        // Only the first update makes the node dirty again, so a second update clears it for good.
        if (updates == 1) SetPosition(1.0f, 2.0f, 3.0f);
    }
    int updates = 0;
};
}  // namespace

TEST(QelNode, TheWorldMatrixUpdatesADirtyOrForcedNodeAndKeepsACleanOnesMatrix) {
    RedirtiedNode node(u"n");
    node.SetPosition(9.0f, 9.0f, 9.0f);
    // The first update took position 9 and left the node dirty; the second took the position 1 set
    // inside it.
    EXPECT_FLOAT_EQ(node.GetWorldMatrix()._41, 1.0f) << "dirty: the second update took the new position";
    EXPECT_EQ(node.updates, 2);
    EXPECT_FALSE(node.IsTransformDirty());
    node.GetWorldMatrix();
    EXPECT_EQ(node.updates, 2) << "clean: the cached matrix";
    // An animated node is updated on every read of the matrix, even when clean.
    node.SetAnimated(true);
    node.GetWorldMatrix();
    EXPECT_EQ(node.updates, 3) << "forced: updated every time";
}
