#pragma once
// Breaks one paragraph of a view's document into lines of positioned glyphs and inserts
// them into the view's line buffer: fonts per character format (cached for the pass),
// kerning, letter spacing, tabs, the bullet, inline images and image substitutions, the
// input-method composition string in place, wrapping at break opportunities with the
// kinsoku rule, the owner's custom line breaking, leading, alignment and justification.
// One formatter serves one formatting pass.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/text/GmvTextLine.h"

class GmvFontHandle;
class GmvLogSink;
class GmvTextCharFormat;
class GmvTextImageDesc;
class GmvTextParaFormat;
class GmvTextParagraph;
class GmvTextView;

// Whether a line may break between the two characters. Options: 1 after tab, CR, space,
// U+3000 and '-'; 2 between East-Asian characters; 4 Hangul breaks at spaces only. The
// kinsoku table vetoes a break before a character that may not begin a line and after one
// that may not end a line.
bool GmvTextIsBreakOpportunity(uint32_t options, char16_t previous, char16_t current);
// The kinsoku classes: 1 may not begin a line, 2 may not end one, 3 neither; 0 otherwise.
int GmvTextKinsokuClass(char16_t c);

class GmvTextFormatter {
public:
    GmvTextFormatter(GmvTextView* view, GmvLogSink* log);
    ~GmvTextFormatter();
    GmvTextFormatter(const GmvTextFormatter&) = delete;
    GmvTextFormatter& operator=(const GmvTextFormatter&) = delete;

    // Lays out the paragraph (which starts at `start` in the document) into lines inserted
    // at `*inserter`, which moves past them; the running y goes on from GetY.
    void FormatParagraph(const GmvTextParagraph& paragraph, size_t start, size_t* inserter);

    int32_t GetY() const { return y_; }
    void SetY(int32_t y) { y_ = y; }
    // The widest line since the last ResetWidest (x offset plus width for left lines).
    int32_t GetWidestLine() const { return widest_; }
    void ResetWidest() { widest_ = 0; }
    // The paragraph's last bottom measured from its start y.
    int32_t GetParagraphBottom() const { return paragraphBottom_; }
    bool IsRealignRequested() const { return realign_; }
    void RequestRealign() { realign_ = true; }

    // The font of a character format: the per-pass cache, the format's own handle, the
    // font resolver, and the empty font when nothing is found (reported unless `noReport`).
    GmvFontHandle* ResolveFont(const GmvTextCharFormat* format, bool noReport);

private:
    struct State;
    // A character's glyph in one face as the per-glyph path uses it: the font's index, the
    // scaled advance and, for blanks, whether the glyph draws nothing (-1 until asked).
    struct CachedGlyph {
        uint32_t Code = UINT32_MAX;
        int32_t Index = -1;
        float Advance = 0;
        int32_t Invisible = -1;
    };
    static constexpr size_t kGlyphCacheSize = 256;
    // The high byte folded in: Latin letters and the syllables of a Hangul word otherwise
    // share slots by their low byte alone and push each other out on every word.
    static size_t GlyphSlot(char16_t c) { return (c ^ (c >> 8)) % kGlyphCacheSize; }
    // What the per-glyph path needs of a character format, worked out once per pass, and
    // the glyphs of the characters met so far (the font is asked once per character).
    struct Face {
        const GmvTextCharFormat* Format = nullptr;
        GmvFontHandle* Handle = nullptr;
        class GmvFont* Font = nullptr;
        float Pixels = 0, GlyphScale = 0;
        float Ascent = 0, Descent = 0, Leading = 0;
        float HalfSpace = 0;
        int SpaceIndex = -1;
        uint16_t SizeBits = 0, SizeFlags = 0;
        // The format's own look, read once: its colour, letter spacing, the underline and
        // link flags its glyphs carry, whether it kerns and whether it may stand for an image.
        uint32_t Color = 0;
        float LetterSpacing = 0;
        uint16_t StyleFlags = 0;
        bool Kerning = false;
        bool CarriesImage = false;
        CachedGlyph Glyphs[kGlyphCacheSize];
    };
    Face* FaceOf(const GmvTextCharFormat* format, bool noReport) {
        return face_ && face_->Format == format ? face_ : LookUpFace(format, noReport);
    }
    Face* LookUpFace(const GmvTextCharFormat* format, bool noReport);
    const CachedGlyph& GlyphOf(Face& face, char16_t c) {
        CachedGlyph& g = face.Glyphs[GlyphSlot(c)];
        return g.Code == c ? g : LookUpGlyph(face, c);
    }
    const CachedGlyph& LookUpGlyph(Face& face, char16_t c);
    // Whether the blank's glyph draws nothing.
    bool IsInvisibleBlank(Face& face, char16_t c, uint16_t index);

    // The next record of the current line, and the side entry it takes.
    GmvTextLineGlyph& AppendRecord();
    void GrowRecords();
    void AppendSide(GmvTextLineSideEntry entry, uint8_t kind);

    void BeginParagraph(const GmvTextParagraph& paragraph, size_t start);
    // Margins, indent and the bullet, once the working text stands.
    void FinishBegin();
    const GmvTextCharFormat* FormatAt(size_t index) const {
        return index < formats_.size() ? formats_[index] : nullptr;
    }
    void AddBullet();
    bool CheckWrap(int32_t x, int32_t drawn, bool whitespace);
    bool CustomWrap(int32_t x);
    void FinishLine();
    void StartLine();
    void AppendHyphen();
    void RaiseFontMetrics(const Face* face);
    void ReportMissingFont(const GmvTextCharFormat& format);
    void ReportMissingGlyph(GmvFontHandle* font, char16_t c);
    float FontSizePixels(const GmvTextCharFormat& format, const GmvFontHandle* font) const;

    GmvTextView* view_;
    GmvLogSink* log_;
    const GmvTextParagraph* paragraph_ = nullptr;
    const GmvTextParaFormat* paraFormat_ = nullptr;
    size_t paragraphStart_ = 0;
    size_t* inserter_ = nullptr;

    // The paragraph text with the composition string inserted, each character's format, and
    // the composition's place in it.
    std::vector<char16_t> text_;
    std::vector<const GmvTextCharFormat*> formats_;
    std::vector<const GmvTextCharFormat*> runFormats_;
    size_t compositionBegin_ = 0, compositionEnd_ = 0;

    // The current line's glyph records as the line keeps them, and the side entries they
    // take in order with what each one holds (fonts and images are counted by the line).
    // Only the first GlyphCount and SideCount of the state count: a restored break drops the
    // rest by its counts.
    enum : uint8_t { Side_Font, Side_Color, Side_Image };
    struct Side {
        GmvTextLineSideEntry Entry;
        uint8_t Kind;
    };
    std::vector<GmvTextLineGlyph> records_;
    std::vector<Side> sides_;
    State* state_;
    State* breakState_;
    State* halfState_;
    State* lineStartState_;
    bool hasBreak_ = false, hasHalf_ = false, hasLineStart_ = false;

    std::unordered_map<const GmvTextCharFormat*, GCountedRef<GmvFontHandle>> fontCache_;
    const GmvTextCharFormat* lastFormat_ = nullptr;
    GmvFontHandle* lastFont_ = nullptr;
    std::unordered_map<const GmvTextCharFormat*, Face> faces_;
    Face* face_ = nullptr;

    float available_ = 0;
    int32_t leftMargin_ = 0, rightMargin_ = 0;
    int wrapMode_ = 1;
    size_t chosenBreak_ = 0;
    bool hyphen_ = false;
    bool customWrap_ = false;
    bool wordWrap_ = false;
    bool autoSizeText_ = false;
    float viewScale_ = 1.0f;
    int32_t y_ = 0;
    int32_t paragraphStartY_ = 0;
    int32_t paragraphBottom_ = 0;
    int32_t widest_ = 0;
    bool realign_ = false;
    std::vector<float> positions_;
    std::vector<char16_t> requestText_;
};
