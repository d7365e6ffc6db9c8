// Forest visibility: the cells a camera sees frame after frame, the levels of detail of the
// instances, and the orders of the per-tree lists.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "vegetation/CameraUtil.h"
#include "vegetation/core/CSharedHeapBlock.h"
#include "vegetation/forest/ForestTestUtil.h"
#include "vegetation/forest/SForestCullResults.h"
#include "vegtool/VegTool.h"

namespace {

using Dendra::CCameraView;
using Dendra::CCore;
using Dendra::CCoordSys;
using Dendra::CForest;
using Dendra::CForestInstance;
using Dendra::CTree;
using Dendra::CTreeCell;
using Dendra::CVec3;
using Dendra::SForestCullResults;
using Dendra::SInstanceLod;
using vegtest::Add;
using vegtest::AddTree;
using vegtest::Camera;
using vegtest::Instance;
using vegtest::VegetationTest;

using Keys = std::vector<std::pair<int32_t, int32_t>>;

// Collects each cell's (row, column) and sorts them, so comparisons do not depend on the order in
// which the cull lists cells.
Keys CellKeys(const Dendra::CArray<CTreeCell*>& cells) {
    Keys keys;
    for (const CTreeCell* c : cells) keys.push_back({c->m_nRow, c->m_nCol});
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Expects the tree to have an entry in the results.
const Dendra::CArray<SInstanceLod>& List(const SForestCullResults& r, CTree* tree) {
    return r.m_mInstanceLists.find(tree)->second;
}

// One forest, one result set and one view persist across frames, so each Frame sees the slots and
// flags the previous one left.
class CullTest : public VegetationTest {
protected:
    // Applies the camera, culls and computes levels of detail, gives billboard slots to cells the
    // cull marked new, then ends the frame; handing slots out here is what keeps a still-visible
    // cell from being reported new on the next frame.
    void Frame(const Camera& cam, bool sort = true) {
        cam.Apply(m_view);
        m_forest.CullAndComputeLOD(m_view, m_results, sort);
        vegtool::HandOutBillboardSlots(m_forest, m_results);
        m_forest.EndFrame();
    }
    CForest m_forest;
    SForestCullResults m_results;
    CCameraView m_view;
};

// Cells at x = 50, 350, 650 and 950 along one row; a short camera walks past them.
TEST_F(CullTest, CellsComeAndGoAlongACameraPath) {
    // Cell size 100 puts x 50, 350, 650 and 950 in columns 0, 3, 6 and 9 of row 0.
    m_forest.SetCellSize(100.0f);
    CTree* tree = AddTree(m_forest);
    CTree* lone = AddTree(m_forest);
    for (float x : {50.0f, 650.0f, 950.0f}) ASSERT_TRUE(Add(m_forest, tree, Instance("t", x, 50, 0)));
    ASSERT_TRUE(Add(m_forest, lone, Instance("lone", 350, 50, 0)));
    m_forest.SetHint(CForest::HINT_MAX_NUM_VISIBLE_CELLS, 8);
    // Computing extents and then clearing the dirty flags means the first frame sees no dirty
    // cell.
    m_forest.UpdateCellExtents();
    m_forest.ClearCellDirtyFlags();
    m_forest.InitCellSlots();
    ASSERT_TRUE(m_results.InitBillboardIndexBuffers(&m_forest.GetBaseTrees(), 2, 8, 1, true));
    // Looks along +x from (x, 50, 5) with far distance 200, covering roughly the stretch from x to
    // x + 200.
    auto at = [](float x) { return Camera(CVec3(x, 50, 5), CVec3(1, 0, 0), CVec3(0, 0, 1), 1.0f, 1.0f, 200.0f); };

    // From -100 only column 0 is in reach; it takes one of eight slots, leaving 7.
    Frame(at(-100));
    EXPECT_EQ(CellKeys(m_results.m_aVisibleCells), (Keys{{0, 0}}));
    EXPECT_EQ(CellKeys(m_results.m_aNewCells), (Keys{{0, 0}}));
    EXPECT_TRUE(m_results.m_aReleasedCells.empty());
    EXPECT_FALSE(m_results.m_bAnyDirty);
    EXPECT_EQ(m_forest.GetFreeBillboardSlots().size(), 7u);

    // From 200 the view covers 350 but not 650: column 3 arrives and column 0 is released.
    Frame(at(200));
    EXPECT_EQ(CellKeys(m_results.m_aVisibleCells), (Keys{{0, 3}}));
    EXPECT_EQ(CellKeys(m_results.m_aNewCells), (Keys{{0, 3}}));
    EXPECT_EQ(CellKeys(m_results.m_aReleasedCells), (Keys{{0, 0}}));

    Frame(at(200));
    EXPECT_EQ(CellKeys(m_results.m_aVisibleCells), (Keys{{0, 3}}));
    EXPECT_TRUE(m_results.m_aNewCells.empty()) << "a cell with a slot is not new again";
    EXPECT_TRUE(m_results.m_aReleasedCells.empty()) << "a released cell is listed once";

    // Adding to the visible cell and updating extents without clearing the flags leaves the cell
    // dirty.
    ASSERT_TRUE(Add(m_forest, lone, Instance("second", 360, 50, 0)));
    m_forest.UpdateCellExtents();
    Frame(at(200));
    EXPECT_EQ(CellKeys(m_results.m_aNewCells), (Keys{{0, 3}})) << "a dirty cell is new again";
    EXPECT_TRUE(m_results.m_bAnyDirty);
    EXPECT_EQ(List(m_results, lone).size(), 2u);

    // The erase hands the slot straight back, restoring all 8.
    m_forest.RemoveTreeInstances(lone);  // erases the cell and returns its slot
    EXPECT_EQ(m_forest.GetFreeBillboardSlots().size(), 8u);
    Frame(at(200));
    EXPECT_TRUE(m_results.m_aVisibleCells.empty());
    EXPECT_TRUE(m_results.m_aReleasedCells.empty()) << "nothing is released after an erase";

    // From 500 the view reaches 650, and from 800 it reaches 950; column 6, seen on the previous
    // frame, is then released.
    Frame(at(500));
    EXPECT_EQ(CellKeys(m_results.m_aVisibleCells), (Keys{{0, 6}}));
    Frame(at(800));
    EXPECT_EQ(CellKeys(m_results.m_aVisibleCells), (Keys{{0, 9}}));
    EXPECT_EQ(CellKeys(m_results.m_aReleasedCells), (Keys{{0, 6}}));
}

// One fully visible cell; distances are measured from a reference point at (0, 500, 0).
class LodRules : public CullTest {
protected:
    // Cell size 2000 keeps every instance in one cell, and the reference point (0, 500, 0) makes
    // each distance equal to x, since y matches and z is 0; the disabled tree gets the same
    // instances.
    void SetUp() override {
        CullTest::SetUp();
        m_forest.SetCellSize(2000.0f);
        m_tree = AddTree(m_forest);
        vegtest::TreeSpec off;
        off.enabled = false;
        m_disabled = AddTree(m_forest, off);
        for (float d : {100.0f, 125.0f, 300.0f, 650.0f, 800.0f, 850.0f}) {
            const std::string name = std::to_string(int(d));
            ASSERT_TRUE(Add(m_forest, m_tree, Instance(name.c_str(), d, 500, 0)));
            ASSERT_TRUE(Add(m_forest, m_disabled, Instance(name.c_str(), d, 500, 0)));
        }
        m_forest.UpdateCellExtents();
        m_view.m_bUseLodRefPoint = true;
        m_view.m_afLodRefPoint[1] = 500.0f;
    }
    CTree* m_tree = nullptr;
    CTree* m_disabled = nullptr;
};

TEST_F(LodRules, ValuesLevelsAndFades) {
    // A wide view from x -3000 takes in the whole cell.
    Frame(Camera(CVec3(-3000, 500, 5), CVec3(1, 0, 0), CVec3(0, 0, 1), 1.5f, 1.0f, 10000.0f));
    const auto& list = List(m_results, m_tree);
    ASSERT_EQ(list.size(), 6u) << "a fully visible cell gives every instance a record";
    // Per instance in ascending distance: squared distance, LOD value, branch level and the fades
    // of branches, fronds, leaf cards and leaf meshes.
    const struct {
        float d2, lod;
        int8_t branch;
        float branchFade, frondFade, cardFade, meshFade;
    } kRecords[] = {
        {10000, 1.0f, 0, 1.0f, 1.0f, 1.0f, 1.0f},           // at the near distance: the second rule gives 1
        {15625, 0.55f, 1, 0.65f, 0.1f, 0.55f, 1.0f},        // halfway through the 3D range, linear in d squared
        {90000, 0.0f, 2, 0.0f, 0.0f, 0.0f, 1.0f},           // between far and the billboard start
        {422500, -172500.0f / 390000.0f, 2, 0, 0, 0, 1.0f},  // in the billboard fade
        {640000, -1.0f, -1, 0, 0, 0, 1.0f},                 // at the billboard end
        {722500, -1.0f, -1, 0, 0, 0, 1.0f},                 // beyond it, in a fully visible cell
    };
    // Row four traced: 422500 lies 172500 past a billboard start of 250000 (500 squared), in a
    // fade of 390000 that ends at 640000 (800 squared), the fifth row's distance, and the LOD
    // value is the negated fraction.
    for (size_t i = 0; i < 6; ++i) {
        const SInstanceLod& r = list[uint32_t(i)];
        const auto& want = kRecords[i];
        EXPECT_EQ(r.m_fDistanceSquared, want.d2) << i;
        EXPECT_FLOAT_EQ(r.m_fLod, want.lod) << i;
        EXPECT_EQ(r.m_anLods[SInstanceLod::BRANCHES], want.branch) << i;
        EXPECT_EQ(r.m_anLods[SInstanceLod::LEAF_MESHES], -1) << "no leaf meshes";
        EXPECT_NEAR(r.m_afFades[SInstanceLod::BRANCHES], want.branchFade, 1e-5) << i;
        EXPECT_NEAR(r.m_afFades[SInstanceLod::FRONDS], want.frondFade, 1e-5) << i;
        EXPECT_NEAR(r.m_afFades[SInstanceLod::LEAF_CARDS], want.cardFade, 1e-5) << i;
        EXPECT_EQ(r.m_afFades[SInstanceLod::LEAF_MESHES], want.meshFade) << i;
    }
    for (const SInstanceLod& r : List(m_results, m_disabled)) EXPECT_EQ(r.m_fLod, 1.0f) << "a disabled profile";
}

TEST_F(LodRules, PartialCellsSkipInstancesAtTheBillboardEnd) {
    // A narrow view through the cell: it crosses the side planes.
    Frame(Camera(CVec3(-3000, 500, 5), CVec3(1, 0, 0), CVec3(0, 0, 1), 0.002f, 1.0f, 10000.0f));
    std::vector<float> d2;
    for (const SInstanceLod& r : List(m_results, m_tree)) d2.push_back(r.m_fDistanceSquared);
    EXPECT_EQ(d2, (std::vector<float>{10000, 15625, 90000, 422500}));
    EXPECT_EQ(List(m_results, m_disabled).size(), 6u) << "a disabled profile is never skipped for distance";
}

// With the reference point at (200, 200), p5 lies at squared distance 2500, p1 to p4 at 20000
// each, and p6 at 22500.
TEST_F(CullTest, SortedAndUnsortedOrders) {
    m_forest.SetCellSize(100.0f);
    CTree* tree = AddTree(m_forest);
    // Arrival order by cell key: p6 (row 0), p1, p2 (row 1), p5 (row 2), p3, p4 (row 3).
    for (auto [name, x, y] : {std::tuple{"p1", 100.0f, 100.0f}, std::tuple{"p2", 300.0f, 100.0f},
                              std::tuple{"p3", 100.0f, 300.0f}, std::tuple{"p4", 300.0f, 300.0f},
                              std::tuple{"p5", 200.0f, 250.0f}, std::tuple{"p6", 200.0f, 50.0f}})
        ASSERT_TRUE(Add(m_forest, tree, Instance(name, x, y, 0)));
    m_forest.UpdateCellExtents();
    m_view.m_bUseLodRefPoint = true;
    m_view.m_afLodRefPoint[0] = 200.0f;
    m_view.m_afLodRefPoint[1] = 200.0f;
    // Straight above the reference point, looking down with y as up.
    const Camera above(CVec3(200, 200, 1000), CVec3(0, 0, -1), CVec3(0, 1, 0), 2.0f, 1.0f, 5000.0f);
    auto names = [&]() {
        std::vector<std::string> out;
        for (const SInstanceLod& r : List(m_results, tree)) out.push_back(r.m_pInstance->m_strName.c_str());
        return out;
    };
    // Sorted by ascending distance; p1 arrived first among the four ties.
    Frame(above, true);
    // Four at the same distance: the first to arrive goes last.
    EXPECT_EQ(names(), (std::vector<std::string>{"p5", "p2", "p3", "p4", "p1", "p6"}));
    // Unsorted records follow arrival by cell key, row first and then column.
    Frame(above, false);
    EXPECT_EQ(names(), (std::vector<std::string>{"p6", "p1", "p2", "p5", "p3", "p4"}));
}

// Each instance sits in its own 10-unit cell along one row; the count doubles from 12 to 384, so
// the pool grows between culls and every new cell must still be listed.
TEST_F(CullTest, NewCellsBetweenCullsWhileThePoolGrows) {
    m_forest.SetCellSize(10.0f);
    vegtest::TreeSpec everywhere;  // never skipped for distance
    everywhere.start = 50000.0f;
    everywhere.end = 100000.0f;
    CTree* tree = AddTree(m_forest, everywhere);
    // From x -50 along +x with far 5000, the view spans every instance, up to x 3835.
    const Camera cam(CVec3(-50, 500, 5), CVec3(1, 0, 0), CVec3(0, 0, 1), 1.2f, 1.0f, 5000.0f);
    int added = 0;
    for (int round = 0; round < 6; ++round) {
        const int upTo = 12 << round;  // 12, 24, ... 384 cells: the cell pool grows each round
        for (; added < upTo; ++added)
            ASSERT_TRUE(Add(m_forest, tree, Instance("t", 5.0f + 10.0f * float(added), 500, 0)));
        m_forest.UpdateCellExtents();
        Frame(cam);
        EXPECT_EQ(m_results.m_aVisibleCells.size(), uint32_t(added)) << round;
        EXPECT_EQ(List(m_results, tree).size(), uint32_t(added)) << round;
    }
    EXPECT_GT(m_forest.GetCells().Pool().Capacity(), 300u);
}

// Every shared temporary block is locked beforehand, so the cull must run without one.
TEST_F(CullTest, AllTemporaryBlocksTaken) {
    m_forest.SetCellSize(100.0f);
    CTree* tree = AddTree(m_forest);
    for (float x : {50.0f, 150.0f, 250.0f}) ASSERT_TRUE(Add(m_forest, tree, Instance("t", x, 50, 0)));
    m_forest.UpdateCellExtents();
    m_forest.SetHint(CForest::HINT_MAX_NUM_VISIBLE_CELLS, 4);
    m_forest.InitCellSlots();
    for (int i = 0; i < Dendra::CSharedHeapBlock::NUM_BLOCKS; ++i) {
        int h = -1;
        // The handle is not kept; blocks are unlocked by index at the end.
        ASSERT_NE(CCore::LockTmpBuffer(8, "busy", h), nullptr);
    }
    // With far 120, the view from -50 reaches 70, so it sees only the instance at 50; from 80 it
    // reaches 200, taking 150 and releasing column 0.
    auto at = [](float x) { return Camera(CVec3(x, 50, 5), CVec3(1, 0, 0), CVec3(0, 0, 1), 1.0f, 1.0f, 120.0f); };
    Frame(at(-50));
    EXPECT_EQ(CellKeys(m_results.m_aVisibleCells), (Keys{{0, 0}}));
    Frame(at(80));
    EXPECT_EQ(CellKeys(m_results.m_aVisibleCells), (Keys{{0, 1}}));
    EXPECT_EQ(CellKeys(m_results.m_aReleasedCells), (Keys{{0, 0}}));
    EXPECT_TRUE(Errors().empty()) << "nothing is unlocked or reported";
    for (int i = 0; i < Dendra::CSharedHeapBlock::NUM_BLOCKS; ++i) {
        // The cull left each block with its owner unchanged.
        EXPECT_STREQ(Dendra::CSharedHeapBlock::Get(i)->GetOwner(), "busy");
        CCore::UnlockTmpBuffer(i);
    }
}

// Random forests and cameras in the game's system: every instance whose sphere meets the view
// and that lies nearer than its billboard end is listed, with the value of the LOD formula.
TEST_F(CullTest, RandomForestsAgainstADirectTest) {
    // System 3 is y up, so boxes, heights and camera tilts below use y.
    CCoordSys::SetCoordSys(3);
    std::mt19937 rng(1234);
    auto uni = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (int round = 0; round < 12; ++round) {
        CForest forest;
        forest.SetCellSize(330.0f);
        std::vector<CTree*> trees;
        for (int t = 0; t < 4; ++t) {
            vegtest::TreeSpec s;
            const float a = uni(2, 15), b = uni(2, 15), h = uni(5, 40);
            const float box[6] = {-a, 0, -b, a, h, b};  // centred across the ground, y up
            std::copy(box, box + 6, s.box);
            // Profile distances rise in order: near, far, billboard start, billboard end.
            s.nearD = uni(50, 200);
            s.farD = s.nearD + uni(10, 200);
            s.start = s.farD + uni(0, 300);
            s.end = s.start + uni(10, 600);
            trees.push_back(AddTree(forest, s));
        }
        std::vector<std::pair<CTree*, CForestInstance>> placed;
        for (int i = 0; i < 400; ++i) {
            CTree* tree = trees[rng() % trees.size()];
            const CForestInstance in = Instance(("i" + std::to_string(i)).c_str(), uni(-2000, 2000), uni(-20, 20),
                                                uni(-2000, 2000), uni(0.5f, 2.5f), uni(-7, 7));
            ASSERT_TRUE(Add(forest, tree, in));
            placed.push_back({tree, in});
        }
        forest.UpdateCellExtents();
        // Five random cameras per forest, each culled into a fresh result set.
        for (int shot = 0; shot < 5; ++shot) {
            const float yaw = uni(-3.14f, 3.14f);
            const Camera cam(CVec3(uni(-1500, 1500), uni(5, 60), uni(-1500, 1500)),
                             CVec3(std::cos(yaw), uni(-0.3f, 0.1f), std::sin(yaw)), CVec3(0, 1, 0), uni(0.6f, 1.4f),
                             0.5f, 2240.0f);
            CCameraView view;
            cam.Apply(view);
            SForestCullResults results;
            forest.CullAndComputeLOD(view, results, true);
            forest.EndFrame();
            std::set<std::pair<const CTree*, std::string>> listed;
            for (CTree* tree : trees) {
                for (const SInstanceLod& r : List(results, tree)) {
                    listed.insert({tree, r.m_pInstance->m_strName.c_str()});
                    // The squared profile is compared directly with the squared record distance.
                    const CCore::SLodProfile& sq = tree->GetLodProfileSquared();
                    const float d2 = r.m_fDistanceSquared;
                    // Piecewise value: 1 inside near, falling linearly in squared distance to 0 at
                    // far, 0 until the billboard start, then down to -1 at the billboard end; with
                    // near squared 10000 and far squared 30000, a squared distance of 20000 gives
                    // 0.5.
                    const float lod = d2 < sq.m_fNear ? 1.0f
                                      : d2 < sq.m_fFar ? 1.0f - (d2 - sq.m_fNear) / (sq.m_fFar - sq.m_fNear)
                                      : d2 < sq.m_fBillboardStart ? 0.0f
                                      : d2 < sq.m_fBillboardEnd
                                          ? -(d2 - sq.m_fBillboardStart) / (sq.m_fBillboardEnd - sq.m_fBillboardStart)
                                          : -1.0f;
                    EXPECT_FLOAT_EQ(r.m_fLod, lod);
                }
            }
            // Every instance that should be seen must be listed; extra listed instances are not
            // checked here.
            for (const auto& [tree, in] : placed) {
                // The sphere of the box rotated exactly, by the test's own arithmetic.
                float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
                CCoordSys::Current().RotateUpAxis3(rot, in.GetRotationAngle());
                const float* box = tree->GetBoundingBox();
                float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
                for (int k = 0; k < 8; ++k) {
                    const float c[3] = {in.m_fScale * box[(k & 1) ? 3 : 0], in.m_fScale * box[(k & 2) ? 4 : 1],
                                        in.m_fScale * box[(k & 4) ? 5 : 2]};
                    for (int i = 0; i < 3; ++i) {
                        const float v = rot[3 * i] * c[0] + rot[3 * i + 1] * c[1] + rot[3 * i + 2] * c[2];
                        lo[i] = std::min(lo[i], v);
                        hi[i] = std::max(hi[i], v);
                    }
                }
                float centre[3], radius2 = 0;
                for (int i = 0; i < 3; ++i) {
                    centre[i] = in.m_afPos[i] + (lo[i] + hi[i]) / 2;
                    radius2 += (hi[i] - lo[i]) * (hi[i] - lo[i]) / 4;
                }
                const float radius = std::sqrt(radius2) * 0.999f;  // clear of rounding at the edge
                bool meets = true;
                for (const auto& p : view.m_afFrustumPlanes)
                    if (p[0] * centre[0] + p[1] * centre[1] + p[2] * centre[2] + p[3] < -radius) meets = false;
                for (int i = 0; i < 3; ++i)
                    if (centre[i] < view.m_afFrustumMin[i] || centre[i] > view.m_afFrustumMax[i]) meets = false;
                float d2 = 0;
                // Measured from the camera itself, since no reference point is set.
                for (int i = 0; i < 3; ++i) d2 += (in.m_afPos[i] - cam.position[i]) * (in.m_afPos[i] - cam.position[i]);
                const float end = tree->GetLodProfile().m_fBillboardEnd;
                // The 0.999 factor keeps instances sitting at the billboard end out of the check.
                if (meets && d2 < end * end * 0.999f) {
                    EXPECT_TRUE(listed.count({tree, in.m_strName.c_str()})) << in.m_strName.c_str() << " round " << round;
                }
            }
        }
    }
}

}  // namespace
