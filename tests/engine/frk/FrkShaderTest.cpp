// The particle pixel shaders: sources under the particle data path compiled through the
// helper library (which compiles no HLSL here), the manager's shader replaced with the old
// one released, the pulse constant and the shader post-step.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/frk/FrkParticleEmitter.h"
#include "engine/particles/PEmitter.h"
#include "engine/frk/FrkTestSupport.h"
#include "platform/render/D3DXCompile.h"

namespace {

using namespace frkeng;

// Assembles a ps_2_0 shader that copies constant c0 to the colour output and creates it on the
// device. It returns null if assembly yields no code, and the caller owns the returned reference.
plat::d3d::PixelShader* AssembledShader(plat::d3d::Device* device) {
    const std::string text = "ps_2_0\nmov oC0, c0\n";
    plat::d3dx::Buffer* code = nullptr;
    EXPECT_EQ(plat::d3dx::AssembleShader(text.c_str(), uint32_t(text.size()), nullptr, nullptr, 0, &code, nullptr),
              plat::d3d::OK);
    plat::d3d::PixelShader* shader = nullptr;
    if (code) {
        device->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()), code->GetBufferSize(), &shader);
        code->Release();
    }
    return shader;
}

class FrkShaderTest : public FrkFixture {
protected:
    // Making the temporary root the current folder lets the relative Data/FPData path resolve
    // inside it.
    fstest::CurrentDirGuard here{dir.Root()};
    void SetUp() override {
        FrkFixture::SetUp();
        std::filesystem::create_directories(dir.Native("Data/FPData"));
        // Resetting the pulse makes the count of calls before it turns the same in every run.
        FrkParticleEmitter::ResetPulse();
    }
    // Writes the text in binary mode to a path under the temporary root.
    void WriteNative(const std::string& rel, const std::string& text) {
        std::ofstream(dir.Native(rel), std::ios::binary) << text;
    }
};

TEST_F(FrkShaderTest, MissingAndRejectedSourcesLeaveNoShaderAndNoLogLine) {
    WriteNative("Data/FPData/glow.fx", "float4 PS() : COLOR0 { return float4(1, 1, 1, 1); }\n");
    // Keeps only the helper calls that are compile requests.
    const auto compiles = [&] {
        std::vector<std::string> out;
        for (const std::string& h : system->HelperCalls())
            if (h.rfind("D3DXCompileShader(", 0) == 0) out.push_back(h);
        return out;
    };
    log.Reset();
    FrkParticleEmitter::CompileShader("absent.fx");
    EXPECT_TRUE(compiles().empty()) << "a missing file is not compiled";
    FrkParticleEmitter::CompileShader("glow.fx");
    EXPECT_EQ(manager->GetPixelShader(), nullptr);
    EXPECT_EQ(log.Lines(), "");
    ASSERT_EQ(compiles().size(), 1u);
    // The one compile request uses entry point PS, profile ps_2_0 and flags 0.
    EXPECT_EQ(compiles()[0].rfind("D3DXCompileShader(PS, ps_2_0, 0", 0), 0u) << compiles()[0];

    plat::d3dx::Buffer* code = nullptr;
    plat::d3dx::Buffer* errors = nullptr;
    const char* source = "float4 PS() : COLOR0 { return 1; }";
    // 34 is the source's length. The helper refuses with ERR_INVALIDCALL, gives no code and
    // returns an error buffer mentioning "not compiled".
    EXPECT_EQ(plat::d3dx::CompileShader(source, 34, nullptr, nullptr, "PS", "ps_2_0", 0, &code, &errors, nullptr),
              plat::d3d::ERR_INVALIDCALL);
    EXPECT_EQ(code, nullptr);
    ASSERT_NE(errors, nullptr);
    EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find("not compiled"), std::string::npos);
    errors->Release();
}

TEST_F(FrkShaderTest, TheReplacedShaderIsReleased) {
    plat::d3d::PixelShader* first = AssembledShader(Device().GetDevice());
    plat::d3d::PixelShader* second = AssembledShader(Device().GetDevice());
    ASSERT_TRUE(first && second);
    // The extra reference keeps first alive after the manager lets go, so its count can still be
    // read.
    first->AddRef();
    manager->SetPixelShader(first);
    // Setting the shader takes one reference: from 1 to 2.
    EXPECT_EQ(first->RefCount(), 2u);
    manager->SetPixelShader(second);
    EXPECT_EQ(first->RefCount(), 1u) << "the manager gave its reference back";
    EXPECT_EQ(manager->GetPixelShader(), second);
    first->Release();
}

TEST_F(FrkShaderTest, ThePulseTurnsAtItsBoundsOncePerCall) {
    Device().GetDevice()->BeginScene();
    float highest = 0.0f;
    int turnedAt = 0;
    for (int i = 1; i <= 600; ++i) {
        const float before = FrkParticleEmitter::PulseValue();
        FrkParticleEmitter::PulseShaderConstant();
        const float now = FrkParticleEmitter::PulseValue();
        highest = std::max(highest, now);
        // Records only the first call at which the value went down.
        if (now < before && turnedAt == 0) turnedAt = i;
    }
    // 0.005 a call: the first value above 0.99 comes at call 199, the next call moves down.
    EXPECT_EQ(turnedAt, 200);
    EXPECT_GT(highest, 0.99f);
    EXPECT_LT(highest, 1.0f);
    // Each pulse call sets pixel shader constant 0 once, 600 calls in all.
    EXPECT_EQ(CountCalls("SetPixelShaderConstantF(0"), 600u);
    EXPECT_EQ(CountCalls("SetPixelShader("), 0u) << "no shader held, none bound";
    Device().GetDevice()->EndScene();
}

TEST_F(FrkShaderTest, AnEmitterNamingAShaderTakesTheShaderPostStep) {
    EmitterDef def = psb::DefaultDef();
    AssetRef shader{};
    std::snprintf(shader.path, sizeof shader.path, "%s", "glow.fx");
    // A single third asset naming glow.fx makes the emitter's definition name a shader.
    def.third = &shader;
    def.thirdCount = 1;
    PEmitter emitter{};
    FrkParticleEmitter glue;
    glue.m_pEmitter = &emitter;
    glue.m_pDefinition = &def;
    WriteNative("Data/FPData/glow.fx", "float4 PS() : COLOR0 { return 1; }\n");
    FrkParticleEmitter::SetUpShader(&glue);
    FrkFn post{};
    // The shader setup registered the shader draw callback as the emitter's post-step.
    frkEmitterGetCallback(&emitter, kFrkCbPostStep, &post);
    EXPECT_EQ(post, frkFn(&FrkParticleEmitter::ShaderDrawCallback));
    def.thirdCount = 0;
    PEmitter plain{};
    glue.m_pEmitter = &plain;
    // With no asset named, a fresh emitter gets no post-step callback.
    FrkParticleEmitter::SetUpShader(&glue);
    frkEmitterGetCallback(&plain, kFrkCbPostStep, &post);
    EXPECT_EQ(post, FrkFn{});
    // Clears the glue's pointer to the local emitter before the locals go out of scope.
    glue.m_pEmitter = nullptr;
}

}  // namespace
