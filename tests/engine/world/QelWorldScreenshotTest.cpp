// The world's screen fade drawn by the OpenGL backend: a 64 by 64 viewport cleared to white
// and rendered through a world at three brightness values.
#include <gtest/gtest.h>

#include "common/file/LogCapture.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/world/QelWorld.h"
#include "enginerun/EngineWindow.h"
#include "support/GlScreenshot.h"

namespace {

using namespace plat::d3d;

TEST(QelWorldScreenshot, TheFadeDarkensAWhiteViewportByTheBrightness) {
    // The software rasteriser is forced before the GL system opens, so the readback does not
    // depend on the machine's GPU.
    gltest::ForceSoftwareRasteriser();
    std::string why;
    std::shared_ptr<GlSystem> system = GlSystem::Open(&why);
    // Without a GL system the test fails when GL is required and is skipped otherwise.
    if (!system) {
        if (gltest::GlRequired()) FAIL() << "no OpenGL system: " << why;
        GTEST_SKIP() << "OpenGL screenshot test skipped: no EGL display or context (" << why << ")";
    }
    ScopedRenderSystem install(system);
    LogCapture log;
    enginerun::EngineWindow window(64, 64);
    QelRender render;
    QelRenderWindow* target =
        render.CreateRenderWindow(window.Handle(), u"QelDefRenderWindow", 64, 64, 32, 60, false, true, false, false);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->GetWidth(), 64u);
    QelWorld world(u"Saldorine World");
    QelGameCamera* camera = world.GetGameCamera(u"GameCamera");
    QelViewport* viewport = target->CreateViewport(camera, 0, 0.0f, 0.0f, 1.0f, 1.0f, false);
    // A white clear makes the fade's darkening show up directly in each channel.
    viewport->SetClearColor(1.0f, 1.0f, 1.0f, 1.0f);

    struct Case {
        float brightness;
        uint32_t expected;
    };
    // Alpha 0, 127 and 255 over white: 255 - 127 = 128 at one half.
    const Case cases[] = {{1.0f, 0xFFFFFFFF}, {0.5f, 0xFF808080}, {0.0f, 0xFF000000}};
    for (const Case& c : cases) {
        render.SetScreenBrightness(c.brightness);
        // Each case updates the world and sets the viewport again before the render that is read
        // back.
        world.Update(camera);
        render.SetViewport(viewport);
        world.Render(camera);
        gltest::Expected expected(64, 64);
        expected.Fill(0, 0, 64, 64, c.expected);
        EXPECT_TRUE(gltest::MatchesImage(gltest::ReadBackBuffer(render.GetDevice()), expected, 1)) << c.brightness;
    }
}

}  // namespace
