/*
 * Tests a tree's level-of-detail profile, its LOD selection and the lifetime of its geometry.
 * SetLodRange has two outcomes. If it accepts a profile, it derives the 3D and billboard ranges
 * and a squared copy. If it refuses one, it logs one error and keeps the previous profile.
 * ComputeLodLevels fills one level per geometry kind from a single detail value. DeleteGeometry
 * and repeated loads are checked against the tracked allocation total, so any memory an earlier
 * load leaves behind shows up as a byte difference.
 */
#include "vegetation/tree/CCore.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vegetation/VegetationTest.h"
#include "vegtool/SrtGenerate.h"

namespace {

using Dendra::CCore;
using vegtest::VegetationTest;

// The ranges are differences: 150 - 100 = 50 and 800 - 500 = 300. The squared profile squares each
// distance and takes each range as a difference of squares. Its 3D range is therefore 22500 -
// 10000 = 12500, not 50 squared.
TEST_F(VegetationTest, NewModelHasTheDefaultProfiles) {
    Dendra::CTree tree;
    const CCore::SLodProfile& p = tree.GetLodProfile();
    EXPECT_EQ(p.m_fNear, 100.0f);
    EXPECT_EQ(p.m_fFar, 150.0f);
    EXPECT_EQ(p.m_fBillboardStart, 500.0f);
    EXPECT_EQ(p.m_fBillboardEnd, 800.0f);
    EXPECT_TRUE(p.m_bEnabled);
    EXPECT_EQ(p.m_f3dRange, 50.0f);
    EXPECT_EQ(p.m_fBillboardRange, 300.0f);
    const CCore::SLodProfile& s = tree.GetLodProfileSquared();
    EXPECT_EQ(s.m_fNear, 10000.0f);
    EXPECT_EQ(s.m_fBillboardEnd, 640000.0f);
    EXPECT_EQ(s.m_f3dRange, 12500.0f);
    EXPECT_EQ(s.m_fBillboardRange, 390000.0f);
}

TEST_F(VegetationTest, SetLodRangeValidatesAndDerivesTheRanges) {
    const float nan = std::nanf("");
    // The ranges given in each case are inputs only, because an accepted profile gets them
    // recomputed. The last row's 99s therefore come back as 20 - 10 = 10 and 40 - 30 = 10. Equal
    // near and far, a reversed billboard pair, a negative range and NaN each draw the same single
    // error.
    const struct {
        float nearD, farD, start, end, range3d, rangeBB;
        bool ok;
    } kCases[] = {
        {100, 100, 500, 800, 0, 0, false},
        {100, 150, 500, 800, 0, 0, true},
        {100, 150, 800, 500, 0, 0, false},
        {100, 150, 500, 800, -1, 0, false},
        {100, 150, 500, 800, 0, -1, false},
        {nan, 150, 500, 800, 0, 0, false},
        {10, 20, 30, 40, 99, 99, true},
    };
    for (const auto& c : kCases) {
        // Each case starts from ReleaseGlobals, and the checks below expect Errors() to hold only
        // that case's messages.
        CCore::ReleaseGlobals();
        Dendra::CTree tree;
        CCore::SLodProfile p;
        p.m_fNear = c.nearD;
        p.m_fFar = c.farD;
        p.m_fBillboardStart = c.start;
        p.m_fBillboardEnd = c.end;
        p.m_f3dRange = c.range3d;
        p.m_fBillboardRange = c.rangeBB;
        EXPECT_EQ(tree.SetLodRange(p), c.ok) << c.nearD << " " << c.farD;
        const CCore::SLodProfile& got = tree.GetLodProfile();
        if (c.ok) {
            EXPECT_TRUE(Errors().empty());
            EXPECT_EQ(got.m_f3dRange, c.farD - c.nearD);
            EXPECT_EQ(got.m_fBillboardRange, c.end - c.start);
            EXPECT_EQ(tree.GetLodProfileSquared().m_fBillboardStart, c.start * c.start);
            // Last row: 20*20 - 10*10 = 300, and the squared billboard start is 30*30 = 900.
            EXPECT_EQ(tree.GetLodProfileSquared().m_f3dRange, c.farD * c.farD - c.nearD * c.nearD);
        } else {
            EXPECT_EQ(Errors(), std::vector<std::string>{
                                    "CCore::SetLodRange, one of the near/start values exceeds its corresponding far/end value"});
            // A refused profile leaves the defaults of a new tree in both the plain and the
            // squared copy.
            EXPECT_EQ(got.m_fNear, 100.0f);
            EXPECT_EQ(tree.GetLodProfileSquared().m_fNear, 10000.0f);
        }
    }
}

// A model with 3 branch LODs, 2 frond LODs, 1 leaf-card LOD and no leaf meshes.
class LodLevels : public VegetationTest {
protected:
    // The LODs are empty entries; only their counts matter to ComputeLodLevels.
    void SetUp() override {
        VegetationTest::SetUp();
        vegtool::SrtTree t;
        for (int i = 0; i < 3; ++i) t.lods[vegtool::SRT_BRANCHES].push_back({});
        for (int i = 0; i < 2; ++i) t.lods[vegtool::SRT_FRONDS].push_back({});
        t.leafCards.push_back({});
        ASSERT_TRUE(vegtest::LoadImage(m_tree, vegtool::WriteSrt(t).bytes));
    }
    Dendra::CTree m_tree;
};

TEST_F(LodLevels, Table) {
    // Rows: 1 and above pick level 0 for every kind. 0.5 and 0.34 pick level 1 of the three branch
    // LODs. Small, zero and negative values above -1 pick each kind's last LOD. -1 and NaN give -1
    // for every kind. Leaf meshes have no LODs and get -1 in every row.
    const struct {
        float value;
        int8_t levels[4];  // branches, fronds, leaf cards, leaf meshes
    } kCases[] = {
        {1.0f, {0, 0, 0, -1}},     {2.0f, {0, 0, 0, -1}},    {0.5f, {1, 1, 0, -1}},
        {0.01f, {2, 1, 0, -1}},    {0.0f, {2, 1, 0, -1}},    {-0.5f, {2, 1, 0, -1}},
        {-1.0f, {-1, -1, -1, -1}}, {1e-9f, {2, 1, 0, -1}},   {std::nanf(""), {-1, -1, -1, -1}},
        {0.34f, {1, 1, 0, -1}},
    };
    for (const auto& c : kCases) {
        // Starting every slot at 9 makes any kind the call leaves unwritten fail.
        int8_t got[4] = {9, 9, 9, 9};
        m_tree.ComputeLodLevels(c.value, got);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], c.levels[k]) << "value " << c.value << " kind " << k;
    }
}

// GenerateTree's defaults give 32 billboard floats. DeleteGeometry(true) must keep exactly those
// values while the branch, leaf-card and material arrays go away.
TEST_F(VegetationTest, DeleteGeometryKeepsOnlyWhatItMay) {
    vegtool::SrtTree t = vegtool::GenerateTree({});
    ASSERT_EQ(t.billboardImages.size(), 32u);
    Dendra::CTree tree;
    ASSERT_TRUE(vegtest::LoadImage(tree, vegtool::WriteSrt(t).bytes));
    const int32_t branchLods = tree.GetGeometry().m_nNumBranchLods;

    tree.DeleteGeometry(true);
    const CCore::SGeometry& g = tree.GetGeometry();
    ASSERT_NE(g.m_sVertBillboards.m_pImages, nullptr);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(g.m_sVertBillboards.m_pImages[i], t.billboardImages[size_t(i)]) << i;
    // After the delete the tree owns its billboard copy and no longer the file image, so the
    // billboard values outlive the loaded file.
    EXPECT_TRUE(tree.OwnsBillboardImages());
    EXPECT_FALSE(tree.OwnsFileImage());
    EXPECT_EQ(g.m_pBranches, nullptr);
    EXPECT_EQ(g.m_pLeafCards, nullptr);
    EXPECT_EQ(g.m_pMaterials, nullptr);
    EXPECT_EQ(g.m_nNumBranchLods, branchLods) << "the counts stay for the cull";

    // A second DeleteGeometry(true) keeps the same block; only DeleteGeometry(false) releases it
    // and clears the ownership flag.
    const float* kept = g.m_sVertBillboards.m_pImages;
    tree.DeleteGeometry(true);
    EXPECT_EQ(g.m_sVertBillboards.m_pImages, kept);
    tree.DeleteGeometry(false);
    EXPECT_EQ(g.m_sVertBillboards.m_pImages, nullptr);
    EXPECT_FALSE(tree.OwnsBillboardImages());
}

// The second load must release both the first load's geometry and the billboard copy kept by
// DeleteGeometry(true). The third load must then end at the same total as the first.
TEST_F(VegetationTest, SecondLoadReleasesTheFirst) {
    CCore::AddError("the error list exists before the count starts");
    const int64_t before = Dendra::Memory::ByteTotal();
    const std::vector<uint8_t> first = vegtool::WriteSrt(vegtool::GenerateTree({})).bytes;
    {
        Dendra::CTree tree;
        ASSERT_TRUE(vegtest::LoadImage(tree, first));
        const int64_t once = Dendra::Memory::ByteTotal();
        tree.DeleteGeometry(true);

        // The second file has no leaf cards, no collision objects and different user strings.
        vegtool::SrtTree second;
        second.userStrings[2] = "second";
        // An otherwise empty description with one 6-character user string. The checks after it
        // show that per-load flags and counts are reset, not merged.
        ASSERT_TRUE(vegtest::LoadImage(tree, vegtool::WriteSrt(second).bytes));
        EXPECT_FALSE(tree.HasLeafCards()) << "flags of the first load are gone";
        EXPECT_FALSE(tree.HasBranches());
        EXPECT_FALSE(tree.HasVerticalBillboards());
        EXPECT_FALSE(tree.OwnsBillboardImages());
        EXPECT_EQ(tree.GetNumCollisionObjects(), 0);
        EXPECT_EQ(tree.GetUserStringSize(2), 6);

        ASSERT_TRUE(vegtest::LoadImage(tree, first));
        EXPECT_EQ(Dendra::Memory::ByteTotal(), once) << "nothing of the earlier loads is left";
    }
    // Destroying the tree must bring the total back to its value before any load.
    EXPECT_EQ(Dendra::Memory::ByteTotal(), before);
}

}  // namespace
