/*
 * Exercises the helper library's shader assembler, scripted creation failures on the recording
 * device, capability adjustments on the OpenGL system, and the rewrite of 1.4 pixel shaders as
 * 2.0. Source text goes through AssembleShader into a token buffer whose words are inspected
 * directly: the version word first, declarations found by their opcode word, and the end token
 * last. The tokens are then passed to CreateVertexShader or CreatePixelShader on a recording or
 * OpenGL device. The recording fixture logs helper and backend calls as text, and QueueCallResult
 * fails the next call whose text or name matches, once. OpenGL tests skip when no GL device opens,
 * unless GlRequired says one must exist.
 */
#include "platform/render/D3DXShader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/render/RenderTestDevice.h"
#include "platform/render/ShaderBytecode.h"
#include "platform/render/ShaderTranslator.h"
#include "support/GlScreenshot.h"

using namespace plat::d3d;
namespace d3dx = plat::d3dx;

namespace {

// One assembly case: a label for the failure trace, the source text, and the version word that the
// first token must equal.
struct AssembleCase {
    const char* what;
    const char* text;
    uint32_t version;
};
// One program of each kind the movie renderer uses: declarations, dot products, swizzled
// colours, definitions, saturation, co-issued instructions and the two phases of 1.4.
const AssembleCase kPrograms[] = {
    {"vs_1_1", "vs_1_1\ndcl_position v0\ndcl_color0 v1\ndp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\nmov oPos.zw, v0.zw\n"
               "mov oD0, v1.bgra\n",
     VS_VERSION(1, 1)},
    {"ps_1_1 with co-issue", "ps_1_1\ntex    t0\nlrp    r0.rgb, v1, t0, v0\n+lrp   r0.a, v1.b, t0, v0\n"
                             "mad    r0, r0, c2, c3\nmul  r0.rgb, r0, r0.a\n",
     PS_VERSION(1, 1)},
    {"ps_1_1 with a definition", "ps_1_1\ndef    c4, 1,1,1,1\ntex    t0\nmad_sat r0, t0, c2, c3\nlrp    r0, r0.a, r0, c4\n",
     PS_VERSION(1, 1)},
    {"ps_1_4 with a phase", "ps_1_4\ndef    c5, 0.5,0.5,0.5,0.5\ntexld  r0, t0\ntexld  r1, t0\nsub    r0, r0.a, c5\n"
                            "phase\nadd    r4.b, c5, r1\nmov    r0.a, c5\n",
     PS_VERSION(1, 4)},
};

TEST(D3DXAssembleShader, AssemblesProgramsTheDeviceAccepts) {
    RecordingDeviceFixture f;
    for (const auto& c : kPrograms) {
        SCOPED_TRACE(c.what);
        d3dx::Buffer* tokens = nullptr;
        d3dx::Buffer* errors = nullptr;
        ASSERT_EQ(d3dx::AssembleShader(c.text, uint32_t(std::strlen(c.text)), nullptr, nullptr, d3dx::SHADER_DEBUG,
                                       &tokens, &errors),
                  OK);
        EXPECT_EQ(errors, nullptr);
        ASSERT_NE(tokens, nullptr);
        // At least 8 bytes means the version word plus at least one more word, such as the end
        // token.
        ASSERT_GE(tokens->GetBufferSize(), 8u);
        uint32_t version = 0;
        std::memcpy(&version, tokens->GetBufferPointer(), 4);
        EXPECT_EQ(version, c.version);
        const auto* words = static_cast<const uint32_t*>(tokens->GetBufferPointer());
        // A version word whose upper 16 bits are 0xFFFE is taken as a vertex shader; anything else
        // goes to CreatePixelShader.
        if ((version >> 16) == 0xFFFE) {
            VertexShader* vs = nullptr;
            EXPECT_EQ(f.device->CreateVertexShader(words, tokens->GetBufferSize(), &vs), OK);
            SafeRelease(vs);
        } else {
            PixelShader* ps = nullptr;
            EXPECT_EQ(f.device->CreatePixelShader(words, tokens->GetBufferSize(), &ps), OK);
            SafeRelease(ps);
        }
        tokens->Release();
    }
    // The recording system lists every assembly with its flags and text.
    const auto calls = f.system->HelperCalls();
    // There is one helper record per assembly, because creating the shaders adds none.
    // SHADER_DEBUG appears as 1, and the source text is quoted as given, newlines included.
    ASSERT_EQ(calls.size(), std::size(kPrograms));
    EXPECT_EQ(calls[0], std::string("D3DXAssembleShader(1, \"") + kPrograms[0].text + "\")");
}

// A pixel shader 3.0 declares its inputs by usage: two texture coordinates and a colour
// keep their own usage and index, so the GL program gets three inputs, not one twice.
TEST(D3DXAssembleShader, PixelShader30InputsKeepTheirUsages) {
    const char* text = "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1.xy\n  dcl_color2 v3\ndcl_2d s0\n"
                       "texld r0, v0, s0\nmad r0, r0, v0.w, v1.x\nmul r0, r0, v3\nmov oC0, r0\n";
    d3dx::Buffer* tokens = nullptr;
    // No error buffer is passed here, which AssembleShader accepts on success.
    ASSERT_EQ(d3dx::AssembleShader(text, uint32_t(std::strlen(text)), nullptr, nullptr, 0, &tokens, nullptr), OK);
    const auto* words = static_cast<const uint32_t*>(tokens->GetBufferPointer());
    const std::vector<uint32_t> out(words, words + tokens->GetBufferSize() / 4);
    tokens->Release();
    // The usage token of each declaration, by the register it declares.
    std::vector<std::pair<uint32_t, uint32_t>> declared;
    // Starting at 1 skips the version word, and the bound i + 2 < size keeps both following words
    // in range. The word 0x0200001F is taken as a declaration. The next word is its usage, and the
    // low 11 bits of the word after that are the register number.
    for (size_t i = 1; i + 2 < out.size(); ++i)
        if (out[i] == 0x0200001Fu) declared.push_back({out[i + 2] & 0x7FF, out[i + 1]});
    // The pairs are in source order: v0, v1, v3 and then the sampler s0, whose register number is
    // also 0. The .xy mask on v1 and the leading spaces before dcl_color2 must not change the
    // pairs.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0, 0x80000005u}, {1, 0x80010005u}, {3, 0x8002000Au}, {0, 0x90000000u}};
    EXPECT_EQ(declared, expected);

    gltest::GlFixture f;
    std::string why;
    // A GL device that fails to open fails the test only when GlRequired says one must exist;
    // otherwise the test is skipped.
    if (!f.Open(gltest::DeviceOptions{}, &why)) {
        if (gltest::GlRequired()) FAIL() << why;
        GTEST_SKIP() << "no OpenGL device: " << why;
    }
    PixelShader* ps = nullptr;
    EXPECT_EQ(f.device->CreatePixelShader(out.data(), uint32_t(out.size() * 4), &ps), OK);
    SafeRelease(ps);
}

TEST(D3DXAssembleShader, SyntaxErrorsFailWithTheirLines) {
    RecordingDeviceFixture f;
    // The unknown instruction foo sits on the third line, which the error text must name.
    const char* text = "ps_1_1\nmov r0, c0\nfoo r1\n";
    d3dx::Buffer* tokens = nullptr;
    d3dx::Buffer* errors = nullptr;
    EXPECT_EQ(d3dx::AssembleShader(text, uint32_t(std::strlen(text)), nullptr, nullptr, 1, &tokens, &errors),
              ERR_INVALIDCALL);
    // A failed assembly leaves the token pointer null and fills the error buffer with a message
    // that is read as a terminated C string.
    EXPECT_EQ(tokens, nullptr);
    ASSERT_NE(errors, nullptr);
    const std::string message(static_cast<const char*>(errors->GetBufferPointer()));
    EXPECT_NE(message.find("line 3"), std::string::npos) << message;
    errors->Release();
    // Without an error buffer the failure is the same.
    EXPECT_EQ(d3dx::AssembleShader(text, uint32_t(std::strlen(text)), nullptr, nullptr, 1, &tokens, nullptr),
              ERR_INVALIDCALL);
    // A null source with length 0 is refused too.
    EXPECT_EQ(d3dx::AssembleShader(nullptr, 0, nullptr, nullptr, 1, &tokens, nullptr), ERR_INVALIDCALL);
}

TEST(RenderDevice, ScriptedRefusalsOfBuffersAndTextures) {
    RecordingDeviceFixture f;
    Device* d = f.device;
    // The keys are the exact recorded call text, with size, usage flags in hex, format and pool
    // number. A call with any other argument is therefore not refused.
    f.backend->QueueCallResult("CreateVertexBuffer(786432, 0x00000208, 0x00000000, 0)", ERR_OUTOFVIDEOMEMORY);
    f.backend->QueueCallResult("CreateIndexBuffer(196608, 0x00000208, INDEX16, 0)", ERR_OUTOFVIDEOMEMORY);
    f.backend->QueueCallResult("CreateTexture(8, 8, 1, 0x00000000, A8, 1)", ERR_INVALIDCALL);
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    Texture* t = nullptr;
    EXPECT_EQ(d->CreateVertexBuffer(786432, USAGE_WRITEONLY | USAGE_DYNAMIC, 0, POOL_DEFAULT, &vb, nullptr),
              ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(vb, nullptr);
    EXPECT_EQ(d->CreateIndexBuffer(196608, USAGE_WRITEONLY | USAGE_DYNAMIC, FMT_INDEX16, POOL_DEFAULT, &ib, nullptr),
              ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(d->CreateTexture(8, 8, 1, 0, FMT_A8, POOL_MANAGED, &t, nullptr), ERR_INVALIDCALL);
    // Each refusal is taken once.
    EXPECT_EQ(d->CreateVertexBuffer(786432, USAGE_WRITEONLY | USAGE_DYNAMIC, 0, POOL_DEFAULT, &vb, nullptr), OK);
    EXPECT_EQ(d->CreateIndexBuffer(196608, USAGE_WRITEONLY | USAGE_DYNAMIC, FMT_INDEX16, POOL_DEFAULT, &ib, nullptr), OK);
    EXPECT_EQ(d->CreateTexture(8, 8, 1, 0, FMT_A8, POOL_MANAGED, &t, nullptr), OK);
    // Shader creation and texture updates are refused by name.
    f.backend->QueueCallResult("CreatePixelShader", ERR_OUTOFVIDEOMEMORY);
    // The smallest pixel shader: a version 1.1 word followed by the end token.
    const uint32_t ps11[] = {PS_VERSION(1, 1), 0x0000FFFF};
    PixelShader* ps = nullptr;
    EXPECT_EQ(d->CreatePixelShader(ps11, sizeof ps11, &ps), ERR_OUTOFVIDEOMEMORY);
    // A refused creation leaves the output pointer null. The same call succeeds next time because
    // the queued result has been used up.
    EXPECT_EQ(ps, nullptr);
    EXPECT_EQ(d->CreatePixelShader(ps11, sizeof ps11, &ps), OK);
    SafeRelease(ps);
    Texture* sys = nullptr;
    Texture* def = nullptr;
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_SYSTEMMEM, &sys, nullptr), OK);
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_DEFAULT, &def, nullptr), OK);
    f.backend->QueueCallResult("UpdateTexture", ERR_INVALIDCALL);
    EXPECT_EQ(d->UpdateTexture(sys, def), ERR_INVALIDCALL);
    EXPECT_EQ(d->UpdateTexture(sys, def), OK);
    SafeRelease(sys);
    SafeRelease(def);
    SafeRelease(vb);
    SafeRelease(ib);
    SafeRelease(t);
    // Only the vertex buffer records are kept, and the failed one carries its result after an
    // arrow.
    const auto calls = f.backend->CallsMatching({"CreateVertexBuffer"});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "CreateVertexBuffer(786432, 0x00000208, 0x00000000, 0) -> OUTOFVIDEOMEMORY");

    Caps caps{};
    d->GetDeviceCaps(&caps);
    // The recording device reports 8 as the 1.x pixel shader range, the same value the GL device
    // reports below.
    EXPECT_EQ(caps.PixelShader1xMaxValue, 8.0f);
}

}  // namespace

namespace {

TEST(GlSystemCaps, AnAdjustmentChangesWhatDevicesReport) {
    gltest::GlFixture f;
    std::string why;
    if (!f.Open(gltest::DeviceOptions{}, &why)) {
        if (gltest::GlRequired()) FAIL() << why;
        GTEST_SKIP() << "no OpenGL device: " << why;
    }
    Caps caps{};
    f.device->GetDeviceCaps(&caps);
    EXPECT_EQ(caps.PixelShaderVersion, PS_VERSION(3, 0));
    EXPECT_EQ(caps.PixelShader1xMaxValue, 8.0f);
    // The adjustment edits the caps as they are read, so the device already created reports the
    // change on its next GetDeviceCaps. Fields the adjustment does not touch keep their values.
    f.System()->SetCapsAdjustment([](Caps& c) {
        c.PixelShaderVersion = 0;
        c.DeclTypes = 0;
    });
    f.device->GetDeviceCaps(&caps);
    EXPECT_EQ(caps.PixelShaderVersion, 0u);
    EXPECT_EQ(caps.DeclTypes, 0u);
    EXPECT_NE(caps.MaxTextureWidth, 0u) << "the rest stays";
}

// Pixel shader 1.4 goes through the translation as the 2.0 program that does the same:
// samplers by the destination register of texld, the phase dropped, r0 written out.
TEST(ShaderTranslation, PixelShader14IsRewrittenAs20) {
    // Textures are read into r0, r2 and r3, with r3 read after the phase, so the rewrite must
    // declare samplers 0, 2 and 3.
    const char* text = "ps_1_4\ndef c5, 0.25,0.5,0.75,1\ntexld r0, t0\ntexld r2, t0\nsub r0, r0.a, c5\n"
                       "phase\ntexld r3, t0\nadd r0.rg, r0, r3.a\nmov r0.a, c5\n";
    d3dx::Buffer* tokens = nullptr;
    ASSERT_EQ(d3dx::AssembleShader(text, uint32_t(std::strlen(text)), nullptr, nullptr, 0, &tokens, nullptr), OK);
    const auto* words = static_cast<const uint32_t*>(tokens->GetBufferPointer());
    std::vector<uint32_t> in(words, words + tokens->GetBufferSize() / 4), out;
    tokens->Release();
    std::string error;
    ASSERT_TRUE(RewritePs14AsPs20(in, &out, &error)) << error;
    ShaderBytecodeInfo info;
    // The rewritten words must pass the same bytecode check as any pixel shader and carry version
    // 2.0.
    ASSERT_TRUE(CheckShaderBytecode(out.data(), out.size() * 4, ShaderStage::kPixel, &info, &error)) << error;
    EXPECT_EQ(info.version, PS_VERSION(2, 0));
    // One texture coordinate and three samplers declared (0, 2, 3), then the body.
    EXPECT_EQ(out[1], 0x0200001Fu);
    // The first declaration, right after the version word, is for register 0: the single texture
    // coordinate t0.
    EXPECT_EQ(out[3] & 0x7FF, 0u);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0x0200001Fu), 4);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0x0000FFFDu), 0) << "no phase marker";
    EXPECT_EQ(out.back(), 0x0000FFFFu);
    // Instructions it does not know are refused, not guessed.
    std::vector<uint32_t> odd = {PS_VERSION(1, 4), 0x0000005F, 0x0000FFFF};
    EXPECT_FALSE(RewritePs14AsPs20(odd, &out, &error));
    EXPECT_FALSE(RewritePs14AsPs20({PS_VERSION(1, 1), 0x0000FFFF}, &out, &error));
}

}  // namespace
