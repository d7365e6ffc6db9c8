/*
 * Tests the talk-balloon drawer that a FreeType name pad hands out. TextureSize picks the text
 * texture, LayoutText and WordBreaks wrap the text, and GoesLeft picks which side of the character
 * the balloon goes. Add followed by Render draws the nine frame pieces, the tail and the text as
 * quads. Make must run before any drawing: it loads the overlay textures (optionally without the
 * top piece) and the Latin font, then takes the drawer from the pad.
 */
#include <gtest/gtest.h>

#include "engine/gui/GuiTestSupport.h"
#include "engine/gui/QelUITalkBalloon.h"

namespace {

using namespace guitest;
using Balloon = QelUITalkBalloon;

class Balloons : public GuiFixture {
protected:
    QelUIFreeTypeNamePad pad;
    std::unique_ptr<OverlayTextures> textures;
    Balloon* balloons = nullptr;
    void Make(bool withTop = true) {
        textures = std::make_unique<OverlayTextures>(dir, withTop);
        CreateLatin(pad);
        balloons = pad.BalloonDrawer();
        Backend()->ClearCalls();
    }
    void TearDown() override {
        pad.Release();
        textures.reset();
        GuiFixture::TearDown();
    }
    // A glyph's full layout width is its advance plus 6 pixels.
    int32_t Full(char16_t c) { return pad.AdvanceAfter(c, *pad.GetGlyph(c)) + 6; }
    std::vector<std::array<Vertex, 4>> Draw(const std::u16string& text, bool tail = true) {
        balloons->Add(text, 0x00112233, NodeAt({0, 0, 0}), false, camera.get(), 1024, 768, true, 9, tail);
        balloons->Render();
        return QuadsOf(Backend());
    }
};

TEST_F(Balloons, TextureSizesByTheEstimate) {
    // Ten characters fit in 512 by 64 and one in 64 by 64; a line break or 30 characters need 1024
    // by 128, and 50 characters need 1024 by 512.
    EXPECT_EQ(Balloon::TextureSize(u"0123456789"), (std::pair<uint32_t, uint32_t>{512, 64}));
    EXPECT_EQ(Balloon::TextureSize(u"abcde\nfghij"), (std::pair<uint32_t, uint32_t>{1024, 128}));
    EXPECT_EQ(Balloon::TextureSize(u"a"), (std::pair<uint32_t, uint32_t>{64, 64}));
    EXPECT_EQ(Balloon::TextureSize(std::u16string(30, u'x')), (std::pair<uint32_t, uint32_t>{1024, 128}));
    EXPECT_EQ(Balloon::TextureSize(std::u16string(50, u'x')), (std::pair<uint32_t, uint32_t>{1024, 512}));
}

TEST_F(Balloons, TheWordCheck) {
    Make();
    const int32_t a = Full(u'W');
    // The line width is 766 pixels; four W's must stay under 738 for the word cases below to hold.
    ASSERT_LT(4 * a, 738);
    // A word crossing 766 that a space ends moves to the next line.
    EXPECT_TRUE(balloons->WordBreaks(u"WWWW WW", 0, 766 - 2 * a));
    // One that fits does not.
    EXPECT_FALSE(balloons->WordBreaks(u"WWWW WW", 0, 100));
    // A word of 738 pixels or more is broken at 766 instead.
    EXPECT_FALSE(balloons->WordBreaks(std::u16string(60, u'W'), 0, 766 - a));
    // The text's end ends the word too.
    EXPECT_TRUE(balloons->WordBreaks(u"WW", 0, 766 - a));
}

TEST_F(Balloons, JapaneseAndChineseBreakAnywhere) {
    Make();
    const int32_t a = Full(u'W');
    // Roughly 600 pixels of W's, then a space, then a ten-W word that crosses 766.
    const std::u16string text = std::u16string(size_t(600 / a), u'W') + u" " + std::u16string(10, u'W');
    fonts.SetLanguage(2);
    const Balloon::Layout latin = balloons->LayoutText(text, nullptr, 1024, 128);
    EXPECT_LT(latin.textWidth, 766);
    EXPECT_EQ(latin.textHeight, 79);
    for (int32_t language : {1, 3, 4}) {
        fonts.SetLanguage(language);
        const Balloon::Layout any = balloons->LayoutText(text, nullptr, 1024, 128);
        EXPECT_GE(any.textWidth, 766) << language;
        EXPECT_EQ(any.textHeight, 79) << language;
    }
}

TEST_F(Balloons, TextHeights) {
    Make();
    // One line is 40 high and two are 79; an empty text still counts as 1.
    EXPECT_EQ(balloons->LayoutText(u"hello", nullptr, 256, 64).textHeight, 40);
    EXPECT_EQ(balloons->LayoutText(u"hello\nyou", nullptr, 1024, 128).textHeight, 79);
    EXPECT_EQ(balloons->LayoutText(u"", nullptr, 64, 64).textHeight, 1);
}

TEST_F(Balloons, TheSideFacesTheCharacter) {
    Make();
    struct Case {
        float x;
        bool sideChoice, left;
    };
    // Without the side choice, a character at 800 of 1000 gets a left-hand balloon and one at 200
    // a right-hand one; with the side choice, 500 and 300 go left and 200 goes right.
    const Case cases[] = {{800, false, true}, {200, false, false}, {200, true, false}, {500, true, true}, {300, true, true}};
    balloons->Add(u"x", 0, NodeAt({0, 0, 0}), false, camera.get(), 1000, 700, true, 9, true);
    for (const Case& c : cases) {
        QelBalloonRecord r;
        r.screenX = c.x;
        r.sideChoice = c.sideChoice;
        EXPECT_EQ(balloons->GoesLeft(r), c.left) << c.x << " " << c.sideChoice;
    }
    balloons->ClearRecords();
}

TEST_F(Balloons, TheFramePiecesInOrderWithTheTail) {
    Make();
    const auto quads = Draw(u"hi");
    ASSERT_EQ(quads.size(), 11u) << "nine pieces, the tail and the text";
    const QelTextTexture& t = balloons->Cache().at(u"hi");
    const float a = float(t.textWidth) * 0.05f, b = float(t.textHeight) * 0.05f;
    // Anchor at the centre of the screen, side choice set: the bubble goes left, the tail
    // on its right.
    const float shift = -(a + 12.6f);
    // Corner pieces reach 2.2 units beyond the text edge, and the whole balloon sits 2 units above
    // the anchor.
    EXPECT_NEAR(quads[0][0].x, -a - 2.2f + shift, 1e-4f) << "LeftTop";
    EXPECT_NEAR(quads[0][0].y, b + 2.2f + 2.0f, 1e-4f);
    EXPECT_NEAR(quads[1][0].x, a + shift, 1e-4f) << "RightTop";
    EXPECT_NEAR(quads[4][1].x - quads[4][0].x, 2 * a, 1e-4f) << "Top";
    // The Right piece's top edge is 2.2 units lower than the Left piece's because the tail takes
    // that space.
    EXPECT_NEAR(quads[7][0].y, b - 2.2f + 2.0f, 1e-4f) << "Right, shortened beside the tail";
    EXPECT_NEAR(quads[6][0].y, b + 2.0f, 1e-4f) << "Left";
    EXPECT_NEAR(quads[9][1].x - quads[9][0].x, 4.4f, 1e-4f) << "RightTail";
    EXPECT_NEAR(quads[9][0].x, a + shift, 1e-4f);
    // Frame pieces are drawn black and opaque.
    EXPECT_EQ(quads[0][0].colour, 0xFF000000u);
    EXPECT_EQ(quads[10][0].colour, 0xFF112233u) << "the text, opaque";
    EXPECT_NEAR(quads[10][0].y, b + 2.0f, 1e-4f);
}

TEST_F(Balloons, AMissingTopDrawsTheLeftTopAndTheText) {
    Make(false);
    // Without the top texture, only the left top piece and the text are drawn.
    EXPECT_TRUE(log.Has("[QelUITalkBalloon::Restrore] Left Top Texture Load Error"));
    EXPECT_EQ(Draw(u"hi").size(), 2u);
}

TEST_F(Balloons, LinesBeyondTheTablesRowsAreKept) {
    Make();
    for (const std::u16string& text : {std::u16string(u"a\nb\nc\nd"), std::u16string(u"a\r\nb\r\nc")}) {
        // Four lines, or three separated by CRLF, outgrow 128 rows, so the texture grows to 256
        // and no overflow is logged.
        Draw(text);
        const QelTextTexture& t = balloons->Cache().at(text);
        EXPECT_EQ(t.height, 256);
        EXPECT_GT(t.textHeight, 128);
    }
    EXPECT_FALSE(log.Has("Freetype Font Size Over Texture"));
}

TEST_F(Balloons, LostAndResetDevices) {
    Make();
    EXPECT_TRUE(balloons->HasPiece(Balloon::kRightTail));
    // Device loss releases the frame pieces; Restrore loads them again.
    balloons->OnLostDevice();
    EXPECT_FALSE(balloons->HasPiece(Balloon::kLeftTop));
    balloons->Restrore();
    EXPECT_TRUE(balloons->HasPiece(Balloon::kRightTail));
}

TEST_F(Balloons, BalloonScaleByDistance) {
    // A distance of 820 gives scale 1 and 1640 gives 2, while 410 gives 1.25 rather than 0.5.
    EXPECT_FLOAT_EQ(Balloon::BalloonScale(820.0f), 1.0f);
    EXPECT_FLOAT_EQ(Balloon::BalloonScale(1640.0f), 2.0f);
    EXPECT_FLOAT_EQ(Balloon::BalloonScale(410.0f), 0.5f * 2.5f);
}

}  // namespace
