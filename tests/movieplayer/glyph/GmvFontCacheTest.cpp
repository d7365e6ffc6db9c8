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

}  // namespace
