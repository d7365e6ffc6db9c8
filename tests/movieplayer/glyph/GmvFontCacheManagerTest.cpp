// The font cache manager's defaults and settings, the font cache's lock period and capacity
// warning, and the manager the loader installs.
#include <cmath>

#include "movieplayer/glyph/GmvFontCacheManager.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/load/GmvLoaderCore.h"
#include "movieplayer/load/LoadTestSupport.h"

namespace {

using FontCacheManager = kerneltest::KernelTest;

TEST_F(FontCacheManager, DefaultsAndTheirCopiesInTheCache) {
    GCountedRef<GmvFontCacheManager> m = GCountedRef<GmvFontCacheManager>::Adopt(new GmvFontCacheManager(true, false));
    EXPECT_EQ(m->GetStateType(), uint32_t(State_FontCache));
    EXPECT_TRUE(m->IsRasterEnabled());
    const GmvFontCacheManager::TextureConfig& c = m->GetTextureConfig();
    EXPECT_EQ(c.TextureWidth, 1024);
    EXPECT_EQ(c.TextureHeight, 1024);
    EXPECT_EQ(c.MaxNumTextures, 1);
    EXPECT_EQ(c.MaxSlotHeight, 48);
    EXPECT_EQ(c.SlotPadding, 2);
    EXPECT_EQ(c.TexUpdWidth, 256);
    EXPECT_EQ(c.TexUpdHeight, 512);
    EXPECT_EQ(m->GetMaxRasterScale(), 1.0f);
    EXPECT_EQ(m->GetSteadyCount(), 0);  // the steady state is off until the game sets it
    EXPECT_EQ(m->GetMaxVectorCacheSize(), 512);
    EXPECT_FLOAT_EQ(m->GetFauxItalicAngle(), 0.28f);
    EXPECT_FLOAT_EQ(m->GetFauxBoldRatio(), 0.055f);
    EXPECT_EQ(m->GetLockCount(), 1);
    ASSERT_NE(m->GetHeap(), nullptr);
    EXPECT_STREQ(m->GetHeap()->GetName(), "_Font_Cache");
    GmvFontCache* cache = m->GetFontCache();
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(cache), m->GetHeap());
    // The manager's italic angle replaces the cache's own.
    EXPECT_FLOAT_EQ(cache->GetFauxItalicAngle(), 0.28f);
    EXPECT_NEAR(cache->GetItalicShear().M[0][1], std::tan(-0.28f), 1e-6f);
    EXPECT_EQ(cache->GetRaster().GetSlots().GetBandsPerTexture(), 21);

    GmvFontCacheManager::TextureConfig small = c;
    small.TextureWidth = small.TextureHeight = 256;
    small.MaxSlotHeight = 32;
    m->SetTextureConfig(small);
    EXPECT_EQ(cache->GetRaster().GetTextureWidth(), 256);
    EXPECT_EQ(cache->MaxSlotHeight, 32);
    m->SetMaxRasterScale(3.0f);
    m->SetSteadyCount(2);
    EXPECT_EQ(m->GetMaxRasterScale(), 3.0f);
    EXPECT_EQ(m->GetSteadyCount(), 2);
}

TEST_F(FontCacheManager, LocksLastTheLockPeriodAndTheWarningComesOncePerEvent) {
    GCountedRef<GmvFontCacheManager> m = GCountedRef<GmvFontCacheManager>::Adopt(new GmvFontCacheManager);
    m->SetLockCount(2);
    GmvFontCache* cache = m->GetFontCache();
    cache->SetRendererEvents(true);
    GmvGlyphSlotQueue& slots = cache->GetRaster().GetSlots();
    GmvGlyphRasterKey k;
    k.GlyphIndex = 1;
    GmvGlyphRectNode* node = slots.Allocate(k, 10, 10);
    ASSERT_NE(node, nullptr);
    slots.Lock(node);
    cache->OnRendererFrame();
    EXPECT_TRUE(node->Slot->IsInUse());
    cache->OnRendererFrame();
    EXPECT_FALSE(node->Slot->IsInUse());
    EXPECT_EQ(cache->GetLockCounter(), 2);

    loadtest::RecordingLog log;
    for (int i = 0; i < 3; ++i) cache->WarnRasterFull(&log);
    EXPECT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].text, "Warning: Increase raster glyph cache capacity - TextureConfig.\n");
    cache->OnRendererFrame();
    cache->WarnRasterFull(&log);
    cache->WarnRasterFull(&log);
    EXPECT_EQ(log.messages.size(), 2u);
}

TEST_F(FontCacheManager, LoaderInstallsOne) {
    GmvLoaderCore core(nullptr, false);
    GmvStateRef state = core.FetchState(State_FontCache);
    ASSERT_TRUE(state);
    auto* m = static_cast<GmvFontCacheManager*>(state.Get());
    EXPECT_TRUE(m->IsRasterEnabled());
    EXPECT_EQ(m->GetSteadyCount(), 0);
}

}  // namespace
