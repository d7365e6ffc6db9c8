#pragma once
// The font every font of the player is: metrics, the flags word, the name, and the glyph
// queries text layout and the glyph caches ask (glyph index of a character, advance,
// kerning, bounds, the glyph's outline). Fonts read from a movie's font tags, compacted
// fonts and the system's fonts all answer them. Units are those of a 1024-unit em; y grows
// downward. Glyph index -1 stands for the missing glyph, which every font answers alike:
// advance 512, width 512, height 1024, bounds (0, 0, 512, 1024).
#include <atomic>
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/kernel/GmvHashStorage.h"

class GmvShape;
class GmvStream;
struct GmvTextureGlyph;

// The hash of a kerning pair: 5381, then for the pair's four bytes from the last (the high
// byte of the second code) to the first, times 65599 plus the byte.
uint32_t Gmv_KerningPairHash(uint16_t first, uint16_t second);

// Character codes (16-bit) to glyph indices.
class GmvGlyphCodeTable {
public:
    // A code given twice keeps the later index. False when the table cannot grow.
    bool Set(uint16_t code, uint32_t glyphIndex);
    // -1 when the code has no glyph.
    int Find(uint32_t code) const;
    size_t Size() const { return table_.Size(); }
    // Calls f(code, glyphIndex) in storage order.
    template <class F>
    void ForEach(F f) const {
        for (int i = table_.Begin(); i != table_.End(); i = table_.Next(i)) f(table_.ItemAt(i).Code, table_.ItemAt(i).Index);
    }

private:
    struct Entry {
        uint16_t Code;
        uint32_t Index;
    };
    struct Hash {
        uint32_t operator()(const Entry& e) const { return e.Code; }
        uint32_t operator()(uint16_t code) const { return code; }
    };
    struct Match {
        bool operator()(const Entry& e, uint16_t code) const { return e.Code == code; }
    };
    GmvHashStorage<Entry, Hash, Match> table_;
};

// Kerning adjustments of pairs of character codes.
class GmvKerningTable {
public:
    // A pair given twice keeps the later adjustment. False when the table cannot grow.
    bool Set(uint16_t first, uint16_t second, float adjustment);
    // 0 for a pair without one.
    float Find(uint32_t first, uint32_t second) const;
    size_t Size() const { return table_.Size(); }

private:
    struct Entry {
        uint16_t First, Second;
        float Adjustment;
    };
    struct Hash {
        uint32_t operator()(const Entry& e) const { return Gmv_KerningPairHash(e.First, e.Second); }
        uint32_t operator()(uint32_t pair) const { return Gmv_KerningPairHash(uint16_t(pair), uint16_t(pair >> 16)); }
    };
    struct Match {
        bool operator()(const Entry& e, uint32_t pair) const {
            return e.First == uint16_t(pair) && e.Second == uint16_t(pair >> 16);
        }
    };
    GmvHashStorage<Entry, Hash, Match> table_;
};

// A glyph the system renders itself at a small size: one byte a pixel (0 or 255), rows top
// down, with the pen origin inside it.
struct GmvGlyphRaster {
    uint32_t Width = 0;
    uint32_t Height = 0;
    int32_t OriginX = 0;
    int32_t OriginY = 0;
    GmvArrayStorage<uint8_t> Pixels;
};

class GmvFont : public GRefCountImpl {
public:
    enum FontFlag : uint32_t {
        Font_Italic = 0x1,
        Font_Bold = 0x2,
        Font_Device = 0x10,
        Font_Placeholder = 0x40,
        Font_CodePageAnsi = 0x100,
        Font_CodePageShiftJis = 0x200,
        Font_CodePageMask = 0x300,
        Font_NoShapes = 0x1000,
        Font_HasLayout = 0x2000,
        Font_WideCodes = 0x4000,
        Font_SmallText = 0x8000,
    };

    ~GmvFont() override;

    // The texture glyph data (counted) or null; setting takes a reference and lets the old
    // one go.
    virtual GRefCountImpl* GetTextureGlyphData() const = 0;
    virtual void SetTextureGlyphData(GRefCountImpl* data) = 0;
    // The glyph of a character code, -1 when the font has none.
    virtual int GetGlyphIndex(uint32_t code) = 0;
    // Whether a glyph at a pixel size comes from the system's hinted outline or raster;
    // only system fonts answer true.
    virtual bool IsHintedVectorGlyph(int glyphIndex, uint32_t pixelSize);
    virtual bool IsHintedRasterGlyph(int glyphIndex, uint32_t pixelSize);
    // The glyph's outline with a reference for the caller, or null. `pixelSize` matters
    // only to fonts with hinted outlines.
    virtual GmvShape* GetGlyphShape(int glyphIndex, uint32_t pixelSize) = 0;
    // The system's raster of the glyph, owned by the font and valid until the next call;
    // null for movie fonts.
    virtual const GmvGlyphRaster* GetGlyphRaster(int glyphIndex, uint32_t pixelSize);
    virtual float GetAdvance(int glyphIndex) = 0;
    // The adjustment of a pair of character codes, 0 when the pair has none.
    virtual float GetKerningAdjustment(uint32_t firstCode, uint32_t secondCode) = 0;
    virtual float GetGlyphWidth(int glyphIndex) = 0;
    virtual float GetGlyphHeight(int glyphIndex) = 0;
    virtual GRect<float> GetGlyphBounds(int glyphIndex) = 0;
    // The character code of a glyph, -1 when unknown.
    virtual int GetCharCode(int glyphIndex);
    // The glyphs the font holds itself; 0 for a font whose glyphs come from elsewhere.
    virtual uint32_t GetGlyphShapeCount() const = 0;
    virtual const char* GetName() const = 0;
    virtual bool HasGlyphs() const = 0;
    // Appends the character ranges the font covers ("0x20-0x7e, 0xac00"), at most five,
    // then " (truncated)".
    virtual void GetCharRanges(GString* out);

    // The font read from a movie's tags behind this font, or null.
    virtual class GmvFontData* GetFontData() { return nullptr; }
    // Whether the font holds outlines to build glyph shapes from (a font whose file carried
    // none has only its prerendered glyphs).
    virtual bool HasGlyphShapes() const { return !(GetFontFlags() & Font_NoShapes); }

    // The prerendered glyph of an index, owned by the font's texture glyph data and valid
    // while the font keeps that data; null without texture glyph data or past the font's
    // glyphs.
    const GmvTextureGlyph* GetTextureGlyph(int glyphIndex) const;

    // The glyph bounds of the missing glyph.
    static GRect<float> MissingGlyphBounds() { return GRect<float>{0, 0, 512, 1024}; }

    // The flags may be read while a binder marks a movie's font as a placeholder on another
    // thread (the font is shared by every binding of the movie).
    uint32_t GetFontFlags() const { return flags_.load(std::memory_order_acquire); }
    void SetFontFlags(uint32_t flags) { flags_.store(flags, std::memory_order_release); }
    void AddFontFlags(uint32_t flags) { flags_.fetch_or(flags, std::memory_order_acq_rel); }
    // Whether a font another movie supplies stands in for a font of this movie's with
    // `ownFlags`: the style bits agree, and the code page too when the supplier has one.
    static bool SuppliesStyle(uint32_t ownFlags, uint32_t supplierFlags) {
        const uint32_t mask = (supplierFlags & Font_CodePageMask) ? 0x303u : 0x003u;
        return (ownFlags & mask) == (supplierFlags & 0x303u);
    }

    float GetAscent() const { return ascent_; }
    float GetDescent() const { return descent_; }
    float GetLeading() const { return leading_; }

protected:
    float ascent_ = 0;
    float descent_ = 0;
    float leading_ = 0;
    std::atomic<uint32_t> flags_{0};
};

// A font read from a movie's font tags, or made for a name (the placeholder of an imported
// font the font library supplies later).
class GmvFontData : public GmvFont {
public:
    // Per glyph, when the font has layout: the advance, and the glyph box in twentieths of a
    // font unit.
    struct Layout {
        float Advance = 0;
        int16_t Left = 0, Top = 0, Width = 0, Height = 0;
    };

    // An empty font: no name, flags 0, no glyphs.
    GmvFontData();
    // A font of that name; the flags gain "has layout".
    GmvFontData(const char* name, uint32_t flags);
    ~GmvFontData() override;

    // The size, in pixels, that glyph caches take a movie font's outlines to be drawn at.
    static constexpr uint32_t kNominalSize = 512;
    uint32_t GetNominalSize() const { return kNominalSize; }
    // Whether an advance was asked of a font without layout since the program started (it
    // answers the missing glyph's advance): a movie that draws text in such a font lays it
    // out with made-up advances.
    static bool AdvanceAskedWithoutLayout();

    // A font data named after an imported symbol, in the heap given (the global heap when
    // null); the binder marks it as a placeholder. Null when it cannot be made.
    static GmvFontData* MakePlaceholder(const char* name, GMemoryHeap* heap = nullptr);

    GRefCountImpl* GetTextureGlyphData() const override { return textureGlyphs_; }
    void SetTextureGlyphData(GRefCountImpl* data) override;
    GmvFontData* GetFontData() override { return this; }
    bool HasGlyphShapes() const override { return !(GetFontFlags() & Font_NoShapes) && !shapes_.IsEmpty(); }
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
    void GetCharRanges(GString* out) override;

    // What the font readers fill in.
    void SetName(const char* name) { name_ = name ? name : ""; }
    void SetGlyphShapeCount(uint32_t count) { glyphCount_ = count; }
    // The glyph array takes `count` entries (new ones empty, those past the end released).
    bool ResizeGlyphs(uint32_t count);
    // Takes over the caller's reference.
    void SetGlyphShape(uint32_t index, GmvShape* shape);
    bool AddCode(uint16_t code, uint16_t glyphIndex);
    bool AddKerning(uint16_t first, uint16_t second, float adjustment);
    bool ResizeLayout(uint32_t count);
    Layout* GetLayout(uint32_t index) { return index < layout_.GetSize() ? &layout_[index] : nullptr; }
    size_t GetLayoutCount() const { return layout_.GetSize(); }
    size_t GetCodeCount() const { return codes_.Size(); }
    size_t GetKerningCount() const { return kerning_.Size(); }
    void SetMetrics(float ascent, float descent, float leading) {
        ascent_ = ascent;
        descent_ = descent;
        leading_ = leading;
    }

    // The code table: one code per glyph, 16-bit with wide codes, else 8-bit. False when the
    // stream cannot hold it before `end`.
    bool ReadCodeTable(GmvStream* stream, int32_t end);
    // DefineFontInfo (13) and DefineFontInfo2 (62) after the font id: name, style and codes.
    bool ReadFontInfo(GmvStream* stream, uint32_t tagCode, int32_t end);
    // DefineFont (10), DefineFont2 (48) or DefineFont3 (75) after the font id, up to the end
    // of the open tag. False when the tag ended before the font did; the font keeps what
    // was read whole.
    bool ReadDefineFont(class GmvLoadRun* run, uint32_t tagCode);

private:
    GString name_;
    GRefCountImpl* textureGlyphs_ = nullptr;
    uint32_t glyphCount_ = 0;
    GmvArrayStorage<GmvShape*> shapes_;
    GmvGlyphCodeTable codes_;
    GmvArrayStorage<Layout> layout_;
    GmvKerningTable kerning_;
};

// Whether a character is one of the East Asian (CJK and Hangul) ranges, whose small glyphs
// the system's own hinting draws better.
bool Gmv_IsCjkCharacter(uint32_t code);

// Writes the character ranges of `codes` (unsorted, one a glyph) as GetCharRanges gives them.
void Gmv_WriteCharRanges(const uint16_t* codes, size_t count, GString* out);
