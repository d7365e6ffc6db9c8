// The body customization on the demo player's skeleton: the height and width steps on the
// bones, the feet put back on the ground and the height measured against positions worked
// out from the skeleton file's own bone table, the two colours on the marked entities, and
// a customization whose node or skeleton went away.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/file/LogCapture.h"
#include "engine/anim/AnimTestSupport.h"
#include "engine/anim/QelBoneIds.h"
#include "engine/mesh/QelMergeMeshEntity.h"
#include "engine/mesh/QelShaderMeshEntity.h"
#include "game/character/QelCustomize.h"
#include "game/character/QelPlayerCharacter.h"
#include "modeltool/ModelWriter.h"

namespace {

using V3 = plat::d3dx::Vector3;

constexpr float kEps = 1e-4f;

void ExpectNear(const V3& actual, const V3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, kEps) << what;
    EXPECT_NEAR(actual.y, expected.y, kEps) << what;
    EXPECT_NEAR(actual.z, expected.z, kEps) << what;
}

std::u16string Lower(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return s;
}

// What the steps do to a bone, by bone id: scales multiplied, offsets added.
struct Pose {
    std::map<uint8_t, V3> scale, offset;
    void Add(const QelCustomizeGroup& group) {
        for (const QelCustomizeBone& b : group) {
            V3& s = scale.try_emplace(b.boneId, V3{1, 1, 1}).first->second;
            s = {s.x * b.scale.x, s.y * b.scale.y, s.z * b.scale.z};
            V3& o = offset.try_emplace(b.boneId, V3{0, 0, 0}).first->second;
            o = {o.x + b.offset.x, o.y + b.offset.y, o.z + b.offset.z};
        }
    }
};

// The world position of a bone of the skeleton description under a pose: the rest
// skeleton has no rotations, so each bone sits at its parent's position plus its own
// (offset included) scaled by the parent's world scale; head and neck keep their own scale.
V3 WorldOf(const modelw::Skeleton& s, const std::u16string& name, const Pose& pose, V3* worldScale = nullptr) {
    for (const modelw::Bone& b : s.bones) {
        if (b.name != name) continue;
        const uint8_t id = QelBoneIdOf(Lower(b.name));
        const auto scaleIt = pose.scale.find(id);
        const auto offsetIt = pose.offset.find(id);
        const V3 own = scaleIt == pose.scale.end() ? V3{1, 1, 1} : scaleIt->second;
        const V3 off = offsetIt == pose.offset.end() ? V3{0, 0, 0} : offsetIt->second;
        V3 parentPos{0, 0, 0}, parentScale{1, 1, 1};
        if (!b.parentName.empty()) parentPos = WorldOf(s, b.parentName, pose, &parentScale);
        const bool inherit = id != QelCustomize::kBoneHead && id != QelCustomize::kBoneNeck;
        if (worldScale)
            *worldScale = inherit ? V3{own.x * parentScale.x, own.y * parentScale.y, own.z * parentScale.z} : own;
        return {parentPos.x + (b.position[0] + off.x) * parentScale.x,
                parentPos.y + (b.position[1] + off.y) * parentScale.y,
                parentPos.z + (b.position[2] + off.z) * parentScale.z};
    }
    ADD_FAILURE() << "no bone of that name";
    return {0, 0, 0};
}

struct DemoModel {
    explicit DemoModel(const modelw::Skeleton& s = modelw::SampleDemoPlayer()) : skeleton(s) {
        node.SetSkeleton(animtest::MakeSkeleton(skeleton, u"pc_demo.mbf"));
    }
    QelBoneNode* Bone(uint8_t id) { return node.GetSkeleton()->GetBoneById(id); }
    modelw::Skeleton skeleton;
    QelSceneNode node{u"Model", nullptr};
};

modelw::Skeleton Without(modelw::Skeleton s, const std::u16string& name) {
    std::erase_if(s.bones, [&](const modelw::Bone& b) { return b.name == name; });
    return s;
}

TEST(QelCustomize, StepsOnTheBones) {
    struct Case {
        int32_t height, width;
        uint8_t bone;
        V3 scale, offset;
    };
    const Case cases[] = {
        {5, 5, 1, {1, 1, 1}, {0, 0, 0}},
        {5, 5, 7, {1, 1, 1}, {0, 0, 0}},
        {5, 5, 9, {1, 1, 1}, {0, 0, 0}},
        {5, 5, 21, {1, 1, 1}, {0, 0, 0}},
        {10, 5, 1, {1, 1.11f, 1}, {0, 0, 0}},
        {10, 5, 7, {1.025f, 1.05f, 1.025f}, {0, 0.025f, 0}},
        {10, 5, 6, {1.025f, 1.05f, 1.025f}, {0, 0.025f, 0}},
        {10, 5, 16, {1, 1.025f, 1}, {0, 0, 0}},
        {0, 5, 17, {1, 0.95f, 1}, {0, 0, 0}},
        {5, 0, 9, {1, 1, 1}, {-0.075f, 0, -0.075f}},
        {5, 0, 21, {1, 1, 1}, {0.075f, 0, 0.075f}},
        {5, 10, 1, {1.11f, 1, 1.11f}, {0, 0, 0}},
        // Bones in both steps: scales multiply.
        {10, 10, 1, {1.11f, 1.11f, 1.11f}, {0, 0, 0}},
        {10, 10, 7, {1.025f * 1.04f, 1.05f, 1.025f * 1.04f}, {0, 0.025f, 0}},
    };
    for (const Case& c : cases) {
        DemoModel model;
        QelCustomize customize;
        customize.SetNode(&model.node);
        customize.AttachSkeleton();
        customize.SetHeightIndex(c.height);
        customize.SetWidthIndex(c.width);
        customize.ApplyCustomize();
        const std::string what = std::to_string(c.height) + "/" + std::to_string(c.width) + " bone " +
                                 std::to_string(c.bone);
        QelBoneNode* bone = model.Bone(c.bone);
        ASSERT_NE(bone, nullptr) << what;
        ExpectNear(bone->GetScale(), c.scale, what + " scale");
        // The parents stand unrotated: the stored offset is the one applied.
        ExpectNear(bone->GetParentFrameVector(), c.offset, what + " offset");
    }
}

TEST(QelCustomize, FootCorrectionAndHeightAgainstTheSkeleton) {
    const modelw::Skeleton s = modelw::SampleDemoPlayer();
    const Pose rest;
    const float toe = WorldOf(s, u"Bip01 L Toe0", rest).y;
    const float head = WorldOf(s, u"Bip01 Head", rest).y;
    for (const auto& [height, width] : {std::pair{10, 0}, std::pair{0, 10}, std::pair{3, 7}, std::pair{5, 5}}) {
        DemoModel model;
        QelCustomize customize;
        customize.SetNode(&model.node);
        customize.AttachSkeleton();
        EXPECT_NEAR(customize.GetToeHeight(), toe, kEps);
        EXPECT_NEAR(customize.GetHeadHeight(), head, kEps);
        EXPECT_NEAR(customize.GetBodyHeight(), head - toe, kEps);
        customize.SetHeightIndex(height);
        customize.SetWidthIndex(width);
        customize.ApplyCustomize();

        Pose pose;
        pose.Add(QelCustomize::HeightStep(height - 5));
        pose.Add(QelCustomize::WidthStep(width - 5));
        const float foot = toe - WorldOf(s, u"Bip01 L Toe0", pose).y;
        const float newHead = WorldOf(s, u"Bip01 Head", pose).y - head + foot;
        const std::string what = std::to_string(height) + "/" + std::to_string(width);
        EXPECT_NEAR(customize.GetFootCorrection(), foot, kEps) << what;
        EXPECT_NEAR(customize.GetNewHeadHeight(), newHead, kEps) << what;
        EXPECT_NEAR(customize.GetHeightChange(), newHead - foot, kEps) << what;
        EXPECT_NEAR(customize.GetHeightRatio(), (newHead - foot) / (head - toe), kEps) << what;
        // The whole skeleton stands on the corrected feet.
        EXPECT_FLOAT_EQ(model.node.GetSkeleton()->GetRootBones().front()->GetWorldHeightOffset(), foot) << what;
        // The measurement does not move the bones: the toe answers where the pose put it.
        EXPECT_NEAR(customize.GetBonePos(QelCustomize::kBoneLeftToe).y, toe - foot, kEps) << what;
        // Applied again (a part load does so), the last correction does not enter the next.
        customize.ApplyCustomize();
        EXPECT_NEAR(customize.GetFootCorrection(), foot, kEps) << what << " again";
        EXPECT_NEAR(customize.GetHeightChange(), newHead - foot, kEps) << what << " again";
    }
    // Back to the middle steps: no correction, no change.
    DemoModel model;
    QelCustomize customize;
    customize.SetNode(&model.node);
    customize.SetHeightIndex(0);
    customize.SetWidthIndex(5);
    customize.ApplyCustomize();
    EXPECT_LT(customize.GetFootCorrection(), 0.0f);  // shorter legs: the body is lowered
    customize.SetHeightIndex(5);
    customize.SetWidthIndex(5);
    customize.ApplyCustomize();
    EXPECT_NEAR(customize.GetFootCorrection(), 0.0f, kEps);
    EXPECT_NEAR(customize.GetHeightChange(), 0.0f, kEps);
}

TEST(QelCustomize, IndicesPaletteAndBonePositions) {
    QelCustomize customize;
    const std::pair<int32_t, int32_t> clamps[] = {{12, 10}, {-3, 0}, {0, 0}, {10, 10}, {7, 7}};
    for (const auto& [given, stored] : clamps) {
        customize.SetHeightIndex(given);
        customize.SetWidthIndex(given);
        EXPECT_EQ(customize.GetHeightIndex(), stored) << given;
        EXPECT_EQ(customize.GetWidthIndex(), stored) << given;
    }
    const std::pair<int32_t, uint32_t> palette[] = {
        {2, 0xFF960000u}, {9, 0xFFFFFFFFu}, {0, 0xFF281E1Eu}, {-4, 0xFF281E1Eu}, {11, 0xFFFFE6A0u}, {6, 0xFFFF00D2u}};
    for (const auto& [index, packed] : palette) {
        customize.SetFirstColorFromPalette(index);
        EXPECT_EQ(customize.GetFirstColor(), packed) << index;
    }
    customize.SetSecondColor(0x12345678u);
    EXPECT_EQ(customize.GetSecondColor(), 0x12345678u);

    // Without a node or skeleton: zero; a bone the skeleton lacks: the no-height answer.
    EXPECT_EQ(customize.GetBonePos(QelCustomize::kBoneHead).y, 0.0f);
    ExpectNear(customize.GetRootBoneScale(), {1, 1, 1}, "root scale without a skeleton");
    DemoModel model(Without(modelw::SampleDemoPlayer(), u"Rider"));
    customize.SetNode(&model.node);
    EXPECT_EQ(customize.GetBonePos(35).y, QelCustomize::kNoBoneHeight);
    customize.SetDummyBoneScaleR({2, 2, 2});
    ExpectNear(model.Bone(QelCustomize::kBoneDummyRight)->GetScale(), {2, 2, 2}, "dummy scale");
    customize.SetHeightIndex(10);
    customize.SetWidthIndex(5);
    customize.ApplyCustomize();
    ExpectNear(customize.GetRootBoneScale(), {1, 1.11f, 1}, "root world scale");
}

TEST(QelCustomize, ModelsWithoutToeOrBodyHeight) {
    // Without the toe the feet cannot be measured: the correction and the height change keep
    // their values, while the steps still reach the bones.
    DemoModel noToe(Without(modelw::SampleDemoPlayer(), u"Bip01 L Toe0"));
    QelCustomize customize;
    customize.SetNode(&noToe.node);
    customize.AttachSkeleton();
    EXPECT_EQ(customize.GetToeHeight(), QelCustomize::kNoBoneHeight);
    customize.SetHeightIndex(10);
    customize.SetWidthIndex(5);
    customize.ApplyCustomize();
    EXPECT_EQ(customize.GetFootCorrection(), 0.0f);
    EXPECT_EQ(customize.GetHeightChange(), 0.0f);
    ExpectNear(noToe.Bone(1)->GetScale(), {1, 1.11f, 1}, "height step applied");

    // Toe and head at one height: no body height, and a ratio of 0 rather than a division
    // by zero.
    modelw::Skeleton flat;
    flat.bones = {animtest::BoneAt(0, u"Bip01", 0xFFFF, u"", 0, 1, 0),
                  animtest::BoneAt(1, u"Bip01 Head", 0, u"Bip01", 0, 0, 0),
                  animtest::BoneAt(2, u"Bip01 L Toe0", 0, u"Bip01", 0, 0, 0)};
    DemoModel level(flat);
    QelCustomize flatCustomize;
    flatCustomize.SetNode(&level.node);
    flatCustomize.AttachSkeleton();
    EXPECT_EQ(flatCustomize.GetBodyHeight(), 0.0f);
    flatCustomize.SetHeightIndex(10);
    flatCustomize.ApplyCustomize();
    EXPECT_NE(flatCustomize.GetHeightChange(), 0.0f);
    EXPECT_EQ(flatCustomize.GetHeightRatio(), 0.0f);
}

TEST(QelCustomize, ColoursReachTheMarkedEntities) {
    DemoModel model;
    auto* part = static_cast<QelSceneNode*>(model.node.CreateChildNode(u"Part", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));
    // The part meshes hang one level further down.
    auto* meshNode = static_cast<QelSceneNode*>(part->CreateChildNode(u"Mesh", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));
    auto* skin = new QelShaderMeshEntity(u"skin");
    skin->SetTextureFlags(QelMeshEntity::kTextureUn);
    auto* hair = new QelShaderMeshEntity(u"hair");
    hair->SetTextureFlags(QelMeshEntity::kTextureEn);
    auto* plain = new QelShaderMeshEntity(u"plain");
    auto* merged = new QelMergeMeshEntity(u"merged");
    merged->SetTextureFlags(QelMeshEntity::kTextureUn | QelMeshEntity::kTextureEn);
    ASSERT_TRUE(part->AttachEntity(skin, false));
    ASSERT_TRUE(meshNode->AttachEntity(hair, false));
    ASSERT_TRUE(meshNode->AttachEntity(plain, false));
    ASSERT_TRUE(part->AttachEntity(merged, false));
    float plainSkin[3], plainHair[3];
    plain->GetSkinColour(plainSkin);
    plain->GetHairColour(plainHair);

    QelCustomize customize;
    customize.SetNode(&model.node);
    customize.SetFirstColor(0xFF336699u);
    customize.SetSecondColor(0x80FF0000u);
    customize.ApplyCustomizeColor();

    const auto rgb = [](QelMeshEntity* e, bool first) {
        float c[3];
        first ? e->GetSkinColour(c) : e->GetHairColour(c);
        return V3{c[0], c[1], c[2]};
    };
    const V3 first{0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f};
    const V3 second{1.0f, 0.0f, 0.0f};
    ExpectNear(rgb(skin, true), first, "skin takes the first colour");
    ExpectNear(rgb(hair, false), second, "hair takes the second colour");
    ExpectNear(rgb(merged, true), first, "merged: first setter");
    ExpectNear(rgb(merged, false), second, "merged: second setter");
    ExpectNear(rgb(plain, true), {plainSkin[0], plainSkin[1], plainSkin[2]}, "an unmarked entity keeps its skin");
    ExpectNear(rgb(plain, false), {plainHair[0], plainHair[1], plainHair[2]}, "an unmarked entity keeps its hair");

    // The second colour alone.
    customize.SetFirstColor(0xFF000000u);
    customize.SetSecondColor(0xFF00FF00u);
    customize.ApplySecondColor();
    ExpectNear(rgb(skin, true), first, "the first colour stays");
    ExpectNear(rgb(hair, false), {0, 1, 0}, "the new second colour");

    // A node of another kind takes nothing and says so.
    QelBoneNode notAScene(u"bone");
    LogCapture log;
    customize.SetNode(&notAScene);
    customize.ApplyCustomizeColor();
    EXPECT_TRUE(log.Has("ParentSceneNode InValid Point !! ( Un SCENENODE ) 1")) << log.Lines();
}

TEST(QelCustomize, SurvivesItsSkeletonAndItsNode) {
    DemoModel model;
    QelCustomize customize;
    customize.SetNode(&model.node);
    customize.AttachSkeleton();
    customize.SetHeightIndex(10);
    customize.SetWidthIndex(5);
    customize.ApplyCustomize();

    // The bones go: nothing freed is touched, nothing happens.
    model.node.ReleaseSkeleton();
    customize.ApplyCustomize();
    EXPECT_EQ(customize.GetBonePos(QelCustomize::kBoneHead).y, 0.0f);

    // A new skeleton is attached first, then customized.
    model.node.SetSkeleton(animtest::MakeSkeleton(modelw::SampleDemoPlayer(), u"pc_demo.mbf"));
    customize.ApplyCustomize();
    ExpectNear(model.Bone(1)->GetScale(), {1, 1.11f, 1}, "the new skeleton's root");
    EXPECT_FALSE(model.Bone(QelCustomize::kBoneHead)->InheritsScale());
    EXPECT_EQ(customize.GetHeightGroups().size(), size_t(QelCustomize::kSteps));
    EXPECT_EQ(customize.GetWidthGroups().size(), size_t(QelCustomize::kSteps));

    // The node goes: every operation does nothing.
    {
        auto gone = std::make_unique<DemoModel>();
        customize.SetNode(&gone->node);
        customize.AttachSkeleton();
    }
    EXPECT_EQ(customize.GetNode(), nullptr);
    customize.ApplyCustomize();
    customize.ApplyCustomizeColor();
    customize.SetDummyBoneScaleL({2, 2, 2});
    EXPECT_EQ(customize.GetBonePos(QelCustomize::kBoneHead).y, 0.0f);

    customize.Detach();
    EXPECT_TRUE(customize.GetHeightGroups().empty());
}

TEST(QelCustomize, EveryPlayerHasOne) {
    QelPlayerCharacter player;
    ASSERT_NE(player.m_pCustomize, nullptr);
    EXPECT_EQ(player.m_pCustomize->GetNode(), nullptr);
    EXPECT_EQ(player.m_pCustomize->GetHeightIndex(), 0);
}

}  // namespace
