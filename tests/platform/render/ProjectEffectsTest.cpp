// The project effects of the predefined files: every one builds its programs on the OpenGL
// backend and offers the techniques and pass counts the render groups begin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/render/D3DXEffect.h"
#include "platform/render/ProjectEffects.h"
#include "support/GlScreenshot.h"

namespace {

using namespace plat::d3d;
namespace dx = plat::d3dx;

TEST(ProjectEffects, EveryPredefinedEffectBuildsOnOpenGl) {
    gltest::GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    struct Case {
        const char* prefix;
        const char* technique;
        uint32_t passes;
    };
    // Each case gives a stem prefix, the technique to set and the pass count Begin must report.
    const Case cases[] = {{"object", "Tech0", 8},   {"skinning", "Tech0", 8}, {"FXobject", "Tech0", 13},
                          {"fxskinning", "Tech0", 13}, {"Glow", "ObjectGlow", 3}, {"Misc", "TechShadow", 1},
                          {"terrain", "TerrainSplatting", 8}, {"postprocess", "PostProcess", 4},
                          {"HDR", "ConfirmTex", 1}, {"Skybox", "Skybox", 2}, {"LakeWater", "LakeWater", 2}};
    const std::vector<dx::ProjectEffect> effects = dx::PredefinedProjectEffects();
    // The exact count ensures every predefined effect is covered by the loop.
    EXPECT_EQ(effects.size(), 34u);
    for (const dx::ProjectEffect& e : effects) {
        dx::Effect* effect = nullptr;
        std::string errors;
        ASSERT_EQ(dx::CreateEffect(f.device, e.description.data(), uint32_t(e.description.size()), nullptr, nullptr, 0,
                                   nullptr, &effect, &errors),
                  OK)
            << e.stem << ": " << errors;
        const Case* c = nullptr;
        // When several prefixes start the stem, the longest wins. The match is case-sensitive, so
        // "FXobject" and "object" pick different cases.
        for (const Case& k : cases)
            if (e.stem.rfind(k.prefix, 0) == 0 && (!c || std::string(k.prefix).size() > std::string(c->prefix).size()))
                c = &k;
        ASSERT_NE(c, nullptr) << e.stem;
        ASSERT_EQ(effect->SetTechnique(c->technique), OK) << e.stem;
        uint32_t passes = 0;
        ASSERT_EQ(effect->Begin(&passes, 0), OK);
        EXPECT_EQ(passes, c->passes) << e.stem;
        // Beginning the last index shows the reported count is one the effect accepts.
        EXPECT_EQ(effect->BeginPass(passes - 1), OK);
        EXPECT_EQ(effect->EndPass(), OK);
        EXPECT_EQ(effect->End(), OK);
        effect->Release();
    }
}

// The terrain effect offers every technique, pass and parameter the terrain's drawers use.
TEST(ProjectEffects, TheTerrainEffectOffersWhatTheDrawersSet) {
    gltest::GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    // Both terrain versions must offer the same interface.
    for (const char* stem : {"terrain_v3_0", "terrain_v2_0"}) {
        const dx::ProjectEffect* e = dx::FindProjectEffect(stem);
        ASSERT_NE(e, nullptr) << stem;
        dx::Effect* effect = nullptr;
        std::string errors;
        ASSERT_EQ(dx::CreateEffect(f.device, e->description.data(), uint32_t(e->description.size()), nullptr, nullptr,
                                   0, nullptr, &effect, &errors),
                  OK)
            << stem << ": " << errors;
        const std::pair<const char*, uint32_t> techniques[] = {
            {"TerrainSplatting", 8}, {"TerrainOneTexture", 4}, {"TerrainLakePos", 1}, {"TerrainMark", 2}};
        // Each technique is begun and ended on its own, so the pass counts do not carry over.
        for (const auto& [name, count] : techniques) {
            ASSERT_EQ(effect->SetTechnique(name), OK) << name;
            uint32_t passes = 0;
            ASSERT_EQ(effect->Begin(&passes, 0), OK);
            EXPECT_EQ(passes, count) << name;
            effect->End();
        }
        // These parameters are looked up by semantic, the ones below by name, and each must
        // resolve in both versions.
        for (const char* semantic :
             {"EyePosition", "LightDirection", "LightDiffuse", "GlobalAmbient", "LightSpecular", "DiffuseMap0",
              "DiffuseMap1", "DiffuseMap2", "DiffuseMap3", "NormSpecMap0", "NormSpecMap1", "NormSpecMap2",
              "NormSpecMap3", "AlphaMap", "LightMap", "RenderParameter", "PointLightCount", "PointLightPos",
              "PointLightDiffuse", "PointLightAmbient", "PointLightAtten", "PointLightEnableFrame", "PLFrameTex",
              "PSMTransform", "PSM", "ShadowDarkness"})
            EXPECT_NE(effect->GetParameterBySemantic(nullptr, semantic), nullptr) << stem << " " << semantic;
        for (const char* name :
             {"matWVP", "matWV", "vFogColor", "vFogParam", "fLakeHeight", "fLakeAlphaSlope", "texSrc0", "fForceAlpha"})
            EXPECT_NE(effect->GetParameterByName(nullptr, name), nullptr) << stem << " " << name;
        effect->Release();
    }
}

// ---- The sky and the lake on the OpenGL backend ----

struct SkyVertex {
    float x, y, z, nx, ny, nz, u, v;
};
// Position and texture coordinate: 5 floats, 20 bytes, matching FVF_XYZ | FVF_TEX1.
struct LakeVertex {
    float x, y, z, u, v;
};

// A texture of w x h texels, each given by the function (ARGB).
template <class F>
Texture* MakeTexture(Device* d, uint32_t w, uint32_t h, F&& texel) {
    Texture* t = nullptr;
    // One managed A8R8G8B8 level. Each texel is a native 32-bit value written at y * Pitch + x *
    // 4, so rows follow the pitch the lock reports, not w * 4.
    EXPECT_EQ(d->CreateTexture(w, h, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t, nullptr), OK);
    LockedRect lr{};
    t->LockRect(0, &lr, nullptr, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = texel(x, y);
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, &c, 4);
        }
    t->UnlockRect(0);
    return t;
}

// Returns null for an unknown stem. A failed build records its errors through the expectation.
dx::Effect* MakeEffect(Device* d, const char* stem) {
    const dx::ProjectEffect* e = dx::FindProjectEffect(stem);
    EXPECT_NE(e, nullptr) << stem;
    if (!e) return nullptr;
    dx::Effect* effect = nullptr;
    std::string errors;
    EXPECT_EQ(dx::CreateEffect(d, e->description.data(), uint32_t(e->description.size()), nullptr, nullptr, 0, nullptr,
                               &effect, &errors),
              OK)
        << stem << ": " << errors;
    return effect;
}

// World (x, y, z) onto the screen as (x, z): the quads below lie over the whole target with
// every corner at the same distance from the axis, so their per-vertex terms are constant.
dx::Matrix Flatten() {
    // With row vectors, out.x = x * _11 = x, out.y = z * _32 = z, out.z = _43 = 0.5 and out.w = 1.
    // World x and z in [-1, 1] therefore fill the clip square at a constant depth.
    dx::Matrix m{};
    m._11 = 1.0f;
    m._32 = 1.0f;
    m._43 = 0.5f;
    m._44 = 1.0f;
    return m;
}

// Assumes 4 bytes per pixel.
const uint8_t* PixelAt(const RgbaImage& image, uint32_t x, uint32_t y) { return image.Row(y) + size_t(x) * 4; }

// The sky's written formula: the texel lit by min(ambient + sun, 1), faded towards the fog
// colour below the horizon band (elevation / 0.25).
TEST(ProjectEffects, TheSkyDomeIsLitAndFadesToTheFogAtTheHorizonAndItsCloudsMove) {
    gltest::GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    dx::Effect* e = MakeEffect(d, "Skybox_v3_0");
    ASSERT_NE(e, nullptr);
    Texture* dome = MakeTexture(d, 4, 4, [](uint32_t, uint32_t) { return 0xFFC86432u; });  // (200, 100, 50)
    const dx::Matrix wvp = Flatten();
    const dx::Vector4 ambient{0.3f, 0.3f, 0.3f, 1.0f}, sun{0.5f, 0.4f, 0.9f, 1.0f};
    const dx::Vector4 fog{0.2f, 0.4f, 0.6f, 1.0f}, fogParam{1500.0f, 0.0f, 0.0f, 0.0f}, scale{1, 1, 1, 1};
    auto param = [e](const char* name) { return e->GetParameterByName(nullptr, name); };
    e->SetMatrix(param("matWVP"), &wvp);
    e->SetVector(param("matScale"), &scale);
    e->SetVector(param("g_vLightAmbient"), &ambient);
    e->SetVector(param("g_vLightDiffuse"), &sun);
    e->SetVector(param("vFogColor"), &fog);
    e->SetVector(param("vFogParam"), &fogParam);
    e->SetTexture(param("srcTex0"), dome);
    d->SetFVF(FVF_XYZ | FVF_NORMAL | FVF_TEX1);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_ZENABLE, 0);
    // The whole target at one height y: every corner at elevation y / sqrt(y^2 + 2).
    auto drawAt = [&](float y, uint32_t pass) {
        const SkyVertex q[4] = {{-1, y, 1, 0, -1, 0, 0, 0},
                                {1, y, 1, 0, -1, 0, 1, 0},
                                {-1, y, -1, 0, -1, 0, 0, 1},
                                {1, y, -1, 0, -1, 0, 1, 1}};
        e->SetTechnique("Skybox");
        e->Begin(nullptr, 0);
        e->BeginPass(pass);
        d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(SkyVertex));
        e->EndPass();
        e->End();
    };
    auto expected = [&](float elevation, int channel) {
        const float tex[3] = {200.0f, 100.0f, 50.0f};
        const float a[3] = {ambient.x, ambient.y, ambient.z}, s[3] = {sun.x, sun.y, sun.z};
        const float fg[3] = {fog.x, fog.y, fog.z};
        // Near the zenith k is 1, so the result is the lit texel alone: 200 * min(0.8, 1) = 160,
        // 100 * min(0.7, 1) = 70 and 50 * min(1.4, 1) = 50.
        const float lit = tex[channel] * std::min(a[channel] + s[channel], 1.0f);
        const float k = std::clamp(elevation / 0.25f, 0.0f, 1.0f);
        return fg[channel] * 255.0f * (1.0f - k) + lit * k;
    };
    // Near the zenith, and at an elevation of 0.1 (0.4 of the way out of the fog).
    const float low = 0.1f * std::sqrt(2.0f) / std::sqrt(1.0f - 0.01f);
    for (const float y : {1000.0f, low}) {
        const float elevation = y / std::sqrt(y * y + 2.0f);
        d->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        d->BeginScene();
        drawAt(y, 0);
        d->EndScene();
        const RgbaImage image = gltest::ReadBackBuffer(d);
        // The centre pixel of the 64 x 64 target.
        const uint8_t* p = PixelAt(image, 32, 32);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], expected(elevation, c), 2.0) << "y=" << y << " channel " << c;
    }
    // A cloud layer: red on the left half of its texture, blue on the right; moved by half
    // its width the pixel at a quarter of the target turns from red to blue.
    Texture* cloud = MakeTexture(d, 2, 1, [](uint32_t x, uint32_t) { return x == 0 ? 0xFFFF0000u : 0xFF0000FFu; });
    Texture* alpha = MakeTexture(d, 1, 1, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    e->SetTexture(param("srcTex0"), cloud);
    e->SetTexture(param("srcTex1"), alpha);
    const dx::Vector4 white{1.0f, 1.0f, 1.0f, 1.0f}, none{0.0f, 0.0f, 0.0f, 1.0f};
    // With white ambient and no sun the lit term is the texel itself, since min(1 + 0, 1) = 1.
    e->SetVector(param("g_vLightAmbient"), &white);
    e->SetVector(param("g_vLightDiffuse"), &none);
    uint8_t seen[2][3] = {};
    for (int tick = 0; tick < 2; ++tick) {
        // 0.5 moves the cloud texture by half its two-texel width.
        e->SetFloat(param("fFlowCloud"), tick == 0 ? 0.0f : 0.5f);
        d->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        d->BeginScene();
        drawAt(1000.0f, 1);
        d->EndScene();
        const RgbaImage image = gltest::ReadBackBuffer(d);
        // Pixel (8, 32) lies a quarter of the way across the target.
        std::memcpy(seen[tick], PixelAt(image, 8, 32), 3);
    }
    // The two texels are filtered together: the nearer one leads by three to one.
    EXPECT_GT(int(seen[0][0]), int(seen[0][2]) + 100);
    EXPECT_GT(int(seen[1][2]), int(seen[1][0]) + 100) << "the clouds moved";
    alpha->Release();
    cloud->Release();
    dome->Release();
    e->Release();
}

// The lake's written formula with a flat bump texture, no dull tint, no specular and no fog:
// mix(refraction, reflection, F), F = (1 - max(v.y, 0))^2 of the view vector.
TEST(ProjectEffects, TheLakeShowsTheReflectionAtAGrazingViewAndTheRefractionLookingDown) {
    gltest::GlFixture f;
    QEL_OPEN_GL_OR_SKIP(f, gltest::DeviceOptions{});
    Device* d = f.device;
    dx::Effect* e = MakeEffect(d, "LakeWater_v3_0");
    ASSERT_NE(e, nullptr);
    Texture* bump = MakeTexture(d, 2, 2, [](uint32_t, uint32_t) { return 0xFF8080FFu; });
    Texture* reflection = MakeTexture(d, 2, 2, [](uint32_t, uint32_t) { return 0xFFE0C020u; });  // (224, 192, 32)
    Texture* refraction = MakeTexture(d, 2, 2, [](uint32_t, uint32_t) { return 0xFF2040A0u; });  // (32, 64, 160)
    auto param = [e](const char* name) { return e->GetParameterByName(nullptr, name); };
    const dx::Matrix flat = Flatten();
    dx::Matrix wind;
    dx::MatrixIdentity(&wind);
    e->SetMatrix(param("g_mWorldViewProjection"), &flat);
    e->SetMatrix(param("g_mWorldReflectionViewProjection"), &flat);
    e->SetMatrix(param("g_mWindDirection"), &wind);
    e->SetTexture(param("texLakeBump"), bump);
    e->SetTexture(param("texReflection"), reflection);
    e->SetTexture(param("texRefraction"), refraction);
    const dx::Vector4 noFog{1.0f, 0.0f, 0.0f, 0.0f}, black{0, 0, 0, 1}, light{0, 1, 0, 1};
    e->SetVector(param("g_vFogParam"), &noFog);
    e->SetVector(param("g_vFogColor"), &black);
    e->SetVector(param("g_cDullColor"), &black);
    e->SetVector(param("g_cSpecularColor"), &black);
    e->SetVector(param("g_vLightPos"), &light);
    e->SetFloat(param("g_fdullBlendFactor"), 0.0f);
    e->SetFloat(param("g_fSpecAdd"), 0.0f);
    e->SetFloat(param("g_fSpecPower"), 70.0f);
    e->SetFloat(param("g_fSpecPerturb"), 1.0f);
    e->SetFloat(param("g_fWaveHeight"), 5.0f);
    e->SetFloat(param("g_fWaveLength"), 0.1f);
    e->SetFloat(param("g_fWindForce"), 80.0f);
    e->SetFloat(param("g_fElapsedTime"), 0.0f);
    const float alpha[2] = {1.0f, 1.0f};
    // The minimum and maximum alpha are both 1.
    e->SetValue(param("g_vAlphaMinMax"), alpha, sizeof(alpha));
    d->SetFVF(FVF_XYZ | FVF_TEX1);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_ZENABLE, 0);
    // The quad lies in the plane y = 0, with u following x and v following z.
    const LakeVertex q[4] = {{-1, 0, 1, 0, 1}, {1, 0, 1, 1, 1}, {-1, 0, -1, 0, 0}, {1, 0, -1, 1, 0}};
    // The world point under the centre pixel (32, 32) of the 64 x 64 target.
    const float px = 32.5f / 32.0f - 1.0f, pz = 1.0f - 32.5f / 32.0f;
    struct Case {
        const char* what;
        dx::Vector4 eye;
    };
    for (const Case& c : {Case{"grazing", {0.0f, 0.01f, 100000.0f, 1.0f}}, Case{"between", {0.0f, 0.5f, -2.0f, 1.0f}},
                          Case{"looking down", {0.0f, 1000.0f, 0.0f, 1.0f}}}) {
        e->SetVector(param("g_vCameraPos"), &c.eye);
        d->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        d->BeginScene();
        e->SetTechnique("LakeWater");
        e->Begin(nullptr, 0);
        e->BeginPass(0);
        d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(LakeVertex));
        e->EndPass();
        e->End();
        d->EndScene();
        const RgbaImage image = gltest::ReadBackBuffer(d);
        // The view vector runs from that point to the eye. Looking down from (0, 1000, 0), v.y ≈ 1
        // and F ≈ 0, which leaves the refraction. Between, v.y ≈ 0.5 / 2.046 ≈ 0.244 and F ≈
        // 0.571, which gives red ≈ 32 + 192 * 0.571 ≈ 141.6.
        const float vx = c.eye.x - px, vy = c.eye.y, vz = c.eye.z - pz;
        const float fresnel = std::pow(1.0f - std::max(vy / std::sqrt(vx * vx + vy * vy + vz * vz), 0.0f), 2.0f);
        const float refl[3] = {224, 192, 32}, refr[3] = {32, 64, 160};
        const uint8_t* p = PixelAt(image, 32, 32);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(p[ch], refr[ch] + (refl[ch] - refr[ch]) * fresnel, 2.0) << c.what << " channel " << ch;
    }
    refraction->Release();
    reflection->Release();
    bump->Release();
    e->Release();
}

}  // namespace
