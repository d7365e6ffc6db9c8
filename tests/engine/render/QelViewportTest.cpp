// The viewport record: its pixel rectangle from the relative one and the target's size, and
// the aspect it gives its camera.
#include <gtest/gtest.h>

#include "engine/camera/QelFreeCamera.h"
#include "engine/render/QelViewport.h"

namespace {

// With the relative rectangle covering the whole target, the pixel rectangle is the target's own
// size and the camera aspect is width over height: 1024 / 768 gives 1.3333334 and 1280 / 1024
// gives 1.25.
TEST(QelViewport, ThePixelRectangleAndTheCameraAspectFollowTheTargetUnlessFixed) {
    QelFreeCamera camera(u"ViewportCamera", nullptr);
    QelViewport view(nullptr, &camera, 0, false);
    view.SetRelativeRect(0.0f, 0.0f, 1.0f, 1.0f);
    struct Size {
        uint32_t width, height;
        float aspect;
    };
    for (const Size& s : {Size{1024, 768, 1.3333334f}, Size{1280, 1024, 1.25f}}) {
        // Clearing the flag before each size shows that every UpdateRect call raises it again.
        view.ClearChanged();
        view.UpdateRect(s.width, s.height);
        EXPECT_EQ(view.GetX(), 0);
        EXPECT_EQ(view.GetY(), 0);
        EXPECT_EQ(view.GetWidth(), int32_t(s.width));
        EXPECT_EQ(view.GetHeight(), int32_t(s.height));
        EXPECT_FLOAT_EQ(camera.GetAspect(), s.aspect);
        EXPECT_TRUE(view.IsChanged());
    }

    QelFreeCamera fixedCamera(u"FixedCamera", nullptr);
    // Built with true as its last argument, this viewport keeps the pixel width of 300 set below
    // through the later relative rectangle and both target sizes, and its camera aspect stays 0.6
    // for both.
    QelViewport fixed(nullptr, &fixedCamera, 1, true);
    fixed.SetPixelRect(10, 20, 300, 200);
    fixed.SetRelativeRect(0.5f, 0.5f, 0.5f, 0.5f);
    for (const Size& s : {Size{1024, 768, 0.6f}, Size{1280, 1024, 0.6f}}) {
        fixed.ClearChanged();
        fixed.UpdateRect(s.width, s.height);
        EXPECT_EQ(fixed.GetWidth(), 300) << "a fixed rectangle stays";
        EXPECT_FLOAT_EQ(fixedCamera.GetAspect(), 0.6f);
        EXPECT_TRUE(fixed.IsChanged());
    }

    QelViewport none(nullptr, nullptr, 2, false);
    none.SetRelativeRect(0.25f, 0.5f, 0.5f, 0.5f);
    // Without a camera the rectangle is still computed, each product truncated: 0.25 × 801 =
    // 200.25 gives 200, 0.5 × 601 = 300.5 gives 300, 0.5 × 801 = 400.5 gives 400.
    none.UpdateRect(801, 601);
    EXPECT_EQ(none.GetX(), 200) << "rounded toward zero";
    EXPECT_EQ(none.GetY(), 300);
    EXPECT_EQ(none.GetWidth(), 400);
}

}  // namespace
