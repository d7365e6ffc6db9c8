/*
 * Tests the forest container: how positions map to cell indices, how an instance packs its
 * rotation and derives its bounding sphere, and the order of instances inside a cell. It also
 * covers tree registration and replacement, removing instances and handing back billboard slots,
 * cell extents and population statistics, fading by name, and refused additions. Most tests build
 * a forest through the vegtest helpers AddTree, Add and Instance, then read cells back through
 * GetCells. The expected vectors show that Errors() lists logged messages newest first.
 */
#include "vegetation/forest/CForest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <tuple>

#include "vegetation/forest/ForestTestUtil.h"

namespace {

using Dendra::CCoordSys;
using Dendra::CForest;
using Dendra::CForestInstance;
using Dendra::CTree;
using Dendra::SCellKey;
using vegtest::Add;
using vegtest::AddTree;
using vegtest::Instance;
using vegtest::VegetationTest;

// The expected indices follow the float product with the reciprocal, not exact division: exact
// division would put 330 in cell 1 and -660 in cell -2, but the table expects 0 and -3.
TEST(CellIndex, SinglePrecisionRule) {
    const float s = 330.0f, inv = 1.0f / s;
    const struct {
        float t;
        int32_t index;
    } kCases[] = {{0.0f, 0}, {329.9f, 0}, {330.0f, 0}, {-0.5f, -1}, {-330.0f, -1}, {-660.0f, -3}, {660.1f, 2}};
    for (const auto& c : kCases) {
        // Seeded with 99 so that a call returning true without writing an index fails the
        // comparison.
        int32_t got = 99;
        ASSERT_TRUE(Dendra::CellIndex(c.t, s, inv, got)) << c.t;
        EXPECT_EQ(got, c.index) << c.t;
    }
    int32_t got = 0;
    // The plain form refuses infinities, NaN and values whose index leaves the int32 range.
    for (float t : {1e30f, -1e30f, INFINITY, NAN}) EXPECT_FALSE(Dendra::CellIndex(t, s, inv, got)) << t;
    // The clamped form saturates out-of-range and infinite values to the int32 limits instead, but
    // still refuses NaN.
    EXPECT_TRUE(Dendra::CellIndexClamped(1e30f, s, inv, got));
    EXPECT_EQ(got, INT32_MAX);
    EXPECT_TRUE(Dendra::CellIndexClamped(-INFINITY, s, inv, got));
    EXPECT_EQ(got, INT32_MIN);
    EXPECT_FALSE(Dendra::CellIndexClamped(NAN, s, inv, got));
}

TEST_F(VegetationTest, CellOfAPositionInTheGamesSystem) {
    // System 3 maps rows to z and columns to x: 700 / 330 floors to row 2 and -0.5 to column -1,
    // while the y value of 1000 plays no part.
    CCoordSys::SetCoordSys(3);
    CForest forest;
    forest.SetCellSize(330.0f);
    const float p[3] = {-0.5f, 1000.0f, 700.0f};  // rows follow z, columns x
    SCellKey key;
    ASSERT_TRUE(forest.CellOfPosition(p, key));
    EXPECT_EQ(key.m_nRow, 2);
    EXPECT_EQ(key.m_nCol, -1);
}

// For each quarter turn, checks the stored angle byte and the signed-byte sine and cosine that
// SetRotation derives from the angle.
TEST(CForestInstance, RotationBytes) {
    const struct {
        float angle;
        uint8_t byte;
        int8_t sine, cosine;
    } kCases[] = {{0.0f, 255, 0, 127},
                  {1.5707964f, 62, 127, 0},
                  {3.1415927f, 126, 0, -127},
                  {-1.5707964f, 191, -127, 0}};
    for (const auto& c : kCases) {
        CForestInstance i;
        i.SetRotation(c.angle);
        EXPECT_EQ(i.m_ucRotAngle, c.byte) << c.angle;
        EXPECT_EQ(i.m_cRotSin, c.sine) << c.angle;
        EXPECT_EQ(i.m_cRotCos, c.cosine) << c.angle;
    }
}

TEST_F(VegetationTest, InstanceSphereFromTheScaledRotatedBox) {
    // Runs in systems 0 and 3 so that the turn about each system's up axis is covered.
    for (int sys : {0, 3}) {
        CCoordSys::SetCoordSys(sys);
        CForest forest;
        vegtest::TreeSpec spec;
        const float box[6] = {-1, -2, -3, 4, 5, 6};
        std::copy(box, box + 6, spec.box);
        CTree* tree = AddTree(forest, spec);
        const CForestInstance in = Instance("a", 10, 20, 30, 2.0f, 1.0f);
        ASSERT_TRUE(Add(forest, tree, in));
        // First cell, first tree list, first record: the only instance added.
        const CForestInstance& got = forest.GetCells().begin()->second.m_mInstances.begin()->second[0];
        // The box of the eight corners, scaled and turned about the up axis by the stored angle.
        float r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        CCoordSys::Current().RotateUpAxis3(r, in.GetRotationAngle());
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (int k = 0; k < 8; ++k) {
            // Bits 0, 1 and 2 of k pick the min or max of x, y and z, so k from 0 to 7 visits all
            // eight corners, each doubled by the scale of 2.
            const float c[3] = {2 * box[(k & 1) ? 3 : 0], 2 * box[(k & 2) ? 4 : 1], 2 * box[(k & 4) ? 5 : 2]};
            for (int i = 0; i < 3; ++i) {
                // Row i of the row-major matrix r gives coordinate i of the turned corner.
                const float v = r[3 * i] * c[0] + r[3 * i + 1] * c[1] + r[3 * i + 2] * c[2];
                lo[i] = std::min(lo[i], v);
                hi[i] = std::max(hi[i], v);
            }
        }
        float radius2 = 0;
        for (int i = 0; i < 3; ++i) {
            // Centre is the position plus the middle of the turned box; the radius is half its
            // diagonal, the root of the summed squared half-extents.
            EXPECT_NEAR(got.m_afSphereCenter[i], in.m_afPos[i] + (lo[i] + hi[i]) / 2, 1e-4) << sys;
            radius2 += (hi[i] - lo[i]) * (hi[i] - lo[i]) / 4;
        }
        EXPECT_NEAR(got.m_fSphereRadius, std::sqrt(radius2), 1e-4) << sys;
        // With one instance, its radius is also the largest in the forest.
        EXPECT_EQ(forest.GetLargestInstanceRadius(), got.m_fSphereRadius);
    }
}

// Gathers one tree's instance names cell by cell in the container's iteration order, keeping
// stored order within each cell; cells with no list for the tree are skipped.
std::vector<std::string> Names(const CForest& forest, CTree* tree) {
    std::vector<std::string> names;
    for (auto& cell : forest.GetCells()) {
        auto list = cell.second.m_mInstances.find(tree);
        if (list != cell.second.m_mInstances.end())
            for (const CForestInstance& i : list->second) names.push_back(i.m_strName.c_str());
    }
    return names;
}

TEST_F(VegetationTest, InstanceOrderWithinACell) {
    CForest forest;
    CTree* tree = AddTree(forest);
    // An empty batch with a null array succeeds and creates no cell.
    EXPECT_TRUE(forest.AddInstances(tree, nullptr, 0));
    EXPECT_EQ(forest.GetCells().count(), 0u);
    // Expected order ascends by x, then y, then z, then scale: A at x 0 leads, x2 at x 2 ends, z
    // at z -1 precedes y at z 0, and s at scale 0.5 precedes z; turned and s differ only in angle.
    for (const CForestInstance& i :
         {Instance("x2", 2, 0, 0), Instance("x1", 1, 5, 0), Instance("y", 1, 1, 0), Instance("z", 1, 1, -1),
          Instance("s", 1, 1, -1, 0.5f), Instance("turned", 1, 1, -1, 0.5f, 1.0f), Instance("A", 0, 0, 0),
          Instance("B", 0, 0, 0), Instance("C", 0, 0, 0)})
        ASSERT_TRUE(Add(forest, tree, i));
    // Equal records: each new one goes before the last of them.
    EXPECT_EQ(Names(forest, tree),
              (std::vector<std::string>{"B", "C", "A", "turned", "s", "z", "y", "x1", "x2"}));
}

TEST_F(VegetationTest, Registration) {
    CForest forest;
    CTree* a = AddTree(forest);
    // AddTree already registered a, yet registering again still reports success.
    EXPECT_TRUE(forest.RegisterTree(a));
    EXPECT_EQ(forest.GetBaseTrees().size(), 1u) << "a second registration adds no entry";
    // Registration makes the forest's global wind the leader of the tree's wind.
    EXPECT_EQ(a->GetWind().GetLeader(), &forest.GetGlobalWind());
    EXPECT_FALSE(forest.RegisterTree(nullptr));
    // Null queries log nothing; only two messages are expected below.
    EXPECT_FALSE(forest.IsTreeRegistered(nullptr));

    CTree* stranger = forest.CreateTree();
    EXPECT_FALSE(forest.UnregisterTree(stranger));
    ASSERT_TRUE(Add(forest, a, Instance("i", 1, 1, 0)));
    // Unregistering also drops the tree's instances, leaving no cell.
    EXPECT_TRUE(forest.UnregisterTree(a));
    EXPECT_EQ(a->GetWind().GetLeader(), nullptr) << "a tree the forest gives up leaves its wind";
    EXPECT_EQ(forest.GetCells().count(), 0u);
    // With the registry empty, even a null pointer unregisters with success and no message.
    EXPECT_TRUE(forest.UnregisterTree(nullptr)) << "an empty registry";
    // The expected message prints the pointer as 16 upper-case hex digits.
    char text[128];
    std::snprintf(text, sizeof text, "CForest::UnregisterTree, cannot find CTree pointer %016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(stranger)));
    EXPECT_EQ(Errors(), (std::vector<std::string>{text, "CForest::RegisterTree, NULL CTree pointer passed in"}));
    // Both trees are out of the registry, so the test deletes them itself.
    Dendra::TrackedDelete(stranger);
    Dendra::TrackedDelete(a);
}

TEST_F(VegetationTest, ChangeTree) {
    CForest forest;
    CTree* oldTree = AddTree(forest);
    CTree* fresh = forest.CreateTree();
    CTree* empty = AddTree(forest);
    ASSERT_TRUE(Add(forest, oldTree, Instance("one", 1, 1, 0)));
    // At x 5000, "two" sits in another cell, so the change must reach every cell holding the old
    // tree.
    ASSERT_TRUE(Add(forest, oldTree, Instance("two", 5000, 1, 0)));

    EXPECT_FALSE(forest.ChangeTree(nullptr, fresh));
    EXPECT_FALSE(forest.ChangeTree(oldTree, oldTree));
    EXPECT_FALSE(forest.ChangeTree(fresh, oldTree));
    // Newest first, so the message of the third call, about the unregistered old tree, leads.
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "CForest::ChangeTree, old tree pointer was not registered with CForest::RegisterTree",
                            "CForest::ChangeTree, NULL CTree pointer passed in",
                            "CForest::ChangeTree, NULL CTree pointer passed in"}));

    EXPECT_TRUE(forest.ChangeTree(oldTree, fresh));
    EXPECT_TRUE(forest.IsTreeRegistered(fresh)) << "an unregistered new tree is registered first";
    EXPECT_FALSE(forest.IsTreeRegistered(oldTree));
    EXPECT_EQ(Names(forest, fresh), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(Names(forest, oldTree).empty());
    // The old tree leaves the global wind, as with UnregisterTree.
    EXPECT_EQ(oldTree->GetWind().GetLeader(), nullptr);

    // oldTree, unregistered above, is registered again here as the new tree.
    EXPECT_TRUE(forest.ChangeTree(empty, oldTree)) << "a tree without instances";
    EXPECT_FALSE(forest.IsTreeRegistered(empty));
    Dendra::TrackedDelete(empty);
}

TEST_F(VegetationTest, RemovingInstancesErasesEmptyCellsAndReturnsTheirSlots) {
    CForest forest;
    // A hint of four visible cells yields four free billboard slots.
    forest.SetHint(CForest::HINT_MAX_NUM_VISIBLE_CELLS, 4);
    forest.InitCellSlots();
    ASSERT_EQ(forest.GetFreeBillboardSlots().size(), 4u);
    // Slots are taken from the back, so slot 0 goes first.
    EXPECT_EQ(forest.GetFreeBillboardSlots().back(), 0) << "slot 0 is taken first";
    CTree* a = AddTree(forest);
    CTree* b = AddTree(forest);
    ASSERT_TRUE(Add(forest, a, Instance("a", 10, 10, 0)));
    ASSERT_TRUE(Add(forest, b, Instance("b", 10, 20, 0)));
    // b2 at x 5000 gets a cell of its own; a and b share the other.
    ASSERT_TRUE(Add(forest, b, Instance("b2", 5000, 20, 0)));
    ASSERT_EQ(forest.GetCells().count(), 2u);
    // Give both cells a slot, as the render interface does.
    Dendra::CArray<int32_t>& slots = forest.GetFreeBillboardSlots();
    for (auto& cell : forest.GetCells()) {
        cell.second.m_nBillboardSlot = slots.back();
        slots.resize(slots.size() - 1);
    }
    forest.EndFrame();
    EXPECT_TRUE(forest.RemoveTreeInstances(b));
    EXPECT_EQ(forest.GetCells().count(), 1u) << "the cell of b2 held nothing else";
    // The erased cell's slot comes back: 4 - 2 + 1 = 3 free.
    EXPECT_EQ(slots.size(), 3u);
    EXPECT_TRUE(forest.CellsRemoved());

    // Deleting every tree erases the last cell, returns its slot and empties the registry.
    forest.DeleteAllTrees();
    EXPECT_EQ(forest.GetCells().count(), 0u);
    EXPECT_EQ(slots.size(), 4u);
    EXPECT_TRUE(forest.TreesChanged());
    EXPECT_TRUE(forest.GetBaseTrees().empty());
}

TEST_F(VegetationTest, ExtentsAndStatistics) {
    CForest forest;
    forest.SetCellSize(100.0f);
    vegtest::TreeSpec big;
    big.images = 8;
    CTree* a = AddTree(forest, big);
    CTree* b = AddTree(forest);
    // Cells (0,0): a a b; (0,1): a; (1,0): b b.
    for (auto [tree, x, y] : {std::tuple{a, 10.0f, 10.0f}, std::tuple{a, 20.0f, 10.0f}, std::tuple{b, 30.0f, 10.0f},
                              std::tuple{a, 150.0f, 10.0f}, std::tuple{b, 10.0f, 150.0f}, std::tuple{b, 20.0f, 150.0f}})
        ASSERT_TRUE(Add(forest, tree, Instance("i", x, y, 0)));
    // All three cells are dirty after insertion, so the call returns 3.
    EXPECT_EQ(forest.UpdateCellExtents(), 3);
    EXPECT_EQ(forest.UpdateCellExtents(), 3) << "dirty flags stay until cleared";
    forest.ClearCellDirtyFlags();
    EXPECT_EQ(forest.UpdateCellExtents(), 0);

    const Dendra::CTreeCell& first = forest.GetCells().begin()->second;
    // Spheres of radius sqrt(1 + 1 + 25) around (x, y, 5), x from 10 to 30.
    const float r = std::sqrt(27.0f);
    EXPECT_NEAR(first.m_afMin[0], 10.0f - r, 1e-4);
    EXPECT_NEAR(first.m_afMax[0], 30.0f + r, 1e-4);
    EXPECT_NEAR(first.m_afCenter[0], 20.0f, 1e-4);
    // The cell radius is half the diagonal of its box: half-extent 10 + r along x and r along y
    // and z about the centre (20, 10, 5).
    EXPECT_NEAR(first.m_fRadius, std::sqrt((10 + r) * (10 + r) + r * r + r * r), 1e-3);

    ASSERT_TRUE(Add(forest, b, Instance("late", 160.0f, 20.0f, 0)));
    // "late" at x 160 joins cell (0,1), so only that cell turns dirty.
    EXPECT_EQ(forest.UpdateCellExtents(), 1);

    Dendra::SForestStats stats;
    // Seven instances over two trees give 3.5 per tree; cell (0,0) holds the most, 3; a and b each
    // peak at 2 in one cell; 8 billboard images come from a.
    forest.GetPopulationStats(stats);
    EXPECT_EQ(stats.m_nNumCells, 3);
    EXPECT_EQ(stats.m_nNumBaseTrees, 2);
    EXPECT_EQ(stats.m_nNumInstances, 7);
    EXPECT_EQ(stats.m_fAvgInstancesPerBaseTree, 3.5f);
    EXPECT_EQ(stats.m_nMaxInstancesPerCell, 3);
    EXPECT_EQ(stats.m_nMaxInstancesPerCell2, 3);
    EXPECT_EQ(*stats.m_mMaxInstancesPerTreePerCell.FindOrInsert(a), 2);
    EXPECT_EQ(*stats.m_mMaxInstancesPerTreePerCell.FindOrInsert(b), 2);
    EXPECT_FLOAT_EQ(stats.m_fAvgInstancesPerCell, 7.0f / 3.0f);
    EXPECT_EQ(stats.m_nMaxBillboardImages, 8);

    CForest none;
    none.GetPopulationStats(stats);
    // With no trees or cells, both averages come out 0 instead of dividing by zero.
    EXPECT_EQ(stats.m_fAvgInstancesPerBaseTree, 0.0f);
    EXPECT_EQ(stats.m_fAvgInstancesPerCell, 0.0f);
}

TEST_F(VegetationTest, FadedInstancesByName) {
    CForest forest;
    CTree* a = AddTree(forest);
    ASSERT_TRUE(Add(forest, a, Instance("pine", 10, 10, 0)));
    ASSERT_TRUE(Add(forest, a, Instance("oak", 12, 10, 0)));
    const float where[3] = {11, 11, 0};
    // The position picks the cell and the name the instance: oak is faded, and birch matches
    // nothing.
    forest.SetInstanceFaded(where, "oak", true);
    forest.SetInstanceFaded(where, "birch", true);
    const float elsewhere[3] = {5000, 0, 0};
    // Nothing named pine lies in the cell of this far position, so no instance changes.
    forest.SetInstanceFaded(elsewhere, "pine", true);
    const auto& list = forest.GetCells().begin()->second.m_mInstances.begin()->second;
    // Within the cell, pine at x 10 precedes oak at x 12.
    EXPECT_FALSE(list[0].m_bFaded);
    EXPECT_TRUE(list[1].m_bFaded);
}

TEST_F(VegetationTest, AddInstancesRefusals) {
    CForest forest;
    CTree* registered = AddTree(forest);
    CTree* stranger = forest.CreateTree();
    const CForestInstance good = Instance("good", 1, 1, 0);
    // The second record lies far outside any cell.
    const CForestInstance batch[2] = {good, Instance("far", 1e30f, 0, 0)};
    EXPECT_FALSE(forest.AddInstances(stranger, &good, 1));
    EXPECT_FALSE(forest.AddInstances(nullptr, &good, 1));
    EXPECT_FALSE(forest.AddInstances(registered, nullptr, 3));
    // One bad record refuses the whole batch, the good one included.
    EXPECT_FALSE(forest.AddInstances(registered, batch, 2));
    EXPECT_FALSE(forest.AddInstances(registered, &good, -1));
    EXPECT_EQ(forest.GetCells().count(), 0u) << "nothing of a refused call is added";
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 5u);
    // errors[0] comes from the last call.
    EXPECT_EQ(errors[0], "CForest::AddInstances, negative instance count -1");
    EXPECT_EQ(errors[1], "CForest::AddInstances, instance 1 at (1e+30, 0, 0) lies in no cell");
    EXPECT_EQ(errors[2], "CForest::AddInstances, NULL instance array passed in with a count of 3");
    EXPECT_EQ(errors[3], "CForest::AddInstances, NULL CTree pointer passed in");
    // Only the prefix is compared, since the message carries the pointer value.
    EXPECT_EQ(errors[4].rfind("CForest::AddInstances, CTree pointer ", 0), 0u);
    Dendra::TrackedDelete(stranger);
}

}  // namespace
