// The font cache manager's defaults and settings, the font cache's lock period and capacity
// warning, and the manager the loader installs.
#include <cmath>
#include <string>
#include <vector>

#include "movieplayer/glyph/GmvFontCacheManager.h"
#include "movieplayer/glyph/GmvGlyphBatchPackage.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/load/GmvLoaderCore.h"
#include "movieplayer/load/LoadTestSupport.h"
#include "movieplayer/render/GRendererD3DxImpl.h"
#include "movieplayer/render/RenderTestSupport.h"

namespace {

using FontCacheManager = kerneltest::KernelTest;

// Renderers on the recording device, which report their frames once attached.
struct RecordingRenderers {
    QelThreadLock lock;
    rendertest::TestDevice device;
    GRendererD3DxImpl* Make(bool attach = true) {
        GRendererD3DxImpl* r = GRendererD3DxImpl::Create(&lock);
        if (attach) {
            EXPECT_TRUE(r->SetDependentVideoMode(device.device, &device.params, 13, nullptr));
        }
        return r;
    }
};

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

// The cache on the renderer over the recording device, which reports its frames: bound to
// it, the cache registers for its events, and every finished display counts the lock period
// down and allows the capacity warning again.
TEST_F(FontCacheManager, LocksLastTheLockPeriodAndTheWarningComesOncePerEvent) {
    RecordingRenderers renderers;
    GRendererD3DxImpl* renderer = renderers.Make();
    GCountedRef<GmvFontCacheManager> m = GCountedRef<GmvFontCacheManager>::Adopt(new GmvFontCacheManager);
    m->SetLockCount(2);
    GmvFontCache* cache = m->GetFontCache();
    cache->BindRenderer(renderer);
    ASSERT_TRUE(cache->HasRendererEvents());
    GmvGlyphSlotQueue& slots = cache->GetRaster().GetSlots();
    GmvGlyphRasterKey k;
    k.GlyphIndex = 1;
    GmvGlyphRectNode* node = slots.Allocate(k, 10, 10);
    ASSERT_NE(node, nullptr);
    slots.Lock(node);
    renderer->FinishDisplay();
    EXPECT_TRUE(node->Slot->IsInUse());
    renderer->FinishDisplay();
    EXPECT_FALSE(node->Slot->IsInUse());
    EXPECT_EQ(cache->GetLockCounter(), 2);

    loadtest::RecordingLog log;
    for (int i = 0; i < 3; ++i) cache->WarnRasterFull(&log);
    EXPECT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].text, "Warning: Increase raster glyph cache capacity - TextureConfig.\n");
    renderer->FinishDisplay();
    cache->WarnRasterFull(&log);
    cache->WarnRasterFull(&log);
    EXPECT_EQ(log.messages.size(), 2u);

    // A device change is an event like a frame: the warning may come again.
    EXPECT_TRUE(renderer->DropVideoMode());
    cache->WarnRasterFull(&log);
    EXPECT_EQ(log.messages.size(), 3u);

    // Another renderer: the registration moves with the binding.
    GRendererD3DxImpl* other = renderers.Make();
    cache->BindRenderer(other);
    ASSERT_TRUE(cache->HasRendererEvents());
    renderer->FinishDisplay();
    cache->WarnRasterFull(&log);
    EXPECT_EQ(log.messages.size(), 3u) << "the old renderer's frames no longer reach the cache";
    other->FinishDisplay();
    cache->WarnRasterFull(&log);
    EXPECT_EQ(log.messages.size(), 4u);
    renderer->Release();

    // The bound renderer going: the cache forgets it and does not touch it again.
    other->Release();
    EXPECT_EQ(cache->GetRenderer(), nullptr);
    EXPECT_FALSE(cache->HasRendererEvents());
}

// A cache that goes before its renderer takes its registration with it.
TEST_F(FontCacheManager, AGoingCacheLeavesTheRenderersHandlers) {
    RecordingRenderers renderers;
    GRendererD3DxImpl* renderer = renderers.Make();
    {
        GCountedRef<GmvFontCacheManager> m = GCountedRef<GmvFontCacheManager>::Adopt(new GmvFontCacheManager);
        m->GetFontCache()->BindRenderer(renderer);
        ASSERT_TRUE(m->GetFontCache()->HasRendererEvents());
    }
    // Under the sanitizers a handler left behind would be a use after free here.
    renderer->FinishDisplay();
    renderer->Release();
}

// Without a mode the renderer answers no capabilities, so the cache does not register.
TEST_F(FontCacheManager, NoEventsWithoutARendererThatSendsThem) {
    RecordingRenderers renderers;
    GRendererD3DxImpl* renderer = renderers.Make(false);
    GCountedRef<GmvFontCacheManager> m = GCountedRef<GmvFontCacheManager>::Adopt(new GmvFontCacheManager);
    m->GetFontCache()->BindRenderer(renderer);
    EXPECT_FALSE(m->GetFontCache()->HasRendererEvents());
    m->GetFontCache()->BindRenderer(nullptr);
    renderer->Release();
}

// Packages made without a heap of their own live in the cache's heap, contents and all, and
// keep that heap alive when they outlive the manager that made it.
TEST_F(FontCacheManager, PackagesLiveInTheCachesHeapAndKeepItAlive) {
    GCountedRef<GmvFontCacheManager> m = GCountedRef<GmvFontCacheManager>::Adopt(new GmvFontCacheManager);
    GmvFontCache* cache = m->GetFontCache();
    GMemoryHeap* heap = m->GetHeap();
    GmvTextLineBuffer lines;
    GmvTextLineBuffer::BatchFrame frame;
    GmvGlyphBatchPackage* package =
        cache->BuildPackage(nullptr, nullptr, lines, 0, nullptr, GPoint<float>{0, 0}, &frame, {}, 0);
    ASSERT_NE(package, nullptr);
    EXPECT_TRUE(package->HasBatch);
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(package), heap);
    package->RangeOf(nullptr, 1).Quads.push_back(GmvTexturedQuad{});
    package->Items.emplace_back();
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(package->Items.data()), heap);
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(package->Ranges[0].Quads.data()), heap);
    EXPECT_EQ(cache->GetPackageCount(), 1u);
    // Built again: the same package.
    EXPECT_EQ(cache->BuildPackage(nullptr, package, lines, 0, nullptr, GPoint<float>{0, 0}, &frame, {}, 0), package);
    EXPECT_EQ(cache->GetPackageCount(), 1u);

    // A heap given by the caller holds the package instead.
    GMemoryHeap* own = GMemoryHeap::GetGlobalHeap()->CreateChildHeap("packages", GMemoryHeap::HeapDesc{});
    ASSERT_NE(own, nullptr);
    GmvGlyphBatchPackage* elsewhere =
        cache->BuildPackage(own, nullptr, lines, 0, nullptr, GPoint<float>{0, 0}, &frame, {}, 0);
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(elsewhere), own);
    EXPECT_EQ(cache->GetPackageCount(), 2u);
    GmvFontCache::ReleasePackage(elsewhere);
    EXPECT_EQ(cache->GetPackageCount(), 1u);
    own->Release();

    // The manager goes first: the package loses its owner, and its heap stays until it goes.
    m.Clear();
    EXPECT_EQ(package->Owner, nullptr);
    ASSERT_EQ(GMemoryHeap::GetOwnerHeap(package), heap);
    EXPECT_STREQ(heap->GetName(), "_Font_Cache");
    package->Items.resize(300);
    auto fontCacheHeaps = [] {
        int n = 0;
        for (GMemoryHeap* h = GMemoryHeap::GetGlobalHeap()->GetFirstChild(); h; h = h->GetNextSibling())
            n += std::string(h->GetName()) == "_Font_Cache" ? 1 : 0;
        return n;
    };
    EXPECT_EQ(fontCacheHeaps(), 1);
    GmvFontCache::ReleasePackage(package);
    EXPECT_EQ(fontCacheHeaps(), 0) << "the font cache heap is gone with it";
}

// The package list takes its links 127 at a time and reuses those of packages that left.
TEST_F(FontCacheManager, PackageLinksComeInBlocksOf127) {
    GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap()->CreateChildHeap("links", GMemoryHeap::HeapDesc{});
    ASSERT_NE(heap, nullptr);
    const size_t used = heap->GetUsedSpace();
    {
        GmvGlyphPackageList list(heap);
        std::vector<GmvGlyphBatchPackage> packages(GmvGlyphPackageList::kLinksPerBlock + 1);
        EXPECT_EQ(heap->GetUsedSpace(), used);
        for (size_t i = 0; i < GmvGlyphPackageList::kLinksPerBlock; ++i) ASSERT_TRUE(list.Add(&packages[i]));
        EXPECT_EQ(list.GetBlockCount(), 1u);
        EXPECT_GT(heap->GetUsedSpace(), used);
        ASSERT_TRUE(list.Add(&packages.back()));
        EXPECT_EQ(list.GetBlockCount(), 2u);
        EXPECT_EQ(list.GetSize(), GmvGlyphPackageList::kLinksPerBlock + 1);

        // Out of the middle and back: the freed link serves again, and the order is kept.
        list.Remove(&packages[5]);
        list.Remove(&packages[5]);  // no longer listed: nothing happens
        EXPECT_EQ(packages[5].Link, nullptr);
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(list.Add(&packages[5]));
            list.Remove(&packages[5]);
        }
        ASSERT_TRUE(list.Add(&packages[5]));
        EXPECT_EQ(list.GetBlockCount(), 2u);
        std::vector<GmvGlyphBatchPackage*> order;
        list.ForEach([&](GmvGlyphBatchPackage* p) { order.push_back(p); });
        ASSERT_EQ(order.size(), packages.size());
        EXPECT_EQ(order.front(), &packages[0]);
        EXPECT_EQ(order[4], &packages[4]);
        EXPECT_EQ(order[5], &packages[6]);
        EXPECT_EQ(order.back(), &packages[5]);
    }
    EXPECT_EQ(heap->GetUsedSpace(), used) << "the blocks go with the list";
    heap->Release();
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
