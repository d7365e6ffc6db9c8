// Rectangle views of images: nested views add up their corners, and the texture comes from
// the image underneath.
#include "movieplayer/text/GmvImageInfoView.h"

#include <gtest/gtest.h>

#include "LineDisplayTestSupport.h"
#include "movieplayer/kernel/KernelTestSupport.h"

namespace imageinfoviewtest {

using ImageInfoViewTest = kerneltest::KernelTest;

::testing::AssertionResult SameRect(const GRect<int32_t>& a, const GRect<int32_t>& b) {
    // All four edges must match. On failure, a's edges are printed as left,top,right,bottom.
    if (a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a.left << "," << a.top << "," << a.right << "," << a.bottom;
}

// A view of {10,10,60,30} is 50 by 20. The inner rect {5,5,25,15} is relative to that view and is
// moved by its corner (10,10) to {15,15,35,25}.
TEST_F(ImageInfoViewTest, ViewsOfViewsMoveByTheOuterCornerAndDrawFromTheBaseImage) {
    displaytest::DisplayRig rig;
    auto image = GCountedRef<GImage>::Adopt(new GImage(GImageBase::Format_Rgba32, 64, 32));
    auto whole = GCountedRef<GImageHolder>::Adopt(new GImageHolder(image.Get(), false));
    EXPECT_TRUE(SameRect(whole->GetRect(), {0, 0, 64, 32}));

    auto view = GCountedRef<GmvImageInfoView>::Adopt(GmvImageInfoView::CreateView(whole.Get(), {10, 10, 60, 30}));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->GetKind(), GmvImageInfoView::Kind_View);
    EXPECT_EQ(view->GetBaseImage(), whole.Get());
    EXPECT_EQ(view->GetWidth(), 50u);
    EXPECT_EQ(view->GetHeight(), 20u);

    auto inner = GCountedRef<GmvImageInfoView>::Adopt(GmvImageInfoView::CreateView(view.Get(), {5, 5, 25, 15}));
    ASSERT_TRUE(inner);
    EXPECT_TRUE(SameRect(inner->GetRect(), {15, 15, 35, 25}));
    // GetBaseImage gives the immediate parent, but the texture comes from the image holder at the
    // bottom of the chain.
    EXPECT_EQ(inner->GetBaseImage(), view.Get());

    GRenderTexture* texture = inner->GetTexture(rig.real);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture, whole->PeekTexture()) << "the base image made it";
    // A null base gives no view.
    EXPECT_EQ(GmvImageInfoView::CreateView(nullptr, {0, 0, 1, 1}), nullptr);
}

}  // namespace imageinfoviewtest
