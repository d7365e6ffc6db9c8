/*
 * Tests the shader loader and technique against small precompiled files that the fixture writes.
 * The loader takes a defines array of name and value pairs. A technique loads a vertex and a pixel
 * ".fso" file, and the shader model the test publishes picks which one, found beside the effect
 * path. Constants are looked up only in the shaders asked for and are written through the recorded
 * device. Each test writes its files, calls LoadBranch, which loads the loader before the
 * technique, and clears the call log just before the step it checks against Errors(), Calls() or
 * the device's constant registers.
 */
#include "vegetation/shaders/CShaderLoaderRI.h"

#include "vegetation/render/RenderFixture.h"
#include "vegetation/shaders/ShaderFixtures.h"
#include "vegetation/textures/CTextureRI.h"

namespace {

using namespace Dendra;
using namespace plat::d3d;
using vegtest::Float4;
using vegtest::Sampler;

// Gtest builds a new fixture for each test, so each test gets its own loader and folder, and the
// folder's destructor deletes every file the test wrote.
class ShaderTest : public vegtest::RenderTest {
protected:
    // BranchVertex and BranchPixel of both models: the vertex shader names the matrix, the
    // LOD profile and the light; the pixel shader the light, the alpha, the sampler (at
    // register 2) and, for model 3, the pick colour.
    void WriteBranchShaders() {
        // Both models are written so that one folder serves whichever shader model the device
        // publishes; only the file suffix differs.
        for (bool model3 : {false, true}) {
            const char* suffix = model3 ? "_v3.fso" : "_v2.fso";
            // The matrix takes four registers, c0 to c3, which are the rows the vertex body's dp4
            // lines read, so the LOD profile starts at register 4.
            m_cFolder.Write(std::string("BranchVertex") + suffix,
                            vegtest::TestVertexShader(model3, {Float4("g_mModelViewProj", 0, 4),
                                                               Float4("g_vLodProfile", 4), Float4("g_vLightDir", 5)}));
            std::vector<plat::d3dx::ShaderSymbol> pixel = {Float4("g_vLightDir", 0), Float4("g_fGlobalAlpha", 1),
                                                           Sampler("samDiffuse", 2)};
            // Only the model-3 pixel table declares the pick colour;
            // AConstantLeftOutOnPurposeWritesNothingAndDoesNotFail depends on the model-2 table
            // lacking it.
            if (model3) pixel.push_back(Float4("g_vPickColorValue", 3));
            m_cFolder.Write(std::string("BranchPixel") + suffix, vegtest::TestPixelShader(model3, pixel));
        }
    }
    // The loader is reloaded with an empty define list before every technique load. If the loader
    // fails, the technique is never touched and false comes back.
    bool LoadBranch(CShaderTechniqueRI& technique) {
        CArray<CStrBuf256> defines;
        if (!m_cLoader.Load(defines)) return false;
        return technique.Load(m_cLoader, m_cFolder.Effect().c_str(), "BranchVertex", "BranchPixel");
    }
    // The folder name appears inside the expected error strings of TheShaderModelChoosesTheFile,
    // so renaming it means changing those strings too.
    vegtest::ShaderFolder m_cFolder{"vegetation_shader_tests"};
    CShaderLoaderRI m_cLoader;
};

TEST_F(ShaderTest, DefinesComeInPairs) {
    CArray<CStrBuf256> defines;
    // Even indices push "NAME" and odd ones push "1". With 31 entries the last name has no value,
    // so the load is refused.
    for (int i = 0; i < 31; ++i) defines.push_back(CStrBuf256(i % 2 ? "1" : "NAME"));
    EXPECT_FALSE(m_cLoader.Load(defines));
    EXPECT_FALSE(m_cLoader.IsPrecompiled());
    EXPECT_EQ(Errors(),
              std::vector<std::string>{"CShaderLoaderRI::Load, array of defines must have an even number of elements"});
    // Now there are 32 entries, which make 16 pairs. Pair 15 is entry 30 ("NAME") with entry 31
    // ("7"), and index 16 is an entry whose name and definition are both null, ending the list.
    defines.push_back(CStrBuf256("7"));
    ASSERT_TRUE(m_cLoader.Load(defines));
    EXPECT_TRUE(m_cLoader.IsPrecompiled());
    EXPECT_STREQ(m_cLoader.Macros()[0].m_pName, "NAME");
    EXPECT_STREQ(m_cLoader.Macros()[15].m_pDefinition, "7");
    EXPECT_EQ(m_cLoader.Macros()[16].m_pName, nullptr);
    EXPECT_EQ(m_cLoader.Macros()[16].m_pDefinition, nullptr);
}

TEST_F(ShaderTest, TheShaderModelChoosesTheFile) {
    CStrBuf256 name;
    // The effect's file name is swapped for the shader name plus "_v2.fso" or "_v3.fso". The
    // folder part is kept whether it uses a backslash or a slash, and an effect with no folder
    // gives a bare name.
    ASSERT_TRUE(CShaderLoader360::PrecompiledFileName("vdisk root\\TreeShader\\Effects.fx", "BranchVertex", false, name));
    EXPECT_EQ(name, "vdisk root\\TreeShader\\BranchVertex_v2.fso");
    ASSERT_TRUE(CShaderLoader360::PrecompiledFileName("shaders/Effects.fx", "Grass", true, name));
    EXPECT_EQ(name, "shaders/Grass_v3.fso");
    ASSERT_TRUE(CShaderLoader360::PrecompiledFileName("Effects.fx", "Grass", true, name));
    EXPECT_EQ(name, "Grass_v3.fso");

    // Only the model-2 files exist: a model-3 device finds nothing.
    m_cFolder.Write("BranchVertex_v2.fso", vegtest::TestVertexShader(false, {Float4("g_vLodProfile", 4)}));
    m_cFolder.Write("BranchPixel_v2.fso", vegtest::TestPixelShader(false, {Float4("g_fGlobalAlpha", 1)}));
    // With this publish the loader takes the model-2 files, which are the only ones written.
    Publish(false, false);
    CShaderTechniqueRI technique;
    ASSERT_TRUE(LoadBranch(technique));
    // The technique's name joins the vertex and pixel names with a slash.
    EXPECT_EQ(technique.Name(), "BranchVertex/BranchPixel");
    EXPECT_EQ(technique.m_pVertexShader->Version(), VS_VERSION(2, 0));
    EXPECT_TRUE(Errors().empty());

    // This publish makes the loader look for the "_v3" files, which do not exist. A failed reload
    // also clears the shader pointer, so the objects from the earlier successful load are not
    // kept.
    Publish(false, true);
    EXPECT_FALSE(LoadBranch(technique));
    EXPECT_EQ(technique.m_pVertexShader, nullptr);
    // Not among the data files, the library's own reader tries the disk and says so.
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "Failed to compile 'BranchPixel': DirectX did not report a reason\n",
                            "Failed to open [vegetation_shader_tests/BranchPixel_v3.fso]: [No such file or directory]\n",
                            "Failed to compile 'BranchVertex': DirectX did not report a reason\n",
                            "Failed to open [vegetation_shader_tests/BranchVertex_v3.fso]: [No such file or "
                            "directory]\n"}));
}

TEST_F(ShaderTest, ConstantsAreFoundInTheShadersAsked) {
    WriteBranchShaders();
    CShaderTechniqueRI technique;
    ASSERT_TRUE(LoadBranch(technique));

    CShaderConstantRI both, missing, lod;
    // Declared in the pixel shader only: found there, nothing reported.
    EXPECT_TRUE(both.Init("g_fGlobalAlpha", technique, SHADER_BOTH));
    // A handle of zero means the name is not in that shader. SHADER_BOTH succeeds when either
    // shader declares the name and reports nothing for the other.
    EXPECT_EQ(both.VertexHandle(), 0u);
    EXPECT_NE(both.PixelHandle(), 0u);
    EXPECT_TRUE(Errors().empty());

    // Asking the vertex shader alone for a name declared only in the pixel shader fails and
    // reports once. After that, every setter on this constant returns false.
    EXPECT_FALSE(missing.Init("g_fGlobalAlpha", technique, SHADER_VERTEX));
    EXPECT_EQ(Errors(), std::vector<std::string>{
                            "CShaderTechniqueDirectX9::GetConstant, failed to find HLSL constant [g_fGlobalAlpha]\n"});
    EXPECT_FALSE(missing.Set1f(0.5f));
    EXPECT_FALSE(missing.Set4f(1, 2, 3, 4));
    float matrix[16] = {};
    EXPECT_FALSE(missing.SetMatrix(matrix));

    ASSERT_TRUE(lod.Init("g_vLodProfile", technique, SHADER_VERTEX));
    ClearCalls();
    EXPECT_TRUE(lod.Set4f(1, 2, 3, 4));
    EXPECT_TRUE(both.Set1f(0.3f));
    // Each set goes first through the constant table, which gives the register: c4 for the LOD
    // profile and c1 for the alpha. Then it writes one register on the device.
    EXPECT_EQ(CallsMatching({"ConstantTable", "SetVertexShaderConstantF", "SetPixelShaderConstantF"}),
              (std::vector<std::string>{"ConstantTable::SetVector(vs, g_vLodProfile, c4, 1)",
                                        "SetVertexShaderConstantF(4, 1)",
                                        "ConstantTable::SetFloat(ps, g_fGlobalAlpha, c1, 1)",
                                        "SetPixelShaderConstantF(1, 1)"}));
    const auto& vc = Device()->State().vertexConstants;
    // Each register holds four floats, so register 4 starts at float 16. Pixel register 1 is
    // floats 4 to 7, and Set1f fills only the first of them, leaving the others zero.
    EXPECT_EQ(std::vector<float>(vc.begin() + 16, vc.begin() + 20), (std::vector<float>{1, 2, 3, 4}));
    const auto& pc = Device()->State().pixelConstants;
    EXPECT_EQ(std::vector<float>(pc.begin() + 4, pc.begin() + 8), (std::vector<float>{0.3f, 0, 0, 0}));
}

TEST_F(ShaderTest, MatricesGoInTransposedAsTheShaderReadsThem) {
    WriteBranchShaders();
    CShaderTechniqueRI technique;
    ASSERT_TRUE(LoadBranch(technique));
    CShaderConstantRI mvp;
    ASSERT_TRUE(mvp.Init("g_mModelViewProj", technique, SHADER_VERTEX));
    float m[16];
    // Here m[i] is i, so any reordering of rows or columns would show up as out-of-order numbers
    // in c0 to c3.
    for (int i = 0; i < 16; ++i) m[i] = float(i);
    ASSERT_TRUE(mvp.SetMatrix(m));
    // The caller's transpose and the column-class table's transpose cancel: the registers
    // hold the caller's rows.
    const auto& vc = Device()->State().vertexConstants;
    EXPECT_EQ(std::vector<float>(vc.begin(), vc.begin() + 16), std::vector<float>(m, m + 16));
}

TEST_F(ShaderTest, AMissingVertexTableIsReportedAndTheLookupFails) {
    CShaderTechniqueRI empty;
    CShaderConstantRI c;
    // A default technique has no shaders. The SHADER_BOTH lookup reports the missing constant and
    // then each shader that was not compiled.
    EXPECT_FALSE(c.Init("g_vLightDir", empty, SHADER_BOTH));
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "CShaderTechniqueDirectX9::GetConstant, failed to find HLSL constant [g_vLightDir]\n",
                            "CShaderTechniqueDirectX9::GetConstant, can't get constant [g_vLightDir]; shader was not "
                            "compiled",
                            "CShaderTechniqueDirectX9::GetConstant, can't get constant [g_vLightDir]; vertex shader "
                            "was not compiled"}));
}

TEST_F(ShaderTest, AConstantLeftOutOnPurposeWritesNothingAndDoesNotFail) {
    // A model-2 device: the pick colour is not looked up and not declared.
    WriteBranchShaders();
    Publish(false, false);
    CShaderTechniqueRI technique;
    ASSERT_TRUE(LoadBranch(technique));
    CShaderConstantRI pick;
    ClearCalls();
    // A constant that was never given a name has no handle. Its setters and SetTexture then
    // succeed without any device call.
    EXPECT_TRUE(pick.Set4f(1, 0, 0, 1));
    CTextureRI none;
    EXPECT_TRUE(pick.SetTexture(none));
    EXPECT_TRUE(Calls().empty());
    // Looked up and not found, it fails as any missing constant does.
    EXPECT_FALSE(pick.Init("g_vPickColorValue", technique, SHADER_PIXEL));
    EXPECT_FALSE(pick.Set4f(1, 0, 0, 1));
    // Reset goes back to the never-looked-up state, where setters succeed again and still write
    // nothing.
    pick.Reset();
    EXPECT_TRUE(pick.Set4f(1, 0, 0, 1));
}

TEST_F(ShaderTest, TexturesGoOnTheSamplerAndItsVertexTwinWithPointFiltering) {
    WriteBranchShaders();
    CShaderTechniqueRI technique;
    ASSERT_TRUE(LoadBranch(technique));
    CShaderConstantRI sampler;
    ASSERT_TRUE(sampler.Init("samDiffuse", technique, SHADER_PIXEL));
    CTextureRI white;
    white.LoadColor(0xFFFFFFFF);
    const std::string tag = white.Texture()->Tag();
    ClearCalls();
    EXPECT_TRUE(sampler.SetTexture(white));
    // The texture is bound at the sampler's register 2 and also at 259, and the filter states are
    // set only on 259.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetTexture(2, " + tag + ")", "SetTexture(259, " + tag + ")",
                                                 "SetSamplerState(259, MINFILTER, 1)",
                                                 "SetSamplerState(259, MAGFILTER, 1)",
                                                 "SetSamplerState(259, MIPFILTER, 0)"}));
}

TEST_F(ShaderTest, BindingSetsBothShadersAndAReloadReplacesTheObjects) {
    WriteBranchShaders();
    CShaderTechniqueRI technique;
    ASSERT_TRUE(LoadBranch(technique));
    ClearCalls();
    EXPECT_TRUE(technique.Bind());
    EXPECT_EQ(CallsMatching({"SetVertexShader(", "SetPixelShader("}).size(), 2u);
    VertexShader* first = technique.m_pVertexShader;
    // An AddRef followed at once by a Release reads the reference count without changing it.
    first->AddRef();
    const uint32_t before = first->Release();
    ASSERT_TRUE(LoadBranch(technique));
    EXPECT_NE(technique.m_pVertexShader, nullptr);
    // The old shader lost the technique's reference (the device may still hold it bound).
    first->AddRef();
    // The reload drops exactly the one reference the technique held on the old vertex shader.
    EXPECT_EQ(first->Release(), before - 1);
}

}  // namespace
