// fsotool: files written from a description read back through libmojoshader, the slots listing and
// its failures, and a lit, textured quad drawn with a written file and with the project
// effect of the same programs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "fsotool/FsoTool.h"
#include "fsotool/FsoWriter.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/render/D3DXEffect.h"
#include "platform/render/D3DXMath.h"
#include "platform/render/EffectFile.h"
#include "support/GlScreenshot.h"

namespace {

using namespace plat::d3d;
namespace dx = plat::d3dx;

// The lit programs' parameters, two passes of both shader models.
const char kLitDescription[] = R"(# the lit programs
param float4x4 Wvp : ModelViewProjection
param float4x4 World : WorldMatrix
param float4 LightDir : LightDirection
param float4 LightColor : LightDiffuse
param float4 Ambient : GlobalAmbient
param float Alpha : GlobalAlpha
param texture Diffuse : DiffuseMap0
param texture Diffuse2 : DiffuseMap0
param float4 Specular : PresnelSpecular
param float4 Misspelt : FresnelSpecular
param float4 PresnelSpecular
param int Bump : EnableBump
sampler DiffuseSampler Diffuse MINFILTER 2 MAGFILTER 2
technique Tech0
pass P0
vertexshader lit_vs_3_0
pixelshader lit_ps_3_0
pass P1
state ALPHABLENDENABLE 1
state SRCBLEND 5
vertexshader lit_vs_2_0
pixelshader lit_ps_2_0
technique Other
pass Only
)";

// Like the other test file's helper, a failed write is only recorded, and the bytes are returned
// regardless.
std::vector<uint8_t> Write(const std::string& description) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(fsotool::WriteEffect(description, &bytes, &error)) << error;
    return bytes;
}

TEST(FsoWriter, WrittenFilesReadBackThroughTheParser) {
    const std::vector<uint8_t> bytes = Write(kLitDescription);
    dx::EffectFile file;
    std::string error;
    ASSERT_TRUE(dx::ReadEffectFile(bytes.data(), bytes.size(), &file, &error)) << error;
    struct ParamCase {
        const char* name;
        const char* semantic;
        uint32_t cls, type, rows, columns;
    };
    // The class and type numbers are the ones the parser reports. The sampler is listed last, at
    // index 12, after all twelve param lines, even though its line follows them in the text.
    const ParamCase params[] = {
        {"Wvp", "ModelViewProjection", 3, 3, 4, 4}, {"World", "WorldMatrix", 3, 3, 4, 4},
        {"LightDir", "LightDirection", 1, 3, 1, 4}, {"LightColor", "LightDiffuse", 1, 3, 1, 4},
        {"Ambient", "GlobalAmbient", 1, 3, 1, 4},   {"Alpha", "GlobalAlpha", 0, 3, 1, 1},
        {"Diffuse", "DiffuseMap0", 4, 5, 0, 0},     {"Diffuse2", "DiffuseMap0", 4, 5, 0, 0},
        {"Specular", "PresnelSpecular", 1, 3, 1, 4}, {"Misspelt", "FresnelSpecular", 1, 3, 1, 4},
        {"PresnelSpecular", "", 1, 3, 1, 4},        {"Bump", "EnableBump", 0, 2, 1, 1},
        {"DiffuseSampler", "", 4, 12, 0, 0},
    };
    ASSERT_EQ(file.params.size(), std::size(params));
    for (size_t i = 0; i < std::size(params); ++i) {
        const dx::EffectFileParam& p = file.params[i];
        EXPECT_EQ(p.name, params[i].name);
        EXPECT_EQ(p.semantic, params[i].semantic) << p.name;
        EXPECT_EQ(p.cls, params[i].cls) << p.name;
        EXPECT_EQ(p.type, params[i].type) << p.name;
        EXPECT_EQ(p.rows, params[i].rows) << p.name;
        EXPECT_EQ(p.columns, params[i].columns) << p.name;
    }
    // texture is an index into file.params, and index 6 is Diffuse, the first texture parameter;
    // Diffuse2 shares its semantic but is not the one chosen.
    EXPECT_EQ(file.params[12].texture, 6) << "the sampler samples Diffuse";
    // MINFILTER and MAGFILTER as the parser numbers them.
    EXPECT_EQ(file.params[12].samplerStates, (std::vector<std::pair<uint32_t, uint32_t>>{{10, 2}, {9, 2}}));

    ASSERT_EQ(file.techniques.size(), 2u);
    EXPECT_EQ(file.techniques[0].name, "Tech0");
    ASSERT_EQ(file.techniques[0].passes.size(), 2u);
    EXPECT_EQ(file.techniques[1].name, "Other");
    // -1 marks a pass with no shader; the pass Only names none.
    EXPECT_EQ(file.techniques[1].passes[0].vertexShader, -1);
    const dx::EffectFilePass& p1 = file.techniques[0].passes[1];
    EXPECT_EQ(p1.name, "P1");
    EXPECT_EQ(p1.renderStates, (std::vector<std::pair<uint32_t, uint32_t>>{{27, 1}, {19, 5}}))
        << "ALPHABLENDENABLE and SRCBLEND by their Direct3D numbers";
    // The two passes of Tech0 each name a vertex and a pixel program, giving four entries. Each
    // pass holds indices into this list.
    ASSERT_EQ(file.shaders.size(), 4u);
    const dx::EffectFileShader& vs2 = file.shaders[size_t(p1.vertexShader)];
    const dx::EffectFileShader& ps2 = file.shaders[size_t(p1.pixelShader)];
    EXPECT_EQ(vs2.stage, ShaderStage::kVertex);
    EXPECT_EQ(vs2.tokens.front(), 0xFFFE0200u);
    EXPECT_EQ(ps2.stage, ShaderStage::kPixel);
    EXPECT_EQ(ps2.tokens.front(), 0xFFFF0200u);
    // Register set 3 is the sampler set in the Direct3D constant-table numbering.
    ASSERT_EQ(ps2.constants.size(), 5u);
    EXPECT_EQ(ps2.constants[4].name, "DiffuseSampler");
    EXPECT_EQ(ps2.constants[4].registerSet, 3u);
    EXPECT_EQ(vs2.constants[1].name, "World");
    // World spans c4 through c7 of the 2.0 vertex program.
    EXPECT_EQ(vs2.constants[1].registerIndex, 4u);
    EXPECT_EQ(vs2.constants[1].registerCount, 4u);
}

TEST(FsoWriter, DescriptionErrorsNameTheirLine) {
    struct Case {
        const char* description;
        const char* error;
    };
    const Case cases[] = {
        {"param float5 X\n", "line 1: unknown type float5"},
        {"param float4 X Y\n", "line 1: expected ': semantic'"},
        {"# c\nsampler S Missing\n", "line 2: no texture parameter Missing"},
        {"pass P\n", "line 1: pass outside a technique"},
        {"technique T\npass P\nvertexshader lit_vs_9_9\n", "line 3: no built-in shader lit_vs_9_9"},
        {"technique T\npass P\nstate NOSUCH 1\n", "line 3: expected a render state and value"},
        {"frobnicate\n", "line 1: unknown declaration frobnicate"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(fsotool::WriteEffect(c.description, &bytes, &error)) << c.description;
        // The whole error text is compared, line prefix included.
        EXPECT_EQ(error, c.error);
    }
}

// Save writes in binary mode so the text reaches the tool without newline translation. Run clears
// out and err first, so each call is checked on its own output.
class FsoToolRun : public ::testing::Test {
protected:
    fstest::TempDir dir;
    std::string Path(const char* name) const { return dir.NativeString(name); }
    void Save(const char* name, const std::string& text) { std::ofstream(Path(name), std::ios::binary) << text; }
    int Run(std::vector<std::string> args) {
        out.clear();
        err.clear();
        return fsotool::RunFsoTool(args, out, err);
    }
    std::string out, err;
};

TEST_F(FsoToolRun, SlotsListTechniquesThenParametersWithTheirSlots) {
    Save("lit.fxd", kLitDescription);
    ASSERT_EQ(Run({"write", Path("lit.fso"), Path("lit.fxd")}), fsotool::kExitOk) << err;
    // A successful write prints nothing to out.
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(Run({"slots", Path("lit.fso")}), fsotool::kExitOk) << err;
    // Techniques come first, then every parameter in declaration order, with "-" for a missing
    // semantic. The slot follows the semantic, not the name: Specular gets 74 through
    // PresnelSpecular, while the parameter named PresnelSpecular has no semantic and so gets none.
    // Of the two DiffuseMap0 parameters, only Diffuse2 lists slot 8.
    EXPECT_EQ(out,
              "technique Tech0 passes 2\n"
              "technique Other passes 1\n"
              "parameter Wvp semantic ModelViewProjection slot 0\n"
              "parameter World semantic WorldMatrix slot 1\n"
              "parameter LightDir semantic LightDirection slot 29\n"
              "parameter LightColor semantic LightDiffuse slot 31\n"
              "parameter Ambient semantic GlobalAmbient slot 38\n"
              "parameter Alpha semantic GlobalAlpha slot 43\n"
              "parameter Diffuse semantic DiffuseMap0 slot none\n"
              "parameter Diffuse2 semantic DiffuseMap0 slot 8\n"
              "parameter Specular semantic PresnelSpecular slot 74\n"
              "parameter Misspelt semantic FresnelSpecular slot none\n"
              "parameter PresnelSpecular semantic - slot none\n"
              "parameter Bump semantic EnableBump slot 50\n"
              "parameter DiffuseSampler semantic - slot none\n");
    // The render device's own description reads the same way.
    Save("desc.fx", "effect 1\nparam float4 Fog : FogColor\nparam float4 Plain\ntechnique Tech0\npass A\npass B\n");
    // A text description beginning "effect 1" is listed in the same format as a compiled file.
    ASSERT_EQ(Run({"slots", Path("desc.fx")}), fsotool::kExitOk) << err;
    EXPECT_EQ(out,
              "technique Tech0 passes 2\n"
              "parameter Fog semantic FogColor slot 40\n"
              "parameter Plain semantic - slot none\n");
    // A project effect by its stem: the terrain's techniques and what its drawers bind.
    ASSERT_EQ(Run({"slots", "--project", "terrain_v3_0"}), fsotool::kExitOk) << err;
    // These are substring checks, because the terrain listing holds more lines than are named
    // here.
    for (const char* line : {"technique TerrainSplatting passes 8\n", "technique TerrainOneTexture passes 4\n",
                             "technique TerrainLakePos passes 1\n", "technique TerrainMark passes 2\n",
                             "semantic AlphaMap slot ", "parameter vFogParam semantic - slot none\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    // An unknown stem fails with one line on err and a failure status.
    EXPECT_EQ(Run({"slots", "--project", "nothing_v3_0"}), fsotool::kExitFailed);
    EXPECT_EQ(err, "fsotool: no project effect nothing_v3_0\n");
}

// The project's own effects list the same way: the names the engine sets are declared.
TEST_F(FsoToolRun, SlotsOfAProjectEffect) {
    ASSERT_EQ(Run({"slots", "--project", "postprocess_v3_0"}), fsotool::kExitOk) << err;
    // rfind with position 0 succeeds only at the very start, so the listing must begin with this
    // technique line.
    EXPECT_EQ(out.rfind("technique PostProcess passes 4\n", 0), 0u) << out;
    for (const char* name : {"vPostProcess", "BrightMap_Src", "XBlurMap_Src", "UnderWater_Src", "g_fWave", "g_fDistortion"})
        EXPECT_NE(out.find(std::string("parameter ") + name + " semantic - slot none\n"), std::string::npos) << name;
    // The HDR chain: every technique it sets, and every name it binds, in both models.
    for (const char* stem : {"HDR_v3_0", "HDR_v2_0"}) {
        ASSERT_EQ(Run({"slots", "--project", stem}), fsotool::kExitOk) << err;
        for (const char* technique :
             {"DownScale4x4", "SampleAvgLum", "ResampleAvgLum", "ResampleAvgLumExp", "CalculateAdaptedLum",
              "BrightPassFilter", "GaussBlur5x5", "DownScale2x2", "Bloom", "Star", "MergeTextures_2",
              "MergeTextures_4", "MergeTextures_6", "MergeTextures_8", "FinalScenePass", "ConfirmTex", "ConfirmTexR32"})
            EXPECT_NE(out.find(std::string("technique ") + technique + " passes 1\n"), std::string::npos)
                << stem << " " << technique;
        for (const char* name : {"g_avSampleOffsets", "g_avSampleWeights", "g_tHDRTex0", "g_tHDRTex3", "g_tHDRTex7",
                                 "g_fMiddleGray", "g_fLuminanceLerp", "g_fBloomScale", "g_fStarScale",
                                 "g_vApplyHDRColor", "g_bEnableToneMap", "g_fElapsedTime"})
            EXPECT_NE(out.find(std::string("parameter ") + name + " semantic - slot none\n"), std::string::npos)
                << stem << " " << name;
    }
    // Each of these effects must list the same three semantics at the same slots, 70, 71 and 73.
    for (const char* stem : {"object_v3_0", "skinning2_v2_0", "fxskinning4_v3_0", "terrain_v3_0"}) {
        ASSERT_EQ(Run({"slots", "--project", stem}), fsotool::kExitOk) << err;
        for (const char* slot : {"semantic PSMTransform slot 70\n", "semantic PSM slot 71\n",
                                 "semantic ShadowDarkness slot 73\n"})
            EXPECT_NE(out.find(slot), std::string::npos) << stem << " " << slot;
    }
    EXPECT_EQ(Run({"slots", "--project", "nosuch_v3_0"}), fsotool::kExitFailed);
    EXPECT_EQ(err, "fsotool: no project effect nosuch_v3_0\n");
}

// The sky and the lake: every name their drawing sets is declared, in both models.
TEST_F(FsoToolRun, TheSkyAndLakeEffectsDeclareEveryNameTheirDrawingSets) {
    struct Case {
        const char* stem;
        const char* technique;
        std::vector<const char*> names;
    };
    const std::vector<const char*> sky = {"matWVP",    "matScale",  "srcTex0",         "srcTex1",        "fFlowCloud",
                                          "vFogParam", "vFogColor", "g_vLightAmbient", "g_vLightDiffuse"};
    const std::vector<const char*> lake = {
        "g_vFogParam",       "g_vFogColor",         "texLakeBump",      "texReflection",
        "texRefraction",     "g_mWorldViewProjection", "g_mWorldReflectionViewProjection",
        "g_mWindDirection",  "g_fWindForce",        "g_fWaveLength",    "g_fWaveHeight",
        "g_fElapsedTime",    "g_ifresnelMode",      "g_fDrawMode",      "g_fdullBlendFactor",
        "g_fSpecPerturb",    "g_fSpecPower",        "g_fSpecAdd",       "g_vAlphaMinMax",
        "g_vCameraPos",      "g_vLightPos",         "g_cDullColor",     "g_cAmbientColor",
        "g_cDiffuseColor",   "g_cSpecularColor"};
    // Both shader models of an effect share one name list. Each technique must report two passes,
    // and every listed name must appear with no semantic and no slot.
    for (const Case& c : {Case{"Skybox_v3_0", "Skybox", sky}, Case{"Skybox_v2_0", "Skybox", sky},
                          Case{"LakeWater_v3_0", "LakeWater", lake}, Case{"LakeWater_v2_0", "LakeWater", lake}}) {
        ASSERT_EQ(Run({"slots", "--project", c.stem}), fsotool::kExitOk) << err;
        EXPECT_NE(out.find(std::string("technique ") + c.technique + " passes 2\n"), std::string::npos)
            << c.stem << out;
        for (const char* name : c.names)
            EXPECT_NE(out.find(std::string("parameter ") + name + " semantic - slot none\n"), std::string::npos)
                << c.stem << " " << name;
    }
}

TEST_F(FsoToolRun, FailuresGiveOneLineAndTheirExitCodes) {
    Save("junk.fso", "neither kind");
    std::vector<uint8_t> bytes = Write(kLitDescription);
    // Keeping the first half of a good file gives one that starts correctly but ends too early.
    bytes.resize(bytes.size() / 2);
    Save("cut.fso", std::string(bytes.begin(), bytes.end()));
    Save("bad.fxd", "param float9 X\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errStart;
    };
    const Case cases[] = {
        {{"slots", Path("missing.fso")}, fsotool::kExitFailed, "fsotool: cannot read " + Path("missing.fso")},
        {{"slots", Path("junk.fso")}, fsotool::kExitFailed, "fsotool: " + Path("junk.fso") + ": "},
        {{"slots", Path("cut.fso")}, fsotool::kExitFailed, "fsotool: " + Path("cut.fso") + ": "},
        {{"write", Path("x.fso"), Path("bad.fxd")}, fsotool::kExitFailed,
         "fsotool: " + Path("bad.fxd") + ": line 1: unknown type float9"},
        {{"write", Path("x.fso"), Path("nope.fxd")}, fsotool::kExitFailed, "fsotool: cannot read "},
        {{"slots", dir.Root().string()}, fsotool::kExitFailed,
         "fsotool: cannot read " + dir.Root().string() + ": a folder, not a file\n"},
        {{"slots"}, fsotool::kExitUsage, "usage: fsotool write OUT DESCRIPTION"},
        {{"frob", "a"}, fsotool::kExitUsage, "usage: fsotool write OUT DESCRIPTION"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), c.status) << c.args[0];
        // err must begin with the expected prefix. For the failures, the rest of the line, such as
        // the parser's reason, is left free.
        EXPECT_EQ(err.rfind(c.errStart, 0), 0u) << err;
        if (c.status == fsotool::kExitFailed) {
            // Only failures are held to one line; usage output is checked by its start alone.
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
        }
        // out stays empty on every failure, so nothing partial is printed.
        EXPECT_TRUE(out.empty()) << out;
    }
    // --help exits successfully and prints the usage to out, not to err.
    EXPECT_EQ(Run({"--help"}), fsotool::kExitOk);
    EXPECT_EQ(out.rfind("usage: fsotool", 0), 0u);
}

// ---- The same quad through the project effect and through a written file ----

struct LitVertex {
    // Position, normal and texture coordinate, 32 bytes in all; the fields sit at offsets 0, 12
    // and 24, which kLitDecl repeats.
    float x, y, z, nx, ny, nz, u, v;
};
const VertexElement kLitDecl[] = {
    {0, 0, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_POSITION, 0},
    {0, 12, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_NORMAL, 0},
    {0, 24, DECLTYPE_FLOAT2, DECLMETHOD_DEFAULT, DECLUSAGE_TEXCOORD, 0},
    DECL_END,
};

// Draws the lit quad from pixel 8 to 56 with `effect`, whose parameters are found by
// semantic, and reads the frame back.
RgbaImage DrawLitQuad(Device* d, dx::Effect* e, Texture* texture) {
    VertexDeclaration* decl = nullptr;
    d->CreateVertexDeclaration(kLitDecl, &decl);
    dx::Matrix proj, world;
    // With left 0, right 64, bottom 64 and top 0, vertex coordinates are pixels with y growing
    // downward.
    dx::MatrixOrthoOffCenterLH(&proj, 0, 64, 64, 0, 0, 1);
    dx::MatrixIdentity(&world);
    // A light from above the viewer: N . L = 0.8 for the quad's normal (0, 0, -1).
    const dx::Vector4 light{0.0f, 0.6f, -0.8f, 0.0f}, colour{0.5f, 0.5f, 0.5f, 1.0f}, ambient{0.25f, 0.25f, 0.25f, 1.0f};
    // Parameters are found by semantic, so both effects receive the same values even when their
    // parameter names differ.
    auto semantic = [&](const char* s) { return e->GetParameterBySemantic(nullptr, s); };
    e->SetMatrix(semantic("ModelViewProjection"), &proj);
    e->SetMatrix(semantic("WorldMatrix"), &world);
    e->SetVector(semantic("LightDirection"), &light);
    e->SetVector(semantic("LightDiffuse"), &colour);
    e->SetVector(semantic("GlobalAmbient"), &ambient);
    e->SetFloat(semantic("GlobalAlpha"), 1.0f);
    e->SetTexture(semantic("DiffuseMap0"), texture);
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    // Culling is off so the strip is drawn whatever the winding of its triangles.
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetVertexDeclaration(decl);
    e->SetTechnique("Tech0");
    e->Begin(nullptr, 0);
    // Both effects are drawn with pass 1 of Tech0.
    e->BeginPass(1);
    // Edges at 7.5 and 55.5 fall on pixel boundaries under Direct3D 9 pixel centres, so the quad
    // covers pixels 8 through 55. Its normal is (0, 0, -1) and its corners map u and v from 0 to
    // 1.
    const LitVertex q[4] = {{7.5f, 7.5f, 0.5f, 0, 0, -1, 0, 0},
                            {55.5f, 7.5f, 0.5f, 0, 0, -1, 1, 0},
                            {7.5f, 55.5f, 0.5f, 0, 0, -1, 0, 1},
                            {55.5f, 55.5f, 0.5f, 0, 0, -1, 1, 1}};
    // Four strip vertices make two triangles.
    d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(LitVertex));
    e->EndPass();
    e->End();
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    decl->Release();
    // The frame is read back after Present.
    return gltest::ReadBackBuffer(d);
}

TEST(FsoScreenshot, AWrittenFileDrawsAsTheProjectEffectOfTheSamePrograms) {
    gltest::GlFixture f;
    // The test is skipped when no GL device can be opened.
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    // Four texels: red, green, blue, white; filtered linearly by both effects.
    Texture* texture = nullptr;
    ASSERT_EQ(d->CreateTexture(2, 2, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &texture, nullptr), OK);
    LockedRect lr{};
    texture->LockRect(0, &lr, nullptr, 0);
    // Each word is ARGB. C8 is 200, so row 0 holds red 200 and green 200, and row 1 holds blue 200
    // and grey 200.
    const uint32_t texels[2][2] = {{0xFFC80000, 0xFF00C800}, {0xFF0000C8, 0xFFC8C8C8}};
    // Each 8-byte row is copied at its own pitch, because the locked rows may be wider than the
    // texels they hold.
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, texels[y], 8);
    texture->UnlockRect(0);

    // The project effect of the predefined rigid-mesh file, with the fog off.
    const dx::ProjectEffect* project = dx::FindProjectEffect("object_v3_0");
    ASSERT_NE(project, nullptr);
    dx::Effect* projectEffect = nullptr;
    std::string errors;
    ASSERT_EQ(dx::CreateEffect(d, project->description.data(), uint32_t(project->description.size()), nullptr, nullptr,
                               0, nullptr, &projectEffect, &errors),
              OK)
        << errors;
    const RgbaImage fromProject = DrawLitQuad(d, projectEffect, texture);

    // A file whose pass 1 holds the lit programs as shader-model-3 bytecode.
    std::string description = kLitDescription;
    // Each length is that of the text it replaces (23, 22, 24). Pass 1 of the written file then
    // runs the 3.0 programs with blending off.
    description.replace(description.find("vertexshader lit_vs_2_0"), 23, "vertexshader lit_vs_3_0");
    description.replace(description.find("pixelshader lit_ps_2_0"), 22, "pixelshader lit_ps_3_0");
    description.replace(description.find("state ALPHABLENDENABLE 1"), 24, "state ALPHABLENDENABLE 0");
    const std::vector<uint8_t> file = Write(description);
    dx::Effect* fileEffect = nullptr;
    ASSERT_EQ(dx::CreateEffect(d, file.data(), uint32_t(file.size()), nullptr, nullptr, 0, nullptr, &fileEffect, &errors),
              OK)
        << errors;
    const RgbaImage fromFile = DrawLitQuad(d, fileEffect, texture);

    gltest::Expected same(64, 64);
    // The expected image is built from the project effect's frame, read as R, G, B bytes and
    // packed into opaque ARGB. The written file must then match it to within 1 on each pixel.
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint8_t* p = fromProject.Row(y) + x * 4;
            same.Set(x, y, 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
        }
    EXPECT_TRUE(gltest::MatchesImage(fromFile, same, 1));
    // Near the first texel's centre: red 200 x (0.25 + 0.5 x 0.8); outside the quad: clear.
    gltest::Expected lit(64, 64);
    // 200 x (0.25 + 0.5 x 0.8) = 200 x 0.65 = 130, which is 0x82. Pixel (2, 2) lies outside the
    // quad and keeps the black clear colour. Tolerance 6 allows for the filtering between texels.
    lit.Set(20, 20, 0xFF820000);
    lit.Set(2, 2, 0xFF000000);
    EXPECT_TRUE(gltest::MatchesImage(fromProject, lit, 6));
    EXPECT_TRUE(gltest::MatchesImage(fromFile, lit, 6));
    // Both effects are released before the texture they had bound.
    fileEffect->Release();
    projectEffect->Release();
    texture->Release();
}

}  // namespace
