#pragma once
// What a line buffer draws its raster glyphs from, frame after frame: one textured quad per
// glyph, grouped by texture and layer (the filtered copy first, then the glyphs), and per
// glyph the key and cache node it was placed from so that the package can be confirmed
// without being rebuilt. The font cache that made it owns it.
#include <cstdint>
#include <vector>

#include "movieplayer/glyph/GmvGlyphRasterKey.h"
#include "movieplayer/render/GRenderBackend.h"

class GImageTextureHolder;
class GmvFontCache;
struct GmvGlyphRectNode;

struct GmvGlyphBatchPackage {
    struct Item {
        GmvGlyphRasterKey Key;
        GmvGlyphRectNode* Node = nullptr;  // none for a prerendered glyph
        uint16_t Size1 = 0;                // after the build: the glyph's font size in whole pixels
        uint16_t Size2 = 256;
        GRenderTexture* Texture = nullptr;
        uint16_t ImageWidth = 0, ImageHeight = 0;
        // The image of a prerendered glyph, whose texture the item must still find there.
        GImageTextureHolder* Holder = nullptr;
    };
    struct Range {
        GRenderTexture* Texture = nullptr;
        uint8_t Layer = 0;
        std::vector<GmvTexturedQuad> Quads;
    };

    GmvFontCache* Owner = nullptr;
    bool HasBatch = false;
    bool HasVectorGlyphs = false;  // some glyph has no texture and is drawn as an outline
    bool Incomplete = false;       // some glyph found no room in the raster cache
    std::vector<Item> Items;
    std::vector<Range> Ranges;
    std::vector<const GmvFontResource*> Fonts;

    void Empty() {
        HasBatch = HasVectorGlyphs = Incomplete = false;
        Items.clear();
        Ranges.clear();
        Fonts.clear();
    }
    bool RefersTo(const GmvFontResource* font) const {
        for (const GmvFontResource* f : Fonts)
            if (f == font) return true;
        return false;
    }
    // The range of quads of that texture and layer, made when missing.
    Range& RangeOf(GRenderTexture* texture, uint8_t layer) {
        for (Range& r : Ranges)
            if (r.Texture == texture && r.Layer == layer) return r;
        Ranges.push_back(Range{texture, layer, {}});
        return Ranges.back();
    }
    uint32_t GetQuadCount() const {
        uint32_t n = 0;
        for (const Range& r : Ranges) n += uint32_t(r.Quads.size());
        return n;
    }
};
