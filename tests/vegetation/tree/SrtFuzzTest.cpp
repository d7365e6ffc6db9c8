// Truncated, bit-flipped and hostile tree files: every load succeeds or fails with exactly one
// refusal, and nothing reads outside the image (the image is a block of exactly the file's
// size, so the sanitizers see any stray read).
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "vegetation/VegetationTest.h"
#include "vegtool/SrtGenerate.h"

namespace {

using Dendra::CCore;
using Dendra::CCoordSys;
using vegtest::LoadImage;
using vegtest::VegetationTest;

// Every load in this fixture runs with a coordinate conversion and a texture flip, so the
// converting and flipping paths read the data too.
class SrtFuzzTest : public VegetationTest {
protected:
    void SetUp() override {
        VegetationTest::SetUp();
        CCoordSys::SetCoordSys(3);           // files are written in system 0: conversion
        CCore::SetTextureConvention(true);   // and written with the other convention: flip
    }

    // Loads and checks the outcome; answers whether the tree loaded.
    bool Load(const std::vector<uint8_t>& bytes, const std::string& what) {
        // Each load starts from ReleaseGlobals, and the refusal count below expects Errors() to
        // hold only this load's messages.
        CCore::ReleaseGlobals();
        Dendra::CTree tree;
        // Standard output is captured and discarded so that thousands of loads print nothing.
        testing::internal::CaptureStdout();
        const bool loaded = LoadImage(tree, bytes);
        testing::internal::GetCapturedStdout();
        std::vector<std::string> refusals;
        for (const std::string& e : Errors())
            if (e.rfind("Warning: ", 0) != 0 && e.rfind("CCore::SetLodRange", 0) != 0) refusals.push_back(e);
        // A loaded tree must have logged no refusal, and a failed load exactly one.
        EXPECT_EQ(refusals.size(), loaded ? 0u : 1u) << what << (refusals.empty() ? "" : ": " + refusals[0]);
        if (loaded) Touch(tree);
        return loaded;
    }

    // Reads every array of every LOD as far as its counts reach.
    static void Touch(const Dendra::CTree& tree) {
        const CCore::SGeometry& g = tree.GetGeometry();
        // The volatile sum keeps the reads from being dropped; only the reads matter, not the
        // total.
        volatile uint32_t sum = 0;
        auto floats = [&](const float* p, int64_t n) {
            // Comparing p[i] with itself reads the value whatever it holds; a NaN just adds 0.
            for (int64_t i = 0; p && i < n; ++i) sum = sum + uint32_t(p[i] == p[i]);
        };
        auto bytes = [&](const uint8_t* p, int64_t n) {
            for (int64_t i = 0; p && i < n; ++i) sum = sum + p[i];
        };
        const CCore::SIndexedTriangles* kinds[3] = {g.m_pBranches, g.m_pFronds, g.m_pLeafMeshes};
        const int32_t counts[3] = {g.m_nNumBranchLods, g.m_nNumFrondLods, g.m_nNumLeafMeshLods};
        for (int k = 0; k < 3; ++k)
            for (int32_t i = 0; i < counts[k]; ++i) {
                const CCore::SIndexedTriangles& l = kinds[k][i];
                const int64_t v = l.m_nNumVertices;
                int64_t indices = 0;
                // The index count is the sum of the draw-call counts, which is how far drawing
                // would read the index array.
                for (int32_t d = 0; d < l.m_nNumDrawCalls; ++d) indices += l.m_pDrawCalls[d].m_nCount;
                for (int64_t x = 0; l.m_pIndices16 && x < indices; ++x) sum = sum + l.m_pIndices16[x];
                for (int64_t x = 0; l.m_pIndices32 && x < indices; ++x) sum = sum + l.m_pIndices32[x];
                // Per vertex: 3 position floats, 2 per texture set or frond pair, 3 bytes per
                // packed vector, 1 vertex byte and 6 wind bytes.
                floats(l.m_pPositions, 3 * v);
                floats(l.m_pSecondaryPositions, 3 * v);
                floats(l.m_pTexCoords, 2 * v);
                floats(l.m_pTexCoords2, 2 * v);
                floats(l.m_pFrondValues, 2 * v);
                bytes(l.m_pNormals, 3 * v);
                bytes(l.m_pBinormals, 3 * v);
                bytes(l.m_pTangents, 3 * v);
                bytes(l.m_pVertexBytes, v);
                bytes(l.m_pWindData, 6 * v);
            }
        for (int32_t i = 0; i < g.m_nNumLeafCardLods; ++i) {
            const CCore::SLeafCards& c = g.m_pLeafCards[i];
            // Per card: 3 centre floats, 2 per pair, 8 texture floats, 4 extra floats, 12 bytes
            // per packed array, 1 card byte and 5 wind bytes.
            const int64_t n = c.m_nNumCards;
            for (int32_t d = 0; d < c.m_nNumDrawCalls; ++d) sum = sum + uint32_t(c.m_pDrawCalls[d].m_nStart);
            floats(c.m_pCenters, 3 * n);
            for (const float* pair : c.m_apPairs) floats(pair, 2 * n);
            floats(c.m_pTexCoords, 8 * n);
            floats(c.m_pExtra, 4 * n);
            bytes(c.m_pNormals, 12 * n);
            bytes(c.m_pBinormals, 12 * n);
            bytes(c.m_pTangents, 12 * n);
            bytes(c.m_pCardBytes, n);
            bytes(c.m_pWindData, 5 * n);
        }
        // Four floats per billboard image.
        floats(g.m_sVertBillboards.m_pImages, int64_t(g.m_sVertBillboards.m_nNumImages) * 4);
        for (int k = 0; k < 5; ++k) bytes(tree.GetUserString(k), tree.GetUserStringSize(k));
    }
};

vegtool::SrtTree SmallTree() {
    vegtool::SrtTree t;
    t.collisions.push_back({{1, 2, 3}, {4, 5, 6}, 1.5f, "c"});
    t.materials.resize(1);
    t.lods[vegtool::SRT_BRANCHES].push_back(vegtool::MakeTriangleLod(1, 5, {6, 3}, true, false, true, true, 1));
    t.lods[vegtool::SRT_FRONDS].push_back(vegtool::MakeTriangleLod(2, 4, {3}, false, true, true, true, 1));
    t.lods[vegtool::SRT_LEAF_MESHES].push_back(vegtool::SrtTriangleLod{});
    t.leafCards.push_back(vegtool::MakeLeafCardLod(3, {2, 1}, true, true, 1));
    t.billboardWidth = 1.0f;
    // Eight floats, so two billboard images.
    t.billboardImages = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    t.userStrings[0] = "abc";
    t.userStrings[3] = "defg";
    return t;
}

TEST_F(SrtFuzzTest, EveryPrefixInBothByteOrders) {
    for (bool big : {false, true}) {
        vegtool::SrtWriteOptions w;
        w.bigEndian = big;
        const std::vector<uint8_t> full = vegtool::WriteSrt(SmallTree(), w).bytes;
        // Every strict prefix, down to zero bytes, must be refused, and only the whole file loads,
        // in each byte order.
        for (size_t n = 0; n < full.size(); ++n)
            EXPECT_FALSE(Load(std::vector<uint8_t>(full.begin(), full.begin() + long(n)), "prefix " + std::to_string(n)));
        EXPECT_TRUE(Load(full, "whole file"));
    }
}

TEST_F(SrtFuzzTest, BitFlips) {
    // A fixed seed makes every run flip the same bits.
    std::mt19937 rng(20240611);
    vegtool::SrtGenerateOptions medium;
    medium.seed = 11;
    const std::vector<uint8_t> files[] = {vegtool::WriteSrt(SmallTree()).bytes,
                                          vegtool::WriteSrt(SmallTree(), {true, 1, 1}).bytes,
                                          vegtool::WriteSrt(vegtool::GenerateTree(medium)).bytes};
    int loaded = 0, runs = 0;
    for (const std::vector<uint8_t>& file : files)
        for (int i = 0; i < (file.size() > 10000 ? 600 : 1500); ++i) {
            std::vector<uint8_t> bytes = file;
            // One to four single-bit flips at random offsets.
            const int flips = 1 + int(rng() % 4);
            for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
            loaded += Load(bytes, "flip run " + std::to_string(i)) ? 1 : 0;
            ++runs;
        }
    // More than one run in twenty must still load, and at least one must be refused.
    EXPECT_GT(loaded, runs / 20) << "flips in data blocks still load";
    EXPECT_LT(loaded, runs);
}

TEST_F(SrtFuzzTest, HostileCountsAndSizes) {
    const vegtool::SrtImage base = vegtool::WriteSrt(SmallTree());
    const uint32_t kValues[] = {uint32_t(-1), 0, 21, 65536, uint32_t(INT_MAX), 0x40000000u, 0x3FFFFFFFu, 0x80000000u};
    // Each field the writer records is set in turn to each value. Only the one-refusal rule is
    // checked here, not whether the load succeeds.
    for (const vegtool::SrtField& field : base.fields)
        for (uint32_t v : kValues) {
            vegtool::SrtImage image = base;
            image.PatchAt(field.offset, v);
            Load(image.bytes, field.name + " = " + std::to_string(v));
        }
    // Sums that wrap in 32 bits.
    const std::vector<std::vector<std::pair<const char*, uint32_t>>> kWraps = {
        {{"block-floats", 0x40000000u}},
        {{"block-floats", 0x3FFFFFFFu}, {"block-ints", 0x00000002u}, {"block-words", 0x3FFFFFFFu}},
        {{"block-shorts", 0x7FFFFFFFu}, {"block-bytes", 0x00000002u}},
        {{"user-string0-size", 0x7FFFFFFFu}, {"user-string1-size", 0x7FFFFFFFu}, {"user-string2-size", 3u}},
        {{"branch-lod0-dc0-count", 0x7FFFFFFFu}, {"branch-lod0-dc1-count", 0x7FFFFFFFu}},
        {{"leaf-card-lod0-dc0-count", 0x7FFFFFFFu}, {"leaf-card-lod0-dc1-count", 0x7FFFFFFFu}},
        {{"branch-lod0-vertices", 0x55555556u}},
    };
    // Each combination overflows a 32-bit size. 0x40000000 floats of 4 bytes make 0x100000000,
    // which wraps to 0. 0x55555556 vertices times 3 is 0x100000002, which wraps to 2. Two
    // 0x7FFFFFFF user strings plus 3 bytes wrap to 1.
    for (const auto& wrap : kWraps) {
        vegtool::SrtImage image = base;
        std::string what;
        for (const auto& [name, value] : wrap) {
            // Patch fails on a field name the writer did not record, which would leave the case
            // untested.
            ASSERT_TRUE(image.Patch(name, value)) << name;
            what += std::string(name) + " ";
        }
        // Every wrapped combination must be refused.
        EXPECT_FALSE(Load(image.bytes, what));
    }
}

}  // namespace
