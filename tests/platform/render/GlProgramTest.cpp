// Programs on the OpenGL backend: project effects through the program seam, and vertex and
// pixel shaders made from bytecode the test writes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/process/Process.h"
#include "platform/render/D3DXEffect.h"
#include "platform/render/D3DXMath.h"
#include "support/GlScreenshot.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;
using gltest::Expected;
using gltest::GlFixture;
using gltest::MatchesImage;

namespace {

// Collects what the platform's debug output receives for the life of the scope.
struct LogCapture {
    // Everything the sink has received while this object is alive, concatenated.
    std::string text;
    // The sink that was installed before. The destructor restores it, so captures can be nested.
    plat::DebugSink previous;
    LogCapture() {
        // The sink writes into this object, so it is only valid until the destructor puts the
        // previous sink back.
        previous = plat::SetDebugOutputSink([this](std::string_view s) { text += s; });
    }
    ~LogCapture() { plat::SetDebugOutputSink(previous); }
};

// Effect text with two techniques of two passes each. The `file` line names the stem that the
// registered programs are looked up under, and WithStem swaps it for the other tests. Only pass
// Add changes render states.
const char* kTestEffect = R"(effect 1
file qel_test_effect
param float4x4 Transform : WorldViewProjection
param float4 Tint : MaterialDiffuse
param float Scale
param texture Diffuse : DiffuseMap0
technique Textured
pass Base
sampler Diffuse 0 MINFILTER 1 MAGFILTER 1
pass Add
state ALPHABLENDENABLE 1
state SRCBLEND 2
state DESTBLEND 2
sampler Diffuse 0 MINFILTER 1 MAGFILTER 1
technique Flat
pass Only
pass Again
)";

// The position is multiplied as a row vector, vec4 * mat4. The input names match the POSITION and
// TEXCOORD usages of kPosTex.
const char* kVertex = R"(
in vec4 POSITION0;
in vec2 TEXCOORD0;
uniform mat4 Transform;
void main() {
    gl_Position = vec4(POSITION0.xyz, 1.0) * Transform;
    qel_TexCoord[0] = vec4(TEXCOORD0, 0.0, 1.0);
}
)";
const char* kTexturedFragment = R"(
uniform vec4 Tint;
uniform float Scale;
uniform sampler2D Diffuse;
void main() { qel_FragData[0] = texture(Diffuse, qel_TexCoord[0].xy) * Tint * Scale; }
)";
const char* kFlatFragment = R"(
uniform vec4 Tint;
uniform float Scale;
void main() { qel_FragData[0] = vec4(Tint.rgb * Scale, 1.0); }
)";

// Registers GLSL for every pass of both techniques under `stem`. This must happen before
// CreateEffect, which fails for a pass that has no program.
void RegisterTestEffect(const std::string& stem, const char* flatFragment) {
    dx::RegisterProjectEffect({stem, kTestEffect,
                               {{"Textured", 0, kVertex, kTexturedFragment},
                                {"Textured", 1, kVertex, kTexturedFragment},
                                {"Flat", 0, kVertex, flatFragment},
                                {"Flat", 1, kVertex, flatFragment}}});
}

// Replaces the 15-character stem "qel_test_effect" with `stem`, so that the effect text looks up a
// different registration.
std::string WithStem(const std::string& stem) {
    std::string text = kTestEffect;
    text.replace(text.find("qel_test_effect"), 15, stem);
    return text;
}

// An untransformed position and one texture coordinate pair, 20 bytes, at the offsets 0 and 12
// that kPosTex declares.
struct PVertex {
    float x, y, z, u, v;
};
const VertexElement kPosTex[] = {
    {0, 0, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_POSITION, 0},
    {0, 12, DECLTYPE_FLOAT2, DECLMETHOD_DEFAULT, DECLUSAGE_TEXCOORD, 0},
    DECL_END,
};

// The quad from pixel (x0, y0) to (x1, y1) of a 64 x 64 target in world units of pixels.
void DrawPixelQuad(Device* d, float x0, float y0, float x1, float y1) {
    // Moved back half a pixel like DrawQuad, so under the 0 to 64 orthographic projection the quad
    // covers pixels x0 to x1 - 1.
    const PVertex q[4] = {{x0 - 0.5f, y0 - 0.5f, 0.5f, 0, 0}, {x1 - 0.5f, y0 - 0.5f, 0.5f, 1, 0},
                          {x0 - 0.5f, y1 - 0.5f, 0.5f, 0, 1}, {x1 - 0.5f, y1 - 0.5f, 0.5f, 1, 1}};
    ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(PVertex)), OK);
}

// A 1 x 1 managed texture whose only texel holds the four bytes of `argb` as they lie in memory.
Texture* SolidTexture(Device* d, uint32_t argb) {
    Texture* t = nullptr;
    EXPECT_EQ(d->CreateTexture(1, 1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t, nullptr), OK);
    LockedRect lr{};
    t->LockRect(0, &lr, nullptr, 0);
    std::memcpy(lr.pBits, &argb, 4);
    t->UnlockRect(0);
    return t;
}

TEST(GlProgram, ProjectEffectTechniquesPassesAndParameters) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    RegisterTestEffect("qel_test_effect", kFlatFragment);
    Device* d = f.device;
    dx::Effect* e = nullptr;
    std::string errors;
    ASSERT_EQ(dx::CreateEffect(d, kTestEffect, uint32_t(std::strlen(kTestEffect)), nullptr, nullptr, 0, nullptr, &e, &errors),
              OK)
        << errors;
    VertexDeclaration* decl = nullptr;
    d->CreateVertexDeclaration(kPosTex, &decl);
    Texture* tex = SolidTexture(d, 0xFF806040);

    // The matrix by semantic, the others by name.
    dx::Matrix proj;
    // Maps x from 0 to 64 and y from 0 (top) down to 64 (bottom), so world units are pixels with y
    // pointing down.
    dx::MatrixOrthoOffCenterLH(&proj, 0, 64, 64, 0, 0, 1);
    ASSERT_EQ(e->SetMatrix(e->GetParameterBySemantic(nullptr, "WorldViewProjection"), &proj), OK);
    const dx::Vector4 tint{1.0f, 0.5f, 1.0f, 1.0f};
    ASSERT_EQ(e->SetVector(e->GetParameterByName(nullptr, "Tint"), &tint), OK);
    ASSERT_EQ(e->SetFloat(e->GetParameterByName(nullptr, "Scale"), 0.5f), OK);
    ASSERT_EQ(e->SetTexture(e->GetParameterBySemantic(nullptr, "DiffuseMap0"), tex), OK);

    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetVertexDeclaration(decl);
    // Technique 1: pass 0 draws texel * tint * scale, pass 1 adds the same again.
    ASSERT_EQ(e->SetTechnique("Textured"), OK);
    uint32_t passes = 0;
    ASSERT_EQ(e->Begin(&passes, 0), OK);
    // Textured declares two passes, Base and Add.
    ASSERT_EQ(passes, 2u);
    for (uint32_t p = 0; p < passes; ++p) {
        ASSERT_EQ(e->BeginPass(p), OK);
        DrawPixelQuad(d, 0, 0, 64, 32);
        e->EndPass();
    }
    ASSERT_EQ(e->End(), OK);
    // Starts at 1 so the check can see that GetRenderState really wrote a 0.
    uint32_t blend = 1;
    d->GetRenderState(RS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, 0u) << "End puts back the states the passes changed";
    VertexShader* vs = nullptr;
    // After End, no vertex shader from the effect's programs is left bound on the device.
    d->GetVertexShader(&vs);
    EXPECT_EQ(vs, nullptr);
    // Technique 2, its tint changed between the passes through CommitChanges.
    ASSERT_EQ(e->SetTechnique("Flat"), OK);
    ASSERT_EQ(e->Begin(&passes, 0), OK);
    ASSERT_EQ(e->BeginPass(0), OK);
    // Flat with tint (1, 0.5, 1) and scale 0.5 gives 0.5, 0.25, 0.5, that is 0x7F, 0x3F, 0x7F.
    // Only pass 0 is drawn.
    DrawPixelQuad(d, 0, 32, 32, 64);
    const dx::Vector4 green{0.0f, 1.0f, 0.0f, 1.0f};
    e->SetVector(e->GetParameterByName(nullptr, "Tint"), &green);
    e->SetFloat(e->GetParameterByName(nullptr, "Scale"), 1.0f);
    // CommitChanges applies the new tint and scale inside the open pass, so the next quad is drawn
    // pure green.
    e->CommitChanges();
    DrawPixelQuad(d, 32, 32, 64, 64);
    e->EndPass();
    e->End();
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);

    Expected x(64, 64);
    // 0x80 * 1 * 0.5 twice, 0x60 * 0.5 * 0.5 twice, 0x40 * 0.5 twice.
    x.Fill(0, 0, 64, 32, 0xFF803040);
    x.Fill(0, 32, 32, 64, 0xFF7F3F7F);
    x.Fill(32, 32, 64, 64, 0xFF00FF00);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), x, 1));
    tex->Release();
    decl->Release();
    e->Release();
}

TEST(GlProgram, EffectsWhoseProgramsDoNotMatchAreRefused) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    struct Case {
        const char* stem;
        const char* flatFragment;  // null: the Flat passes have no programs
        const char* message;
    };
    const Case kCases[] = {
        {"qel_test_no_program", nullptr, "pass Only of technique Flat of qel_test_no_program has no program"},
        {"qel_test_bad_glsl", "uniform vec4 Tint; uniform float Scale; void main() { qel_FragData[0] = Tint * ; }",
         "did not compile"},
    };
    for (const Case& c : kCases) {
        // With no Flat fragment, only the Textured passes get programs, and Flat's pass Only has
        // none.
        if (c.flatFragment) {
            RegisterTestEffect(c.stem, c.flatFragment);
        } else {
            dx::RegisterProjectEffect({c.stem, kTestEffect,
                                       {{"Textured", 0, kVertex, kTexturedFragment}, {"Textured", 1, kVertex, kTexturedFragment}}});
        }
        // The effect text must name this case's stem so that it finds the registration just made.
        const std::string text = WithStem(c.stem);
        // A fresh capture for each case, so each case's log is checked on its own.
        LogCapture log;
        dx::Effect* e = nullptr;
        std::string errors;
        // A negative result means failure, and on failure no effect is handed back.
        EXPECT_LT(dx::CreateEffect(d, text.data(), uint32_t(text.size()), nullptr, nullptr, 0, nullptr, &e, &errors), 0)
            << c.stem;
        EXPECT_EQ(e, nullptr);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_FALSE(log.text.empty()) << c.stem;
        if (std::string(c.stem) == "qel_test_bad_glsl") {
            // The compiler's own words reach the log.
            EXPECT_NE(log.text.find("error"), std::string::npos) << log.text;
        }
    }
    // A parameter that no program of the effect declares.
    const std::string noScale = std::string(kTexturedFragment).replace(std::string(kTexturedFragment).find("uniform float Scale;"), 20, "float Scale = 1.0;");
    const std::string flatNoScale = "uniform vec4 Tint; void main() { qel_FragData[0] = Tint; }";
    dx::RegisterProjectEffect({"qel_test_lost_param", kTestEffect,
                               {{"Textured", 0, kVertex, noScale}, {"Textured", 1, kVertex, noScale},
                                {"Flat", 0, kVertex, flatNoScale}, {"Flat", 1, kVertex, flatNoScale}}});
    const std::string text = WithStem("qel_test_lost_param");
    dx::Effect* e = nullptr;
    std::string errors;
    EXPECT_LT(dx::CreateEffect(d, text.data(), uint32_t(text.size()), nullptr, nullptr, 0, nullptr, &e, &errors), 0);
    EXPECT_NE(errors.find("parameter Scale has no uniform"), std::string::npos) << errors;
}

// ---- Bytecode ---------------------------------------------------------------------------

// vs_3_0: position = v0 x (c0..c3 as the columns of the matrix), texcoord passed on.
const uint32_t kVs30[] = {
    0xFFFE0300,
    0x0200001F, 0x80000000, 0x900F0000,  // dcl_position v0
    0x0200001F, 0x80000005, 0x900F0001,  // dcl_texcoord v1
    0x0200001F, 0x80000000, 0xE00F0000,  // dcl_position o0
    0x0200001F, 0x80000005, 0xE00F0001,  // dcl_texcoord o1
    0x03000014, 0xE00F0000, 0x90E40000, 0xA0E40000,  // m4x4 o0, v0, c0
    0x02000001, 0xE00F0001, 0x90E40001,  // mov o1, v1
    0x0000FFFF,
};
// ps_3_0: the texture at the coordinate times c0.
const uint32_t kPs30[] = {
    0xFFFF0300,
    0x0200001F, 0x80000005, 0x900F0000,  // dcl_texcoord v0
    0x0200001F, 0x90000000, 0xA00F0800,  // dcl_2d s0
    0x03000042, 0x800F0000, 0x90E40000, 0xA0E40800,  // texld r0, v0, s0
    0x03000005, 0x800F0800, 0x80E40000, 0xA0E40000,  // mul oC0, r0, c0
    0x0000FFFF,
};

TEST(GlProgram, ShadersFromBytecodeWithConstantsThroughTheDevice) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    VertexShader* vs = nullptr;
    PixelShader* ps = nullptr;
    ASSERT_EQ(d->CreateVertexShader(kVs30, sizeof kVs30, &vs), OK);
    ASSERT_EQ(d->CreatePixelShader(kPs30, sizeof kPs30, &ps), OK);
    VertexDeclaration* decl = nullptr;
    d->CreateVertexDeclaration(kPosTex, &decl);
    Texture* tex = SolidTexture(d, 0xFFFF8040);
    dx::Matrix proj, columns;
    dx::MatrixOrthoOffCenterLH(&proj, 0, 64, 64, 0, 0, 1);
    // The shader's m4x4 reads c0 to c3 as the matrix columns. The transpose puts the columns of
    // proj into those four registers.
    dx::MatrixTranspose(&columns, &proj);
    // Multiplies the texel in the pixel shader. Green 1 and blue 0 decide the expected green and
    // blue.
    const float color[4] = {0.5f, 1.0f, 0.0f, 1.0f};
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetVertexDeclaration(decl);
    d->SetVertexShader(vs);
    d->SetPixelShader(ps);
    // Four float4 registers, c0 to c3, read from the 16 consecutive floats that start at _11.
    ASSERT_EQ(d->SetVertexShaderConstantF(0, &columns._11, 4), OK);
    ASSERT_EQ(d->SetPixelShaderConstantF(0, color, 1), OK);
    d->SetTexture(0, tex);
    DrawPixelQuad(d, 16, 16, 48, 48);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    Expected x(64, 64);
    x.Fill(0, 0, 64, 64, 0xFF0000FF);
    // 0xFF * 0.5, 0x80 * 1, 0x40 * 0.
    x.Fill(16, 16, 48, 48, 0xFF808000);
    EXPECT_TRUE(MatchesImage(gltest::ReadBackBuffer(d), x, 1));
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetTexture(0, nullptr);
    tex->Release();
    decl->Release();
    ps->Release();
    vs->Release();
}

TEST(GlProgram, DamagedBytecodeFailsWithoutHarm) {
    GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    // Captures the debug output so that the many refused shaders do not flood the test log.
    LogCapture quiet;
    // Tries the same tokens as a vertex shader and as a pixel shader, and releases whichever one
    // was created.
    auto tryBoth = [&](const std::vector<uint32_t>& tokens, size_t bytes) {
        VertexShader* vs = nullptr;
        PixelShader* ps = nullptr;
        if (Succeeded(d->CreateVertexShader(tokens.data(), uint32_t(bytes), &vs))) vs->Release();
        if (Succeeded(d->CreatePixelShader(tokens.data(), uint32_t(bytes), &ps))) ps->Release();
    };
    // Both good programs are damaged, and each damaged copy is tried as both shader kinds.
    for (const auto& [data, count] : {std::pair{kVs30, std::size(kVs30)}, std::pair{kPs30, std::size(kPs30)}}) {
        const std::vector<uint32_t> good(data, data + count);
        // Every truncation: refused, since the end token is cut off.
        for (size_t bytes = 0; bytes < good.size() * 4; ++bytes) {
            VertexShader* vs = nullptr;
            PixelShader* ps = nullptr;
            // Every length from 0 bytes up to one byte short of the whole must fail for both
            // kinds.
            EXPECT_LT(d->CreateVertexShader(good.data(), uint32_t(bytes), &vs), 0) << bytes;
            EXPECT_LT(d->CreatePixelShader(good.data(), uint32_t(bytes), &ps), 0) << bytes;
        }
        // Every single bit flipped: whatever the result, nothing breaks.
        for (size_t bit = 0; bit < good.size() * 32; ++bit) {
            std::vector<uint32_t> flipped = good;
            // Flips bit bit % 32 of token bit / 32 in a fresh copy, so only one bit differs from
            // the good program.
            flipped[bit / 32] ^= 1u << (bit % 32);
            tryBoth(flipped, flipped.size() * 4);
        }
    }
}

}  // namespace
