#pragma once
// Packs a movie's glyphs into alpha texture pages once, at a nominal size: one record per
// glyph, one packed copy shared by glyphs of identical shape, pages filled by the rectangle
// packer, each glyph rasterized into its page image.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "movieplayer/glyph/GmvRasterizer.h"
#include "movieplayer/glyph/GmvRectPacker.h"
#include "movieplayer/kernel/GMatrix2D.h"

class GImage;
class GmvFont;
class GmvShape;

struct GmvGlyphPackConfig {
    int32_t NominalGlyphSize = 48;  // pixels per glyph em
    int32_t PadPixels = 3;
    int32_t PageWidth = 1024;
    int32_t PageHeight = 1024;
    bool SeparateFontPages = false;
    int32_t MaxGlyphsPerFont = 0;  // fonts with more glyphs are not packed; 0: no limit
};

struct GmvPackedGlyph {
    GmvFont* Font;
    int32_t GlyphIndex;
    int32_t SharedIndex;  // the record whose packed copy this one uses, -1 its own
    int32_t Page;         // -1 until placed
    float X1, Y1, X2, Y2;  // pixels
    float Dx, Dy;          // the glyph origin against its packed position
};

class GmvGlyphPacker {
public:
    explicit GmvGlyphPacker(const GmvGlyphPackConfig& config = GmvGlyphPackConfig{});
    ~GmvGlyphPacker();
    GmvGlyphPacker(const GmvGlyphPacker&) = delete;
    GmvGlyphPacker& operator=(const GmvGlyphPacker&) = delete;

    const GmvGlyphPackConfig& GetConfig() const { return config_; }
    // Two thirds of the nominal size: above it text is drawn from outlines.
    float NominalSizeTwoThirds() const { return float(config_.NominalGlyphSize) * 2.0f / 3.0f; }

    // Adds the records of one font's glyphs (the font's shapes, counted by the font); false
    // when the font has more glyphs than the configuration packs.
    bool AddFont(GmvFont* font);
    // One glyph's record, bounds in the font's glyph units.
    // An empty box adds nothing.
    void AddGlyph(GmvFont* font, int32_t glyphIndex, const GmvShape* shape, const GRect<float>& bounds);

    int32_t PackRange(uint32_t first, uint32_t end, int32_t pageBase);
    int32_t PackRecords();
    // The page images, one per page, each the smallest power-of-two size its glyphs need when
    // half the page size suffices, else the page size; zeroed and rasterized.
    std::vector<GImage*> MakePageImages(int32_t pageCount);
    // The texture side for a need (in pixels) against a page side.
    static int32_t TextureSide(int32_t need, int32_t pageSide);
    void RasterizeGlyph(GImage* image, const GmvPackedGlyph& record);

    std::vector<GmvPackedGlyph>& GetRecords() { return records_; }
    const GmvPackedGlyph& Owner(const GmvPackedGlyph& r) const {
        return r.SharedIndex >= 0 ? records_[size_t(r.SharedIndex)] : r;
    }

private:
    struct ShapeEntry {
        const GmvFont* Font;
        const GmvShape* Shape;
        int32_t Record;
    };

    GmvGlyphPackConfig config_;
    std::vector<GmvPackedGlyph> records_;
    std::unordered_multimap<uint64_t, ShapeEntry> shapes_;
    GmvRectPacker packer_;
    GmvRasterizer rasterizer_;
};
