// Mesh files loaded onto scene nodes through the mesh manager: detail variants, the child
// nodes and entities they build, meshes hung below skeleton bones, the mesh map and taking
// meshes off again.
#include <gtest/gtest.h>

#include "engine/anim/AnimTestSupport.h"
#include "engine/anim/QelAnimController.h"
#include "engine/mesh/MeshTestSupport.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/scene/QelMeshEntityGroup.h"
#include "engine/scene/QelSceneNode.h"

namespace {

using namespace meshtest;

// SetUp writes the sample files, and the tests that load cube.mmf, figure.mmf or sword.mmf without
// writing them depend on it.
class SceneNodeMeshTest : public MeshFixture {
protected:
    void SetUp() override {
        MeshFixture::SetUp();
        WriteSamples();
    }
    // Null when the name has no child or the child is not a scene node.
    static QelSceneNode* Child(QelNode& node, const MoString& name) {
        return dynamic_cast<QelSceneNode*>(node.FindChildNode(name));
    }
    // A null node gives null, so a failed Child lookup goes straight into an assertion on the
    // entity.
    static QelMeshEntity* Entity(QelSceneNode* node, const MoString& name) {
        if (!node) return nullptr;
        const auto it = node->GetEntities().find(name);
        return it == node->GetEntities().end() ? nullptr : dynamic_cast<QelMeshEntity*>(it->second);
    }
};


// The error text must name the file, no child node may be left behind, and a null error pointer
// must be accepted.
TEST_F(SceneNodeMeshTest, AMissingMeshSaysWhichOneWasNotFound) {
    QelSceneNode model(u"Model", nullptr);
    MoString error;
    EXPECT_FALSE(model.LoadMeshEntity(u"nowhere.mmf", false, 0, 0, true, false, &error));
    EXPECT_NE(Utf8(error).find("nowhere.mmf"), std::string::npos) << Utf8(error);
    EXPECT_TRUE(model.GetChildMap().empty());
    EXPECT_FALSE(model.LoadMeshEntity(u"nowhere.mmf", false, 0, 0, false, false, nullptr)) << "no error text asked for";
}

// a_5.mmf next to a.mmf is loaded as the half level of the same node. The child node is named
// after the file stem and the mesh node, a@cube, and holds one entity per level, full at level 1
// and half at level 2; its mask of 3 has one bit for each.
TEST_F(SceneNodeMeshTest, AHalfVariantMakesTwoLevels) {
    WriteFile("a.mmf", modelw::SampleMeshFiles()[0].second);
    WriteFile("a_5.mmf", modelw::SampleMeshFiles()[0].second);
    QelSceneNode model(u"Model", nullptr);
    MoString error;
    ASSERT_TRUE(model.LoadMeshEntity(u"a.mmf", false, 0, 0, true, false, &error)) << Utf8(error);
    QelSceneNode* child = Child(model, u"a@cube");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetLodMask(), 3u);
    QelMeshEntity* full = Entity(child, u"a@cube");
    QelMeshEntity* half = Entity(child, u"a_5@cube");
    ASSERT_NE(full, nullptr);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(full->GetDetailLevel(), 1);
    EXPECT_EQ(half->GetDetailLevel(), 2);
    EXPECT_EQ(full->GetType(), 2);
    EXPECT_EQ(model.GetMeshMap().size(), 2u);
    EXPECT_EQ(model.GetMeshMap().count(u"a.mmf"), 1u);
    EXPECT_EQ(model.GetMeshMap().count(u"a_5.mmf"), 1u);
    EXPECT_EQ(child->GetCollisionBoxes().size(), 1u) << "the named box of the node's id";

    // A second load builds nothing; detaching a four-character name takes no variants.
    ASSERT_TRUE(model.LoadMeshEntity(u"a.mmf", false, 0, 0, true, false, &error));
    // Both entities remain and there is still one child node.
    EXPECT_EQ(child->GetEntities().size(), 2u);
    EXPECT_EQ(model.GetChildMap().size(), 1u);
    model.DetachMeshEntity(u"a.mf");
    EXPECT_EQ(model.GetMeshMap().size(), 2u);
    // Detaching the full file also takes a_5.mmf out of the map and removes the child node.
    model.DetachMeshEntity(u"a.mmf");
    EXPECT_TRUE(model.GetMeshMap().empty());
    EXPECT_EQ(Child(model, u"a@cube"), nullptr);
}

// With no variant file the entity keeps level 0 and the node's mask is 0.
TEST_F(SceneNodeMeshTest, AModelWithoutVariantsHasTheDefaultLevel) {
    QelSceneNode model(u"Model", nullptr);
    ASSERT_TRUE(model.LoadMeshEntity(u"cube.mmf", false, 0, 0, true, false, nullptr));
    QelSceneNode* child = Child(model, u"cube@cube");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetLodMask(), 0u);
    EXPECT_EQ(Entity(child, u"cube@cube")->GetDetailLevel(), 0);
    EXPECT_TRUE(child->IsCulled()) << "a rigid node";
    EXPECT_FALSE(model.LoadMeshEntity(u"nothing.mmf", false, 0, 0, true, false, nullptr));
    // ClearEntities empties the mesh map.
    model.ClearEntities();
    EXPECT_TRUE(model.GetMeshMap().empty());
    EXPECT_EQ(Child(model, u"cube@cube"), nullptr);
}

// The figure's three levels share one body node, so the mask is 7 with three entities. The full
// entity is bound to the model's skeleton instance, the node is not culled as a rigid one is, and
// its first sub-mesh is in container 1.
TEST_F(SceneNodeMeshTest, TheFigureWithItsVariantsAndASwordInItsHand) {
    animtest::FigureModel figure;
    QelSceneNode& model = figure.node;
    ASSERT_TRUE(model.LoadMeshEntity(u"figure.mmf", false, 0, 0, true, false, nullptr));
    QelSceneNode* body = Child(model, u"figure@body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetLodMask(), 7u);
    EXPECT_EQ(body->GetEntities().size(), 3u);
    QelMeshEntity* full = Entity(body, u"figure@body");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->GetSkeletonInst(), model.GetSkeleton());
    EXPECT_FALSE(body->IsCulled());
    EXPECT_EQ(full->GetSubMesh(0)->GetContainerIndex(), 1) << "skinned";

    // The sword's node is expected as a direct child of the hand bone, not of the model.
    ASSERT_TRUE(model.LoadMeshEntity(u"sword.mmf", false, 0, 0, false, false, nullptr));
    QelNode* hand = figure.Bone(u"Bip01 R Hand");
    ASSERT_NE(hand, nullptr);
    EXPECT_NE(hand->FindDirectChild(u"sword@sword"), nullptr);
    model.ReleaseSkeleton();
    EXPECT_EQ(full->GetSkeletonInst(), nullptr) << "the entities forget a skeleton that goes";
}

// Four box nodes n0 to n3 with ids 0 to 3; only n3 has renderA 2, and it alone must become type
// 19, the others type 2.
TEST_F(SceneNodeMeshTest, RenderValueAMakesTheMembraneKind) {
    modelw::Mesh m;
    for (uint16_t i = 0; i < 4; ++i) {
        modelw::MeshNode n = modelw::BoxNode(u"n" + std::u16string(1, char16_t(u'0' + i)), {0, 0, 0}, {1, 1, 1},
                                             u"checker.tga");
        n.id = i;
        if (i == 3) n.renderA = 2;
        m.nodes.push_back(n);
    }
    WriteFile("four.mmf", modelw::WriteMesh(m));
    QelSceneNode model(u"Model", nullptr);
    ASSERT_TRUE(model.LoadMeshEntity(u"four.mmf", true, 0, 0, false, false, nullptr));
    for (int i = 0; i < 4; ++i) {
        const MoString name = u"four@n" + std::u16string(1, char16_t(u'0' + i));
        QelMeshEntity* e = Entity(Child(model, name), name);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->GetType(), i == 3 ? 19 : 2) << i;
        // The rigid nodes go to the animation controller under their own names.
        EXPECT_EQ(model.GetAnimController()->GetWholeMap().count(u"n" + std::u16string(1, char16_t(u'0' + i))), 1u);
    }
    // Detaching the file clears both the controller's map and the child nodes.
    model.DetachMeshEntity(u"four.mmf");
    EXPECT_TRUE(model.GetAnimController()->GetWholeMap().empty());
    EXPECT_TRUE(model.GetChildMap().empty());
}

// Loaded with the fifth argument false, the body's mask is 3 after merging a level-2 group, so it
// holds the full and half levels only. The merge moves the group's one entity onto the existing
// body node, records figure_5.mmf and leaves the group empty.
TEST_F(SceneNodeMeshTest, MergeAHalfGroupOntoTheFullLevel) {
    QelSceneNode model(u"Model", nullptr);
    ASSERT_TRUE(model.LoadMeshEntity(u"figure.mmf", false, 0, 0, false, false, nullptr));
    std::unique_ptr<QelMeshEntityGroup> group(model.CreateMeshEntity(u"figure.mmf", 2, 0, false));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->entities.size(), 1u);
    model.MergeLODEntity(*group);
    QelSceneNode* body = Child(model, u"figure@body");
    ASSERT_NE(body, nullptr);
    EXPECT_NE(Entity(body, u"figure_5@body"), nullptr);
    EXPECT_EQ(body->GetLodMask(), 3u);
    EXPECT_TRUE(model.HasLodMeshes());
    EXPECT_EQ(model.GetMeshMap().count(u"figure_5.mmf"), 1u);
    EXPECT_TRUE(group->entities.empty());
}

TEST_F(SceneNodeMeshTest, TexturePassesOverThePartEntities) {
    QelSceneNode model(u"Model", nullptr);
    ASSERT_TRUE(model.LoadMeshEntity(u"figure.mmf", false, 0, 0, true, false, nullptr));
    std::vector<MoString> names;
    model.CollectTextureNames(&names);
    ASSERT_EQ(names.size(), 12u) << "four names of each level's sub-mesh";
    EXPECT_EQ(Utf8(names[0]), "figure.dds");
    QelMeshEntity* half = Entity(Child(model, u"figure@body"), u"figure_5@body");
    ASSERT_NE(half, nullptr);
    half->GetSubMesh(0)->ReleaseDiffuseTex();
    // Reloading by level 2 brings back the level-2 texture released just above.
    model.ReloadEntityTextures(2);
    EXPECT_NE(half->GetSubMesh(0)->GetDiffuseTexture(), nullptr);
    model.ReleaseMeshTexturesRecursive();
    EXPECT_NE(half->GetSubMesh(0)->GetDiffuseTexture(), nullptr) << "flag 6 is clear";
}

// Level 3 maps to the _2 suffix, as level 2 maps to _5 elsewhere in these tests. LoadLOD5Mesh
// needs an extension; from "figure.m" it must still record figure_5.mmf.
TEST_F(SceneNodeMeshTest, TheFifthVariantAloneAndShortNames) {
    QelSceneNode model(u"Model", nullptr);
    EXPECT_EQ(Utf8(QelSceneNode::LevelFileName(u"figure.mmf", 3)), "figure_2.mmf");
    EXPECT_FALSE(model.LoadLOD5Mesh(u"figure", 0, false)) << "no extension";
    EXPECT_TRUE(model.LoadLOD5Mesh(u"figure.m", 0, false)) << "a short extension goes whole";
    EXPECT_TRUE(model.HasLodMeshes());
    EXPECT_EQ(model.GetMeshMap().count(u"figure_5.mmf"), 1u);
}

}  // namespace
