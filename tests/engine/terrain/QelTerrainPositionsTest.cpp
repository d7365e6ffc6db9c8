/*
 * Checks how QelTerrainSceneMgr turns world positions into patch, cell and map coordinates, how
 * its world grid and mask kinds answer, and how heights, walk layers and view refreshes come out
 * of a loaded zone. The Grid fixture builds only a zone's grid and hands it straight to the
 * manager, so tests needing no patch data read no files. The Ground fixture writes a 2 x 2 zone
 * and opens it, so every patch is ready and heights follow the plane y = 0.5x + 0.25z.
 */
#include <cmath>

#include "engine/terrain/TerrainTestSupport.h"

using namespace terraintest;
using Vector3 = plat::d3dx::Vector3;

namespace {

// A manager on a zone given by its grid alone (no patches).
struct Grid : TerrainFixture {
    QelTerrainSceneMgr terrain{nullptr};
    // A nonzero depthCells replaces the zone's cell count along z, so depth can differ from width.
    void Zone(uint32_t patches, uint32_t cells, float cellSize, uint32_t depthCells = 0) {
        zonew::ZoneFile z = SmallZone(patches, cells, cellSize);
        if (depthCells) z.cellsZ = depthCells;
        // The zone is serialised and parsed again, so the real zone reader builds the grid the
        // assertion then checks.
        terrain.m_spZone = ZoneFrom(zonew::ZoneBytes(z));
        ASSERT_EQ(terrain.m_spZone->m_bGridReady, 1);
    }
    // Releases the zone before the manager member and then TerrainFixture are destroyed.
    ~Grid() override { terrain.m_spZone.Reset(); }
};

// A zone written and loaded, every patch ready: 2 x 2 patches of 4 cells of 5 units on a
// plane, one layer per cell with mask 1 and (in the bridge row) a second with mask 3.
struct Ground : TerrainFixture {
    std::unique_ptr<QelTerrainSceneMgr> terrain;
    Ground() {
        zonew::MakeOptions o;
        o.name = u"ground";
        o.rows = o.cols = 2;
        o.cells = 4;
        o.cellSize = 5.0f;
        o.objects = 0;
        // Every expected height in Ground's tests is this plane evaluated at the probe point.
        o.height = [](float x, float z) { return 0.5f * x + 0.25f * z; };
        WriteZone(o);
        terrain = OpenZone(o);
    }
};


TEST_F(Grid, PatchIndicesAtTheEdges) {
    Zone(3, 16, 10.0f);  // S x C = 160; depth 480
    struct Case {
        const char* what;
        float x, z;
        bool inside;
        uint32_t row, column;
    };
    // Rows count from the far edge: z = 480 is row 0 and z = 0.01 is row 2, while z = 0 and x =
    // 480 lie outside. A small negative x such as -1 still gives column 0, but -200 and NaN do
    // not.
    const Case cases[] = {
        {"the far edge", 5.0f, 480.0f, true, 0, 0},
        {"z = 0", 5.0f, 0.0f, false, 0, 0},
        {"just above z = 0", 5.0f, 0.01f, true, 2, 0},
        {"x = -1", -1.0f, 100.0f, true, 2, 0},
        {"x = -200", -200.0f, 100.0f, false, 0, 0},
        {"x at the right edge", 480.0f, 100.0f, false, 0, 0},
        {"the last patch", 479.0f, 1.0f, true, 2, 2},
        {"NaN", std::nanf(""), 100.0f, false, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t row = 99, column = 99;
        // Row and column start at 99 and are compared only for positions expected inside.
        EXPECT_EQ(terrain.GetPatchIndex(c.x, c.z, &row, &column), c.inside) << c.what;
        if (!c.inside) continue;
        EXPECT_EQ(row, c.row) << c.what;
        EXPECT_EQ(column, c.column) << c.what;
    }
    QelTerrainSceneMgr empty(nullptr);
    uint32_t row = 0, column = 0;
    EXPECT_FALSE(empty.GetPatchIndex(5.0f, 5.0f, &row, &column)) << "without a zone";
}

TEST_F(Grid, MapPositionsAndCells) {
    Zone(4, 128, 2.0f);  // S = 2, M = 512
    // With 512 cells of 2 units the zone is 1024 deep: the expected map y is 1024 - 20 and map z
    // is 32767 + 5, while map x equals world x.
    const Vector3 map = terrain.WorldToMapPos({10.0f, 5.0f, 20.0f});
    EXPECT_EQ(map.x, 10.0f);
    EXPECT_EQ(map.y, 1004.0f);
    EXPECT_EQ(map.z, 32772.0f);
    // Cell centres and cell indices round trip.
    for (const auto& [row, column] : {std::pair{0, 0}, std::pair{7, 3}, std::pair{511, 200}}) {
        float x = 0.0f, z = 0.0f;
        // Each cell goes to its centre and back; WorldToCell then gives the cell within its patch
        // (index modulo 128) and a fraction of 0.5 on both axes.
        terrain.CellCenterToWorld(row, column, &x, &z);
        int32_t r = -1, c = -1;
        terrain.WorldToCellIndex(x, z, &r, &c);
        EXPECT_EQ(r, row);
        EXPECT_EQ(c, column);
        uint32_t lr = 0, lc = 0;
        float fx = 0.0f, fz = 0.0f;
        ASSERT_TRUE(terrain.WorldToCell(x, z, &lr, &lc, &fx, &fz)) << row << ", " << column;
        EXPECT_EQ(lr, uint32_t(row % 128));
        EXPECT_EQ(lc, uint32_t(column % 128));
        EXPECT_FLOAT_EQ(fx, 0.5f);
        EXPECT_FLOAT_EQ(fz, 0.5f);
    }
    uint32_t patchRow = 0, patchColumn = 0;
    // Each index is divided by the 128 cells of a patch: 1023 / 128 = 7 and 511 / 128 = 3, with no
    // clamp to the 512-cell grid expected.
    terrain.WorldGridToPatchIndex(1023, 511, &patchRow, &patchColumn);
    EXPECT_EQ(patchRow, 7u);
    EXPECT_EQ(patchColumn, 3u);
    float lx = 0.0f, lz = 0.0f;
    // With patches 256 wide, x = 256 stays 256 instead of wrapping to 0, and z = 1 becomes 255,
    // counted back from the patch's far side.
    terrain.PatchLocalPos(256.0f, 1.0f, &lx, &lz);
    EXPECT_EQ(lx, 256.0f) << "a value equal to the patch size stays";
    EXPECT_EQ(lz, 255.0f);
    // 518 is past two patches of 256, so the local x is 518 - 512 = 6.
    terrain.PatchLocalPos(518.0f, 1.0f, &lx, &lz);
    EXPECT_EQ(lx, 6.0f);
}

TEST_F(Grid, TheWorldGridChecksColumnAndRowApart) {
    Zone(2, 4, 10.0f);  // N = 8
    EXPECT_EQ(terrain.SetWorldGrid(0, 0, 3), 0) << "no grid yet";
    ASSERT_TRUE(terrain.CreateWorldGrid());
    EXPECT_EQ(terrain.SetWorldGrid(7, 1, 3), 1);
    EXPECT_EQ(terrain.SetWorldGrid(7, 1, 9), 1) << "a cell with a layer answers its count";
    ASSERT_TRUE(terrain.GetWorldGrid(7, 1));
    // The second set call kept the first layer's mask 3 instead of writing 9.
    EXPECT_EQ(terrain.GetWorldGrid(7, 1)->vMGrid[0].mask, 3);
    EXPECT_EQ(terrain.GetWorldGrid(7, 1)->count, 0) << "the leading byte stays";
    log.Reset();
    // Column and row are checked apart against N = 8, so (8, 0) is refused rather than read as row
    // 1, column 0; each refusal logs the function and line matched below.
    EXPECT_EQ(terrain.SetWorldGrid(8, 0, 3), 0) << "column N is not the next row's first cell";
    EXPECT_EQ(terrain.SetWorldGrid(-1, 2, 3), 0);
    EXPECT_EQ(terrain.GetWorldGrid(8, 0), nullptr);
    EXPECT_EQ(terrain.GetWorldGrid(0, -1), nullptr);
    EXPECT_EQ(terrain.GetWorldGrid(0, 8), nullptr);
    EXPECT_TRUE(log.Has("Function: QelLib::QelTerrainSceneMgr::SetWorldGrid, Line: 6168"));
    EXPECT_TRUE(log.Has("Function: QelLib::QelTerrainSceneMgr::GetWorldGrid, Line: 6198"));
    EXPECT_TRUE(terrain.GetWorldGrid(0, 0)->vMGrid.empty());
}

TEST_F(Grid, MaskKindsAndDoors) {
    Zone(1, 4, 10.0f);
    // After the reset rows 7 and 255 give null and no flag bit answers true.
    terrain.ResetMaskKinds();
    EXPECT_EQ(terrain.GetMaskKind(7), nullptr);
    EXPECT_EQ(terrain.GetMaskKind(255), nullptr) << "row 255 holds 0";
    for (uint32_t bit = 0; bit < 32; ++bit) EXPECT_FALSE(terrain.HasMaskFlag(7, bit));
    // Kind 7 gets flag bits 10, 3 and 0 and door id 42.
    terrain.SetMaskKind(7, 7, "gate", (1u << 10) | (1u << 3) | 1u, 42);
    EXPECT_TRUE(terrain.HasMaskFlag(7, 10));
    EXPECT_FALSE(terrain.HasMaskFlag(7, 4));
    EXPECT_TRUE(terrain.IsDoorPassable(7)) << "a door without a state";
    // State 0 for door 42 closes the kind bound to it; state 2 opens it again.
    terrain.SetDoorState(42, 0);
    EXPECT_FALSE(terrain.IsDoorPassable(7));
    terrain.SetDoorState(42, 2);
    EXPECT_TRUE(terrain.IsDoorPassable(7));
    terrain.SetMaskKind(8, 9, "other", 1u << 3, 42);  // invalid row: the id is not compared here
    terrain.SetDoorState(42, 0);
    // Row 8 is bound to door 42 as well, so the closed state blocks it.
    EXPECT_FALSE(terrain.IsDoorPassable(8));
    terrain.SetMaskKind(9, 9, "plain", 1u << 10, 42);
    EXPECT_TRUE(terrain.IsDoorPassable(9)) << "bit 10 without bits 0, 1 and 3";
    uint8_t kind = 0;
    EXPECT_FALSE(terrain.GetPickedMaskKind(&kind));
    MoString out;
    EXPECT_FALSE(terrain.GetFileNameSubstitute(u"a.mmf", &out));
}

TEST_F(Ground, HeightsGroundPositionsAndWalking) {
    ASSERT_TRUE(terrain->GetZone());
    const float x = 13.0f, z = 22.0f;
    const float expected = 0.5f * x + 0.25f * z;
    float h = 0.0f;
    uint8_t mask = 0;
    Vector3 n{};
    // At (13, 22) the plane gives 0.5 × 13 + 0.25 × 22 = 12, which the interpolated height must
    // match within 0.001.
    ASSERT_TRUE(terrain->GetTerrainInfo(x, z, &h, &mask, &n));
    EXPECT_NEAR(h, expected, 1e-3f);
    Vector3 ground{};
    ASSERT_TRUE(terrain->GetGroundPos({x, 999.0f, z}, &ground));
    EXPECT_NEAR(ground.y, expected, 1e-3f);
    // A map position made by WorldToMapPos maps back to the same world z and ground height.
    ASSERT_TRUE(terrain->MapToGroundPos(terrain->WorldToMapPos({x, 0.0f, z}), &ground));
    EXPECT_FLOAT_EQ(ground.z, z);
    EXPECT_NEAR(ground.y, expected, 1e-3f);
    EXPECT_FALSE(terrain->MapToGroundPos({-50.0f, 0.0f, 0.0f}, &ground));

    // The walk: kind 1 walks with bit 4 (mode clear) or bit 0 (mode set).
    terrain->ResetMaskKinds();
    // Both kinds carry only bit 4, so they walk when the mode argument is false.
    terrain->SetMaskKind(1, 1, "ground", 1u << 4, 0);
    terrain->SetMaskKind(2, 2, "road", 1u << 4, 0);
    uint16_t server = 0;
    uint8_t kind = 0;
    float colour[4] = {};
    float walkHeight = 0.0f;
    // A cell of mask 1 (the generated masks are 2 where row + column is a multiple of 7).
    ASSERT_TRUE(terrain->GetWalkLayer(x, z, &walkHeight, &server, &kind, colour, false));
    EXPECT_EQ(kind, 1);
    EXPECT_NEAR(walkHeight, expected, 1e-3f);
    EXPECT_GT(colour[0], 0.0f);
    EXPECT_FALSE(terrain->GetWalkLayer(x, z, &walkHeight, &server, &kind, colour, true)) << "bit 0 is not set";
    // Bits 10 and 3 with door id 5 make kind 1 a door whose state then decides the walk.
    terrain->SetMaskKind(1, 1, "gate", (1u << 4) | (1u << 10) | (1u << 3), 5);
    terrain->SetDoorState(5, 0);
    EXPECT_FALSE(terrain->GetWalkLayer(x, z, &walkHeight, &server, &kind, nullptr, false)) << "a closed door";
    terrain->SetDoorState(5, 1);
    EXPECT_TRUE(terrain->GetWalkLayer(x, z, &walkHeight, &server, &kind, nullptr, false));
    // Outside the zone the walk fails, but the colour has already been reset to white.
    EXPECT_FALSE(terrain->GetWalkLayer(-5.0f, z, &walkHeight, &server, &kind, colour, false));
    EXPECT_EQ(colour[0], 1.0f) << "the colour starts white";

    int32_t column = -1, row = -1;
    ASSERT_TRUE(terrain->FindMaskKindCell(2, &column, &row));
    EXPECT_EQ((row + column) % 7, 0);
    EXPECT_FALSE(terrain->FindMaskKindCell(200, &column, &row));

    // The height range under four points.
    float top = 0.0f;
    // The corners span x 0.5 to 20 and z 10 to 30: the top is 0.5 × 20 + 0.25 × 30 = 17.5, the
    // bottom 0.5 × 0.5 + 0.25 × 10 = 2.75, so the range is 14.75.
    const float range = terrain->GetHeightRangeUnder({0.5f, 0, 10}, {20, 0, 10}, {20, 0, 30}, {0.5f, 0, 30}, &top);
    EXPECT_NEAR(top, 0.5f * 20.0f + 0.25f * 30.0f, 1e-3f);
    EXPECT_NEAR(range, 0.5f * 19.5f + 0.25f * 20.0f, 1e-3f);
    EXPECT_EQ(terrain->GetHeightRangeUnder({-30, 0, 10}, {5, 0, 10}, {5, 0, 20}, {-30, 0, 20}, &top), 9999.0f)
        << "x = -30 lies a patch and a half outside";
}

TEST_F(Ground, TheWorldGridAnswersFromThePatchesWithoutAGrid) {
    log.Reset();
    // Without a world grid the patches answer: column 5 and row 2 lie in patch column 1 (5 / 4) at
    // local column 1 and local row 2.
    QelMHGridCell* cell = terrain->GetWorldGrid(5, 2);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell, terrain->GetPatchByIndex(1, 0)->GetCell(2, 1));
    EXPECT_EQ(terrain->GetWorldGrid(8, 0), nullptr);
    // The message is written once per process.
    EXPECT_LE(CountLog("ERROR m_pWorldGrid NULL!!"), 1u);
}

TEST_F(Ground, TheViewPositionRefreshesAfterHalfAPatch) {
    terrain->m_nViewRefreshState = 0;
    terrain->SetViewPos({5.0f, 0.0f, 5.0f});
    EXPECT_EQ(terrain->m_nViewRefreshState, 0) << "7.1 units from the origin; half a patch is 10";
    terrain->SetViewPos({8.0f, 0.0f, 8.0f});
    // (8, 8) is about 11.3 units from the origin, past half a patch, so the flag is set.
    EXPECT_EQ(terrain->m_nViewRefreshState, 1);
    terrain->m_nViewRefreshState = 0;
    // (9, 9) is 1.4 units from (8, 8) but 12.7 from the origin, so the distance is measured from
    // the last refresh position.
    terrain->SetViewPos({9.0f, 0.0f, 9.0f});
    EXPECT_EQ(terrain->m_nViewRefreshState, 0);
    terrain->SetCameraViewPos({100.0f, 0.0f, 100.0f});
    EXPECT_EQ(terrain->m_nViewRefreshState, 0) << "the view position is tested outside edit mode";
    // In edit mode SetCameraViewPos also moves the view position, so the jump sets the flag.
    terrain->m_bEditMode = 1;
    terrain->SetCameraViewPos({100.0f, 0.0f, 100.0f});
    EXPECT_EQ(terrain->m_nViewRefreshState, 1);
}

}  // namespace
