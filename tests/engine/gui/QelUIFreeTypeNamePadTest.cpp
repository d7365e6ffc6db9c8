/*
 * Tests QelUIFreeTypeNamePad. This covers the static rasterisers that turn gray coverage or
 * monochrome bits into outlined ARGB glyph bitmaps, creation of a face and the values derived from
 * it, and glyph rendering with real faces. It also covers copying glyphs into a locked texture,
 * the width ladder for text textures, run layout, and the ageing of cached text textures. The
 * fixture releases the pad before the base teardown, so every test ends with no face and no
 * drawers.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/gui/GuiTestSupport.h"
#include "engine/gui/QelUIBattleMsg.h"
#include "engine/gui/QelUIFreeTypeNamePad.h"

namespace {

using namespace guitest;
using Pad = QelUIFreeTypeNamePad;

class FreeType : public GuiFixture {
protected:
    Pad pad;
    void TearDown() override {
        pad.Release();
        GuiFixture::TearDown();
    }
    // Reads the pixel at offset (dx, dy) from centre (cx, cy) in a row-major bitmap. The offsets
    // must stay inside the bitmap.
    uint32_t Diamond(const QelGlyphBitmap& g, int cx, int cy, int dx, int dy) {
        return g.pixels[size_t((cy + dy) * g.width + (cx + dx))];
    }
};

TEST_F(FreeType, ASinglePixelOfCoverageGetsADiamondOutline) {
    const uint8_t coverage[1] = {200};
    QelGlyphBitmap g;
    // Mode 2 with thickness 3 adds 3 on each side (6 in all), so one pixel becomes 7 x 7 with the
    // ink at (3, 3).
    ASSERT_TRUE(Pad::RasterGray(coverage, 1, 1, 1, 2, 3, &g));
    ASSERT_EQ(g.width, 7);
    ASSERT_EQ(g.height, 7);
    int outline = 0, empty = 0;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            // d is the city-block distance from the ink. The centre repeats coverage 200 (0xC8) in
            // each colour byte at full alpha. The 24 pixels within distance 3 get alpha 0x32, a
            // quarter of 200, and the other 24 stay empty.
            const int d = std::abs(x - 3) + std::abs(y - 3);
            const uint32_t p = g.pixels[size_t(y * 7 + x)];
            if (d == 0) {
                EXPECT_EQ(p, 0xFFC8C8C8u);
            } else if (d <= 3) {
                EXPECT_EQ(p, 0x32000000u) << x << "," << y;
                ++outline;
            } else {
                EXPECT_EQ(p, 0u) << x << "," << y;
                ++empty;
            }
        }
    EXPECT_EQ(outline, 24);
    EXPECT_EQ(empty, 49 - 25);
}

TEST_F(FreeType, CoverageUpTo16IsNoInk) {
    struct Case {
        uint8_t coverage;
        uint32_t centre, neighbour;
    };
    // Coverage of 16 or less counts as no ink, so nothing is drawn. 17 gives colour bytes 0x11 and
    // a neighbour alpha of 17 / 4 = 4.
    for (const Case& c : {Case{16, 0u, 0u}, Case{17, 0xFF111111u, 0x04000000u}}) {
        QelGlyphBitmap g;
        ASSERT_TRUE(Pad::RasterGray(&c.coverage, 1, 1, 1, 2, 3, &g));
        EXPECT_EQ(g.pixels[3 * 7 + 3], c.centre) << int(c.coverage);
        EXPECT_EQ(g.pixels[3 * 7 + 4], c.neighbour) << int(c.coverage);
    }
}

TEST_F(FreeType, TheMarginGrowsTheBitmapByModeTimesThickness) {
    std::vector<uint8_t> coverage(10 * 12, 255);
    QelGlyphBitmap g;
    // 10 x 12 grows by 6 in each direction to 16 x 18.
    ASSERT_TRUE(Pad::RasterGray(coverage.data(), 10, 12, 10, 2, 3, &g));
    EXPECT_EQ(g.width, 16);
    EXPECT_EQ(g.height, 18);
}

TEST_F(FreeType, AGlyphTooLargeForTheScratchAreaIsRefused) {
    // 600 + 6 + 6 squared is more than the 262,144 counters.
    std::vector<uint8_t> coverage(600 * 600, 255);
    QelGlyphBitmap g;
    EXPECT_FALSE(Pad::RasterGray(coverage.data(), 600, 600, 600, 2, 3, &g));
    EXPECT_TRUE(g.pixels.empty());
    // The largest that fits still works.
    std::vector<uint8_t> fits(494 * 494, 255);
    // 494 plus 12 is 506, and 506 squared is 256,036, under the 262,144 counters. 600 gives 612
    // squared, 374,544, which is over.
    EXPECT_TRUE(Pad::RasterGray(fits.data(), 494, 494, 494, 2, 3, &g));
}

TEST_F(FreeType, MonochromeBitsGetTheOutlineColourAround) {
    // One set bit, one clear bit beside it.
    const uint8_t bits[1] = {0x80};
    QelGlyphBitmap g;
    // The glyph is two bits wide, one tall, with pitch 1; 0x80 sets only the first bit. The result
    // is 8 x 7. The set bit lands at (3, 3) in the first colour. Pixels in its row and column
    // within 3 take the outline colour, while a diagonal one such as (4, 1) stays 0.
    ASSERT_TRUE(Pad::RasterMono(bits, 2, 1, 1, 2, 3, 0xFFFFFFFF, 0x00FFFFFF, 0xFF000000, &g));
    ASSERT_EQ(g.width, 8);
    ASSERT_EQ(g.height, 7);
    EXPECT_EQ(g.pixels[3 * 8 + 3], 0xFFFFFFFFu);
    EXPECT_EQ(g.pixels[3 * 8 + 4], 0xFF000000u) << "the clear bit keeps the outline";
    EXPECT_EQ(g.pixels[0 * 8 + 3], 0xFF000000u);
    EXPECT_EQ(g.pixels[3 * 8 + 0], 0xFF000000u);
    EXPECT_EQ(g.pixels[1 * 8 + 4], 0u) << "only straight neighbours";
}

TEST_F(FreeType, CreateSetsTheFontValuesAndTheDrawersOnce) {
    // All six derived values come from this Create with size 0, factors 0.5 and 0.2, and spacings
    // 1 and 1.
    ASSERT_TRUE(pad.Create(GamePathOf(FontFile("DejaVu Sans")), 0, 0.5f, 0.2f, 1, 1));
    EXPECT_EQ(pad.FontSize(), 21);
    EXPECT_EQ(pad.WidthEstimate(), 42);
    EXPECT_EQ(pad.RasterMode(), 2);
    EXPECT_EQ(pad.Thickness(), 3);
    EXPECT_EQ(pad.HorizontalStrength(), 32);
    EXPECT_EQ(pad.VerticalStrength(), 12);
    ASSERT_NE(pad.BattleDrawer(), nullptr);
    ASSERT_NE(pad.BalloonDrawer(), nullptr);
    pad.GetGlyph(u'A');
    // Creating again on a live pad drops the cached glyphs of the old face but keeps the drawers
    // made the first time.
    ASSERT_TRUE(pad.Create(GamePathOf(FontFile("NanumGothic")), 0, 0, 0, 1, 3));
    EXPECT_EQ(pad.GlyphCount(), 0u) << "the glyphs of the old face are gone";
    EXPECT_NE(pad.BattleDrawer(), nullptr);
    pad.Release();
    EXPECT_FALSE(pad.HasFace());
    EXPECT_EQ(pad.BattleDrawer(), nullptr);
    // A failed Create leaves the pad with no face.
    EXPECT_FALSE(pad.Create(dir.Game(u"none.ttf"), 0, 0, 0, 1, 1));
    EXPECT_FALSE(pad.HasFace());
}

TEST_F(FreeType, RealGlyphsHangulTheGraveAccentAndUnmappedCharacters) {
    ASSERT_TRUE(pad.Create(WriteTtx(dir, "Data/korfont.ttx", "NanumGothic"), 0, 0, 0, 1, 3));
    const QelGlyphBitmap* han = pad.GetGlyph(u'\uD55C');
    ASSERT_NE(han, nullptr);
    EXPECT_GT(han->width, 12);
    EXPECT_GE(han->top, 0);
    // Korean draws U+0060 as the apostrophe; another language keeps it.
    fonts.SetLanguage(0);
    QelGlyphBitmap grave, apostrophe;
    ASSERT_TRUE(pad.RenderGlyph(u'`', 0xFFFFFFFF, 0x00FFFFFF, &grave));
    ASSERT_TRUE(pad.RenderGlyph(u'\'', 0xFFFFFFFF, 0x00FFFFFF, &apostrophe));
    EXPECT_EQ(grave.pixels, apostrophe.pixels);
    // Language 2 keeps the grave accent as its own glyph, so the pixels differ from the
    // apostrophe.
    fonts.SetLanguage(2);
    ASSERT_TRUE(pad.RenderGlyph(u'`', 0xFFFFFFFF, 0x00FFFFFF, &grave));
    EXPECT_NE(grave.pixels, apostrophe.pixels);
    // A character the face does not map is drawn with glyph 0.
    EXPECT_NE(pad.GetGlyph(u'\uE000'), nullptr);
    // A null output bitmap is refused.
    EXPECT_FALSE(pad.RenderGlyph(u'A', 0, 0, nullptr));
}

TEST_F(FreeType, CopyKeepsTheHigherValueAndRefusesAGlyphReachingTheEdge) {
    CreateLatin(pad);
    plat::d3d::Texture* t = pad.CreateTextTexture(64, 64, u"f", u"lock", u"unlock");
    ASSERT_NE(t, nullptr);
    // Two 2 x 1 glyphs are copied to the same spot, and each pixel keeps the higher alpha: 0x80
    // from a, 0x90 from b.
    QelGlyphBitmap a{0, 2, 1, {0x80000000u, 0x10000000u}};
    QelGlyphBitmap b{0, 2, 1, {0x20000000u, 0x90000000u}};
    pad.CopyCharTexData(a, 10, 5, t, 64, 64);
    pad.CopyCharTexData(b, 10, 5, t, 64, 64);
    EXPECT_EQ(PixelAt(t, 10, 5), 0x80000000u);
    EXPECT_EQ(PixelAt(t, 11, 5), 0x90000000u);
    // At x = 62 the two-pixel glyph would reach the right edge of the 64-wide texture, so nothing
    // is copied and the size error is logged.
    pad.CopyCharTexData(a, 62, 5, t, 64, 64);
    EXPECT_EQ(PixelAt(t, 62, 5), 0u);
    EXPECT_TRUE(log.Has("[QelUIFreeTypeNamePad::CopyCharTexData] Freetype Font Size Over Texture (64 * 64)"));
    // A queued lock failure makes the next copy write nothing and log the error.
    Backend()->QueueCallResult("LockRect", plat::d3d::ERR_INVALIDCALL);
    pad.CopyCharTexData(a, 20, 5, t, 64, 64);
    EXPECT_EQ(PixelAt(t, 20, 5), 0u);
    EXPECT_TRUE(log.Has("[QelUIFreeTypeNamePad::CopyCharTexData] LockRect Error"));
    t->Release();
}

TEST_F(FreeType, TheWidthLadder) {
    struct Case {
        size_t characters;
        uint32_t last, width;
    };
    // The width climbs 64, 128, 256, 512 and 1024 with the character count. 25 characters give the
    // last argument, 1024 or 2048, while 20 characters stay at 1024 even when 2048 is passed.
    const Case cases[] = {{1, 1024, 64},   {2, 1024, 128},  {5, 1024, 256},  {12, 1024, 512},
                          {13, 1024, 1024}, {25, 1024, 1024}, {25, 2048, 2048}, {20, 2048, 1024}};
    for (const Case& c : cases) EXPECT_EQ(Pad::TextTextureWidth(c.characters, c.last), c.width) << c.characters;
}

TEST_F(FreeType, SpacesAdvanceByHalfTheSizeAndTheSpacing) {
    ASSERT_TRUE(pad.Create(GamePathOf(FontFile("DejaVu Sans")), 0, 0.5f, 0.2f, 2, 5));
    plat::d3d::Texture* t = pad.CreateTextTexture(256, 64, u"f", u"lock", u"unlock");
    // From the start x of 2, a space adds the narrow spacing 2 and half the font size, 10. The
    // ideographic space adds the wide spacing 5 instead.
    EXPECT_EQ(pad.LayoutRun(u" ", t, 256, 64, 2, 1), 2 + 2 + 10);
    EXPECT_EQ(pad.LayoutRun(u"\u3000", t, 256, 64, 2, 1), 2 + 5 + 10);
    const QelGlyphBitmap* i = pad.GetGlyph(u'i');
    ASSERT_NE(i, nullptr);
    // A slim narrow glyph gets one pixel more; the outline margin is taken back.
    const int32_t extra = 10.5f > float(i->width) ? 1 : 0;
    EXPECT_EQ(pad.LayoutRun(u"i", t, 256, 64, 2, 1), 2 + 2 + i->width + extra - 6);
    t->Release();
}

TEST_F(FreeType, TextTexturesAgeOutAfterTenSecondsOfFrameTime) {
    CreateLatin(pad);
    QelTextTextureCache cache;
    // The 6000 ms frame counts once per ageing pass. After the first pass the texture is 6 s old
    // and kept; after the second it is 12 s old, past the ten-second limit, and removed.
    cache[u"a"] = QelTextTexture{0.0f, pad.CreateTextTexture(64, 64, u"f", u"l", u"u"), 64, 64, 10, 0};
    render->UpdateFrameTime();
    clock.Advance(6000);
    render->UpdateFrameTime();
    QelAgeTextTextures(cache);
    EXPECT_EQ(cache.size(), 1u);
    QelAgeTextTextures(cache);
    EXPECT_TRUE(cache.empty());
}

TEST_F(FreeType, ATextureThatCannotBeMadeOrLockedIsLogged) {
    CreateLatin(pad);
    // Both a creation error and a lock error make CreateTextTexture return null. The lock error's
    // log line is built from the name strings passed in.
    Backend()->QueueCallResult("CreateTexture(64, 64, 0, 0x00000400, A8R8G8B8, 1)", plat::d3d::ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(pad.CreateTextTexture(64, 64, u"f", u"l", u"u"), nullptr);
    EXPECT_TRUE(log.Has("[QelUIFreeTypeNamePad::DrawText] Can't create texutre!"));
    Backend()->QueueCallResult("LockRect", plat::d3d::ERR_INVALIDCALL);
    EXPECT_EQ(pad.CreateTextTexture(64, 64, u"QelLib::Test", u"Test] LockRect Fail", u"u"), nullptr);
    EXPECT_TRUE(log.Has("Test] LockRect Fail ("));
}

// Texts of any content stay inside their textures.
TEST_F(FreeType, RandomTextsStayInsideTheirTextures) {
    CreateLatin(pad);
    std::mt19937 rng(67);
    for (int round = 0; round < 20; ++round) {
        std::u16string text;
        // The first round is 10,000 characters long and the others are under 40. They mix lone
        // surrogates, control characters including U+0000, and other code units. The test passes
        // if layout completes without failing.
        const size_t length = round == 0 ? 10000 : rng() % 40;
        for (size_t i = 0; i < length; ++i) {
            const uint32_t kind = rng() % 4;
            text += kind == 0 ? char16_t(0xD800 + rng() % 0x800)  // lone surrogates
                    : kind == 1 ? char16_t(rng() % 32)            // controls and U+0000
                                : char16_t(0x20 + rng() % 0xFFD0);
        }
        // The width comes from the character count alone, using the default for the second
        // argument.
        const uint32_t width = Pad::TextTextureWidth(text.size());
        plat::d3d::Texture* t = pad.CreateTextTexture(width, 64, u"f", u"l", u"u");
        ASSERT_NE(t, nullptr);
        pad.LayoutRun(text, t, int32_t(width), 64, 2, 1);
        t->Release();
    }
}

}  // namespace
