#include "vegetation/render/CForestRI.h"

#include "vegetation/camera/CCameraView.h"
#include "vegetation/coords/CCoordSys.h"
#include "vegetation/render/RenderFixture.h"
#include "vegetation/shaders/ShaderFixtures.h"
#include "vegtool/SrtGenerate.h"

namespace {

using namespace Dendra;
using namespace plat::d3d;
using vegtest::Float4;
using vegtest::Sampler;

// Every entry the forest loads, each declaring the forest's constants at fixed registers.
void WriteForestShaders(vegtest::ShaderFolder& folder, const std::vector<std::string>& suffixes = {""}) {
    const std::vector<plat::d3dx::ShaderSymbol> vertex = {
        Float4("g_mModelViewProj", 0, 4),  Float4("g_mCameraFacingMatrix", 4, 4), Float4("g_vTreePosAndScale", 8),
        Float4("g_vTreeRotation", 9),      Float4("g_vLodProfile", 10),          Float4("g_vMaterialTransmission", 11),
        Float4("g_vMaterialExtras", 12),   Float4("g_vLightDir", 13),            Float4("g_vFogParams", 14),
        Float4("g_vFogColor", 15),         Float4("g_vCameraAngles", 16),        Float4("g_vCameraPosition", 17),
        Float4("g_vCameraDirection", 18),  Float4("g_vWindDir", 19),             Float4("g_vWindTimes", 20),
        Float4("g_vWindDistances", 21),    Float4("g_vWindLeaves", 22),          Float4("g_vWindGust", 23),
        Float4("g_vWindGustHints", 24),    Float4("g_vWindFrondRipple", 25),     Float4("g_fNum360Images", 26),
        Float4("g_vCameraAzimuthTrig", 27), Float4("g_av360TexCoords", 28, 3),   Float4("g_vVertBillboardDimensions", 31),
        Float4("g_avBillboardTangents", 32, 3), Float4("g_fHorzBillboardFade", 35), Float4("g_vHorzBillboardTexCoords", 36),
        Float4("g_vHorzBillboardDimensions", 37)};
    const std::vector<plat::d3dx::ShaderSymbol> pixel = {
        Float4("g_vMaterialAmbient", 0),  Float4("g_vMaterialDiffuse", 1),      Float4("g_vMaterialSpecular", 2),
        Float4("g_vMaterialEmissive", 3), Float4("g_vMaterialTransmission", 4), Float4("g_vMaterialExtras", 5),
        Float4("g_vLightDir", 6),         Float4("g_vCameraDirection", 7),      Float4("g_vPickColorValue", 8),
        Float4("g_fGlobalAlpha", 9),      Sampler("samDiffuse", 0),             Sampler("samOverlay", 1)};
    for (const char* entry : {"Branch", "Frond", "LeafCard", "LeafMesh", "Billboard", "Overlay"})
        for (const std::string& suffix : suffixes)
            for (bool model3 : {false, true}) {
                const std::string v = model3 ? "_v3.fso" : "_v2.fso";
                folder.Write(std::string(entry) + "Vertex" + suffix + v, vegtest::TestVertexShader(model3, vertex));
                folder.Write(std::string(entry) + "Pixel" + suffix + v, vegtest::TestPixelShader(model3, pixel));
            }
}

class ForestTest : public vegtest::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        WriteForestShaders(m_cFolder);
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
        forest.m_bDirectionalWind = info.m_bWindEnabled;
        forest.m_nTransparencyMode = 1;
    }
    std::vector<std::string> Defines(const CForestRI& forest) {
        std::vector<std::string> out;
        for (const CStrBuf256& d : forest.Defines()) out.emplace_back(d.c_str());
        return out;
    }
    vegtest::ShaderFolder m_cFolder{"vegetation_forest_tests"};
};

TEST_F(ForestTest, TheGamesDefinesComeInTheirOrder) {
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
    EXPECT_TRUE(forest.UploadShadowShaderConsts());
    EXPECT_TRUE(Calls().empty());
    // The fallbacks in layer order, and the overlay quads for four maps.
    EXPECT_EQ(forest.FallbackTexture(1).Filename(), "Color_7f7fffff");
    EXPECT_EQ(forest.FallbackTexture(3).Filename(), "Color_0");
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
        ASSERT_TRUE(forest.LoadShaders());
        const auto defines = Defines(forest);
        EXPECT_EQ(std::count(defines.begin(), defines.end(), "DENDRA_ALPHA_TESTING"), mode == 0 ? 1 : 0);
    }
}

TEST_F(ForestTest, ShadowMapsAreMadeButTheirConstantsAreNeverFound) {
    WriteForestShaders(m_cFolder, {"_Shadow"});
    CForestRI forest;
    Configure(forest, 1, 256);
    ASSERT_TRUE(forest.InitGraphics()) << ::testing::PrintToString(Errors());
    const auto defines = Defines(forest);
    EXPECT_EQ(std::vector<std::string>(defines.begin() + 8, defines.begin() + 12),
              (std::vector<std::string>{"DENDRA_SHADOW_MAP_RES", "256", "DENDRA_NUM_SHADOW_MAPS", "1"}));
    EXPECT_TRUE(forest.ShadowMap(0).m_bCreated);
    EXPECT_FALSE(forest.ShadowMap(1).m_bCreated);
    EXPECT_TRUE(forest.Technique(0, CForestRI::TECH_SHADOW).IsLoaded());
    EXPECT_FALSE(forest.Technique(CForestRI::KIND_BILLBOARDS, CForestRI::TECH_SHADOW).IsLoaded());
    vegtest::ResetGlobals();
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
    EXPECT_EQ(std::vector<float>(vc.begin() + 13 * 4, vc.begin() + 13 * 4 + 3), (std::vector<float>{-0.0f, 0.707f, 0.707f}));
    const auto& pc = Device()->State().pixelConstants;
    EXPECT_FLOAT_EQ(pc[6 * 4 + 1], 0.707f);

    CCameraView view;
    view.m_fCameraAzimuth = 1.5f;
    view.m_fCameraPitch = -0.25f;
    for (int i = 0; i < 16; ++i) view.m_afComposite[i] = float(i);
    ASSERT_TRUE(forest.UploadViewShaderParameters(view));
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
    EXPECT_EQ(tree->m_nMaxBillboardsPerCell, tree->HasVerticalBillboards() ? 40 : 0);
    EXPECT_EQ(tree->m_nNumBillboardCells, forest.GetHint(CForest::HINT_MAX_NUM_VISIBLE_CELLS));
    vegtest::ResetGlobals();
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
    EXPECT_TRUE(forest.ReplaceTree(tree, other, nullptr)) << ::testing::PrintToString(Errors());
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(forest.IsTreeRegistered(other));
    TrackedDelete(static_cast<CTree*>(tree));
}

}  // namespace
