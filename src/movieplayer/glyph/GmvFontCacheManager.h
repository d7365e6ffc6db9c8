#pragma once
// State 18: the settings of text drawing from glyph caches and the font cache they apply
// to. The loader installs one with the defaults; the application sets the raster scale and
// the steady count it wants.
#include <cstdint>

#include "movieplayer/glyph/GmvFontCache.h"
#include "movieplayer/load/GmvStateRefBase.h"

class GMemoryHeap;

class GmvFontCacheManager : public GmvStateRefBase {
public:
    using TextureConfig = GmvGlyphTextureCache::TextureConfig;

    explicit GmvFontCacheManager(bool enableRaster = true, bool threadSafeHeap = false);
    ~GmvFontCacheManager() override;

    void SetTextureConfig(const TextureConfig& config);
    const TextureConfig& GetTextureConfig() const { return config_; }

    bool IsRasterEnabled() const { return rasterEnabled_; }
    void SetMaxRasterScale(float scale) { maxRasterScale_ = scale; }
    float GetMaxRasterScale() const { return maxRasterScale_; }
    // Until the application sets it the steady state is off.
    void SetSteadyCount(int32_t frames) { steadyCount_ = frames; }
    int32_t GetSteadyCount() const { return steadyCount_; }
    void SetMaxVectorCacheSize(int32_t n);
    int32_t GetMaxVectorCacheSize() const { return maxVectorCacheSize_; }
    void SetFauxItalicAngle(float a);
    float GetFauxItalicAngle() const { return fauxItalicAngle_; }
    void SetFauxBoldRatio(float r);
    float GetFauxBoldRatio() const { return fauxBoldRatio_; }
    void SetLockCount(int32_t n);
    int32_t GetLockCount() const { return lockCount_; }

    GmvFontCache* GetFontCache() const { return cache_; }
    GMemoryHeap* GetHeap() const { return heap_; }

private:
    void ApplyVectorSettings();

    TextureConfig config_;
    bool rasterEnabled_;
    float maxRasterScale_ = 1.0f;
    int32_t steadyCount_ = 0;
    int32_t maxVectorCacheSize_ = 512;
    float fauxItalicAngle_ = 0.28f;
    float fauxBoldRatio_ = 0.055f;
    int32_t lockCount_ = 1;
    GMemoryHeap* heap_ = nullptr;
    GmvFontCache* cache_ = nullptr;
};
