#pragma once
// The font cache of the text renderer: the raster glyph cache with its textures, the
// settings of the vector glyph shapes, the lock counter that keeps what a frame draws from
// in place while the renderer reports frames, and the size rules of raster glyphs.
#include <cstdint>
#include <unordered_set>

#include "movieplayer/glyph/GmvGlyphBatchPackage.h"
#include "movieplayer/glyph/GmvGlyphShapeCache.h"
#include "movieplayer/glyph/GmvGlyphTextureCache.h"
#include "movieplayer/glyph/GmvTextDisplayParams.h"
#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GMutex.h"
#include "movieplayer/text/GmvTextLineBuffer.h"

class GMemoryHeap;
class GmvDisplayContext;
class GmvLogSink;
class GmvTextLineBuffer;

class GmvFontCache : public GmvFontResourceHandler, public GRenderEventHandler {
public:
    static constexpr int32_t kNominalCount = 27;
    static constexpr int32_t kNominal[kNominalCount] = {0,  2,  4,  6,  8,  12, 16,  18,  22,  26,  32,  36,  40, 45,
                                                        50, 56, 64, 72, 80, 90, 108, 128, 147, 168, 194, 222, 256};

    explicit GmvFontCache(GMemoryHeap* heap = nullptr);
    ~GmvFontCache() override;
    GmvFontCache(const GmvFontCache&) = delete;
    GmvFontCache& operator=(const GmvFontCache&) = delete;

    // Fills a package with the raster glyphs of the visible lines of `lines` (line 0 placed
    // at `origin`, twips): `package` is reused when it is this cache's, else a new one is
    // made in `heap` (the cache's own when null). `rasterCount` is the number of glyphs the
    // line buffer marked for the raster cache. Null without memory.
    GmvGlyphBatchPackage* BuildPackage(GMemoryHeap* heap, GmvGlyphBatchPackage* package, GmvTextLineBuffer& lines,
                                       int32_t vOffset,
                                       GmvDisplayContext* context, const GPoint<float>& origin,
                                       GmvTextLineBuffer::BatchFrame* frame, const GmvTextDisplayParams& params,
                                       uint32_t rasterCount);
    // Whether the package can be drawn again at the height scale (0: steady, any scale): its
    // glyphs are all still in the cache under their keys.
    bool IsPackageValid(GmvGlyphBatchPackage* package, GmvDisplayContext* context, float heightScale);
    void DisplayPackage(GmvGlyphBatchPackage* package, GmvDisplayContext* context, const GMatrix2D& matrix,
                        const GmvColorTransform& cxform);
    // Frees a package, of this cache or of one that is gone: a package keeps the heap it was
    // made in alive until then.
    static void ReleasePackage(GmvGlyphBatchPackage* package);
    uint32_t GetPackageCount() const { return uint32_t(packages_.GetSize()); }
    const GmvGlyphPackageList& GetPackages() const { return packages_; }

    // The vector outline of a glyph from the vector shape cache, locked for the frame while
    // the renderer reports frames; null when the font has none.
    GmvGlyphOutline* GetGlyphShape(GmvFontResource* font, int glyph, uint32_t hintedSize, bool bold, bool italic,
                                   GmvLogSink* log = nullptr);

    // A font going: its glyphs leave the raster and vector caches and the packages that
    // drew from it are emptied.
    void OnFontResourceDestroyed(GmvFontResource* font);
    // The resource itself is going and walks its handlers: the registration goes with it.
    void OnDispose(GmvFontResource* resource) override { ForgetFont(resource, false); }

    // Drops everything made for another renderer and binds this one, registering for its
    // events when it sends them.
    void BindRenderer(GRenderBackend* renderer);
    GRenderBackend* GetRenderer() const { return renderer_; }

    // The nominal size for a pixel height: the first size not below height + (height + 3) / 4;
    // 255 from there on. Heights of 178 to 204 answer 256, which no raster key can hold.
    static int32_t GetNominalSize(int32_t pixelHeight);
    static bool FitsKeySize(int32_t size) { return size >= 0 && size <= 255; }

    // Glyph bounds in 1/1024 em. A blurred glyph is admitted whatever its height, as its
    // halo is what the raster cache draws; a size that a key cannot hold never is.
    bool GlyphFitsRasterCache(const GRect<float>& bounds, float fontSize, float heightScale, bool hasBlur,
                              bool exactSize, float ratio) const;

    // One glyph as the package builder sees it when it forms the glyph's raster key.
    struct KeyRequest {
        const GmvFontResource* Font = nullptr;
        uint16_t GlyphIndex = 0;
        int32_t RasterSize = 0;       // r: the exact or nominal pixel size
        float WantedSize = 1.0f;      // the glyph's size in pixels times the height scale
        float HeightScale = 1.0f;
        float GlyphHeight = 0.0f;     // em units of 1024
        bool HasUnitByte = false;     // the outline carries its own unit
        bool UsesBitmap = false;      // a ready-made bitmap stands in for the outline
        bool HasHandle = false;       // the glyph's font handle, when there is one:
        bool HandleNoGridFit = false;  // its flag 0x20
        bool HandleFauxBold = false;
        bool HandleFauxItalic = false;
    };
    struct RasterKey {
        GmvGlyphRasterKey Key;
        uint16_t SizeValue1 = 0;  // raster size x 16, shrunk when the glyph must fit a slot
        uint16_t SizeValue2 = 256;  // 256 x the shrink factor
    };
    // The key a glyph is rasterized under, with a blurred glyph scaled down to fit a slot and
    // its blur rounded to what the rasterizer's whole-pixel radius can do.
    RasterKey FormRasterKey(const KeyRequest& glyph, const GmvTextDisplayParams::Half& p) const;

    void SetTextureConfig(const GmvGlyphTextureCache::TextureConfig& config);
    void SetVectorSettings(int32_t capacity, float italicAngle, float boldRatio);
    void SetLockCount(int32_t count) {
        lockCounter_ = lockReload_ = count;
    }

    // A renderer event (the bound renderer calls it once registered): counts the lock period
    // down, clearing every lock when it runs out, and allows the capacity warning again;
    // event kind 1 from the bound renderer says that it goes, and everything made for it is
    // dropped with it.
    void OnRendererFrame(GRenderBackend* renderer, int eventKind);
    void OnRendererEvent(GRenderBackend* renderer, int event) override { OnRendererFrame(renderer, event); }
    // Prints the raster capacity warning when allowed since the last renderer event.
    void WarnRasterFull(GmvLogSink* log);
    bool HasRendererEvents() const { return rendererEvents_; }

    GmvGlyphTextureCache& GetRaster() { return raster_; }
    GMemoryHeap* GetHeap() const { return heap_; }
    GMutex& GetLock() { return lock_; }
    GmvGlyphShapeCache& GetShapes() { return shapes_; }
    int32_t GetVectorCapacity() const { return shapes_.GetCapacity(); }
    float GetFauxItalicAngle() const { return shapes_.GetItalicAngle(); }
    float GetFauxBoldRatio() const { return shapes_.GetBoldRatio(); }
    const GMatrix2D& GetItalicShear() const { return shapes_.GetItalicShear(); }
    int32_t GetLockCounter() const { return lockCounter_; }
    bool CanWarnRaster() const { return warnRaster_; }

    // Slot layout of the raster textures, from the texture config.
    int32_t MaxSlotHeight = 48;
    int32_t SlotPadding = 2;

private:
    GmvGlyphBatchPackage* NewPackage(GMemoryHeap* heap);
    void EmptyPackagesOf(const GmvFontResource* font);
    void ForgetFont(GmvFontResource* font, bool unregister);

    GMemoryHeap* heap_;
    GMutex lock_;
    GRenderBackend* renderer_ = nullptr;
    GmvGlyphPackageList packages_;
    std::unordered_set<GmvFontResource*> fonts_;
    GmvGlyphTextureCache raster_;
    GmvGlyphShapeCache shapes_;
    int32_t lockCounter_ = 1, lockReload_ = 1;
    bool rendererEvents_ = false;
    bool warnRaster_ = true;
};
