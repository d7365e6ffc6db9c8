// The file format's sizes and offsets, held as fixed numbers so that the fixture writer and the
// parser cannot share a mistake; and one file written byte by byte without the writer.
#include <gtest/gtest.h>

#include "common/io/ByteWriter.h"
#include "vegetation/VegetationTest.h"
#include "vegtool/SrtGenerate.h"

namespace {

using Dendra::CCore;
using vegtest::VegetationTest;

// Section sizes in bytes. The prefix ends with the collision count. A collision object is seven
// floats and a 256-byte name (284). A material is five 256-byte layer names, 26 floats, two 32-bit
// words and a 256-byte name (1648).
constexpr size_t kPrefix = 84, kCollision = 284, kWind = 152, kMaterial = 1648;
// A triangle LOD entry is four 32-bit fields, cut to the vertex count alone when that count is
// zero; a leaf-card entry is two.
constexpr size_t kTriangleEntry = 16, kEmptyTriangleEntry = 4, kCardEntry = 8;
// Vertical billboards hold four fields and the image count. The horizontal billboard holds two
// words, 8 texture floats and 12 corner floats (88). Five block counts follow.
constexpr size_t kVerticalBillboards = 20, kHorizontalBillboard = 88, kBlockCounts = 20;

TEST(SrtGolden, WriterLaysOutTheFormat) {
    vegtool::SrtGenerateOptions o;  // 2 collision objects, wind, 2 materials
    const vegtool::SrtTree t = vegtool::GenerateTree(o);
    const vegtool::SrtImage image = vegtool::WriteSrt(t);
    // The collision count is the prefix's last four bytes.
    size_t at = kPrefix - 4;
    EXPECT_EQ(image.Offset("collision-count"), at);
    // The default tree has two LODs of each triangle kind, with the second leaf-mesh LOD empty,
    // and two leaf-card LODs. Each step adds a count and its entries.
    at = kPrefix + 2 * kCollision + kWind;
    EXPECT_EQ(image.Offset("material-count"), at);
    at += 4 + 2 * kMaterial;
    EXPECT_EQ(image.Offset("branch-lod-count"), at);
    EXPECT_EQ(image.Offset("branch-lod1-vertices"), at + 4 + kTriangleEntry);
    at += 4 + 2 * kTriangleEntry;
    EXPECT_EQ(image.Offset("frond-lod-count"), at);
    at += 4 + 2 * kTriangleEntry;
    EXPECT_EQ(image.Offset("leaf-mesh-lod-count"), at);
    ASSERT_EQ(t.lods[2][1].vertices, 0);
    at += 4 + kTriangleEntry + kEmptyTriangleEntry;
    EXPECT_EQ(image.Offset("leaf-card-lod-count"), at);
    EXPECT_EQ(image.Offset("leaf-card-lod1-draw-calls"), at + 4 + kCardEntry);
    at += 4 + 2 * kCardEntry;
    EXPECT_EQ(image.Offset("billboard-image-count"), at + kVerticalBillboards - 4);
    at += kVerticalBillboards + kHorizontalBillboard;
    EXPECT_EQ(image.Offset("block-floats"), at);
    EXPECT_EQ(image.Offset("block-ints"), at + 16);
    auto value = [&](size_t offset) {
        int32_t v;
        std::memcpy(&v, image.bytes.data() + offset, 4);
        return size_t(v);
    };
    // The block element sizes are 4 bytes for the counts at offsets 0, 4 and 16, 1 byte for the
    // count at 8 and 2 bytes for the count at 12.
    const size_t blocks = 4 * value(at) + 4 * value(at + 4) + value(at + 8) + 2 * value(at + 12) + 4 * value(at + 16);
    at += kBlockCounts + blocks;
    // After the blocks come five 32-bit string sizes, then the strings' bytes, with nothing after
    // them.
    EXPECT_EQ(image.Offset("user-string0-size"), at);
    size_t strings = 0;
    for (int k = 0; k < 5; ++k) strings += t.userStrings[k].size();
    EXPECT_EQ(image.bytes.size(), at + 20 + strings);
}

// A big-endian file's swap flag is still little-endian, and nothing else in the prefix is.
TEST(SrtGolden, BigEndianKeepsTheVersionTextAndTheFlag) {
    vegtool::SrtTree t;
    t.coordSys = 3;
    vegtool::SrtWriteOptions w;
    w.bigEndian = true;
    const std::vector<uint8_t> b = vegtool::WriteSrt(t, w).bytes;
    // The version text stays readable. Byte 16 is the first byte of the swap flag, set to 1; byte
    // 19 is its last, still 0 as in little-endian order.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 10), "SRT 05.1.0");
    EXPECT_EQ(b[16], 1);
    EXPECT_EQ(b[19], 0);
    EXPECT_EQ(b[23], 3) << "the coordinate system, most significant byte first";
}

// Written from the format tables alone: one collision object, one material, a three-vertex
// branch LOD, an empty leaf-mesh LOD, one leaf card, one billboard image. The byte block has
// an odd length, so the 16-bit indices lie misaligned.
std::vector<uint8_t> HandMadeFile() {
    ByteWriter w;
    w.FixedString("SRT 05.1.0", 16);
    w.U32(0);  // little-endian
    w.U32(0);  // right-handed, Z up
    w.U32(0);  // texture convention
    w.U32(0);  // no wind data
    w.U32(0);  // no tangents
    // Extents: the minimum corner, then the maximum.
    for (float f : {0.0f, 0.0f, 0.0f, 1.0f, 2.0f, 3.0f}) w.F32(f);
    w.U32(1);
    // Near, far, billboard start and end. These give a 3D range of 20 - 10 = 10 and a squared
    // billboard range of 1600 - 900.
    for (float f : {10.0f, 20.0f, 30.0f, 40.0f}) w.F32(f);
    // One collision object: centres 1, 2, 3 and 4, 5, 6, radius 7, then its name.
    w.I32(1);
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f}) w.F32(f);
    w.FixedString("trunk", 256);
    w.I32(1);  // materials
    for (int layer = 0; layer < 5; ++layer) w.FixedString("layer" + std::to_string(layer), 256);
    // The material's extra vector comes first, then ambient, diffuse, specular and transmission at
    // four floats each. So ambient[0] is 0 and transmission[3] is 15.
    for (float f : {0.1f, 0.2f, 0.3f, 0.4f}) w.F32(f);
    for (int c = 0; c < 16; ++c) w.F32(float(c));
    // Shininess 31 through the second transmission parameter 36, then face culling 2.
    for (float f : {31.0f, 32.0f, 33.0f, 34.0f, 35.0f, 36.0f}) w.F32(f);
    w.U32(2);
    w.U32(0xDEADBEEF);  // not read
    w.FixedString("bark", 256);
    w.I32(1);  // branch LODs
    // The branch entry's four fields begin with its 3 vertices; the empty leaf-mesh entry below
    // stops after its zero count.
    w.I32(3);
    w.U32(0);
    w.F32(0.5f);
    w.I32(1);
    w.I32(0);  // frond LODs
    w.I32(1);  // leaf-mesh LODs
    w.I32(0);  // no vertices: 4 bytes
    w.I32(1);  // leaf-card LODs
    // The leaf-card entry: draw-call count first, then one float.
    w.I32(1);
    w.F32(0.25f);
    // Vertical billboards: material 0, width 2, top 3 and bottom 0, then one image.
    w.I32(0);
    for (float f : {2.0f, 3.0f, 0.0f}) w.F32(f);
    w.I32(1);
    w.U32(1);
    w.U32(77);
    for (float f : {0.0f, 0.0f, 0.5f, 0.25f, 0.5f, 0.75f, 0.0f, 0.75f}) w.F32(f);
    for (int i = 0; i < 12; ++i) w.F32(float(100 + i));
    // Floats: branch 3 x 3 positions, 3 x 3 secondary, 3 x 2 texture coordinates; one card:
    // 3 centre, 3 x 2 pairs, 8 corner coordinates, 4 further; one billboard image.
    const int floats = 9 + 9 + 6 + 3 + 6 + 8 + 4 + 4;
    const int bytes = 9 + 3 + 12 + 1;
    w.I32(floats);
    w.I32(10);
    w.I32(bytes);
    w.I32(3);
    w.I32(0);
    // Float i holds i * 0.5, so an array's first value shows where it starts. Secondary positions
    // start at float 9 (4.5), card centres at 24 (12) and the billboard image at 45 (22.5).
    for (int i = 0; i < floats; ++i) w.F32(float(i) * 0.5f);
    // Two draw-call records of five ints each, the third of each being the count: 3 for the branch
    // and 1 for the card.
    for (int32_t v : {0, 0, 3, 0, 0, 0, 0, 1, 0, 0}) w.I32(v);
    // Byte i holds 200 + i: branch normals 200 to 208, vertex bytes 209 to 211, card normals 212
    // to 223 and the card byte 224.
    for (int i = 0; i < bytes; ++i) w.U8(uint8_t(200 + i));
    // The three 16-bit indices begin at file offset 2453, an odd one.
    for (uint16_t i : {2, 1, 0}) w.U16(i);
    // The user string sizes are 2 for the first and 3 for the fifth, so the raw text splits into
    // "hi" and "abc".
    for (int32_t s : {2, 0, 0, 0, 3}) w.I32(s);
    w.Raw("hiabc", 5);
    return w.Take();
}

TEST_F(VegetationTest, HandMadeFileLoadsAsTheTablesSay) {
    const std::vector<uint8_t> bytes = HandMadeFile();
    // The tail is 49 * 4 float bytes, 10 * 4 int bytes, 25 bytes, 3 shorts, 20 bytes of string
    // sizes and 5 of text.
    EXPECT_EQ(bytes.size(), kPrefix + kCollision + 4 + kMaterial + 4 + kTriangleEntry + 4 + 4 + kEmptyTriangleEntry + 4 +
                                kCardEntry + kVerticalBillboards + kHorizontalBillboard + kBlockCounts + 49 * 4 + 10 * 4 +
                                25 + 3 * 2 + 20 + 5);
    Dendra::CTree tree;
    ASSERT_TRUE(vegtest::LoadImage(tree, bytes));
    EXPECT_TRUE(Errors().empty());

    const float* box = tree.GetBoundingBox();
    EXPECT_EQ(box[4], 2.0f);
    const CCore::SLodProfile& p = tree.GetLodProfile();
    EXPECT_EQ(p.m_fNear, 10.0f);
    EXPECT_EQ(p.m_fBillboardEnd, 40.0f);
    EXPECT_EQ(p.m_f3dRange, 10.0f);
    EXPECT_EQ(tree.GetLodProfileSquared().m_fBillboardRange, 1600.0f - 900.0f);
    ASSERT_EQ(tree.GetNumCollisionObjects(), 1);
    EXPECT_EQ(tree.GetCollisionObjects()[0].m_afCenter2[2], 6.0f);
    EXPECT_EQ(tree.GetCollisionObjects()[0].m_fRadius, 7.0f);
    EXPECT_STREQ(tree.GetCollisionObjects()[0].m_strName.c_str(), "trunk");

    const CCore::SGeometry& g = tree.GetGeometry();
    ASSERT_EQ(g.m_nNumMaterials, 1);
    const Dendra::StMaterialInfo& m = g.m_pMaterials[0];
    EXPECT_STREQ(m.m_astrTextureLayers[4].c_str(), "layer4");
    EXPECT_EQ(m.m_afExtra[3], 0.4f);
    EXPECT_EQ(m.m_afAmbient[0], 0.0f);
    EXPECT_EQ(m.m_afTransmission[3], 15.0f);
    EXPECT_EQ(m.m_fShininess, 31.0f);
    EXPECT_EQ(m.m_fTransmissionParam2, 36.0f);
    EXPECT_EQ(m.m_uiFaceCulling, 2u);
    EXPECT_STREQ(m.m_strName.c_str(), "bark");

    ASSERT_EQ(g.m_nNumBranchLods, 1);
    const CCore::SIndexedTriangles& b = g.m_pBranches[0];
    EXPECT_EQ(b.m_nNumVertices, 3);
    EXPECT_EQ(b.m_fWindValue, 1.0f) << "no wind data: the default stays";
    EXPECT_EQ(b.m_pPositions[0], 0.0f);
    EXPECT_EQ(b.m_pSecondaryPositions[0], 4.5f);
    EXPECT_EQ(b.m_pTexCoords[5], 11.5f) << "the file's texture convention is the run time's";
    EXPECT_EQ(b.m_pNormals[0], 200);
    EXPECT_EQ(b.m_pVertexBytes[2], 211);
    EXPECT_EQ(b.m_pBinormals, nullptr);
    EXPECT_EQ(b.m_pDrawCalls[0].m_nCount, 3);
    EXPECT_EQ(b.m_pIndices16[0], 2);
    EXPECT_EQ(b.m_pIndices16[2], 0);
    // The indices lie at an odd file offset, yet the loaded 16-bit array must sit at an even
    // address.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.m_pIndices16) % 2, 0u);

    ASSERT_EQ(g.m_nNumLeafMeshLods, 1);
    EXPECT_EQ(g.m_pLeafMeshes[0].m_pDrawCalls, &CCore::c_sEmptyDrawCall);
    ASSERT_EQ(g.m_nNumLeafCardLods, 1);
    const CCore::SLeafCards& c = g.m_pLeafCards[0];
    EXPECT_EQ(c.m_nNumCards, 1);
    EXPECT_EQ(c.m_pDrawCalls[0].m_nCount, 1);
    EXPECT_EQ(c.m_pCenters[0], 12.0f);
    EXPECT_EQ(c.m_apPairs[2][1], 16.0f);
    EXPECT_EQ(c.m_pTexCoords[0], 16.5f);
    EXPECT_EQ(c.m_pExtra[3], 22.0f);
    EXPECT_EQ(c.m_pNormals[0], 212);
    EXPECT_EQ(c.m_pCardBytes[0], 224);
    EXPECT_EQ(g.m_sVertBillboards.m_nNumImages, 1);
    EXPECT_EQ(g.m_sVertBillboards.m_pImages[0], 22.5f);
    EXPECT_EQ(g.m_sHorzBillboard.m_uiStoredValue, 77u);
    EXPECT_EQ(g.m_sHorzBillboard.m_afRect[2], 0.5f);
    EXPECT_STREQ(std::string(reinterpret_cast<const char*>(tree.GetUserString(4)), 3).c_str(), "abc");
    EXPECT_TRUE(tree.HasBranches());
    EXPECT_TRUE(tree.HasLeafCards());
    EXPECT_FALSE(tree.HasLeafMeshes());
    EXPECT_TRUE(tree.HasVerticalBillboards());
}

}  // namespace
