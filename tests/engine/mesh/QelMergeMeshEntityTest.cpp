// The merged mesh entity over hand-made part meshes on the recording device: the collection
// of source sub-meshes, their order, the bone palettes and bone maps, the merged vertex and
// index bytes, the refusals with their lines, and the piece operations the queue reads.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>

#include "engine/anim/QelSkeletonInst.h"
#include "engine/mesh/MeshTestSupport.h"
#include "engine/mesh/QelCpuMeshEntity.h"
#include "engine/mesh/QelExportedMesh.h"
#include "engine/mesh/QelMaterialInfo.h"
#include "engine/mesh/QelMergeMeshEntity.h"
#include "engine/mesh/QelShaderMeshEntity.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/mesh/QelVertexBufferFactory.h"
#include "engine/render/QelRender.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelSceneNode.h"

namespace {

using namespace meshtest;
using namespace plat::d3d;
using Vector3 = plat::d3dx::Vector3;

// One source vertex: its texture coordinates and its bone links (local indices into the
// part's bone list).
struct Vert {
    // Copied into the part's uv stream; the merge maps them into the part's atlas cell.
    float u = 0.0f, v = 0.0f;
    // Each link is {weight, local index}; Triangle gives weight 1/links to local bones 0 to links
    // - 1.
    std::vector<QelVertexBoneLink> links;
};

// Consecutive ids; Range(20, 40) is 20 to 59.
std::vector<uint16_t> Range(uint16_t first, uint16_t count) {
    std::vector<uint16_t> out(count);
    std::iota(out.begin(), out.end(), first);
    return out;
}

// Builds part meshes under a root scene node and a merged entity owned by that root. Each test
// fills the entity's infos directly or through collection, then drives its merge steps one at a
// time.
class MergeTest : public MeshFixture {
protected:
    QelSceneNode root{u"Root", nullptr};
    // Keeps every exported mesh alive, since entities are attached to it through a raw pointer.
    std::vector<std::unique_ptr<QelExportedMesh>> data;
    std::unique_ptr<QelMergeMeshEntity> merged;
    // Gives each part's child node a distinct letter suffix, because children are keyed by name.
    int serial = 0;

    void SetUp() override {
        MeshFixture::SetUp();
        merged = std::make_unique<QelMergeMeshEntity>(u"Root_MergeMeshEntity_LOD_100");
        merged->SetOwner(&root);
    }
    void TearDown() override {
        // The merged entity goes first, then the nodes that hold the part entities, then the mesh
        // data those entities were attached to.
        merged.reset();
        root.DeleteAllChildNodes();
        data.clear();
        MeshFixture::TearDown();
    }

    // A part mesh of `links` links and these bones, its vertices at x = index, with one
    // sub-mesh per index list, attached as an entity of `type` to a new child of the root.
    QelMeshEntity* Part(const std::u16string& name, uint16_t links, std::vector<uint16_t> bones,
                        const std::vector<Vert>& verts, const std::vector<std::vector<uint16_t>>& subs,
                        int32_t type = QelShaderMeshEntity::kType, bool colour = false) {
        auto mesh = std::make_unique<QelExportedMesh>();
        std::unique_ptr<QelVertexBuffer> vb(QelVertexBufferFactory::CreateVB(1, links, colour, false));
        std::vector<float> positions, uvs;
        std::vector<QelVertexLinkList> lists;
        for (size_t i = 0; i < verts.size(); ++i) {
            // Vertex i sits at (i, 1, 2), so a part of n vertices spans x 0 to n - 1.
            positions.insert(positions.end(), {float(i), 1.0f, 2.0f});
            uvs.insert(uvs.end(), {verts[i].u, verts[i].v});
            // The link list points into the caller's verts, which outlive BuildVertices; the
            // const_cast is needed only because the list takes a non-const pointer.
            lists.push_back({uint16_t(verts[i].links.size()), const_cast<QelVertexBoneLink*>(verts[i].links.data())});
        }
        EXPECT_TRUE(Succeeded(vb->Create(Device().GetDevice(), uint16_t(verts.size()), 0, POOL_MANAGED)));
        EXPECT_TRUE(Succeeded(vb->BuildVertices(positions.data(), positions.data(), uvs.data(), nullptr, nullptr,
                                                lists.data())));
        mesh->SetVertexBuffer(std::move(vb));
        // One material record per index list, all over the one vertex buffer; the indices are
        // copied as 16-bit values through a lock.
        for (const auto& indices : subs) {
            auto record = std::make_unique<QelMaterialInfo>();
            EXPECT_TRUE(Succeeded(
                record->CreateIndexBuffer(Device().GetDevice(), uint16_t(indices.size()), 0, POOL_MANAGED)));
            void* at = nullptr;
            EXPECT_TRUE(Succeeded(record->m_pIndexBuffer->Lock(0, 0, &at, 0)));
            std::memcpy(at, indices.data(), indices.size() * 2);
            record->m_pIndexBuffer->Unlock();
            record->m_nPrimitiveCount = uint16_t(indices.size() / 3);
            // The diffuse name is the part name plus ".dds", which is how collection and the
            // texture tests find registered textures such as "pa.dds".
            record->m_Names[QelMaterialInfo::kDiffuse] = name + u".dds";
            mesh->AddSubMesh(std::move(record));
        }
        mesh->palette = std::move(bones);
        mesh->linksPerVertex = links;
        mesh->missingTextureOk = 1;
        // Bounds run from the origin to (vertex count, 1, 1); a four-vertex part gives max x 4,
        // which the merged-bounds check reads.
        mesh->aabb.Set({0, 0, 0}, {float(verts.size()), 1, 1});
        // Any type other than the shader entity's makes a CPU entity, which collection leaves out.
        QelMeshEntity* e = type == QelShaderMeshEntity::kType ? static_cast<QelMeshEntity*>(new QelShaderMeshEntity(name))
                                                               : new QelCpuMeshEntity(name);
        EXPECT_TRUE(e->AttachMeshNodeData(mesh.get(), true, nullptr));
        // Each part on a child of its own (names are the children's keys).
        auto* node = new QelSceneNode(name + u"#" + std::u16string(1, char16_t(u'A' + serial++)), nullptr);
        root.AddChild(node);
        node->AttachEntity(e, false);
        data.push_back(std::move(mesh));
        return e;
    }
    // An info for every sub-mesh of the entity, with a rectangle and a size.
    void Collect(QelMeshEntity* e, uint16_t x = 0, uint16_t y = 0, uint16_t w = 256, uint16_t h = 256) {
        for (uint16_t i = 0; i < e->GetSubMeshCount(); ++i) {
            QelMergeSubMeshInfo info;
            info.sub = e->GetSubMesh(i);
            info.image.Width = w;
            info.image.Height = h;
            info.x = x, info.y = y, info.w = w, info.h = h;
            merged->Infos().push_back(info);
        }
    }
    // Triangle(0) gives vertices with no links, which makes a rigid part.
    static std::vector<Vert> Triangle(uint16_t links) {
        std::vector<Vert> v(3);
        for (auto& vert : v)
            for (uint16_t k = 0; k < links; ++k) vert.links.push_back({1.0f / links, k});
        return v;
    }
};


TEST_F(MergeTest, TheOrderIsTallerThenWiderThenCollectionOrder) {
    // Equal sizes, a wide short and a narrow tall one: one order, on every run.
    const std::pair<uint32_t, uint32_t> sizes[] = {{256, 128}, {128, 256}, {256, 256}, {128, 256}, {512, 128},
                                                   {256, 256}, {128, 128}, {512, 512}};
    // Three runs check that repeated sorts give the same order.
    for (int run = 0; run < 3; ++run) {
        merged->Infos().clear();
        for (size_t i = 0; i < std::size(sizes); ++i) {
            QelMergeSubMeshInfo info;
            info.image.Width = sizes[i].first;
            info.image.Height = sizes[i].second;
            info.x = uint16_t(i);  // the collection order, to read back
            merged->Infos().push_back(info);
        }
        merged->SortInfos();
        std::vector<uint16_t> order;
        for (const auto& info : merged->Infos()) order.push_back(info.x);
        EXPECT_EQ(order, (std::vector<uint16_t>{7, 2, 5, 1, 3, 4, 0, 6})) << run;
    }
}

TEST_F(MergeTest, PalettesGatherAtMost62BonesAndAnOversizedPartStandsAlone) {
    struct Case {
        const char* what;
        std::vector<std::vector<uint16_t>> parts;  // each part's bone list
        std::vector<std::pair<size_t, std::vector<size_t>>> palettes;  // bone count, parts
    };
    // First case: bones 0-39 and 20-59 join as 0-59 (60 bones); adding 60-62 would make 63, over
    // 62, so those three open a second palette.
    const Case cases[] = {
        {"40 + 40 sharing 20, then 3 more", {Range(0, 40), Range(20, 40), Range(60, 3)}, {{60, {0, 1}}, {3, {2}}}},
        {"a lone 70 as the last part", {Range(0, 10), Range(100, 70)}, {{10, {0}}, {70, {1}}}},
        {"a lone 70 first", {Range(100, 70), Range(0, 10)}, {{70, {0}}, {10, {1}}}},
        {"exactly 62", {Range(0, 31), Range(31, 31)}, {{62, {0, 1}}}},
    };
    for (const Case& c : cases) {
        merged->Infos().clear();
        std::vector<QelMeshEntity*> parts;
        for (size_t i = 0; i < c.parts.size(); ++i) {
            // Names such as pa0 and pb1: the letter comes from the index, the digit from the count
            // of parts made so far.
            parts.push_back(Part(u"p" + std::u16string(1, char16_t(u'a' + i)) + char16_t(u'0' + parts.size()), 1,
                                 c.parts[i], Triangle(1), {{0, 1, 2}}));
            Collect(parts.back());
        }
        // Palettes from earlier cases stay on the same entity, so this case's palettes start at
        // `before`.
        const size_t before = merged->GetPalettes().size();
        // The return value is the number of palettes this call added for atlas 0.
        ASSERT_EQ(merged->_BuildBonePalettes(0), c.palettes.size()) << c.what;
        for (size_t p = 0; p < c.palettes.size(); ++p) {
            const QelMergeBonePalette& palette = *merged->GetPalettes()[before + p];
            EXPECT_EQ(palette.bones.size(), c.palettes[p].first) << c.what << " palette " << p;
            EXPECT_TRUE(std::is_sorted(palette.bones.begin(), palette.bones.end())) << c.what;
            // The infos a palette serves are indices into the entity's info list.
            std::vector<size_t> infos(palette.infos.begin(), palette.infos.end());
            EXPECT_EQ(infos, c.palettes[p].second) << c.what << " palette " << p;
        }
    }
    // An atlas without infos has no palettes.
    EXPECT_EQ(merged->_BuildBonePalettes(1), 0u);
}

TEST_F(MergeTest, BoneMapsGiveSlotsInBoneOrder) {
    QelMeshEntity* part = Part(u"body", 1, {1, 5, 7}, Triangle(1), {{0, 1, 2}});
    Collect(part);
    // No skeleton is attached yet, so the bone map is refused and logged.
    EXPECT_FALSE(merged->_MergeBone(0));
    EXPECT_EQ(Logged("[QelMergeMeshEntity::_MergeBone] m_pSkeletonInst == NULL"), 1u);

    QelSkeletonInst skeleton;
    std::vector<std::unique_ptr<QelBoneNode>> bones;
    // Skeleton ids 0, 1, 2, 5 and 9, with 0 as root; the palette {1, 5, 7} shares 1 and 5 with it.
    for (uint16_t id : {0, 1, 2, 5, 9}) {
        bones.push_back(std::make_unique<QelBoneNode>(u"b" + std::u16string(1, char16_t(u'0' + id))));
        bones.back()->SetBoneIndex(id);
        skeleton.RegisterBone(bones.back().get(), id == 0);
    }
    merged->SetSkeletonInst(&skeleton);
    ASSERT_EQ(merged->_BuildBonePalettes(0), 1u);
    ASSERT_TRUE(merged->_MergeBone(0));
    // The skeleton's five registered bones.
    EXPECT_EQ(merged->GetEntityBoneCount(), 5u);
    const QelMergeBoneMap& map = *merged->GetBoneMaps()[0];
    ASSERT_EQ(map.slotOfBone.size(), 10u) << "bones 0 to the highest id";
    // Slots follow palette order among the bones the skeleton has: 1 -> 0, 5 -> 1. Bone 7 has no
    // node, so there are only two slots.
    EXPECT_EQ(map.slotOfBone[1], 0.0f);
    EXPECT_EQ(map.slotOfBone[5], 1.0f);
    EXPECT_EQ(map.slotOfBone[9], 0.0f) << "outside the palette";
    EXPECT_EQ(map.slotCount, 2u) << "bone 7 is not in the skeleton";
    // Nodes per slot: bones[1] is id 1 and bones[3] is id 5.
    EXPECT_EQ(map.nodes[0], bones[1].get());
    EXPECT_EQ(map.nodes[1], bones[3].get());
    // Detached before the local skeleton is destroyed, because the entity lives until TearDown.
    merged->SetSkeletonInst(nullptr);
}

TEST_F(MergeTest, BuffersCarryAtlasCoordinatesSlotsAndOffsetIndices) {
    // Part A: 2 links over bones {1, 5}; part B: 4 links over bones {5, 9, 30}, two sub-meshes
    // over one vertex buffer.
    std::vector<Vert> a = {{1.25f, -0.25f, {{0.75f, 1}, {0.25f, 0}}}, {0.5f, 0.5f, {{1.0f, 0}}}, {1.0f, 1.0f, {{1.0f, 1}}}};
    std::vector<Vert> b = {{0.5f, 0.5f, {{0.5f, 0}, {0.5f, 1}}}, {0.25f, 0.25f, {{1.0f, 2}}}, {0, 0, {{1.0f, 1}}},
                           {1.0f, 1.0f, {{1.0f, 0}}}};
    // The two bone lists join as {1, 5, 9, 30}, one palette of four bones; the skeleton lacks 30,
    // so only 1, 5 and 9 get slots 0 to 2.
    QelMeshEntity* partA = Part(u"armA", 2, {1, 5}, a, {{0, 1, 2}});
    QelMeshEntity* partB = Part(u"armB", 4, {5, 9, 30}, b, {{0, 1, 2}, {1, 3, 2}});
    // In a 2048 atlas, A's 512 cell scales u and v by 512 / 2048 = 0.25 at offset 0; B's 256 cell
    // at x 1024 scales by 0.125 and shifts u by 1024 / 2048 = 0.5.
    Collect(partA, 0, 0, 512, 512);
    Collect(partB, 1024, 0, 256, 256);
    QelSkeletonInst skeleton;
    std::vector<std::unique_ptr<QelBoneNode>> bones;
    for (uint16_t id : {1, 5, 9, 12}) {
        bones.push_back(std::make_unique<QelBoneNode>(u"bone" + std::u16string(1, char16_t(u'a' + id))));
        bones.back()->SetBoneIndex(id);
        skeleton.RegisterBone(bones.back().get(), id == 1);
    }
    merged->SetSkeletonInst(&skeleton);
    // The atlas size must be set before the buffer merge, since the uv scales and offsets are
    // fractions of it.
    merged->SetAtlasSize(0, 2048, 2048);
    ASSERT_EQ(merged->_BuildBonePalettes(0), 1u);
    ASSERT_TRUE(merged->_MergeBone(0));
    ASSERT_TRUE(merged->_MergeBuffer(0));
    merged->_AddMergedSubMeshes(u"Merge_test_");
    merged->SetSkeletonInst(nullptr);

    ASSERT_EQ(merged->GetMergedBuffers().size(), 1u);
    QelVertexBuffer* vb = merged->GetMergedBuffers()[0].get();
    EXPECT_EQ(vb->GetFormatId(), 7) << "the palette takes the most links: 4";
    ASSERT_EQ(vb->GetVertexCount(), 7u) << "B's vertices once";
    // Read at stride 64: uv at 24 and 28, weights from 32 and slot indices from 48, as the checks
    // below take them.
    const std::vector<uint8_t> bytes = BufferBytes(vb->GetD3DVertexBuffer());
    const uint32_t stride = 64;
    auto f = [&](uint32_t vertex, uint32_t at) { return FloatAt(bytes, vertex * stride + at); };
    // A's vertex 0: u 1.25 -> 0.25 x 0.25 + 0, v -0.25 -> -0.25 x 0.25 + 0.
    EXPECT_FLOAT_EQ(f(0, 24), 0.25f * 0.25f);
    EXPECT_FLOAT_EQ(f(0, 28), -0.25f * 0.25f);
    // A's vertex 2: u and v 1.0 stay on the cell's far edge (0.25), not folded to its near one.
    EXPECT_FLOAT_EQ(f(2, 24), 0.25f);
    EXPECT_FLOAT_EQ(f(2, 28), 0.25f);
    // Its weights, then its two indices as slots (bone 5 -> slot 1, bone 1 -> slot 0) and two
    // empty positions.
    EXPECT_FLOAT_EQ(f(0, 32), 0.75f);
    EXPECT_FLOAT_EQ(f(0, 36), 0.25f);
    // The third weight of a two-link vertex stays 0.
    EXPECT_EQ(f(0, 40), 0.0f);
    EXPECT_EQ(f(0, 48), 1.0f);
    EXPECT_EQ(f(0, 52), 0.0f);
    EXPECT_EQ(f(0, 56), 0.0f);
    EXPECT_EQ(f(0, 60), 0.0f);
    // B's vertex 1 (merged 4): its bone 30 lies past the slot table (bones 0 to 12): clamped
    // to the last entry, bone 12, which is outside the palette: slot 0.
    EXPECT_EQ(f(4, 48), 0.0f);
    // B's vertex 0 (merged 3): bones 5 and 9 -> slots 1 and 2.
    EXPECT_EQ(f(3, 48), 1.0f);
    EXPECT_EQ(f(3, 52), 2.0f);
    // B's vertex 3 is used by its second sub-mesh only, whose info has the same rectangle:
    // u 1.0 -> 1.0 x 0.125 + 0.5 (no fraction taken for the shared vertices).
    EXPECT_FLOAT_EQ(f(6, 24), 1.0f * 0.125f + 0.5f);
    // B's vertex 0, owned: 0.5 x 0.125 + 0.5.
    EXPECT_FLOAT_EQ(f(3, 24), 0.5f * 0.125f + 0.5f);

    // B's indices are shifted by A's three vertices: {0,1,2} and {1,3,2} become {3,4,5} and
    // {4,6,5}.
    const QelMaterialInfo& record = *merged->GetMergedIndices()[0];
    EXPECT_EQ(record.m_nPrimitiveCount, 3u);
    EXPECT_EQ(IndexBytes(record.m_pIndexBuffer), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 4, 6, 5}));
    // The piece operations of the merged sub-mesh.
    ASSERT_EQ(merged->GetSubMeshCount(), 1u);
    const QelSubMesh& sub = *merged->GetSubMesh(0);
    EXPECT_EQ(sub.GetMaterial(), &record);
    EXPECT_EQ(merged->GetVertexBuffer(sub), vb);
    EXPECT_EQ(merged->GetLinkGroup(sub), 4u);
    // Three slots, because bone 30 has none.
    EXPECT_EQ(merged->GetBoneCount(sub), 3u);
    EXPECT_EQ(merged->IndexOfPart(sub), 0);
    EXPECT_EQ(merged->GetSubMeshValue(0), 3u);
    EXPECT_EQ(merged->GetSubMeshValue(1), 0u);
    // A sub-mesh this entity did not make gets a null buffer, index -1 and a refused palette fill.
    QelSubMesh stranger;
    EXPECT_EQ(merged->GetVertexBuffer(stranger), nullptr);
    EXPECT_EQ(merged->IndexOfPart(stranger), -1);
    plat::d3dx::Matrix palette[64];
    EXPECT_FALSE(merged->FillBonePalette(palette, 64, stranger));
    EXPECT_TRUE(merged->FillBonePalette(palette, 64, sub));
    plat::d3dx::Matrix world;
    merged->GetWorldMatrix(&world, sub);
    EXPECT_EQ(world.m[3][0], 0.0f);
    EXPECT_EQ(world.m[0][0], 1.0f) << "identity for a skinned piece";
    // The merged bounds enclose both parts.
    EXPECT_EQ(merged->GetMergedBounds().GetMax().x, 4.0f);
    // Marks every source part; the flag reads 1 on both afterwards.
    merged->MarkPartsUpdated();
    EXPECT_EQ(partA->GetFlag6(), 1u);
    EXPECT_EQ(partB->GetFlag6(), 1u);
}

TEST_F(MergeTest, SourcesThatCannotBeMergedRefuseTheMerge) {
    struct Case {
        const char* what;
        bool colour;
        // Written as a float at byte 36 of the first vertex; 2 is one past the local indices 0 and
        // 1 of the bone list {1, 2}.
        float badIndex;  // 0: none
        bool failLock;
        const char* line;
    };
    const Case cases[] = {
        {"a colour format", true, 0.0f, false, "Not Surpport Vertex Buffer Type for Merge Mesh"},
        {"a bone index past the bone list", false, 2.0f, false, "bone index out of range"},
        {"a source lock that fails", false, 0.0f, true, "Lock VertexBuffer Error for Merge Mesh"},
    };
    for (const Case& c : cases) {
        // A fresh entity per case, so no buffers or palettes carry over.
        merged = std::make_unique<QelMergeMeshEntity>(u"m");
        merged->SetOwner(&root);
        QelMeshEntity* part = Part(u"leg", 1, {1, 2}, Triangle(1), {{0, 1, 2}}, QelShaderMeshEntity::kType, c.colour);
        if (c.badIndex != 0.0f) {
            QelVertexBuffer* vb = part->GetMeshNodeData()->GetVertexBuffer();
            void* at = nullptr;
            ASSERT_TRUE(Succeeded(vb->GetD3DVertexBuffer()->Lock(0, 0, &at, 0)));
            std::memcpy(static_cast<uint8_t*>(at) + 36, &c.badIndex, 4);
            vb->GetD3DVertexBuffer()->Unlock();
        }
        Collect(part);
        QelSkeletonInst skeleton;
        QelBoneNode bone(u"one");
        bone.SetBoneIndex(1);
        // The skeleton holds only bone 1, as its root, which is enough for the palette and the
        // bone map to build.
        skeleton.RegisterBone(&bone, true);
        merged->SetSkeletonInst(&skeleton);
        ASSERT_EQ(merged->_BuildBonePalettes(0), 1u);
        ASSERT_TRUE(merged->_MergeBone(0));
        // Queued after _MergeBone, so the failure reaches the buffer merge's lock on the source.
        if (c.failLock) Backend()->QueueCallResult("Lock(vb)", ERR_INVALIDCALL);
        EXPECT_FALSE(merged->_MergeBuffer(0)) << c.what;
        EXPECT_GE(Logged(c.line), 1u) << c.what;
        // A refused merge keeps no merged buffer.
        EXPECT_TRUE(merged->GetMergedBuffers().empty()) << c.what;
        // The skeleton and bone are loop locals, so they are detached before each iteration ends.
        merged->SetSkeletonInst(nullptr);
    }
}

TEST_F(MergeTest, CollectionTakesSkinnedShaderPartsOfTheLevel) {
    // A node without children fails, whatever its own entities hold.
    QelSceneNode lone(u"Lone", nullptr);
    EXPECT_FALSE(merged->_CollectSubMeshInfo(&lone));
    EXPECT_FALSE(merged->_CollectSubMeshInfo(nullptr));

    // Body has two sub-meshes. The first is given a loaded texture's name; the second keeps
    // "body.dds", which the manager does not know.
    QelMeshEntity* body = Part(u"body", 1, {1}, Triangle(1), {{0, 1, 2}, {0, 2, 1}});
    Part(u"rigid", 0, {}, Triangle(0), {{0, 1, 2}});
    // Type 1 is not the shader type, so Part makes a CPU entity.
    Part(u"cpu", 1, {1}, Triangle(1), {{0, 1, 2}}, 1);
    QelMeshEntity* flagged = Part(u"cape", 1, {1}, Triangle(1), {{0, 1, 2}});
    // This flag on the cape's mesh data keeps it out of collection.
    flagged->GetMeshNodeData()->hasRenderB = 1;
    // The body's second texture name is not known to the texture manager: its first is.
    auto loaded = textures->LoadTxtr(plat::Utf8ToUtf16(modelw::SampleTextureFiles()[0].first).value(), false);
    ASSERT_TRUE(loaded.GetPtr());
    body->GetSubMesh(0)->SetTextureName(QelSubMesh::kDiffuse, loaded->GetName());
    ASSERT_TRUE(merged->_CollectSubMeshInfo(&root));
    ASSERT_EQ(merged->Infos().size(), 1u) << "the rigid, CPU-skinned and flagged parts give nothing";
    EXPECT_EQ(merged->Infos()[0].sub, body->GetSubMesh(0));
    // The info's image size comes from the manager's image info of the loaded file.
    EXPECT_EQ(merged->Infos()[0].image.Width, loaded->GetImageInfo().Width);
    EXPECT_EQ(Logged("[QelMergeMeshEntity::_CollectSubMeshInfo] Not Found SubMesh Diffuse Texture ImageInfo (body.dds)"),
              1u);
    // Another detail level collects nothing; a never-merge node fails.
    merged->Infos().clear();
    merged->SetDetailLevel(2);
    EXPECT_TRUE(merged->_CollectSubMeshInfo(&root));
    EXPECT_TRUE(merged->Infos().empty());
    // Setting never-merge on the node refuses collection; it is cleared again for TearDown.
    root.SetNeverMerge(true);
    EXPECT_FALSE(merged->_CollectSubMeshInfo(&root));
    root.SetNeverMerge(false);
}

TEST_F(MergeTest, TheSceneNodeHandsItsColoursToBothMergedEntities) {
    QelSceneNode node(u"Character", nullptr);
    const float a[4] = {0.1f, 0.2f, 0.3f, 0.4f}, b[4] = {0.5f, 0.6f, 0.7f, 0.8f};
    node.SetMergedEntityColours(a, b);  // none yet: nothing to do
    auto* full = new QelMergeMeshEntity(u"full");
    auto* half = new QelMergeMeshEntity(u"half");
    // The node owns both entities, so full and half stay valid as raw pointers while the node
    // lives.
    node.SetMergedEntity(0, std::unique_ptr<QelEntity>(full));
    node.SetMergedEntity(1, std::unique_ptr<QelEntity>(half));
    node.SetMergedEntityColours(a, b);
    // Only the first three values of each four-value array are read back: skin from a, hair from
    // b.
    for (QelMergeMeshEntity* e : {full, half}) {
        float skin[3], hair[3];
        e->GetSkinColour(skin);
        e->GetHairColour(hair);
        EXPECT_EQ(skin[0], 0.1f);
        EXPECT_EQ(skin[2], 0.3f);
        EXPECT_EQ(hair[0], 0.5f);
        EXPECT_EQ(hair[2], 0.7f);
    }
}

TEST_F(MergeTest, AtlasSizesFollowTheBlockSumsAndTheReductionLevel) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, uint32_t>> textures;  // name, square size
        uint16_t divisor;
        int32_t tier;
        uint16_t count;
        uint16_t width, height, levels;  // of atlas 0
    };
    std::vector<std::pair<std::string, uint32_t>> nine, thirtyThree;
    for (int i = 0; i < 9; ++i) nine.emplace_back("t" + std::to_string(i) + ".dds", 256);
    for (int i = 0; i < 33; ++i) thirtyThree.emplace_back("u" + std::to_string(i) + ".dds", 256);
    // Level 3 gives a quarter of the level-1 size on each side (2048 x 1024 to 512 x 256) and two
    // fewer mip levels. A single 256 texture, whether the repeated body or the 33rd in the second
    // atlas, gives 512 x 256.
    const Case cases[] = {
        {"nine 256 x 256 at level 1", nine, 1, 1, 1, 2048, 1024, 7},
        {"nine 256 x 256 at level 3", nine, 1, 3, 1, 512, 256, 5},
        {"low-texture mode counts full-size blocks", {{"a.dds", 128}, {"b.dds", 128}}, 2, 1, 1, 256, 256, 4},
        {"33 of 256 x 256 open a second atlas", thirtyThree, 1, 1, 2, 2048, 2048, 7},
        {"one 2048 x 2048 texture", {{"huge.dds", 2048}}, 1, 1, 0, 0, 0, 0},
        {"a repeated name takes no room", {{"body.dds", 256}, {"body.dds", 256}}, 1, 1, 1, 512, 256, 5},
    };
    for (const Case& c : cases) {
        merged = std::make_unique<QelMergeMeshEntity>(u"m");
        std::vector<std::unique_ptr<QelSubMesh>> subs;
        for (const auto& [name, size] : c.textures) {
            subs.push_back(std::make_unique<QelSubMesh>());
            subs.back()->SetTextureName(QelSubMesh::kDiffuse, plat::Utf8ToUtf16(name).value());
            QelMergeSubMeshInfo info;
            info.sub = subs.back().get();
            info.image.Width = info.image.Height = size;
            merged->Infos().push_back(info);
        }
        // Divisor 2 is the low-texture mode of the third case.
        merged->SetTextureDivisor(c.divisor);
        EXPECT_EQ(merged->CalcMergeTexSizeAt(c.tier), c.count) << c.what;
        // A count of 0 means nothing fit, and the log says why.
        if (c.count == 0) {
            EXPECT_EQ(Logged("[QelMergeMeshEntity::_CalcMergeTexSize] Texture Sum Size Over 2048 x 2048 "), 1u);
            continue;
        }
        EXPECT_EQ(merged->GetAtlasWidth(0), c.width) << c.what;
        EXPECT_EQ(merged->GetAtlasHeight(0), c.height) << c.what;
        // The diffuse area is the left half of the atlas width; the half height is the height over
        // two.
        EXPECT_EQ(merged->GetDiffuseWidth(0), c.width / 2) << c.what;
        EXPECT_EQ(merged->GetHalfHeight(0), c.height / 2) << c.what;
        EXPECT_EQ(merged->GetMipLevels(0), c.levels) << c.what;
        // The extra reduction is what the level adds on top of the divisor.
        EXPECT_EQ(merged->GetExtraReduction(), merged->GetReductionLevel() - c.divisor) << c.what;
        if (c.count == 2) {
            // The 33rd info, the last one, falls into atlas 1.
            EXPECT_EQ(merged->Infos().back().atlas, 1u);
            EXPECT_EQ(merged->GetAtlasWidth(1), 512u) << "one 256 x 256 texture";
            EXPECT_EQ(merged->GetAtlasHeight(1), 256u);
        }
        merged->Infos().clear();
    }
}


// A texture of the mesh-texture manager made in memory, each byte of every level `fill`,
// shown by a sub-mesh of its own.
struct Source {
    // The sub-mesh that names the texture, standing in for a part's sub-mesh.
    std::unique_ptr<QelSubMesh> sub;
    // Keeps the texture registered with the manager for as long as the source exists.
    QelRscHandle<QelMeshTxtr> handle;
};


// Adds in-memory textures as sources, so that placement, block copies, naming and reuse of atlases
// can be checked byte by byte.
class PlacementTest : public MergeTest {
protected:
    std::vector<Source> sources;

    void TearDown() override {
        // Sources drop their handles before the base tears down the merged entity and the nodes.
        sources.clear();
        MergeTest::TearDown();
    }
    void AddSource(const std::string& name, uint32_t w, uint32_t h, uint8_t fill, Format format = FMT_DXT5) {
        Source s;
        s.handle = Register(name, w, h, fill, format);
        s.sub = std::make_unique<QelSubMesh>();
        // An empty name if registration failed.
        s.sub->SetDiffuseTex(s.handle ? s.handle->GetName() : MoString());
        QelMergeSubMeshInfo info;
        info.sub = s.sub.get();
        info.image.Width = w;
        info.image.Height = h;
        merged->Infos().push_back(info);
        sources.push_back(std::move(s));
    }
    // A texture of that size, every level filled with one byte, registered by name.
    QelRscHandle<QelMeshTxtr> Register(const std::string& name, uint32_t w, uint32_t h, uint8_t fill,
                                       Format format = FMT_DXT5) {
        Texture* texture = nullptr;
        // A level count of 0 asks for the full mip chain, so the small levels are filled too.
        EXPECT_TRUE(Succeeded(Device().GetDevice()->CreateTexture(w, h, 0, 0, format, POOL_MANAGED, &texture, nullptr)));
        if (!texture) return {};
        for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
            LockedRect r{};
            SurfaceDesc d{};
            texture->GetLevelDesc(level, &d);
            EXPECT_TRUE(Succeeded(texture->LockRect(level, &r, nullptr, 0)));
            // DXT5 stores 4 x 4 pixel blocks, so a level has height / 4 block rows, and at least
            // one for levels under 4 pixels high.
            const uint32_t rows = format == FMT_DXT5 ? std::max(1u, d.Height / 4) : d.Height;
            std::memset(r.pBits, fill, size_t(rows) * r.Pitch);
            texture->UnlockRect(level);
        }
        auto* txtr = new QelMeshTxtr;
        txtr->SetFromTexture(plat::Utf8ToUtf16(name).value(), texture, uint16_t(w), uint16_t(h),
                             uint16_t(texture->GetLevelCount()));
        return textures->AddTexture(txtr);
    }
    // Sets atlas 0's size, a diffuse width of half that width, its mip levels and the reduction,
    // then creates a DXT5 atlas for the caller to release.
    Texture* Atlas(uint16_t width, uint16_t height, uint16_t levels, uint16_t reduction, uint16_t extra) {
        merged->SetAtlasSize(0, width, height);
        merged->SetDiffuseWidth(0, uint16_t(width / 2));
        merged->SetMipLevels(0, levels);
        merged->SetReduction(reduction, extra);
        Texture* atlas = nullptr;
        EXPECT_TRUE(
            Succeeded(Device().GetDevice()->CreateTexture(width, height, levels, 0, FMT_DXT5, POOL_MANAGED, &atlas, nullptr)));
        return atlas;
    }
    std::vector<std::pair<int, int>> Places() const {
        std::vector<std::pair<int, int>> out;
        for (const auto& info : merged->Infos()) out.emplace_back(info.x, info.y);
        return out;
    }
};

TEST_F(PlacementTest, TheWorkedPlacements) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;  // in sorted order
        uint16_t width, height, levels, reduction, extra;
        std::vector<std::pair<int, int>> places;
        uint32_t passes;
    };
    const std::vector<std::pair<uint32_t, uint32_t>> nine(9, {256, 256});
    // At level 3 each 256 texture takes 64 x 64, and the places are those of level 1 divided by 4:
    // (256, 0) becomes (64, 0), (0, 512) becomes (0, 128).
    const Case cases[] = {
        {"nine at level 1", nine, 2048, 1024, 7, 1, 0,
         {{0, 0}, {256, 0}, {0, 256}, {256, 256}, {512, 0}, {768, 0}, {512, 256}, {768, 256}, {0, 512}}, 9},
        {"nine at level 3", nine, 512, 256, 5, 3, 2,
         {{0, 0}, {64, 0}, {0, 64}, {64, 64}, {128, 0}, {192, 0}, {128, 64}, {192, 64}, {0, 128}}, 9},
        {"three 256 and five 128",
         {{256, 256}, {256, 256}, {256, 256}, {128, 128}, {128, 128}, {128, 128}, {128, 128}, {128, 128}},
         1024, 1024, 6, 1, 0,
         {{0, 0}, {256, 0}, {0, 256}, {256, 256}, {384, 256}, {256, 384}, {384, 384}, {0, 512}}, 8},
        {"two 256 and a wide one", {{256, 256}, {256, 256}, {256, 128}}, 1024, 512, 6, 1, 0,
         {{0, 0}, {256, 0}, {0, 256}}, 3},
        {"a square after a tall one goes down", {{256, 256}, {128, 256}, {128, 256}, {128, 128}}, 1024, 512, 6, 1, 0,
         {{0, 0}, {256, 0}, {0, 256}, {384, 0}}, 8},
    };
    for (const Case& c : cases) {
        merged = std::make_unique<QelMergeMeshEntity>(u"m");
        sources.clear();
        for (size_t i = 0; i < c.sizes.size(); ++i)
            AddSource(std::string(c.what) + std::to_string(i) + ".dds", c.sizes[i].first, c.sizes[i].second,
                      uint8_t(i + 1));
        Texture* atlas = Atlas(c.width, c.height, c.levels, c.reduction, c.extra);
        ASSERT_TRUE(merged->_MergeDiffuseTex(atlas, 0)) << c.what;
        EXPECT_EQ(Places(), c.places) << c.what;
        EXPECT_EQ(merged->GetLastPasses(), c.passes) << c.what;
        // The block copy: each cell's first block row at level 0 holds its source's bytes, and
        // the block after the cell's right edge does not.
        LockedRect r{};
        ASSERT_TRUE(Succeeded(atlas->LockRect(0, &r, nullptr, LOCK_READONLY)));
        for (size_t i = 0; i < c.places.size(); ++i) {
            const auto& info = merged->Infos()[i];
            // DXT5 blocks are 4 x 4 pixels of 16 bytes, so a cell starts y / 4 block rows down and
            // x / 4 blocks in; (256, 0) is byte 1024 of row 0.
            const auto* at = static_cast<const uint8_t*>(r.pBits) + size_t(info.y) / 4 * r.Pitch + size_t(info.x) / 4 * 16;
            // The byte width of the cell's first block row: a 256 cell is 64 blocks, 1024 bytes.
            const size_t bytes = size_t(info.w) / 4 * 16;
            // Fill byte i + 1 shows which source landed in the cell.
            EXPECT_EQ(at[0], uint8_t(i + 1)) << c.what << " cell " << i;
            EXPECT_EQ(at[bytes - 1], uint8_t(i + 1)) << c.what << " cell " << i;
        }
        atlas->UnlockRect(0);
        // The atlas made by Atlas is released here, by the test.
        atlas->Release();
    }
}

TEST_F(PlacementTest, SizeChecksAndCellsOutsideTheAtlasFail) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        uint16_t divisor;
        uint16_t width, height;
        bool ok;
        const char* line;
    };
    const Case cases[] = {
        {"1024 x 512", {{1024, 512}}, 1, 1024, 512, false, "Texture Width or Height Over 512"},
        {"512 x 128", {{512, 128}}, 1, 1024, 512, false, "Texture Width / Heigh Ratio 2 Over"},
        {"512 x 256", {{512, 256}}, 1, 2048, 512, true, ""},
        {"512 x 512 in low-texture mode", {{512, 512}}, 2, 2048, 1024, false, "Over 512 or 256(lowTex)"},
        {"32 x 32", {{32, 32}}, 1, 512, 256, false, "Texture Width or Heigh Under 64"},
        {"three tall ones in 512 x 512", {{128, 256}, {128, 256}, {128, 256}}, 1, 512, 512, false, "outside the atlas"},
    };
    for (const Case& c : cases) {
        merged = std::make_unique<QelMergeMeshEntity>(u"m");
        sources.clear();
        for (size_t i = 0; i < c.sizes.size(); ++i)
            AddSource(std::string(c.what) + std::to_string(i) + ".dds", c.sizes[i].first, c.sizes[i].second, 7);
        merged->SetTextureDivisor(c.divisor);
        // Five mip levels, with the divisor as the reduction and no extra.
        Texture* atlas = Atlas(c.width, c.height, 5, c.divisor, 0);
        EXPECT_EQ(merged->_MergeDiffuseTex(atlas, 0), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_GE(Logged(c.line), 1u) << c.what;
        }
        atlas->Release();
    }
}

TEST_F(PlacementTest, DuplicatesShareARectangleAndOtherFormatsAreFiltered) {
    AddSource("same.dds", 256, 256, 3);
    // The second info names the same texture.
    QelMergeSubMeshInfo twin = merged->Infos()[0];
    auto sub = std::make_unique<QelSubMesh>();
    sub->SetDiffuseTex(u"same.dds");
    twin.sub = sub.get();
    merged->Infos().push_back(twin);
    // An uncompressed source beside the DXT5 ones.
    AddSource("plain.dds", 256, 256, 9, FMT_A8R8G8B8);
    Texture* atlas = Atlas(1024, 512, 6, 1, 0);
    ASSERT_TRUE(merged->_MergeDiffuseTex(atlas, 0));
    const auto& infos = merged->Infos();
    EXPECT_EQ(infos[1].duplicate, 1u);
    EXPECT_EQ(infos[1].x, infos[0].x);
    EXPECT_EQ(infos[1].y, infos[0].y);
    EXPECT_EQ(infos[2].placed, 1u) << "placed through the filtered copy";
    // Placed after the 256 body cell; the twin took no room.
    EXPECT_EQ(infos[2].x, 256u);
    atlas->Release();
}


// The bytes of level 0 of a texture, rows packed by its pitch.
std::vector<uint8_t> LevelBytes(Texture* texture, uint32_t* pitch) {
    LockedRect r{};
    SurfaceDesc d{};
    texture->GetLevelDesc(0, &d);
    // A failed lock returns an empty vector and leaves the pitch unset.
    if (Failed(texture->LockRect(0, &r, nullptr, LOCK_READONLY))) return {};
    // Block rows for DXT5, pixel rows otherwise.
    const uint32_t rows = d.Format == FMT_DXT5 ? d.Height / 4 : d.Height;
    std::vector<uint8_t> out(static_cast<uint8_t*>(r.pBits), static_cast<uint8_t*>(r.pBits) + size_t(rows) * r.Pitch);
    *pitch = uint32_t(r.Pitch);
    texture->UnlockRect(0);
    return out;
}

TEST_F(PlacementTest, AtlasesAreNamedByTheirTexturesRegisteredAndSharedByName) {
    AddSource("body.dds", 256, 256, 0x11);
    // The second info wears the same texture.
    QelMergeSubMeshInfo twin = merged->Infos()[0];
    auto twinSub = std::make_unique<QelSubMesh>();
    twinSub->SetDiffuseTex(u"body.dds");
    twin.sub = twinSub.get();
    merged->Infos().push_back(twin);
    AddSource("hair.dds", 128, 128, 0x22);
    // The first source's "_s" map, at its size: copied at half size into the right half.
    AddSource("body_s.dds", 256, 256, 0x33);
    // The _s texture stays registered, but its sub-mesh and info are dropped, so it is reached
    // only through the body's specular name.
    sources.back().sub.reset();
    merged->Infos().pop_back();
    merged->Infos()[0].sub->SetTextureName(QelSubMesh::kSpecular, u"body_s.dds");
    ASSERT_EQ(merged->CalcMergeTexSizeAt(1), 1u);
    ASSERT_EQ(merged->GetAtlasWidth(0), 512u) << "20 blocks: 512 x 512";
    ASSERT_EQ(merged->GetAtlasHeight(0), 512u);
    // A baseline count of atlas-size texture creations, to show that the merge makes exactly one
    // and the reuse makes none.
    const size_t made = CountCalls("CreateTexture(512, 512");

    QelRscHandle<QelMeshTxtr> atlas = merged->_MergeTexture(0);
    ASSERT_TRUE(atlas) << log.Lines();
    EXPECT_EQ(Utf8(atlas->GetName()), "Merge_body_body_hair_") << "a repeated texture once per info";
    EXPECT_EQ(CountCalls("CreateTexture(512, 512"), made + 1);
    EXPECT_TRUE(textures->FindRsc(u"Merge_body_body_hair_")) << "registered under its name";
    ASSERT_EQ(atlas->GetRegions().size(), 3u);
    // Region 2 is the hair: at (0, 256) below the body, 128 x 128.
    EXPECT_EQ(atlas->GetRegions()[2], (std::array<uint16_t, 4>{0, 256, 128, 128}));
    EXPECT_EQ(merged->Infos()[1].duplicate, 1u);
    EXPECT_EQ(merged->GetMapFlags()[0], 1u) << "an _s map was merged";
    EXPECT_EQ(merged->GetMapFlags()[1], 0u);
    // The body's first block at (0, 0); its _s map's at (A/2 + x/2, y/2) = (256, 0).
    uint32_t pitch = 0;
    const std::vector<uint8_t> bytes = LevelBytes(static_cast<Texture*>(atlas->GetTexture()), &pitch);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[(256 / 4) * 16], 0x33) << "the _s map at the atlas's half width";
    // Column 384 lies in the right half past the _s copy; the test expects zero bytes there.
    EXPECT_EQ(bytes[(384 / 4) * 16], 0x00) << "the _r region stays empty";

    // Another character wearing the same parts gets the same texture: nothing is made or
    // copied, the rectangles come from the registered regions.
    auto second = std::make_unique<QelMergeMeshEntity>(u"other");
    // Copies the placed infos and clears their rectangles, so any rectangle that comes back must
    // come from the registered regions.
    second->Infos() = merged->Infos();
    for (auto& info : second->Infos()) info.x = info.y = info.w = info.h = 0, info.placed = 0;
    // Same level and sizes, so the merge name matches the registered atlas.
    second->CalcMergeTexSizeAt(1);
    QelRscHandle<QelMeshTxtr> shared = second->_MergeTexture(0);
    EXPECT_EQ(shared.GetPtr(), atlas.GetPtr());
    EXPECT_EQ(CountCalls("CreateTexture(512, 512"), made + 1);
    EXPECT_EQ(second->Infos()[2].y, 256u);
    EXPECT_EQ(second->Infos()[2].w, 128u);
    // At reduction level 2 (an atlas half as large) the registered rectangles are scaled.
    auto smaller = std::make_unique<QelMergeMeshEntity>(u"smaller");
    smaller->Infos() = second->Infos();
    // Level 2 halves the atlas to 256, and the regions with it: y 256 to 128, and w and h 128 to
    // 64.
    smaller->CalcMergeTexSizeAt(2);
    ASSERT_EQ(smaller->GetAtlasWidth(0), 256u);
    ASSERT_TRUE(smaller->_MergeTexture(0));
    EXPECT_EQ(smaller->Infos()[2].y, 128u);
    EXPECT_EQ(smaller->Infos()[2].w, 64u);
    EXPECT_EQ(smaller->Infos()[2].h, 64u);
}

TEST_F(PlacementTest, AFullDetailMergeTakesOverTheLongestRegisteredPrefix) {
    AddSource("body.dds", 256, 256, 1);
    AddSource("hair.dds", 128, 128, 2);
    // The half-detail twin registered an atlas of the body alone (1024 x 512, one region).
    Texture* texture = nullptr;
    ASSERT_TRUE(Succeeded(Device().GetDevice()->CreateTexture(1024, 512, 1, 0, FMT_DXT5, POOL_MANAGED, &texture, nullptr)));
    auto* registered = new QelMeshTxtr;
    // Named as a merge of the body alone, a prefix of the name this entity's body and hair would
    // give.
    registered->SetFromTexture(u"Merge_body_", texture, 1024, 512, 1);
    registered->AddRegion(0, 0, 256, 256);
    QelRscHandle<QelMeshTxtr> kept = textures->AddTexture(registered);
    merged->SetDetailLevel(1);
    merged->CalcMergeTexSizeAt(1);
    QelRscHandle<QelMeshTxtr> atlas = merged->_MergeTexture(0);
    ASSERT_EQ(atlas.GetPtr(), kept.GetPtr());
    // Only the body's info is reused; the hair, cut from the name, is not.
    EXPECT_EQ(merged->GetReuseFlag(0), 1u);
    EXPECT_EQ(merged->Infos()[0].reused, 1u);
    EXPECT_EQ(merged->Infos()[1].reused, 0u) << "the hair was cut from the name";
    EXPECT_EQ(merged->GetAtlasWidth(0), 1024u) << "the registered atlas's size";
    EXPECT_EQ(merged->Infos()[0].w, 256u);
}

TEST_F(PlacementTest, AFailedCopyReleasesTheAtlasAndRegistersNothing) {
    AddSource("body.dds", 256, 256, 1);
    merged->CalcMergeTexSizeAt(1);
    // The next LockRect fails, and the source copy reports it.
    Backend()->QueueCallResult("LockRect", ERR_INVALIDCALL);
    EXPECT_FALSE(merged->_MergeTexture(0));
    EXPECT_EQ(Logged("[QelMergeMeshEntity::_CopySurfaceDXT5Impl] lpSrcTex LockRect failed"), 1u);
    // A failed copy registers nothing under the merge name.
    EXPECT_FALSE(textures->FindRsc(u"Merge_body_"));
    // Without infos there is nothing to merge.
    QelMergeMeshEntity empty(u"empty");
    EXPECT_FALSE(empty._MergeTexture(0));
    EXPECT_FALSE(empty._CreateSimpleTexture(0, MoString()));
}

TEST_F(PlacementTest, TheSimpleTextureIsTheSourceBesideWhite) {
    AddSource("skin.dds", 256, 256, 0x40, FMT_A8R8G8B8);
    AddSource("other.dds", 128, 128, 0x50, FMT_A8R8G8B8);
    // An empty name picks the first info's texture.
    QelRscHandle<QelMeshTxtr> simple = merged->_CreateSimpleTexture(0, MoString());
    ASSERT_TRUE(simple) << log.Lines();
    // The name is "SimpleMerge_" plus the full texture name, with the extension kept.
    EXPECT_EQ(Utf8(simple->GetName()), "SimpleMerge_skin.dds");
    // Twice the 256 source's width: the source on the left half, white on the right.
    EXPECT_EQ(merged->GetAtlasWidth(0), 512u);
    EXPECT_EQ(merged->GetAtlasHeight(0), 256u);
    EXPECT_EQ(merged->GetDiffuseWidth(0), 256u);
    for (const auto& info : merged->Infos()) {
        // Every info maps to the whole left half.
        EXPECT_EQ(info.w, 256u);
        EXPECT_EQ(info.h, 256u);
    }
    auto* texture = static_cast<Texture*>(simple->GetTexture());
    SurfaceDesc desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Format, FMT_A8R8G8B8);
    EXPECT_EQ(merged->GetMipLevels(0), texture->GetLevelCount());
    EXPECT_EQ(CountCalls("GenerateMipSubLevels("), 1u);
    uint32_t pitch = 0;
    const std::vector<uint8_t> bytes = LevelBytes(texture, &pitch);
    ASSERT_EQ(bytes.size(), size_t(pitch) * 256);
    for (uint32_t y : {0u, 100u, 255u}) {
        // Four bytes a pixel: byte 40 is column 10 in the source half, and byte 1200 is column 300
        // in the white half.
        EXPECT_EQ(bytes[size_t(y) * pitch + 4 * 10], 0x40) << "the source on the left, row " << y;
        EXPECT_EQ(bytes[size_t(y) * pitch + 4 * 300], 0xFF) << "white on the right, row " << y;
    }
    // Asked again, the registered one answers; by name, another source.
    EXPECT_EQ(merged->_CreateSimpleTexture(0, MoString()).GetPtr(), simple.GetPtr());
    EXPECT_EQ(CountCalls("GenerateMipSubLevels("), 1u);
    QelRscHandle<QelMeshTxtr> named = merged->_CreateSimpleTexture(0, u"other.dds");
    ASSERT_TRUE(named);
    EXPECT_EQ(Utf8(named->GetName()), "SimpleMerge_other.dds");
    // The 128 source gives a 256-wide texture.
    EXPECT_EQ(merged->GetAtlasWidth(0), 256u);
    EXPECT_FALSE(merged->_CreateSimpleTexture(0, u"missing.dds"));
}


// On the alternate device (textures in the default pool) the sources are read through
// their system-memory copies made from their files, and the atlas and the simple texture are
// filled in system memory and updated into a texture of the default pool, which is what the
// manager registers; a failed update releases both with its line and registers nothing.
TEST_F(PlacementTest, TheAlternateDeviceFillsInSystemMemoryAndUpdatesIntoTheDefaultPool) {
    // Switches the render flags for this test only and restores them on scope exit, so later tests
    // run on the usual device.
    struct ExDevice {
        ExDevice() {
            QelRender::SetD3DExMirror(true);
            QelRender::SetTexturePoolFlags(true, false);
        }
        ~ExDevice() {
            QelRender::SetTexturePoolFlags(false, false);
            QelRender::SetD3DExMirror(false);
        }
    } ex;
    // The sample textures of the archive: "body.dds" 128 x 128, "head.dds" 64 x 64.
    auto fromArchive = [&](const char16_t* name, uint16_t size) {
        Source source;
        source.sub = std::make_unique<QelSubMesh>();
        EXPECT_TRUE(source.sub->SetDiffuseTex(name));
        QelMergeSubMeshInfo info;
        info.sub = source.sub.get();
        info.image.Width = info.image.Height = size;
        merged->Infos().push_back(info);
        sources.push_back(std::move(source));
    };
    fromArchive(u"body.dds", 128);
    ASSERT_TRUE(sources.back().sub->GetTexture(QelSubMesh::kDiffuse));
    merged->CalcMergeTexSizeAt(1);
    const size_t updates = CountCalls("UpdateTexture(");
    QelRscHandle<QelMeshTxtr> atlas = merged->_MergeTexture(0);
    ASSERT_TRUE(atlas) << log.Lines();
    // One update per atlas made.
    EXPECT_EQ(CountCalls("UpdateTexture("), updates + 1);
    ASSERT_TRUE(atlas->GetTexture());
    EXPECT_EQ(atlas->GetTexture()->GetPool(), POOL_DEFAULT);
    EXPECT_EQ(textures->FindRsc(u"Merge_body_").GetPtr(), atlas.GetPtr());

    QelRscHandle<QelMeshTxtr> simple = merged->_CreateSimpleTexture(0, MoString());
    ASSERT_TRUE(simple) << log.Lines();
    EXPECT_EQ(Utf8(simple->GetName()), "SimpleMerge_body.dds");
    EXPECT_EQ(CountCalls("UpdateTexture("), updates + 2);
    ASSERT_TRUE(simple->GetTexture());
    EXPECT_EQ(simple->GetTexture()->GetPool(), POOL_DEFAULT);
    EXPECT_EQ(merged->GetMipLevels(0), simple->GetTexture()->GetLevelCount());

    // Another character's part: the update fails, for the atlas and for the simple texture.
    merged = std::make_unique<QelMergeMeshEntity>(u"other");
    sources.clear();
    fromArchive(u"head.dds", 64);
    merged->CalcMergeTexSizeAt(1);
    // Each queued failure covers one update call, so another is queued before the simple texture.
    Backend()->QueueCallResult("UpdateTexture", ERR_INVALIDCALL);
    EXPECT_FALSE(merged->_MergeTexture(0));
    EXPECT_EQ(Logged("UpdateTexture Failed"), 1u);
    EXPECT_FALSE(textures->FindRsc(u"Merge_head_"));
    Backend()->QueueCallResult("UpdateTexture", ERR_INVALIDCALL);
    EXPECT_FALSE(merged->_CreateSimpleTexture(0, MoString()));
    EXPECT_EQ(Logged("UpdateTexture Failed"), 2u);
    EXPECT_FALSE(textures->FindRsc(u"SimpleMerge_head.dds"));
}

TEST_F(PlacementTest, TheMergeRunsItsStepsAndRefusesWhatItMust) {
    QelMergeMeshEntity orphan(u"orphan");
    // No owner node, so the merge is refused at its first check.
    EXPECT_FALSE(orphan.MergeMesh(0, 0, true, false, false));
    EXPECT_EQ(Logged("[QelMergeMeshEntity::MergeMesh] Error : Invalid Parent Node"), 1u);
    // A root without children collects nothing.
    EXPECT_FALSE(merged->MergeMesh(0, 0, true, false, false));
    EXPECT_EQ(Logged("[QelSceneNode::MergeMeshEntity] Error : _CollectSubMeshInfo Fail"), 1u);

    QelSkeletonInst skeleton;
    std::vector<std::unique_ptr<QelBoneNode>> bones;
    // 200 skeleton bones, enough for every part's id range.
    for (uint16_t id = 0; id < 200; ++id) {
        bones.push_back(std::make_unique<QelBoneNode>(u"b" + plat::Utf8ToUtf16(std::to_string(id)).value()));
        bones.back()->SetBoneIndex(id);
        skeleton.RegisterBone(bones.back().get(), id == 0);
    }
    merged->SetSkeletonInst(&skeleton);
    // Three parts of 63 bones each: a palette, and so a merged sub-mesh, each.
    std::vector<QelRscHandle<QelMeshTxtr>> kept;
    std::vector<QelMeshEntity*> parts;
    // Parts pa, pb and pc over ids 0-62, 63-125 and 126-188. At 63 bones each stands alone, and
    // their textures match Part's diffuse names pa.dds to pc.dds.
    for (int i = 0; i < 3; ++i) {
        const std::string name = std::string("p") + char('a' + i);
        // The handles keep each texture registered for the whole test.
        kept.push_back(Register(name + ".dds", 64, 64, uint8_t(i + 1)));
        parts.push_back(Part(plat::Utf8ToUtf16(name).value(), 1, Range(uint16_t(i * 63), 63), Triangle(1), {{0, 1, 2}}));
    }
    EXPECT_FALSE(merged->MergeMesh(0, 0, false, false, false)) << "three into three does not reduce";
    // The merged sub-meshes are built even though the merge is refused.
    EXPECT_EQ(merged->GetSubMeshCount(), 3u);
    EXPECT_EQ(parts[0]->GetFlag6(), 0u) << "a refused merge marks no part";
    EXPECT_FALSE(merged->MergeMesh(5, 0, true, false, false));
    EXPECT_EQ(Logged("[QelSceneNode::MergeMeshEntity] Error : 100%% != 50%% SubMeshCount"), 1u);
    ASSERT_TRUE(merged->MergeMesh(3, 0, true, true, false)) << log.Lines();
    EXPECT_EQ(merged->GetSubMeshCount(), 3u);
    for (QelMeshEntity* part : parts) EXPECT_EQ(part->GetFlag6(), 1u);
    float skin[3], hair[3];
    merged->GetSkinColour(skin);
    merged->GetHairColour(hair);
    EXPECT_EQ(skin[0], 0.5f);
    EXPECT_EQ(hair[2], 0.5f);
    // The atlas is named after the three textures in collection order.
    EXPECT_EQ(Utf8(merged->GetSubMesh(0)->GetTextureName(QelSubMesh::kDiffuse)), "Merge_pa_pb_pc_");
    // With the simple flag: one texture, the first info's, beside white.
    ASSERT_TRUE(merged->MergeMesh(0, 0, true, false, true));
    EXPECT_EQ(Utf8(merged->GetSubMesh(0)->GetTextureName(QelSubMesh::kDiffuse)), "SimpleMerge_pa.dds");
    // Twice the 64 source: the first info's texture beside white.
    EXPECT_EQ(merged->GetAtlasWidth(0), 128u);
    // Its sub-meshes show another simple texture on request.
    kept.push_back(Register("dye.dds", 64, 64, 9));
    merged->ReplaceSimpleTexture(u"dye.dds");
    EXPECT_EQ(Utf8(merged->GetSubMesh(2)->GetTextureName(QelSubMesh::kDiffuse)), "SimpleMerge_dye.dds");

    // Without the node's skeleton there are no bone maps.
    merged->SetSkeletonInst(nullptr);
    EXPECT_FALSE(merged->MergeMesh(0, 0, true, false, false));
    EXPECT_EQ(Logged("[QelMergeMeshEntity::_MergeBone] m_pSkeletonInst == NULL"), 1u);
}

TEST_F(PlacementTest, PartsSharingAPaletteMergeIntoFewerSubMeshes) {
    QelSkeletonInst skeleton;
    std::vector<std::unique_ptr<QelBoneNode>> bones;
    for (uint16_t id = 0; id < 130; ++id) {
        bones.push_back(std::make_unique<QelBoneNode>(u"b" + plat::Utf8ToUtf16(std::to_string(id)).value()));
        bones.back()->SetBoneIndex(id);
        skeleton.RegisterBone(bones.back().get(), id == 0);
    }
    merged->SetSkeletonInst(&skeleton);
    // a and b keep both textures registered while the merge looks them up by name.
    QelRscHandle<QelMeshTxtr> a = Register("pa.dds", 64, 64, 1), b = Register("pb.dds", 64, 64, 2);
    // Two sub-meshes of one part and a part of its own: three infos, two palettes.
    Part(u"pa", 1, Range(0, 63), Triangle(1), {{0, 1, 2}, {0, 2, 1}});
    // pa's two sub-meshes share its palette and become one merged sub-mesh; pb's 63 bones give a
    // palette of its own, for two in all.
    Part(u"pb", 1, Range(63, 63), Triangle(1), {{0, 1, 2}});
    EXPECT_FALSE(merged->HasBoneLinks()) << "nothing merged yet";
    ASSERT_TRUE(merged->MergeMesh(0, 0, false, false, false)) << log.Lines();
    EXPECT_EQ(merged->Infos().size(), 3u);
    EXPECT_EQ(merged->GetSubMeshCount(), 2u);
    // Without mesh data of its own the entity still says its pieces are skinned, so the
    // queue draws them with the skinning shader of their link group and hands it the palette.
    EXPECT_TRUE(merged->HasBoneLinks());
    merged->SetSkeletonInst(nullptr);
}

// A seeded table of hostile parts run through the picks and the merge: blend indices past
// the part's bone list and the palette, bone lists of one to 70 ids with repeats and ids past
// the skeleton, index values past the vertices, and textures too small, too large or too
// narrow. Every pick answers without reading past its data, and every merge either succeeds
// or is refused with a line.
TEST_F(PlacementTest, HostilePartsThroughPickAndMerge) {
    QelSkeletonInst skeleton;
    std::vector<std::unique_ptr<QelBoneNode>> bones;
    for (uint16_t id = 0; id < 200; ++id) {
        bones.push_back(std::make_unique<QelBoneNode>(u"b" + plat::Utf8ToUtf16(std::to_string(id)).value()));
        bones.back()->SetBoneIndex(id);
        skeleton.RegisterBone(bones.back().get(), id == 0);
    }
    // Sizes include ones the size checks refuse: 32 is under 64, 1024 x 512 is over 512, and 512 x
    // 128 passes the ratio of 2.
    const std::pair<uint32_t, uint32_t> sizes[] = {{32, 32},   {64, 64},   {128, 128}, {256, 256},
                                                   {512, 512}, {1024, 512}, {512, 128}, {128, 512}};
    // Counts on both sides of 62, plus 70 as in the oversized palette case.
    const uint16_t boneCounts[] = {1, 8, 62, 63, 70};
    // A fixed seed makes the table the same on each run, so the checks that both outcomes occur
    // hold every time.
    std::mt19937 random(7405);
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    int mergedRounds = 0, refusedRounds = 0;
    for (int round = 0; round < 24; ++round) {
        const std::string what = "round " + std::to_string(round);
        // A new entity first, so the old one goes before the nodes and mesh data it was built
        // from.
        merged = std::make_unique<QelMergeMeshEntity>(u"m");
        merged->SetOwner(&root);
        merged->SetSkeletonInst(&skeleton);
        root.DeleteAllChildNodes();
        data.clear();
        sources.clear();
        std::vector<QelRscHandle<QelMeshTxtr>> kept;
        std::vector<QelMeshEntity*> parts;
        // One to three parts.
        const uint32_t partCount = 1 + pick(3);
        for (uint32_t p = 0; p < partCount; ++p) {
            const std::string name = "r" + std::to_string(round) + "p" + std::to_string(p);
            const auto [w, h] = sizes[pick(std::size(sizes))];
            kept.push_back(Register(name + ".dds", w, h, uint8_t(p + 1)));
            // Ids up to 260 (the skeleton has 200), repeats allowed.
            std::vector<uint16_t> list(boneCounts[pick(std::size(boneCounts))]);
            // Ids 0 to 260 against a skeleton of 0 to 199, repeats allowed.
            for (uint16_t& id : list) id = uint16_t(pick(261));
            // One to four links, and three to six vertices.
            const uint16_t links = uint16_t(1 + pick(4));
            std::vector<Vert> verts(3 + pick(4));
            for (Vert& v : verts) {
                v.u = float(pick(100)) / 100.0f, v.v = float(pick(100)) / 100.0f;
                for (uint16_t k = 0; k < links; ++k) {
                    // Mostly a bone of the list; sometimes past it, past 64, or far past.
                    const uint16_t hostile[] = {uint16_t(list.size()), 63, 64, 65535};
                    // About one link in four takes a hostile value instead of a valid local index.
                    const uint16_t bone = pick(4) == 0 ? hostile[pick(4)] : uint16_t(pick(uint32_t(list.size())));
                    v.links.push_back({1.0f / links, bone});
                }
            }
            // One to three triangles; about one index in five points up to two past the last
            // vertex.
            std::vector<uint16_t> indices(3 * (1 + pick(3)));
            for (uint16_t& index : indices)
                index = pick(5) == 0 ? uint16_t(verts.size() + pick(3)) : uint16_t(pick(uint32_t(verts.size())));
            parts.push_back(Part(plat::Utf8ToUtf16(name).value(), links, list, verts, {indices}));
        }
        // Picks run on every part before the merge; their results are not checked, only that they
        // return.
        for (QelMeshEntity* part : parts) {
            float distance = 0.0f;
            part->IntersectRayFaces({0.5f, 5.0f, 2.0f}, {0.0f, -1.0f, 0.0f}, &distance);
            Vector3 hit{}, normal{};
            part->IntersectSquareFaces({-1.0f, 1.5f, 1.0f}, {9.0f, 1.5f, 1.0f}, {-1.0f, 1.5f, 3.0f},
                                       {9.0f, 1.5f, 3.0f}, {0.0f, -1.0f, 0.0f}, &hit, &normal, &distance);
        }
        // A refusal must add at least one log line.
        const size_t linesBefore = log.Lines().size();
        if (!merged->MergeMesh(0, 0, true, false, false)) {
            EXPECT_GT(log.Lines().size(), linesBefore) << what << ": a refused merge says why";
            ++refusedRounds;
        } else {
            ++mergedRounds;
            // A merged piece picks too, from its merged buffer.
            float distance = 0.0f;
            merged->IntersectRayFaces({0.5f, 5.0f, 2.0f}, {0.0f, -1.0f, 0.0f}, &distance);
            EXPECT_GT(merged->GetSubMeshCount(), 0u) << what;
        }
    }
    // The table reaches both ends.
    EXPECT_GT(mergedRounds, 0);
    EXPECT_GT(refusedRounds, 0);
    merged->SetSkeletonInst(nullptr);
}

// Two merged entities wear the same atlas, and the manager alone decides when it goes.
TEST_F(PlacementTest, AMergedEntitysDeathLeavesItsAtlasToTheManagerAlone) {
    QelSkeletonInst skeleton;
    std::vector<std::unique_ptr<QelBoneNode>> bones;
    for (uint16_t id = 0; id < 8; ++id) {
        bones.push_back(std::make_unique<QelBoneNode>(u"b" + plat::Utf8ToUtf16(std::to_string(id)).value()));
        bones.back()->SetBoneIndex(id);
        skeleton.RegisterBone(bones.back().get(), id == 0);
    }
    // a and b keep pa.dds and pb.dds held, so they survive the final release.
    QelRscHandle<QelMeshTxtr> a = Register("pa.dds", 64, 64, 1), b = Register("pb.dds", 64, 64, 2);
    Part(u"pa", 1, Range(0, 4), Triangle(1), {{0, 1, 2}});
    Part(u"pb", 1, Range(4, 4), Triangle(1), {{0, 1, 2}});
    // The name both merged entities resolve to.
    const MoString name = u"Merge_pa_pb_";
    auto second = std::make_unique<QelMergeMeshEntity>(u"second");
    second->SetOwner(&root);
    for (QelMergeMeshEntity* m : {merged.get(), second.get()}) {
        m->SetSkeletonInst(&skeleton);
        // Both entities merge the same two parts, so both wear the atlas of that name.
        ASSERT_TRUE(m->MergeMesh(0, 0, true, false, false)) << log.Lines();
    }
    {
        QelRscHandle<QelRsc> atlas = textures->FindRsc(name);
        ASSERT_TRUE(atlas);
        EXPECT_GT(atlas->GetRefCount(), 2) << "the merged entities' sub-meshes hold it";
    }
    // While the second entity wears it, the manager keeps it through a release of the unheld.
    merged.reset();
    // ReleaseAll keeps a texture that is still held elsewhere, here by the second entity's
    // sub-meshes.
    textures->ReleaseAll();
    ASSERT_TRUE(textures->FindRsc(name));
    EXPECT_EQ(Utf8(second->GetSubMesh(0)->GetTextureName(QelSubMesh::kDiffuse)), "Merge_pa_pb_");
    // Its last wearer gone, only the manager's map holds it, as any texture nobody uses: the
    // idle pass (or a release of the unheld) lets it go.
    second.reset();
    {
        QelRscHandle<QelRsc> atlas = textures->FindRsc(name);
        ASSERT_TRUE(atlas);
        EXPECT_EQ(atlas->GetRefCount(), 2) << "this handle and the map, nothing else";
    }
    // Now only the manager's map holds it, so the release drops it.
    textures->ReleaseAll();
    EXPECT_FALSE(textures->FindRsc(name));
    // Still held by the handle a.
    EXPECT_TRUE(textures->FindRsc(u"pa.dds")) << "the parts' textures are still held";
}

}  // namespace
