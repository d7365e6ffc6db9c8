/*
 * Checks how the animation controller weighs its layers, what GetLayerFlagA reads and which nodes
 * MarkBoneNodes marks. Each test starts a controller with PlayAnimation and then overwrites layer
 * fields by hand, so the weight rule is seen apart from the animation's real length. The rule
 * depends on the layer's length, the kind asked, the ended flag and whether the controller is
 * single or split.
 */
#include <gtest/gtest.h>

#include "engine/anim/AnimTestSupport.h"
#include "engine/scene/SceneTestSupport.h"

namespace {

using namespace animtest;

// An animation of `frames` frames at 10 frames per second (a length of frames / 10 s).
QelRscHandle<QelAniData> TenthsLong(uint16_t frames, const MoString& name) {
    return MakeAnimation(AnimationOf({MovingNode(u"Bip01", {{0, 0, 0, 0}})}, frames, 10), name);
}

TEST(QelAnimControllerAccessors, TheMainLayerWeighsOneOnlyWhileItPlaysThatKindLongerThanOnePointNine) {
    struct Case {
        float length;
        uint16_t kindAsked;
        bool ended;
        float weight;
    };
    // The cutoff is strict: 1.9 s gives 0 and 1.91 s gives 1, but only when the kind asked matches
    // the kind 5 played and the layer has not ended.
    const Case cases[] = {
        {1.9f, 5, false, 0.0f},
        {1.91f, 5, false, 1.0f},
        {1.91f, 6, false, 0.0f},
        {1.91f, 5, true, 0.0f},
    };
    const auto anim = TenthsLong(30, u"a.maf");
    for (const Case& k : cases) {
        QelAnimController c;
        c.PlayAnimation(anim, 5, 0, false, true, 0.0f, 1.0f);
        // Set after PlayAnimation, so the case's length replaces the 3 s that 30 frames at 10 per
        // second would give.
        c.GetLayer(0).length = k.length;
        c.GetLayer(0).ended = k.ended;
        c.UpdateLayerWeight(k.kindAsked);
        EXPECT_EQ(c.GetLayer(0).weight, k.weight) << k.length << " " << k.kindAsked << " " << k.ended;
    }
    QelAnimController empty;
    empty.GetLayer(0).length = 5.0f;
    empty.UpdateLayerWeight(0);
    EXPECT_EQ(empty.GetLayer(0).weight, 0.0f) << "a layer without an animation does not play";

    // A second value of 4 splits the controller; then only layer 1 is weighed, from its own 3 s,
    // and layer 0 keeps the 0.5 set by hand.
    QelAnimController split;
    split.PlayAnimation(anim, 5, 4, false, true, 0.0f, 1.0f);
    ASSERT_FALSE(split.IsSingle());
    split.GetLayer(0).weight = 0.5f;
    split.UpdateLayerWeight(5);
    EXPECT_EQ(split.GetLayer(1).weight, 1.0f) << "split: layer 1, 3 s long";
    EXPECT_EQ(split.GetLayer(0).weight, 0.5f);
    // Single again: layer 0 gets 0 for the mismatched kind 6, and layer 1 is left at its hand-set
    // 0.5.
    QelAnimController single;
    single.PlayAnimation(anim, 5, 0, false, true, 0.0f, 1.0f);
    single.GetLayer(1).weight = 0.5f;
    single.UpdateLayerWeight(6);
    EXPECT_EQ(single.GetLayer(0).weight, 0.0f) << "single: layer 0";
    EXPECT_EQ(single.GetLayer(1).weight, 0.5f);
}

// GetLayerFlagA returns the ended byte of layers 0, 1 and 2; the test sees 0 for index 3 and for
// the largest unsigned index.
TEST(QelAnimControllerAccessors, FlagAIsTheEndedByteOfLayersZeroToTwo) {
    QelAnimController c;
    c.GetLayer(0).ended = 1;
    c.GetLayer(2).ended = 1;
    EXPECT_EQ(c.GetLayerFlagA(0), 1);
    EXPECT_EQ(c.GetLayerFlagA(1), 0);
    EXPECT_EQ(c.GetLayerFlagA(2), 1);
    EXPECT_EQ(c.GetLayerFlagA(3), 0);
    EXPECT_EQ(c.GetLayerFlagA(0xFFFFFFFFu), 0);
}

TEST(QelAnimControllerAccessors, MarkingReachesBonesThroughOneOtherNodeAtATime) {
    using scenetest::TestNode;
    // bone -> scene -> bone -> scene -> bone, and beside them a bone two plain nodes down.
    auto* b1 = new QelBoneNode(u"b1");
    auto* s1 = new QelSceneNode(u"s1", nullptr);
    auto* b2 = new QelBoneNode(u"b2");
    auto* s2 = new QelSceneNode(u"s2", nullptr);
    auto* b3 = new QelBoneNode(u"b3");
    auto* p1 = new TestNode(u"p1");
    auto* p2 = new TestNode(u"p2");
    auto* far = new QelBoneNode(u"far");
    QelSceneNode root(u"root", nullptr);
    root.AddChild(b1);
    b1->AddChild(s1);
    s1->AddChild(b2);
    b2->AddChild(s2);
    s2->AddChild(b3);
    b1->AddChild(p1);
    p1->AddChild(p2);
    p2->AddChild(far);
    QelAnimController c;
    // Only b2 and b3 are reached, each through a single scene node; far sits below two plain nodes
    // and stays unmarked, and no non-bone node is marked.
    c.MarkBoneNodes(b1);
    for (QelNode* n : std::initializer_list<QelNode*>{b1, b2, b3}) EXPECT_TRUE(n->IsAnimAttached()) << plat::Utf16ToUtf8Lossy(n->GetName());
    for (QelNode* n : std::initializer_list<QelNode*>{s1, s2, p1, p2, far, &root})
        EXPECT_FALSE(n->IsAnimAttached()) << plat::Utf16ToUtf8Lossy(n->GetName());
    c.MarkBoneNodes(nullptr);

    FigureModel model;
    EXPECT_TRUE(model.Bone(u"Bip01 R Hand")->IsAnimAttached()) << "attaching marks the bones";
}

}  // namespace
