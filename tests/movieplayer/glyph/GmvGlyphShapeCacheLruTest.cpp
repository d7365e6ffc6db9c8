// The vector glyph shape cache: sharing, styles, locked entries at capacity and font death.
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/glyph/GmvGlyphShapeCache.h"
#include "movieplayer/load/LoadTestSupport.h"
#include "movieplayer/shape/ShapeTestSupport.h"

using namespace shapetest;

namespace {

class GlyphShapeCache : public ShapeTest {
protected:
    // A font of `count` glyphs, each a square 1000 units wide standing on the baseline.
    GmvFontResource* MakeFont(uint32_t count) {
        GmvRecordShape* square = LoadGlyph(GlyphRecords(Square(0, -1000, 1000, 1)), 48);
        EXPECT_NE(square, nullptr);
        auto* data = new GmvFontData("Squares", 0);
        data->ResizeGlyphs(count);
        data->SetGlyphShapeCount(count);
        for (uint32_t i = 0; i < count; ++i) {
            square->AddRef();
            data->SetGlyphShape(i, square);
        }
        auto* font = new GmvFontResource(data, nullptr);
        data->Release();
        return font;
    }
};

TEST_F(GlyphShapeCache, SharesOutlinesAndKeepsStylesApart) {
    GmvFontResource* font = MakeFont(2);
    {
        GmvGlyphShapeCache cache;
        GmvGlyphOutline* a = cache.GetGlyphShape(font, 0, 0, false, false, false, nullptr);
        GmvGlyphOutline* b = cache.GetGlyphShape(font, 0, 0, false, false, false, nullptr);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a, b);
        EXPECT_EQ(cache.GetCount(), 1u);
        EXPECT_EQ(font->GetFontHandlerCount(), 1u);
        // Movie fonts have no hinted outlines: the hinted size folds to 0.
        GmvGlyphOutline* hinted = cache.GetGlyphShape(font, 0, 24, false, false, false, nullptr);
        EXPECT_EQ(hinted, a);
        GmvGlyphOutline* bold = cache.GetGlyphShape(font, 0, 0, true, false, false, nullptr);
        GmvGlyphOutline* italic = cache.GetGlyphShape(font, 0, 0, false, true, false, nullptr);
        EXPECT_EQ(cache.GetCount(), 3u);
        EXPECT_LT(bold->Bounds.left, a->Bounds.left);
        EXPECT_GT(italic->Bounds.right, a->Bounds.right + 250);  // the top leans right
        EXPECT_EQ(cache.GetGlyphShape(font, 5, 0, false, false, false, nullptr), nullptr);
        for (GmvGlyphOutline* o : {a, b, hinted, bold, italic}) o->Release();
    }
    EXPECT_EQ(font->GetFontHandlerCount(), 0u);
    font->Release();
}

TEST_F(GlyphShapeCache, LockedOldestEntryIsPassedOverAndAllLockedGrows) {
    GmvFontResource* font = MakeFont(8);
    GmvGlyphShapeCache cache;
    cache.SetCapacity(3);
    loadtest::RecordingLog log;
    auto get = [&](int g, bool lock) {
        GmvGlyphOutline* o = cache.GetGlyphShape(font, g, 0, false, false, lock, &log);
        if (o) o->Release();
        return o != nullptr;
    };
    auto has = [&](int g) { return cache.Contains(GmvGlyphShapeCache::Key{font, uint16_t(g), 0, 0}); };
    ASSERT_TRUE(get(0, true));
    ASSERT_TRUE(get(1, false));
    ASSERT_TRUE(get(2, false));
    // Full; the oldest (0) is locked: 1 goes instead and the glyph is still made.
    ASSERT_TRUE(get(3, true));
    EXPECT_TRUE(has(0));
    EXPECT_FALSE(has(1));
    EXPECT_EQ(cache.GetCount(), 3u);
    EXPECT_EQ(log.messages.size(), 1u);
    ASSERT_TRUE(get(4, true));  // 2 goes
    EXPECT_FALSE(has(2));
    // Everything locked: the cache grows rather than drop the glyph; no second warning.
    ASSERT_TRUE(get(5, true));
    EXPECT_EQ(cache.GetCount(), 4u);
    EXPECT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].text, "Warning: Increase vector glyph cache capacity - SetMaxVectorCacheSize().\n");
    // The next frame: locks cleared, the oldest goes first again.
    cache.UnlockAll();
    cache.AllowWarning();
    ASSERT_TRUE(get(6, false));
    EXPECT_FALSE(has(0));
    font->Release();
}

TEST_F(GlyphShapeCache, FontDeathRemovesItsShapes) {
    GmvFontResource* font = MakeFont(2);
    GmvFontResource* other = MakeFont(1);
    GmvGlyphShapeCache cache;
    GmvGlyphOutline* held = cache.GetGlyphShape(font, 0, 0, false, false, false, nullptr);
    GmvGlyphOutline* kept = cache.GetGlyphShape(other, 0, 0, false, false, false, nullptr);
    ASSERT_TRUE(held && kept);
    EXPECT_EQ(cache.GetCount(), 2u);
    font->Release();
    EXPECT_EQ(cache.GetCount(), 1u);
    // A caller's reference outlives the entry.
    EXPECT_GT(held->Shape.GetPathCount(), 0u);
    held->Release();
    kept->Release();
    other->Release();
}

}  // namespace
