// The world's vegetation step: the tree renderer takes the camera only while it exists with
// its shaders ready, its forest ready and the world's vegetation switch set.
#include <gtest/gtest.h>

#include "engine/camera/QelGameCamera.h"
#include "engine/dendra/CDendraRenderer.h"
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

}  // namespace
