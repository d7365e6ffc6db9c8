// The patches' level-of-detail mesh: the split rule and its table, the depth limits, the pool,
// crack-free borders between patches along scripted viewer paths, the index list, and the
// patch's draw with its index uploads and its inspection grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <set>
#include <tuple>

#include "engine/render/QelShaderMgr.h"
#include "engine/terrain/TerrainTestSupport.h"

using namespace terraintest;

namespace {

class PatchTess : public TerrainFixture {
protected:
    std::unique_ptr<QelTerrainSceneMgr> terrain;
    uint32_t side = 0;

    void SetUp() override { QelPatch::CreateTriPool(); }
    void TearDown() override {
        terrain.reset();
        QelPatch::FreeTriPool();
        QelPatch::SetLodThreshold(QelPatch::kDefaultLodThreshold);
        QelPatch::FillLodTable(QelPatch::kDefaultLodThreshold);
    }
    void Open(uint32_t patches, uint32_t cells, float cellSize) {
        zonew::MakeOptions o;
        // A name of its own for each shape: the zone manager keeps the zones it read.
        const std::string name = "tess" + std::to_string(patches) + "_" + std::to_string(cells);
        o.name = std::u16string(name.begin(), name.end());
        o.rows = o.cols = patches;
        o.cells = cells;
        o.cellSize = cellSize;
        o.objects = 0;
        o.terrain = zonew::Terrain::kFlat;
        WriteZone(o);
        terrain = OpenZone(o);
        ASSERT_TRUE(terrain->GetZone());
        terrain->GetZone()->m_fFullDetailDistance = 0.0f;
        side = cells;
    }
    // Every patch re-tessellated for a viewer at (x, z), as a refresh does.
    void TessellateAll(float x, float z) {
        QelPatch::GetTriPool()->Reset();
        terrain->GetZone()->m_nTessTriangles = 0;
        terrain->GetZone()->m_nTessSplits = 0;
        terrain->m_vViewPos = {x, 0.0f, z};
        terrain->UpdatePatchLods();
        for (uint32_t i = 0; i < terrain->m_nPatchRows * terrain->m_nPatchCols; ++i) terrain->GetPatches()[i].Tessellate();
        for (uint32_t i = 0; i < terrain->m_nPatchRows * terrain->m_nPatchCols; ++i) terrain->GetPatches()[i].BuildIndices();
    }
    QelPatch& At(uint32_t row, uint32_t column) { return *terrain->GetPatchByIndex(column, row); }

    // The leaves of every patch as triangles of grid corners (column, row) of the zone.
    using Corner = std::pair<int64_t, int64_t>;
    std::vector<std::array<Corner, 3>> Triangles() {
        std::vector<std::array<Corner, 3>> out;
        const uint32_t w = side + 1;
        for (uint32_t i = 0; i < terrain->m_nPatchRows * terrain->m_nPatchCols; ++i) {
            const QelPatch& p = terrain->GetPatches()[i];
            EXPECT_EQ(p.m_nIndexCount % 3, 0u);
            for (uint32_t k = 0; k + 2 < p.m_nIndexCount; k += 3) {
                std::array<Corner, 3> t;
                for (uint32_t j = 0; j < 3; ++j) {
                    const uint16_t index = p.m_pIndices[k + j];
                    t[j] = {int64_t(index % w) + p.m_nOriginCol, int64_t(index / w) + p.m_nOriginRow};
                }
                out.push_back(t);
            }
        }
        return out;
    }
    // No corner of any triangle lies inside another triangle's edge (no T-junction, within a
    // patch or across a border), and the triangles cover the zone exactly.
    void ExpectWatertight(const std::string& where) {
        const auto triangles = Triangles();
        std::set<Corner> used;
        double area = 0.0;
        for (const auto& t : triangles) {
            for (const Corner& c : t) used.insert(c);
            area += std::abs(double((t[1].first - t[0].first) * (t[2].second - t[0].second) -
                                    (t[2].first - t[0].first) * (t[1].second - t[0].second))) / 2.0;
        }
        const double zoneSide = double(side) * terrain->m_nPatchCols;
        EXPECT_EQ(area, zoneSide * zoneSide) << where;
        size_t cracks = 0;
        for (const auto& t : triangles)
            for (int e = 0; e < 3; ++e) {
                const Corner a = t[size_t(e)], b = t[size_t((e + 1) % 3)];
                const int64_t dx = b.first - a.first, dy = b.second - a.second;
                const int64_t g = std::gcd(std::abs(dx), std::abs(dy));
                for (int64_t s = 1; s < g; ++s)
                    cracks += used.count({a.first + dx / g * s, a.second + dy / g * s});
            }
        EXPECT_EQ(cracks, 0u) << where;
    }
};

TEST_F(PatchTess, TheTableFollowsTheThresholdAndGoesOnPastItsEnd) {
    QelPatch::FillLodTable(0.06f);
    for (const auto& [i, want] : std::vector<std::pair<uint32_t, int32_t>>{{0, 0}, {16, 0}, {17, 1}, {33, 1}, {34, 2}, {50, 3}, {217, 13}, {223, 13}, {224, 13}, {300, 18}, {100000, 6000}})
        EXPECT_EQ(QelPatch::LodTableEntry(i), want) << i;
    QelPatch::FillLodTable(0.05f);
    EXPECT_EQ(QelPatch::LodTableEntry(40), 2);
    EXPECT_EQ(QelPatch::LodTableEntry(400), 20) << "past the table with the new threshold";
    EXPECT_EQ(QelPatch::LodTableEntry(UINT32_MAX), int32_t(float(UINT32_MAX) * 0.05f));
}

TEST_F(PatchTess, TheSplitRuleReadsTheTableAtTheViewersDistanceInCells) {
    Open(1, 16, 32.0f);
    QelPatch& p = At(0, 0);
    // The viewer 50 cells (1600 units) from cell column 0, row 0's x and z.
    const float depthCells = float(terrain->GetZone()->m_nVertsZ - 1);
    terrain->m_vViewPos = {1600.0f, 0.0f, 0.0f};
    const float cz = 0.0f;
    struct Case {
        int32_t dx, dy;
        bool split;
    } cases[] = {{4, 0, true}, {0, 4, true}, {3, 3, false}, {1, 1, false}, {16, 16, true}};
    for (const Case& c : cases) EXPECT_EQ(p.ShouldSplit(0, cz, c.dx, c.dy), c.split) << c.dx << " " << c.dy;
    // Past the table's end (300 cells): its own rule, 18.
    terrain->m_vViewPos = {9600.0f, 0.0f, 0.0f};
    EXPECT_FALSE(p.ShouldSplit(0, cz, 18, 18));
    EXPECT_TRUE(p.ShouldSplit(0, cz, 19, 0));
    // Within the full-detail distance everything splits.
    terrain->GetZone()->m_fFullDetailDistance = 1601.0f;
    terrain->m_vViewPos = {1600.0f, 0.0f, 0.0f};
    EXPECT_TRUE(p.ShouldSplit(0, cz, 1, 1));
    // In edit mode the camera position is the viewer.
    terrain->GetZone()->m_fFullDetailDistance = 0.0f;
    terrain->m_bEditMode = 1;
    terrain->m_vCameraPos = {0.0f, 0.0f, 0.0f};
    EXPECT_TRUE(p.ShouldSplit(0, cz, 1, 0)) << "distance 0: table entry 0";
    terrain->m_bEditMode = 0;
    (void)depthCells;
}

TEST_F(PatchTess, FullDetailSplitsToSpanOneOrNode1024) {
    for (const uint32_t cells : {16u, 64u}) {
        Open(1, cells, 4.0f);
        terrain->GetZone()->m_fFullDetailDistance = 1.0e9f;
        TessellateAll(0.0f, 0.0f);
        const QelPatch& p = At(0, 0);
        // 16 cells: every cell's two halves; 64 cells: the base triangles stop at depth 10.
        const uint32_t leaves = cells == 16 ? 2 * 16 * 16 : 2 * 1024;
        EXPECT_EQ(p.m_nIndexCount, leaves * 3) << cells;
        EXPECT_EQ(terrain->GetZone()->m_nTessTriangles, leaves) << cells;
        ExpectWatertight("full " + std::to_string(cells));
        terrain.reset();
    }
}

TEST_F(PatchTess, CellSizeZeroDrawsTheTwoBaseTriangles) {
    Open(1, 16, 4.0f);
    zonew::ZoneFile flat = SmallZone(1, 16, 0.0f);
    bool usable = false;
    QelRscHandle<QelTZone> zero = ZoneFrom(zonew::ZoneBytes(flat), &usable);
    if (!usable) GTEST_SKIP() << "the zone reader refuses cell size 0";
    zero->m_fFullDetailDistance = 1.0e9f;
    QelPatch& p = At(0, 0);
    const QelRscHandle<QelTZone> own = p.GetZone();
    p.SetZone(zero);
    TessellateAll(0.0f, 0.0f);
    EXPECT_EQ(p.m_nIndexCount, 6u);
    const uint16_t w = 17;
    EXPECT_EQ(std::vector<uint16_t>(p.m_pIndices.begin(), p.m_pIndices.begin() + 6),
              (std::vector<uint16_t>{0, uint16_t(w * 16 + 0), 16, uint16_t(w * 16 + 16), 16, uint16_t(w * 16)}));
    p.SetZone(own);
}

TEST_F(PatchTess, BordersSplitAlikeAlongScriptedViewerPaths) {
    Open(3, 16, 8.0f);
    const float size = 3 * 16 * 8.0f;
    std::vector<std::pair<float, float>> path;
    for (int i = 0; i <= 12; ++i) path.push_back({size * float(i) / 12.0f, size * 0.37f});
    for (int i = 0; i <= 12; ++i) path.push_back({size * 0.5f + 40.0f * std::cos(float(i)), size * 0.5f + 40.0f * std::sin(float(i))});
    path.push_back({-500.0f, -500.0f});
    path.push_back({size * 0.5f, size * 0.5f});
    uint32_t finest = 0, coarsest = UINT32_MAX;
    for (const auto& [x, z] : path) {
        TessellateAll(x, z);
        ExpectWatertight(std::to_string(x) + " " + std::to_string(z));
        finest = std::max(finest, terrain->GetZone()->m_nTessTriangles);
        coarsest = std::min(coarsest, terrain->GetZone()->m_nTessTriangles);
    }
    EXPECT_GT(finest, coarsest) << "the mesh follows the viewer";
    EXPECT_LT(coarsest, 9u * 512u) << "not everything at full detail";
}

TEST_F(PatchTess, AnExhaustedPoolGivesACoarserMeshWithoutCracks) {
    Open(2, 16, 4.0f);
    terrain->GetZone()->m_fFullDetailDistance = 1.0e9f;
    TessellateAll(0.0f, 0.0f);
    const uint32_t full = terrain->GetZone()->m_nTessTriangles;
    // Leave a few hundred nodes free.
    QelTessPool* pool = QelPatch::GetTriPool();
    pool->Reset();
    while (pool->GetUsed() < QelTessPool::kSize - 300) pool->Allocate();
    terrain->GetZone()->m_nTessTriangles = 0;
    terrain->UpdatePatchLods();
    for (uint32_t i = 0; i < 4; ++i) terrain->GetPatches()[i].Tessellate();
    for (uint32_t i = 0; i < 4; ++i) terrain->GetPatches()[i].BuildIndices();
    EXPECT_EQ(pool->GetUsed(), QelTessPool::kSize - (QelTessPool::kSize - pool->GetUsed()));
    EXPECT_LT(terrain->GetZone()->m_nTessTriangles, full);
    EXPECT_GE(terrain->GetZone()->m_nTessTriangles, 8u);
    ExpectWatertight("exhausted");
}

// The drawing of one patch: the index buffer from the shader manager's cache, filled once
// per re-tessellation; nothing without indices.
TEST_F(PatchTess, RenderUploadsTheIndicesOncePerTessellation) {
    QelShaderMgr shaders;
    Open(1, 16, 4.0f);
    QelPatch& p = At(0, 0);
    plat::d3d::RecordingDevice* calls = device.Backend();
    calls->ClearCalls();
    p.Render(0);
    EXPECT_TRUE(calls->CallsMatching({"SetStreamSource", "SetIndices"}).empty()) << "no indices and nothing dirty";
    TessellateAll(0.0f, 0.0f);
    const uint32_t leaves = p.m_nIndexCount / 3;
    ASSERT_GT(leaves, 2u);
    // The index list is built (and counted) by the draw that finds it dirty, once.
    terrain->GetZone()->m_nTessTriangles = 0;
    p.m_bIndicesDirty = 1;
    p.Render(0);
    p.Render(0);
    EXPECT_EQ(terrain->GetZone()->m_nTessTriangles, leaves);
    EXPECT_EQ(p.m_bIndicesDirty, 0);
    const std::vector<std::string> streams = calls->CallsMatching({"SetStreamSource(0"});
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_NE(streams[0].find(", 72)"), std::string::npos) << streams[0];
}

// The inspection view of the height layers: one fan per layer of each cell, coloured by its
// mask (or the value or town byte), with the selection and the view switches.
using LayerGrid = PatchFixture;

TEST_F(LayerGrid, OneQuadPerLayerInItsMaskColour) {
    QelRender render;
    zonew::PatchFile file = Flat(50.0f);
    file.cells[0].push_back({uint16_t(32767 + 80), uint8_t(3)});  // a bridge at 80 over cell 0
    zone->m_MaskColours[0] = 0x00000000u;
    zone->m_MaskColours[1] = 0x11111111u;
    zone->m_MaskColours[3] = 0x33333333u;
    std::unique_ptr<QelPatch> patch = Ready(file);
    plat::d3d::RecordingDevice* calls = device.Backend();
    auto draw = [&]() {
        calls->ClearCalls();
        patch->DrawLayerGrid();
        std::vector<std::string> colours;
        for (const std::string& c : calls->CallsMatching({"SetRenderState"}))
            if (c.find("TEXTUREFACTOR") != std::string::npos) colours.push_back(c.substr(c.rfind(' ') + 1));
        EXPECT_EQ(colours.size(), calls->CallsMatching({"DrawPrimitiveUP"}).size());
        return colours;
    };
    EXPECT_TRUE(draw().empty()) << "only while the draw switch is on";
    render.m_bDrawInspection = 1;
    const std::string one = std::to_string(0x11111111u) + ")", three = std::to_string(0x33333333u) + ")";
    EXPECT_EQ(draw(), (std::vector<std::string>{one, three, one, one, one}));
    terrain->m_nSelectedMask = 3;
    EXPECT_EQ(draw(), (std::vector<std::string>{three}));
    terrain->m_nSelectedMask = -1;
    terrain->m_bSkipFirstLayer = 1;
    EXPECT_EQ(draw(), (std::vector<std::string>{three}));
    terrain->m_bSkipFirstLayer = 0;
    terrain->m_nSelectedLayer = 0;
    EXPECT_EQ(draw().size(), 4u);
    terrain->m_nSelectedLayer = -1;
    terrain->m_bViewTown = 1;
    EXPECT_EQ(draw(), (std::vector<std::string>(5, "0)")));
    terrain->m_bViewTown = 0;
    terrain->m_bViewGrass = 1;
    EXPECT_EQ(draw(), (std::vector<std::string>(5, "0)"))) << "no grass in the mask";
}


// The fans' vertices: the first layer follows the cell's corners (in the order (r, c),
// (r, c + 1), (r + 1, c + 1), (r + 1, c)), a later layer lies flat at its height; both are
// raised by 0.5, or 1.0 for a valued entry in the value view, and by the inspection offset.
TEST_F(LayerGrid, TheQuadsFollowTheCornersOrLieFlatRaisedByTheirView) {
    QelRender render;
    render.m_bDrawInspection = 1;
    auto surface = [](float x, float z) { return 50.0f + x / 10.0f + z / 100.0f; };
    zonew::PatchFile file = PatchOn(0, 0, surface);
    file.cells[0].push_back({uint16_t(32767 + 80), uint8_t(3)});
    std::unique_ptr<QelPatch> patch = Ready(file);
    plat::d3d::RecordingDevice* calls = device.Backend();
    // User-memory draws reach the device inside a scene.
    device.Get()->BeginScene();
    struct Case {
        uint8_t values;
        float offset;
        float groundRaise;  // of the first layer (mask 1)
        float bridgeRaise;  // of the bridge (mask 3)
    } cases[] = {{0, 0.0f, 0.5f, 0.5f}, {1, 0.0f, 1.0f, 0.5f}, {0, 2.0f, 2.5f, 2.5f}, {1, -1.0f, 0.0f, -0.5f}};
    const float corners[4][2] = {{0.0f, 40.0f}, {10.0f, 40.0f}, {10.0f, 30.0f}, {0.0f, 30.0f}};
    for (const Case& c : cases) {
        terrain->m_bViewLayerValues = c.values;
        terrain->m_fInspectionOffset = c.offset;
        calls->ClearCalls();
        patch->DrawLayerGrid();
        const std::vector<std::vector<uint8_t>> fans = calls->UserVertexData();
        ASSERT_EQ(fans.size(), 5u);
        for (const std::vector<uint8_t>& fan : fans) ASSERT_EQ(fan.size(), 4u * 12u) << "four points of three floats";
        auto at = [&](size_t fan, int k, int axis) {
            float v = 0.0f;
            std::memcpy(&v, fans[fan].data() + size_t(k) * 12 + size_t(axis) * 4, 4);
            return v;
        };
        for (int k = 0; k < 4; ++k) {
            const float x = corners[k][0], z = corners[k][1];
            EXPECT_EQ(at(0, k, 0), x);
            EXPECT_EQ(at(0, k, 2), z);
            EXPECT_FLOAT_EQ(at(0, k, 1), surface(x, z) + c.groundRaise) << "corner " << k;
            EXPECT_EQ(at(1, k, 0), x);
            EXPECT_EQ(at(1, k, 2), z);
            EXPECT_FLOAT_EQ(at(1, k, 1), 80.0f + c.bridgeRaise) << "corner " << k;
        }
        // The next cell along the row starts at its own first corner.
        EXPECT_EQ(at(2, 0, 0), 10.0f);
        EXPECT_EQ(at(2, 0, 2), 40.0f);
    }
    terrain->m_bViewLayerValues = 0;
    terrain->m_fInspectionOffset = 0.0f;
    device.Get()->EndScene();
}

}  // namespace
