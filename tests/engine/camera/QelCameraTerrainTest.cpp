/*
 * Checks the free camera's terrain shader: which terrain effect InitTerrainShader picks for the
 * device's shader model, how BeginTerrainTechnique changes the technique and pass only when they
 * differ, and when the shadow-map parameters are set. The fixture writes two text effects to a
 * temporary folder and loads them into its own shader manager. It then reads the recorded device
 * calls through EffectCalls.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/camera/QelFreeCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/resource/ResourceTestSupport.h"
#include "platform/fs/FsTestSupport.h"

namespace {

// A recording device of shader model 3 and the terrain effect of both models in the shader
// manager's folder.
class TerrainShaderTest : public rendertest::RenderFixture {
protected:
    fstest::TempDir dir;
    rsc_test::VDiskOnly diskToo{false};
    std::unique_ptr<QelShaderMgr> shaders;
    std::unique_ptr<QelLightMgr> lights;
    QelFreeCamera camera{u"c", nullptr};

    void SetUp() override {
        ASSERT_NE(CreateWindowed(), nullptr);
        shaders = std::make_unique<QelShaderMgr>();
        lights = std::make_unique<QelLightMgr>();
        shaders->AddSearchDir(nullptr, dir.Game() + u"\\");
        // Both effects declare the eye, sun and light-colour parameters and the two terrain
        // techniques with two passes each; the model-2 file adds a VSRenderType parameter so the
        // tests can tell which effect the camera took.
        const std::string body =
            "param float4 Eye : EyePosition\nparam float4 Sun : LightDirection\nparam float4 Diffuse : LightDiffuse\n"
            "technique TerrainSplatting\npass P0\npass P1\ntechnique TerrainOneTexture\npass P0\npass P1\n";
        dir.MakeFile("terrain_v3_0.fso", "effect 1\n" + body);
        dir.MakeFile("terrain_v2_0.fso", "effect 1\nparam float4 Marker : VSRenderType\n" + body);
        ASSERT_TRUE(shaders->LoadShader(u"terrain_v3_0.fso", 0));
        // The model-3 effect is registered under id 0 and the model-2 one under 23.
        ASSERT_TRUE(shaders->LoadShader(u"terrain_v2_0.fso", 23));
        camera.SetPosition({1, 2, 3});
    }
    void TearDown() override {
        // The managers are released before the fixture's own teardown runs.
        lights.reset();
        shaders.reset();
        RenderFixture::TearDown();
    }
    std::vector<std::string> EffectCalls() const {
        std::vector<std::string> out;
        // Keeps only the calls that begin with "effect" and drops each one through its first dot,
        // leaving names such as BeginPass(0).
        for (const std::string& c : Calls())
            if (c.rfind("effect", 0) == 0) out.push_back(c.substr(c.find('.') + 1));
        return out;
    }
};

TEST_F(TerrainShaderTest, TheTerrainEffectFollowsTheShaderModel) {
    Device().SetShaderModel(3);
    ASSERT_TRUE(camera.InitTerrainShader());
    EXPECT_EQ(camera.GetTerrainShader(), shaders->FindShader(0));
    EXPECT_FALSE(camera.GetTerrainShader()->HasParam(QelSP::VSRenderType));
    Device().SetShaderModel(2);
    ASSERT_TRUE(camera.InitTerrainShader());
    EXPECT_TRUE(camera.GetTerrainShader()->HasParam(QelSP::VSRenderType)) << "the model-2 effect, id 23";
    // Initialising sets technique 0 and pass -1, so no pass is open yet.
    EXPECT_EQ(camera.GetTerrainTechnique(), 0);
    EXPECT_EQ(camera.GetTerrainPass(), -1);
    // Without a shader manager, both init and begin fail.
    shaders.reset();
    EXPECT_FALSE(camera.InitTerrainShader());
    EXPECT_EQ(camera.BeginTerrainTechnique(2, 0), nullptr);
}

TEST_F(TerrainShaderTest, TechniquesAndPassesChangeOnlyWhenAsked) {
    Device().SetShaderModel(3);
    ASSERT_TRUE(camera.InitTerrainShader());
    Backend()->ClearCalls();
    // Kind 2 selects TerrainSplatting; the call sets the technique and the parameters, then calls
    // Begin, BeginPass(0) and CommitChanges in that order.
    QelShaderData* shader = camera.BeginTerrainTechnique(2, 0);
    ASSERT_EQ(shader, shaders->FindShader(0));
    const std::vector<std::string> first = EffectCalls();
    ASSERT_GE(first.size(), 5u);
    EXPECT_EQ(first[0], "SetTechnique(TerrainSplatting)");
    EXPECT_NE(std::find(first.begin(), first.end(), "SetVector(Eye)"), first.end());
    EXPECT_EQ(first[first.size() - 3], "Begin()");
    EXPECT_EQ(first[first.size() - 2], "BeginPass(0)");
    EXPECT_EQ(first.back(), "CommitChanges()");

    Backend()->ClearCalls();
    EXPECT_EQ(camera.BeginTerrainTechnique(2, 0), shader);
    EXPECT_TRUE(EffectCalls().empty()) << "the same kind and pass twice: no effect call";

    // Only the pass changed, so the old pass ends and the new one begins, with nothing else.
    EXPECT_EQ(camera.BeginTerrainTechnique(2, 1), shader);
    EXPECT_EQ(EffectCalls(), (std::vector<std::string>{"EndPass()", "BeginPass(1)"}));

    Backend()->ClearCalls();
    // A new kind closes the pass and the technique before switching to TerrainOneTexture, and
    // commits at the end.
    camera.BeginTerrainTechnique(5, 0);
    const std::vector<std::string> other = EffectCalls();
    ASSERT_GE(other.size(), 4u);
    EXPECT_EQ(other[0], "EndPass()");
    EXPECT_EQ(other[1], "End()");
    EXPECT_EQ(other[2], "SetTechnique(TerrainOneTexture)");
    EXPECT_EQ(other.back(), "CommitChanges()");
    EXPECT_EQ(camera.GetTerrainTechnique(), 5);
}

// With the perspective shadow maps the ground takes the map: its texture matrix (the
// terrain's world is the identity), its depth texture and the sun's shadow darkness.
TEST_F(TerrainShaderTest, ShadowMode3GivesTheGroundTheShadowMap) {
    // A manager of its own over a terrain effect that takes the map.
    shaders.reset();
    dir.MakeFile("terrain_v3_0.fso",
                 "effect 1\nparam float4x4 Psm : PSMTransform\nparam texture Map : PSM\nparam float Dark : ShadowDarkness\n"
                 "technique TerrainSplatting\npass P0\ntechnique TerrainOneTexture\npass P0\n");
    shaders = std::make_unique<QelShaderMgr>();
    shaders->AddSearchDir(nullptr, dir.Game() + u"\\");
    ASSERT_TRUE(shaders->LoadShader(u"terrain_v3_0.fso", 0));
    Device().SetShaderModel(3);
    // Mode 3 runs before mode 2 on the same camera, and EndTerrainShader closes each round before
    // the next init.
    for (int32_t mode : {3, 2}) {
        SCOPED_TRACE(mode);
        Device().m_nShadowMode = mode;
        ASSERT_TRUE(camera.InitTerrainShader());
        Backend()->ClearCalls();
        ASSERT_NE(camera.BeginTerrainTechnique(2, 0), nullptr);
        const std::vector<std::string> calls = EffectCalls();
        // Each shadow parameter is set exactly once in mode 3 and never in mode 2.
        for (const std::string call : {"SetMatrix(Psm", "SetTexture(Map", "SetFloat(Dark"})
            EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(call, 0) == 0; }),
                      mode == 3 ? 1 : 0)
                << call << " " << ::testing::PrintToString(calls);
        camera.EndTerrainShader();
    }
}

}  // namespace
