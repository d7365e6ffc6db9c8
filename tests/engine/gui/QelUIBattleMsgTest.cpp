/*
 * Tests QelUIBattleMsg, the queue of texts drawn at scene nodes, obtained as the battle drawer of
 * a FreeType name pad. The fixture creates a Latin face, takes the drawer and calls Update once so
 * a first tick is recorded. After that, Step advances the fake clock and updates, and this is the
 * only way time passes. Texts are queued per node; a waiting text starts only when the active ones
 * have progressed far enough. Progress reads each active record's progress in list order.
 * QelBattleMsgQuad's static helpers are tested apart from the queue.
 */
#include <gtest/gtest.h>

#include "engine/gui/GuiTestSupport.h"
#include "engine/gui/QelUIBattleMsg.h"

namespace {

using namespace guitest;
using Quad = QelBattleMsgQuad;

class BattleMsgs : public GuiFixture {
protected:
    QelUIFreeTypeNamePad pad;
    QelUIBattleMsg* msgs = nullptr;
    void SetUp() override {
        GuiFixture::SetUp();
        CreateLatin(pad);
        msgs = pad.BattleDrawer();
        msgs->Update();  // records the tick
    }
    void TearDown() override {
        pad.Release();
        GuiFixture::TearDown();
    }
    // The colour is fixed at 0x00FF0000 and the last two flags stay false. The divisor sets the
    // text's life, as TheDivisorSetsTheLife shows.
    void Add(QelSceneNode* node, const std::u16string& text, float divisor = 1.0f, bool emphasised = false) {
        msgs->Add(text, 0x00FF0000, emphasised, divisor, node, camera.get(), false, false);
    }
    void Step(uint32_t ms) {
        clock.Advance(ms);
        msgs->Update();
    }
    // Returned in the order of Active(), which the tests that index the result rely on.
    std::vector<float> Progress() {
        std::vector<float> out;
        for (const auto& r : msgs->Active()) out.push_back(r.progress);
        return out;
    }
};

TEST_F(BattleMsgs, TextsOfOneCharacterStartOneAfterAnother) {
    QelSceneNode* hero = NodeAt({0, 0, 0});
    Add(hero, u"1");
    Add(hero, u"2");
    Add(hero, u"3");
    Step(10);
    EXPECT_EQ(msgs->Active().size(), 1u);
    Step(340);  // progress 3.06: the next may start
    EXPECT_EQ(msgs->Active().size(), 2u);
    // 100 ms more is not enough for the second text to release the third; a further 250 ms is.
    Step(100);
    EXPECT_EQ(msgs->Active().size(), 2u) << "the second is still young";
    Step(250);
    EXPECT_EQ(msgs->Active().size(), 3u);
    EXPECT_EQ(msgs->PendingCount(hero), 0u);
}

TEST_F(BattleMsgs, AYoungTextHoldsBackOtherCharacters) {
    QelSceneNode* a = NodeAt({0, 0, 0});
    QelSceneNode* b = NodeAt({5, 0, 0});
    Add(a, u"a");
    Step(10);
    // b is queued 10 ms after a has started. While a is young, b waits even though it belongs to
    // another node; it starts once 400 ms have passed.
    Add(b, u"b");
    Step(10);
    EXPECT_EQ(msgs->Active().size(), 1u);
    Step(400);
    EXPECT_EQ(msgs->Active().size(), 2u);
}

TEST_F(BattleMsgs, TheDivisorSetsTheLife) {
    QelSceneNode* hero = NodeAt({0, 0, 0});
    Add(hero, u"slow", 2.0f);
    Step(10);
    ASSERT_EQ(msgs->Active().size(), 1u);
    // At divisor 2 the text is still active after 3.31 s of steps and gone by 3.34 s. Its divisor
    // entry goes with it.
    Step(3300);
    EXPECT_EQ(msgs->Active().size(), 1u) << "3.31 s at divisor 2";
    Step(40);
    EXPECT_TRUE(msgs->Active().empty()) << "gone after 3.34 s";
    EXPECT_TRUE(msgs->Divisors().empty());
}

TEST_F(BattleMsgs, ANonPositiveDivisorFirstCountsAsOneAndLaterTakesThePreviousStep) {
    QelSceneNode* a = NodeAt({0, 0, 10});   // nearer: handled later
    QelSceneNode* b = NodeAt({0, 0, 100});  // farther: handled first
    Add(b, u"zero", 0.0f);
    Step(10);
    Step(500);
    ASSERT_EQ(Progress().size(), 1u);
    // The first 10 ms step only starts the text. 500 ms at divisor 0 then gives 0.5 x 9 = 4.5, the
    // same rise of 9 per second as divisor 1.
    EXPECT_NEAR(Progress()[0], 0.5f * 9.0f, 1e-3f) << "rises as with divisor 1";
    Add(a, u"neg", -1.0f);
    Step(10);
    Step(100);
    // The nearer node's record is second. With divisor -1 it takes the per-second step of the
    // record before it, so 100 ms gives 0.1 x 9 = 0.9.
    const auto p = Progress();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_NEAR(p[1], 0.9f, 1e-3f) << "the step of the record before it";
}

TEST_F(BattleMsgs, AlphaHoldsUntilHalfTheLifeThenFalls) {
    // Up to half the life, the alpha byte becomes 0xCC whatever it was. At 12 it has fallen to
    // 0.32 of 255. At 15 and 16 the colour bytes are kept with alpha 0.
    EXPECT_EQ(Quad::FadeColour(0x12345678, 0.0f), 0xCC345678u);
    EXPECT_EQ(Quad::FadeColour(0x12345678, 7.0f), 0xCC345678u);
    EXPECT_EQ(Quad::FadeColour(0x00000000, 12.0f) >> 24, uint32_t(0.32f * 255.0f));
    EXPECT_EQ(Quad::FadeColour(0x00FFFFFF, 15.0f), 0x00FFFFFFu);
    EXPECT_EQ(Quad::FadeColour(0x00FFFFFF, 16.0f), 0x00FFFFFFu);
}

TEST_F(BattleMsgs, TheMotionTable) {
    // k is the base scale, and t is multiplied by 1/15. Mode 0 grows the scale to 1.15 k; for
    // example, at t = 1 it gives 1.1 k and y = 0.1 + 4.6 = 4.7. Mode 1 grows to 2 k. In the middle
    // the stored y is kept. Afterwards the scale returns to k, and y settles at 8.1 for mode 0 and
    // 8.8 for mode 1.
    const float k = 0.04f;
    struct Case {
        int32_t mode;
        float t, stored, scale, y;
    };
    const Case cases[] = {
        {0, 0.0f, 7.0f, k, 3.6f},                               // t = 0: base offset stored
        {0, 1.0f, 0.0f, k * (1 + 1.5f * 0.06666667f), 1.0f * 1.5f * 0.06666667f + 4.6f},
        {0, 3.0f, 9.5f, 1.15f * k, 9.5f},                       // kept from the last frame
        {0, 4.0f, 9.5f, k * (1 + 0.3f - 4.0f * 0.06666667f), 9.5f + (7.6f - 9.5f) * 25 * (4.0f * 0.06666667f - 0.25f)},
        {0, 4.5f, 9.5f, k, 8.1f},
        {1, 1.0f, 0.0f, k * (1 + 10 * 0.06666667f), 10 * 0.06666667f + 4.6f},
        {1, 3.0f, 9.5f, 2 * k, 9.5f},
        {1, 5.0f, 9.5f, k * (2 - 25 * (5.0f * 0.06666667f - 0.3f)), 9.5f + (8.6f - 9.5f) * 25 * (5.0f * 0.06666667f - 0.3f)},
        {1, 5.2f, 9.5f, k, 8.8f},
    };
    for (const Case& c : cases) {
        const Quad::Motion m = Quad::MotionOf(c.mode, c.t, c.stored);
        EXPECT_NEAR(m.scale, c.scale, 1e-6f) << c.mode << " " << c.t;
        EXPECT_NEAR(m.y, c.y, 1e-4f) << c.mode << " " << c.t;
    }
}

TEST_F(BattleMsgs, QuadsOfFollowingAndStillTexts) {
    Quad q;
    q.Init();
    const Quad::Motion m{0.04f, 5.0f, true};
    // a = 128, b = 64, c = 100: W' = 5.12, H' = 2.56, X' = 1.12.
    q.Place(128, 64, 100, m, false, false);
    // For a still text the quad is centred on X' with half-width W' and half-height H', then
    // offset by -15 in x and -12 in y.
    EXPECT_NEAR(q.Quad().v[0].x, 1.12f - 5.12f - 15.0f, 1e-4f);
    EXPECT_NEAR(q.Quad().v[1].x, 1.12f + 5.12f - 15.0f, 1e-4f);
    EXPECT_NEAR(q.Quad().v[0].y, 5.0f + 2.56f - 12.0f, 1e-4f);
    EXPECT_NEAR(q.Quad().v[3].y, 5.0f - 2.56f - 12.0f, 1e-4f);
    // With both flags set, the half-sizes shrink by 0.7 across and 0.8 down, and both offsets
    // become -10. With only the first flag set, the x offset is +10.
    q.Place(128, 64, 100, m, true, true);
    EXPECT_NEAR(q.Quad().v[0].x, 1.12f * 0.7f - 5.12f * 0.7f - 10.0f, 1e-4f);
    EXPECT_NEAR(q.Quad().v[0].y, 5.0f + 2.56f * 0.8f - 10.0f, 1e-4f);
    q.Place(128, 64, 100, m, true, false);
    EXPECT_NEAR(q.Quad().v[1].x, 1.12f * 0.7f + 5.12f * 0.7f + 10.0f, 1e-4f);
}

TEST_F(BattleMsgs, ANewEmphasisedTextTakesTheEmphasisOver) {
    QelSceneNode* hero = NodeAt({0, 0, 0});
    Add(hero, u"first", 1.0f, true);
    Step(10);
    Add(hero, u"second", 1.0f, true);
    Step(400);
    ASSERT_EQ(msgs->Active().size(), 2u);
    // The newest emphasised text is the one recorded in the state. Render then clears the flag on
    // the older record, leaving exactly one emphasised.
    EXPECT_EQ(msgs->State().emphasisedText, u"second");
    msgs->Render();
    int emphasised = 0;
    for (const auto& r : msgs->Active()) emphasised += r.emphasised;
    EXPECT_EQ(emphasised, 1) << "the older text lost its emphasis";
}

TEST_F(BattleMsgs, ASecondLineBelowTheTexture) {
    QelSceneNode* hero = NodeAt({0, 0, 0});
    // Three lines: the 512 x 64 texture holds two. The third is refused and logged, but one quad
    // is still drawn.
    Add(hero, u"12\n34\n56");
    Step(10);
    Backend()->ClearCalls();
    msgs->Render();
    ASSERT_EQ(QuadsOf(Backend()).size(), 1u);
    const QelTextTexture& t = msgs->Cache().at(u"12\n34\n56");
    EXPECT_EQ(t.height, 64);
    EXPECT_EQ(t.width, 512);
    EXPECT_TRUE(log.Has("Freetype Font Size Over Texture")) << "the third line does not fit";
}

TEST_F(BattleMsgs, RemoveNodeForgetsWaitingAndActiveTexts) {
    QelSceneNode* hero = NodeAt({0, 0, 0});
    Add(hero, u"1");
    Add(hero, u"2");
    Step(10);
    // Both the active text and the one still waiting for this node are dropped.
    msgs->RemoveNode(hero);
    EXPECT_TRUE(msgs->Active().empty());
    EXPECT_EQ(msgs->PendingCount(hero), 0u);
}

TEST_F(BattleMsgs, TheFirstUpdateAfterAResetOnlyRecordsTheTick) {
    QelSceneNode* hero = NodeAt({0, 0, 0});
    Add(hero, u"1");
    // After ResetQuad the next Update only records the tick, so the queued text starts one step
    // later.
    msgs->ResetQuad();
    Step(10);
    EXPECT_TRUE(msgs->Active().empty());
    Step(10);
    EXPECT_EQ(msgs->Active().size(), 1u);
}

}  // namespace
