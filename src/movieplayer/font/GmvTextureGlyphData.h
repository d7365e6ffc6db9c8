#pragma once
// Glyphs a movie ships already rendered: for each glyph of a font, a rectangle and an origin
// in a texture image; and the texture images by resource id. The font-texture tag fills it
// and sets it on the font; the raster glyph cache draws from it instead of rasterizing.
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/kernel/GmvHashStorage.h"
#include "movieplayer/load/GmvResourceHandle.h"

class GmvMovieBinding;

// One prerendered glyph: the image (a resource, or a binding index resolved on use), the
// rectangle and the origin in texture coordinates.
struct GmvTextureGlyph {
    GmvResourceHandle Image;
    GRect<float> UvBounds;
    float UvOriginX = 0;
    float UvOriginY = 0;
};

class GmvTextureGlyphData : public GRefCountImpl {
public:
    GmvTextureGlyphData() = default;
    // Sized to the font's glyphs, every one empty.
    explicit GmvTextureGlyphData(uint32_t glyphCount);
    ~GmvTextureGlyphData() override;

    // The glyph's record; the one shared empty record at or past the end.
    const GmvTextureGlyph& GetTextureGlyph(uint32_t glyphIndex) const;
    static const GmvTextureGlyph& EmptyGlyph();
    // The slot takes a copy of `glyph`; slots up to it are made empty first. False when the
    // array cannot grow.
    bool AddTextureGlyph(uint32_t glyphIndex, const GmvTextureGlyph& glyph);
    size_t GetTextureGlyphCount() const { return glyphs_.GetSize(); }

    // The image of a texture id (a second one for the same id replaces the first).
    bool AddTexture(uint32_t resourceId, const GmvResourceHandle& image);
    bool AddTexture(uint32_t resourceId, GmvResource* image) { return AddTexture(resourceId, GmvResourceHandle(image)); }
    // Null when the id has no texture.
    const GmvResourceHandle* GetTexture(uint32_t resourceId) const;
    size_t GetTextureCount() const { return textures_.Size(); }

    // The glyph's image: the held resource, or the binding's resource at its index.
    static GCountedRef<GmvResource> ResolveGlyphImage(const GmvTextureGlyph& glyph, GmvMovieBinding* binding);

    // What the text renderer scales a prerendered glyph by: 1536 over the glyph size the
    // textures were made at; 0 when that size is 0 (a broken tag), so that nothing is drawn
    // instead of dividing by it.
    float GetGlyphScale() const { return NominalSize ? 1536.0f / float(NominalSize) : 0.0f; }

    // What the textures were made with: the glyph size in pixels, the padding around each
    // glyph and the texture's size.
    uint32_t NominalSize = 48;
    uint32_t PadPixels = 3;
    uint32_t TextureWidth = 1024;
    uint32_t TextureHeight = 1024;

private:
    struct TextureEntry {
        uint32_t Id;
        GmvResourceHandle Image;
    };
    struct TextureHash {
        uint32_t operator()(const TextureEntry& e) const { return Hash(e.Id); }
        uint32_t operator()(uint32_t id) const { return Hash(id); }
        static uint32_t Hash(uint32_t id);
    };
    struct TextureMatch {
        bool operator()(const TextureEntry& e, uint32_t id) const { return e.Id == id; }
    };

    GmvArrayStorage<GmvTextureGlyph> glyphs_;
    GmvHashStorage<TextureEntry, TextureHash, TextureMatch> textures_;
};
