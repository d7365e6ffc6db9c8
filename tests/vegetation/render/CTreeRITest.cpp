/*
 * Tests how CTreeRI turns a loaded tree model into graphics buffers. Each test builds an SrtTree
 * in memory, writes it to file bytes and loads it, then calls InitGraphics. It then inspects the
 * vertex and index buffers, the draw table and the collected error messages. Load has to run
 * before Init. Tests that loop call vegtest::ResetGlobals on each pass, so errors and global
 * settings from one pass don't reach the next. The recording device comes from RenderTest.
 */
#include "vegetation/render/CTreeRI.h"

#include <cstring>
#include <fstream>

#include "imagefixtures/ImageFixtures.h"
#include "platform/fs/FileSystem.h"
#include "vegetation/coords/CCoordSys.h"
#include "vegetation/core/CSharedHeapBlock.h"
#include "vegetation/render/RenderFixture.h"
#include "vegtool/SrtGenerate.h"

namespace {

using namespace Dendra;
using namespace plat::d3d;
using vegtool::MakeLeafCardLod;
using vegtool::MakeTriangleLod;
using vegtool::SrtTree;

// Helpers shared by the tests. The name given to Load is the one that appears in the reports and
// error messages ("oak.srt", "bad.srt").
class TreeGraphicsTest : public vegtest::RenderTest {
protected:
    // Draw calls default to material 0, so the tree needs at least one material. Otherwise every
    // call is skipped as naming a material the tree does not have, as the last test shows.
    static SrtTree OneMaterialTree() {
        SrtTree t;
        t.materials.resize(1);
        return t;
    }
    static bool Load(CTreeRI& tree, const SrtTree& source, const char* name = "tree.srt") {
        return vegtest::LoadImage(tree, vegtool::WriteSrt(source).bytes, name);
    }
    // The paths are the texture search folders, tried in the order given. The other two arguments
    // are fixed for every test.
    static bool Init(CTreeRI& tree, const CArray<CStrBuf256>& paths) { return tree.InitGraphics(false, paths, nullptr); }
    static bool Init(CTreeRI& tree) {
        CArray<CStrBuf256> none;
        return Init(tree, none);
    }
    // Every draw call one index range in order, all of material 0.
    static void Contiguous(vegtool::SrtTriangleLod& lod, int32_t material = 0) {
        // Draw call counts {3, 6} give starts 0 and 3, so each call's range begins where the
        // previous one ended.
        int32_t start = 0;
        for (auto& dc : lod.drawCalls) {
            dc.material = material;
            dc.start = start;
            start += dc.count;
        }
    }
    template <class V>
    static std::vector<V> Vertices(const CTreeRI& tree, CCore::EGeometryKind kind) {
        // A null vertex buffer yields an empty vector. V must match the kind's vertex size (56, 52
        // or 60 bytes), or the division splits the raw bytes at the wrong places.
        const auto* vb = tree.GeometryBuffer(kind).DirectX9().m_pVertexBuffer;
        std::vector<V> out(vb ? vb->Length() / sizeof(V) : 0);
        if (vb) std::memcpy(out.data(), vb->Bytes(), out.size() * sizeof(V));
        return out;
    }
};

// One vertex kind's expected stride and declaration elements.
struct FormatCase {
    CCore::EGeometryKind kind;
    uint32_t bytes;
    std::vector<VertexElement> elements;
};

TEST_F(TreeGraphicsTest, EachKindHasItsVertexDeclaration) {
    // Every element is on stream 0 with the default method.
    const auto T = [](uint16_t offset, uint8_t type, uint8_t usage, uint8_t index) {
        return VertexElement{0, offset, type, DECLMETHOD_DEFAULT, usage, index};
    };
    // The branch layout is float3 at 0 (12 bytes), float4 at 12 and 28 (16 each), and ubyte4 at
    // 44, 48 and 52. It ends at 56, which is the stride. Fronds share it.
    const std::vector<VertexElement> branches = {
        T(0, DECLTYPE_FLOAT3, DECLUSAGE_POSITION, 0), T(12, DECLTYPE_FLOAT4, DECLUSAGE_TEXCOORD, 0),
        T(28, DECLTYPE_FLOAT4, DECLUSAGE_TEXCOORD, 1), T(44, DECLTYPE_UBYTE4, DECLUSAGE_TEXCOORD, 2),
        T(48, DECLTYPE_UBYTE4, DECLUSAGE_TEXCOORD, 3), T(52, DECLTYPE_UBYTE4, DECLUSAGE_TEXCOORD, 4)};
    // Leaf meshes: float4 at 0 and 16, ubyte4 at 32, 36 and 40, float2 at 44, giving 52 bytes.
    // Leaf cards: float4 at 0, ubyte4 at 16, 20 and 24, float4 at 28 and 44, giving 60 bytes.
    const FormatCase cases[] = {
        {CCore::BRANCHES, 56, branches},
        {CCore::FRONDS, 56, branches},
        {CCore::LEAF_MESHES, 52,
         {T(0, DECLTYPE_FLOAT4, DECLUSAGE_POSITION, 0), T(16, DECLTYPE_FLOAT4, DECLUSAGE_TEXCOORD, 0),
          T(32, DECLTYPE_UBYTE4, DECLUSAGE_TEXCOORD, 1), T(36, DECLTYPE_UBYTE4, DECLUSAGE_TEXCOORD, 2),
          T(40, DECLTYPE_UBYTE4, DECLUSAGE_TEXCOORD, 3), T(44, DECLTYPE_FLOAT2, DECLUSAGE_TEXCOORD, 4)}},
        {CCore::LEAF_CARDS, 60,
         {T(0, DECLTYPE_FLOAT4, DECLUSAGE_POSITION, 0), T(16, DECLTYPE_UBYTE4, DECLUSAGE_TEXCOORD, 0),
          T(20, DECLTYPE_UBYTE4, DECLUSAGE_TEXCOORD, 1), T(24, DECLTYPE_UBYTE4, DECLUSAGE_TEXCOORD, 2),
          T(28, DECLTYPE_FLOAT4, DECLUSAGE_TEXCOORD, 3), T(44, DECLTYPE_FLOAT4, DECLUSAGE_TEXCOORD, 4)}},
    };
    for (const FormatCase& c : cases) {
        CGeometryBufferRI buffer;
        ASSERT_TRUE(buffer.SetFormat(CTreeRI::VertexFormat(c.kind))) << c.kind;
        EXPECT_EQ(buffer.VertexSize(), c.bytes);
        EXPECT_EQ(buffer.DirectX9().m_pVertexDecl->Elements(), c.elements) << c.kind;
    }
}

// All LODs of a kind share one buffer. 30000 + 35535 = 65535 vertices still fit 16-bit indices,
// but 30000 + 35536 = 65536 needs 32-bit ones.
TEST_F(TreeGraphicsTest, IndicesAre16BitUpTo65535VerticesOfAKind) {
    for (int32_t second : {35535, 35536}) {
        // Clears the first pass's errors so that Errors().front() reports this pass.
        vegtest::ResetGlobals();
        SrtTree t = OneMaterialTree();
        t.lods[0].push_back(MakeTriangleLod(1, 30000, {6}, false, false, true, true, 1));
        t.lods[0].push_back(MakeTriangleLod(2, second, {6}, false, false, true, true, 1));
        for (auto& lod : t.lods[0]) Contiguous(lod);
        CTreeRI tree;
        ASSERT_TRUE(Load(tree, t));
        ASSERT_TRUE(Init(tree)) << Errors().front();
        const CGeometryBufferRI& b = tree.GeometryBuffer(CCore::BRANCHES);
        // The expected index width, computed from the same total as NumVertices.
        const bool wide = 30000 + second > 65535;
        EXPECT_EQ(b.IndexSize(), wide ? 4u : 2u) << second;
        EXPECT_EQ(b.DirectX9().m_pIndexBuffer->IndexFormat(), wide ? FMT_INDEX32 : FMT_INDEX16);
        EXPECT_EQ(b.NumVertices(), uint32_t(30000 + second));
        // Two LODs of one six-index draw call each.
        EXPECT_EQ(b.NumIndices(), 12u);
        // The second LOD's draws start after the first LOD's indices and vertices.
        const CDrawTable& table = tree.DrawTable(CCore::BRANCHES);
        // Record(material, LOD): material 0 in LOD 1 starts after LOD 0's 6 indices.
        EXPECT_EQ(table.Record(0, 1).m_nStart, 6);
        // The record's lowest vertex is shifted by the 30000 vertices of LOD 0.
        EXPECT_EQ(table.Record(0, 1).m_nLowestVertex, 30000 + t.lods[0][1].drawCalls[0].extra0);
        // The second LOD's indices carry the first LOD's vertex count.
        std::vector<uint32_t> indices(12);
        // Each index is read at the buffer's width, so both passes compare plain values.
        const uint8_t* bytes = b.DirectX9().m_pIndexBuffer->Bytes();
        for (int i = 0; i < 12; ++i)
            indices[size_t(i)] = wide ? reinterpret_cast<const uint32_t*>(bytes)[i] : reinterpret_cast<const uint16_t*>(bytes)[i];
        EXPECT_EQ(indices[0], t.lods[0][0].indices[0]);
        // LOD 1's index 0 becomes 30000. It stays under 65536 in the narrow pass only because the
        // total is at most 65535.
        EXPECT_EQ(indices[6], 30000 + t.lods[0][1].indices[0]);
        // Init must release every shared heap block it locked while packing.
        for (int h = 0; h < CSharedHeapBlock::NUM_BLOCKS; ++h) EXPECT_FALSE(CSharedHeapBlock::Get(h)->IsLocked());
    }
}

// Material 1 is never drawn, and material 0 is drawn only in LOD 0.
TEST_F(TreeGraphicsTest, MaterialsUsedInSomeLodsOnlyFillTheirRecords) {
    SrtTree t;
    t.materials.resize(3);
    t.lods[0].push_back(MakeTriangleLod(1, 20, {3, 6}, true, false, true, true, 1));
    t.lods[0].push_back(MakeTriangleLod(2, 10, {3}, true, false, true, true, 1));
    Contiguous(t.lods[0][0]);
    Contiguous(t.lods[0][1]);
    t.lods[0][0].drawCalls[0].material = 2;
    t.lods[0][0].drawCalls[1].material = 0;
    t.lods[0][1].drawCalls[0].material = 2;
    CTreeRI tree;
    ASSERT_TRUE(Load(tree, t));
    ASSERT_TRUE(Init(tree));
    const CDrawTable& table = tree.DrawTable(CCore::BRANCHES);
    EXPECT_EQ(table.NumLods(), 2);
    EXPECT_EQ(table.MaterialSlots(), 3);
    // 20 bytes for each of the 2 x 3 records, plus 2 + 1 + 4 x 3 bytes: 135 in all.
    EXPECT_EQ(table.AllocationBytes(), 20u * 2 * 3 + 2 + 1 + 4 * 3);
    // The materials in use are listed in ascending order and leave out the unused material 1.
    EXPECT_EQ(std::vector<int32_t>(table.MaterialsInUse(), table.MaterialsInUse() + table.NumMaterialsInUse()),
              (std::vector<int32_t>{0, 2}));
    // A material not drawn in a LOD keeps -1 in that record.
    EXPECT_EQ(table.Record(0, 1).m_nMaterial, -1);
    EXPECT_EQ(table.Record(1, 0).m_nMaterial, -1);
    EXPECT_EQ(table.Record(2, 1).m_nMaterial, 2);
    // LOD 1's indices follow LOD 0's 3 + 6 = 9.
    EXPECT_EQ(table.Record(2, 1).m_nStart, 9);
    // Material 0 was LOD 0's second draw call, covering indices 3 to 8.
    EXPECT_EQ(table.Record(0, 0).m_nStart, 3);
    EXPECT_EQ(table.Record(0, 0).m_nCount, 6);
    // Only LODs 0 and 1 exist, so -1 and 2 are out of range.
    EXPECT_FALSE(table.LodHasGeometry(-1));
    EXPECT_TRUE(table.LodHasGeometry(0));
    EXPECT_TRUE(table.LodHasGeometry(1));
    EXPECT_FALSE(table.LodHasGeometry(2));
}

TEST_F(TreeGraphicsTest, AbsentValuesPackAsZeros) {
    SrtTree t = OneMaterialTree();
    t.hasWind = false;
    t.hasTangents = false;
    // A frond LOD without wind data has no frond values; a leaf-mesh LOD without wind data.
    t.lods[1].push_back(MakeTriangleLod(3, 4, {3}, false, true, false, false, 1));
    t.lods[2].push_back(MakeTriangleLod(4, 4, {3}, false, false, false, false, 1));
    Contiguous(t.lods[1][0]);
    Contiguous(t.lods[2][0]);
    CTreeRI tree;
    ASSERT_TRUE(Load(tree, t)) << ::testing::PrintToString(Errors());
    // The values as the model holds them, before the graphics let the geometry go.
    const CCore::SIndexedTriangles frond = tree.GetGeometry().m_pFronds[0];
    std::vector<float> frondPositions(frond.m_pPositions, frond.m_pPositions + 12);
    std::vector<float> frondTex(frond.m_pTexCoords, frond.m_pTexCoords + 8);
    const CCore::SIndexedTriangles mesh = tree.GetGeometry().m_pLeafMeshes[0];
    std::vector<uint8_t> meshNormals(mesh.m_pNormals, mesh.m_pNormals + 12);
    std::vector<uint8_t> meshBytes(mesh.m_pVertexBytes, mesh.m_pVertexBytes + 4);
    ASSERT_TRUE(Init(tree)) << ::testing::PrintToString(Errors());

    // Mirrors the branch and frond declaration: 12 + 16 + 16 + 4 + 4 + 4 = 56 bytes.
    struct Branch {
        float pos[3], layer0[4], layer1[4];
        uint8_t layer2[4], layer3[4], layer4[4];
    };
    const auto fronds = Vertices<Branch>(tree, CCore::FRONDS);
    ASSERT_EQ(fronds.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(std::vector<float>(fronds[i].pos, fronds[i].pos + 3),
                  std::vector<float>(frondPositions.begin() + 3 * i, frondPositions.begin() + 3 * i + 3));
        // No secondary position in the file when there is no wind: the position again, then 0.
        EXPECT_EQ(fronds[i].layer0[3], 0.0f);
        // The texcoord's first component lands in layer 1.
        EXPECT_EQ(fronds[i].layer1[0], frondTex[2 * i]);
        EXPECT_EQ(fronds[i].layer1[2], 0.0f);
        EXPECT_EQ(fronds[i].layer1[3], 0.0f);
        EXPECT_EQ(std::vector<uint8_t>(fronds[i].layer4, fronds[i].layer4 + 4), std::vector<uint8_t>(4, 0));
    }
    // Mirrors the leaf-mesh declaration: 16 + 16 + 12 + 8 = 52 bytes.
    struct Mesh {
        float pos[4], layer0[4];
        uint8_t layer1[4], layer2[4], layer3[4];
        float layer4[2];
    };
    const auto meshes = Vertices<Mesh>(tree, CCore::LEAF_MESHES);
    ASSERT_EQ(meshes.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(meshes[i].pos[3], 0.0f);
        EXPECT_EQ(meshes[i].layer0[3], 0.0f);
        // The three normal bytes come first in layer 1, and the vertex byte goes in its fourth
        // slot.
        EXPECT_EQ(std::vector<uint8_t>(meshes[i].layer1, meshes[i].layer1 + 3),
                  std::vector<uint8_t>(meshNormals.begin() + 3 * i, meshNormals.begin() + 3 * i + 3));
        EXPECT_EQ(meshes[i].layer1[3], meshBytes[i]);
        EXPECT_EQ(meshes[i].layer2[3], 0);
        EXPECT_EQ(std::vector<uint8_t>(meshes[i].layer3, meshes[i].layer3 + 4), std::vector<uint8_t>(4, 0));
    }
}

TEST_F(TreeGraphicsTest, WindScalarsAndLeafCardCornersFollowTheCoordinateSystem) {
    // System 0 is the baseline. System 3 swaps the corner offsets' two components.
    for (int sys : {0, 3}) {
        vegtest::ResetGlobals();
        // The global system and the tree's own coordSys are set to the same value on each pass.
        CCoordSys::SetCoordSys(sys);
        SrtTree t = OneMaterialTree();
        t.coordSys = uint32_t(sys);
        t.leafCards.push_back(MakeLeafCardLod(5, {2}, true, true, 1));
        t.leafCards[0].drawCalls[0].material = 0;
        // Card 0: size 2 x 4, scales 0.5 and 0.25, pivot (0.25, -0.5); fifth wind byte 127.
        t.leafCards[0].pairs[0] = {2, 4, 1, 1};
        t.leafCards[0].pairs[1] = {0.5f, 0.25f, 1, 1};
        t.leafCards[0].pairs[2] = {0.25f, -0.5f, 0, 0};
        t.leafCards[0].windData[4] = 127;
        // This byte belongs to the second card and is read back at v[4], that card's first corner.
        t.leafCards[0].windData[9] = 255;
        CTreeRI tree;
        ASSERT_TRUE(Load(tree, t));
        ASSERT_TRUE(Init(tree));
        struct Card {
            float pos[4];
            uint8_t layer0[4], layer1[4], layer2[4];
            float layer3[4], layer4[4];
        };
        const auto v = Vertices<Card>(tree, CCore::LEAF_CARDS);
        // 2 cards of 4 corners each.
        ASSERT_EQ(v.size(), 8u);
        EXPECT_EQ(v[0].pos[3], 0.0f);
        EXPECT_FLOAT_EQ(v[4].pos[3], 10.0f);  // byte 255: (255 x 2 / 255 - 1) x 10
        // Corner 0 is (-0.5, 0.5): dx = -0.75, dy = 1.0.
        const float ox = -0.75f * 2 * 0.5f, oy = 1.0f * 0.5f * 4;
        EXPECT_FLOAT_EQ(v[0].layer3[0], sys == 3 ? oy : ox) << sys;
        EXPECT_FLOAT_EQ(v[0].layer3[1], sys == 3 ? ox : oy) << sys;
        // Card 0's scales give 0.25 / 0.5 = 0.5.
        EXPECT_FLOAT_EQ(v[0].layer3[2], 0.5f);  // s1 / s0
        EXPECT_FLOAT_EQ(v[4].layer3[2], 1.0f);  // equal scales
        // The radius: the farthest corner from the pivot, (0.5 x 2 - 0.5, -0.5 x 4 + 2) and so on.
        EXPECT_FLOAT_EQ(v[0].layer4[3], std::sqrt(1.5f * 1.5f + 4.0f * 4.0f));
        // Six indices per card, b, b+1, b+2, b, b+2, b+3; the record's lowest vertex is 0.
        const auto* ib = reinterpret_cast<const uint16_t*>(tree.GeometryBuffer(CCore::LEAF_CARDS).DirectX9().m_pIndexBuffer->Bytes());
        // Card base b steps by 4, so card 1's indices are 4, 5, 6, 4, 6, 7.
        EXPECT_EQ(std::vector<uint16_t>(ib, ib + 12), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
        const SDrawRecord& r = tree.DrawTable(CCore::LEAF_CARDS).Record(0, 0);
        EXPECT_EQ(r.m_nCount, 12);
        EXPECT_EQ(r.m_nNumVertices, 8);
    }
}

TEST_F(TreeGraphicsTest, TexturesAreSearchedInThePathsInOrder) {
    // Both folders exist, but only the second gets bark.tga, so the first lookup must miss.
    plat::CreateDirectories(u"vegetation_tree_tests\\first\\");
    plat::CreateDirectories(u"vegetation_tree_tests\\second\\");
    RgbaImage image;
    image.Resize(2, 2);
    const auto tga = fixtures::MakeTga32(image);
    std::ofstream("vegetation_tree_tests/second/bark.tga", std::ios::binary)
        .write(reinterpret_cast<const char*>(tga.data()), tga.size());
    SrtTree t = OneMaterialTree();
    t.materials.resize(2);
    // Only the file name from this path is looked up in each search folder, as the expected report
    // shows.
    t.materials[1].layers[0] = "c:\\art\\trees\\bark.tga";
    t.lods[0].push_back(MakeTriangleLod(1, 4, {3}, false, false, true, true, 1));
    // Assigns the draw call to material 1 so that the textured material is drawn.
    Contiguous(t.lods[0][0], 1);
    CTreeRI tree;
    ASSERT_TRUE(Load(tree, t, "oak.srt"));
    CArray<CStrBuf256> paths;
    paths.push_back(CStrBuf256("vegetation_tree_tests/first/"));
    paths.push_back(CStrBuf256("vegetation_tree_tests/second/"));
    testing::internal::CaptureStdout();
    const bool ok = Init(tree, paths);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    // The report names the tree, then the material and layer, and then the path that was found.
    EXPECT_EQ(out, "[oak.srt]\n  [material 1, tex layer 0] - [vegetation_tree_tests/second/bark.tga]\n");
    const SMaterialRenderState& state = tree.MaterialStates()[1];
    EXPECT_EQ(state.m_sInfo.m_astrTextureLayers[0], "vegetation_tree_tests/second/bark.tga");
    EXPECT_TRUE(state.m_acTextures[0].IsValid());
    // The miss in the first folder is reported as an error even though Init succeeds.
    EXPECT_EQ(Errors(), std::vector<std::string>{"Failed to load texture [vegetation_tree_tests/first/bark.tga]\n"});

    // Without the file (and no tree holding it in the cache) the tree fails as a whole, with
    // the general message last.
    tree.~CTreeRI();
    new (&tree) CTreeRI();
    std::remove("vegetation_tree_tests/second/bark.tga");
    vegtest::ResetGlobals();
    CTreeRI missing;
    ASSERT_TRUE(Load(missing, t, "oak.srt"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Init(missing, paths));
    // The report is captured only to keep it off the console.
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(missing.IsGraphicsInitialized());
    EXPECT_EQ(Errors().front(), "CTreeRI::InitGraphics, failed to initialize material and/or geometry");
    // The geometry still built.
    EXPECT_TRUE(missing.GeometryBuffer(CCore::BRANCHES).HasVertexBuffer());
}

TEST_F(TreeGraphicsTest, ASecondInitAndAMissingGeometryAreReported) {
    SrtTree t = OneMaterialTree();
    t.lods[0].push_back(MakeTriangleLod(1, 4, {3}, false, false, true, true, 1));
    Contiguous(t.lods[0][0]);
    CTreeRI tree;
    ASSERT_TRUE(Load(tree, t));
    ASSERT_TRUE(Init(tree));
    // Kept so the test can check that the second Init does not rebuild the buffer.
    const auto* vb = tree.GeometryBuffer(CCore::BRANCHES).DirectX9().m_pVertexBuffer;
    // A repeated Init still returns true, but records an error.
    EXPECT_TRUE(Init(tree));
    EXPECT_EQ(Errors(), std::vector<std::string>{"CTreeRI::InitGraphics called redundantly"});
    EXPECT_EQ(tree.GeometryBuffer(CCore::BRANCHES).DirectX9().m_pVertexBuffer, vb);
    // The model's file image is gone, the billboard images kept.
    EXPECT_FALSE(tree.OwnsFileImage());

    vegtest::ResetGlobals();
    CTreeRI empty;
    // A tree that was never loaded has no geometry, so Init fails.
    EXPECT_FALSE(Init(empty));
    EXPECT_EQ(Errors(), std::vector<std::string>{
                            "CTreeRI::InitGraphics, no geometry present (CCore::DeleteGeometry called too early?"});
}

TEST_F(TreeGraphicsTest, DrawCallsOutsideTheirTreeAreSkipped) {
    SrtTree t = OneMaterialTree();
    t.lods[0].push_back(MakeTriangleLod(1, 6, {3, 3, 3}, false, false, true, true, 1));
    Contiguous(t.lods[0][0]);
    t.lods[0][0].drawCalls[0].material = 4;  // the tree has one material
    // Index 5 falls in draw call 1, the range 3 to 5.
    t.lods[0][0].indices[5] = 6;             // one past the LOD's vertices
    t.leafCards.push_back(MakeLeafCardLod(2, {2, 1}, true, true, 1));
    t.leafCards[0].drawCalls[0].material = 0;
    t.leafCards[0].drawCalls[1].material = 0;
    t.leafCards[0].drawCalls[1].start = 3;  // the LOD has three cards
    CTreeRI tree;
    ASSERT_TRUE(Load(tree, t, "bad.srt")) << ::testing::PrintToString(Errors());
    EXPECT_TRUE(Init(tree)) << ::testing::PrintToString(Errors());
    // Leaf-card problems are reported before branch problems, and branch draw call 1 before draw
    // call 0.
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "CTreeRI::InitGraphics, [bad.srt] leaf cards LOD 0 draw call 1 runs past the LOD's cards; "
                            "skipped",
                            "CTreeRI::InitGraphics, [bad.srt] branches LOD 0 draw call 1 names a vertex the LOD does "
                            "not have; skipped",
                            "CTreeRI::InitGraphics, [bad.srt] branches LOD 0 draw call 0 names a material the tree "
                            "does not have; skipped"}));
    // Only the third draw call's indices went in, recorded from where they landed.
    const CGeometryBufferRI& b = tree.GeometryBuffer(CCore::BRANCHES);
    // Of three 3-index calls, only the third survives.
    EXPECT_EQ(b.NumIndices(), 3u);
    // Start 0: skipped calls leave no indices before it.
    EXPECT_EQ(tree.DrawTable(CCore::BRANCHES).Record(0, 0).m_nStart, 0);
    EXPECT_EQ(tree.DrawTable(CCore::BRANCHES).Record(0, 0).m_nCount, 3);
    // The first leaf-card call's 2 cards give 12 indices. The second call was dropped.
    EXPECT_EQ(tree.DrawTable(CCore::LEAF_CARDS).Record(0, 0).m_nCount, 12);
}

}  // namespace
