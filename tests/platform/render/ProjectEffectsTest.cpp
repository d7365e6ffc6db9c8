// The project effects of the predefined files: every one builds its programs on the OpenGL
// backend and offers the techniques and pass counts the render groups begin.
#include <gtest/gtest.h>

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
    const Case cases[] = {{"object", "Tech0", 8},   {"skinning", "Tech0", 8}, {"FXobject", "Tech0", 13},
                          {"fxskinning", "Tech0", 13}, {"Glow", "ObjectGlow", 3}, {"Misc", "TechShadow", 1},
                          {"terrain", "TerrainSplatting", 8}, {"postprocess", "PostProcess", 4},
                          {"HDR", "ConfirmTex", 1}};
    const std::vector<dx::ProjectEffect> effects = dx::PredefinedProjectEffects();
    EXPECT_EQ(effects.size(), 30u);
    for (const dx::ProjectEffect& e : effects) {
        dx::Effect* effect = nullptr;
        std::string errors;
        ASSERT_EQ(dx::CreateEffect(f.device, e.description.data(), uint32_t(e.description.size()), nullptr, nullptr, 0,
                                   nullptr, &effect, &errors),
                  OK)
            << e.stem << ": " << errors;
        const Case* c = nullptr;
        for (const Case& k : cases)
            if (e.stem.rfind(k.prefix, 0) == 0 && (!c || std::string(k.prefix).size() > std::string(c->prefix).size()))
                c = &k;
        ASSERT_NE(c, nullptr) << e.stem;
        ASSERT_EQ(effect->SetTechnique(c->technique), OK) << e.stem;
        uint32_t passes = 0;
        ASSERT_EQ(effect->Begin(&passes, 0), OK);
        EXPECT_EQ(passes, c->passes) << e.stem;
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
        for (const auto& [name, count] : techniques) {
            ASSERT_EQ(effect->SetTechnique(name), OK) << name;
            uint32_t passes = 0;
            ASSERT_EQ(effect->Begin(&passes, 0), OK);
            EXPECT_EQ(passes, count) << name;
            effect->End();
        }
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

}  // namespace
