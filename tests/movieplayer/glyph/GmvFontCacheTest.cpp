// Nominal raster sizes and the admission of glyphs to the raster cache.
#include <gtest/gtest.h>

#include "movieplayer/glyph/GmvFontCache.h"

namespace {

TEST(GmvFontCache, NominalSizes) {
    struct Case {
        int32_t height, nominal;
    };
    const Case cases[] = {{0, 0},     {1, 2},     {2, 4},     {20, 26},   {24, 32},   {26, 36},   {100, 128},
                          {177, 222}, {178, 256}, {204, 256}, {205, 255}, {1000, 255}, {-5, 0}};
    for (const Case& c : cases) EXPECT_EQ(GmvFontCache::GetNominalSize(c.height), c.nominal) << c.height;
}

TEST(GmvFontCache, AdmissionByPixelHeight) {
    GmvFontCache cache;
    // A glyph a full em high (top -1024, bottom 0) at exact sizes: its pixel height is the
    // size plus one.
    const GRect<float> em{0, -1024, 512, 0};
    struct Case {
        float size;
        bool blur, exact;
        float ratio;
        bool admitted;
    };
    const Case cases[] = {
        {42, false, true, 1.0f, true},    // 43 pixels
        {43, false, true, 1.0f, false},   // 44 pixels: not below 44
        {43, false, true, 1.5f, true},    // below 66
        {20, false, false, 1.0f, true},   // nominal 26: 27 pixels
        {36, false, false, 1.0f, false},  // nominal 45: 46 pixels
        {100, true, true, 1.0f, true},    // blurred glyphs are admitted whatever their height
        {180, true, false, 1.0f, false},  // nominal 256 cannot be held by a key
        {300, true, true, 1.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cache.GlyphFitsRasterCache(em, c.size, 1.0f, c.blur, c.exact, c.ratio), c.admitted)
            << c.size << " " << c.blur << " " << c.exact << " " << c.ratio;
    EXPECT_TRUE(cache.GlyphFitsRasterCache(em, 21, 2.0f, false, true, 1.0f));  // 43 pixels
    EXPECT_FALSE(cache.GlyphFitsRasterCache(em, std::nanf(""), 1.0f, false, true, 1.0f));
}

TEST(GmvFontCache, RasterKeysShrinkTallBlurredGlyphsAndRoundTheirBlur) {
    GmvFontCache cache;
    struct Case {
        const char* what;
        int32_t r;
        float wanted, glyphHeight;
        uint8_t flags, blurY;
        uint16_t size1, size2;
        uint8_t keyBlurY;
        bool gridFit;
    };
    const Case cases[] = {
        // Fits: sizes as they are.
        {"plain", 20, 20, 1024, 0x03, 0, 320, 256, 0, true},
        // 50 pixels high against 48 - 4 - 2 = 42 of room: shrunk by 0.84, grid fitting off.
        {"tall", 50, 50, 1024, 0x03, 0, 672, 215, 0, false},
        // A blur of 38/16 = 2.375 pixels rounds to a radius of 2: the glyph is drawn 2 / 2.375
        // as large (320 -> 269, 256 -> 215).
        {"blur 2.375", 20, 20, 512, 0x00, 38, 269, 215, 38, false},
        // Exact-size keys keep their size whatever the blur.
        {"blur 2.375 exact", 20, 20, 512, 0x01, 38, 320, 256, 38, false},
        // A nominal size of 26 for 20 wanted scales a one-pixel blur to 1.3 (byte 21), which
        // rounds to a radius of 1: the sizes shrink by 1 / 1.3.
        {"nominal", 26, 20, 512, 0x00, 16, 320, 196, 21, false},
    };
    for (const Case& c : cases) {
        GmvFontCache::KeyRequest g;
        g.GlyphIndex = 7;
        g.RasterSize = c.r;
        g.WantedSize = c.wanted;
        g.GlyphHeight = c.glyphHeight;
        g.UsesBitmap = true;  // keeps smoothing out of these cases
        GmvTextDisplayParams::Half p;
        p.Flags = c.flags;
        p.BlurY = c.blurY;
        const GmvFontCache::RasterKey k = cache.FormRasterKey(g, p);
        EXPECT_EQ(k.SizeValue1, c.size1) << c.what;
        EXPECT_EQ(k.SizeValue2, c.size2) << c.what;
        EXPECT_EQ(k.Key.BlurY, c.keyBlurY) << c.what;
        EXPECT_EQ((k.Key.KeyFlags & GmvGlyphRasterKey::GridFit) != 0, c.gridFit) << c.what;
        EXPECT_EQ(k.Key.PixelSize, c.r) << c.what;
        EXPECT_EQ(k.Key.GlyphIndex, 7) << c.what;
    }
}

TEST(GmvFontCache, RasterKeysTakeSmoothingAndStylesFromTheGlyph) {
    GmvFontCache cache;
    GmvFontCache::KeyRequest g;
    g.RasterSize = 12;
    g.WantedSize = 12;
    g.GlyphHeight = 1024;  // 12 pixels: 44 > 36
    GmvTextDisplayParams::Half p;
    p.Flags = GmvGlyphRasterKey::ExactSize | GmvGlyphRasterKey::FauxBold;
    EXPECT_TRUE(cache.FormRasterKey(g, p).Key.KeyFlags & GmvGlyphRasterKey::Smooth);
    // Without a font handle the faux styles of the params are dropped.
    EXPECT_FALSE(cache.FormRasterKey(g, p).Key.KeyFlags & GmvGlyphRasterKey::FauxBold);
    g.HasHandle = true;
    g.HandleFauxItalic = true;
    const uint8_t styled = cache.FormRasterKey(g, p).Key.KeyFlags;
    EXPECT_TRUE(styled & GmvGlyphRasterKey::FauxItalic);
    EXPECT_FALSE(styled & GmvGlyphRasterKey::FauxBold);
    g.RasterSize = g.WantedSize = 15;  // 45 > 44: too high for three columns a pixel
    EXPECT_FALSE(cache.FormRasterKey(g, p).Key.KeyFlags & GmvGlyphRasterKey::Smooth);
    g.RasterSize = g.WantedSize = 12;
    p.Options = 1;
    EXPECT_FALSE(cache.FormRasterKey(g, p).Key.KeyFlags & GmvGlyphRasterKey::Smooth);
}

}  // namespace
