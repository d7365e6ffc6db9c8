// Bands, slots and rectangle trees of the raster glyph textures: layout, placement, the
// failure counter, the two eviction scans, locks and font and texture eviction.
#include <set>

#include "movieplayer/glyph/GmvGlyphSlotQueue.h"
#include "movieplayer/kernel/KernelTestSupport.h"

namespace {

using GlyphSlots = kerneltest::KernelTest;

const GmvFontResource* FontA() { return reinterpret_cast<const GmvFontResource*>(uintptr_t(0x1000)); }
const GmvFontResource* FontB() { return reinterpret_cast<const GmvFontResource*>(uintptr_t(0x2000)); }

GmvGlyphRasterKey Key(uint16_t glyph, const GmvFontResource* font = FontA()) {
    GmvGlyphRasterKey k;
    k.Font = font;
    k.GlyphIndex = glyph;
    k.PixelSize = 24;
    return k;
}

TEST_F(GlyphSlots, BandLayoutFollowsTheConfig) {
    struct Case {
        int32_t width, height, textures;
        int32_t bandsPerTexture, totalBands, lastBandHeight;
    };
    const Case cases[] = {
        {1024, 1024, 1, 21, 21, 64},    // 20 of 48 and a last one of 64
        {1000, 1000, 1, 20, 20, 88},    // 19 of 48 and a last one of 88
        {40, 40, 1, 0, 0, 0},           // no band at all
        {1024, 1024, 100, 21, 21 * 32, 64},
        {1024, 1024, -1, 21, 21 * 32, 64},
    };
    for (const Case& c : cases) {
        GmvGlyphSlotQueue q;
        q.Init(c.width, c.height, c.textures, 48);
        EXPECT_EQ(q.GetBandsPerTexture(), c.bandsPerTexture) << c.width;
        EXPECT_EQ(q.GetTotalBands(), c.totalBands) << c.width;
        if (c.bandsPerTexture) {
            EXPECT_EQ(q.GetBandHeight(c.bandsPerTexture - 1), c.lastBandHeight) << c.width;
            EXPECT_EQ(q.GetBandHeight(0), 48);
        } else {
            EXPECT_EQ(q.Allocate(Key(1), 10, 10), nullptr);
        }
    }
}

TEST_F(GlyphSlots, SecondGlyphGoesIntoTheStripBelowTheFirst) {
    GmvGlyphSlotQueue q;
    q.Init(1024, 1024, 1, 48);
    GmvGlyphRectNode* a = q.Allocate(Key(1), 40, 20);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(q.GetBandCount(), 1u);
    EXPECT_EQ(q.GetSlotCount(), 1u);
    EXPECT_EQ(a->Slot->X, 0);
    EXPECT_EQ(a->Slot->Width, 40);
    EXPECT_EQ(a->X, 0);
    EXPECT_EQ(a->Y, 0);
    ASSERT_NE(a->Child, nullptr);
    EXPECT_EQ(a->Child->Y, 20);
    EXPECT_EQ(a->Child->Width, 40);
    EXPECT_EQ(a->Child->Height, 28);
    GmvGlyphRectNode* b = q.Allocate(Key(2), 30, 20);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Slot, a->Slot);
    EXPECT_EQ(b->X, 0);
    EXPECT_EQ(b->Y, 20);
    EXPECT_EQ(q.GetSlotCount(), 1u);
    EXPECT_EQ(q.Find(Key(2)), b);
    EXPECT_EQ(q.Find(Key(3)), nullptr);
    // Oversized and empty boxes are never placed.
    EXPECT_EQ(q.Allocate(Key(4), 10, 49), nullptr);
    EXPECT_EQ(q.Allocate(Key(4), 0, 10), nullptr);
    EXPECT_EQ(q.Allocate(Key(4), 2000, 10), nullptr);
}

TEST_F(GlyphSlots, GlyphsOfOneBandNeverOverlap) {
    GmvGlyphSlotQueue q;
    q.Init(256, 96, 1, 48);
    std::set<std::pair<int, int>> used;
    for (uint16_t g = 0; g < 60; ++g) {
        const int32_t w = 6 + g % 11, h = 8 + (g * 7) % 30;
        GmvGlyphRectNode* n = q.Allocate(Key(g), w, h);
        if (!n) continue;
        ASSERT_LE(n->X + w, 256);
        ASSERT_LE(n->Y + h, 96);
        for (int y = n->Y; y < n->Y + h; ++y)
            for (int x = n->X; x < n->X + w; ++x) ASSERT_TRUE(used.insert({x, y}).second) << g;
    }
}

TEST_F(GlyphSlots, LockedSlotsAreSkippedAndRepeatedFailuresRetireASlot) {
    // One band exactly one glyph wide: every further glyph must evict.
    GmvGlyphSlotQueue q;
    q.Init(40, 48, 1, 48);
    GmvGlyphRectNode* first = q.Allocate(Key(1), 40, 48);
    ASSERT_NE(first, nullptr);
    GmvGlyphSlot* slot = first->Slot;
    q.Lock(first);
    for (uint16_t g = 2; g < 2 + 16; ++g) EXPECT_EQ(q.Allocate(Key(g), 40, 48), nullptr);
    EXPECT_TRUE(slot->IsActive());  // 16 failures: still tried
    EXPECT_EQ(q.Allocate(Key(99), 40, 48), nullptr);
    EXPECT_FALSE(slot->IsActive());  // the 17th retires it
    EXPECT_EQ(q.GetActiveHead(), nullptr);
    EXPECT_EQ(q.Find(Key(1)), first);
    // Unlocked, the slot is recycled for the next glyph and returns to the active list.
    q.UnlockAll();
    GmvGlyphRectNode* next = q.Allocate(Key(100), 40, 48);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->Slot, slot);
    EXPECT_TRUE(slot->IsActive());
    EXPECT_EQ(q.Find(Key(1)), nullptr);
}

TEST_F(GlyphSlots, SuccessLowersTheFailureCounter) {
    GmvGlyphSlotQueue q;
    q.Init(40, 48, 1, 48);
    GmvGlyphRectNode* a = q.Allocate(Key(1), 40, 30);
    ASSERT_NE(a, nullptr);
    q.Lock(a);
    EXPECT_EQ(q.Allocate(Key(2), 40, 40), nullptr);
    EXPECT_EQ(q.Allocate(Key(3), 40, 40), nullptr);
    EXPECT_EQ(a->Slot->Failures, 2);
    ASSERT_NE(q.Allocate(Key(4), 40, 18), nullptr);  // fits under the first
    EXPECT_EQ(a->Slot->Failures, 1);
}

TEST_F(GlyphSlots, LeastRecentlyUsedSlotIsEvictedFirst) {
    GmvGlyphSlotQueue q;
    q.Init(80, 48, 1, 48);  // room for two 40-wide slots
    GmvGlyphRectNode* a = q.Allocate(Key(1), 40, 48);
    GmvGlyphRectNode* b = q.Allocate(Key(2), 40, 48);
    ASSERT_TRUE(a && b);
    ASSERT_NE(a->Slot, b->Slot);
    q.Touch(a);  // b is now the older one
    GmvGlyphRectNode* c = q.Allocate(Key(3), 40, 48);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(q.Find(Key(2)), nullptr);
    EXPECT_EQ(q.Find(Key(1)), a);
    // With the older slot locked, the other one goes.
    q.Lock(c);
    ASSERT_NE(q.Allocate(Key(4), 40, 48), nullptr);
    EXPECT_EQ(q.Find(Key(1)), nullptr);
    EXPECT_NE(q.Find(Key(3)), nullptr);
}

TEST_F(GlyphSlots, NarrowSlotsMergeForAWiderGlyph) {
    // Four full slots of 20; a 50-wide glyph. The first scan merges the oldest slot into its
    // right neighbour (40: not enough, the scan ends); the second scan runs from that slot
    // over the next one, which is not among the most recently used, and merges them.
    GmvGlyphSlotQueue q;
    q.Init(80, 48, 1, 48);
    for (uint16_t g = 0; g < 4; ++g) ASSERT_NE(q.Allocate(Key(g), 20, 48), nullptr) << g;
    EXPECT_EQ(q.GetSlotCount(), 4u);
    GmvGlyphRectNode* wide = q.Allocate(Key(10), 50, 48);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->Slot->X, 0);
    EXPECT_EQ(wide->Slot->Width, 60);
    EXPECT_EQ(wide->X, 0);
    EXPECT_EQ(q.GetSlotCount(), 2u);
    for (uint16_t g = 0; g < 3; ++g) EXPECT_EQ(q.Find(Key(g)), nullptr) << g;
    EXPECT_NE(q.Find(Key(3)), nullptr);
    EXPECT_EQ(q.Find(Key(10)), wide);
    // Two slots of 20: the first scan's merge gives one slot of 40 whose free area is too
    // narrow; the second scan then empties the merged slot whole.
    GmvGlyphSlotQueue small;
    small.Init(40, 48, 1, 48);
    ASSERT_NE(small.Allocate(Key(1), 20, 48), nullptr);
    ASSERT_NE(small.Allocate(Key(2), 20, 48), nullptr);
    GmvGlyphRectNode* both = small.Allocate(Key(3), 40, 48);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->X, 0);
    EXPECT_EQ(small.GetSlotCount(), 1u);
    EXPECT_EQ(small.GetGlyphs().size(), 1u);
}

TEST_F(GlyphSlots, FontAndTextureEvictionEmptyTheirSlots) {
    GmvGlyphSlotQueue q;
    q.Init(64, 48, 2, 48);  // one band per texture
    GmvGlyphRectNode* a = q.Allocate(Key(1, FontA()), 64, 48);
    GmvGlyphRectNode* b = q.Allocate(Key(1, FontB()), 64, 48);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Slot->GetTexture(), 0);
    EXPECT_EQ(b->Slot->GetTexture(), 1);
    q.EvictFont(FontA());
    EXPECT_EQ(q.Find(Key(1, FontA())), nullptr);
    EXPECT_NE(q.Find(Key(1, FontB())), nullptr);
    EXPECT_EQ(q.GetLruTail(), a->Slot);
    q.EvictTexture(1);
    EXPECT_TRUE(q.GetGlyphs().empty());
}

}  // namespace
