// The world's vegetation step: the tree renderer takes the camera only while it exists with
// its shaders ready, its forest ready and the world's vegetation switch set.
#include <gtest/gtest.h>

#include "engine/camera/QelGameCamera.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/dendra/DendraTestSupport.h"
#include "engine/terrain/QelPatchObjInfo.h"
#include "vegetation/tree/CCore.h"
#include "engine/light/QelLightMgr.h"
#include "engine/world/WorldTestSupport.h"

namespace {

using namespace worldtest;

class WorldVegetation : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        lights = std::make_unique<QelLightMgr>();
        camera = world->GetGameCamera(u"GameCamera");
        camera->SetLookAt({0.0f, 0.0f, 20.0f});
    }
    void TearDown() override {
        lights.reset();
        WorldFixture::TearDown();
    }
    std::unique_ptr<QelLightMgr> lights;
    QelGameCamera* camera = nullptr;
};

TEST_F(WorldVegetation, TheStepRunsOnlyWithShadersForestAndSwitch) {
    Dendra::CDendraRenderer* trees = world->GetDendraRenderer();
    ASSERT_NE(trees, nullptr);
    // The world's construction set the distances and the view that recomputes every frame.
    EXPECT_FLOAT_EQ(trees->GetCellSize(), 330.0f);
    EXPECT_TRUE(trees->View().m_bAlwaysRecompute);
    const struct {
        bool shaders, forest;
        uint32_t vegetation;
        bool runs;
    } cases[] = {{true, true, 1, true}, {false, true, 1, false}, {true, false, 1, false}, {true, true, 0, false}};
    for (const auto& c : cases) {
        trees->View().m_afCameraPos[0] = -12345.0f;
        trees->m_bShadersReady = c.shaders ? 1 : 0;
        trees->m_bForestReady = c.forest ? 1 : 0;
        world->m_nVegetation = c.vegetation;
        world->Render(camera);
        const plat::d3dx::Vector3 eye = camera->GetPosition();
        if (c.runs)
            EXPECT_FLOAT_EQ(trees->View().m_afCameraPos[0], eye.x);
        else
            EXPECT_FLOAT_EQ(trees->View().m_afCameraPos[0], -12345.0f) << c.shaders << c.forest << c.vegetation;
    }
}

// A device reset releases the shaders (the step is skipped until the restore) and the
// restore reloads them.
TEST_F(WorldVegetation, AResetReleasesAndRestoresTheTreeShaders) {
    Dendra::CDendraRenderer* trees = world->GetDendraRenderer();
    Device().SetCurrentWorld(world.get());
    trees->SetShadersReady();
    Device().ReleaseRef();
    EXPECT_FALSE(trees->IsShaderReady());
    Device().Restore();
    // Without the tree shader files the reload fails, which clears the flag again and says so.
    EXPECT_FALSE(trees->IsShaderReady());
    EXPECT_EQ(CountLog("[Dendra::CDendraRenderer::LoadShader] The Dendra Render Interface failed to initialize"), 1u);
    Device().SetCurrentWorld(nullptr);
}

// With the project's shaders and a demo tree: the step draws the trees in pass 1 before the
// blended pass 2's states, and a device reset reloads the shaders, so the next frame draws
// again.
TEST_F(WorldVegetation, WithTheProjectShadersTheTreesAreDrawnInTwoPassesAndSurviveAReset) {
    // The library's error list is the process's: only what this test adds counts.
    const size_t errorsBefore = Dendra::CCore::GetErrors().size();
    dendratest::ForestArchives archives;
    Dendra::CDendraRenderer* trees = world->GetDendraRenderer();
    Dendra::CDendraRenderer::CheckAlphaToCoverageSupport();
    ASSERT_TRUE(trees->LoadShader(false));
    ASSERT_TRUE(trees->SetTextureFolder(dendratest::ForestArchives::kTreeFolder));
    QelPatchObjInfo oak;
    oak.name = u"oak_1";
    oak.type = 1;
    oak.file = u"oak.srt";
    oak.position[2] = 40.0f;
    ASSERT_TRUE(trees->AddTree(&oak));
    trees->BuildForest();
    world->m_nVegetation = 1;
    camera->SetPosition({0.0f, 20.0f, -20.0f});
    camera->SetLookAt({0.0f, 15.0f, 40.0f});
    render->SetMultiSampleLevel(0);
    auto frame = [&] {
        StartRecording();
        world->Render(camera);
        return Calls();
    };
    std::vector<std::string> calls = frame();
    const size_t draw = IndexOf(calls, "DrawIndexedPrimitive");
    const size_t blend = IndexOf(calls, "SetRenderState(SRCBLEND, 5)", draw);
    EXPECT_LT(draw, calls.size()) << "pass 1 draws the tree";
    EXPECT_LT(blend, calls.size()) << "pass 2's blended states come after it";
    EXPECT_GT(trees->Stats().m_aanCounts[Dendra::SForestRenderStats::BRANCHES][2], 0);

    Device().SetCurrentWorld(world.get());
    Device().ReleaseRef();
    EXPECT_FALSE(trees->IsShaderReady());
    Device().Restore();
    EXPECT_TRUE(trees->IsShaderReady());
    EXPECT_EQ(CountLog("[Dendra::CDendraRenderer::LoadShader]"), 0u);
    calls = frame();
    EXPECT_LT(IndexOf(calls, "DrawIndexedPrimitive"), calls.size()) << "the restored shaders draw";
    Device().SetCurrentWorld(nullptr);
    EXPECT_EQ(Dendra::CCore::GetErrors().size(), errorsBefore) << testing::PrintToString(Dendra::CCore::GetErrors());
}

}  // namespace
