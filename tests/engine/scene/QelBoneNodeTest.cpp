/*
 * Tests bone nodes, scene-graph nodes whose world transform adds a parent-frame offset, a per-bone
 * scale factor and a world height to the plain node transform. An extra rotation is applied once
 * while the bone is marked animated, and the update clears that mark. A bone's update is skipped
 * while its model is idle unless it is marked or forced. Bounds, render mode and the shadow walk
 * pass through the bone to its children according to the child's node type.
 */
#include <gtest/gtest.h>

#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelVecMath.h"
#include "engine/scene/SceneTestSupport.h"

namespace {

using namespace scenetest;

// A bone that deletes what hangs below it, as the scene node that owns a skeleton does.
struct BoneTree : QelBoneNode {
    using QelBoneNode::QelBoneNode;
    ~BoneTree() override { DeleteAllChildNodes(); }
};

TEST(QelBoneNode, TheAnimationsExtraRotationCountsOnceAndClearsTheAnimatedFlag) {
    BoneTree root(u"Bip01");
    auto* bone = new QelBoneNode(u"Bip01 Spine");
    root.AddChild(bone);
    bone->SetBoneExtraRotation(AboutY(kHalfPi));
    bone->SetAnimated(true);
    // The update applies the extra rotation and clears the animated mark.
    bone->UpdateTransform();
    EXPECT_TRUE(Near(bone->GetWorldRotation(), AboutY(kHalfPi)));
    EXPECT_FALSE(bone->IsAnimated());
    // Without the mark the second update uses only the bone's own rotation.
    bone->UpdateTransform();
    EXPECT_TRUE(Near(bone->GetWorldRotation(), {0.0f, 0.0f, 0.0f, 1.0f})) << "the next update uses the plain rotation";
}

TEST(QelBoneNode, ItsWorldTransformAddsTheOffsetScaleFactorAndHeight) {
    BoneTree root(u"Bip01");
    root.SetPosition(10.0f, 0.0f, 0.0f);
    root.SetScale(2.0f);
    auto* bone = new QelBoneNode(u"Hand");
    root.AddChild(bone);
    bone->SetPosition(1.0f, 0.0f, 0.0f);
    // The parent-frame vector is added to the bone's position before the parent's scale is
    // applied.
    bone->SetParentFrameVector({0.0f, 0.0f, 1.0f});
    bone->SetScaleFactor({1.0f, 2.0f, 3.0f});
    bone->SetWorldHeightOffset(5.0f);
    // A forced update of the root reaches the bone.
    root.Update(false, true);
    // (1, 0, 1) scaled by the parent's 2, plus (10, 0, 0), raised by 5.
    EXPECT_TRUE(Near(bone->GetWorldPos(), {12.0f, 5.0f, 2.0f})) << Text(bone->GetWorldPos());
    // The bone's scale factor multiplies the parent's uniform scale of 2: (1, 2, 3) × 2.
    EXPECT_TRUE(Near(bone->GetWorldScale(), {2.0f, 4.0f, 6.0f}));
}

TEST(QelBoneNode, WithoutTheParentsRotationItTurnsItsOffsetByItsOwn) {
    BoneTree root(u"Bip01");
    // The root turns -90 degrees about y, which the bone must ignore.
    root.SetRotation(AboutY(-kHalfPi));
    root.SetPosition(10.0f, 0.0f, 0.0f);
    auto* bone = new QelBoneNode(u"Weapon");
    root.AddChild(bone);
    bone->SetInheritRotation(false);
    bone->SetRotation(AboutY(kHalfPi));
    bone->SetPosition(1.0f, 0.0f, 0.0f);
    root.Update(false, true);
    // The offset (1, 0, 0) turned by the bone's own 90 degrees about y is (0, 0, -1), added to the
    // root's (10, 0, 0).
    EXPECT_TRUE(Near(bone->GetWorldPos(), {10.0f, 0.0f, -1.0f})) << Text(bone->GetWorldPos());
    EXPECT_TRUE(Near(bone->GetWorldRotation(), AboutY(kHalfPi)));
}

TEST(QelBoneNode, ItsBoundsFollowTheChildrenAndShrinkWhenOneMovesAway) {
    BoneTree bone(u"Hand");
    auto* weapon = new QelSceneNode(u"Weapon", nullptr);
    auto* shield = new QelSceneNode(u"Shield", nullptr);
    bone.AddChild(weapon);
    bone.AddChild(shield);
    auto sword = EntityAt(u"sword", {0.0f, 0.0f, 0.0f});
    auto board = EntityAt(u"board", {10.0f, 0.0f, 0.0f});
    weapon->AttachEntity(sword.release(), true);
    TestEntity* boardEntity = board.get();
    shield->AttachEntity(board.release(), true);
    // The sword spans -1 to 1 and the board's box reaches 11, so the bone's bounds are their
    // union.
    bone.Update(false, true);
    EXPECT_TRUE(Near(bone.GetBounds().GetMin(), {-1.0f, -1.0f, -1.0f}));
    EXPECT_TRUE(Near(bone.GetBounds().GetMax(), {11.0f, 1.0f, 1.0f}));

    // The board gets a smaller box and its node moves back, so a bounds that only grew would keep
    // the old 11.
    boardEntity->SetBox({2.0f, -1.0f, -1.0f}, {4.0f, 1.0f, 1.0f});
    shield->SetPosition(0.0f, 0.0f, 0.0f);
    bone.Update(false, true);
    EXPECT_TRUE(Near(bone.GetBounds().GetMax(), {4.0f, 1.0f, 1.0f})) << "the old box does not count any more";
}

TEST(QelBoneNode, ItsUpdateIsSkippedWhileTheModelIsIdle) {
    QelBoneLink link;
    QelBoneNode bone(u"Bip01");
    // The link's update counter stands for the model's activity: zero means idle.
    bone.SetLink(&link);
    bone.SetPosition(1.0f, 0.0f, 0.0f);
    struct Case {
        uint8_t modelUpdates;
        bool marked;
        bool force;
        bool runs;
    };
    // Any of the model counter, the bone's own mark or the force is enough to run the update.
    const Case cases[] = {
        {0, false, false, false},
        {1, false, false, true},
        {0, true, false, true},
        {0, false, true, true},
    };
    for (const Case& c : cases) {
        // Each round makes the transform dirty again, so a skipped update shows as a dirty flag
        // left standing.
        bone.SetPosition(1.0f, 0.0f, 0.0f);
        link.update = c.modelUpdates;
        bone.SetUpdated(c.marked);
        EXPECT_EQ(bone.Update(false, c.force), c.runs) << int(c.modelUpdates) << c.marked << c.force;
        EXPECT_EQ(bone.IsTransformDirty(), !c.runs);
    }
}

TEST(QelBoneNode, TheRefreshLeavesFlagsAndHistoryAndTheMarkReachesEveryBone) {
    BoneTree root(u"Bip01");
    auto* bone = new QelBoneNode(u"Spine");
    root.AddChild(bone);
    root.SetPosition(3.0f, 0.0f, 0.0f);
    bone->SetWorldHeightOffset(7.0f);
    // The refresh uses only the parent's position, without the height offset, and keeps the dirty
    // flag and the last world position unchanged.
    root.RefreshTransform();
    EXPECT_TRUE(Near(bone->PeekWorldPos(), {3.0f, 0.0f, 0.0f})) << "no world height offset in the refresh";
    EXPECT_TRUE(bone->IsTransformDirty());
    EXPECT_TRUE(Near(bone->GetLastWorldPos(), {0.0f, 0.0f, 0.0f}));
    // The mark reaches the child as well as the root.
    root.MarkUpdated();
    EXPECT_TRUE(root.IsUpdated());
    EXPECT_TRUE(bone->IsUpdated());
}

// A scene node of the effects' kind.
struct FxKindNode : QelSceneNode {
    using QelSceneNode::QelSceneNode;
    // Gives this node the effects' type so the render-mode walk can be tested with it.
    int32_t GetNodeType() const override { return kNodeFxScene; }
};

// A node that counts the shadow walks that reach it.
struct ShadowCountNode : TestNode {
    using TestNode::TestNode;
    // Records the visit instead of walking further, so each count shows one arrival from the bone.
    void AddEntitiesShadowMapRecursive(QelPSMGenerator*, int32_t clipState) override {
        ++walks;
        lastClip = clipState;
    }
    int walks = 0;
    int32_t lastClip = -1;
};

TEST(QelBoneNode, TheRenderModeReachesBoneAndDrawableChildrenOnly) {
    BoneTree bone(u"Bip01");
    struct Branch {
        int32_t type;
        bool reached;
        QelSceneNode* below = nullptr;
    };
    // The bone passes the mode on through children of bone, scene and effects-scene type only.
    Branch branches[] = {{QelNode::kNodeBase, false}, {QelNode::kNodeBone, true},  {QelNode::kNodeScene, true},
                         {QelNode::kNodeFxScene, true}, {QelNode::kNodeTerrainObject, false}, {QelNode::kNodeFrk, false}};
    int n = 0;
    for (Branch& b : branches) {
        const MoString name = u"child" + MoString(1, char16_t(u'0' + n++));
        QelNode* child = nullptr;
        if (b.type == QelNode::kNodeBone)
            child = new BoneTree(name);
        else if (b.type == QelNode::kNodeScene)
            child = new QelSceneNode(name, nullptr);
        else if (b.type == QelNode::kNodeFxScene)
            child = new FxKindNode(name, nullptr);
        else
            child = new TestNode(name, b.type);
        bone.AddChild(child);
        // A scene node under each child shows whether the mode passed through that child.
        b.below = new QelSceneNode(name + u" mesh", nullptr);
        child->AddChild(b.below);
    }
    bone.SetRenderMode(6);
    for (const Branch& b : branches) EXPECT_EQ(b.below->GetRenderMode(), b.reached ? 6 : 0) << "type " << b.type;
    // A bone with no children takes the mode without any child to pass it to.
    BoneTree bare(u"Bare");
    bare.SetRenderMode(6);
}

TEST(QelBoneNode, TheExtraRotationCountsAtTheNextUpdateWhileAnimated) {
    struct Case {
        const char* what;
        Quaternion extra;
        bool animated;
        Quaternion world;
    };
    const Quaternion turned = AboutY(0.4f);
    // When animated, the world rotation is the bone's rotation followed by the extra one; not
    // animated or an identity extra leaves the plain rotation.
    const Case cases[] = {
        {"animated", AboutY(kHalfPi), true, qelmath::Then(turned, AboutY(kHalfPi))},
        {"not animated", AboutY(kHalfPi), false, turned},
        {"the identity", {0, 0, 0, 1}, true, turned},
    };
    for (const Case& c : cases) {
        BoneTree root(u"Bip01");
        auto* bone = new QelBoneNode(u"Bip01 Spine");
        root.AddChild(bone);
        bone->SetRotation(turned);
        bone->SetBoneExtraRotation(c.extra);
        // Setting the extra rotation leaves the local rotation as it was.
        EXPECT_TRUE(Near(bone->GetRotation(), turned)) << c.what << ": the setter changes nothing else";
        bone->SetAnimated(c.animated);
        bone->UpdateTransform();
        EXPECT_TRUE(Near(bone->PeekWorldRotation(), c.world)) << c.what;
        // The update does not fold the extra rotation into the local one.
        EXPECT_TRUE(Near(bone->GetRotation(), turned)) << c.what;
    }
}

TEST(QelBoneNode, TheShadowWalkReachesEveryChild) {
    BoneTree bone(u"Bip01");
    ShadowCountNode* children[3];
    for (int i = 0; i < 3; ++i) {
        children[i] = new ShadowCountNode(u"c" + MoString(1, char16_t(u'0' + i)), QelNode::kNodeScene);
        bone.AddChild(children[i]);
    }
    // A null generator is enough because the counting override never uses it.
    bone.AddEntitiesShadowMapRecursive(nullptr, 2);
    for (ShadowCountNode* c : children) {
        EXPECT_EQ(c->walks, 1);
        EXPECT_EQ(c->lastClip, 2) << "the clip state is handed on unchanged";
    }
}

}  // namespace
