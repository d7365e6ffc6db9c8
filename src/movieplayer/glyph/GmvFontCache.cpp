#include "movieplayer/glyph/GmvFontCache.h"

#include <cmath>

#include "movieplayer/load/GmvLogSink.h"

namespace {
struct NominalIndex {
    uint8_t index[256];
    NominalIndex() {
        int32_t k = 0;
        for (int32_t h = 0; h < 256; ++h) {
            while (GmvFontCache::kNominal[k] < h) ++k;
            index[h] = uint8_t(k);
        }
    }
};
const NominalIndex kIndex;
}  // namespace

int32_t GmvFontCache::GetNominalSize(int32_t h) {
    if (h < 0) h = 0;
    if (h > 1024) return 255;
    const int32_t grown = h + (h + 3) / 4;
    return grown > 255 ? 255 : kNominal[kIndex.index[grown]];
}

bool GmvFontCache::GlyphFitsRasterCache(const GRect<float>& bounds, float fontSize, float heightScale,
                                        bool hasBlur, bool exactSize, float ratio) const {
    const float scaled = fontSize * heightScale + 0.5f;
    if (!(scaled >= 0.0f && scaled < 4096.0f)) return false;
    int32_t size = int32_t(scaled);
    if (!exactSize) size = GetNominalSize(size);
    if (!FitsKeySize(size)) return false;
    if (hasBlur) return true;
    const double top = std::floor(double(bounds.top) * size / 1024.0);
    const double bottom = std::ceil(double(bounds.bottom) * size / 1024.0);
    if (!std::isfinite(top) || !std::isfinite(bottom)) return false;
    const double height = std::trunc(bottom - top) + 1.0;
    return height < double(MaxSlotHeight - 2 * SlotPadding) * double(ratio);
}

GmvFontCache::GmvFontCache(GMemoryHeap* heap) : heap_(heap) {}

void GmvFontCache::SetTextureConfig(const GmvGlyphTextureCache::TextureConfig& config) {
    GMutex::Locker hold(&lock_);
    raster_.SetTextureConfig(config);
    MaxSlotHeight = config.MaxSlotHeight;
    SlotPadding = config.SlotPadding;
}

void GmvFontCache::SetVectorSettings(int32_t capacity, float italicAngle, float boldRatio) {
    GMutex::Locker hold(&lock_);
    shapes_.SetCapacity(capacity);
    shapes_.SetStyleSettings(italicAngle, boldRatio);
}

void GmvFontCache::OnRendererFrame() {
    GMutex::Locker hold(&lock_);
    if (rendererEvents_ && --lockCounter_ <= 0) {
        lockCounter_ = lockReload_;
        raster_.GetSlots().UnlockAll();
        shapes_.UnlockAll();
    }
    warnRaster_ = true;
    shapes_.AllowWarning();
}

void GmvFontCache::WarnRasterFull(GmvLogSink* log) {
    if (!warnRaster_) return;
    warnRaster_ = false;
    if (log) log->LogWarning("Warning: Increase raster glyph cache capacity - TextureConfig.\n");
}
