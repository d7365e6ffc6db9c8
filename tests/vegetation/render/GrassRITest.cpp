// The grass render interface: cell buffers from the pool, the shared index buffer and its
// growth, the texture or its white fallback, and the unit billboard matrix.
#include <cmath>
#include <fstream>

#include "imagefixtures/ImageFixtures.h"
#include "vegetation/CameraUtil.h"
#include "vegetation/camera/CCameraView.h"
#include "vegetation/render/CForestRI.h"
#include "vegetation/render/CGrassRI.h"
#include "vegetation/render/RenderFixture.h"
#include "vegetation/shaders/ShaderFixtures.h"

namespace {

using namespace Dendra;
using namespace plat::d3d;

class GrassRITest : public vegtest::RenderTest {
protected:
    // The shader files and the texture must exist before the loader and Init read them.
    void SetUp() override {
        RenderTest::SetUp();
        // The same symbol set serves both the vertex and pixel shaders.
        std::vector<plat::d3dx::ShaderSymbol> symbols = {
            vegtest::Float4("g_mGrassUnitBillboard", 0, 4), vegtest::Float4("g_vGrassInfo", 4),
            vegtest::Float4("g_vLightDir", 5),              vegtest::Float4("g_vMaterialAmbient", 6),
            vegtest::Float4("g_vMaterialDiffuse", 7),       vegtest::Float4("g_vMyPosition", 8),
            vegtest::Sampler("samGrassBlades", 0)};
        for (bool model3 : {false, true}) {
            const std::string v = model3 ? "_v3.fso" : "_v2.fso";
            m_cFolder.Write("GrassVertex" + v, vegtest::TestVertexShader(model3, symbols));
            m_cFolder.Write("GrassPixel" + v, vegtest::TestPixelShader(model3, symbols));
        }
        RgbaImage image;
        image.Resize(8, 4);
        // 8 x 4 RGBA is 128 bytes, and i * 5 wraps past 255, giving a non-uniform image.
        for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i * 5);
        const std::vector<uint8_t> tga = fixtures::MakeTga32(image);
        std::ofstream(m_strTexture, std::ios::binary).write(reinterpret_cast<const char*>(tga.data()), tga.size());

        // The forest loads the shader system the grass borrows.
        ASSERT_TRUE(m_cLoader.Load(CArray<CStrBuf256>()));
        GrassRenderInfo info;
        info.m_strShaderPath = "vegetation_grass_tests/";
        m_cGrass.SetRenderInfo(info);
        m_cGrass.SetShaderLoader(&m_cLoader);
        // These hints size the pool at 6 cell buffers and the shared index buffer at 3200 blades.
        m_cGrass.SetHint(CGrass::HINT_MAX_NUM_VISIBLE_CELLS, 6);
        m_cGrass.SetHint(CGrass::HINT_MAX_GRASS_BLADES_PER_CELL, 3200);
        m_cGrass.m_fStartDistance = 100.0f;
        m_cGrass.m_fEndDistance = 500.0f;
        ASSERT_TRUE(m_cResults.Reserve());
    }
    void TearDown() override {
        std::remove(m_strTexture.c_str());
        RenderTest::TearDown();
    }
    bool Init() { return m_cGrass.Init(m_strTexture.c_str(), 320.0f); }
    // Looking along +x from just above the ground.
    void Cull() {
        vegtest::Camera cam(CVec3(10, 10, 5), CVec3(1, 0, 0), CVec3(0, 0, 1), 1.0f, 1.0f, 2000.0f);
        cam.Apply(m_cView);
        m_cGrass.Cull(m_cView, m_cResults);
    }
    // BeginScene must succeed. EndScene runs whatever Render returns.
    bool Render() {
        const float light[3] = {0.0f, 0.0f, -1.0f}, position[3] = {1.0f, 2.0f, 3.0f};
        EXPECT_EQ(Device()->BeginScene(), OK);
        const bool ok = m_cGrass.Render(m_sStats, m_cResults, light, position, StMaterialInfo());
        Device()->EndScene();
        return ok;
    }
    // The grass row of the render statistics.
    const int32_t* Counts() const { return m_sStats.m_aanCounts[SForestRenderStats::GRASS]; }

    vegtest::ShaderFolder m_cFolder{"vegetation_grass_tests"};
    std::string m_strTexture = "vegetation_grass_tests/blades.tga";
    CShaderLoaderRI m_cLoader;
    CGrassRI m_cGrass;
    SGrassCullResults m_cResults;
    CCameraView m_cView;
    SForestRenderStats m_sStats;
};

TEST_F(GrassRITest, InitFillsThePoolAndTheIndexPattern) {
    ASSERT_TRUE(Init()) << ::testing::PrintToString(Errors());
    EXPECT_EQ(m_cGrass.Pool().size(), 6u);
    // 3200 blades x 4 vertices x 80 bytes = 1,024,000 bytes per cell buffer.
    EXPECT_EQ(m_cGrass.Pool()[0]->VertexBufferSize(), 3200u * 4 * 80);
    // 6 indices per blade.
    ASSERT_EQ(m_cGrass.IndexBuffer().NumIndices(), 3200u * 6);
    IndexBuffer* ib = m_cGrass.IndexBuffer().DirectX9().m_pIndexBuffer;
    void* data = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), OK);
    const uint32_t* i = static_cast<const uint32_t*>(data);
    // The second blade's quad uses base 4 and two triangles, with 32-bit indices.
    EXPECT_EQ(std::vector<uint32_t>(i + 6, i + 12), (std::vector<uint32_t>{4, 5, 6, 4, 6, 7}));
    ib->Unlock();
}

TEST_F(GrassRITest, AMissingLoaderOrTechniqueIsReported) {
    CGrassRI lone;
    // With no loader set, InitShader fails at once.
    EXPECT_FALSE(lone.InitShader());
    // Removing one compiled stage is enough to fail the whole technique.
    m_cFolder.Remove("GrassPixel_v3.fso");
    lone.SetShaderLoader(&m_cLoader);
    // Only the second call's errors are checked.
    vegtest::ResetGlobals();
    EXPECT_FALSE(lone.InitShader());
    const auto errors = Errors();
    EXPECT_TRUE(HasError("CGrassRI::InitShader, technique 'Grass' failed to load")) << ::testing::PrintToString(errors);
}

TEST_F(GrassRITest, ACellOfNoBladesIsBoundAndCountedButNotDrawn) {
    ASSERT_TRUE(Init());
    Cull();
    ASSERT_FALSE(m_cResults.m_aVisibleCells.empty());
    for (CGrassCell* cell : m_cResults.m_aVisibleCells) cell->m_nNumBlades = 0;
    ClearCalls();
    EXPECT_TRUE(Render()) << ::testing::PrintToString(Errors());
    const uint32_t n = m_cResults.m_aVisibleCells.size();
    EXPECT_TRUE(CallsMatching({"DrawIndexedPrimitive"}).empty());
    // Each visible cell binds its vertex buffer once, even when it draws nothing.
    EXPECT_EQ(CallsMatching({"SetStreamSource(0, vb"}).size(), n);
    EXPECT_EQ(Counts()[0], 1);
    EXPECT_EQ(Counts()[1], 1);
    EXPECT_EQ(Counts()[2], int32_t(n));
    EXPECT_EQ(Counts()[3], int32_t(n));
    EXPECT_EQ(Counts()[4], 0);
}

TEST_F(GrassRITest, MoreBladesThanTheIndexBufferGrowItButDrawWhatTheCellHolds) {
    ASSERT_TRUE(Init());
    Cull();
    ASSERT_FALSE(m_cResults.m_aVisibleCells.empty());
    for (CGrassCell* cell : m_cResults.m_aVisibleCells) cell->m_nNumBlades = 0;
    // One blade over the 3200 hint.
    m_cResults.m_aVisibleCells[0]->m_nNumBlades = 3201;
    vegtest::ResetGlobals();
    ClearCalls();
    EXPECT_TRUE(Render());
    EXPECT_EQ(Errors(), (std::vector<std::string>{"CGrassRI::Render(), exceeded preset limit of 3200 grass blades per "
                                                  "cell, now 3201; use CGrass::SetHint() to adjust"}));
    // The shared index buffer grows to 3201 x 6 = 19206 indices.
    EXPECT_EQ(m_cGrass.IndexBuffer().NumIndices(), 3201u * 6);
    // The draw covers 3200 x 4 = 12800 vertices and 6400 triangles, what the cell's buffer holds,
    // not 3201 blades.
    EXPECT_EQ(CallsMatching({"DrawIndexedPrimitive"}),
              (std::vector<std::string>{"DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 12800, 0, 6400)"}));
}

TEST_F(GrassRITest, WithoutTexturingTheWhiteFallbackIsBound) {
    ASSERT_TRUE(Init());
    Cull();
    for (bool textured : {true, false}) {
        m_cGrass.m_bTextured = textured;
        ClearCalls();
        EXPECT_TRUE(Render());
        const BaseTexture* expected =
            textured ? m_cGrass.Texture().Texture() : m_cGrass.FallbackTexture().Texture();
        // Stage 0 holds the bound blade texture.
        EXPECT_EQ(Device()->State().textures[0], expected);
    }
}

TEST_F(GrassRITest, ASecondInitReturnsTheCellsBuffersToThePool) {
    ASSERT_TRUE(Init());
    Cull();
    // Culling takes one pool buffer for each visible cell.
    const uint32_t cells = m_cResults.m_aVisibleCells.size();
    ASSERT_GT(cells, 0u);
    EXPECT_EQ(m_cGrass.Pool().size(), 6u - cells);
    // Reinitializing returns those buffers and leaves no cells.
    ASSERT_TRUE(Init());
    EXPECT_EQ(m_cGrass.Pool().size(), 6u);
    EXPECT_TRUE(m_cGrass.GetCells().begin() == m_cGrass.GetCells().end());
}

// Column j of the matrix is corner j of the unit blade rotated by the pitch (times 0.2) about
// the out axis, then by the negated azimuth about the up axis.
TEST_F(GrassRITest, TheUnitBillboardFollowsTheCamera) {
    ASSERT_TRUE(Init());
    struct Case {
        float azimuth, pitch;
        float columns[4][3];
    };
    // Pitch 0.5 scaled by 0.2 gives the 0.1 rotation.
    const float c = std::cos(0.1f), s = std::sin(0.1f);
    const Case cases[] = {
        {0.0f, 0.0f, {{0, 0.5f, 1}, {0, -0.5f, 1}, {0, -0.5f, 0}, {0, 0.5f, 0}}},
        {1.5707964f, 0.0f, {{-0.5f, 0, 1}, {0.5f, 0, 1}, {0.5f, 0, 0}, {-0.5f, 0, 0}}},
        {0.0f, 0.5f, {{-s, 0.5f, c}, {-s, -0.5f, c}, {0, -0.5f, 0}, {0, 0.5f, 0}}}};
    for (const Case& k : cases) {
        // The first Cull applies the camera. The angles are then overwritten, and the second Cull
        // rebuilds the matrix from them.
        Cull();
        m_cView.m_fCameraAzimuth = k.azimuth;
        m_cView.m_fCameraPitch = k.pitch;
        m_cGrass.Cull(m_cView, m_cResults);
        const float* m = m_cGrass.UnitBillboard();
        for (int j = 0; j < 4; ++j)
            for (int row = 0; row < 3; ++row) EXPECT_NEAR(m[row * 4 + j], k.columns[j][row], 1e-6f) << j << row;
    }
}

}  // namespace
