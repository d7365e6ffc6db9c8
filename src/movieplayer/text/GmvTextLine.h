#pragma once
// One formatted line of a text field or static text: a header, one 8-byte glyph record per
// glyph and, after them, the side entries (fonts, colours, images) the glyphs take in order.
// The compact form keeps counts in 8 bits, the first position in 24 bits and sizes in 16
// bits; the wide form holds 32-bit values. Side entries are pointer-wide so that counted
// references survive the 64-bit build.
#include <cstddef>
#include <cstdint>

class GmvFontHandle;
class GmvTextGlyphIterator;
class GmvTextHighlighter;
class GmvTextImageDesc;

struct GmvTextLineGlyph {
    enum : uint16_t {
        Flag_WordSeparator = 0x0002,
        Flag_Composition = 0x0004,
        Flag_WordWrapSeparator = 0x0008,
        Flag_FractionalSize = 0x0010,
        Flag_NegativeAdvance = 0x0040,
        Flag_Url = 0x0080,
        Flag_NewLine = 0x0100,
        Flag_Invisible = 0x0200,
        Flag_Underline = 0x0400,
        Flag_Image = 0x0800,
        Flag_NewColor = 0x1000,
        Flag_NewFont = 0x2000,
        Flag_ConsumesSideEntries = 0x4000,
    };
    static constexpr uint16_t kNoGlyph = 0xFFFF;

    uint16_t Index = kNoGlyph;
    uint16_t AdvanceMagnitude = 0;
    uint16_t SizeAndCount = 0;  // bits 0-11 size, 12-15 characters
    uint16_t Flags = 0;

    int GetAdvance() const { return (Flags & Flag_NegativeAdvance) ? -int(AdvanceMagnitude) : int(AdvanceMagnitude); }
    void SetAdvance(int advance) {
        const unsigned magnitude = unsigned(advance < 0 ? -int64_t(advance) : int64_t(advance));
        AdvanceMagnitude = uint16_t(magnitude > 0xFFFF ? 0xFFFF : magnitude);
        if (advance < 0)
            Flags |= Flag_NegativeAdvance;
        else
            Flags &= uint16_t(~Flag_NegativeAdvance);
    }
    float GetFontSize() const;
    void SetFontSize(float pixels);
    unsigned GetCharCount() const { return SizeAndCount >> 12; }
    void SetCharCount(unsigned n) { SizeAndCount = uint16_t((SizeAndCount & 0x0FFF) | ((n & 0xF) << 12)); }
    bool Has(uint16_t flag) const { return (Flags & flag) != 0; }
};
static_assert(sizeof(GmvTextLineGlyph) == 8);

union GmvTextLineSideEntry {
    GmvFontHandle* Font;
    GmvTextImageDesc* Image;
    uint32_t Color;
};

class GmvTextLine {
public:
    enum Alignment : uint8_t { Align_Left = 0, Align_Right = 1, Align_Center = 2 };
    enum : uint32_t {
        Word_SizeMask = 0x0FFFFFFF,
        Word_AlignShift = 28,
        Word_Wide = 0x40000000,
        Word_Compact = 0x80000000,
    };
    static constexpr size_t kCompactHeader = 32;
    static constexpr size_t kWideHeader = 44;
    static constexpr int32_t kCompactNoPosition = 0xFFFFFF;

    // Bytes of a record: header, glyphs, then the side entries at pointer alignment.
    static size_t RecordSize(size_t glyphs, size_t sideEntries, bool wide);
    // Lays out an empty record of that shape in `memory` (RecordSize bytes).
    static GmvTextLine* Construct(void* memory, size_t glyphs, size_t sideEntries, bool wide);

    bool IsCompact() const { return (word_ & Word_Compact) != 0; }
    size_t GetRecordSize() const { return word_ & Word_SizeMask; }
    Alignment GetAlignment() const { return Alignment((word_ >> Word_AlignShift) & 3); }
    void SetAlignment(Alignment a) { word_ = (word_ & ~(3u << Word_AlignShift)) | (uint32_t(a & 3) << Word_AlignShift); }

    // -1 for none.
    int32_t GetTextPos() const;
    void SetTextPos(int32_t pos);
    int32_t GetNumChars() const;
    void SetNumChars(int32_t n);
    int32_t GetOffsetX() const { return IsCompact() ? h_.c.X : h_.w.X; }
    void SetOffsetX(int32_t x) { (IsCompact() ? h_.c.X : h_.w.X) = x; }
    int32_t GetOffsetY() const { return IsCompact() ? h_.c.Y : h_.w.Y; }
    void SetOffsetY(int32_t y) { (IsCompact() ? h_.c.Y : h_.w.Y) = y; }
    int32_t GetWidth() const { return IsCompact() ? int32_t(h_.c.Width) : h_.w.Width; }
    void SetWidth(int32_t w);
    int32_t GetHeight() const { return IsCompact() ? int32_t(h_.c.Height) : h_.w.Height; }
    void SetHeight(int32_t h);
    int32_t GetBaseline() const { return IsCompact() ? int32_t(h_.c.Baseline) : int32_t(h_.w.Baseline); }
    void SetBaseline(float ascent);
    int32_t GetDescent() const { return GetHeight() - GetBaseline(); }
    int32_t GetLeading() const { return IsCompact() ? int32_t(h_.c.Leading) : int32_t(h_.w.Leading); }
    // The leading scrolling counts: negative reads as 0.
    int32_t GetNonNegLeading() const {
        const int32_t l = GetLeading();
        return l < 0 ? 0 : l;
    }
    void SetLeading(int32_t l);
    uint32_t GetParagraphId() const { return IsCompact() ? h_.c.ParagraphId : uint32_t(h_.w.ParagraphId); }
    void SetParagraphId(uint32_t id);
    uint16_t GetParagraphModId() const { return IsCompact() ? h_.c.ModCounter : h_.w.ModCounter; }
    void SetParagraphModId(uint16_t m) { (IsCompact() ? h_.c.ModCounter : h_.w.ModCounter) = m; }
    uint32_t GetNumGlyphs() const { return IsCompact() ? h_.c.GlyphCount : uint32_t(h_.w.GlyphCount); }

    GmvTextLineGlyph* GetGlyphs();
    const GmvTextLineGlyph* GetGlyphs() const { return const_cast<GmvTextLine*>(this)->GetGlyphs(); }
    GmvTextLineSideEntry* GetSideEntries();
    const GmvTextLineSideEntry* GetSideEntries() const { return const_cast<GmvTextLine*>(this)->GetSideEntries(); }

    // Lets go of the counted references of the side entries; the glyph count becomes 0.
    void Release();
    // The walk over this line's glyphs, with the highlighter's colours and underlines when
    // one is given.
    GmvTextGlyphIterator BeginGlyphs(const GmvTextHighlighter* highlighter = nullptr) const;
    // Whether the last glyph is a newline standing for one character.
    bool EndsWithNewLine() const;

private:
    friend class GmvTextLineBuffer;
    struct Compact {
        uint32_t ParagraphId;
        uint32_t PosAndCount;
        int32_t X, Y;
        uint16_t Width, Height;
        uint16_t ModCounter;
        int16_t Baseline;
        uint8_t GlyphCount;
        int8_t Leading;
        uint16_t Unused;
    };
    struct Wide {
        int32_t GlyphCount;
        int32_t TextPos;
        int32_t X, Y;
        int32_t Width, Height;
        int32_t ParagraphId;
        int32_t NumChars;
        uint16_t ModCounter;
        uint16_t Baseline;
        int16_t Leading;
        uint16_t Unused;
    };
    static_assert(sizeof(Compact) + 4 == kCompactHeader);
    static_assert(sizeof(Wide) + 4 == kWideHeader);
    size_t SideEntryOffset() const;
    static size_t AlignSideEntries(size_t offset) {
        return (offset + alignof(GmvTextLineSideEntry) - 1) & ~(alignof(GmvTextLineSideEntry) - 1);
    }

    uint32_t word_;
    union {
        Compact c;
        Wide w;
    } h_;
};

// Walks the glyphs of one line with the font, colour and image in force, and the underline
// each glyph is drawn with; with a highlighter its colours and underlines apply on top.
class GmvTextGlyphIterator {
public:
    explicit GmvTextGlyphIterator(const GmvTextLine& line, const GmvTextHighlighter* highlighter = nullptr);

    bool IsFinished() const { return current_ >= end_; }
    const GmvTextLineGlyph& GetGlyph() const { return *current_; }
    size_t GetGlyphIndexInLine() const { return size_t(current_ - first_); }
    GmvFontHandle* GetFont() const { return font_; }
    uint32_t GetColor() const { return color_; }
    GmvTextImageDesc* GetImage() const { return image_; }
    bool IsUnderline() const { return current_ < end_ && current_->Has(GmvTextLineGlyph::Flag_Underline); }
    // The underline style (0 none, 1 single, 2 thick, 3 dotted, 4 dithered single, 5
    // dithered thick) and colour of the current glyph.
    uint8_t GetUnderlineStyle() const { return underlineStyle_; }
    uint32_t GetUnderlineColor() const { return underlineColor_; }
    void Advance();

private:
    void TakeSideEntries();
    void UpdateFormat();

    const GmvTextLineGlyph* first_;
    const GmvTextLineGlyph* current_;
    const GmvTextLineGlyph* end_;
    const GmvTextLineSideEntry* side_;
    GmvFontHandle* font_ = nullptr;
    GmvTextImageDesc* image_ = nullptr;
    uint32_t color_ = 0;
    const GmvTextHighlighter* highlighter_ = nullptr;
    int64_t textPos_ = -1;
    uint32_t runColor_ = 0;
    uint32_t underlineColor_ = 0;
    uint8_t underlineStyle_ = 0;
};

inline GmvTextGlyphIterator GmvTextLine::BeginGlyphs(const GmvTextHighlighter* highlighter) const {
    return GmvTextGlyphIterator(*this, highlighter);
}
