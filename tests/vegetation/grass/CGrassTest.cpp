/*
 * Tests grass culling. Each Cull reports the cells newly in range, the cells in view ordered
 * farthest first, and the render resources of cells that dropped out. A fixture cell keeps
 * counting as new until the caller gives it a resource. The cell-count hint only produces an error
 * when it is exceeded, and lowering it never frees cells still in use. A last test checks the
 * atlas coordinates for both texture conventions.
 */
#include "vegetation/grass/CGrass.h"

#include <gtest/gtest.h>

#include "vegetation/CameraUtil.h"
#include "vegetation/VegetationTest.h"

namespace {

using Dendra::CCameraView;
using Dendra::CGrass;
using Dendra::CGrassCell;
using Dendra::CVec3;
using Dendra::SGrassCullResults;
using vegtest::Camera;
using vegtest::VegetationTest;

using Cols = std::vector<int32_t>;

// Grass cells of 100 units in row 0, seen by a narrow camera looking along +x.
class GrassTest : public VegetationTest {
protected:
    void SetUp() override {
        VegetationTest::SetUp();
        m_grass.m_fStartDistance = 100.0f;
        m_grass.m_fEndDistance = 400.0f;
        m_grass.m_fMinHeight = -10.0f;
        m_grass.m_fMaxHeight = 10.0f;
        // A cell size of 100 puts column n over x from n*100 to (n+1)*100; the start and end
        // distances above must be set before Cull reads them.
        ASSERT_TRUE(m_grass.Init("grass.dds", 4, 2, 100.0f));
        m_grass.SetHint(CGrass::HINT_MAX_NUM_VISIBLE_CELLS, 20);
        ASSERT_TRUE(m_results.Reserve());
    }
    // The camera sits at y = 50, the middle of row 0, so only row 0 is ever in view, which Columns
    // checks.
    static Camera At(float x, float farD = 1000.0f) {
        return Camera(CVec3(x, 50, 0), CVec3(1, 0, 0), CVec3(0, 0, 1), 0.05f, 1.0f, farD);
    }
    void Cull(const Camera& cam) {
        cam.Apply(m_view);
        m_grass.Cull(m_view, m_results);
    }
    static Cols Columns(const Dendra::CArray<CGrassCell*>& cells) {
        Cols cols;
        for (const CGrassCell* c : cells) {
            EXPECT_EQ(c->m_nRow, 0);
            cols.push_back(c->m_nCol);
        }
        return cols;
    }
    // Resource pointers are compared as integers because the test stores small counters in them,
    // not real addresses.
    std::vector<uintptr_t> Released() const {
        std::vector<uintptr_t> out;
        for (void* r : m_results.m_aReleasedResources) out.push_back(reinterpret_cast<uintptr_t>(r));
        return out;
    }
    CGrass m_grass;
    SGrassCullResults m_results;
    CCameraView m_view;
};

TEST_F(GrassTest, CellsAlongACameraPath) {
    Cull(At(-250));
    // At x = -250 the end distance of 400 reaches x = 150. That covers column -3 (x -300 to -200,
    // which holds the camera) through column 1 (x 100 to 200).
    EXPECT_EQ(Columns(m_results.m_aNewCells), (Cols{-3, -2, -1, 0, 1}));
    EXPECT_EQ(Columns(m_results.m_aVisibleCells), (Cols{1, 0, -1, -2, -3})) << "farthest first";
    EXPECT_TRUE(m_results.m_aReleasedResources.empty());
    // The last entry in farthest-first order is column -3. The camera is inside it, so its squared
    // distance is 0, and its min x is -3 * 100. Max y of 100 is the top of row 0, and max z is
    // m_fMaxHeight.
    const CGrassCell& first = *m_results.m_aVisibleCells[4];
    EXPECT_EQ(first.m_afMin[0], -300.0f);
    EXPECT_EQ(first.m_afMax[1], 100.0f);
    EXPECT_EQ(first.m_afMax[2], 10.0f);
    EXPECT_EQ(first.m_fDistanceSquared, 0.0f);
    uintptr_t next = 1;
    // Resources 1 to 5 go out in new-cell order, so column -3 gets 1 and column -2 gets 2.
    for (CGrassCell* c : m_results.m_aNewCells) c->m_pRenderResource = reinterpret_cast<void*>(next++);

    Cull(At(-250));
    EXPECT_TRUE(m_results.m_aNewCells.empty());
    EXPECT_EQ(m_results.m_aVisibleCells.size(), 5u);

    // From x = -50 the view reaches x = 350, covering columns -1 to 3. Columns -3 and -2 drop out
    // and release resources 1 and 2.
    Cull(At(-50));
    EXPECT_EQ(Released(), (std::vector<uintptr_t>{1, 2}));
    EXPECT_EQ(Columns(m_results.m_aNewCells), (Cols{2, 3}));
    // Columns 2 and 3 are still reported as new, because this test never gave them a resource.
    Cull(At(-50));
    EXPECT_TRUE(m_results.m_aReleasedResources.empty()) << "an evicted resource is listed once";
    EXPECT_EQ(Columns(m_results.m_aNewCells), (Cols{2, 3})) << "new until they get a resource";

    Cull(At(-250));
    // Columns 2 and 3 drop out without a resource, so each is released with a null pointer.
    EXPECT_EQ(Released(), (std::vector<uintptr_t>{0, 0})) << "cells without a resource are listed too";
    EXPECT_EQ(Columns(m_results.m_aNewCells), (Cols{-3, -2}));
    EXPECT_EQ(Columns(m_results.m_aVisibleCells), (Cols{1, 0, -1, -2, -3}));
    // Six Cull calls have been made in this test.
    EXPECT_EQ(m_grass.GetCullFrame(), 6);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(GrassTest, FarPlaneAlreadyAtTheEndDistance) {
    // The far plane equals the end distance, and the same five columns stay in view.
    Cull(At(-250, 400.0f));
    EXPECT_EQ(Columns(m_results.m_aVisibleCells), (Cols{1, 0, -1, -2, -3}));
}

TEST_F(GrassTest, MoreCellsThanTheHintAreKeptAndReported) {
    // From x = 0 an end distance of 2050 reaches column 20 (x 2000 to 2100), so columns 0 to 20
    // make 21 cells, one more than the hint of 20.
    m_grass.m_fEndDistance = 2050.0f;
    Cull(Camera(CVec3(0, 50, 0), CVec3(1, 0, 0), CVec3(0, 0, 1), 0.02f, 1.0f, 4000.0f));
    EXPECT_EQ(m_grass.GetCells().count(), 21u);
    EXPECT_EQ(Errors(), std::vector<std::string>{"CGrass::Cull, tried to create [21] grass cells with limit of [20]; "
                                                 "raise limit via CGrass::SetHint(HINT_MAX_NUM_VISIBLE_CELLS)"});
    // Shrinking the pool below the cells in use keeps them all.
    m_grass.SetHint(CGrass::HINT_MAX_NUM_VISIBLE_CELLS, 5);
    // The pool keeps room for all 21 cells in use even though the hint now says 5.
    EXPECT_GE(m_grass.GetCells().Pool().Capacity(), 21u);
    EXPECT_EQ(m_grass.GetMaxVisibleCells(), 5);
    Cull(Camera(CVec3(0, 50, 0), CVec3(1, 0, 0), CVec3(0, 0, 1), 0.02f, 1.0f, 4000.0f));
    EXPECT_EQ(m_results.m_aVisibleCells.size(), 21u);
    EXPECT_TRUE(m_results.m_aReleasedResources.empty());
}

TEST_F(VegetationTest, AtlasCoordinates) {
    for (bool convention : {true, false}) {
        Dendra::CCore::SetTextureConvention(convention);
        CGrass grass;
        // The 300-character name is cut to 255 characters. Init(…, 4, 2, 320) gives eight atlas
        // cells, each of 4 corners with a u and a v, so 64 floats.
        ASSERT_TRUE(grass.Init(std::string(300, 'n').c_str(), 4, 2, 320.0f));
        EXPECT_EQ(std::string(grass.GetTextureName()), std::string(255, 'n'));
        const Dendra::CArray<float>& f = grass.GetTexCoords();
        ASSERT_EQ(f.size(), 64u);
        // Each cell is inset by 0.00625 (2/320) on every side. With the second convention, v
        // becomes 1 - v.
        const float vA = convention ? 0.00625f : 1.0f - 0.00625f;
        const float vB = convention ? 0.24375f : 1.0f - 0.24375f;
        const float first[8] = {0.00625f, vA, 0.49375f, vB, 0.49375f, vA, 0.00625f, vB};
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(f[uint32_t(i)], first[i]) << i;
        // Entry 9 is the v of the second cell. That cell sits in the next row, with v starting at
        // 0.25 + 0.00625, while u is unchanged.
        EXPECT_FLOAT_EQ(f[9], convention ? 0.25625f : 1.0f - 0.25625f) << "rows run inside columns";
        // Entry 32 is the first u of the fifth cell, which is in the second column: 0.5 + 0.00625.
        EXPECT_FLOAT_EQ(f[32], 0.50625f);
        const Dendra::CArray<uint8_t>& b = grass.GetTexCoordBytes();
        ASSERT_EQ(b.size(), 64u);
        // The bytes are the floats times 255, truncated: 0.00625 gives 1, 0.49375 gives 125,
        // 0.24375 gives 62, 0.99375 gives 253 and 0.75625 gives 192.
        const uint8_t bytes[8] = {1, uint8_t(convention ? 1 : 253), 125, uint8_t(convention ? 62 : 192),
                                  125, uint8_t(convention ? 1 : 253), 1, uint8_t(convention ? 62 : 192)};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(b[uint32_t(i)], bytes[i]) << i;
    }
    CGrass hints;
    hints.SetHint(CGrass::HINT_MAX_GRASS_BLADES_PER_CELL, 3200);
    // GetHint with no argument returns the blades-per-cell hint set above.
    EXPECT_EQ(hints.GetHint(), 3200);
}

}  // namespace
