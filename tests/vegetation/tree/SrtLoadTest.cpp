// Loading tree files written by the fixture writer: every byte order, coordinate system,
// texture convention and optional section, checked value by value.
#include <gtest/gtest.h>

#include <cstdio>

#include "vegetation/VegetationTest.h"
#include "vegetation/tree/CStParser.h"
#include "vegetation/tree/SrtExpect.h"
#include "vegtool/SrtGenerate.h"

namespace {

using Dendra::CCore;
using Dendra::CCoordSys;
using vegtest::LoadImage;
using vegtest::SrtLoadRules;
using vegtest::VegetationTest;
using vegtool::SrtGenerateOptions;
using vegtool::SrtTree;
using vegtool::SrtWriteOptions;
using vegtool::WriteSrt;

const char kMismatch[] = "Warning: SRT & run-time coordinate systems do not match, will suffer an at-load conversion penalty";
const char kCustom[] = "Warning: SRT file uses a custom coordinate system, can't guarantee match to run-time";

class SrtLoadTest : public VegetationTest {};

// Each of the 96 combinations (2 runtime systems × 6 file systems × 2 byte orders × 2 file
// conventions × 2 runtime conventions) generates a tree, writes it, loads it and checks every
// value, the warnings raised and the presence of all geometry kinds.
TEST_F(SrtLoadTest, EveryOrderSystemAndConvention) {
    for (int runtime : {0, 3})
        for (uint32_t fileSys : {0u, 1u, 2u, 3u, 4u, 9u})
            for (bool big : {false, true})
                for (bool fileConvention : {false, true})
                    for (bool runtimeConvention : {false, true}) {
                        // Released before each combination so that the coordinate system and
                        // texture convention set next apply to this load alone.
                        CCore::ReleaseGlobals();
                        CCoordSys::SetCoordSys(runtime);
                        CCore::SetTextureConvention(runtimeConvention);
                        SrtGenerateOptions o;
                        o.coordSys = fileSys;
                        o.textureConvention = fileConvention;
                        // The seed differs by file system, byte order, file convention and
                        // runtime. For example, file system 2, big-endian, file convention on and
                        // runtime 3 gives 32 + 8 + 2 + 3 = 45. The runtime convention is left out,
                        // so the two passes of the innermost loop load the same tree.
                        o.seed = fileSys * 16 + (big ? 8 : 0) + (fileConvention ? 2 : 0) + uint32_t(runtime);
                        const SrtTree t = GenerateTree(o);
                        SrtWriteOptions w;
                        w.bigEndian = big;
                        Dendra::CTree tree;
                        // Labels any failure with its combination. The two digits at the end are
                        // the file and runtime conventions, each as 0 or 1.
                        SCOPED_TRACE("runtime " + std::to_string(runtime) + " file " + std::to_string(fileSys) +
                                     (big ? " big-endian" : " little-endian") + " conventions " +
                                     std::to_string(fileConvention) + std::to_string(runtimeConvention));
                        ASSERT_TRUE(LoadImage(tree, WriteSrt(t, w).bytes));
                        // Compares the loaded tree with the generated one value by value, under
                        // the rules that SrtLoadRules::For derives from that tree.
                        vegtest::ExpectTreeMatches(tree, t, SrtLoadRules::For(t));
                        // Warnings are expected in this order: the custom-system text for file
                        // system 4, then the mismatch text whenever the file system differs from
                        // the runtime one. So file 4 with runtime 3 expects both, and file 3 with
                        // runtime 3 expects none.
                        std::vector<std::string> expected;
                        if (fileSys == 4) expected.push_back(kCustom);
                        if (fileSys != uint32_t(runtime)) expected.push_back(kMismatch);
                        EXPECT_EQ(Errors(), expected);
                        EXPECT_STREQ(tree.GetName(), "test.srt");
                        EXPECT_TRUE(tree.HasBranches() && tree.HasFronds() && tree.HasLeafMeshes() &&
                                    tree.HasLeafCards() && tree.HasVerticalBillboards() &&
                                    tree.HasHorizontalBillboard());
                    }
}

// Covers the four wind and tangent combinations in both byte orders, always with a file in system
// 1 loaded under runtime system 3.
TEST_F(SrtLoadTest, WithoutWindOrTangents) {
    for (bool wind : {false, true})
        for (bool tangents : {false, true})
            for (bool big : {false, true}) {
                // Runtime 3 against file system 1 means every case here goes through the
                // coordinate conversion at load.
                CCoordSys::SetCoordSys(3);
                SrtGenerateOptions o;
                o.wind = wind;
                o.tangents = tangents;
                o.coordSys = 1;
                const SrtTree t = GenerateTree(o);
                SrtWriteOptions w;
                w.bigEndian = big;
                Dendra::CTree tree;
                SCOPED_TRACE(testing::Message() << "wind " << int(wind) << " tangents " << int(tangents));
                ASSERT_TRUE(LoadImage(tree, WriteSrt(t, w).bytes));
                vegtest::ExpectTreeMatches(tree, t, SrtLoadRules::For(t));
                // A tree written without a wind section must leave the loaded wind at its default
                // parameters, and here 5.0 is the default strength time being checked.
                if (!wind) {
                    EXPECT_EQ(tree.GetWind().GetParams().m_fStrengthTime, 5.0f) << "defaults stay";
                }
            }
}

// 16-bit indices up to 65535 vertices, 32-bit above; either block may lie misaligned.
TEST_F(SrtLoadTest, IndexWidthsAndMisalignedIndexBlocks) {
    // 65535 vertices still fit 16-bit indices and 65536 need 32-bit ones. The four paddings shift
    // the index blocks off every alignment, and each case runs in both byte orders.
    for (int32_t vertices : {65535, 65536})
        for (uint32_t pad : {0u, 1u, 2u, 3u})
            for (bool big : {false, true}) {
                SrtTree t;
                t.hasWind = false;
                // Only the branch LOD's vertex count varies. The 40-vertex leaf-mesh LOD keeps a
                // 16-bit index block in every case, even when the branches switch to 32-bit.
                t.lods[vegtool::SRT_BRANCHES].push_back(
                    vegtool::MakeTriangleLod(5, vertices, {6, 3}, false, false, false, true, 1));
                t.lods[vegtool::SRT_LEAF_MESHES].push_back(
                    vegtool::MakeTriangleLod(6, 40, {9}, false, false, false, true, 1));
                SrtWriteOptions w;
                w.bigEndian = big;
                w.extraBlockBytes = pad;      // the 16-bit block moves by the padding
                w.extraShorts = pad & 1;      // and the 32-bit block by the 16-bit one as well
                Dendra::CTree tree;
                SCOPED_TRACE("vertices " + std::to_string(vertices) + " pad " + std::to_string(pad));
                ASSERT_TRUE(LoadImage(tree, WriteSrt(t, w).bytes));
                vegtest::ExpectTreeMatches(tree, t, SrtLoadRules::For(t));
                const CCore::SGeometry& g = tree.GetGeometry();
                // Whatever the padding in the file, the test requires 16-bit indices at an even
                // address and 32-bit indices at a multiple of 4.
                EXPECT_EQ(reinterpret_cast<uintptr_t>(g.m_pLeafMeshes[0].m_pIndices16) % 2, 0u);
                // Only the 65536-vertex case has 32-bit branch indices to check.
                if (vertices > 65535) {
                    EXPECT_EQ(reinterpret_cast<uintptr_t>(g.m_pBranches[0].m_pIndices32) % 4, 0u);
                }
            }
}

// A zero-vertex LOD occupies only its 4-byte count in the file. It loads with no geometry, and its
// draw-call pointer is the shared CCore::c_sEmptyDrawCall.
TEST_F(SrtLoadTest, ZeroVertexEntryIsFourBytesWithTheSharedEmptyDrawCall) {
    SrtTree t;
    t.lods[vegtool::SRT_BRANCHES].push_back(vegtool::SrtTriangleLod{});
    t.lods[vegtool::SRT_BRANCHES].push_back(vegtool::MakeTriangleLod(3, 4, {3}, false, false, true, true, 1));
    const vegtool::SrtImage image = WriteSrt(t);
    // The distance between the two LODs' vertex-count fields shows that nothing follows the empty
    // LOD's count.
    EXPECT_EQ(image.Offset("branch-lod1-vertices") - image.Offset("branch-lod0-vertices"), 4u);
    Dendra::CTree tree;
    ASSERT_TRUE(LoadImage(tree, image.bytes));
    const CCore::SIndexedTriangles& empty = tree.GetGeometry().m_pBranches[0];
    EXPECT_EQ(empty.m_pDrawCalls, &CCore::c_sEmptyDrawCall);
    EXPECT_EQ(empty.m_nNumDrawCalls, 0);
    EXPECT_FALSE(empty.HasGeometry());
    EXPECT_TRUE(tree.GetGeometry().m_pBranches[1].HasGeometry());
    vegtest::ExpectTreeMatches(tree, t, SrtLoadRules::For(t));
}

// The default tree writes five empty user strings, and each must still load as a non-null pointer
// of size 0.
TEST_F(SrtLoadTest, UserStringsIncludingEmptyOnes) {
    SrtTree t;
    Dendra::CTree tree;
    ASSERT_TRUE(LoadImage(tree, WriteSrt(t).bytes));
    for (int k = 0; k < 5; ++k) {
        EXPECT_NE(tree.GetUserString(k), nullptr) << "an empty block still exists";
        EXPECT_EQ(tree.GetUserStringSize(k), 0);
    }
    t.userStrings[1] = "second";
    // The embedded NUL makes the round trip keep all three bytes, so a length taken from a
    // terminator would fail the comparison.
    t.userStrings[4] = std::string("a\0b", 3);
    ASSERT_TRUE(LoadImage(tree, WriteSrt(t).bytes));
    vegtest::ExpectTreeMatches(tree, t, SrtLoadRules::For(t));
}

// The version text must match exactly, and a wrong version fails the load with one message that
// quotes both versions.
TEST_F(SrtLoadTest, HeaderAndArgumentMessages) {
    SrtTree t;
    t.version = "SRT 05.1.1";
    Dendra::CTree tree;
    EXPECT_FALSE(LoadImage(tree, WriteSrt(t).bytes));
    EXPECT_EQ(Errors(), std::vector<std::string>{"CStParser::ParseHeader, expected header [SRT 05.1.0] but got [SRT 05.1.1]\n"});

    CCore::ReleaseGlobals();
    // Sixteen characters fill the field with no terminator. The expected message quotes exactly
    // those 16 characters, so the read stays inside the field.
    t.version = std::string(16, 'Q');  // no terminator inside the field
    EXPECT_FALSE(LoadImage(tree, WriteSrt(t).bytes));
    EXPECT_EQ(Errors(), std::vector<std::string>{"CStParser::ParseHeader, expected header [SRT 05.1.0] but got [" +
                                                 std::string(16, 'Q') + "]\n"});

    CCore::ReleaseGlobals();
    // No release happens between these three calls, so their messages accumulate in call order.
    // They are: a null image with size 100, an empty image, and a direct Parse whose second
    // argument is null.
    EXPECT_FALSE(tree.LoadTreeFromImage(nullptr, 100, "x"));
    EXPECT_FALSE(LoadImage(tree, {}));
    std::vector<uint8_t> image = WriteSrt(SrtTree{}).bytes;
    Dendra::CStParser parser;
    EXPECT_FALSE(parser.Parse(uint32_t(image.size()), nullptr, image.data(), &tree));
    EXPECT_EQ(Errors(), (std::vector<std::string>{"CStParser::Parse, pGeometry pointer was NULL",
                                                  "CStParser::Parse, buffer passed in is too short (0 bytes)",
                                                  "CStParser::Parse, pMemBlock parameter was NULL"}));
}

// Twenty materials load with no output. Twenty-one print the heap-allocation warning on standard
// output, not into Errors(), so stdout is captured around the load.
TEST_F(SrtLoadTest, TwentyMaterialsStageWithoutTheHeap) {
    for (int materials : {20, 21}) {
        SrtGenerateOptions o;
        o.materials = materials;
        const SrtTree t = GenerateTree(o);
        Dendra::CTree tree;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(LoadImage(tree, WriteSrt(t).bytes));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  materials > 20 ? "warning, avoidable heap allocation in CStParser::ParseMaterials\n" : "");
        vegtest::ExpectTreeMatches(tree, t, SrtLoadRules::For(t));
    }
}

// The default tree has no collision objects. Patching the count to 0xFFFFFFFF makes it read as -1,
// which is refused with a message naming the field's offset in this image.
TEST_F(SrtLoadTest, CollisionCounts) {
    SrtTree t;
    Dendra::CTree tree;
    ASSERT_TRUE(LoadImage(tree, WriteSrt(t).bytes));
    EXPECT_EQ(tree.GetNumCollisionObjects(), 0);
    vegtool::SrtImage image = WriteSrt(t);
    image.Patch("collision-count", uint32_t(-1));
    EXPECT_FALSE(LoadImage(tree, image.bytes));
    EXPECT_EQ(Errors(), std::vector<std::string>{"CStParser::ParseCollisionObjects, negative collision object count -1 at offset 80"});
}

// Near 300 above far 200 is rejected, and the profile stays at its defaults. Defaults are near
// 100, far 150, billboard start 500 and billboard end 800. The squared profile holds their squares
// and the differences between them: 22500 − 10000 = 12500 and 640000 − 250000 = 390000.
TEST_F(SrtLoadTest, InvalidProfileInTheFileKeepsTheDefaults) {
    SrtTree t;
    t.lodNear = 300.0f;
    t.lodFar = 200.0f;
    Dendra::CTree tree;
    ASSERT_TRUE(LoadImage(tree, WriteSrt(t).bytes));
    EXPECT_EQ(Errors(), std::vector<std::string>{"CCore::SetLodRange, one of the near/start values exceeds its corresponding far/end value"});
    const CCore::SLodProfile& p = tree.GetLodProfile();
    EXPECT_EQ(p.m_fNear, 100.0f);
    EXPECT_EQ(p.m_fBillboardEnd, 800.0f);
    const CCore::SLodProfile& s = tree.GetLodProfileSquared();
    EXPECT_EQ(s.m_fNear, 10000.0f);
    EXPECT_EQ(s.m_fFar, 22500.0f);
    EXPECT_EQ(s.m_fBillboardStart, 250000.0f);
    EXPECT_EQ(s.m_fBillboardEnd, 640000.0f);
    EXPECT_EQ(s.m_f3dRange, 12500.0f);
    EXPECT_EQ(s.m_fBillboardRange, 390000.0f);
}

// Refusals name what was wrong; each is the load's only message.
TEST_F(SrtLoadTest, CountsThatDoNotFitAreRefused) {
    const SrtTree t = GenerateTree(SrtGenerateOptions{});
    // Each case patches one named field of a default tree's image with a value that reads back as
    // negative or too large. The expected text is formatted with that field's own offset.
    const struct {
        const char* field;
        uint32_t value;
        const char* message;  // %u: the field's offset
    } kCases[] = {
        {"material-count", uint32_t(-2), "CStParser::ParseMaterials, negative material count -2 at offset %u"},
        {"branch-lod-count", 21, "CStParser::ParseGeometryLods, branch LOD count 21 above 20 at offset %u"},
        {"leaf-card-lod-count", uint32_t(-1), "CStParser::ParseGeometryLods, negative leaf-card LOD count -1 at offset %u"},
        {"frond-lod1-vertices", uint32_t(-5), "CStParser::ParseGeometryLods, negative vertex count -5 in frond LOD 1 at offset %u"},
        {"frond-lod0-draw-calls", uint32_t(-5), "CStParser::ParseGeometryLods, negative draw-call count -5 in frond LOD 0 at offset %u"},
        {"leaf-card-lod1-draw-calls", uint32_t(-7), "CStParser::ParseGeometryLods, negative draw-call count -7 in leaf-card LOD 1 at offset %u"},
        {"billboard-image-count", uint32_t(-1), "CStParser::ParseBillboards, negative billboard image count -1 at offset %u"},
        {"block-bytes", uint32_t(-1), "CStParser::ParseDataBlocks, negative byte block count -1 at offset %u"},
        {"user-string2-size", uint32_t(-1), "CStParser::ParseUserStrings, negative size -1 of user string 2 at offset %u"},
        {"branch-lod0-dc1-count", uint32_t(-3), "CStParser::ParseDataBlocks, negative index count -3 in draw call 1 of branch LOD 0 at offset %u"},
        {"leaf-card-lod0-dc0-count", uint32_t(-3), "CStParser::ParseDataBlocks, negative card count -3 in draw call 0 of leaf-card LOD 0 at offset %u"},
    };
    for (const auto& c : kCases) {
        // Released per case so that Errors() holds only this case's message.
        CCore::ReleaseGlobals();
        vegtool::SrtImage image = WriteSrt(t);
        // Stops at once if the patch fails, naming the field, rather than testing an unchanged
        // image.
        ASSERT_TRUE(image.Patch(c.field, c.value)) << c.field;
        char expected[256];
        std::snprintf(expected, sizeof expected, c.message, unsigned(image.Offset(c.field)));
        Dendra::CTree tree;
        EXPECT_FALSE(LoadImage(tree, image.bytes)) << c.field;
        EXPECT_EQ(Errors(), std::vector<std::string>{expected}) << c.field;
        EXPECT_FALSE(tree.HasBranches());
        EXPECT_EQ(tree.GetGeometry().m_pBranches, nullptr) << "nothing points into the released image";
    }
}

// The first load overruns the index data of branch LOD 0's first draw call, and only the message
// prefix naming that LOD is checked. The second gives LOD 0 100000 vertices, more than the float
// block holds.
TEST_F(SrtLoadTest, ArraysRunningPastTheirBlockAreRefused) {
    const SrtTree t = GenerateTree(SrtGenerateOptions{});
    vegtool::SrtImage image = WriteSrt(t);
    // Ten more indices than the block holds.
    const uint32_t count = uint32_t(t.lods[0][0].drawCalls[0].count + 10 +
                                    int32_t(image.bytes.size()));  // far past every block
    image.Patch("branch-lod0-dc0-count", count);
    Dendra::CTree tree;
    EXPECT_FALSE(LoadImage(tree, image.bytes));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("CStParser::ParseDataBlocks, branch LOD 0: "), std::string::npos) << Errors()[0];

    CCore::ReleaseGlobals();
    image = WriteSrt(t);
    image.Patch("branch-lod0-vertices", 100000);
    EXPECT_FALSE(LoadImage(tree, image.bytes));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("of the float block needed"), std::string::npos) << Errors()[0];
}

// Fifteen bytes is one short of the 16-byte version field read at offset 0, so the header parse
// fails before anything else.
TEST_F(SrtLoadTest, ShortFileFailsWithAMessage) {
    std::vector<uint8_t> bytes = WriteSrt(SrtTree{}).bytes;
    bytes.resize(15);
    Dendra::CTree tree;
    EXPECT_FALSE(LoadImage(tree, bytes));
    EXPECT_EQ(Errors(), std::vector<std::string>{"CStParser::ParseHeader, 16 bytes of the version text needed at offset 0 but only 15 remain"});
}

}  // namespace
