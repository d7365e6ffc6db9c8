// The world's part in the world text: the GUI root made by the first world and deleted only
// by the world that made it, and a device reset reaching it.
#include <gtest/gtest.h>

#include "engine/gui/QelGUIRootContainer.h"
#include "engine/gui/QelUIFontMgr.h"
#include "engine/gui/QelUIEntities.h"
#include "engine/gui/QelUINamePadContainer.h"
#include "engine/world/WorldTestSupport.h"

namespace {

using namespace worldtest;

TEST_F(WorldFixture, OnlyTheWorldThatMadeTheGuiRootDeletesIt) {
    QelGUIRootContainer* root = QelGUIRootContainer::GetInstance();
    ASSERT_NE(root, nullptr);
    std::unique_ptr<QelUINamePadEntity> pad(root->CreateNamePad(u"hero", false));
    {
        TestWorld second(u"second");
        EXPECT_EQ(QelGUIRootContainer::GetInstance(), root);
    }
    // The root the first world draws with is still whole.
    EXPECT_EQ(QelGUIRootContainer::GetInstance(), root);
    EXPECT_TRUE(root->GetNamePadContainer()->IsInitialized());
    pad.reset();
    world.reset();
    EXPECT_EQ(QelGUIRootContainer::GetInstance(), nullptr);
}

TEST_F(WorldFixture, ADeviceResetReachesTheGuiRootAndThroughItTheFonts) {
    QelUIFontMgr fonts;
    ASSERT_GE(fonts.GetFontIndex(u"Tahoma", 12, 400), 0);
    const std::string tag = fonts.GetFont(0)->Tag();
    QelGUIRootContainer* root = QelGUIRootContainer::GetInstance();
    ASSERT_NE(root, nullptr);
    Backend()->LoseDevice();
    Backend()->AllowReset();
    StartRecording();
    Device().ResetDevice();
    const auto calls = Calls();
    const size_t lost = IndexOf(calls, tag + ".OnLostDevice()");
    const size_t reset = IndexOf(calls, "Reset(");
    const size_t back = IndexOf(calls, tag + ".OnResetDevice()");
    EXPECT_LT(lost, reset);
    EXPECT_LT(reset, back);
    EXPECT_LT(back, calls.size());
}

}  // namespace
