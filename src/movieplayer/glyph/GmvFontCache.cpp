/*
 * Holds the size rules and renderer bookkeeping of the font cache. A table built at start-up turns
 * a pixel height into a nominal raster size. GlyphFitsRasterCache and FormRasterKey decide whether
 * a glyph goes into a texture slot and under which key. Both measure against the slot height and
 * padding that SetTextureConfig copies under the cache's mutex.
 */
#include "movieplayer/glyph/GmvFontCache.h"

#include <algorithm>
#include <cmath>

#include "movieplayer/load/GmvLogSink.h"

namespace {
// For each height from 0 to 255, this holds the index of the first nominal size not below it. The
// last nominal size, 256, ends every search.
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
    // The height grows by a quarter, rounded up, before the lookup. 20 becomes 20 + 23 / 4 = 25,
    // which is answered by 26; 10 becomes 13, which is answered by 16.
    const int32_t grown = h + (h + 3) / 4;
    return grown > 255 ? 255 : kNominal[kIndex.index[grown]];
}

bool GmvFontCache::GlyphFitsRasterCache(const GRect<float>& bounds, float fontSize, float heightScale,
                                        bool hasBlur, bool exactSize, float ratio) const {
    const float scaled = fontSize * heightScale + 0.5f;
    // The range test is written negated so that a NaN size is rejected as well.
    if (!(scaled >= 0.0f && scaled < 4096.0f)) return false;
    int32_t size = int32_t(scaled);
    if (!exactSize) size = GetNominalSize(size);
    if (!FitsKeySize(size)) return false;
    if (hasBlur) return true;
    // Bounds are in 1/1024 em. At size 24, a top of -800 and a bottom of 200 give rows -19 to 5, a
    // height of 25. That is compared with 48 - 2 * 2 = 44 times the ratio under the default slot
    // layout.
    const double top = std::floor(double(bounds.top) * size / 1024.0);
    const double bottom = std::ceil(double(bounds.bottom) * size / 1024.0);
    if (!std::isfinite(top) || !std::isfinite(bottom)) return false;
    const double height = std::trunc(bottom - top) + 1.0;
    return height < double(MaxSlotHeight - 2 * SlotPadding) * double(ratio);
}

GmvFontCache::GmvFontCache(GMemoryHeap* heap) : heap_(heap), packages_(heap) {}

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

void GmvFontCache::OnRendererFrame(GRenderBackend* renderer, int eventKind) {
    GMutex::Locker hold(&lock_);
    // Locks taken in a frame last for the reload count of renderer events. Without event
    // registration, nothing is unlocked here.
    if (rendererEvents_ && --lockCounter_ <= 0) {
        lockCounter_ = lockReload_;
        raster_.GetSlots().UnlockAll();
        shapes_.UnlockAll();
    }
    warnRaster_ = true;
    shapes_.AllowWarning();
    if (eventKind == 1 && renderer && renderer == renderer_) BindRenderer(nullptr);
}

void GmvFontCache::WarnRasterFull(GmvLogSink* log) {
    if (!warnRaster_) return;
    warnRaster_ = false;
    if (log) log->LogWarning("Warning: Increase raster glyph cache capacity - TextureConfig.\n");
}

GmvFontCache::RasterKey GmvFontCache::FormRasterKey(const KeyRequest& g, const GmvTextDisplayParams::Half& p) const {
    RasterKey out;
    GmvGlyphRasterKey& k = out.Key;
    k.Font = g.Font;
    k.GlyphIndex = g.GlyphIndex;
    const int32_t r = std::clamp(g.RasterSize, 0, 255);
    k.PixelSize = uint8_t(r);
    k.KeyFlags = p.Flags;
    k.Strength = p.Strength;
    float size1 = float(r * 16), size2 = 256.0f;
    const float wanted = g.WantedSize > 0.0f ? g.WantedSize : 1.0f;
    // A raster size above the wanted size widens the blur by the same ratio: r = 32 for a wanted
    // 25.6 gives 1.25. The blur is given in sixteenths of a pixel.
    const float l = std::max(float(r) / wanted, 1.0f);
    float bx = float(p.BlurX) / 16.0f * g.HeightScale * l;
    float by = float(p.BlurY) / 16.0f * g.HeightScale * l;
    // A glyph and its blur on both sides that need more than this height are scaled down, and they
    // lose grid fitting. With slot 48 and padding 2 this is 42. A 40-pixel glyph with a blur of 4
    // needs 48, so s = 0.875, size1 goes from 640 to 560, size2 becomes 224 and the blur becomes
    // 3.5.
    const float available = float(MaxSlotHeight - 2 * SlotPadding - 2);
    const float needed = g.GlyphHeight * float(r) / 1024.0f + 2.0f * by;
    if (needed > available && needed > 0.0f) {
        const float s = std::max(available, 0.0f) / needed;
        size1 = std::trunc(size1 * s);
        size2 = std::trunc(s * 256.0f + 0.5f);
        k.KeyFlags &= uint8_t(~GmvGlyphRasterKey::GridFit);
        bx *= s;
        by *= s;
    }
    bx = std::clamp(bx, 0.0f, 15.75f);
    by = std::clamp(by, 0.0f, 15.75f);
    k.BlurX = uint8_t(bx * 16.0f + 0.5f);
    k.BlurY = uint8_t(by * 16.0f + 0.5f);
    // Without exact size or Gaussian blur, the blur uses a whole-pixel radius q, and a blur above
    // q shrinks the sizes by q / by. For by = 2.4, 38 is stored, q is 2, and the sizes scale by 2
    // / 2.4.
    if (!(k.KeyFlags & (GmvGlyphRasterKey::ExactSize | GmvGlyphRasterKey::GaussianBlur))) {
        int32_t q = int32_t(float(k.BlurY) / 16.0f + 0.5f);
        if (q == 0 && k.BlurY != 0) q = 1;
        if (by > float(q) && q > 0) {
            size1 = std::trunc(size1 * float(q) / by);
            size2 = std::trunc(size2 * float(q) / by);
        }
    }
    const float pixelHeight = g.GlyphHeight * float(r) / 1024.0f;
    if ((k.KeyFlags & GmvGlyphRasterKey::ExactSize) && !(p.Options & 1) && !g.HasUnitByte && !g.UsesBitmap &&
        p.BlurX == 0 && float(MaxSlotHeight - 2 * SlotPadding) > 3.0f * pixelHeight)
        k.KeyFlags |= GmvGlyphRasterKey::Smooth;
    // Faux bold and italic come only from the glyph's font handle, never from the flags of the
    // display parameters.
    k.KeyFlags &= uint8_t(~(GmvGlyphRasterKey::FauxBold | GmvGlyphRasterKey::FauxItalic));
    if (g.HasHandle) {
        if (g.HandleNoGridFit) k.KeyFlags &= uint8_t(~GmvGlyphRasterKey::GridFit);
        if (g.HandleFauxBold) k.KeyFlags |= GmvGlyphRasterKey::FauxBold;
        if (g.HandleFauxItalic) k.KeyFlags |= GmvGlyphRasterKey::FauxItalic;
    }
    out.SizeValue1 = uint16_t(std::clamp(size1, 0.0f, 65535.0f));
    out.SizeValue2 = uint16_t(std::clamp(size2, 0.0f, 65535.0f));
    return out;
}
