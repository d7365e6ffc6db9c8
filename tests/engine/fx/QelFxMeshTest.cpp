// Effect nodes with real meshes, skeletons and animations (modeltool's sample files read
// through the resource managers): mesh records of an effect file, the end of a mesh
// animation, the effect node's multi-node meshes and its visibility setter.
#include <gtest/gtest.h>

#include "cfxtool/CfxModel.h"
#include "engine/anim/QelAnimController.h"
#include "engine/camera/QelCamera.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/mesh/MeshTestSupport.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/resource/QelBipDataMgr.h"
#include "modeltool/ModelWriter.h"

namespace {

class QelFxMeshTest : public meshtest::MeshFixture {
protected:
    void SetUp() override {
        MeshFixture::SetUp();
        WriteSamples();
        for (const auto& [name, bytes] : modelw::SampleFiles()) WriteFile(name, bytes);
        animations.AddSearchDir(nullptr, folder);
        skeletons.AddSearchDir(nullptr, folder);
    }

    std::unique_ptr<QelFxUserController> Load(const cfx::Effect& e, MoString* error, bool* ok) {
        const cfx::Written w = cfx::Write(e);
        auto effect = std::make_unique<QelFxUserController>();
        *ok = effect->LoadBytes(w.bytes.data(), w.bytes.size(), error);
        return effect;
    }

    static cfx::Effect FigureEffect(uint8_t loop, const std::u16string& mesh = u"figure.mmf") {
        cfx::Effect e;
        e.name = u"figure";
        cfx::Node root;
        root.root = true;
        root.name = u"root";
        cfx::Node child;
        child.name = u"figure";
        child.parent = u"root";
        child.loop = loop;
        child.meshes.push_back({u"figure.mbf", mesh, {u"figure_walk.maf"}});
        root.children = {child};
        e.root = root;
        return e;
    }

    QelAniDataMgr animations;
    QelBipDataMgr skeletons;
};

TEST_F(QelFxMeshTest, AMeshRecordAttachesSkeletonMeshAndAnimation) {
    MoString error;
    bool ok = false;
    auto effect = Load(FigureEffect(1), &error, &ok);
    ASSERT_TRUE(ok) << plat::Utf16ToUtf8Lossy(error);
    auto* node = static_cast<QelFxSceneNode*>(effect->GetRoot()->FindDirectChild(u"figure"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_MeshRecords.size(), 1u);
    EXPECT_EQ(node->m_strBoneFile, u"figure.mbf");
    EXPECT_TRUE(node->HasSkeleton());
    ASSERT_NE(node->FindAnimController(), nullptr);
    EXPECT_TRUE(node->FindAnimController()->FindAnimLayer(u"figure_walk.maf"));
    ASSERT_FALSE(node->m_MeshEntities.empty());
    for (QelEntity* entity : node->m_MeshEntities) EXPECT_TRUE(entity->GetType() == 16 || entity->GetType() == 17);
    effect->Release();
}

TEST_F(QelFxMeshTest, AMissingMeshFailsTheLoadUnlessSkipped) {
    for (const char16_t* text : {u"", u"skip"}) {
        MoString error = text;
        bool ok = false;
        auto effect = Load(FigureEffect(1, u"nowhere.mmf"), &error, &ok);
        EXPECT_EQ(ok, MoString(text) == u"skip");
        EXPECT_EQ(error, u"nowhere.mmf");
        effect->Release();
    }
}

// A mesh animation without loop ends after its 30 frames: its node stops the effect node
// above it, unless the node keeps running.
TEST_F(QelFxMeshTest, TheEndOfAMeshAnimationStopsTheParentEffectNode) {
    for (const bool keepRunning : {false, true}) {
        MoString error;
        bool ok = false;
        auto effect = Load(FigureEffect(0), &error, &ok);
        ASSERT_TRUE(ok) << plat::Utf16ToUtf8Lossy(error);
        QelFxSceneNode* root = effect->GetRoot();
        auto* node = static_cast<QelFxSceneNode*>(root->FindDirectChild(u"figure"));
        ASSERT_NE(node, nullptr);
        node->m_bKeepRunning = keepRunning;
        root->Play();
        QelAnimController* anim = node->FindAnimController();
        ASSERT_NE(anim, nullptr);
        anim->Play();
        clock.Advance(500);
        node->UpdateEffect(1.0f / 30.0f);
        EXPECT_EQ(root->m_nPlayState, QelFxSceneNode::kPlaying);
        clock.Advance(1500);
        node->UpdateEffect(1.0f / 30.0f);
        const int32_t expected = keepRunning ? QelFxSceneNode::kPlaying : QelFxSceneNode::kStopped;
        EXPECT_EQ(root->m_nPlayState, expected) << keepRunning;
        EXPECT_EQ(node->m_nPlayState, expected) << "the parent's Stop reaches the node";
        effect->Release();
    }
}

TEST_F(QelFxMeshTest, MultiNodeMeshesMakeBoundEffectChildren) {
    const QelRscHandle<QelMeshData> parts = meshes->LoadMesh(u"figure_parts.mmf");
    ASSERT_TRUE(parts);
    ASSERT_GT(parts->GetMeshCount(), 1u);
    QelFxSceneNode root(u"root", nullptr);
    ASSERT_TRUE(root.AttachBone(u"figure.mbf"));
    ASSERT_TRUE(root.CreateMeshNodes(parts, true));
    for (uint32_t i = 0; i < parts->GetMeshCount(); ++i) {
        const QelExportedMesh* record = parts->GetMesh(uint16_t(i));
        QelNode* child = root.FindChildNode(record->name);
        ASSERT_NE(child, nullptr) << plat::Utf16ToUtf8Lossy(record->name);
        EXPECT_EQ(child->GetNodeType(), QelNode::kNodeFxScene);
        EXPECT_NE(static_cast<QelSceneNode*>(child)->FindEntity(record->name), nullptr);
        EXPECT_TRUE(root.GetAnimController()->GetWholeMap().count(QelSceneNode::AnimationName(record->name)));
    }
    EXPECT_EQ(root.m_MeshEntities.size(), parts->GetMeshCount());

    // Again: the nodes are found by name and kept, and the entities of those names are
    // there already, so nothing attaches.
    const size_t children = root.GetChildCount();
    EXPECT_FALSE(root.CreateMeshNodes(parts, false));
    EXPECT_EQ(root.GetChildCount(), children);
    EXPECT_FALSE(root.CreateMeshNodes(QelRscHandle<QelMeshData>(), false));
}

TEST_F(QelFxMeshTest, VisibilityReachesDrawableChildrenAndEntities) {
    const QelRscHandle<QelMeshData> parts = meshes->LoadMesh(u"figure_parts.mmf");
    ASSERT_TRUE(parts);
    QelFxSceneNode root(u"root", nullptr);
    ASSERT_TRUE(root.CreateMeshNodes(parts, false));
    auto* plain = new QelSceneNode(u"plain", nullptr);
    root.AddChild(plain);
    for (const bool on : {false, true}) {
        root.SetVisible(on);
        EXPECT_EQ(root.IsVisible(), on);
        EXPECT_EQ(plain->IsVisible(), on);
        for (QelEntity* entity : root.m_MeshEntities) EXPECT_EQ(entity->IsEnabled(), on);
        for (uint32_t i = 0; i < parts->GetMeshCount(); ++i)
            EXPECT_EQ(static_cast<QelSceneNode*>(root.FindChildNode(parts->GetMesh(uint16_t(i))->name))->IsVisible(), on);
    }
    // A hidden effect node collects nothing.
    root.Play();
    root.SetVisible(false);
    QelEntitySet collected;
    root.CollectEntities(nullptr, &collected, QelCamera::kInside);
    EXPECT_TRUE(collected.empty());
    root.SetVisible(true);
    root.CollectEntities(nullptr, &collected, QelCamera::kInside);
    EXPECT_FALSE(collected.empty());
}

}  // namespace
