/*
 * Checks the patch's height, mask, colour and pick queries against values the test works out on
 * its own. PlaneHeight gives the expected height on a triangle, TableHeight gives PatchOn the
 * vertex heights of a 3 x 3 table, and V builds the vertex positions that table implies. Flat
 * patches pin down exact answers. Edited files cover empty cells, upright triangles and pick
 * buffers, and one case runs over a whole zone built on a tilted plane. Every patch query is
 * expected to fail until Ready has been called on a patch that Read produced.
 */
#include <cmath>
#include <random>

#include "engine/terrain/TerrainTestSupport.h"

using namespace terraintest;
using Vector3 = plat::d3dx::Vector3;

namespace {

using PatchHeight = PatchFixture;

// The height over (x, z) of the plane through three points, as the test works it out.
float PlaneHeight(const Vector3& a, const Vector3& b, const Vector3& c, float x, float z) {
    // The two edges from a, whose cross product is the plane's normal n.
    const Vector3 u{b.x - a.x, b.y - a.y, b.z - a.z};
    const Vector3 v{c.x - a.x, c.y - a.y, c.z - a.z};
    const Vector3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    // Solves n . (p - a) = 0 for y. The divisor n.y means a triangle given here must not stand
    // upright.
    return a.y - (n.x * (x - a.x) + n.z * (z - a.z)) / n.y;
}

// Heights by vertex (row, column) of patch (0, 0).
const float kHeights[3][3] = {{0, 10, 5}, {20, 0, 15}, {30, 25, 40}};

// Rounds x to a column and the distance back from kDepth to a row, so the row count grows as z
// falls. For example, x = kCellSize and z = kDepth - 2 * kCellSize give (2, 1) and height 25. Any
// point outside the 3 x 3 table gets 0.
float TableHeight(float x, float z) {
    const int c = int(std::lround(x / kCellSize));
    const int r = int(std::lround((kDepth - z) / kCellSize));
    return r >= 0 && r < 3 && c >= 0 && c < 3 ? kHeights[r][c] : 0.0f;
}

// The vertex at (row r, column c) in the same layout, so V(2, 1) is (kCellSize, 25, kDepth - 2 *
// kCellSize).
Vector3 V(int r, int c) { return {kCellSize * float(c), kHeights[r][c], kDepth - kCellSize * float(r)}; }


// Each case names the three vertices whose plane must give the height at a point inside one cell,
// so a wrong choice of diagonal or triangle shows up as a height mismatch.
TEST_F(PatchHeight, EachCellUsesTheTriangleOfItsDiagonal) {
    std::unique_ptr<QelPatch> patch = Ready(PatchOn(0, 0, TableHeight));
    struct Case {
        const char* what;
        float fx, fz;  // within the cell
        int r, c;      // the cell
        Vector3 a, b, d;
    };
    // fx runs along x within the cell and fz down its rows, each as a fraction of kCellSize.
    const Case cases[] = {
        // Cell (0, 0) is even: the diagonal runs from V00 to V11.
        {"even, above the diagonal", 0.75f, 0.25f, 0, 0, V(1, 1), V(0, 0), V(0, 1)},
        {"even, below the diagonal", 0.25f, 0.75f, 0, 0, V(1, 0), V(0, 0), V(1, 1)},
        {"even, on the diagonal", 0.5f, 0.5f, 0, 0, V(1, 0), V(0, 0), V(1, 1)},
        // Cell (0, 1) is odd: the diagonal runs from V01 to V10.
        {"odd, beyond the diagonal", 0.75f, 0.75f, 0, 1, V(1, 1), V(0, 2), V(1, 2)},
        {"odd, before the diagonal", 0.25f, 0.25f, 0, 1, V(0, 1), V(0, 2), V(1, 1)},
        {"odd, on the diagonal", 0.75f, 0.25f, 0, 1, V(1, 1), V(0, 2), V(1, 2)},
        {"even cell (1, 1)", 0.25f, 0.75f, 1, 1, V(2, 1), V(1, 1), V(2, 2)},
    };
    for (const Case& c : cases) {
        // For cell (0, 1) with fx 0.75 and fz 0.25, this gives x = 1.75 * kCellSize and z = kDepth
        // - 0.25 * kCellSize.
        const float x = kCellSize * (float(c.c) + c.fx);
        const float z = kDepth - kCellSize * (float(c.r) + c.fz);
        float h = 0.0f;
        uint8_t mask = 0;
        Vector3 n{};
        ASSERT_TRUE(patch->CalcCellHeight(x, z, &h, &mask, &n)) << c.what;
        EXPECT_NEAR(h, PlaneHeight(c.a, c.b, c.d, x, z), 1e-3f) << c.what;
        // The normal must point up and have unit length, whichever triangle was hit.
        EXPECT_GT(n.y, 0.0f) << c.what;
        EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f) << c.what;
        EXPECT_EQ(mask, 1) << c.what;
    }
}

// On a flat patch at height 50, three points across one cell must answer exactly 50 and the normal
// (0, 1, 0). The mask pointer may be null.
TEST_F(PatchHeight, AFlatCellAnswersItsHeightAndAnUpwardNormal) {
    std::unique_ptr<QelPatch> patch = Ready(Flat(50.0f));
    for (const float fx : {0.0f, 0.3f, 0.95f}) {
        float h = 0.0f;
        Vector3 n{};
        ASSERT_TRUE(patch->CalcCellHeight(fx * 20.0f, kDepth - 7.0f, &h, nullptr, &n));
        EXPECT_EQ(h, 50.0f);
        EXPECT_EQ(n.x, 0.0f);
        EXPECT_EQ(n.y, 1.0f);
        EXPECT_EQ(n.z, 0.0f);
    }
    float h = 0.0f;
    Vector3 n{};
    bool onObject = true;
    // No object stands at this point, so onObject must be cleared to false.
    ASSERT_TRUE(patch->GetHeight(5.0f, kDepth - 5.0f, &h, &n, &onObject));
    EXPECT_EQ(h, 50.0f);
    EXPECT_FALSE(onObject);
    QelLayerRecord records[4];
    uint32_t count = 0;
    // The layered query writes one record per layer entry of the cell under the point, here a
    // single one.
    ASSERT_TRUE(patch->GetHeight(records, 15.0f, kDepth - 5.0f, &count));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(records[0].height, 50.0f);
    EXPECT_EQ(records[0].serverHeight, 32767 + 1) << "cell 1's first entry";
    EXPECT_EQ(records[0].mask, 1);
    Vector3 position{5.0f, 400.0f, kDepth - 5.0f};
    uint16_t server = 0;
    // GetHeight(records, ...) above asked at x 15 and read 32767 + 1 from cell 1. This point lies
    // at x 5, so it reads 32767 from cell 0. The starting y of 400 is replaced with the layer
    // height.
    ASSERT_TRUE(patch->GetNearestLayer(&position, &server));
    EXPECT_EQ(position.y, 50.0f);
    EXPECT_EQ(server, 32767);
}

// Traced against {10, 300}: 250 is 240 from the first and 50 from the second, so index 1. 155 is
// 145 from both, a tie, so index 0. 0 picks 0, and 65535 picks 1 with no wrap-around.
TEST_F(PatchHeight, TheNearestLayerIsTheLeastDifferenceAndTheFirstOfATie) {
    const uint16_t layers[] = {10, 300};
    EXPECT_EQ(QelPatch::NearestLayerIndex(layers, 2, 250), 1u);
    EXPECT_EQ(QelPatch::NearestLayerIndex(layers, 2, 155), 0u) << "a tie keeps the first";
    EXPECT_EQ(QelPatch::NearestLayerIndex(layers, 2, 0), 0u);
    EXPECT_EQ(QelPatch::NearestLayerIndex(layers, 2, 65535), 1u);
}

// The four cells hold one layer with mask 5, nothing, one layer with mask 6, and nothing.
// GetMask(1, 0) reads cell index 2, so the index is first argument * 2 + second.
TEST_F(PatchHeight, MasksOfCells) {
    zonew::PatchFile file = Flat();
    file.cells = {{{uint16_t(40000), uint8_t(5)}}, {}, {{uint16_t(40000), uint8_t(6)}}, {}};
    std::unique_ptr<QelPatch> patch = Ready(file);
    EXPECT_EQ(patch->GetMask(0, 0), 5);
    EXPECT_EQ(patch->GetMask(1, 0), 6);
    // (2, 0) works out to index 4, which equals the count of four cells, so the answer is 0 with
    // no entry read.
    EXPECT_EQ(patch->GetMask(2, 0), 0) << "an index at the cell count";
    // Clears the log so that the two Has checks below can only match the line written by
    // GetMask(0, 1) on the empty cell 1.
    log.Reset();
    EXPECT_EQ(patch->GetMask(0, 1), 0);
    EXPECT_TRUE(log.Has("Function: QelLib::QelPatch::GetMask, Line: 368"));
    EXPECT_TRUE(log.Has("Desc: m_pMHGrid->vMGrid.empty !!"));
    patch->SetCellMask(0, 1, 9);   // empty: an entry {0, 9}
    patch->SetCellMask(0, 0, 8);   // full: its first entry's mask
    patch->SetCellTown(1, 1, 4);   // empty: {0, 10, town 4}
    EXPECT_EQ(patch->GetMask(0, 1), 9);
    // The entry added to the empty cell has height 0 and raises the cell's count to 1.
    EXPECT_EQ(patch->GetCell(0, 1)->vMGrid[0].height, 0);
    EXPECT_EQ(patch->GetCell(0, 1)->count, 1);
    EXPECT_EQ(patch->GetMask(0, 0), 8);
    // On a cell that already has an entry, SetCellMask changes that entry and adds none.
    EXPECT_EQ(patch->GetCell(0, 0)->vMGrid.size(), 1u);
    EXPECT_EQ(patch->GetCell(1, 1)->vMGrid[0].mask, 10);
    EXPECT_EQ(patch->GetCell(1, 1)->vMGrid[0].town, 4);
    // Index 2 * 2 + 0 = 4 is past the last cell, so GetCell answers null.
    EXPECT_EQ(patch->GetCell(2, 0), nullptr);
    float colour[4];
    patch->GetVertexColor(5.0f, kDepth - 5.0f, colour);
    // Corner colours 0xff000000 | r x 100 << 16 | c x 100 for r, c in {0, 1}.
    EXPECT_FLOAT_EQ(colour[0], (0.0f + 0.0f + 100.0f + 100.0f) / 4.0f / 255.0f);
    EXPECT_FLOAT_EQ(colour[2], (0.0f + 100.0f + 0.0f + 100.0f) / 4.0f / 255.0f);
    EXPECT_FLOAT_EQ(colour[3], 1.0f);
}

// Read loads the file but does not call Ready. Every query must then refuse, and GetVertexColor
// must write zeros over the colour that was preset to 1.
TEST_F(PatchHeight, EveryQueryFailsBeforeThePatchIsReady) {
    std::unique_ptr<QelPatch> patch = Read(Flat());
    ASSERT_TRUE(patch->IsLoaded());
    float h = 0.0f;
    EXPECT_FALSE(patch->CalcCellHeight(5.0f, kDepth - 5.0f, &h, nullptr, nullptr));
    QelLayerRecord records[4];
    uint32_t count = 0;
    EXPECT_FALSE(patch->GetHeight(records, 5.0f, kDepth - 5.0f, &count));
    EXPECT_FALSE(patch->GetHeight(5.0f, kDepth - 5.0f, &h, nullptr, nullptr));
    float colour[4] = {1, 1, 1, 1};
    patch->GetVertexColor(5.0f, kDepth - 5.0f, colour);
    EXPECT_EQ(colour[0], 0.0f);
    QelPickRecord picks[4];
    patch->CheckPick(picks, &count, {5.0f, 100.0f, kDepth - 5.0f}, {0.0f, -1.0f, 0.0f});
    EXPECT_EQ(count, 0u);
}

TEST_F(PatchHeight, AVerticalTriangleHasNoHeight) {
    zonew::PatchFile file = Flat();
    // V10 straight above V00: the triangle (V10, V00, V11) stands upright.
    file.vertices[3].position[2] = file.vertices[0].position[2];
    // With V10 raised to 80 and moved onto V00's z, the triangle is not degenerate but stands
    // upright, so it has no height to answer.
    file.vertices[3].position[1] = 80.0f;
    std::unique_ptr<QelPatch> patch = Ready(file);
    float h = 0.0f;
    // The offset 8 down the rows is larger than the offset 2 across, so the point lies in the
    // lower triangle that holds V10. The point at (8, 2) in the next call lies in the other
    // triangle, which is untouched.
    EXPECT_FALSE(patch->CalcCellHeight(2.0f, kDepth - 8.0f, &h, nullptr, nullptr));
    EXPECT_TRUE(patch->CalcCellHeight(8.0f, kDepth - 2.0f, &h, nullptr, nullptr)) << "the other triangle";
}

// The buffer holds QelPatch::kMaxPicks records, and the test below treats that as 64.
TEST_F(PatchHeight, TerrainPicksWriteRecordsUpToSixtyFour) {
    zonew::PatchFile file = Flat(50.0f);
    // Cell 0 gets one layer with mask 4, and cell 3 is left with no layers.
    file.cells[0] = {{uint16_t(40000), uint8_t(4)}};
    file.cells[3] = {};
    std::unique_ptr<QelPatch> patch = Ready(file);
    QelPickRecord records[QelPatch::kMaxPicks];
    uint32_t count = 0;
    // A ray straight down from y 100 at (2, 3 in) meets cell (0, 0) at the flat height 50.
    patch->CheckPick(records, &count, {2.0f, 100.0f, kDepth - 3.0f}, {0.0f, -1.0f, 0.0f});
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(records[0].point.y, 50.0f);
    EXPECT_EQ(records[0].gridRow, 0);
    EXPECT_EQ(records[0].gridCol, 0);
    EXPECT_EQ(records[0].patchRow, 0);
    EXPECT_EQ(records[0].mask, 4);
    // A hit on a cell without layers is not counted.
    count = 0;
    patch->CheckPick(records, &count, {18.0f, 100.0f, kDepth - 18.0f}, {0.0f, -1.0f, 0.0f});
    EXPECT_EQ(count, 0u);
    // An upward ray meets the back faces only.
    patch->CheckPick(records, &count, {2.0f, 0.0f, kDepth - 3.0f}, {0.0f, 1.0f, 0.0f});
    EXPECT_EQ(count, 0u);
    // A ray down the shared diagonal of cell (0, 0) meets both its triangles: from 63 only the
    // first is written.
    count = 63;
    log.Reset();
    patch->CheckPick(records, &count, {5.0f, 100.0f, kDepth - 5.0f}, {0.0f, -1.0f, 0.0f});
    EXPECT_EQ(count, 64u);
    EXPECT_EQ(CountLog("QelPatch::CheckPick Buffer Overrun !!"), 1u);
    // At the cap, a further call writes nothing and logs a second line.
    patch->CheckPick(records, &count, {5.0f, 100.0f, kDepth - 5.0f}, {0.0f, -1.0f, 0.0f});
    EXPECT_EQ(count, 64u);
    EXPECT_EQ(CountLog("QelPatch::CheckPick Buffer Overrun !!"), 2u);
}

// The zone is 3 x 3 patches of 8 cells of side 4, so it spans 96 units each way.
TEST_F(TerrainFixture, HeightsOnAPlaneZoneMatchThePlane) {
    zonew::MakeOptions o;
    o.name = u"plane";
    o.rows = o.cols = 3;
    o.cells = 8;
    o.cellSize = 4.0f;
    o.objects = 0;
    o.height = [](float x, float z) { return 0.3f * x - 0.2f * z + 7.0f; };
    WriteZone(o);
    std::unique_ptr<QelTerrainSceneMgr> terrain = OpenZone(o);
    ASSERT_TRUE(terrain->GetZone());
    // A fixed seed keeps the 2000 sample points the same on every run. The 0.01 margin keeps them
    // off the zone's outer edges.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> place(0.01f, 3 * 8 * 4.0f - 0.01f);
    for (int i = 0; i < 2000; ++i) {
        const float x = place(random);
        const float z = place(random);
        float h = 0.0f;
        uint8_t mask = 0;
        Vector3 n{};
        ASSERT_TRUE(terrain->GetTerrainInfo(x, z, &h, &mask, &n)) << x << ", " << z;
        EXPECT_NEAR(h, 0.3f * x - 0.2f * z + 7.0f, 2e-3f) << x << ", " << z;
        // The plane y = 0.3x - 0.2z + 7 has the upward normal (-0.3, 1, 0.2) / sqrt(1.13), so its
        // x part is checked wherever the point lands.
        EXPECT_NEAR(n.x, -0.3f / std::sqrt(1.0f + 0.09f + 0.04f), 1e-4f);
    }
}

}  // namespace
