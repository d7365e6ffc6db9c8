#pragma once
// Writes a whole font into one compact block: header, glyph outlines with repeated contours
// and repeated glyphs stored once, the glyph table and the kerning table. Coordinates are
// integers in units of the nominal size. A value outside what the block can hold (a
// coordinate beyond -16384..16383, an edge delta beyond 19 bits, an advance beyond 16 bits)
// is never cut to its bits: the encoder remembers it (IsOutOfRange) and the caller keeps the
// font uncompacted.
#include <cstdint>

#include "movieplayer/font/GmvCompactFontCodes.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/kernel/GmvHashStorage.h"

class GmvCompactFontEncoder : public GRefCountImpl {
public:
    GmvCompactFontEncoder() = default;
    ~GmvCompactFontEncoder() override;

    void StartFont(const char* name, uint32_t flags, uint32_t nominalSize, int32_t ascent = 0, int32_t descent = 0,
                   int32_t leading = 0);
    void StartGlyph();
    void MoveTo(int32_t x, int32_t y);
    void LineTo(int32_t x, int32_t y);
    // A curve whose control point lies within a small tolerance of the chord is a line.
    void CurveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay);
    // With `share`, a contour whose edges are already stored points to them, and a glyph
    // equal to a stored glyph is stored once.
    void EndGlyph(bool share);
    void SetMetrics(int32_t ascent, int32_t descent, int32_t leading);
    void SetGlyphCode(uint32_t glyphIndex, uint32_t code);
    void SetAdvance(uint32_t glyphIndex, int32_t advance);
    // Kept only when both codes belong to the font's glyphs.
    void AddKerning(uint32_t firstCode, uint32_t secondCode, int32_t adjustment);
    void FinishFont();

    const GmvCompactBytes& GetBytes() const { return out_; }
    GmvCompactBytes* TakeBytes() { return &out_; }
    uint32_t GetGlyphCount() const { return glyphCount_; }
    uint32_t GetGlyphDataSize() const { return dataSize_; }
    bool IsOutOfRange() const { return outOfRange_; }
    bool HasFailed() const { return failed_; }

private:
    struct Point {
        int32_t X, Y;
        bool Curve;  // both points of a curve: control and anchor
    };
    struct Contour {
        uint32_t First, Count;
    };
    struct GlyphEntry {
        uint16_t Code;
        int16_t Advance;
        uint32_t Position;
    };
    struct KernPair {
        uint16_t First, Second;
        int32_t Adjustment;
    };
    // A stored run of bytes: a contour's edges or a whole glyph.
    struct Stored {
        uint32_t Hash;
        uint32_t Position;  // of the contour's edge-count field, or of the glyph
        uint32_t Start;     // of the bytes compared
        uint32_t Length;
        uint32_t Edges;     // a contour's edge count
    };
    struct StoredKey {
        uint32_t Hash;
        const GmvCompactBytes* Bytes;
        uint32_t Start, Length, Edges;
    };
    struct StoredHash {
        uint32_t operator()(const Stored& s) const { return s.Hash; }
        uint32_t operator()(const StoredKey& k) const { return k.Hash; }
    };
    struct StoredMatch {
        bool operator()(const Stored& s, const StoredKey& k) const;
    };
    struct CodeHash {
        uint32_t operator()(uint16_t code) const;
    };
    struct CodeMatch {
        bool operator()(uint16_t a, uint16_t b) const { return a == b; }
    };

    void FinishContour();
    void ComputeGlyphBounds(int32_t box[4]) const;
    // Writes a contour's edges; false when a delta is out of range.
    bool WriteEdges(const Contour& c);
    static uint32_t HashBytes(const GmvCompactBytes& b, size_t at, size_t length);
    void Write(bool ok) {
        if (!ok) outOfRange_ = true;
    }
    void PutU16(size_t at, uint16_t v);
    void PutU32(size_t at, uint32_t v);
    void AppendU16(uint16_t v);
    void AppendU32(uint32_t v);

    GmvCompactBytes out_;
    // Each glyph with its contours written as references to their stored edges.
    GmvCompactBytes canon_;
    GmvArrayStorage<Point> points_;
    GmvArrayStorage<Contour> contours_;
    bool contourOpen_ = false;
    GmvHashStorage<Stored, StoredHash, StoredMatch> contourTable_;
    GmvHashStorage<Stored, StoredHash, StoredMatch> glyphTable_;
    GmvHashStorage<uint16_t, CodeHash, CodeMatch> codes_;
    GmvArrayStorage<GlyphEntry> glyphs_;
    GmvArrayStorage<KernPair> kerning_;
    size_t headerAt_ = 0;  // the byte after the name's NUL
    uint32_t glyphCount_ = 0;
    uint32_t dataSize_ = 0;
    bool outOfRange_ = false;
    bool failed_ = false;
};
