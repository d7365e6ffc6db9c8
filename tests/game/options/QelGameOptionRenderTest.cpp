// The options that reach the render device: the HDR switch and the display-mode check.
#include <gtest/gtest.h>

#include "engine/render/QelRender.h"
#include "game/options/QelGameOption.h"
#include "platform/render/RecordingBackend.h"

namespace {

using namespace plat::d3d;

TEST(QelGameOptionRender, HdrGoesToTheRenderDeviceWhileItExists) {
    QelGameOption options;
    options.SetHdr(0);
    EXPECT_EQ(options.hdr, 0) << "without a render device the option alone is stored";
    {
        auto system = std::make_shared<RecordingSystem>();
        ScopedRenderSystem install(system);
        QelRender render;
        render.SetHdrBuilt(true);
        options.SetHdr(1);
        EXPECT_EQ(options.hdr, 1);
        EXPECT_TRUE(render.IsHdrEnabled());
        EXPECT_FALSE(render.IsHdrBuilt()) << "the HDR resources are made again";
        render.SetHdrBuilt(true);
        options.SetHdr(0);
        EXPECT_FALSE(render.IsHdrEnabled());
        EXPECT_FALSE(render.IsHdrBuilt());
    }
    options.SetHdr(1);  // the device is gone: nothing but the option changes
    EXPECT_EQ(options.hdr, 1);
}

TEST(QelGameOptionRender, TheResolutionMustBeOneOfTheRenderDevicesModes) {
    QelGameOption options;
    EXPECT_FALSE(options.SetSupportedResolution(1280, 1024)) << "no render device";
    auto system = std::make_shared<RecordingSystem>();
    ScopedRenderSystem install(system);
    system->SetModes(FMT_R5G6B5, {});
    system->SetModes(FMT_X8R8G8B8, {{1024, 768, 60, FMT_X8R8G8B8}, {1680, 1050, 60, FMT_X8R8G8B8}});
    QelRender render;
    EXPECT_FALSE(options.SetSupportedResolution(1280, 1024));
    EXPECT_EQ(options.screenWidth, 1280);
    EXPECT_EQ(options.screenHeight, 1024);
    options.screenWidth = 1;
    EXPECT_TRUE(options.SetSupportedResolution(1680, 1050));
    EXPECT_EQ(options.screenWidth, 1680);
    EXPECT_EQ(options.screenHeight, 1050);
}

}  // namespace
