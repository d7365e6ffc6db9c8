// Billboards of distant trees: cell slots taken and given back, the vertices of a cell written
// into its slot, one index range per tree, and the draw.
#include <cmath>

#include "vegetation/CameraUtil.h"
#include "vegetation/camera/CCameraView.h"
#include "vegetation/coords/CCoordSys.h"
#include "vegetation/forest/CForestInstance.h"
#include "vegetation/forest/CTreeCell.h"
#include "vegetation/render/CForestRI.h"
#include "vegetation/render/ForestFixture.h"
#include "vegetation/render/RenderFixture.h"
#include "vegtool/SrtGenerate.h"

namespace {

using namespace Dendra;
using namespace plat::d3d;

// Used for both the forest cell size and the placements, so x = c * kCell + 10 falls inside column
// c.
constexpr float kCell = 100.0f;

class BillboardTest : public vegtest::RenderTest {
protected:
    // A hint of 4 visible cells gives each tree four billboard slots. Transparency mode 1 leaves
    // alpha testing off.
    void SetUp() override {
        RenderTest::SetUp();
        vegtest::WriteForestShaders(m_cFolder);
        ForestRenderInfo info;
        info.m_strShaderPath = "vegetation_billboard_tests/";
        info.m_nNumShadowMaps = 0;
        info.m_nShadowMapResolution = 0;
        m_cForest.SetRenderInfo(info);
        m_cForest.m_nTransparencyMode = 1;
        m_cForest.SetCellSize(kCell);
        m_cForest.SetHint(CForest::HINT_MAX_NUM_VISIBLE_CELLS, 4);
        ASSERT_TRUE(m_cForest.InitGraphics()) << ::testing::PrintToString(Errors());
    }
    // A generated tree with 8 billboard images and a horizontal billboard (or none).
    CTreeRI* AddTree(const char* name, bool vertical = true, bool horizontal = true) {
        vegtool::SrtGenerateOptions options;
        options.materials = 1;
        vegtool::SrtTree source = vegtool::GenerateTree(options);
        for (auto& m : source.materials)
            for (auto& l : m.layers) l.clear();
        if (!vertical) source.billboardImages.clear();
        source.horzPresent = horizontal ? 1 : 0;
        // The billboard start of 30 is far closer than any placement here, so every instance in
        // view is drawn as a billboard. The end of 100000 lies beyond every far plane used.
        source.lodNear = 10, source.lodFar = 20, source.billboardStart = 30, source.billboardEnd = 100000;
        auto* tree = static_cast<CTreeRI*>(m_cForest.CreateTree());
        EXPECT_TRUE(vegtest::LoadImage(*tree, vegtool::WriteSrt(source).bytes, name));
        // Output printed while the tree's graphics are set up is captured and thrown away.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(m_cForest.InitTreeGraphics(tree)) << ::testing::PrintToString(Errors());
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(m_cForest.RegisterTree(tree));
        return tree;
    }
    // n instances of a tree in the cell at (x, y), rotation byte 255.
    void Place(CTreeRI* tree, float x, float y, int n) {
        for (int i = 0; i < n; ++i) {
            CForestInstance inst;
            // Ten instances per row, one unit apart: instance 40 lands at (x, y + 4), so 41
            // instances placed with x and y ending in 10 stay inside one cell.
            inst.m_afPos[0] = x + float(i % 10);
            inst.m_afPos[1] = y + float(i / 10);
            inst.m_fScale = 2.0f;
            ASSERT_TRUE(m_cForest.AddInstances(tree, &inst, 1));
        }
    }
    // Cell extents and dirty flags are settled before the slots and index buffers are built. The
    // index buffers are sized for 4 cells of 40 billboards each, matching the hint and the
    // per-cell maximum.
    void Build() {
        m_cForest.UpdateCellExtents();
        m_cForest.ClearCellDirtyFlags();
        m_cForest.InitCellSlots();
        ASSERT_TRUE(m_cResults.InitBillboardIndexBuffers(&m_cForest.GetBaseTrees(),
                                                         int32_t(m_cForest.GetBaseTrees().size()), 4, 40, false));
    }
    // A camera high above (x, y) looking down the +x axis at a slant, far enough to see a row.
    void Frame(float x, float y, float far = 5000.0f) {
        // The camera is 50 units up and tilted slightly down along +x. EndFrame closes every
        // frame, so consecutive Frame calls are separate cull frames.
        vegtest::Camera cam(CVec3(x, y, 50), CVec3(1, 0, -0.05f), CVec3(0, 0, 1), 1.2f, 1.0f, far);
        cam.Apply(m_cView);
        EXPECT_TRUE(m_cForest.CullAndUpdate(m_cView, m_cResults, true));
        m_cForest.EndFrame();
    }
    // The lookup result is dereferenced without a check, so only cells that hold instances may be
    // asked for.
    const CTreeCell& Cell(int row, int col) { return m_cForest.GetCells().find(SCellKey{row, col})->second; }
    // The billboard vertices of a tree's buffer as floats.
    std::vector<float> Vertices(const CTreeRI& tree) {
        VertexBuffer* vb = tree.m_pBillboardGeometry->DirectX9().m_pVertexBuffer;
        void* data = nullptr;
        EXPECT_EQ(vb->Lock(0, 0, &data, 0), OK);
        const float* f = static_cast<const float*>(data);
        // The vertex buffer size is in bytes, so dividing by 4 gives the number of floats.
        std::vector<float> out(f, f + tree.m_pBillboardGeometry->VertexBufferSize() / 4);
        vb->Unlock();
        return out;
    }

    vegtest::ShaderFolder m_cFolder{"vegetation_billboard_tests"};
    CForestRI m_cForest;
    SForestCullResultsRI m_cResults;
    CCameraView m_cView;
};

TEST_F(BillboardTest, ACellOfFortyOneInstancesWritesAndIndexesForty) {
    CTreeRI* tree = AddTree("oak.srt", true, false);
    Place(tree, 500, 10, 41);
    Build();
    vegtest::ResetGlobals();
    Frame(0, 50);
    // Only 40 of the 41 billboards fit: the index range covers 40 billboards, with 240 = 40 × 6
    // indices and 160 = 40 × 4 vertices.
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "Billboard count of [41] exceeds max of [40]",
                            "CForestRI::UpdateBillboardVbos, instance count, 41, for base tree [oak.srt] in cell "
                            "[0, 5] exceeded limit of [40]"}));
    const SBillboardIbo& ibo = m_cResults.m_mBillboardIbos.find(tree)->second;
    EXPECT_EQ(ibo.m_nCount, 240);
    EXPECT_EQ(ibo.m_nVertexRange, 160);
}

TEST_F(BillboardTest, MoreNewCellsThanSlotsReportOncePerCull) {
    CTreeRI* tree = AddTree("oak.srt");
    // Columns 1 to 6 each get one instance. With four slots, four cells take a slot and two are
    // left at -1, with a single error for the whole cull.
    for (int c = 1; c <= 6; ++c) Place(tree, float(c) * kCell + 10, 10, 1);
    Build();
    vegtest::ResetGlobals();
    Frame(0, 50);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"CForestRI::UpdateBillboards(), exceeded preset limit of 4 billboard "
                                                  "cells; use CForest::SetHint(HINT_MAX_NUM_VISIBLE_CELLS) to adjust"}));
    int without = 0;
    for (int c = 1; c <= 6; ++c) without += Cell(0, c).m_nBillboardSlot == -1 ? 1 : 0;
    EXPECT_EQ(without, 2);
    EXPECT_TRUE(m_cForest.GetFreeBillboardSlots().empty());
}

TEST_F(BillboardTest, ATreeWithoutVerticalBillboardsHasNoBuffer) {
    CTreeRI* tree = AddTree("bush.srt", false, false);
    EXPECT_EQ(tree->m_nMaxBillboardsPerCell, 0);
    EXPECT_EQ(tree->m_pBillboardGeometry, nullptr);
    Place(tree, 500, 10, 3);
    Build();
    EXPECT_TRUE(m_cResults.m_mBillboardIbos.find(tree) == m_cResults.m_mBillboardIbos.end());
    vegtest::ResetGlobals();
    Frame(0, 50);
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
}

TEST_F(BillboardTest, CellsGiveTheirSlotsBackWhenTheyLeaveTheView) {
    CTreeRI* tree = AddTree("oak.srt");
    Place(tree, 510, 10, 1);
    Place(tree, -490, 10, 1);
    Build();
    // One of the four slots is taken, so three stay free.
    Frame(0, 50);  // sees (0, 5) only
    const int32_t slot = Cell(0, 5).m_nBillboardSlot;
    EXPECT_NE(slot, -1);
    EXPECT_EQ(m_cForest.GetFreeBillboardSlots().size(), 3u);
    // A far plane of 800 from x = -1000 ends at x = -200. That sees column -5 (x -500 to -400) but
    // not column 5, so one slot moves from column 5 to column -5 and three stay free.
    Frame(-1000, 50, 800);  // sees (0, -5) only
    EXPECT_EQ(Cell(0, 5).m_nBillboardSlot, -1);
    EXPECT_NE(Cell(0, -5).m_nBillboardSlot, -1);
    EXPECT_EQ(m_cForest.GetFreeBillboardSlots().size(), 3u);

    // A released cell that the same cull frame saw again keeps its slot.
    CTreeCell& cell = m_cForest.GetCells().find(SCellKey{0, -5})->second;
    const int32_t kept = cell.m_nBillboardSlot;
    m_cResults.m_aNewCells.Empty();
    m_cResults.m_aReleasedCells.Empty();
    m_cResults.m_aReleasedCells.push_back(&cell);
    // Stamping the cell with the current cull frame marks it as seen in this cull, even though it
    // is on the released list.
    cell.m_nFrameStamp = m_cForest.GetCullFrame();
    EXPECT_TRUE(m_cForest.UpdateBillboards(m_cResults));
    EXPECT_EQ(cell.m_nBillboardSlot, kept);
}

TEST_F(BillboardTest, CornerCodesCarryTheRotationByte) {
    CTreeRI* tree = AddTree("oak.srt", true, false);
    Place(tree, 510, 10, 1);
    Build();
    Frame(0, 50);
    const int32_t slot = Cell(0, 5).m_nBillboardSlot;
    const std::vector<float> v = Vertices(*tree);
    // A slot holds 40 billboards of 4 vertices with 5 floats each, so its first float is at slot ×
    // 800.
    const size_t at = size_t(slot) * 40 * 4 * 5;
    for (int c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(v[at + size_t(c) * 5 + 0], 510.0f);
        // Float 3 of each vertex is the corner code, the corner index plus 0.95 for this instance.
        // Float 0 is the instance's x, and float 4 is its scale.
        EXPECT_NEAR(v[at + size_t(c) * 5 + 3], float(c) + 0.95f, 1e-5f);
        EXPECT_FLOAT_EQ(v[at + size_t(c) * 5 + 4], 2.0f);
    }
}

// A horizontal billboard doubles the slot: a cell of 40 instances writes 320 vertices inside
// its own slot and draws 80 billboards.
TEST_F(BillboardTest, HorizontalBillboardsStayInsideTheirSlot) {
    CTreeRI* tree = AddTree("oak.srt", true, true);
    ASSERT_TRUE(tree->m_bHorzBillboardsInBuffer);
    // Buffer size: 4 slots × 40 billboards × 2 quads × 4 vertices × 20 bytes, a vertex being 5
    // floats.
    EXPECT_EQ(tree->m_pBillboardGeometry->VertexBufferSize(), 4u * 40 * 2 * 4 * 20);
    Place(tree, 510, 10, 40);
    Build();
    vegtest::ResetGlobals();
    Frame(0, 50);
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
    const int32_t slot = Cell(0, 5).m_nBillboardSlot;
    const std::vector<float> v = Vertices(*tree);
    // With horizontal billboards a slot holds 40 × 2 × 4 = 320 vertices of 5 floats each.
    const size_t begin = size_t(slot) * 320 * 5;
    // The horizontal quad follows each instance's vertical quad, lifted by the corner height.
    const float* corner = tree->GetGeometry().m_sHorzBillboard.m_afPositions;
    // Vertex 4 is the first corner of the first horizontal quad. Its z is the tree's horizontal
    // corner height times the instance scale of 2.
    EXPECT_FLOAT_EQ(v[begin + 4 * 5 + 2], corner[2] * 2.0f);
    // Horizontal corners carry codes 4 to 7. Vertex 319, the last corner of the last horizontal
    // quad, has code 7 + 0.95.
    EXPECT_NEAR(v[begin + 4 * 5 + 3], 4.95f, 1e-5f);
    EXPECT_NEAR(v[begin + 319 * 5 + 3], 7.95f, 1e-5f);
    const SBillboardIbo& ibo = m_cResults.m_mBillboardIbos.find(tree)->second;
    // 480 indices = 80 quads × 6. The range starts at the slot's first vertex and spans its 320
    // vertices.
    EXPECT_EQ(ibo.m_nCount, 480);
    EXPECT_EQ(ibo.m_nLowestVertex, slot * 320);
    EXPECT_EQ(ibo.m_nVertexRange, 320);

    ASSERT_EQ(Device()->BeginScene(), OK);
    ClearCalls();
    EXPECT_TRUE(m_cForest.RenderBillboards(m_cResults, m_cView)) << ::testing::PrintToString(Errors());
    Device()->EndScene();
    // One draw covers the whole slot: the slot's first vertex as the minimum index, 320 vertices,
    // and 160 triangles = 80 quads × 2.
    EXPECT_EQ(CallsMatching({"DrawIndexedPrimitive"}),
              (std::vector<std::string>{"DrawIndexedPrimitive(TRIANGLELIST, 0, " + std::to_string(slot * 320) +
                                        ", 320, 0, 160)"}));
    const int32_t* stats = m_cForest.Stats().m_aanCounts[SForestRenderStats::BILLBOARDS];
    // 80 billboards and 160 triangles, matching the draw call, with 1 in each of entries 2 and 3.
    EXPECT_EQ(stats[0], 80);
    EXPECT_EQ(stats[2], 1);
    EXPECT_EQ(stats[3], 1);
    EXPECT_EQ(stats[4], 160);
}

// A tree none of whose cells is visible any more draws nothing, even while other cells are.
TEST_F(BillboardTest, ATreeThatLeftTheViewDrawsNoOldRange) {
    // The oak is only in cell (0, 5). The elm is in (0, -5) and (0, 6).
    CTreeRI* oak = AddTree("oak.srt", true, false);
    CTreeRI* elm = AddTree("elm.srt", true, false);
    Place(oak, 510, 10, 2);
    Place(elm, -490, 10, 2);
    Place(elm, 610, 10, 2);
    Build();
    Frame(0, 50);
    // The first frame sees the oak's cell and the elm's cell (0, 6). That gives 12 = 2 billboards
    // × 6 indices for the oak.
    EXPECT_EQ(m_cResults.m_mBillboardIbos.find(oak)->second.m_nCount, 12);
    Frame(-1000, 50, 800);
    // The second frame sees only (0, -5). The oak's count falls to 0 instead of keeping its old
    // range, and the elm gets 12 from its (0, -5) cell.
    EXPECT_EQ(m_cResults.m_mBillboardIbos.find(oak)->second.m_nCount, 0);
    EXPECT_EQ(m_cResults.m_mBillboardIbos.find(elm)->second.m_nCount, 12);
}

// The three tangents in each coordinate system: right, up and their cross product, with the
// handedness rule, for an azimuth of 0.
TEST_F(BillboardTest, TangentsFollowTheCoordinateSystem) {
    struct Case {
        int sys;
        float r[3], u[3], c[3];
    };
    const Case cases[] = {{0, {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
                          {1, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
                          {2, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
                          {3, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
    CTreeRI* tree = AddTree("oak.srt", true, false);
    Place(tree, 510, 10, 1);
    Build();
    Frame(0, 50);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sys);
        // The coordinate system is switched after the cull, and RenderBillboards reads it at draw
        // time.
        CCoordSys::SetCoordSys(k.sys);
        m_cView.m_fCameraAzimuth = 0.0f;
        ASSERT_EQ(Device()->BeginScene(), OK);
        EXPECT_TRUE(m_cForest.RenderBillboards(m_cResults, m_cView));
        Device()->EndScene();
        // The tangents are uploaded as vertex constant registers 32, 33 and 34, four floats each,
        // which is why the checks step by 4.
        const float* t = &Device()->State().vertexConstants[32 * 4];
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(t[i], k.r[i], 1e-5f);
            EXPECT_NEAR(t[4 + i], k.u[i], 1e-5f);
            EXPECT_NEAR(t[8 + i], k.c[i], 1e-5f);
        }
    }
}

}  // namespace
