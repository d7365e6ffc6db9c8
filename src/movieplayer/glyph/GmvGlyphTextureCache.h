#pragma once
// The raster half of the font cache: alpha textures that rasterized glyphs are packed into,
// the slot queue that finds them room, and the update image through which new glyph bitmaps
// reach the textures, one rectangle-update call per texture and flush. Textures are made on
// the first flush that needs them; a texture whose contents are lost gives its slots back.
#include <cstdint>
#include <vector>

#include "movieplayer/glyph/GGlyphFitter.h"
#include "movieplayer/glyph/GmvGlyphFilter.h"
#include "movieplayer/glyph/GmvGlyphSlotQueue.h"
#include "movieplayer/glyph/GmvRasterizer.h"
#include "movieplayer/image/GImage.h"
#include "movieplayer/render/GRenderBackend.h"

class GmvFlattenedShape;
struct GmvGlyphRaster;

class GmvGlyphTextureCache {
public:
    static constexpr int32_t kMaxTextures = 32;

    // The layout of the glyph textures as the font cache manager configures it.
    struct TextureConfig {
        int32_t TextureWidth = 1024;
        int32_t TextureHeight = 1024;
        int32_t MaxNumTextures = 1;
        int32_t MaxSlotHeight = 48;
        int32_t SlotPadding = 2;
        int32_t TexUpdWidth = 256;
        int32_t TexUpdHeight = 512;
    };

    // What the rasterizer needs of the glyph besides its key.
    struct GlyphSource {
        const GmvFlattenedShape* Outline = nullptr;  // in units of a 1024-unit em, y down
        const GmvGlyphRaster* Bitmap = nullptr;      // a ready-made bitmap, copied unfiltered
        int32_t Size16 = 0;                          // raster size in 1/16 pixel
        // The font's capital and lower-case heights in em units; grid fitting needs both.
        int32_t CapitalHeight = 0;
        int32_t LowerCaseHeight = 0;
        bool FontAllowsFitting = false;
    };

    GmvGlyphTextureCache();
    ~GmvGlyphTextureCache();
    GmvGlyphTextureCache(const GmvGlyphTextureCache&) = delete;
    GmvGlyphTextureCache& operator=(const GmvGlyphTextureCache&) = delete;

    void SetTextureConfig(const TextureConfig& config);
    void Clear();

    // A cached glyph (moved to the most recently used end), or null.
    GmvGlyphRectNode* Find(const GmvGlyphRasterKey& key);
    // Rasterizes, filters and places a glyph the cache misses; null when it has no outline or
    // bitmap, finds no room, or the update image stays full.
    GmvGlyphRectNode* RasterizeGlyph(GRenderBackend* renderer, const GmvGlyphRasterKey& key, const GlyphSource& src);
    void FlushUpdates(GRenderBackend* renderer);

    int32_t GetTextureWidth() const { return texWidth_; }
    int32_t GetTextureHeight() const { return texHeight_; }
    int32_t GetTextureCount() const { return texCount_; }
    GRenderTexture* GetTexture(int32_t index) const;
    const GImage* GetUpdateImage() const { return updateImage_; }
    uint32_t GetPendingUpdateCount() const { return uint32_t(pending_.size()); }
    // Where a pending glyph lies in the update image and goes in its texture.
    const GTextureUpdateRect& GetPendingUpdate(uint32_t i) const { return pending_[i].Rect; }
    GmvGlyphSlotQueue& GetSlots() { return slots_; }
    const TextureConfig& GetConfig() const { return config_; }

    // Whole-pixel blur radius of a key's blur byte; a non-zero blur never rounds to none.
    static int32_t BlurRadius(uint8_t sixteenths) { return GmvGlyphFilter::BlurRadius(sixteenths); }

private:
    struct PendingUpdate {
        int32_t Texture;
        GTextureUpdateRect Rect;
    };
    class TextureSlot : public GTextureListener {
    public:
        void OnTextureEvent(GRenderBackend* renderer, int event) override;
        bool ReloadTexture(GRenderBackend* renderer) override;
        GmvGlyphTextureCache* Owner = nullptr;
        int32_t Index = 0;
        GRenderTexture* Texture = nullptr;
    };

    bool EnsureTexture(GRenderBackend* renderer, int32_t index);
    void ReleaseTexture(int32_t index);
    void OnTextureLost(int32_t index, bool destroyed);
    bool PlaceInUpdateImage(GRenderBackend* renderer, uint32_t w, uint32_t h, uint32_t* x, uint32_t* y);
    bool AddOutline(const GmvGlyphRasterKey& key, const GlyphSource& src, int32_t f);

    TextureConfig config_;
    int32_t texWidth_ = 0, texHeight_ = 0, texCount_ = 0;
    TextureSlot textures_[kMaxTextures];
    GImage* updateImage_ = nullptr;
    GmvGlyphShelfPacker shelf_;
    std::vector<PendingUpdate> pending_;
    GmvGlyphSlotQueue slots_;
    GmvRasterizer rasterizer_;
    GGlyphFitter fitter_;
    GmvGlyphFilter::Tables smoothing_;
    std::vector<uint8_t> knockOut_;
    std::vector<uint8_t> scratch_;
};
