/*
 * Exercises QelSkeletonInst, the per-model set of bone nodes. The tests cover registering bones by
 * index, id and name, the fixed table that maps bone names to ids, lookups that answer null for
 * what is missing, the pass that moves bones once from the roots, the oriented boxes the bones
 * carry, and the debug drawing. Most tests take the instance from a FigureModel built from the
 * sample figure, while the first registers loose nodes by hand so each rule can be seen alone.
 */
#include "engine/anim/QelSkeletonInst.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/anim/AnimTestSupport.h"
#include "engine/anim/QelBoneIds.h"
#include "engine/render/QelRender.h"
#include "platform/render/RenderTestDevice.h"

namespace {

using namespace animtest;

// Bone nodes registered by hand, owned by the test.
struct LooseBones {
    std::vector<std::unique_ptr<QelBoneNode>> nodes;
    QelBoneNode* Make(const MoString& name, uint16_t index) {
        nodes.push_back(std::make_unique<QelBoneNode>(name));
        nodes.back()->SetBoneIndex(index);
        return nodes.back().get();
    }
};

TEST(QelSkeletonInst, RegisteringKeepsTheFirstNodeOfEveryKeyAndTheHighestIndex) {
    // b comes before inst, so the nodes it owns outlive the instance that points to them.
    LooseBones b;
    QelSkeletonInst inst;
    QelBoneNode* low = b.Make(u"Bip01", 1);
    QelBoneNode* first = b.Make(u"Extra A", 6);
    QelBoneNode* second = b.Make(u"Extra B", 6);
    QelBoneNode* head = b.Make(u"Bip01 HEAD", 3);
    // The second argument decides root membership: low and second, registered with true, are the
    // only root bones.
    inst.RegisterBone(low, true);
    inst.RegisterBone(first, false);
    inst.RegisterBone(second, true);
    inst.RegisterBone(head, false);
    // Two nodes share index 6; the map keeps first, the one registered earlier, and the highest
    // index seen is 6.
    EXPECT_EQ(inst.GetBoneIndexMap().at(6), first);
    EXPECT_EQ(inst.GetHighestBoneIndex(), 6);
    EXPECT_EQ(inst.GetBoneById(0), first) << "only the first bone the table lacks is held under 0";
    EXPECT_EQ(inst.GetBoneById(1), low);
    // Registration matches names against the id table after lower-casing, so "Bip01 HEAD" lands on
    // id 7.
    EXPECT_EQ(inst.GetBoneById(7), head) << "\"bip01 head\" is bone id 7";
    EXPECT_EQ(inst.GetRootBones(), (std::vector<QelBoneNode*>{low, second}));
    EXPECT_EQ(second->GetLink(), first->GetLink()) << "every bone takes the instance as its link";
    ASSERT_NE(low->GetLink(), nullptr);
    EXPECT_EQ(low->GetLink()->update, 0);

    EXPECT_EQ(inst.FindBoneByName(u"bip01 head"), head);
    EXPECT_EQ(inst.FindBoneByName(u"EXTRA b"), second);
    EXPECT_EQ(inst.FindNode(u"bip01 head"), head) << "a lower-case name finds the bone";
    // Name lookups ignore case but not the trailing space.
    EXPECT_EQ(inst.FindNode(u"Bip01 Head "), nullptr);

    inst.Reset();
    EXPECT_EQ(inst.FindBoneByName(u"bip01 head"), nullptr) << "no name leads to a bone after a reset";
    EXPECT_EQ(inst.GetBoneById(1), nullptr);
    EXPECT_TRUE(inst.GetRootBones().empty());
    EXPECT_TRUE(inst.GetBoneIndexMap().empty());
}

TEST(QelSkeletonInst, TheBoneIdTableHoldsThirtyFiveNames) {
    EXPECT_EQ(QelBoneIdOf(u"bip01"), 1);
    EXPECT_EQ(QelBoneIdOf(u"bip01 l toe0"), 19);
    EXPECT_EQ(QelBoneIdOf(u"db_l"), 34);
    EXPECT_EQ(QelBoneIdOf(u"rider"), 35);
    EXPECT_EQ(QelBoneIdOf(u"Bip01"), 0) << "compared exactly";
    // Every id from 1 to the count round-trips through its name, so no two ids share a name.
    for (uint8_t id = 1; id <= kQelBoneIdCount; ++id) EXPECT_EQ(QelBoneIdOf(QelBoneNameOf(id)), id);
    EXPECT_EQ(QelBoneNameOf(36), nullptr);
}

TEST(QelSkeletonInst, LookupsBySlotAndIndexAnswerNullForWhatIsMissing) {
    modelw::Skeleton s = modelw::SampleFigure();
    // Bone index 40 maps to bone id 99, which no node carries, so GetBoneByIndex(40) gives null;
    // index 41 has no pair at all.
    s.pairs.emplace_back(40, 99);  // an index whose bone id has no node
    FigureModel model(s);
    QelSkeletonInst& inst = model.Skeleton();
    EXPECT_EQ(inst.GetBoneBySlot(7), model.Bone(u"Bip01 Head"));
    EXPECT_EQ(inst.GetBoneBySlot(11), model.Bone(u"Bip01 L Forearm"));
    EXPECT_EQ(inst.GetBoneBySlot(19), nullptr) << "no toe in the figure";
    EXPECT_EQ(inst.GetBoneBySlot(0), nullptr);
    EXPECT_EQ(inst.GetBoneBySlot(-3), nullptr);
    EXPECT_EQ(inst.GetBoneBySlot(35), nullptr);
    EXPECT_EQ(inst.GetBoneByIndex(0), model.Bone(u"Bip01"));
    EXPECT_EQ(inst.GetBoneByIndex(5), model.Bone(u"Bip01 Head"));
    EXPECT_EQ(inst.GetBoneByIndex(40), nullptr);
    EXPECT_EQ(inst.GetBoneByIndex(41), nullptr);
}

TEST(QelSkeletonInst, TheBonesUpdateOnceFromTheRootsAndTheSceneWalkPassesOverThem) {
    FigureModel model;
    QelSkeletonInst& inst = model.Skeleton();
    inst.Update();
    QelBoneNode* root = model.Bone(u"Bip01");
    QelBoneNode* hand = model.Bone(u"Bip01 R Hand");
    const Vector3 before = hand->PeekWorldPos();
    EXPECT_TRUE(Near(before, {-1.0f, 4.0f, 0.0f})) << Text(before);

    // Moving the root leaves the hand stale until the instance updates, because neither the bone's
    // own Update nor the scene walk recomputes bones.
    root->SetPosition(Vector3{2.0f, 4.0f, 0.0f});
    EXPECT_FALSE(hand->Update(true, false)) << "a bone skips its update while the instance does not update";
    model.node.Update(true, false);
    EXPECT_TRUE(root->IsTransformDirty()) << "the scene walk passes over the bones";
    inst.Update();
    EXPECT_FALSE(inst.IsUpdating());
    EXPECT_FALSE(root->IsTransformDirty());
    EXPECT_TRUE(Near(hand->PeekWorldPos(), {1.0f, 4.0f, 0.0f})) << Text(hand->PeekWorldPos());
    // The instance's pass moved the hand once, so its last position is the one from before the
    // move, and the hand ends at (1, 4, 0).
    EXPECT_TRUE(Near(hand->GetLastWorldPos(), before)) << "updated once: the last position is the one before";
}

TEST(QelSkeletonInst, BoxesFollowOnlyTheBonesThatMovedAndTheScaleWaitsForAMove) {
    FigureModel model;
    QelSkeletonInst& inst = model.Skeleton();
    inst.Update();
    ASSERT_EQ(inst.GetBoneBoxCount(), 16u);
    const auto& entries = inst.GetBoneEntries();
    // Finds a bone's entry; an unknown bone falls back to the first entry instead of failing.
    auto entryOf = [&](QelBoneNode* bone) -> const QelSkeletonBoneEntry& {
        for (const auto& e : entries)
            if (e->node == bone) return *e;
        return *entries.front();
    };
    QelBoneNode* head = model.Bone(u"Bip01 Head");
    QelBoneNode* hand = model.Bone(u"Bip01 L Hand");
    EXPECT_TRUE(Near(entryOf(head).box.centre, {0.0f, 11.3f, 0.0f})) << "the figure's box carried by the head";
    EXPECT_FLOAT_EQ(entryOf(head).box.extent[1], 4.0f);
    EXPECT_EQ(std::memcmp(entryOf(head).matrix, &head->GetWorldMatrix(), 64), 0);

    // The scale of 2 reaches only the boxes of bones that move afterwards: the head's extent of 4
    // stays until the head moves and then becomes 8, while the unmoved hand keeps 4.
    inst.SetBoxScale(2.0f);
    inst.Update();
    EXPECT_FLOAT_EQ(entryOf(head).box.extent[1], 4.0f) << "a bone at rest keeps its box";
    head->SetPosition(Vector3{0.0f, 0.7f, 0.0f});
    inst.Update();
    EXPECT_FLOAT_EQ(entryOf(head).box.extent[1], 8.0f);
    EXPECT_TRUE(Near(entryOf(head).box.centre, {0.0f, 11.4f, 0.0f}));
    EXPECT_FLOAT_EQ(entryOf(hand).box.extent[1], 4.0f);

    QelOBB box;
    // GetBox copies the box of the first bone, Bip01, whose centre is (0, 8, 0).
    inst.GetBox(&box);
    EXPECT_TRUE(Near(box.centre, {0.0f, 8.0f, 0.0f})) << "the first bone's box: Bip01's";
    EXPECT_TRUE(Near(inst.GetBoxExtent(), {3.2f, 8.0f, 1.2f})) << Text(inst.GetBoxExtent());
    float distance = 0.0f;
    // A ray along +z from 20 units in front of that centre hits at 19.4; the same ray 50 units to
    // the side misses.
    EXPECT_TRUE(inst.IntersectRay({0.0f, 8.0f, -20.0f}, {0.0f, 0.0f, 1.0f}, &distance));
    EXPECT_NEAR(distance, 19.4f, 1e-4f);
    EXPECT_FALSE(inst.IntersectRay({50.0f, 8.0f, -20.0f}, {0.0f, 0.0f, 1.0f}, &distance));
}

TEST(QelSkeletonInst, ASkeletonWithoutNamedBoxesGivesNoBoneBoxes) {
    modelw::Skeleton s = modelw::SampleFigure();
    s.boxes.clear();
    FigureModel model(s);
    QelSkeletonInst& inst = model.Skeleton();
    inst.Update();
    EXPECT_EQ(inst.GetBoneEntries().size(), 16u);
    EXPECT_EQ(inst.GetBoneBoxCount(), 0u);
    QelOBB box;
    box.centre = {5, 5, 5};
    inst.GetBox(&box);
    EXPECT_TRUE(Near(box.centre, {0, 0, 0})) << "an empty box";
    float distance = 0.0f;
    EXPECT_FALSE(inst.IntersectRay({0, 4, -20}, {0, 0, 1}, &distance));
    EXPECT_TRUE(Near(inst.GetBoxExtent(), {0, 0, 0}));
}

TEST(QelSkeletonInst, TheDebugViewsDrawAPointPerRootTwoPerBoneAndTwelveEdgesPerBox) {
    modelw::Skeleton s;
    s.bones = {BoneAt(1, u"Root", 0xFFFF, u"", 0, 1, 0), BoneAt(2, u"Left", 1, u"Root", -1, 0, 0),
               BoneAt(3, u"Right", 1, u"Root", 2, 0, 0)};
    // A single default named box; the box drawing below still issues one 12-line call for each of
    // the three bones.
    s.boxes.push_back(modelw::NamedBox{});
    FigureModel model(s);
    RecordingDeviceFixture f;
    QelRender render;
    QelRender::PublishD3DDevice(f.device);
    f.device->BeginScene();
    f.backend->ClearCalls();
    model.Skeleton().DrawSkeleton();
    // One point for the root and two for each child, at its parent and then at itself: 1 + 2 + 2 =
    // 5 single-point draws of 12-byte vertices.
    EXPECT_EQ(f.backend->CallsMatching({"DrawPrimitiveUP(POINTLIST, 1, 12)"}).size(), 5u);
    const auto vertices = f.backend->UserVertexData();
    ASSERT_EQ(vertices.size(), 5u);
    auto point = [&](size_t i) {
        Vector3 p;
        std::memcpy(&p, vertices[i].data(), sizeof p);
        return p;
    };
    const Vector3 expected[] = {{0, 1, 0}, {0, 1, 0}, {-1, 1, 0}, {0, 1, 0}, {2, 1, 0}};
    for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(Near(point(i), expected[i])) << i << " " << Text(point(i));
    // The point size is set for the drawing and then restored; 1065353216 is the bit pattern of
    // the float 1.0.
    const auto sizes = f.backend->CallsMatching({"SetRenderState(POINTSIZE"});
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_NE(sizes.back().find("1065353216"), std::string::npos) << "back to 1.0: " << sizes.back();

    f.backend->ClearCalls();
    // Update runs first, as in the box tests above, so the entries hold boxes to draw.
    model.Skeleton().Update();
    model.Skeleton().DrawBoneBoxes();
    EXPECT_EQ(f.backend->CallsMatching({"DrawPrimitiveUP(LINELIST, 12,"}).size(), 3u);
    f.device->EndScene();
    QelRender::PublishD3DDevice(nullptr);
}

}  // namespace
