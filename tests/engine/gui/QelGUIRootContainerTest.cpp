/*
 * Exercises QelGUIRootContainer through the GuiFixture harness: which message numbers reach its
 * root element, how a modal element takes input, how cursors are kept per kind and applied, which
 * device states a frame leaves behind, and how device loss is passed on. Each test gets a fresh
 * container from SetUp. TearDown resets it before the fixture's own teardown. Cursor tests set the
 * platform cursor back to the arrow at the end, because the current cursor is platform-wide state
 * that would otherwise carry into later tests.
 */
#include <gtest/gtest.h>

#include "engine/gui/GuiTestSupport.h"
#include "engine/gui/QelGUIRootContainer.h"
#include "engine/gui/QelUINamePadContainer.h"
#include "platform/window/Cursor.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/WinMessages.h"
#include "worldtext/WorldText.h"

namespace {

using namespace guitest;

// Records each message number it is given into a vector the caller owns and always answers true,
// so a test can count what the container forwarded. The vector must outlive the control.
struct Seen : QelControl {
    explicit Seen(std::vector<uint32_t>* messages, const char16_t* name = u"seen") : messages_(messages) {
        SetName(name);
    }
    void Render(plat::d3d::Device*) override {}
    bool OnMessage(HWND, uint32_t message, uintptr_t, intptr_t) override {
        messages_->push_back(message);
        return true;
    }
    std::vector<uint32_t>* messages_;
};

class GuiRoot : public GuiFixture {
protected:
    std::unique_ptr<QelGUIRootContainer> root;
    void SetUp() override {
        GuiFixture::SetUp();
        root = std::make_unique<QelGUIRootContainer>();
    }
    // The container is released first, so its destruction happens inside the fixture's lifetime.
    void TearDown() override {
        root.reset();
        GuiFixture::TearDown();
    }
    // A cursor made from an animated cursor of one 4 x 4 frame.
    static plat::HCURSOR MakeCursor();
};

// A zero handle means creation failed; the tests assert against that before using the cursor.
plat::HCURSOR GuiRoot::MakeCursor() {
    const auto bytes = worldtext::MakeAnimatedCursor({fixtures::Gradient(4, 4)}, 6, 1, 1);
    return plat::CreateIconFromResource(bytes.data(), uint32_t(bytes.size()), false, 0x00030000);
}

TEST_F(GuiRoot, OnlyInputMessagesReachTheRootElement) {
    std::vector<uint32_t> seen;
    root->GetRootElement()->AddChild(new Seen(&seen));
    struct Case {
        uint32_t message;
        bool accepted;
    };
    // Neighbouring numbers bracket the edges of each accepted range. 256 to 265, 269 to 271, 512
    // to 525 and 641 to 646 are accepted. The numbers just outside them, and 6 and 15, are
    // refused.
    const Case cases[] = {{255, false}, {256, true}, {265, true}, {266, false}, {268, false}, {269, true},
                          {271, true},  {272, false}, {511, false}, {512, true}, {525, true}, {526, false},
                          {640, false}, {641, true},  {646, true},  {647, false}, {6, false},  {15, false}};
    for (const Case& c : cases) EXPECT_EQ(root->OnMsgProc(c.message, nullptr, 0, 0), c.accepted) << c.message;
    // Eight cases are accepted, and the child saw exactly eight messages, so a refused number is
    // never forwarded.
    EXPECT_EQ(seen.size(), 8u);
}

TEST_F(GuiRoot, TheEmptyRootAnswersFalseAndAModalElementTakesTheInput) {
    // With no children and no modal element, nothing answers, so the result is false.
    EXPECT_FALSE(root->OnMsgProc(plat::WM_CHAR, nullptr, 'a', 0));
    std::vector<uint32_t> seen;
    Seen modal(&seen);
    // The modal element is a stack object; the test clears it from the container before returning.
    root->SetModalElement(&modal);
    EXPECT_TRUE(root->OnMsgProc(plat::WM_CHAR, nullptr, 'a', 0));
    EXPECT_EQ(seen, std::vector<uint32_t>{plat::WM_CHAR});
    root->ClearModalElement();
    EXPECT_FALSE(root->OnMsgProc(plat::WM_CHAR, nullptr, 'a', 0));
}

TEST_F(GuiRoot, RemoveElementLooksAtDirectChildrenOnly) {
    std::vector<uint32_t> seen;
    auto* inner = new QelUIContainer;
    inner->SetName(u"inner");
    root->GetRootElement()->AddChild(inner);
    inner->AddChild(new Seen(&seen, u"grandchild"));
    root->GetRootElement()->AddChild(new Seen(&seen, u"child"));
    // The grandchild sits one level down inside inner, so this call leaves it in place. Only the
    // direct child named child is removed by the next call.
    root->RemoveElement(u"grandchild");
    EXPECT_EQ(inner->Children().size(), 1u);
    root->RemoveElement(u"child");
    // Only inner remains as a direct child.
    EXPECT_EQ(root->GetRootElement()->Children().size(), 1u);
}

TEST_F(GuiRoot, CursorsByKind) {
    const plat::HCURSOR first = MakeCursor(), second = MakeCursor();
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    // Kind 0 is registered with a zero handle, so setting it later leaves no pointer image.
    root->AddCursor(0, 0);
    root->AddCursor(8, first);
    // A second cursor for a kind already held is refused: the first stays in the map and the
    // newcomer is destroyed.
    root->AddCursor(8, second);
    EXPECT_EQ(root->Cursors().at(8), first);
    const auto destroyed = plat::DestroyedCursors();
    ASSERT_FALSE(destroyed.empty());
    EXPECT_EQ(destroyed.back(), second);
    root->SetCursor(8);
    EXPECT_EQ(plat::GetCursor(), first);
    root->SetCursor(0);
    EXPECT_EQ(plat::GetCursor(), 0u) << "no pointer image";
    // Kind 6 was never added, so the cursor stays at zero, where kind 0 left it.
    root->SetCursor(6);
    EXPECT_EQ(plat::GetCursor(), 0u) << "an unknown kind changes nothing";
    root->ClearCursors();
    const size_t after = plat::DestroyedCursors().size();
    // The second ClearCursors destroys nothing more because the map is already empty, yet each
    // call writes its log line, so two lines are logged.
    root->ClearCursors();
    EXPECT_EQ(plat::DestroyedCursors().size(), after);
    EXPECT_EQ(CountLog("[QelGUIRootContainer::ClearCursors]"), 2u);
    plat::SetCursor(plat::IDC_ARROW);
}

TEST_F(GuiRoot, AMessageInsideAPositionedContainerReappliesTheCursor) {
    const plat::HCURSOR cursor = MakeCursor();
    root->AddCursor(3, cursor);
    root->SetCurrentCursorKind(3);
    auto* box = new QelUIContainer;
    box->SetLayer(1);
    box->SetRect(0, 0, 100, 100);
    root->GetRootElement()->AddChild(box);
    plat::SetCursor(plat::IDC_ARROW);
    // The lParam packs y = 20 in the high half and x = 10 in the low half, a point inside the 100
    // x 100 box on layer 1. Handling it reapplies the cursor of the current kind, 3, over the
    // arrow set just before.
    EXPECT_TRUE(root->OnMsgProc(plat::WM_MOUSEMOVE, nullptr, 0, (20 << 16) | 10));
    EXPECT_EQ(plat::GetCursor(), cursor);
    root->ClearCursors();
    plat::SetCursor(plat::IDC_ARROW);
}

TEST_F(GuiRoot, TheEndOfFrameStates) {
    // Even with no children, Render issues this exact sequence. The comparison keeps only state
    // and texture calls, in order.
    root->Render();
    const std::vector<std::string> expected = {
        "SetRenderState(ALPHABLENDENABLE, 1)", "SetRenderState(SRCBLEND, 5)",
        "SetRenderState(DESTBLEND, 6)",       "SetRenderState(ALPHATESTENABLE, 1)",
        "SetRenderState(ALPHAFUNC, 7)",       "SetRenderState(ALPHAREF, 1)",
        "SetRenderState(LIGHTING, 0)",        "SetRenderState(FOGENABLE, 0)",
        "SetTextureStageState(0, COLOROP, 4)", "SetTextureStageState(0, COLORARG1, 2)",
        "SetTextureStageState(0, COLORARG2, 1)", "SetTextureStageState(0, ALPHAOP, 2)",
        "SetTextureStageState(0, ALPHAARG1, 2)", "SetTexture(1, null)",
        "SetSamplerState(0, MIPFILTER, 1)",   "SetSamplerState(0, MINFILTER, 1)",
        "SetSamplerState(0, MAGFILTER, 1)",   "SetRenderState(ZWRITEENABLE, 0)",
        "SetRenderState(ZENABLE, 0)",
    };
    EXPECT_EQ(CallsWith({"SetRenderState", "SetTextureStageState", "SetSamplerState", "SetTexture("}), expected);
}

TEST_F(GuiRoot, DeviceLossReachesTheContainerThenTheFonts) {
    // One font gives the manager something to pass the device events to. The call log is then
    // cleared, so only the two notifications are compared.
    fonts.GetFontIndex(u"Tahoma", 12, 400);
    Backend()->ClearCalls();
    root->OnLostDevice();
    root->OnResetDevice();
    const auto calls = CallsWith({"OnLostDevice", "OnResetDevice"});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].find("OnLostDevice"), std::string::npos);
    EXPECT_NE(calls[1].find("OnResetDevice"), std::string::npos);
}

TEST_F(GuiRoot, EntitiesNeedTheContainer) {
    // The test owns the returned entity. GetInstance must answer this container, since entities
    // reach it that way.
    std::unique_ptr<QelUINamePadEntity> pad(root->CreateNamePad(u"x", false));
    EXPECT_NE(pad, nullptr);
    EXPECT_EQ(QelGUIRootContainer::GetInstance(), root.get());
}

TEST_F(GuiRoot, RandomMessagesOverNestedContainers) {
    auto* a = new QelUIContainer;
    a->SetLayer(1);
    a->SetRect(0, 0, 500, 500);
    a->SetMovable(true);
    a->SetDragRect(0, 0, 500, 50);
    auto* b = new QelUIContainer;
    b->SetLayer(2);
    b->SetRect(10, 10, 200, 200);
    a->AddChild(b);
    root->GetRootElement()->AddChild(a);
    // This is a repeatable run with a fixed seed: 5000 random message numbers below 700, with
    // random parameters including negative lParam values, over a movable container holding a
    // nested one. The test only checks that nothing fails.
    std::mt19937 rng(6701);
    for (int i = 0; i < 5000; ++i)
        root->OnMsgProc(rng() % 700, nullptr, rng(), intptr_t(int32_t(rng())));
    SUCCEED();
}

}  // namespace
