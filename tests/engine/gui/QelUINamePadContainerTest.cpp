/*
 * Tests the name-pad container that a GUI root owns. Entities made by the root are hung on scene
 * nodes. Apply links each one into the container's lists for the frame, and DrawNamePads or Render
 * turns those lists into quads that the headless backend records. Battle messages and talk
 * balloons are checked through the drawers owned by the container's FreeType pad. The last tests
 * pin the overlay pass's state calls and the behaviour on device loss and reset.
 */
#include <gtest/gtest.h>

#include "engine/gui/GuiTestSupport.h"
#include "engine/gui/QelGUIRootContainer.h"
#include "engine/gui/QelUIBattleMsg.h"
#include "engine/gui/QelUIEntities.h"
#include "engine/gui/QelUINamePadContainer.h"
#include "engine/scene/QelEventController.h"
#include "platform/input/VirtualKeys.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WinMessages.h"

namespace {

using namespace guitest;

// The overlay entities on their nodes, linked through a GUI root.
class Overlays : public GuiFixture {
protected:
    std::unique_ptr<OverlayTextures> textures;
    std::unique_ptr<QelGUIRootContainer> root;
    // Taken from the root in SetUp; the fixture never deletes it itself.
    QelUINamePadContainer* pads = nullptr;
    void SetUp() override {
        GuiFixture::SetUp();
        textures = std::make_unique<OverlayTextures>(dir);
        // Language 2 is the one whose balloon lines break only at spaces, as the talk-balloon
        // tests show.
        fonts.SetLanguage(2);
        root = std::make_unique<QelGUIRootContainer>();
        pads = root->GetNamePadContainer();
        // Clearing after the root is built means every call count a test reads covers only that
        // test's own work; the vertex buffer check in the first test depends on this.
        Backend()->ClearCalls();
    }
    void TearDown() override {
        // The scene's root goes first, then the container root, the textures and the base fixture,
        // the reverse of the order SetUp built them in.
        scene.ResetRoot();
        root.reset();
        textures.reset();
        GuiFixture::TearDown();
    }
    // A node at the point carrying the entity.
    template <class E>
    E* Attach(E* entity, const Vector3& at) {
        QelSceneNode* node = NodeAt(at);
        node->AttachEntity(entity, true);
        return entity;
    }
    // The camera is passed as an integer handle, the form Apply takes.
    void Apply(QelEntity* e) { e->Apply(reinterpret_cast<uintptr_t>(camera.get())); }
    // The scripted keys reach the key state as the messages are taken.
    static void PumpInput() {
        plat::MSG m;
        while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) {
        }
    }
};

TEST_F(Overlays, TheRootInitialisesTheContainerAndItsFont) {
    EXPECT_TRUE(pads->IsInitialized());
    EXPECT_TRUE(pads->FreeType().HasFace());
    EXPECT_EQ(CountCalls("CreateVertexBuffer(112"), 0u) << "made before the calls were cleared";
    EXPECT_FLOAT_EQ(pads->GetVisibleDistance(), 500.0f);
    // A negative font index is clamped: -3 reads back as 0.
    pads->SetNameFontIndex(-3);
    EXPECT_EQ(pads->GetNameFontIndex(), 0);
}

TEST_F(Overlays, APadAtExactlyItsDistanceIsLinkedAndBeyondItIsNot) {
    auto* in = Attach(root->CreateNamePad(u"near", false), {0, 0, 500.0f});
    auto* out = Attach(root->CreateNamePad(u"far", false), {0, 0, 500.01f});
    // The root names the entity after the given text with "_pad" appended.
    EXPECT_EQ(in->GetName(), u"near_pad");
    // The range limit is inclusive: the pad at 500 links and the one at 500.01 does not.
    Apply(in);
    Apply(out);
    EXPECT_EQ(pads->Pads().size(), 1u);
    // With the own-distance switch off the container's visible distance decides.
    out->m_bOwnDistance = 0;
    pads->SetVisibleDistance(600.0f);
    Apply(out);
    EXPECT_EQ(pads->Pads().size(), 2u);
}

TEST_F(Overlays, LinkingPassesThePadsFields) {
    auto* pad = Attach(root->CreateNamePad(u"hero", true), {0, 0, 0});
    pad->m_strIconA = u"star.png";
    pad->m_strIconB = u"shield.png";
    pad->m_strIconC = u"star.png";
    // Icon C is set while A and B are present. The first Apply clears A and B on the entity, but
    // the copy it hands on for this frame still has them.
    pad->m_bIconC = 1;
    pad->m_bNameLine = 1;
    pad->m_bHPAlways = 0;
    Apply(pad);
    EXPECT_TRUE(pad->m_strIconA.empty()) << "icon C empties icons A and B on the pad";
    EXPECT_TRUE(pad->m_strIconB.empty());
    EXPECT_EQ(pads->FreeType().PadCount(), 1u);
    // Four quads are drawn: the nick and icons A, B and C. With m_bHPAlways off there is no gauge.
    pads->DrawNamePads();
    EXPECT_EQ(QuadsOf(Backend()).size(), 4u) << "this frame's copies still have icons A and B; no gauge";
    Backend()->ClearCalls();
    Apply(pad);
    pads->DrawNamePads();
    EXPECT_EQ(QuadsOf(Backend()).size(), 2u) << "nick and icon C";
    // The left Ctrl key shows the gauge unless the pad's switch says no.
    plat::headless::KeyDown(plat::VK_LCONTROL);
    PumpInput();
    Backend()->ClearCalls();
    Apply(pad);
    pads->DrawNamePads();
    EXPECT_EQ(QuadsOf(Backend()).size(), 3u);
    pad->m_bNoHPOnCtrl = 1;
    Backend()->ClearCalls();
    Apply(pad);
    pads->DrawNamePads();
    EXPECT_EQ(QuadsOf(Backend()).size(), 2u);
    // Releasing the key and pumping again leaves the headless key state clear for the tests that
    // follow.
    plat::headless::KeyUp(plat::VK_LCONTROL);
    PumpInput();
}

TEST_F(Overlays, AHiddenPadIsListedButNotDrawnAndTheNameLineSwitchHidesTheNick) {
    auto* pad = Attach(root->CreateNamePad(u"hero", false), {0, 0, 0});
    // A disabled pad stays in the container's list but is not passed to the FreeType pad, so it
    // draws nothing.
    pad->SetEnabled(0);
    Apply(pad);
    EXPECT_EQ(pads->Pads().size(), 1u);
    EXPECT_EQ(pads->FreeType().PadCount(), 0u);
    pad->SetEnabled(1);
    Apply(pad);
    pads->DrawNamePads();
    EXPECT_EQ(QuadsOf(Backend()).size(), 1u) << "the gauge alone: the name line is off";
}

TEST_F(Overlays, ListsRefuseLinksOverTheirCap) {
    std::vector<QelUINamePadEntity*> all;
    // The test links 1002 pads against a cap of 1001: only the last link is refused, and it is
    // logged once.
    for (int i = 0; i < 1002; ++i) {
        all.push_back(Attach(root->CreateNamePad(u"p", false), {0, 0, 0}));
        Apply(all.back());
    }
    EXPECT_EQ(pads->Pads().size(), 1001u);
    EXPECT_EQ(CountLog("[QelUINamePadContainer::LinkEntity]: RenderingPad size too big"), 1u);
}

TEST_F(Overlays, DropsAreSilentOnAnEmptyListAndLoggedForAStranger) {
    auto* listed = Attach(root->CreateNamePad(u"a", false), {0, 0, 0});
    // This pad is built straight on the container and is never applied, so it is never in the
    // list.
    QelUINamePadEntity stranger(u"b", pads, false);
    pads->DropNamePad(&stranger);
    EXPECT_EQ(CountLog("QelUINamePadContainer : Invalid Dropping namepad."), 0u);
    Apply(listed);
    // With one pad listed, dropping an unlisted pad logs once.
    pads->DropNamePad(&stranger);
    EXPECT_EQ(CountLog("QelUINamePadContainer : Invalid Dropping namepad."), 1u);
    // The end of the frame empties the lists: the next drop is silent again.
    root->Render();
    EXPECT_TRUE(pads->Pads().empty());
}

TEST_F(Overlays, ABattleMessageEntityGoingTakesItsQueuedTexts) {
    QelSceneNode* hero = NodeAt({0, 0, 0});
    // The unique_ptr holds the entity rather than a node, so the test decides when it is
    // destroyed.
    std::unique_ptr<QelUIBattleMsgEntity> msg(root->CreateBattleMsg(u"hero"));
    QelSceneNode* holder = NodeAt({0, 0, 0}, hero);
    // The character deletes the entity while it still hangs on its node.
    msg->SetOwner(holder);
    msg->Show(u"123", 0xFFFF0000, false, 1.0f, false);
    Apply(msg.get());
    // Apply handed the queued text to the battle drawer, keyed by the owner node.
    EXPECT_EQ(pads->FreeType().BattleDrawer()->PendingCount(holder), 1u);
    msg.reset();
    // Destroying the entity removed its queued text from the drawer.
    EXPECT_EQ(pads->FreeType().BattleDrawer()->PendingCount(holder), 0u);
}

TEST_F(Overlays, ABattleMessageWaitsUntilNearAndIsPassedOnOnce) {
    QelSceneNode* parent = NodeAt({0, 0, 0});
    auto* msg = root->CreateBattleMsg(u"hero");
    QelSceneNode* node = NodeAt({0, 0, 900}, parent);
    node->AttachEntity(msg, true);
    msg->Show(u"", 0, false, 1.0f, false);
    EXPECT_EQ(msg->m_bPending, 0) << "an empty text changes nothing";
    msg->Show(u"9", 0xFFFFFFFF, false, 1.0f, false);
    // The node is 900 units away, so the text stays queued on the entity.
    Apply(msg);
    EXPECT_EQ(msg->m_bPending, 1) << "too far";
    node->SetPosition(0, 0, 10);
    // After the move to 10, the first Apply passes the text on and clears m_bPending. The second
    // finds nothing pending and adds no second copy.
    Apply(msg);
    Apply(msg);
    EXPECT_EQ(msg->m_bPending, 0);
    EXPECT_EQ(pads->FreeType().BattleDrawer()->PendingCount(node), 1u);
}

TEST_F(Overlays, ABalloonFollowsTheAttachmentPointOfStyle9) {
    QelSceneNode* hero = NodeAt({0, 0, 0});
    QelSceneNode* point = NodeAt({0, 30, 0}, hero);
    QelEventController controller;
    // Slot 7 of the controller's attached nodes is the point a style-9 balloon follows.
    controller.GetAttachedNodes()[7] = point;
    hero->SetEventController(&controller);
    auto* balloon = root->CreateTalkBalloon(u"hero");
    QelSceneNode* own = NodeAt({0, 0, 0}, hero);
    own->AttachEntity(balloon, true);
    // The 1000 passed here becomes a display time of 2000.
    balloon->Init(u"hello", 0xFFFFFFFF, 1000, 1024, 768, true);
    EXPECT_EQ(balloon->m_nDisplayTime, 2000u);
    Apply(balloon);
    auto* drawer = pads->FreeType().BalloonDrawer();
    ASSERT_EQ(drawer->Records().size(), 1u);
    EXPECT_FLOAT_EQ(drawer->Records().begin()->position.y, 30.0f) << "the point, kept at its height";
    drawer->ClearRecords();
    // Style 5 ignores the attachment point and uses the balloon's own node, 5 units lower.
    balloon->m_nStyle = 5;
    Apply(balloon);
    EXPECT_FLOAT_EQ(drawer->Records().begin()->position.y, -5.0f) << "its own node, 5 units lower";
    drawer->ClearRecords();
    // An empty slot of the controller gives null.
    EXPECT_EQ(FindAttachedNode(&controller, 8), nullptr);
    hero->SetEventController(nullptr);
}

TEST_F(Overlays, ABalloonsTextGoesFiveSecondsAfterItWasSet) {
    QelSceneNode* hero = NodeAt({0, 0, 0});
    auto* balloon = root->CreateTalkBalloon(u"hero");
    NodeAt({0, 0, 0}, hero)->AttachEntity(balloon, true);
    balloon->Init(u"hello", 0xFFFFFFFF, 1000, 1024, 768, true);
    // At exactly 5000 ms the text is still there; one millisecond later Apply clears it, so the
    // text goes only once five seconds have fully passed.
    clock.Advance(5000);
    Apply(balloon);
    EXPECT_EQ(balloon->m_strText, u"hello");
    clock.Advance(1);
    Apply(balloon);
    EXPECT_TRUE(balloon->m_strText.empty());
}

TEST_F(Overlays, HpRatios) {
    QelUINamePadEntity pad(u"x", pads, false);
    // Raising to a ratio below the shown one moves only the target (0.3) and leaves the shown 0.5;
    // raising to a higher one (0.8) moves the shown ratio at once.
    pad.SetHPRatio(50, 100);
    pad.RaiseHPRatio(30, 100);
    EXPECT_FLOAT_EQ(pad.m_fTargetHPRatio, 0.3f);
    EXPECT_FLOAT_EQ(pad.m_fHPRatio, 0.5f);
    pad.RaiseHPRatio(80, 100);
    EXPECT_FLOAT_EQ(pad.m_fHPRatio, 0.8f);
    // SetHPRatio(5, 0) leaves a ratio that HpPercentOf turns into the largest int32, just as
    // infinity does.
    pad.SetHPRatio(5, 0);
    EXPECT_EQ(QelUIFreeTypeNamePad::HpPercentOf(pad.m_fHPRatio), std::numeric_limits<int32_t>::max());
    pad.SetHPRatio(0, 0);
    EXPECT_EQ(QelUIFreeTypeNamePad::HpPercentOf(pad.m_fHPRatio), 0) << "not a number counts as 0";
}

TEST_F(Overlays, TheOverlayPassStatesInOrder) {
    // The pass sets the overlay states and turns depth off, then turns depth back on and resets
    // blending, lighting, the alpha stage arguments and addressing. Comparing the whole list makes
    // any added, missing or reordered call fail.
    root->RenderOverlays();
    const std::vector<std::string> expected = {
        "SetRenderState(ALPHATESTENABLE, 1)",
        "SetRenderState(ALPHAFUNC, 7)",
        "SetRenderState(ALPHAREF, 1)",
        "SetRenderState(ALPHABLENDENABLE, 1)",
        "SetRenderState(SRCBLEND, 5)",
        "SetRenderState(DESTBLEND, 6)",
        "SetRenderState(LIGHTING, 0)",
        "SetTextureStageState(0, COLOROP, 4)",
        "SetTextureStageState(0, COLORARG1, 2)",
        "SetTextureStageState(0, COLORARG2, 1)",
        "SetTextureStageState(0, ALPHAOP, 4)",
        "SetTextureStageState(0, ALPHAARG1, 2)",
        "SetTextureStageState(0, ALPHAARG2, 1)",
        "SetSamplerState(0, ADDRESSU, 3)",
        "SetSamplerState(0, ADDRESSV, 3)",
        "SetTexture(1, null)",
        "SetRenderState(ZENABLE, 0)",
        "SetRenderState(ZWRITEENABLE, 0)",
        "SetRenderState(ZENABLE, 1)",
        "SetRenderState(ZWRITEENABLE, 1)",
        "SetRenderState(ALPHABLENDENABLE, 0)",
        "SetRenderState(LIGHTING, 1)",
        "SetTextureStageState(0, ALPHAOP, 4)",
        "SetTextureStageState(0, ALPHAARG1, 1)",
        "SetTextureStageState(0, ALPHAARG2, 2)",
        "SetSamplerState(0, ADDRESSU, 1)",
        "SetSamplerState(0, ADDRESSV, 1)",
    };
    EXPECT_EQ(CallsWith({"SetRenderState", "SetTextureStageState", "SetSamplerState", "SetTexture("}), expected);
}

TEST_F(Overlays, DeviceLossEmptiesTheListsAndTheFramesAndAResetBringsThemBack) {
    auto* pad = Attach(root->CreateNamePad(u"a", false), {0, 0, 0});
    Apply(pad);
    auto* drawer = pads->FreeType().BalloonDrawer();
    // Device loss empties the container's lists and releases the balloon frame pieces; reset loads
    // the pieces again, checked here through the tail.
    root->OnLostDevice();
    EXPECT_TRUE(pads->Pads().empty());
    EXPECT_FALSE(drawer->HasPiece(QelUITalkBalloon::kLeftTop));
    root->OnResetDevice();
    EXPECT_TRUE(drawer->HasPiece(QelUITalkBalloon::kRightTail));
}

}  // namespace
