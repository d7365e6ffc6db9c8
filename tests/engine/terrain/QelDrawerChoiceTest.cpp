// The patch renderer's drawers on a render device with shaders: the game kind takes the
// shader drawers only with four texture stages, the edit kind whenever shaders are there.
#include <gtest/gtest.h>

#include "engine/render/RenderTestSupport.h"
#include "engine/terrain/QelPatchRenderer.h"
#include "engine/terrain/QelSplattingRenderer.h"
#include "engine/terrain/QelTerrainSceneMgr.h"

namespace {

class DrawerChoice : public rendertest::RenderFixture {};

TEST_F(DrawerChoice, ShadersNeedFourStagesForTheGameKindOnly) {
    struct Case {
        uint32_t stages;
        bool edit;
        bool shaders;
    };
    const Case cases[] = {{8, false, true}, {4, false, true}, {2, false, false}, {8, true, true}, {2, true, true}};
    for (const Case& c : cases) {
        render.reset();
        system->MutableCaps().MaxSimultaneousTextures = c.stages;
        ASSERT_NE(CreateWindowed(), nullptr);
        ASSERT_TRUE(Device().HasPixelShader2());
        QelTerrainSceneMgr terrain(nullptr);
        terrain.m_bEditMode = c.edit ? 1 : 0;
        std::unique_ptr<QelPatchRenderer> renderer = terrain.CreatePatchRenderer();
        EXPECT_EQ(renderer->IsEdit(), c.edit);
        EXPECT_EQ(dynamic_cast<QelSplattingRendererFX*>(renderer->GetSplatting()) != nullptr, c.shaders)
            << c.stages << " stages, edit " << c.edit;
        EXPECT_EQ(dynamic_cast<QelColorMapRendererFX*>(renderer->GetColorMap()) != nullptr, c.shaders)
            << c.stages << " stages, edit " << c.edit;
    }
}

}  // namespace
