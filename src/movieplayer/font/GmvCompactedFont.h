#pragma once
// A font whose outlines, advances and kerning live in one compact block (the tag
// DefineCompactedFont, or DefineFont2 and DefineFont3 compacted while the movie loads);
// glyph shapes are built from the block when asked for. Values in the block are in units of
// the font's nominal size and come out in font units (x 1024 / nominal size).
//
// The block is outside input: every offset and count it gives is checked against it. A
// glyph whose outline lies outside answers as the missing glyph; a block whose tables do
// not fit, or whose nominal size is 0, has no glyphs.
#include <cstdint>

#include "movieplayer/font/GmvCompactFontCodes.h"
#include "movieplayer/font/GmvFont.h"
#include "movieplayer/load/GmvStateRefBase.h"

class GmvLoadRun;

// What the loader compacts DefineFont2 and DefineFont3 with (state type 28): the nominal
// size of the block and whether repeated contours and glyphs are stored once.
class GmvFontCompactorParams : public GmvStateRefBase {
public:
    explicit GmvFontCompactorParams(uint32_t nominalSize = 256, bool mergeContours = true)
        : GmvStateRefBase(State_FontCompactorParams), NominalSize(nominalSize), MergeContours(mergeContours) {}
    ~GmvFontCompactorParams() override;
    uint32_t NominalSize;
    bool MergeContours;
};

class GmvCompactedFont : public GmvFont {
public:
    GmvCompactedFont() = default;
    ~GmvCompactedFont() override;

    // DefineCompactedFont after the font id: the rest of the tag is the block.
    bool ReadCompactedFont(GmvLoadRun* run);
    // The block a compactor wrote (taken over); the metrics and flags stay as the reader set
    // them. False when the header does not decode.
    bool SetBlock(GmvCompactBytes* block);
    // Decodes the header of the block; false when the block is too short for one.
    bool DecodeHeader();
    void SetMetrics(float ascent, float descent, float leading) {
        ascent_ = ascent;
        descent_ = descent;
        leading_ = leading;
    }

    GRefCountImpl* GetTextureGlyphData() const override { return textureGlyphs_; }
    void SetTextureGlyphData(GRefCountImpl* data) override;
    int GetGlyphIndex(uint32_t code) override;
    GmvShape* GetGlyphShape(int glyphIndex, uint32_t pixelSize) override;
    float GetAdvance(int glyphIndex) override;
    float GetKerningAdjustment(uint32_t firstCode, uint32_t secondCode) override;
    float GetGlyphWidth(int glyphIndex) override;
    float GetGlyphHeight(int glyphIndex) override;
    GRect<float> GetGlyphBounds(int glyphIndex) override;
    int GetCharCode(int glyphIndex) override;
    uint32_t GetGlyphShapeCount() const override { return glyphCount_; }
    const char* GetName() const override { return name_.ToCStr(); }
    bool HasGlyphs() const override { return glyphCount_ != 0; }
    // The block holds the outlines of its glyphs.
    bool HasGlyphShapes() const override { return glyphCount_ != 0 && !(GetFontFlags() & Font_NoShapes); }
    void GetCharRanges(GString* out) override;

    uint32_t GetNominalSize() const { return nominal_; }
    const GmvCompactBytes& GetBlock() const { return bytes_; }
    // The glyph-table record of a 16-bit character code (records of 8 bytes sorted by code,
    // searched by halves); -1 when absent.
    int FindCode(uint32_t code) const;

private:
    struct Entry {
        uint16_t Code;
        int16_t Advance;
        uint32_t Offset;
    };
    bool ReadEntry(int glyphIndex, Entry* out) const;
    // The outline's box in block units; false when the outline lies outside the block.
    bool ReadBounds(uint32_t offset, int32_t box[4]) const;
    float ToUnits(int32_t v) const { return float(v) * 1024.0f / float(nominal_); }

    GRefCountImpl* textureGlyphs_ = nullptr;
    GmvCompactBytes bytes_;
    GString name_;
    uint32_t nominal_ = 0;
    uint32_t glyphCount_ = 0;
    size_t glyphTableAt_ = 0;
    uint32_t kernCount_ = 0;
    size_t kernTableAt_ = 0;
};

// DefineFont2 or DefineFont3 after the font id, compacted with `params`. Null when the tag
// ends before the font does; a font the block cannot hold is read plainly instead (with one
// log line) and comes back as font data.
GmvFont* Gmv_ReadCompactingFont(GmvLoadRun* run, uint32_t tagCode, const GmvFontCompactorParams& params);
