// Rasterizing glyphs into the update image and uploading them to alpha textures on the
// recording device: layout, filters, grid fitting, ready-made bitmaps and texture loss.
#include <algorithm>
#include <set>

#include "movieplayer/font/GmvFont.h"
#include "movieplayer/glyph/GmvGlyphTextureCache.h"
#include "movieplayer/render/GTextureD3D9Impl.h"
#include "movieplayer/render/RenderTestSupport.h"
#include "movieplayer/shape/GmvFlattenedShape.h"

using namespace rendertest;

namespace {

class GlyphTextures : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        ASSERT_TRUE(Attach());
    }
    // The outline's pages belong to the kernel, which stops with the fixture.
    void TearDown() override {
        outline.Release();
        RendererTest::TearDown();
    }
    // A box glyph from (x0, y0) to (x1, y1) in em units of 1024, y down.
    void Box(float x0, float y0, float x1, float y1) {
        outline.Reset();
        outline.BeginPathAt(0, -1, -1, x0, y0);
        outline.LineTo(x1, y0);
        outline.LineTo(x1, y1);
        outline.LineTo(x0, y1);
        outline.LineTo(x0, y0);
    }
    GmvGlyphRasterKey Key(uint16_t glyph, uint8_t flags = GmvGlyphRasterKey::ExactSize) const {
        GmvGlyphRasterKey k;
        k.Font = reinterpret_cast<const GmvFontResource*>(uintptr_t(0x4000));
        k.GlyphIndex = glyph;
        k.PixelSize = 16;
        k.KeyFlags = flags;
        return k;
    }
    GmvGlyphTextureCache::GlyphSource Source(int32_t size16 = 256) const {
        GmvGlyphTextureCache::GlyphSource s;
        s.Outline = &outline;
        s.Size16 = size16;
        return s;
    }
    uint8_t Update(const GmvGlyphTextureCache& c, uint32_t x, uint32_t y) const {
        const GImage* img = c.GetUpdateImage();
        return img->pData[size_t(y) * img->Pitch + x];
    }
    // The column of the update image's box from top to bottom.
    std::vector<uint8_t> Column(const GmvGlyphTextureCache& c, uint32_t x, uint32_t height) const {
        std::vector<uint8_t> out;
        for (uint32_t y = 0; y < height; ++y) out.push_back(Update(c, x, y));
        return out;
    }

    GmvFlattenedShape outline;
};

TEST_F(GlyphTextures, ConfigLaysOutTexturesAndBands) {
    struct Case {
        int32_t width, height, count;
        int32_t texWidth, texCount;
        bool places;
    };
    const Case cases[] = {
        {1024, 1024, 1, 1024, 1, true},
        {1000, 1000, 1, 1024, 1, true},
        {40, 40, 1, 64, 1, false},  // no band: every glyph stays a vector
        {1024, 1024, 100, 1024, 32, true},
        {1024, 1024, -3, 1024, 32, true},
    };
    Box(0, -512, 512, 0);
    for (const Case& c : cases) {
        GmvGlyphTextureCache cache;
        GmvGlyphTextureCache::TextureConfig config;
        config.TextureWidth = c.width;
        config.TextureHeight = c.height;
        config.MaxNumTextures = c.count;
        cache.SetTextureConfig(config);
        EXPECT_EQ(cache.GetTextureWidth(), c.texWidth) << c.width;
        EXPECT_EQ(cache.GetTextureCount(), c.texCount) << c.count;
        EXPECT_EQ(cache.RasterizeGlyph(renderer, Key(1), Source()) != nullptr, c.places) << c.width;
    }
    GmvGlyphTextureCache cache;
    EXPECT_EQ(cache.GetSlots().GetBandsPerTexture(), 21);
    EXPECT_EQ(cache.GetUpdateImage()->Width, 256u);
    EXPECT_EQ(cache.GetUpdateImage()->Height, 512u);
}

TEST_F(GlyphTextures, GlyphIsRasterizedWithPaddingAndUploadedOnFlush) {
    GmvGlyphTextureCache cache;
    Box(0, -512, 512, 0);  // 8 x 8 pixels at 16
    ClearCalls();
    GmvGlyphRectNode* node = cache.RasterizeGlyph(renderer, Key(1), Source());
    ASSERT_NE(node, nullptr);
    // Cells 0..8 by -8..0 and a padding of 2: a box of 13 x 13 with the pen at (2, 10).
    EXPECT_EQ(node->Width, 13);
    EXPECT_EQ(node->Height, 13);
    EXPECT_EQ(node->OriginX, 2);
    EXPECT_EQ(node->OriginY, 10);
    EXPECT_EQ(cache.Find(Key(1)), node);
    EXPECT_EQ(Update(cache, 2, 2), 255);
    EXPECT_EQ(Update(cache, 9, 9), 255);
    EXPECT_EQ(Update(cache, 1, 2), 0);
    EXPECT_EQ(Update(cache, 10, 2), 0);
    EXPECT_EQ(Update(cache, 2, 10), 0);
    EXPECT_EQ(cache.GetPendingUpdateCount(), 1u);
    const auto created = CallsMatching({"CreateTexture"});
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].rfind("CreateTexture(1024, 1024", 0), 0u) << created[0];

    cache.FlushUpdates(renderer);
    EXPECT_EQ(cache.GetPendingUpdateCount(), 0u);
    auto* texture = static_cast<GTextureD3D9Impl*>(cache.GetTexture(0));
    ASSERT_NE(texture, nullptr);
    const auto* level = texture->NativeTexture()->Level(0);
    EXPECT_EQ(level->Bits()[size_t(node->Y + 2) * level->Pitch() + node->X + 2], 255);
    EXPECT_EQ(level->Bits()[size_t(node->Y + 1) * level->Pitch() + node->X + 2], 0);

    // No outline and no bitmap: nothing.
    GmvGlyphTextureCache::GlyphSource none;
    EXPECT_EQ(cache.RasterizeGlyph(renderer, Key(2), none), nullptr);
    EXPECT_EQ(cache.Find(Key(2)), nullptr);
}

TEST_F(GlyphTextures, BlurWidensTheBoxAndKnockOutKeepsTheHalo) {
    GmvGlyphTextureCache cache;
    Box(0, -512, 512, 0);
    GmvGlyphRasterKey blurred = Key(1);
    blurred.BlurX = blurred.BlurY = 32;  // two pixels
    GmvGlyphRectNode* a = cache.RasterizeGlyph(renderer, blurred, Source());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Width, 17);
    EXPECT_EQ(a->OriginX, 4);
    uint32_t ax = 0;  // the box is the first in the update image
    EXPECT_GT(Update(cache, ax + 3, 8), 0);  // halo left of the glyph
    EXPECT_GT(Update(cache, ax + 8, 8), 200);
    cache.FlushUpdates(renderer);

    GmvGlyphRasterKey knocked = blurred;
    knocked.KeyFlags |= GmvGlyphRasterKey::KnockOut;
    ASSERT_NE(cache.RasterizeGlyph(renderer, knocked, Source()), nullptr);
    EXPECT_EQ(Update(cache, 8, 8), 0);       // inside: knocked out
    EXPECT_GT(Update(cache, 3, 8), 0);       // halo kept
}

TEST_F(GlyphTextures, SmoothingSpreadsIntoThePadding) {
    GmvGlyphTextureCache cache;
    Box(0, -512, 512, 0);
    GmvGlyphRectNode* node =
        cache.RasterizeGlyph(renderer, Key(1, GmvGlyphRasterKey::ExactSize | GmvGlyphRasterKey::Smooth), Source());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Width, 24 + 1 + 4);  // three times as wide
    // The first covered pixel at column 2 spreads two pixels to its left.
    EXPECT_GT(Update(cache, 0, 5), 0);
    EXPECT_GT(Update(cache, 1, 5), Update(cache, 0, 5));
}

TEST_F(GlyphTextures, GridFittingStartsAboveSixPixels) {
    // A box whose bottom lies 40 units above the baseline: unfitted it leaves a partly covered
    // row; fitted, the bottom and top land on pixel edges.
    Box(0, -512, 512, -40);
    auto hasPartial = [&](int32_t size16) {
        GmvGlyphTextureCache cache;
        GmvGlyphTextureCache::GlyphSource src = Source(size16);
        src.CapitalHeight = 700;
        src.LowerCaseHeight = 500;
        src.FontAllowsFitting = true;
        GmvGlyphRectNode* node =
            cache.RasterizeGlyph(renderer, Key(1, GmvGlyphRasterKey::ExactSize | GmvGlyphRasterKey::GridFit), src);
        EXPECT_NE(node, nullptr);
        if (!node) return false;
        const auto col = Column(cache, 3, node->Height);
        return std::any_of(col.begin(), col.end(), [](uint8_t v) { return v != 0 && v != 255; });
    };
    EXPECT_TRUE(hasPartial(96));
    EXPECT_FALSE(hasPartial(97));
    EXPECT_FALSE(hasPartial(256));
}

TEST_F(GlyphTextures, ReadyMadeBitmapIsCopiedAsItIs) {
    GmvGlyphTextureCache cache;
    GmvGlyphRaster bitmap;
    bitmap.Width = 3;
    bitmap.Height = 2;
    bitmap.OriginX = 0;
    bitmap.OriginY = 2;
    for (uint8_t v : {255, 0, 255, 0, 255, 0}) bitmap.Pixels.PushBack(v);
    GmvGlyphTextureCache::GlyphSource src;
    src.Bitmap = &bitmap;
    GmvGlyphRectNode* node = cache.RasterizeGlyph(renderer, Key(7), src);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Width, 7);
    EXPECT_EQ(node->OriginY, 4);
    EXPECT_EQ(Update(cache, 2, 2), 255);
    EXPECT_EQ(Update(cache, 3, 2), 0);
    EXPECT_EQ(Update(cache, 3, 3), 255);
    // A bitmap whose pixels fall short of its size is not read.
    bitmap.Height = 50;
    EXPECT_EQ(cache.RasterizeGlyph(renderer, Key(8), src), nullptr);
}

TEST_F(GlyphTextures, LostAndDestroyedTexturesEmptyTheirSlots) {
    GmvGlyphTextureCache cache;
    Box(0, -512, 512, 0);
    ASSERT_NE(cache.RasterizeGlyph(renderer, Key(1), Source()), nullptr);
    auto* texture = static_cast<GTextureD3D9Impl*>(cache.GetTexture(0));
    ASSERT_NE(texture, nullptr);
    texture->NotifyListeners(GTextureListener::Event_DataLost);
    EXPECT_EQ(cache.Find(Key(1)), nullptr);
    EXPECT_EQ(cache.GetPendingUpdateCount(), 0u);
    EXPECT_EQ(cache.GetTexture(0), texture);

    ASSERT_NE(cache.RasterizeGlyph(renderer, Key(2), Source()), nullptr);
    cache.FlushUpdates(renderer);
    texture->NotifyListeners(GTextureListener::Event_RendererReleased);
    EXPECT_EQ(cache.Find(Key(2)), nullptr);
    EXPECT_EQ(cache.GetTexture(0), nullptr);
    // The next glyph makes the texture again.
    ASSERT_NE(cache.RasterizeGlyph(renderer, Key(3), Source()), nullptr);
    EXPECT_NE(cache.GetTexture(0), nullptr);
}

TEST_F(GlyphTextures, HostileOutlinesStayInsideTheUpdateImage) {
    GmvGlyphTextureCache cache;
    const float big = 1e30f;
    const float boxes[][4] = {{-big, -big, big, big}, {0, 0, 0, 0}, {0, -1e6f, 3, 1e6f}, {-5e5f, -10, 5e5f, 0}};
    uint16_t g = 0;
    for (const auto& b : boxes) {
        Box(b[0], b[1], b[2], b[3]);
        for (int32_t size16 : {1, 256, 4080}) {
            GmvGlyphRasterKey k = Key(++g, GmvGlyphRasterKey::ExactSize | GmvGlyphRasterKey::Smooth);
            k.BlurX = 255;
            GmvGlyphRectNode* node = cache.RasterizeGlyph(renderer, k, Source(size16));
            if (node) {
                EXPECT_LE(node->Width, 256);
                EXPECT_LE(node->Height, 48);
            }
        }
    }
    cache.FlushUpdates(renderer);
}

}  // namespace
