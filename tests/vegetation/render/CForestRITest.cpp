/*
 * Tests CForestRI set-up and drawing on a recorded Direct3D 9 device. The shader defines are
 * checked in order, built from the render settings and the coordinate system, and so are the
 * techniques, shadow maps, fallbacks and constants that InitGraphics sets up. Other tests cover
 * the constants StartRender and the view upload write, and check that tree graphics can be set up
 * only once. PassTest builds one small tree and cull results by hand, so that RenderBranches can
 * be checked draw by draw, together with its statistics, texture binding, cull mode and the
 * faded-instance selector. Most tests call Configure before InitGraphics or LoadShaders.
 */
#include "vegetation/render/CForestRI.h"

#include "vegetation/camera/CCameraView.h"
#include "vegetation/forest/CForestInstance.h"
#include "vegetation/forest/CTreeCell.h"
#include "vegetation/coords/CCoordSys.h"
#include "vegetation/render/ForestFixture.h"
#include "vegetation/render/RenderFixture.h"
#include "vegetation/shaders/ShaderFixtures.h"
#include "vegtool/SrtGenerate.h"

namespace {

using namespace Dendra;
using namespace plat::d3d;
using vegtest::Float4;
using vegtest::Sampler;

class ForestTest : public vegtest::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        vegtest::WriteForestShaders(m_cFolder);
    }
    // The game's settings, with shadows off.
    void Configure(CForestRI& forest, int32_t shadowMaps = 0, int32_t resolution = 0) {
        ForestRenderInfo info;
        info.m_strShaderPath = "vegetation_forest_tests/";
        info.m_nNumShadowMaps = shadowMaps;
        info.m_nShadowMapResolution = resolution;
        info.m_bTransmissionLighting = true;
        info.m_bFrondRippling = false;
        forest.SetRenderInfo(info);
        // The directional-wind flag is copied from the render settings' default wind setting,
        // which the wind upload test depends on.
        forest.m_bDirectionalWind = info.m_bWindEnabled;
        forest.m_nTransparencyMode = 1;
    }
    std::vector<std::string> Defines(const CForestRI& forest) {
        std::vector<std::string> out;
        // Defines come as name and value pairs, and a bare flag has an empty value.
        for (const CStrBuf256& d : forest.Defines()) out.emplace_back(d.c_str());
        return out;
    }
    vegtest::ShaderFolder m_cFolder{"vegetation_forest_tests"};
};

TEST_F(ForestTest, TheGamesDefinesComeInTheirOrder) {
    // Coordinate system 3 yields the DENDRA_LHCS and DENDRA_Y_UP defines.
    CCoordSys::SetCoordSys(3);
    CForestRI forest;
    Configure(forest);
    ASSERT_TRUE(forest.InitGraphics()) << ::testing::PrintToString(Errors());
    EXPECT_EQ(Defines(forest),
              (std::vector<std::string>{"DENDRA_DIRECTX9", "", "DENDRA_LHCS", "", "DENDRA_Y_UP", "",
                                        "DENDRA_WORLD_TRANSLATE", "", "DENDRA_SMOOTH_SHADOWS", "false",
                                        "DENDRA_MAX_BILLBOARD_IMAGES", "50", "DENDRA_DIRECTIONAL_WIND", "",
                                        "DENDRA_HORZ_BBS_ACTIVE", "", "DENDRA_SPECULAR_LIGHTING", "false",
                                        "DENDRA_TRANSMISSION_LIGHTING", "true", "DENDRA_AMBIENT_CONTRAST", "false",
                                        "DENDRA_DETAIL_TEXTURE", "false", "DENDRA_DETAIL_NORMAL_MAPPING", "false"}));
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
    // No shadow techniques or maps; the shadow upload does nothing and succeeds.
    for (int k = 0; k < CForestRI::NUM_TECHNIQUE_KINDS; ++k) {
        EXPECT_TRUE(forest.Technique(k, CForestRI::TECH_STANDARD).IsLoaded());
        EXPECT_FALSE(forest.Technique(k, CForestRI::TECH_SHADOW).IsLoaded());
        EXPECT_FALSE(forest.Technique(k, CForestRI::TECH_DEPTH).IsLoaded());
    }
    for (int i = 0; i < CForestRI::MAX_SHADOW_MAPS; ++i) EXPECT_FALSE(forest.ShadowMap(i).m_bCreated);
    ClearCalls();
    // With no shadow maps the upload succeeds without a single device call.
    EXPECT_TRUE(forest.UploadShadowShaderConsts());
    EXPECT_TRUE(Calls().empty());
    // The fallbacks in layer order, and the overlay quads for four maps.
    EXPECT_EQ(forest.FallbackTexture(1).Filename(), "Color_7f7fffff");
    EXPECT_EQ(forest.FallbackTexture(3).Filename(), "Color_0");
    // 16 vertices = 4 quads × 4 corners, at 20 bytes each.
    EXPECT_EQ(forest.OverlayGeometry().VertexBufferSize(), 16u * 20);
    // Constants whose condition is off are not looked up.
    EXPECT_FALSE(forest.Constant(CForestRI::C_MATERIAL_SPECULAR).IsLookedUp());
    EXPECT_FALSE(forest.Constant(CForestRI::C_WIND_FROND_RIPPLE).IsLookedUp());
    EXPECT_TRUE(forest.Constant(CForestRI::C_MATERIAL_EMISSIVE).IsFound());
    EXPECT_TRUE(forest.Constant(CForestRI::C_PICK_COLOR).IsFound());
}

TEST_F(ForestTest, AlphaTestingAddsItsDefine) {
    for (int mode : {0, 1}) {
        CForestRI forest;
        Configure(forest);
        forest.m_nTransparencyMode = mode;
        // Loading the shaders alone builds the defines: mode 0 adds DENDRA_ALPHA_TESTING once, and
        // mode 1 leaves it out.
        ASSERT_TRUE(forest.LoadShaders());
        const auto defines = Defines(forest);
        EXPECT_EQ(std::count(defines.begin(), defines.end(), "DENDRA_ALPHA_TESTING"), mode == 0 ? 1 : 0);
    }
}

TEST_F(ForestTest, ShadowMapsAreMadeButTheirConstantsAreNeverFound) {
    // Writes the shadow shader variants as well, so that shadow techniques can load.
    WriteForestShaders(m_cFolder, {"_Shadow"});
    CForestRI forest;
    Configure(forest, 1, 256);
    ASSERT_TRUE(forest.InitGraphics()) << ::testing::PrintToString(Errors());
    const auto defines = Defines(forest);
    // With shadows on, entries 8 to 11 hold the shadow map resolution and count, where the
    // shadow-free list had DENDRA_SMOOTH_SHADOWS false.
    EXPECT_EQ(std::vector<std::string>(defines.begin() + 8, defines.begin() + 12),
              (std::vector<std::string>{"DENDRA_SHADOW_MAP_RES", "256", "DENDRA_NUM_SHADOW_MAPS", "1"}));
    // Only as many maps are created as the count asks for, and billboards get no shadow technique.
    EXPECT_TRUE(forest.ShadowMap(0).m_bCreated);
    EXPECT_FALSE(forest.ShadowMap(1).m_bCreated);
    EXPECT_TRUE(forest.Technique(0, CForestRI::TECH_SHADOW).IsLoaded());
    EXPECT_FALSE(forest.Technique(CForestRI::KIND_BILLBOARDS, CForestRI::TECH_SHADOW).IsLoaded());
    vegtest::ResetGlobals();
    // Globals are reset only once, so the front error stays the first one; the loop shows that
    // StartRender fails again on the next frame.
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_FALSE(forest.StartRender());
        EXPECT_EQ(Errors().front(), "CForestRI::StartRender() failed to set UploadShadowShaderConsts");
    }
}

TEST_F(ForestTest, StartRenderUploadsFogAndTheNegatedLight) {
    CForestRI forest;
    Configure(forest);
    ForestRenderInfo info = forest.GetRenderInfo();
    info.m_fFogStart = 1000.0f;
    info.m_fFogEnd = 2000.0f;
    info.m_afFogColor[0] = 209.0f / 255;
    forest.SetRenderInfo(info);
    ASSERT_TRUE(forest.InitGraphics());
    forest.SetLightDirection(0.0f, -0.707f, -0.707f);
    ASSERT_TRUE(forest.StartRender()) << ::testing::PrintToString(Errors());
    const auto& vc = Device()->State().vertexConstants;
    EXPECT_EQ(std::vector<float>(vc.begin() + 14 * 4, vc.begin() + 15 * 4),
              (std::vector<float>{2000.0f, 1000.0f, 0.5f, -1.0f / 1.5f}));
    EXPECT_FLOAT_EQ(vc[15 * 4], 209.0f / 255);
    // Register 13 holds the light direction negated. The x comes out as -0.0, which compares equal
    // to 0.
    EXPECT_EQ(std::vector<float>(vc.begin() + 13 * 4, vc.begin() + 13 * 4 + 3), (std::vector<float>{-0.0f, 0.707f, 0.707f}));
    const auto& pc = Device()->State().pixelConstants;
    EXPECT_FLOAT_EQ(pc[6 * 4 + 1], 0.707f);

    CCameraView view;
    view.m_fCameraAzimuth = 1.5f;
    view.m_fCameraPitch = -0.25f;
    for (int i = 0; i < 16; ++i) view.m_afComposite[i] = float(i);
    ASSERT_TRUE(forest.UploadViewShaderParameters(view));
    // Register 16 holds the camera azimuth and pitch.
    EXPECT_EQ(vc[16 * 4], 1.5f);
    EXPECT_EQ(vc[16 * 4 + 1], -0.25f);
    // The matrix in as its rows (transposed twice: by the forest and by the column table).
    EXPECT_EQ(std::vector<float>(vc.begin(), vc.begin() + 4), (std::vector<float>{0, 1, 2, 3}));
}

TEST_F(ForestTest, TreeGraphicsAreSetUpOnce) {
    CForestRI forest;
    Configure(forest);
    ASSERT_TRUE(forest.InitGraphics());
    vegtool::SrtGenerateOptions options;
    options.materials = 1;
    vegtool::SrtTree source = vegtool::GenerateTree(options);
    for (auto& m : source.materials)
        for (auto& l : m.layers) l.clear();
    auto* tree = static_cast<CTreeRI*>(forest.CreateTree());
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(vegtest::LoadImage(*tree, vegtool::WriteSrt(source).bytes, "trees/oak.srt"));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(forest.InitTreeGraphics(tree)) << ::testing::PrintToString(Errors());
    testing::internal::GetCapturedStdout();
    // A tree with vertical billboards gets 40 per cell, and it gets one billboard cell per visible
    // cell allowed by the hint.
    EXPECT_EQ(tree->m_nMaxBillboardsPerCell, tree->HasVerticalBillboards() ? 40 : 0);
    EXPECT_EQ(tree->m_nNumBillboardCells, forest.GetHint(CForest::HINT_MAX_NUM_VISIBLE_CELLS));
    vegtest::ResetGlobals();
    // A second set-up fails with three errors, innermost last, in the order listed.
    EXPECT_FALSE(forest.InitTreeGraphics(tree));
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "CForestRI::InitTreeGraphics, CTreeRI::InitBillboardSystem call failed",
                            "CTreeRI::InitBillboardSystem, function already called for this object",
                            "CTreeRI::InitGraphics called redundantly"}));
    // Replacing a registered tree by one with graphics touches no graphics.
    ASSERT_TRUE(forest.RegisterTree(tree));
    auto* other = static_cast<CTreeRI*>(forest.CreateTree());
    ASSERT_TRUE(vegtest::LoadImage(*other, vegtool::WriteSrt(source).bytes, "trees/elm.srt"));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(forest.InitTreeGraphics(other));
    testing::internal::GetCapturedStdout();
    vegtest::ResetGlobals();
    // Before the replacement the new tree has its graphics set up. Afterwards the test deletes the
    // old tree itself.
    EXPECT_TRUE(forest.ReplaceTree(tree, other, nullptr)) << ::testing::PrintToString(Errors());
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(forest.IsTreeRegistered(other));
    TrackedDelete(static_cast<CTree*>(tree));
}

// A forest with one base tree of two materials (0 in both LODs, 1 in LOD 0 only) and cull
// results written by hand.
class PassTest : public ForestTest {
protected:
    void SetUp() override {
        ForestTest::SetUp();
        Configure(m_cForest);
        ASSERT_TRUE(m_cForest.InitGraphics());
        vegtool::SrtTree t;
        t.materials.resize(2);
        t.materials[1].culling = 1;
        // LOD 0 has 8 vertices and draw calls of 6 and 3 indices; LOD 1 has 4 vertices and 3
        // indices. Both LODs use material 0 until the next lines move LOD 0's second call to
        // material 1, starting at index 6.
        t.lods[0].push_back(vegtool::MakeTriangleLod(1, 8, {6, 3}, false, false, true, true, 1));
        t.lods[0].push_back(vegtool::MakeTriangleLod(2, 4, {3}, false, false, true, true, 1));
        t.lods[0][0].drawCalls[1].start = 6;
        t.lods[0][0].drawCalls[1].material = 1;
        // Every draw call gets 0 and its LOD's vertex count in its two extra fields.
        for (auto& lod : t.lods[0])
            for (auto& dc : lod.drawCalls) dc.extra0 = 0, dc.extra1 = lod.vertices;
        m_pTree = static_cast<CTreeRI*>(m_cForest.CreateTree());
        ASSERT_TRUE(vegtest::LoadImage(*m_pTree, vegtool::WriteSrt(t).bytes, "oak.srt"));
        testing::internal::CaptureStdout();
        // The tree's graphics are set up directly, with no defines.
        ASSERT_TRUE(m_pTree->InitGraphics(false, CArray<CStrBuf256>(), nullptr));
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(m_cForest.RegisterTree(m_pTree));
        // The cull results use the forest's registry and a single hand-made cell. The BeginScene
        // here is paired with the EndScene in TearDown.
        m_cResults.m_pRegistry = &m_cForest.GetBaseTrees();
        m_cResults.m_aVisibleCells.push_back(&m_cCell);
        ASSERT_EQ(Device()->BeginScene(), OK);
    }
    void TearDown() override {
        Device()->EndScene();
        ForestTest::TearDown();
    }
    // Instances at the given LODs; odd ones faded when asked.
    void Place(std::vector<int8_t> lods, bool faded) {
        m_aInstances.assign(lods.size(), CForestInstance());
        CArray<SInstanceLod>* list = m_cResults.m_mInstanceLists.FindOrInsert(m_pTree);
        // The list is emptied before m_aInstances is refilled and pointed into, so no entry keeps
        // a pointer from an earlier Place. Each instance sits at x = its index, and all of them
        // share the faded flag given.
        list->clear();
        for (size_t i = 0; i < lods.size(); ++i) {
            m_aInstances[i].m_afPos[0] = float(i);
            m_aInstances[i].m_bFaded = faded;
            SInstanceLod lod;
            lod.m_pInstance = &m_aInstances[i];
            // Only the branch LOD is set, and a LOD of -1 means no branch geometry.
            lod.m_anLods[SInstanceLod::BRANCHES] = lods[i];
            lod.m_fLod = 0.5f;
            list->push_back(lod);
        }
    }
    std::vector<std::string> Draws() { return CallsMatching({"DrawIndexedPrimitive"}); }

    CForestRI m_cForest;
    CTreeRI* m_pTree = nullptr;
    CTreeCell m_cCell;
    std::vector<CForestInstance> m_aInstances;
    SForestCullResults m_cResults;
    CCameraView m_cView;
};

TEST_F(PassTest, InstancesAtLodMinusOneAreCountedButNotDrawn) {
    Place({-1, -1}, false);
    ClearCalls();
    EXPECT_TRUE(m_cForest.RenderBranches(m_cResults, m_cView, 0)) << ::testing::PrintToString(Errors());
    EXPECT_TRUE(Draws().empty());
    const int32_t* stats = m_cForest.Stats().m_aanCounts[SForestRenderStats::BRANCHES];
    // Neither instance is drawn, but the tree's vertex buffer is still bound once.
    EXPECT_EQ(stats[3], 1);  // the tree was bound and drawn
    EXPECT_EQ(stats[0], 0);
    EXPECT_EQ(stats[2], 0);
    EXPECT_EQ(CallsMatching({"SetStreamSource(0, vb"}).size(), 1u);
}

TEST_F(PassTest, MaterialsDrawTheirLodsOnly) {
    Place({0, 1}, false);
    ClearCalls();
    EXPECT_TRUE(m_cForest.RenderBranches(m_cResults, m_cView, 0)) << ::testing::PrintToString(Errors());
    // Material 0 draws both instances (LOD 0 from index 0, LOD 1 after LOD 0's nine indices
    // and eight vertices); material 1 only the LOD-0 instance.
    EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 8, 0, 2)",
                                                 "DrawIndexedPrimitive(TRIANGLELIST, 0, 8, 4, 9, 1)",
                                                 "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 8, 6, 1)"}));
    const int32_t* stats = m_cForest.Stats().m_aanCounts[SForestRenderStats::BRANCHES];
    EXPECT_EQ(stats[0], 2);
    EXPECT_EQ(stats[2], 3);
    // 4 triangles = 2 for LOD 0 with material 0, 1 for LOD 1 and 1 for LOD 0 with material 1.
    EXPECT_EQ(stats[4], 4);
    // Both materials draw with the white fallback: bound once.
    EXPECT_EQ(stats[1], 1);
    EXPECT_EQ(CallsMatching({"SetTexture(0,"}).size(), 1u);
}

TEST_F(PassTest, TheSelectorPicksFadedOrUnfadedInstances) {
    Place({1}, true);
    ClearCalls();
    // Selector 1 draws only unfaded instances and selector 2 only faded ones. For the faded draw,
    // pixel register 9 holds 0.3, and for the unfaded draw it holds 1.0.
    EXPECT_TRUE(m_cForest.RenderBranches(m_cResults, m_cView, 1));
    EXPECT_TRUE(Draws().empty());
    EXPECT_TRUE(m_cForest.RenderBranches(m_cResults, m_cView, 2));
    EXPECT_EQ(Draws().size(), 1u);
    EXPECT_FLOAT_EQ(Device()->State().pixelConstants[9 * 4], 0.3f);
    Place({1}, false);
    EXPECT_TRUE(m_cForest.RenderBranches(m_cResults, m_cView, 1));
    EXPECT_FLOAT_EQ(Device()->State().pixelConstants[9 * 4], 1.0f);
}

TEST_F(PassTest, FaceCullingSwapsInALeftHandedSystem) {
    for (int sys : {0, 2}) {
        CCoordSys::SetCoordSys(sys);
        Place({0}, false);
        ClearCalls();
        EXPECT_TRUE(m_cForest.RenderBranches(m_cResults, m_cView, 0));
        // Material 0 culls nothing; material 1 has mode 1.
        EXPECT_EQ(CallsMatching({"SetRenderState(CULLMODE"}),
                  (std::vector<std::string>{"SetRenderState(CULLMODE, 1)",
                                            sys == 2 ? "SetRenderState(CULLMODE, 2)" : "SetRenderState(CULLMODE, 3)"}));
    }
}

TEST_F(PassTest, BoundTexturesLastUntilTheNextFrame) {
    Place({0}, false);
    ClearCalls();
    EXPECT_TRUE(m_cForest.RenderBranches(m_cResults, m_cView, 0));
    EXPECT_TRUE(m_cForest.RenderBranches(m_cResults, m_cView, 0));
    // The second pass in the same frame finds the fallback texture already bound.
    EXPECT_EQ(CallsMatching({"SetTexture(0,"}).size(), 1u);
    ASSERT_TRUE(m_cForest.StartRender());
    EXPECT_TRUE(m_cForest.RenderBranches(m_cResults, m_cView, 0));
    // StartRender forgets the bound texture, so the next pass binds it again.
    EXPECT_EQ(CallsMatching({"SetTexture(0,"}).size(), 2u);
}

TEST_F(PassTest, WindConstantsNeedTheWindFlag) {
    CWind wind;
    // Configure copied the default wind flag, so the upload succeeds.
    EXPECT_TRUE(m_cForest.UploadWindShaderConstants(wind));
    m_cForest.m_bDirectionalWind = false;
    ClearCalls();
    // With the flag off the upload fails before it makes a single device call.
    EXPECT_FALSE(m_cForest.UploadWindShaderConstants(wind));
    EXPECT_TRUE(Calls().empty());
}

}  // namespace
