/*
 * Owns the font cache and the settings applied to it. The constructor makes a child heap of the
 * global heap, places the cache in it, and pushes in the default texture, vector and lock
 * settings. Each setter here stores its value and forwards it to the cache at once.
 */
#include "movieplayer/glyph/GmvFontCacheManager.h"

#include <new>

#include "movieplayer/kernel/GMemoryHeap.h"

GmvFontCacheManager::GmvFontCacheManager(bool enableRaster, bool threadSafeHeap)
    : GmvStateRefBase(State_FontCache), rasterEnabled_(enableRaster) {
    GMemoryHeap::HeapDesc desc;
    desc.OptionBits = threadSafeHeap ? uint32_t(GMemoryHeap::HeapOpt_ApartFromTotals) : 0u;
    desc.BlockAlign = 16;
    desc.GrowStep = 8192;
    desc.ReserveSize = 8192;
    desc.LargeBlockSize = GMemoryHeap::kNoLargeBlocks;
    desc.SoftLimit = 0;
    desc.HeapTag = 6;
    desc.ArenaIndex = 0;
    // With no global heap, or when the child heap or its block cannot be had, the cache is made
    // with ordinary new and no heap.
    if (GMemoryHeap* global = GMemoryHeap::GetGlobalHeap()) heap_ = global->CreateChildHeap("_Font_Cache", desc);
    void* mem = heap_ ? heap_->Alloc(sizeof(GmvFontCache)) : nullptr;
    cache_ = mem ? new (mem) GmvFontCache(heap_) : new GmvFontCache(nullptr);
    SetTextureConfig(config_);
    ApplyVectorSettings();
    cache_->SetLockCount(lockCount_);
}

GmvFontCacheManager::~GmvFontCacheManager() {
    if (heap_) {
        cache_->~GmvFontCache();
        GMemoryHeap::FreeBlock(cache_);
        heap_->Release();
    } else {
        delete cache_;
    }
}

void GmvFontCacheManager::SetTextureConfig(const TextureConfig& config) {
    config_ = config;
    cache_->SetTextureConfig(config);
}

void GmvFontCacheManager::ApplyVectorSettings() {
    // The cache takes the three vector settings together, so changing one resends the two stored
    // others.
    cache_->SetVectorSettings(maxVectorCacheSize_, fauxItalicAngle_, fauxBoldRatio_);
}

void GmvFontCacheManager::SetMaxVectorCacheSize(int32_t n) {
    maxVectorCacheSize_ = n;
    ApplyVectorSettings();
}

void GmvFontCacheManager::SetFauxItalicAngle(float a) {
    fauxItalicAngle_ = a;
    ApplyVectorSettings();
}

void GmvFontCacheManager::SetFauxBoldRatio(float r) {
    fauxBoldRatio_ = r;
    ApplyVectorSettings();
}

void GmvFontCacheManager::SetLockCount(int32_t n) {
    lockCount_ = n;
    cache_->SetLockCount(n);
}
