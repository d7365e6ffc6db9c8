// Random and broken outlines rasterized into the raster cache at random sizes with random
// filters: nothing crashes and nothing is written outside the glyph's own box of the update
// image.
#include <cmath>
#include <limits>
#include <random>

#include "movieplayer/font/GmvFont.h"
#include "movieplayer/glyph/GmvGlyphTextureCache.h"
#include "movieplayer/image/GImage.h"
#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/shape/GmvFlattenedShape.h"

namespace {

using GlyphRasterFuzz = kerneltest::KernelTest;

TEST_F(GlyphRasterFuzz, BrokenOutlinesAndFiltersStayInsideTheirBox) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The fixed seed 52 makes each run draw the same outlines, keys and bitmaps, so a failing
    // round number can be reproduced.
    std::mt19937 rng(52);
    std::uniform_real_distribution<float> em(-200.0f, 1200.0f);
    std::uniform_real_distribution<float> huge(-1e9f, 1e9f);
    for (int round = 0; round < 160; ++round) {
        // A fresh cache each round means the update image can hold only this round's glyph, so any
        // nonzero pixel outside its pending box is a stray write.
        GmvGlyphTextureCache cache;
        cache.SetTextureConfig(GmvGlyphTextureCache::TextureConfig{});
        GmvFlattenedShape outline;
        // Mostly glyph-like; some rounds huge, non-finite, flat or with thousands of contours.
        const int kind = round % 8;
        // Kind 5 gives 2000 contours, each of three random segments plus one closing segment.
        const int contours = kind == 5 ? 2000 : 1 + int(rng() % 6);
        auto pick = [&]() -> float {
            // Only kind 6 uses the six-way draw; every other kind passes 9 and falls to default,
            // giving em values in -200..1200. For kind 6, draws 4 and 5 also fall to default, so a
            // third of its values stay finite.
            switch (kind == 6 ? rng() % 6 : 9) {
            case 0: return inf;
            case 1: return -inf;
            case 2: return nan;
            case 3: return huge(rng);
            default: return em(rng);
            }
        };
        for (int c = 0; c < contours; ++c) {
            const float x0 = kind == 7 ? 100.0f : pick(), y0 = pick();
            // Kind 4 swaps only the start x for a huge value, while the closing LineTo still
            // returns to x0.
            outline.BeginPathAt(0, -1, -1, kind == 4 ? huge(rng) : x0, y0);
            const int n = kind == 5 ? 3 : 2 + int(rng() % 10);
            // Kind 7: every point on one vertical line, no area at all.
            for (int k = 0; k < n; ++k) outline.LineTo(kind == 7 ? 100.0f : pick(), pick());
            outline.LineTo(kind == 7 ? 100.0f : x0, y0);
        }
        GmvGlyphRasterKey key;
        key.Font = reinterpret_cast<const GmvFontResource*>(uintptr_t(0x1000 + round));
        key.GlyphIndex = uint16_t(round);
        key.PixelSize = uint8_t(1 + rng() % 255);
        // The mask 0xBF always clears bit 6 of the random flags.
        key.KeyFlags = uint8_t(rng() & 0xBF);
        // Each axis is blurred in about a third of rounds, by 0..255; otherwise it stays 0.
        key.BlurX = uint8_t(rng() % 3 == 0 ? rng() % 256 : 0);
        key.BlurY = uint8_t(rng() % 3 == 0 ? rng() % 256 : 0);
        key.Strength = uint8_t(rng() % 256);
        GmvGlyphTextureCache::GlyphSource src;
        src.Outline = &outline;
        // Size16 is PixelSize times 16; for example, 24 gives 384.
        src.Size16 = int32_t(key.PixelSize) * 16;
        src.CapitalHeight = rng() % 2 ? 730 : 0;
        src.LowerCaseHeight = 550;
        src.FontAllowsFitting = true;
        GmvGlyphRaster bitmap;
        // In rounds where round % 11 is 3 (3, 14, 25, ...), a random bitmap of up to 64 x 64 with
        // an origin in -100..99 is passed alongside the outline.
        if (round % 11 == 3) {
            bitmap.Width = 1 + rng() % 64;
            bitmap.Height = 1 + rng() % 64;
            bitmap.OriginX = int32_t(rng() % 200) - 100;
            bitmap.OriginY = int32_t(rng() % 200) - 100;
            // The pixel buffer holds exactly Width times Height bytes, one per pixel.
            bitmap.Pixels.Resize(size_t(bitmap.Width) * bitmap.Height);
            for (size_t i = 0; i < bitmap.Pixels.GetSize(); ++i) bitmap.Pixels[i] = uint8_t(rng() % 2 ? 255 : 0);
            src.Bitmap = &bitmap;
        }
        GmvGlyphRectNode* node = cache.RasterizeGlyph(nullptr, key, src);
        const GImage* image = cache.GetUpdateImage();
        ASSERT_NE(image, nullptr);
        // The box stays empty when nothing is placed, and then every pixel of the update image
        // must be zero.
        GTextureUpdateRect box{0, 0, 0, 0, 0, 0};
        if (node) {
            // A placed glyph must leave exactly one pending update, and its rectangle is the only
            // area the scan below allows to be nonzero.
            ASSERT_EQ(cache.GetPendingUpdateCount(), 1u) << "round " << round;
            box = cache.GetPendingUpdate(0);
            EXPECT_LE(box.Right, int(image->Width));
            EXPECT_LE(box.Bottom, int(image->Height));
            EXPECT_LE(box.Bottom - box.Top, cache.GetConfig().MaxSlotHeight);
        }
        size_t outside = 0;
        for (uint32_t y = 0; y < image->Height; ++y)
            for (uint32_t x = 0; x < image->Width; ++x) {
                const bool inBox = int(x) >= box.Left && int(x) < box.Right && int(y) >= box.Top && int(y) < box.Bottom;
                if (!inBox && image->pData[size_t(y) * image->Pitch + x] != 0) ++outside;
            }
        EXPECT_EQ(outside, 0u) << "round " << round;
        outline.Release();
    }
}

}  // namespace
