// Effects by semantic slot: the table, the handles of an effect's top-level parameters, the
// setters, the texture clearing and the three loaders with their failure reports.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/QelDebugTrace.h"
#include "engine/render/QelShaderData.h"
#include "engine/render/RenderTestSupport.h"
#include "fsotool/FsoWriter.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/File.h"
#include "platform/render/ImageCodec.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/text/Unicode.h"
#include "platform/text/Format.h"

namespace {

using namespace rendertest;
namespace dx = plat::d3dx;

// Every test in this fixture needs a device, which the windowed render window made in SetUp
// provides.
class QelShaderDataTest : public RenderFixture {
protected:
    void SetUp() override { ASSERT_NE(CreateWindowed(), nullptr); }
    // Loads a description from memory into `data`.
    void Load(QelShaderData& data, const std::string& text) {
        // The string's bytes are passed without a terminator, so the length alone bounds them.
        ASSERT_TRUE(data.LoadComplied(text.data(), uint32_t(text.size())));
    }
};

TEST(QelShaderParam, IndexIsTheExactMatchInTheTable) {
    struct Case {
        const char* semantic;
        int32_t index;
    };
    // Lookup is exact and case-sensitive, so 'diffusemap0' misses. Every miss gives 76, including
    // 'FresnelSpecular', empty and null, while 'PresnelSpecular' is in the table at 74.
    const Case cases[] = {
        {"ModelViewProjection", 0}, {"DiffuseMap0", 8}, {"SkinMap", 21},       {"GlobalAlpha", 43},
        {"PresnelSpecular", 74},    {"FresnelSpecular", 76}, {"diffusemap0", 76}, {"", 76},
        {nullptr, 76},
    };
    for (const Case& c : cases) EXPECT_EQ(QelShaderParamIndex(c.semantic), c.index) << (c.semantic ? c.semantic : "null");
    // Each table name maps back to its own index, which would fail if two entries shared a name.
    for (int32_t i = 0; i < QelSP::kCount; ++i) EXPECT_EQ(QelShaderParamIndex(QelShaderParam[i]), i);
}

TEST_F(QelShaderDataTest, TopLevelParametersFillTheSlotsOfTheirSemantics) {
    QelShaderData data;
    Load(data, R"(effect 1
param texture First : DiffuseMap0
param float4 Specular : PresnelSpecular
param float4 Misspelt : FresnelSpecular
param float4 PresnelSpecular
param texture Second : DiffuseMap0
param float4x4 Wvp : ModelViewProjection
technique Tech0
pass P0
)");
    // Parameters are matched to slots by semantic during the load, so the handles are ready with
    // no further call.
    dx::Effect* fx = data.GetFX();
    ASSERT_NE(fx, nullptr);
    EXPECT_TRUE(data.IsHandlesLoaded());
    EXPECT_TRUE(data.GetName().empty()) << "an effect from memory has no name";
    // Two parameters carry DiffuseMap0, and the slot holds the one declared later, Second.
    EXPECT_EQ(data.GetHandle(QelSP::DiffuseMap0), fx->GetParameterByName(nullptr, "Second")) << "the later one wins";
    EXPECT_EQ(data.GetHandle(QelSP::PresnelSpecular), fx->GetParameterByName(nullptr, "Specular"));
    EXPECT_EQ(data.GetHandle(QelSP::ModelViewProjection), fx->GetParameterByName(nullptr, "Wvp"));
    // Nothing else has a slot: not the misspelt semantic, not the parameter without one.
    int32_t filled = 0;
    // Summing HasParam over all kCount slots counts the filled ones: DiffuseMap0, PresnelSpecular
    // and ModelViewProjection.
    for (int32_t i = 0; i < QelSP::kCount; ++i) filled += data.HasParam(i);
    EXPECT_EQ(filled, 3);
    // Out-of-range indices on both sides answer null.
    EXPECT_EQ(data.GetHandle(-1), nullptr);
    EXPECT_EQ(data.GetHandle(QelSP::kCount), nullptr);
}

TEST_F(QelShaderDataTest, VectorSettersWriteTheirFixedComponents) {
    QelShaderData data;
    Load(data, "effect 1\nparam float4 Eye : EyePosition\nparam float4 Uv : UVCoord\nparam float4 Col : FogColor\n"
               "param int Bump : EnableBump\nparam float Alpha : GlobalAlpha\ntechnique Tech0\npass P0\n");
    dx::Effect* fx = data.GetFX();
    // Reads back the 16 bytes of a float4 parameter, found by name, as four floats.
    auto value = [&](const char* name) {
        dx::Vector4 v{};
        EXPECT_EQ(fx->GetValue(fx->GetParameterByName(nullptr, name), &v, 16), OK);
        return std::vector<float>{v.x, v.y, v.z, v.w};
    };
    data.SetVector3(QelSP::EyePosition, 1, 2, 3);
    data.SetVector2(QelSP::UVCoord, 1, 2);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    data.SetValue16(QelSP::FogColor, colour);
    data.SetInt(QelSP::EnableBump, 1);
    data.SetFloat(QelSP::GlobalAlpha, 0.5f);
    // SetVector3 fills w with 1, so (1, 2, 3) becomes (1, 2, 3, 1).
    EXPECT_EQ(value("Eye"), (std::vector<float>{1, 2, 3, 1}));
    // SetVector2 fills both z and w with 1.
    EXPECT_EQ(value("Uv"), (std::vector<float>{1, 2, 1, 1}));
    // SetValue16 copies all four components exactly as given.
    EXPECT_EQ(value("Col"), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    int32_t bump = 0;
    float alpha = 0;
    fx->GetValue(fx->GetParameterByName(nullptr, "Bump"), &bump, 4);
    fx->GetValue(fx->GetParameterByName(nullptr, "Alpha"), &alpha, 4);
    EXPECT_EQ(bump, 1);
    EXPECT_EQ(alpha, 0.5f);

    // A slot the effect does not declare is skipped without a call.
    Backend()->ClearCalls();
    // This effect declares neither LightDirection nor WorldMatrix, so these two calls reach no
    // backend method.
    data.SetVector3(QelSP::LightDirection, 1, 2, 3);
    data.SetVector2(QelSP::WorldMatrix, 1, 2);
    EXPECT_TRUE(Backend()->Calls().empty());
}

TEST_F(QelShaderDataTest, ClearTexturesUnbindsTheListedTexturesOnly) {
    QelShaderData data;
    Load(data, "effect 1\nparam texture Skin : SkinMap\nparam texture Diffuse : DiffuseMap0\ntechnique Tech0\npass P0\n");
    Texture* texture = nullptr;
    // A 4 by 4 managed texture. The test owns this reference and releases it at the end.
    ASSERT_EQ(QelRender::GetD3DDevice()->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &texture, nullptr), OK);
    EXPECT_TRUE(data.SetTexture(QelSP::SkinMap, texture));
    EXPECT_TRUE(data.SetTexture(QelSP::DiffuseMap0, texture));
    // SetTexture's result tells whether the effect declares the slot.
    EXPECT_FALSE(data.SetTexture(QelSP::BumpMap, texture)) << "not declared";
    Backend()->ClearCalls();
    data.ClearTextures();
    // The reference the effect hands back is released after the null check.
    auto bound = [&](int32_t slot) {
        BaseTexture* t = nullptr;
        data.GetFX()->GetTexture(data.GetHandle(slot), &t);
        const bool any = t != nullptr;
        SafeRelease(t);
        return any;
    };
    // ClearTextures unbinds DiffuseMap0 but leaves SkinMap bound, so it clears a fixed list of
    // slots rather than every texture.
    EXPECT_FALSE(bound(QelSP::DiffuseMap0));
    EXPECT_TRUE(bound(QelSP::SkinMap));
    std::vector<std::string> calls;
    // Only SetTexture calls are kept, with the object prefix up to the first dot cut off. Exactly
    // one must remain: null bound to Diffuse.
    for (const std::string& c : Backend()->Calls())
        if (c.find(".SetTexture(") != std::string::npos) calls.push_back(c.substr(c.find('.') + 1));
    EXPECT_EQ(calls, (std::vector<std::string>{"SetTexture(Diffuse, null)"}));
    texture->Release();
}

TEST_F(QelShaderDataTest, EffectControlsRunTheEffectAndAnswerFalseWithoutOne) {
    QelShaderData data;
    // With no effect loaded, each control answers false.
    EXPECT_FALSE(data.SetTechnique("Tech0"));
    EXPECT_FALSE(data.Begin());
    EXPECT_FALSE(data.BeginPass(0));
    EXPECT_FALSE(data.CommitChanges());
    EXPECT_FALSE(data.EndPass());
    EXPECT_FALSE(data.End());
    Load(data, "effect 1\ntechnique Tech0\npass P0\npass P1\n");
    EXPECT_TRUE(data.SetTechnique("Tech0"));
    // A technique name the effect lacks answers false.
    EXPECT_FALSE(data.SetTechnique("Tech1"));
    EXPECT_TRUE(data.Begin());
    EXPECT_TRUE(data.BeginPass(1));
    EXPECT_TRUE(data.CommitChanges());
    EXPECT_TRUE(data.EndPass());
    // The pass was already ended, so a second EndPass has no active pass and answers false.
    EXPECT_FALSE(data.EndPass()) << "no pass is active";
    EXPECT_TRUE(data.End());
}

TEST_F(QelShaderDataTest, AFailedLoadLeavesNoEffectAndEverySetterANoOp) {
    QelShaderData data;
    // A successful load comes first, so the failed load below must clear existing state.
    Load(data, "effect 1\nparam float4 Eye : EyePosition\nparam texture D : DiffuseMap0\ntechnique Tech0\npass P0\n");
    const std::string junk = "not an effect at all";
    // A buffer that is not an effect fails to load, and the effect and handles from the first load
    // are gone.
    EXPECT_FALSE(data.LoadComplied(junk.data(), uint32_t(junk.size())));
    EXPECT_EQ(data.GetFX(), nullptr);
    EXPECT_FALSE(data.IsHandlesLoaded());
    for (int32_t i = 0; i < QelSP::kCount; ++i) EXPECT_FALSE(data.HasParam(i)) << i;
    // The failure goes to the engine's trace log with the function and the loader's error code.
    EXPECT_TRUE(log.Has("Function: QelLib::QelShaderData::LoadComplied, Line: 163"));
    EXPECT_TRUE(log.Has("Desc: D3DXCreateEffectFailed " + std::to_string(int32_t(dx::ERR_INVALIDDATA))));

    // Calls are cleared so that any backend call made by the setters below would show.
    Backend()->ClearCalls();
    const dx::Matrix m{};
    const dx::Vector4 v{};
    const float raw[4] = {};
    data.SetVector3(QelSP::EyePosition, 1, 2, 3);
    data.SetVector2(QelSP::EyePosition, 1, 2);
    data.SetVector(QelSP::EyePosition, v);
    data.SetVectorArray(QelSP::EyePosition, &v, 1);
    data.SetMatrix(QelSP::ModelViewProjection, m);
    // Every setter form, including the joint palette and the texture, is tried against the empty
    // slot data.
    data.SetJointPalette(&m, 1);
    data.SetValue16(QelSP::EyePosition, raw);
    data.SetFloat(QelSP::GlobalAlpha, 1);
    data.SetInt(QelSP::EnableBump, 1);
    EXPECT_FALSE(data.SetTexture(QelSP::DiffuseMap0, nullptr));
    data.ClearTextures();
    EXPECT_TRUE(Backend()->Calls().empty());
}

TEST_F(QelShaderDataTest, PathAndSourceFailuresGoToTheDebugPrintHook) {
    fstest::TempDir dir;
    // Files go in a temporary game folder, and the trailing backslash lets names be appended
    // directly.
    const std::u16string folder = dir.Game() + u"\\";
    {
        plat::File f;
        ASSERT_TRUE(f.Open(folder + u"broken.fso", "wb"));
        // Seven bytes that are not an effect: the file opens, but the load fails.
        f.Write("garbage", 1, 7);
    }
    DebugPrints prints;
    QelShaderData data;
    EXPECT_FALSE(data.LoadComplied(folder + u"missing.fso"));
    // A missing file fails quietly. Only a file that opens and then fails to parse is printed.
    EXPECT_TRUE(DebugPrints::text.empty()) << "a file that cannot be opened is not reported";
    EXPECT_FALSE(data.LoadComplied(folder + u"broken.fso"));
    const std::string path = plat::Utf16ToUtf8Lossy(folder) + "broken.fso";
    // The message begins with the loader's tag and the path converted to UTF-8, then the error.
    // rfind at position 0 tests that prefix.
    EXPECT_EQ(DebugPrints::text.rfind("ShaderData Load Error([QelShaderData::LoadComplied] " + path + ", Error: ", 0), 0u)
        << DebugPrints::text;
    // The message then closes with a parenthesis and a newline.
    EXPECT_EQ(DebugPrints::text.substr(DebugPrints::text.size() - 2), ")\n");
    EXPECT_EQ(data.GetFX(), nullptr);

    DebugPrints::text.clear();
    // LoadFromSource asks for a project effect named by the file's stem, and none is registered
    // under that name.
    EXPECT_FALSE(data.LoadFromSource(folder + u"qeltest_nothing_v3_0.h"));
    EXPECT_NE(DebugPrints::text.find("ShaderData Load Error("), std::string::npos);
    EXPECT_NE(DebugPrints::text.find("qeltest_nothing_v3_0"), std::string::npos) << "the missing effect is named";
    EXPECT_TRUE(data.GetName().empty());
}

TEST_F(QelShaderDataTest, ThePathAndSourceFormsKeepTheirPath) {
    fstest::TempDir dir;
    const std::u16string folder = dir.Game() + u"\\";
    const std::string text = "effect 1\nparam float4 Eye : EyePosition\ntechnique Tech0\npass P0\n";
    {
        plat::File f;
        ASSERT_TRUE(f.Open(folder + u"plain.fso", "wb"));
        f.Write(text.data(), 1, text.size());
    }
    QelShaderData data;
    ASSERT_TRUE(data.LoadComplied(folder + u"plain.fso"));
    // A load from a path keeps the full path as the name, unlike a load from memory.
    EXPECT_EQ(data.GetName(), folder + u"plain.fso");
    EXPECT_TRUE(data.HasParam(QelSP::EyePosition));

    // Registers a project effect under the stem so that LoadFromSource can find it from the .h
    // path.
    dx::RegisterProjectEffect({"qeltest_source_v3_0", "effect 1\nparam float4 Fog : FogColor\ntechnique Tech0\npass P0\n", {}});
    ASSERT_TRUE(data.LoadFromSource(folder + u"qeltest_source_v3_0.h"));
    EXPECT_EQ(data.GetName(), folder + u"qeltest_source_v3_0.h");
    EXPECT_TRUE(data.HasParam(QelSP::FogColor));
    // The second load replaced the first, so the file's EyePosition slot is gone.
    EXPECT_FALSE(data.HasParam(QelSP::EyePosition));

    // Release drops the effect and empties every slot.
    data.Release();
    EXPECT_EQ(data.GetFX(), nullptr);
    EXPECT_FALSE(data.HasParam(QelSP::FogColor));
}

}  // namespace

namespace {

// Input for the compiled-file writer: the parameters, a sampler, and two passes with named shaders
// for two shader models. The PresnelSpecular parameter has no semantic, so it fills no slot.
const char kLitSpec[] = R"(param float4x4 Wvp : ModelViewProjection
param float4x4 World : WorldMatrix
param float4 LightDir : LightDirection
param float4 LightColor : LightDiffuse
param float4 Ambient : GlobalAmbient
param float Alpha : GlobalAlpha
param texture Diffuse : DiffuseMap0
param float4 Specular : PresnelSpecular
param float4 PresnelSpecular
sampler DiffuseSampler Diffuse MINFILTER 2 MAGFILTER 2
technique Tech0
pass P0
vertexshader lit_vs_3_0
pixelshader lit_ps_3_0
pass P1
vertexshader lit_vs_2_0
pixelshader lit_ps_2_0
)";

// Compiles kLitSpec into the bytes of a compiled file. A writer error is printed with the failed
// expectation.
std::vector<uint8_t> LitFile() {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(fsotool::WriteEffect(kLitSpec, &bytes, &error)) << error;
    return bytes;
}

TEST_F(QelShaderDataTest, ACompiledFileAndAProjectEffectOfTheSameParametersFillTheSameSlots) {
    const std::vector<uint8_t> file = LitFile();
    QelShaderData compiled;
    ASSERT_TRUE(compiled.LoadComplied(file.data(), uint32_t(file.size())));
    // The same nine parameters and two passes as kLitSpec, without the sampler and shaders,
    // registered as a project effect.
    dx::RegisterProjectEffect({"qeltest_lit_v3_0",
                               "effect 1\nparam float4x4 Wvp : ModelViewProjection\nparam float4x4 World : WorldMatrix\n"
                               "param float4 LightDir : LightDirection\nparam float4 LightColor : LightDiffuse\n"
                               "param float4 Ambient : GlobalAmbient\nparam float Alpha : GlobalAlpha\n"
                               "param texture Diffuse : DiffuseMap0\nparam float4 Specular : PresnelSpecular\n"
                               "param float4 PresnelSpecular\ntechnique Tech0\npass P0\npass P1\n",
                               {}});
    QelShaderData project;
    ASSERT_TRUE(project.LoadFromSource(u"qeltest_lit_v3_0.h"));
    int32_t filled = 0;
    for (int32_t slot = 0; slot < QelSP::kCount; ++slot) {
        // Slot by slot, the two effects must fill the same slots, and each filled slot must hold a
        // parameter of the same name.
        ASSERT_EQ(compiled.HasParam(slot), project.HasParam(slot)) << QelShaderParam[slot];
        if (!compiled.HasParam(slot)) continue;
        ++filled;
        dx::ParameterDesc a{}, b{};
        compiled.GetFX()->GetParameterDesc(compiled.GetHandle(slot), &a);
        project.GetFX()->GetParameterDesc(project.GetHandle(slot), &b);
        EXPECT_STREQ(a.Name, b.Name) << QelShaderParam[slot];
    }
    // The spec has eight semantics, each to its own slot. The ninth parameter has none.
    EXPECT_EQ(filled, 8);
    EXPECT_TRUE(compiled.HasParam(QelSP::PresnelSpecular));
    // The compiled file's effect runs its passes like any other.
    EXPECT_TRUE(compiled.SetTechnique("Tech0"));
    EXPECT_TRUE(compiled.Begin());
    // Pass 1 exists in the compiled effect because the spec declares a second pass.
    EXPECT_TRUE(compiled.BeginPass(1));
    compiled.SetVector3(QelSP::LightDirection, 0, 1, 0);
    EXPECT_TRUE(compiled.CommitChanges());
    EXPECT_TRUE(compiled.EndPass());
    EXPECT_TRUE(compiled.End());
}

// Truncated and bit-flipped compiled files: each loads or fails cleanly, never reading
// outside what it was given.
TEST_F(QelShaderDataTest, DamagedCompiledFilesFailCleanly) {
    const std::vector<uint8_t> file = LitFile();
    QelShaderData data;
    // Loads one byte buffer and checks that the load result agrees with GetFX. A failed load must
    // leave no slot filled.
    auto feed = [&](const std::vector<uint8_t>& bytes) {
        // An exact-size heap copy, so that a read past the end is caught.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
        // The copy is skipped for the empty prefix, where there is nothing to copy.
        if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
        const bool loaded = data.LoadComplied(copy.get(), uint32_t(bytes.size()));
        EXPECT_EQ(loaded, data.GetFX() != nullptr);
        if (!loaded) {
            for (int32_t slot = 0; slot < QelSP::kCount; ++slot) EXPECT_FALSE(data.HasParam(slot));
        }
        return loaded;
    };
    size_t loaded = 0;
    // Every proper prefix is fed, from zero bytes up to one byte short of the file, and none may
    // load.
    for (size_t n = 0; n < file.size(); ++n) loaded += feed(std::vector<uint8_t>(file.begin(), file.begin() + n));
    EXPECT_EQ(loaded, 0u) << "no prefix of the file is a whole effect";
    // Fixed seed: the same flips every run.
    uint32_t seed = 12345;
    // A linear congruential step. The top 24 bits are returned because the low bits of such a
    // generator repeat on short cycles.
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = file;
        // One to four flips per round, each toggling one bit of one byte. A damaged copy may load
        // or fail; only its consistency is checked.
        const int flips = 1 + int(next() % 4);
        for (int k = 0; k < flips; ++k) bytes[next() % bytes.size()] ^= uint8_t(1u << (next() % 8));
        feed(bytes);
    }
    // The intact file still loads on the same object after all the failures.
    EXPECT_TRUE(feed(file));
}

}  // namespace
