// Effect nodes with real meshes, skeletons and animations (modeltool's sample files read
// through the resource managers): mesh records of an effect file, the end of a mesh
// animation, the effect node's multi-node meshes and its visibility setter.
#include <gtest/gtest.h>

#include <cstring>

#include "cfxtool/CfxModel.h"
#include "engine/anim/QelAnimController.h"
#include "engine/camera/QelCamera.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/mesh/MeshTestSupport.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/resource/QelBipDataMgr.h"
#include "modeltool/ModelWriter.h"

namespace {

// Builds on the mesh fixture: it writes the sample mesh, skeleton and animation files into the
// test folder and points the animation and skeleton managers at that folder, so effect files that
// name these files can resolve them.
class QelFxMeshTest : public meshtest::MeshFixture {
protected:
    // The base SetUp runs first because the files written below and both search dirs use its
    // `folder`.
    void SetUp() override {
        MeshFixture::SetUp();
        WriteSamples();
        // Every sample file from the model writer is written under its own name, next to the ones
        // WriteSamples made.
        for (const auto& [name, bytes] : modelw::SampleFiles()) WriteFile(name, bytes);
        animations.AddSearchDir(nullptr, folder);
        skeletons.AddSearchDir(nullptr, folder);
    }

    // Serialises the effect with cfx::Write and loads those bytes into a fresh controller. The
    // load result goes to `ok`, and the controller is returned even when the load failed, so every
    // caller can Release it. `error` is passed straight through, so it carries whatever the caller
    // put in and whatever the load writes back.
    std::unique_ptr<QelFxUserController> Load(const cfx::Effect& e, MoString* error, bool* ok) {
        const cfx::Written w = cfx::Write(e);
        auto effect = std::make_unique<QelFxUserController>();
        *ok = effect->LoadBytes(w.bytes.data(), w.bytes.size(), error);
        return effect;
    }

    // Builds a two-node effect: a root and a child "figure" under it. The child holds one mesh
    // record with skeleton figure.mbf, the given mesh and the single animation figure_walk.maf.
    // `loop` is set only on the child; the end-of-animation test passes 0.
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

    // Searched in the test folder from SetUp, so the animation and skeleton names in a mesh record
    // can be found during the load.
    QelAniDataMgr animations;
    QelBipDataMgr skeletons;
};

TEST_F(QelFxMeshTest, AMeshRecordAttachesSkeletonMeshAndAnimation) {
    MoString error;
    bool ok = false;
    auto effect = Load(FigureEffect(1), &error, &ok);
    ASSERT_TRUE(ok) << plat::Utf16ToUtf8Lossy(error);
    // The child is looked up only among the root's direct children and is cast to an effect node,
    // because the mesh fields checked below belong to that type.
    auto* node = static_cast<QelFxSceneNode*>(effect->GetRoot()->FindDirectChild(u"figure"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_MeshRecords.size(), 1u);
    EXPECT_EQ(node->m_strBoneFile, u"figure.mbf");
    EXPECT_TRUE(node->HasSkeleton());
    ASSERT_NE(node->FindAnimController(), nullptr);
    EXPECT_TRUE(node->FindAnimController()->FindAnimLayer(u"figure_walk.maf"));
    ASSERT_FALSE(node->m_MeshEntities.empty());
    // Each entity made from the mesh must report type 16 or type 17; no other type passes.
    for (QelEntity* entity : node->m_MeshEntities) EXPECT_TRUE(entity->GetType() == 16 || entity->GetType() == 17);
    effect->Release();
}

TEST_F(QelFxMeshTest, AMissingMeshFailsTheLoadUnlessSkipped) {
    // The empty string gives a normal load. "skip" is passed in through the error string, and the
    // load reads it as leave to go on without the mesh.
    for (const char16_t* text : {u"", u"skip"}) {
        MoString error = text;
        bool ok = false;
        auto effect = Load(FigureEffect(1, u"nowhere.mmf"), &error, &ok);
        // The load succeeds only in the "skip" pass. In both passes the error string is
        // overwritten with the name of the mesh that could not be found.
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
        // Set before the root plays, so the end of the animation already sees the chosen setting.
        node->m_bKeepRunning = keepRunning;
        root->Play();
        QelAnimController* anim = node->FindAnimController();
        ASSERT_NE(anim, nullptr);
        // The animation controller is started on its own; playing the root does not stand in for
        // this call in the test.
        anim->Play();
        // At 500 ms the animation has not finished, so an update must leave the root playing.
        clock.Advance(500);
        node->UpdateEffect(1.0f / 30.0f);
        EXPECT_EQ(root->m_nPlayState, QelFxSceneNode::kPlaying);
        // A further 1500 ms (2000 ms in all) takes the animation past its 30 frames. The next
        // update is the one that may stop the root.
        clock.Advance(1500);
        node->UpdateEffect(1.0f / 30.0f);
        const int32_t expected = keepRunning ? QelFxSceneNode::kPlaying : QelFxSceneNode::kStopped;
        EXPECT_EQ(root->m_nPlayState, expected) << keepRunning;
        EXPECT_EQ(node->m_nPlayState, expected) << "the parent's Stop reaches the node";
        effect->Release();
    }
}

TEST_F(QelFxMeshTest, MultiNodeMeshesMakeBoundEffectChildren) {
    // The parts mesh must hold more than one mesh record, because each record becomes its own
    // child node.
    const QelRscHandle<QelMeshData> parts = meshes->LoadMesh(u"figure_parts.mmf");
    ASSERT_TRUE(parts);
    ASSERT_GT(parts->GetMeshCount(), 1u);
    QelFxSceneNode root(u"root", nullptr);
    // The skeleton is attached before the mesh nodes are made. The loop below expects the root's
    // animation controller to list one animation per part.
    ASSERT_TRUE(root.AttachBone(u"figure.mbf"));
    ASSERT_TRUE(root.CreateMeshNodes(parts, true));
    for (uint32_t i = 0; i < parts->GetMeshCount(); ++i) {
        const QelExportedMesh* record = parts->GetMesh(uint16_t(i));
        // Each part is looked up by the name of its mesh record, anywhere under the root.
        QelNode* child = root.FindChildNode(record->name);
        ASSERT_NE(child, nullptr) << plat::Utf16ToUtf8Lossy(record->name);
        EXPECT_EQ(child->GetNodeType(), QelNode::kNodeFxScene);
        EXPECT_NE(static_cast<QelSceneNode*>(child)->FindEntity(record->name), nullptr);
        // The key is the scene node's AnimationName of the part's name, not the raw name.
        EXPECT_TRUE(root.GetAnimController()->GetWholeMap().count(QelSceneNode::AnimationName(record->name)));
    }
    // The root's entity list gets exactly one entity per part.
    EXPECT_EQ(root.m_MeshEntities.size(), parts->GetMeshCount());

    // Again: the nodes are found by name and kept, and the entities of those names are
    // there already, so nothing attaches.
    const size_t children = root.GetChildCount();
    // A second call with the same mesh finds the existing nodes by name and reuses them. It
    // attaches nothing, so it returns false and the child count does not change.
    EXPECT_FALSE(root.CreateMeshNodes(parts, false));
    EXPECT_EQ(root.GetChildCount(), children);
    // An empty mesh handle also returns false.
    EXPECT_FALSE(root.CreateMeshNodes(QelRscHandle<QelMeshData>(), false));
}

// The node records in an effect file's bytes (nodes 32 and 592 and the emitter's 48 open
// them; the file is flat, so a walk over the chunks finds them).
std::vector<uint32_t> NodeMarkers(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> found;
    // A header needs 8 bytes, so the walk stops when fewer than 8 bytes are left. Each chunk
    // starts with a 4-byte id and a 4-byte size that includes the header, both read in host byte
    // order.
    for (size_t at = 0; at + 8 <= bytes.size();) {
        uint32_t id = 0, size = 0;
        std::memcpy(&id, &bytes[at], 4);
        std::memcpy(&size, &bytes[at + 4], 4);
        // The walk stays at top level and never steps inside a chunk. For example, a 592 chunk of
        // size 40 at offset 0 puts the next header at offset 40.
        if (id == 32 || id == 48 || id == 592) found.push_back(id);
        // With a size below 8 the offset would not pass the header, and a size of 0 would never
        // advance at all. Both cases end the walk.
        if (size < 8) break;
        at += size;
    }
    return found;
}

// A node with a mesh keeps the effect nodes below it when it is saved: a child of its own
// and a node hung under one of the nodes its multi-node mesh made. The mesh's nodes are
// made again by the mesh record, so they are not written; the saved file loads into the
// same tree and saves to the same bytes.
TEST_F(QelFxMeshTest, SavingANodeWithAMeshKeepsItsEffectChildren) {
    const QelRscHandle<QelMeshData> parts = meshes->LoadMesh(u"figure_parts.mmf");
    ASSERT_TRUE(parts);
    ASSERT_GT(parts->GetMeshCount(), 1u);
    // The first part's name becomes the parent of "under". A node of that name exists only after
    // the mesh record has made the parts.
    const MoString partName = parts->GetMesh(0)->name;
    cfx::Effect e;
    e.name = u"parts";
    cfx::Node root;
    root.root = true;
    root.name = u"root";
    root.meshes.push_back({u"figure.mbf", u"figure_parts.mmf", {u"figure_walk.maf"}});
    cfx::Node timed;
    timed.name = u"timed";
    cfx::Controller timing;
    // The tag-560 controller has two keys and does not loop. After the load it must appear as the
    // single entry of the root's timing group.
    timing.tag = 560;
    timing.loop = false;
    timing.keys = {{0.0f, {2.0f, 0.0f, 0.0f, 0.0f}}, {10.0f, {1.0f, 0.0f, 0.0f, 0.0f}}};
    timed.controllers = {timing};
    root.children = {timed};
    e.root = root;
    cfx::Node under;
    under.name = u"under";
    // Converts the engine string to std::u16string one char16_t at a time.
    under.parent = std::u16string(partName.begin(), partName.end());
    // "under" goes in `after` rather than into a child list, because its parent is a node that
    // only the mesh record creates.
    e.after = {under};

    MoString error;
    bool ok = false;
    auto effect = Load(e, &error, &ok);
    ASSERT_TRUE(ok) << plat::Utf16ToUtf8Lossy(error);
    QelFxSceneNode* loaded = effect->GetRoot();
    const size_t children = loaded->GetChildCount();
    // The child count includes the mesh's part nodes as well as "timed". It is kept so the reload
    // can be compared against it.
    ASSERT_GT(children, 1u) << "the mesh's nodes and the timed child";
    ASSERT_NE(loaded->FindDirectChild(u"timed"), nullptr);
    auto* part = static_cast<QelFxSceneNode*>(loaded->FindChildNode(partName));
    ASSERT_NE(part, nullptr);
    // m_bMeshNode tells a part node the mesh made apart from a node read from the file. The saver
    // uses this difference.
    EXPECT_TRUE(part->m_bMeshNode);
    EXPECT_FALSE(static_cast<QelFxSceneNode*>(loaded->FindDirectChild(u"timed"))->m_bMeshNode);
    ASSERT_NE(part->FindDirectChild(u"under"), nullptr);
    ASSERT_EQ(loaded->m_pTimingGroup->m_Entries.size(), 1u);

    ByteWriter w;
    QelFxChunkOut out(w);
    effect->Save(out);
    const std::vector<uint8_t> saved = w.Take();
    EXPECT_EQ(NodeMarkers(saved), (std::vector<uint32_t>{592, 32, 32})) << "the root, timed and under; no mesh node";

    auto again = std::make_unique<QelFxUserController>();
    ASSERT_TRUE(again->LoadBytes(saved.data(), saved.size(), &error)) << plat::Utf16ToUtf8Lossy(error);
    QelFxSceneNode* reloaded = again->GetRoot();
    // The reloaded tree has as many children as the first load: the parts are made again and
    // "timed" is read again.
    EXPECT_EQ(reloaded->GetChildCount(), children);
    ASSERT_NE(reloaded->FindDirectChild(u"timed"), nullptr);
    auto* reloadedPart = reloaded->FindChildNode(partName);
    ASSERT_NE(reloadedPart, nullptr);
    EXPECT_NE(reloadedPart->FindDirectChild(u"under"), nullptr);
    EXPECT_EQ(reloaded->m_pTimingGroup->m_Entries.size(), 1u);
    ByteWriter w2;
    QelFxChunkOut out2(w2);
    again->Save(out2);
    // A second save must produce identical bytes, so load and save round-trip without drift.
    EXPECT_EQ(w2.Take(), saved);
    again->Release();
    effect->Release();
}

TEST_F(QelFxMeshTest, VisibilityReachesDrawableChildrenAndEntities) {
    const QelRscHandle<QelMeshData> parts = meshes->LoadMesh(u"figure_parts.mmf");
    ASSERT_TRUE(parts);
    QelFxSceneNode root(u"root", nullptr);
    // No skeleton is attached here; the part nodes alone are enough for the visibility checks.
    ASSERT_TRUE(root.CreateMeshNodes(parts, false));
    // A plain scene node that is not an effect node. It still has to follow the root's visibility.
    auto* plain = new QelSceneNode(u"plain", nullptr);
    root.AddChild(plain);
    for (const bool on : {false, true}) {
        root.SetVisible(on);
        EXPECT_EQ(root.IsVisible(), on);
        EXPECT_EQ(plain->IsVisible(), on);
        // For the mesh entities, visibility shows up as the entity's enabled flag.
        for (QelEntity* entity : root.m_MeshEntities) EXPECT_EQ(entity->IsEnabled(), on);
        for (uint32_t i = 0; i < parts->GetMeshCount(); ++i)
            EXPECT_EQ(static_cast<QelSceneNode*>(root.FindChildNode(parts->GetMesh(uint16_t(i))->name))->IsVisible(), on);
    }
    // A hidden effect node collects nothing.
    root.Play();
    // The root is playing, so the two collections below differ only in visibility.
    root.SetVisible(false);
    QelEntitySet collected;
    // Collected with no camera and the kInside result.
    root.CollectEntities(nullptr, &collected, QelCamera::kInside);
    EXPECT_TRUE(collected.empty());
    root.SetVisible(true);
    // `collected` is not cleared in between. Because the hidden pass added nothing, everything
    // found here comes from the visible pass.
    root.CollectEntities(nullptr, &collected, QelCamera::kInside);
    EXPECT_FALSE(collected.empty());
}

}  // namespace
