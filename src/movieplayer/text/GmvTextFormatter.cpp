/*
 * Lays out one paragraph at a time into the view's lines. BeginParagraph builds the working text,
 * with any composition string spliced in, and one format per character. FormatParagraph turns each
 * character into a glyph record through cached faces and glyphs, and FinishLine copies the records
 * and their side entries (font, colour, image changes) into a new line at the inserter, aligns or
 * justifies it, and moves y down. Wrapping saves State snapshots at break opportunities, and for a
 * wrapping listener also at line start and at half width, then restores one when a glyph
 * overflows; StartLine resets the per-line state.
 */
#include "movieplayer/text/GmvTextFormatter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "movieplayer/font/GmvFont.h"
#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/font/GmvFontResolver.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextImageDesc.h"
#include "movieplayer/text/GmvTextLine.h"
#include "movieplayer/text/GmvTextParaFormat.h"
#include "movieplayer/text/GmvTextParagraph.h"
#include "movieplayer/text/GmvTextView.h"

namespace {

// Characters that may not begin a line (1), may not end one (2), or neither (3), sorted.
struct KinsokuEntry {
    char16_t Code;
    // Bit 1 forbids a character from starting a line and bit 2 from ending one; class 3 sets both.
    uint8_t Class;
};
// Must stay sorted by code, because GmvTextKinsokuClass looks entries up with a binary search.
constexpr KinsokuEntry kKinsoku[] = {
    {0x0021, 1}, {0x0022, 3}, {0x0024, 2}, {0x0025, 1}, {0x0027, 3}, {0x0028, 2}, {0x0029, 1}, {0x002E, 3},
    {0x002F, 3}, {0x003A, 1}, {0x003B, 1}, {0x003F, 1}, {0x005B, 2}, {0x005C, 2}, {0x005D, 1}, {0x007B, 2},
    {0x007D, 1}, {0x00A2, 1}, {0x00A3, 2}, {0x00A5, 2}, {0x00A7, 2}, {0x00B0, 1}, {0x00B1, 2}, {0x00B7, 1},
    {0x058A, 1}, {0x2010, 1}, {0x2012, 1}, {0x2013, 1}, {0x2014, 1}, {0x2018, 2}, {0x2019, 1}, {0x201C, 2},
    {0x201D, 1}, {0x2024, 1}, {0x2025, 1}, {0x2026, 1}, {0x2027, 1}, {0x2032, 1}, {0x2033, 1}, {0x2035, 2},
    {0x20A7, 2}, {0x2103, 1}, {0x2109, 1}, {0x2116, 2}, {0x2122, 1}, {0x2212, 2}, {0x2213, 2}, {0x2574, 1},
    {0x266F, 2}, {0x3001, 1}, {0x3002, 1}, {0x3005, 1}, {0x3008, 2}, {0x3009, 1}, {0x300A, 2}, {0x300B, 1},
    {0x300C, 2}, {0x300D, 1}, {0x300E, 2}, {0x300F, 1}, {0x3010, 2}, {0x3011, 1}, {0x3012, 2}, {0x3014, 2},
    {0x3015, 1}, {0x301C, 1}, {0x301D, 2}, {0x301E, 1}, {0x301F, 1}, {0x3041, 1}, {0x3043, 1}, {0x3045, 1},
    {0x3047, 1}, {0x3049, 1}, {0x3063, 1}, {0x3083, 1}, {0x3085, 1}, {0x3087, 1}, {0x308E, 1}, {0x309B, 1},
    {0x309C, 1}, {0x309D, 1}, {0x309E, 1}, {0x30A1, 1}, {0x30A3, 1}, {0x30A5, 1}, {0x30A7, 1}, {0x30A9, 1},
    {0x30C3, 1}, {0x30E3, 1}, {0x30E5, 1}, {0x30E7, 1}, {0x30EE, 1}, {0x30F5, 1}, {0x30F6, 1}, {0x30FB, 1},
    {0x30FC, 1}, {0x30FD, 1}, {0x30FE, 1}, {0xFDFC, 1}, {0xFE50, 1}, {0xFE51, 1}, {0xFE52, 1}, {0xFE54, 1},
    {0xFE55, 1}, {0xFE56, 1}, {0xFE57, 1}, {0xFE59, 2}, {0xFE5A, 1}, {0xFE5B, 2}, {0xFE5C, 1}, {0xFE5D, 2},
    {0xFE5E, 1}, {0xFE6A, 1}, {0xFF01, 1}, {0xFF04, 2}, {0xFF05, 1}, {0xFF08, 2}, {0xFF09, 1}, {0xFF0C, 1},
    {0xFF0E, 1}, {0xFF1A, 1}, {0xFF1B, 1}, {0xFF1F, 1}, {0xFF20, 2}, {0xFF3B, 2}, {0xFF3D, 1}, {0xFF5B, 2},
    {0xFF5D, 1}, {0xFF61, 1}, {0xFF64, 1}, {0xFFE0, 3}, {0xFFE1, 2}, {0xFFE5, 2}, {0xFFE6, 2},
};
// The build fails if an entry is added or lost.
static_assert(sizeof(kKinsoku) / sizeof(kKinsoku[0]) == 135);

// Null, tab, CR, space and U+3000 count as blanks. U+00A0 is not among them; callers treat it
// separately.
bool IsWhitespace(char16_t c) { return c == 0 || c == 9 || c == 13 || c == 32 || c == 0x3000; }

// Half away from zero, as lround, without the library call on the per-glyph path.
// Positions stay far inside 32 bits however large the sizes and however long the line.
constexpr int32_t kMaxCoordinate = 1 << 29;

// Example: 2.5 becomes 3 and -2.5 becomes -3. Values beyond ±2^29 are clamped first, so the cast
// to int32 cannot overflow.
int32_t Round(float v) {
    v = std::clamp(v, -float(kMaxCoordinate), float(kMaxCoordinate));
    return int32_t(v + std::copysign(0.5f, v));
}

// The per-glyph rounding: advances, kerning and spacing are bounded by the largest font size
// and the clamped image widths, so they need no clamp.
int32_t RoundAdvance(float v) { return int32_t(v >= 0 ? v + 0.5f : v - 0.5f); }

// Brings a 64-bit sum of coordinates, such as the pen plus a settled advance, back into the same
// ±2^29 range.
int32_t Clamped(int64_t v) { return int32_t(std::clamp<int64_t>(v, -kMaxCoordinate, kMaxCoordinate)); }

bool IsHangulSyllable(char16_t c) { return c >= 0xAC00 && c <= 0xD7A3; }

// The kinsoku class with letters, digits and Hangul syllables answered inline.
int KinsokuClassOf(char16_t c) {
    // Digits are left to GmvTextKinsokuClass, which answers 0 for them as well.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsHangulSyllable(c)) return 0;
    return GmvTextKinsokuClass(c);
}

// The break rule with the common cases answered inline: after a blank, CR, tab or '-' only
// a character that may not begin a line vetoes the break (none of those four may not end
// one); below U+1100 nothing else makes a break; after a Hangul syllable neither a character
// below U+1100 nor another syllable does (syllables are no break characters with option 4).
bool MayBreakBetween(char16_t previous, char16_t current) {
    if (previous == 32 || previous == 9 || previous == 13 || previous == '-') return !(KinsokuClassOf(current) & 1);
    if (previous < 0x1100 && current < 0x1100) return false;
    if (IsHangulSyllable(previous) && (current < 0x1100 || IsHangulSyllable(current))) return false;
    // Everything else goes to the full rule with all three option bits set.
    return GmvTextIsBreakOpportunity(7, previous, current);
}

// Font-unit ascent and descent used when a font reports 0; LookUpFace scales them by the face's
// glyph scale.
constexpr float kDefaultAscent = 960.0f;
constexpr float kDefaultDescent = 64.0f;

}  // namespace

// Answers 0, meaning no restriction, for codes below 0x21, ASCII letters and digits, Hangul
// syllables and any code missing from the table.
int GmvTextKinsokuClass(char16_t c) {
    // Letters, digits and Hangul syllables are never in the table.
    if (c < 0x21 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        (c >= 0xAC00 && c <= 0xD7A3))
        return 0;
    const auto* end = kKinsoku + sizeof(kKinsoku) / sizeof(kKinsoku[0]);
    const auto* it = std::lower_bound(kKinsoku, end, c, [](const KinsokuEntry& e, char16_t v) { return e.Code < v; });
    return (it != end && it->Code == c) ? it->Class : 0;
}

// Option bit 1 makes a break after a blank or '-' a candidate. Bit 2 makes a pair with either
// character at or above 0x1100 a candidate when either side is a CJK break character, and bit 4 is
// passed on to that test. A candidate is then vetoed when the current character may not start a
// line or the previous one may not end one. A previous of 0 never breaks.
bool GmvTextIsBreakOpportunity(uint32_t options, char16_t previous, char16_t current) {
    if (previous == 0) return false;
    bool candidate = false;
    if ((options & 1) && (previous == 9 || previous == 13 || previous == 32 || previous == 0x3000 || previous == '-'))
        candidate = true;
    if (!candidate && (options & 2) && (previous >= 0x1100 || current >= 0x1100))
        candidate = GmvTextIsCJKBreakChar(options & 4, previous) || GmvTextIsCJKBreakChar(options & 4, current);
    if (!candidate) return false;
    if (GmvTextKinsokuClass(current) & 1) return false;
    if (GmvTextKinsokuClass(previous) & 2) return false;
    return true;
}

// Everything a restored break goes back to; the glyphs past GlyphCount and the side entries
// past SideCount are dropped.
struct GmvTextFormatter::State {
    // Next character of text_ to lay out.
    size_t Index = 0;
    // Offset in text_ of the line's first character; FinishLine adds paragraphStart_ to it for the
    // line's text position.
    size_t LineStart = 0;
    // Records used in records_. Restoring a snapshot truncates the records and the side entries to
    // the saved counts.
    size_t GlyphCount = 0;
    size_t SideCount = 0;
    // Next tab stop to try. StartLine does not reset it, so stops already passed are not tried
    // again later in the paragraph.
    size_t TabIndex = 0;
    // Advance of the last record, not yet written into it. It is rounded and stored, with kerning,
    // when the next glyph arrives or the line finishes.
    float Pending = 0;
    // Drawn width of the last glyph, added to LineWidth for the line's width unless the last glyph
    // is an image.
    int32_t Drawn = 0;
    // Pen position of the last record.
    int32_t LineWidth = 0;
    // Right edge of the last non-blank glyph, so trailing blanks do not count for alignment or
    // justification.
    int32_t VisibleWidth = 0;
    // Characters the line covers, counting those that got no face and no record.
    int32_t CharCount = 0;
    // Extra left offset: the paragraph indent, or -300 under a bullet, on the first line.
    // StartLine sets it to 0 for later lines.
    int32_t Indent = 0;
    // Largest ascent, descent and leading of the faces on the line.
    float Ascent = 0, Descent = 0, Leading = 0;
    // Font and colour that the line's side entries last set; a glyph with a different one adds a
    // side entry.
    GmvFontHandle* Font = nullptr;
    uint32_t Color = 0;
    bool ColorSet = false;
    // Set by a newline, so that the line is not justified.
    bool HardBreak = false;
    bool LastIsImage = false;
    // Last character laid out, for the break rule and kerning. It is 0 only at the paragraph's
    // start.
    char16_t Previous = 0;
    // Word separators on the line and how many of them trail it; only the inner ones widen under
    // justification.
    int32_t Separators = 0, Trailing = 0;
};

// Four separate states: the working one, the last break opportunity, and for a wrapping listener
// the state past half the width and the state at the line's start.
GmvTextFormatter::GmvTextFormatter(GmvTextView* view, GmvLogSink* log)
    : view_(view),
      log_(log),
      state_(new State),
      breakState_(new State),
      halfState_(new State),
      lineStartState_(new State) {
    // The formatter holds a reference to the log for its whole lifetime.
    if (log_) log_->AddRef();
}

GmvTextFormatter::~GmvTextFormatter() {
    delete state_;
    delete breakState_;
    delete halfState_;
    delete lineStartState_;
    if (log_) log_->Release();
}

// Looks in three places: the last format asked for, the per-format cache, then the format's own
// handle or the view's resolver. A failure is reported unless noReport is set. With a resolver it
// is replaced by the empty handle; without one it stays null. The result, even null, is cached, so
// later calls for the format skip the search.
GmvFontHandle* GmvTextFormatter::ResolveFont(const GmvTextCharFormat* format, bool noReport) {
    if (!format) return nullptr;
    // The quick check needs a non-null font, so a format that resolved to null goes through the
    // map on every call.
    if (format == lastFormat_ && lastFont_) return lastFont_;
    auto it = fontCache_.find(format);
    if (it != fontCache_.end()) {
        lastFormat_ = format;
        lastFont_ = it->second.Get();
        return lastFont_;
    }
    GCountedRef<GmvFontHandle> handle(format->GetFontHandle());
    GmvFontResolver* resolver = view_->GetFontResolver();
    if (!handle && resolver && !format->GetFontName().IsEmpty()) {
        // Resolver flags: 1 italic, 2 bold, and 16 when the view asks for device fonts.
        uint32_t flags = (format->IsBold() ? 2u : 0u) | (format->IsItalic() ? 1u : 0u);
        if (view_->GetOptions() & GmvTextView::Option_DeviceFonts) flags |= 16u;
        handle = GCountedRef<GmvFontHandle>::Adopt(
            resolver->CreateFontHandle(format->GetFontName().ToCStr(), flags, !format->HasSingleFontName()));
        // The format keeps the handle (its hash leaves handles out), so that later passes and
        // other views skip the search and the resolver's cache keeps the font.
        if (handle) const_cast<GmvTextCharFormat*>(format)->SetFontHandle(handle.Get());
    }
    if (!handle) {
        if (!noReport) ReportMissingFont(*format);
        if (resolver) handle = GCountedRef<GmvFontHandle>::Adopt(resolver->GetEmptyFontHandle());
    }
    lastFormat_ = format;
    lastFont_ = handle.Get();
    fontCache_[format] = std::move(handle);
    return lastFont_;
}

void GmvTextFormatter::ReportMissingFont(const GmvTextCharFormat& format) {
    // Reported once per view: the view's state bit stops later reports from any formatter.
    if (!view_->GetLog() || (view_->state_ & GmvTextView::State_FontMissingReported)) return;
    GmvFontSearchLog search;
    if (GmvFontResolver* resolver = view_->GetFontResolver()) {
        const uint32_t flags = (format.IsBold() ? 2u : 0u) | (format.IsItalic() ? 1u : 0u);
        // This second search only fills the search log; its handle is adopted and dropped at once.
        GCountedRef<GmvFontHandle>::Adopt(resolver->CreateFontHandle(format.GetFontName().ToCStr(), flags,
                                                                     !format.HasSingleFontName(), &search));
    }
    GString file;
    if (view_->GetListener()) view_->GetListener()->GetMovieFileName(&file);
    view_->GetLog()->LogError("Missing font \"%s\" in \"%s\". Search log:\n%s", format.GetFontName().ToCStr(),
                              file.ToCStr(), search.Text.ToCStr());
    view_->state_ |= GmvTextView::State_FontMissingReported;
}

void GmvTextFormatter::ReportMissingGlyph(GmvFontHandle* font, char16_t c) {
    // Shares the once-per-view bit with ReportMissingFont, so after either report neither one logs
    // again.
    if (!log_ || (view_->state_ & GmvTextView::State_FontMissingReported)) return;
    GmvFontSearchLog search;
    if (GmvFontResolver* resolver = view_->GetFontResolver())
        GCountedRef<GmvFontHandle>::Adopt(
            resolver->CreateFontHandle(font->GetName().ToCStr(), font->GetEffectiveFlags() & 3u, false, &search));
    GString file, ranges;
    if (view_->GetListener()) view_->GetListener()->GetMovieFileName(&file);
    GmvFont* f = font->GetFont();
    if (f) f->GetCharRanges(&ranges);
    // The glyph is printed by its low byte only, next to its full code in hex.
    log_->LogError("Missing \"%s\" glyph '%c' (0x%x) in \"%s\".\nFont has %u glyphs, ranges %s.\nSearch log: \n%s",
                   font->GetName().ToCStr(), char(c & 0xFF), unsigned(c), file.ToCStr(),
                   unsigned(f ? f->GetGlyphShapeCount() : 0), ranges.ToCStr(), search.Text.ToCStr());
    view_->state_ |= GmvTextView::State_FontMissingReported;
}

// Builds one Face per format the first time the format is seen and leaves face_ pointing at it;
// the quick path in FormatParagraph compares against face_. Example: 12 pixels give a glyph scale
// of 12 × 20 / 1024 = 0.234375, so an ascent of 960 font units becomes 225.
GmvTextFormatter::Face* GmvTextFormatter::LookUpFace(const GmvTextCharFormat* format, bool noReport) {
    if (!format) return nullptr;
    auto it = faces_.find(format);
    if (it == faces_.end()) {
        GmvFontHandle* handle = ResolveFont(format, noReport);
        // No handle means no face, and callers then lay out the character without a glyph.
        if (!handle) return nullptr;
        Face f;
        f.Format = format;
        f.Handle = handle;
        f.Font = handle->GetFont();
        f.Pixels = FontSizePixels(*format, handle);
        f.GlyphScale = f.Pixels * 20.0f / 1024.0f;
        f.Ascent = ((f.Font && f.Font->GetAscent() != 0) ? f.Font->GetAscent() : kDefaultAscent) * f.GlyphScale;
        f.Descent = ((f.Font && f.Font->GetDescent() != 0) ? f.Font->GetDescent() : kDefaultDescent) * f.GlyphScale;
        f.Leading = (f.Font ? f.Font->GetLeading() : 0.0f) * f.GlyphScale;
        GmvTextLineGlyph sized;
        // A scratch record encodes the size once, so each glyph copies SizeBits and SizeFlags
        // instead of encoding them again.
        sized.SetFontSize(f.Pixels);
        f.SizeBits = sized.SizeAndCount;
        f.SizeFlags = sized.Flags;
        f.SpaceIndex = f.Font ? f.Font->GetGlyphIndex(' ') : -1;
        f.Color = format->GetColor();
        f.LetterSpacing = float(format->GetLetterSpacing());
        f.StyleFlags = uint16_t((format->IsUnderline() ? GmvTextLineGlyph::Flag_Underline : 0) |
                                (format->HasUrl() ? GmvTextLineGlyph::Flag_Url : 0));
        f.Kerning = format->IsKerning();
        f.CarriesImage = format->CarriesImage();
        // Half a space's advance: the width that a newline record takes.
        f.HalfSpace = f.Font ? f.Font->GetAdvance(f.SpaceIndex) * f.GlyphScale / 2.0f : 0.0f;
        it = faces_.emplace(format, f).first;
    }
    face_ = &it->second;
    return face_;
}

// Fills the character's slot in the face afresh, overwriting any other code that shared the slot.
// Visibility is marked unknown (-1) and worked out later by IsInvisibleBlank.
const GmvTextFormatter::CachedGlyph& GmvTextFormatter::LookUpGlyph(Face& face, char16_t c) {
    CachedGlyph& g = face.Glyphs[GlyphSlot(c)];
    g.Code = c;
    g.Index = face.Font ? face.Font->GetGlyphIndex(c) : -1;
    g.Advance = face.Font ? face.Font->GetAdvance(g.Index) * face.GlyphScale : 0.0f;
    g.Invisible = -1;
    return g;
}

// A blank draws nothing when it has no glyph or its glyph's bounds have no width. The answer is
// stored in the slot only while the slot still holds the same character.
bool GmvTextFormatter::IsInvisibleBlank(Face& face, char16_t c, uint16_t index) {
    if (index == GmvTextLineGlyph::kNoGlyph) return true;
    if (!face.Font) return false;
    CachedGlyph& g = face.Glyphs[GlyphSlot(c)];
    if (g.Code == c && g.Invisible >= 0) return g.Invisible != 0;
    const GRect<float> box = face.Font->GetGlyphBounds(int(index));
    const bool invisible = box.right <= box.left;
    if (g.Code == c) g.Invisible = invisible ? 1 : 0;
    return invisible;
}

// Grows to the used count plus half of it plus 8; e.g. 20 used records give 38.
void GmvTextFormatter::GrowRecords() { records_.resize(state_->GlyphCount + state_->GlyphCount / 2 + 8); }

// Hands out the next record reset to defaults; records past GlyphCount are scratch.
inline GmvTextLineGlyph& GmvTextFormatter::AppendRecord() {
    State& s = *state_;
    if (s.GlyphCount >= records_.size()) GrowRecords();
    GmvTextLineGlyph& r = records_[s.GlyphCount++];
    r = GmvTextLineGlyph();
    return r;
}

// Each side entry keeps its kind, so FinishLine knows which references to take when it copies the
// entry into the line.
void GmvTextFormatter::AppendSide(GmvTextLineSideEntry entry, uint8_t kind) {
    State& s = *state_;
    if (s.SideCount >= sides_.size()) sides_.resize(s.SideCount + s.SideCount / 2 + 8);
    sides_[s.SideCount++] = Side{entry, kind};
}

// The format's size divided by 20, times the handle's scale and, when the view scales fonts, the
// view's scale; e.g. size 240 with handle scale 1.5 gives 18.
float GmvTextFormatter::FontSizePixels(const GmvTextCharFormat& format, const GmvFontHandle* font) const {
    float px = float(format.GetFontSize()) / 20.0f;
    if (font && font->GetScale() != 1.0f) px *= font->GetScale();
    if (view_->state_ & GmvTextView::State_FontScale) px *= viewScale_;
    return px;
}

inline void GmvTextFormatter::RaiseFontMetrics(const Face* face) {
    if (!face) return;
    state_->Ascent = std::max(state_->Ascent, face->Ascent);
    state_->Descent = std::max(state_->Descent, face->Descent);
    state_->Leading = std::max(state_->Leading, face->Leading);
}

// Resets the per-paragraph state and builds text_ and formats_, which the rest of the formatter
// reads instead of the paragraph.
void GmvTextFormatter::BeginParagraph(const GmvTextParagraph& paragraph, size_t start) {
    paragraph_ = &paragraph;
    paraFormat_ = paragraph.GetFormat();
    // A paragraph without a format of its own takes the document's default.
    if (!paraFormat_ && view_->GetDocument()) paraFormat_ = view_->GetDocument()->GetDefaultParaFormat();
    paragraphStart_ = start;
    *state_ = State();
    hasBreak_ = hasHalf_ = hasLineStart_ = false;
    wrapMode_ = 1;
    hyphen_ = false;
    // A line holds at most the paragraph's characters, a bullet and a hyphen.
    if (records_.size() < paragraph.GetSize() + 4) records_.resize(paragraph.GetSize() + 4);
    viewScale_ = float(view_->GetFontScaleTwentieths()) / 20.0f;
    wordWrap_ = view_->IsWordWrap();
    autoSizeText_ = view_->GetTextAutoSize() != 0;
    GmvTextViewListener* listener = view_->GetListener();
    customWrap_ = listener && (listener->GetListenerFlags() & GmvTextViewListener::Flag_CustomWrap);
    available_ = view_->ViewWidth();

    // The working text: the stored characters with the composition string in place.
    const char16_t* text = paragraph.GetText();
    const size_t size = paragraph.GetSize();
    size_t compLength = 0, compPosition = 0;
    const char16_t* comp = nullptr;
    if (GmvTextEditorLink* editor = view_->GetEditorLink()) comp = editor->GetCompositionString(&compLength, &compPosition);
    size_t insertAt = size_t(-1);
    const size_t own = paragraph.GetStartIndex();
    // The composition string is spliced in only when its position lies in this paragraph, its end
    // included; e.g. a paragraph at 40 with length 10 accepts positions 40 to 50, that is offsets
    // 0 to 10.
    if (comp && compLength && compPosition >= own && compPosition - own <= paragraph.GetLength())
        insertAt = compPosition - own;
    // Each stored character's format, walking the runs once; gaps take the document's default.
    const GmvTextCharFormat* fallback = view_->GetDocument() ? view_->GetDocument()->GetDefaultCharFormat() : nullptr;
    // Without a composition the table is built straight into formats_. With one it goes to
    // runFormats_ and is copied into formats_ around the inserted characters.
    std::vector<const GmvTextCharFormat*>& byOffset = insertAt == size_t(-1) ? formats_ : runFormats_;
    byOffset.assign(size, fallback);
    const GmvTextFormatRunArray& runs = paragraph.GetRuns();
    for (size_t r = 0; r < runs.GetCount(); ++r) {
        // Run bounds are clipped to the text, and max(from, to) keeps the fill range from turning
        // backwards.
        const size_t from = std::min(runs[r].GetStart(), size), to = std::min(runs[r].GetEnd(), size);
        std::fill(byOffset.begin() + ptrdiff_t(from), byOffset.begin() + ptrdiff_t(std::max(from, to)),
                  runs[r].Format ? runs[r].Format : fallback);
    }
    compositionBegin_ = compositionEnd_ = 0;
    if (insertAt == size_t(-1)) {
        text_.assign(text, text + size);
        FinishBegin();
        return;
    }
    // The composition string stands in the text with the format before it.
    text_.clear();
    formats_.clear();
    text_.reserve(size + compLength);
    formats_.reserve(size + compLength);
    // The loop runs to size inclusive, so that a composition at the very end is inserted too.
    for (size_t i = 0; i <= size; ++i) {
        if (i == insertAt) {
            compositionBegin_ = text_.size();
            for (size_t k = 0; k < compLength; ++k) {
                text_.push_back(comp[k]);
                // Composed characters take the format of the character before them, or of the
                // first character when composing at offset 0; an empty paragraph uses the default.
                formats_.push_back(size ? byOffset[i > 0 ? i - 1 : 0] : fallback);
            }
            compositionEnd_ = text_.size();
        }
        if (i < size) {
            text_.push_back(text[i]);
            formats_.push_back(byOffset[i]);
        }
    }
    FinishBegin();
}

// Sets the first line's indent and the margins. A bullet replaces the paragraph indent with -300
// and starts the left margin at 700. Left margin and block indent are then added times 20; e.g. 10
// and 5 under a bullet give 700 + 300 = 1000.
void GmvTextFormatter::FinishBegin() {
    state_->Indent = 0;
    leftMargin_ = 0;
    if (paraFormat_ && paraFormat_->IsBullet()) {
        leftMargin_ = 700;
        state_->Indent = -300;
    } else if (paraFormat_) {
        state_->Indent = int32_t(paraFormat_->GetIndent()) * 20;
    }
    if (paraFormat_) {
        leftMargin_ += (int32_t(paraFormat_->GetLeftMargin()) + int32_t(paraFormat_->GetBlockIndent())) * 20;
        rightMargin_ = int32_t(paraFormat_->GetRightMargin()) * 20;
    } else {
        rightMargin_ = 0;
    }
    state_->Index = 0;
    state_->LineStart = 0;
    // The bullet comes after the state reset, so its record is the line's first.
    if (paraFormat_ && paraFormat_->IsBullet()) AddBullet();
}

// Emits the bullet as the line's first record: glyph 0x2022 of the first character's face at two
// thirds of its size, counting no characters, with side entries for font and colour. Its advance
// of 300 waits in Pending until the first real glyph settles it.
void GmvTextFormatter::AddBullet() {
    if (text_.empty()) return;
    const GmvTextCharFormat* format = FormatAt(0);
    const Face* face = FaceOf(format, true);
    if (!face) return;
    GmvFontHandle* font = face->Handle;
    GmvFont* f = face->Font;
    const int index = f ? f->GetGlyphIndex(0x2022) : -1;
    GmvTextLineGlyph& r = AppendRecord();
    r.Index = index < 0 ? GmvTextLineGlyph::kNoGlyph : uint16_t(index);
    r.SetFontSize(face->Pixels * 2.0f / 3.0f);
    r.SetCharCount(0);
    r.Flags |= GmvTextLineGlyph::Flag_ConsumesSideEntries | GmvTextLineGlyph::Flag_NewFont |
               GmvTextLineGlyph::Flag_NewColor;
    const uint32_t color = format->GetColor();
    GmvTextLineSideEntry entry{};
    entry.Font = font;
    AppendSide(entry, Side_Font);
    entry = GmvTextLineSideEntry{};
    entry.Color = color;
    AppendSide(entry, Side_Color);
    state_->Font = font;
    state_->Color = color;
    state_->ColorSet = true;
    state_->Pending = 300.0f;
    state_->Drawn = 300;
    state_->VisibleWidth = 300;
}

// Lays out the paragraph's lines and inserts them at *inserter, which each new line advances. Each
// character takes either the quick path or the full path below. The full path may wrap through
// CheckWrap.
void GmvTextFormatter::FormatParagraph(const GmvTextParagraph& paragraph, size_t start, size_t* inserter) {
    inserter_ = inserter;
    BeginParagraph(paragraph, start);
    paragraphStartY_ = y_;
    paragraphBottom_ = 0;
    const char16_t newline = view_->GetDocument() ? view_->GetDocument()->GetNewLineChar() : u'\n';
    GmvTextImageSubstitutions* substitutions = view_->GetImageSubstitutions();
    const bool password = view_->IsPassword();
    const size_t n = text_.size();
    bool anyLine = false;
    // What the per-glyph path reads of the paragraph's settings, none of which a line's end
    // or a wrap changes.
    const size_t compositionBegin = compositionBegin_, compositionEnd = compositionEnd_;
    const bool wordWrap = wordWrap_, customWrap = customWrap_;
    const int32_t leftMargin = leftMargin_;
    // Wrapping compares a glyph's right edge, plus left margin and indent, against this; e.g. view
    // width 4000 and right margin 200 give 3800.
    const float wrapLimit = available_ - float(rightMargin_);
    // Nothing in the paragraph can stand for an image, hide its text or be composed.
    const bool plain = !substitutions && !password && !customWrap && compositionBegin == compositionEnd;

    // Index is read afresh on each pass, since a wrap may move it back to a saved break.
    while (state_->Index < n) {
        State& s = *state_;
        const size_t i = s.Index;
        char16_t c = text_[i];

        // Most characters are a visible glyph of the face just used, on a line that already
        // holds glyphs of its font and colour, and fit: they take the steps of the full path
        // below without the checks that cannot apply to them. Anything else, or a glyph
        // that does not fit, goes the full way.
        if (plain && wrapMode_ == 1 && s.GlyphCount > 0 && c > 32 && c != newline && c != 0xA0 && c != 0x3000 &&
            face_ && face_->Format == formats_[i]) {
            Face& face = *face_;
            // The quick path needs no kerning and no image, and the same font and colour already
            // set on the line, so the record needs no side entry.
            if (!face.CarriesImage && !face.Kerning && face.Handle == s.Font && s.ColorSet && face.Color == s.Color) {
                const CachedGlyph& glyph = GlyphOf(face, c);
                const int32_t drawn = RoundAdvance(glyph.Advance);
                const int32_t settled = RoundAdvance(s.Pending);
                const int32_t x = Clamped(int64_t(s.LineWidth) + settled);
                // A missing glyph, or a glyph that would cross the wrap limit, leaves the quick
                // path; the full path then reports it or wraps.
                if (glyph.Index >= 0 && !(wordWrap && float(int64_t(x) + drawn + leftMargin + s.Indent) > wrapLimit)) {
                    // The break snapshot is taken before this glyph is added, so a later overflow
                    // starts the next line with this character.
                    if (wordWrap && s.CharCount > 0 && MayBreakBetween(s.Previous, c)) {
                        *breakState_ = s;
                        hasBreak_ = true;
                    }
                    // The previous record's advance is written only now, once this glyph is sure
                    // to stay.
                    records_[s.GlyphCount - 1].SetAdvance(settled);
                    GmvTextLineGlyph& record = AppendRecord();
                    record.Index = uint16_t(glyph.Index);
                    record.SizeAndCount = face.SizeBits;
                    record.Flags = uint16_t(face.SizeFlags | face.StyleFlags);
                    record.SetCharCount(1);
                    s.VisibleWidth = x + drawn;
                    s.Trailing = 0;
                    RaiseFontMetrics(&face);
                    s.LineWidth = x;
                    s.Drawn = drawn;
                    s.LastIsImage = false;
                    // Letter spacing rides on the pending advance, so it falls after this glyph.
                    s.Pending = glyph.Advance + face.LetterSpacing;
                    s.CharCount += 1;
                    s.Index += 1;
                    s.Previous = c;
                    continue;
                }
            }
        }
        const bool isNewline = c == newline || c == 0;
        // In password text every character except a newline or the end shows as '*', still in its
        // own format.
        if (password && c != 0 && !isNewline) c = u'*';
        const GmvTextCharFormat* format = FormatAt(i);

        // The image this character starts, if any.
        GmvTextImageDesc* image = nullptr;
        size_t covered = 1;
        const bool composing = i >= compositionBegin && i < compositionEnd;
        if (substitutions && !composing) {
            size_t keyLength = 0;
            // A substitution key may cover several characters; covered is at least 1 and never
            // runs past the text.
            image = substitutions->Find(&text_[i], n - i, &keyLength);
            if (image) covered = std::max<size_t>(1, std::min(keyLength, n - i));
        }
        // An image format stands for each ordinary character it covers, one image per character.
        if (!image && format && format->CarriesImage() && c != 0 && !isNewline) image = format->GetImageDesc();

        // Snapshots are taken only in mode 1; in mode 2 the listener has already chosen the break.
        if (wrapMode_ == 1) {
            if (wordWrap && !image && s.GlyphCount > 0 && s.CharCount > 0 && MayBreakBetween(s.Previous, c)) {
                *breakState_ = s;
                hasBreak_ = true;
            }
            if (customWrap) {
                // These two snapshots give CustomWrap earlier states to fall back to when the
                // listener picks a break before the last break opportunity.
                if (s.LineWidth == 0 && !hasLineStart_) {
                    *lineStartState_ = s;
                    hasLineStart_ = true;
                }
                if (float(s.LineWidth) > available_ / 2 && !hasHalf_) {
                    *halfState_ = s;
                    hasHalf_ = true;
                }
            }
        }

        // The record is built here and written into the line's records once the glyph stays.
        GmvTextLineGlyph record;
        float advance = 0;
        int32_t drawn = 0;
        GmvFontHandle* font = nullptr;
        Face* current = nullptr;
        float glyphScale = 0;
        const bool whitespace = !image && IsWhitespace(c);
        if (image) {
            drawn = std::max(0, Round(float(image->ScreenWidth)));
            // An image's advance is its screen width plus 40.
            advance = float(drawn + 40);
        } else {
            // Missing fonts are reported for every character except 0.
            Face* face = FaceOf(format, c == 0);
            if (!face) {
                // Nothing can show it; the character still belongs to the line.
                s.CharCount += 1;
                s.Index += 1;
                s.Previous = c;
                continue;
            }
            current = face;
            font = face->Handle;
            glyphScale = face->GlyphScale;
            record.SizeAndCount = face->SizeBits;
            record.Flags = face->SizeFlags;
            if (isNewline) {
                record.Index = face->SpaceIndex < 0 ? GmvTextLineGlyph::kNoGlyph : uint16_t(face->SpaceIndex);
                // A newline draws the space glyph, which is marked invisible below, with half a
                // space as its advance.
                advance = face->HalfSpace;
            } else if (c == 9) {
                // A tab draws nothing; its advance comes from the tab stops below.
                record.Index = GmvTextLineGlyph::kNoGlyph;
            } else {
                const CachedGlyph& glyph = GlyphOf(*face, c);
                if (glyph.Index < 0) ReportMissingGlyph(font, c);
                record.Index = glyph.Index < 0 ? GmvTextLineGlyph::kNoGlyph : uint16_t(glyph.Index);
                advance = glyph.Advance;
                // Blanks keep a drawn width of 0, so they never push the visible width or the wrap
                // check.
                if (!whitespace) drawn = RoundAdvance(advance);
            }
        }

        // The previous glyph's advance is settled now, with kerning.
        int32_t x = s.LineWidth;
        if (s.GlyphCount > 0) {
            float pending = s.Pending;
            // Kerning applies only when this face kerns, and it changes the previous record's
            // advance.
            if (current && current->Kerning && current->Font && s.Previous)
                pending += current->Font->GetKerningAdjustment(s.Previous, c) * glyphScale;
            const int32_t settled = RoundAdvance(pending);
            records_[s.GlyphCount - 1].SetAdvance(settled);
            x = Clamped(int64_t(s.LineWidth) + settled);
        }

        // Most glyphs fit: only a possible break takes the wrap check's call.
        const bool mayBreak = wrapMode_ != 1 || (wordWrap && !whitespace && !isNewline &&
                                                 float(int64_t(x) + drawn + leftMargin + s.Indent) > wrapLimit);
        // In mode 2 every character goes to CheckWrap, which breaks once the chosen index is
        // reached. True means the line was finished and the state moved back or on, so the
        // character is taken again on the next pass.
        if (mayBreak && CheckWrap(x, drawn, whitespace || isNewline)) continue;

        // The glyph record.
        if (composing) record.Flags |= GmvTextLineGlyph::Flag_Composition;
        if (image) {
            record.Flags |= GmvTextLineGlyph::Flag_ConsumesSideEntries | GmvTextLineGlyph::Flag_Image;
            record.SetCharCount(unsigned(covered));
            // The image's top lies its height above M[1][2]. The part above the baseline raises
            // the ascent and the part below raises the descent; e.g. height 200 at 20 gives top
            // -180, ascent 180 and descent 20.
            const float top = image->Matrix.M[1][2] - float(image->ScreenHeight);
            s.Ascent = std::max(s.Ascent, -top);
            s.Descent = std::max(s.Descent, float(image->ScreenHeight) + top);
            s.VisibleWidth = x + drawn;
            s.Trailing = 0;
            if (format && format->HasUrl()) record.Flags |= GmvTextLineGlyph::Flag_Url;
            GmvTextLineSideEntry entry{};
            entry.Image = image;
            AppendSide(entry, Side_Image);
        } else {
            // Font and colour changes become side entries that this record consumes, font first,
            // then colour.
            if (font != s.Font) {
                record.Flags |= GmvTextLineGlyph::Flag_ConsumesSideEntries | GmvTextLineGlyph::Flag_NewFont;
                GmvTextLineSideEntry entry{};
                entry.Font = font;
                AppendSide(entry, Side_Font);
                s.Font = font;
            }
            const uint32_t color = current->Color;
            if (!s.ColorSet || color != s.Color) {
                record.Flags |= GmvTextLineGlyph::Flag_ConsumesSideEntries | GmvTextLineGlyph::Flag_NewColor;
                GmvTextLineSideEntry entry{};
                entry.Color = color;
                AppendSide(entry, Side_Color);
                s.Color = color;
                s.ColorSet = true;
            }
            if (isNewline) {
                record.Flags |= GmvTextLineGlyph::Flag_NewLine | GmvTextLineGlyph::Flag_Invisible;
                // The end of the text (0) counts no character; a newline counts one.
                record.SetCharCount(c == 0 ? 0 : 1);
                s.HardBreak = true;
                // Only a newline at the paragraph's first character raises the metrics, which
                // gives an empty paragraph the height of its font.
                if (i == 0) RaiseFontMetrics(current);
            } else {
                record.SetCharCount(1);
                // U+00A0 counts as a word separator for justification, but since it is not a blank
                // it is drawn and sets the visible width.
                if (whitespace || c == 0xA0) {
                    record.Flags |= GmvTextLineGlyph::Flag_WordSeparator;
                    if (IsInvisibleBlank(*current, c, record.Index)) record.Flags |= GmvTextLineGlyph::Flag_Invisible;
                    ++s.Separators;
                    // Trailing counts the blanks since the last visible glyph, and any visible
                    // glyph resets it.
                    if (whitespace) ++s.Trailing;
                }
                if (!whitespace) {
                    s.VisibleWidth = x + drawn;
                    s.Trailing = 0;
                }
                RaiseFontMetrics(current);
            }
            record.Flags |= current->StyleFlags;
        }

        // Tabs run to the next stop of the paragraph, else to the next default step.
        if (c == 9 && !image) {
            size_t stopCount = 0;
            // Tab stops are scaled by 20 here. Without a stop past the pen, the step is
            // floor((pixels × 2 + 8) / 8) × 8 × 20; e.g. 12 pixels give 640, so a tab at x = 700
            // runs to 1280.
            const uint32_t* stops = paraFormat_ ? paraFormat_->GetTabStops(&stopCount) : nullptr;
            bool placed = false;
            // Stops at or before the pen are skipped for good, because TabIndex only moves
            // forward.
            while (stops && s.TabIndex < stopCount) {
                const int64_t stop = int64_t(stops[s.TabIndex++]) * 20;
                if (stop > x) {
                    advance = float(stop - x);
                    placed = true;
                    break;
                }
            }
            if (!placed) {
                const int64_t step = int64_t(std::floor((current->Pixels * 2.0f + 8.0f) / 8.0f)) * 8 * 20;
                advance = step > 0 ? float((int64_t(x) + step) / step * step - x) : 0.0f;
            }
        }

        // The record is written only here, after wrapping has had its chance to drop the
        // character.
        AppendRecord() = record;
        s.LineWidth = x;
        s.Drawn = drawn;
        s.LastIsImage = image != nullptr;
        // Without a face the format's letter spacing still applies.
        s.Pending = advance + (current ? current->LetterSpacing : format ? float(format->GetLetterSpacing()) : 0.0f);
        s.CharCount += image ? int32_t(covered) : int32_t(record.GetCharCount());
        s.Index += covered;
        // For an image, Previous is the last character the image covers.
        s.Previous = text_[s.Index - 1];
        if (isNewline) {
            FinishLine();
            anyLine = true;
            StartLine();
        }
    }
    // The last line is finished unless a final newline has already finished it; a paragraph that
    // produced no line at all still gets one.
    if (state_->GlyphCount > 0 || state_->CharCount > 0 || !anyLine) {
        // A paragraph with nothing to show still gets a line as high as its font.
        if (!anyLine && state_->GlyphCount == 0 && n > 0) {
            RaiseFontMetrics(FaceOf(FormatAt(0), true));
        }
        FinishLine();
        StartLine();
    }
}

// Decides whether the glyph at x overflows (mode 1) or the listener's chosen index has been
// reached (mode 2). A line whose CharCount is still 0 never wraps, so each line takes at least one
// character. On overflow the last saved break is restored, which drops the records after it;
// without one the line ends before the current glyph.
bool GmvTextFormatter::CheckWrap(int32_t x, int32_t drawn, bool whitespace) {
    State& s = *state_;
    bool due = false;
    if (wrapMode_ == 1)
        due = wordWrap_ && !whitespace && s.CharCount > 0 &&
              float(int64_t(x) + drawn + leftMargin_ + s.Indent) > available_ - float(rightMargin_);
    else
        due = s.Index >= chosenBreak_ && s.CharCount > 0;
    if (!due) return false;
    // When the listener picks another break, CustomWrap restores an earlier state and switches to
    // mode 2; the line then ends when the chosen index is reached.
    if (wrapMode_ == 1 && customWrap_ && CustomWrap(x)) return true;
    if (hasBreak_ && wrapMode_ == 1) *state_ = *breakState_;
    // The last record kept is marked as the place where a word wrap happened.
    if (state_->GlyphCount > 0) records_[state_->GlyphCount - 1].Flags |= GmvTextLineGlyph::Flag_WordWrapSeparator;
    FinishLine();
    StartLine();
    return true;
}

// Asks the listener where to break. It gets the working text, the pen position of each character
// from the line's first character-bearing record, the widths and the proposed break. A different
// answer inside the line is followed by restoring the latest snapshot at or before it and
// switching to mode 2, so that CheckWrap breaks there.
bool GmvTextFormatter::CustomWrap(int32_t x) {
    GmvTextViewListener* listener = view_->GetListener();
    if (!listener) return false;
    State& s = *state_;
    // Pen positions of the line's characters from the first character-bearing glyph.
    positions_.clear();
    requestText_.assign(text_.begin(), text_.end());
    float pen = 0, lead = 0;
    bool started = false;
    for (size_t k = 0; k < s.GlyphCount; ++k) {
        const GmvTextLineGlyph& r = records_[k];
        const unsigned count = r.GetCharCount();
        const float advance = k + 1 == s.GlyphCount ? float(x - s.LineWidth) : float(r.GetAdvance());
        // Records without characters before the first real one, such as a bullet, form a lead that
        // is taken off every width sent.
        if (count == 0 && !started) {
            lead += advance;
            continue;
        }
        started = true;
        const size_t first = s.LineStart + positions_.size();
        for (unsigned m = 0; m < count; ++m) {
            positions_.push_back(m == 0 ? pen : 0.0f);
            // Further characters of a multi-character record get position 0 and show as 0xA0 in
            // the listener's copy of the text.
            if (m > 0 && first + m < requestText_.size()) requestText_[first + m] = 0xA0;
        }
        pen += advance;
    }
    // A final entry gives the pen at the current glyph, so there is one more position than
    // characters.
    positions_.push_back(float(x) - lead);
    GmvTextWrapRequest request;
    request.Text = requestText_.data();
    request.TextLength = requestText_.size();
    request.Positions = positions_.data();
    request.PositionEntries = positions_.size();
    request.LineStart = s.LineStart;
    request.PositionCount = s.Index;
    request.AvailableWidth = available_ - lead;
    request.LineWidth = float(x) - lead;
    request.BreakWidth = hasBreak_ ? float(breakState_->LineWidth) - lead : request.LineWidth;
    GmvFont* f = s.Font ? s.Font->GetFont() : nullptr;
    const GmvTextCharFormat* format = FormatAt(s.Index);
    const float scale = format ? FontSizePixels(*format, s.Font) * 20.0f / 1024.0f : 0.0f;
    request.HyphenWidth = f ? f->GetAdvance(f->GetGlyphIndex('-')) * scale : 0.0f;
    const GmvTextParaFormat::Align align = paraFormat_ && paraFormat_->IsPresent(GmvTextParaFormat::Present_Align)
                                               ? paraFormat_->GetAlignment()
                                               : GmvTextParaFormat::Align_Left;
    static constexpr uint8_t kRequestAlign[] = {0, 1, 3, 2};
    request.Alignment = kRequestAlign[align & 3];
    const size_t proposed = hasBreak_ ? breakState_->Index : s.Index;
    request.BreakPosition = proposed;
    if (!listener->WrapLine(view_, &request)) return false;
    // The hyphen choice holds even when the listener keeps the proposed break; FinishLine appends
    // the hyphen.
    hyphen_ = request.UseHyphen;
    if (request.BreakPosition == proposed) return false;
    const size_t chosen = request.BreakPosition;
    // A break at or before the line's start, or past the current character, is ignored.
    if (chosen <= s.LineStart || chosen > s.Index) return false;
    State* restore = nullptr;
    // Snapshots are tried from latest to earliest; e.g. with a break at 30, a half-width state at
    // 22 and a chosen 25, the half-width state is restored and layout runs on to 25.
    if (hasBreak_ && breakState_->Index <= chosen)
        restore = breakState_;
    else if (hasHalf_ && halfState_->Index <= chosen)
        restore = halfState_;
    else if (hasLineStart_ && lineStartState_->Index <= chosen)
        restore = lineStartState_;
    if (!restore) return false;
    *state_ = *restore;
    hasBreak_ = false;
    wrapMode_ = 2;
    chosenBreak_ = chosen;
    return true;
}

// Adds a '-' record that counts no characters after the line's last glyph. Its advance is the
// larger of the glyph's advance and its ink's right edge plus 20.
void GmvTextFormatter::AppendHyphen() {
    State& s = *state_;
    // The format of the character at the break, or of the last character when the break is at the
    // end.
    const GmvTextCharFormat* format = FormatAt(std::min(s.Index, text_.size() - 1));
    GmvFontHandle* font = ResolveFont(format, true);
    GmvFont* f = font ? font->GetFont() : nullptr;
    if (!f || !format) return;
    const float px = FontSizePixels(*format, font);
    const float scale = px * 20.0f / 1024.0f;
    const int index = f->GetGlyphIndex('-');
    const int32_t advance = Round(std::max(f->GetAdvance(index) * scale, f->GetGlyphBounds(index).right * scale + 20.0f));
    int32_t x = s.LineWidth;
    if (s.GlyphCount > 0) {
        const int32_t settled = Round(s.Pending);
        records_[s.GlyphCount - 1].SetAdvance(settled);
        x = Clamped(int64_t(x) + settled);
    }
    GmvTextLineGlyph& r = AppendRecord();
    r.Index = index < 0 ? GmvTextLineGlyph::kNoGlyph : uint16_t(index);
    r.SetFontSize(px);
    r.SetCharCount(0);
    if (font != s.Font) {
        r.Flags |= GmvTextLineGlyph::Flag_ConsumesSideEntries | GmvTextLineGlyph::Flag_NewFont;
        GmvTextLineSideEntry entry{};
        entry.Font = font;
        AppendSide(entry, Side_Font);
        s.Font = font;
    }
    s.LineWidth = x;
    s.Pending = float(advance);
    s.Drawn = advance;
    s.LastIsImage = false;
    s.VisibleWidth = x + advance;
}

void GmvTextFormatter::FinishLine() {
    // The hyphen goes in first, so its record and width are part of the line.
    if (hyphen_) {
        AppendHyphen();
        hyphen_ = false;
    }
    State& s = *state_;
    int32_t width = s.LineWidth;
    if (s.GlyphCount > 0) {
        const int32_t last = Round(s.Pending);
        records_[s.GlyphCount - 1].SetAdvance(last);
        // The width ends at the last glyph's drawn edge, or past an image's full advance when the
        // last glyph is an image.
        width += s.LastIsImage ? last : s.Drawn;
    }
    int32_t visible = s.VisibleWidth;
    const bool hasAlign = paraFormat_ && paraFormat_->IsPresent(GmvTextParaFormat::Present_Align);
    const GmvTextParaFormat::Align align = hasAlign ? paraFormat_->GetAlignment() : GmvTextParaFormat::Align_Left;
    const bool right = align == GmvTextParaFormat::Align_Right, centre = align == GmvTextParaFormat::Align_Center;
    if (right || centre) {
        // Right-aligned and centred lines count the right margin in both widths.
        width += rightMargin_;
        visible += rightMargin_;
    }
    // The paragraph's leading, times 20, overrides the largest leading of the fonts.
    const float leadingF = (paraFormat_ && paraFormat_->IsPresent(GmvTextParaFormat::Present_Leading))
                               ? float(paraFormat_->GetLeading()) * 20.0f
                               : s.Leading;
    const int32_t leading = Round(leadingF);
    const int32_t height = Round(s.Ascent + s.Descent);
    if (width < 0) width = 0;
    if (visible < 0) visible = 0;

    const size_t sideEntries = s.SideCount;
    // Justification widens the separators inside the line (not the trailing ones).
    int32_t extra = 0;
    // A line is justified only with word wrap, never when a newline ended it, and only when some
    // separator lies inside it.
    const bool justify = align == GmvTextParaFormat::Align_Justify && wordWrap_ && !s.HardBreak &&
                         s.Separators > s.Trailing;
    if (justify) {
        // The space to fill is the view width less 30, the margins, the indent and the visible
        // width; e.g. width 4000 with no margins or indent and visible 3500 gives 470.
        extra = int32_t(available_ - 30.0f) - rightMargin_ - leftMargin_ - s.Indent - visible;
        if (extra < 0) extra = 0;
    }
    const int64_t finalWidth = int64_t(width) + extra;
    // Counts above 255, leading outside -128..127, sizes above 65535, or auto-sized text ask the
    // line store for the wide form.
    const bool wide = autoSizeText_ || s.CharCount > 255 || s.GlyphCount > 255 || leading < -128 || leading > 127 ||
                      height > 65535 || finalWidth > 65535 || visible > 65535;

    GmvTextLine* line = view_->lines_.InsertLine(*inserter_, s.GlyphCount, sideEntries, wide);
    // When no line can be made, nothing is written, y does not move and the inserter stays where
    // it is.
    if (line) {
        ++*inserter_;
        line->SetParagraphId(paragraph_->GetId());
        line->SetParagraphModId(paragraph_->GetModCounter());
        line->SetTextPos(int32_t(paragraphStart_ + s.LineStart));
        line->SetNumChars(s.CharCount);
        line->SetBaseline(s.Ascent);
        line->SetHeight(height);
        line->SetLeading(leading);
        GmvTextLineGlyph* out = line->GetGlyphs();
        if (s.GlyphCount > 0) std::memcpy(out, records_.data(), s.GlyphCount * sizeof(GmvTextLineGlyph));
        int32_t separatorsLeft = s.Separators - s.Trailing;
        // Each inner separator, from the left, gets an equal share, and the remainder of the
        // division goes nowhere; e.g. 470 over 4 separators adds 117 to each.
        const int32_t share = justify && separatorsLeft > 0 ? extra / separatorsLeft : 0;
        for (size_t k = 0; share && separatorsLeft > 0 && k < s.GlyphCount; ++k) {
            if (out[k].Has(GmvTextLineGlyph::Flag_WordSeparator)) {
                out[k].SetAdvance(out[k].GetAdvance() + share);
                --separatorsLeft;
            }
        }
        GmvTextLineSideEntry* side = line->GetSideEntries();
        for (size_t k = 0; k < s.SideCount; ++k) {
            const Side& e = sides_[k];
            side[k] = e.Entry;
            // The line takes its own references to the fonts and images its side entries name;
            // colour entries hold none.
            if (e.Kind == Side_Font && e.Entry.Font) e.Entry.Font->AddRef();
            if (e.Kind == Side_Image && e.Entry.Image) e.Entry.Image->AddRef();
        }
        int32_t lineWidth = int32_t(finalWidth > INT32_MAX ? INT32_MAX : finalWidth);
        int32_t offsetX = leftMargin_ + s.Indent;
        const bool autoWidth = (view_->GetOptions() & GmvTextView::Option_AutoSizeWidth) || autoSizeText_;
        if (right) {
            line->SetAlignment(GmvTextLine::Align_Right);
            // Aligned lines use the visible width, so trailing blanks do not push them. With width
            // 4000 and visible 1000, a right line starts at 3000 and a centred one with no left
            // margin at 1500.
            lineWidth = visible;
            offsetX = std::max(0, Round(available_) - visible);
            // Auto-sizing may change the width later, so aligned lines are marked for realignment.
            if (autoWidth) realign_ = true;
        } else if (centre) {
            line->SetAlignment(GmvTextLine::Align_Center);
            lineWidth = visible;
            offsetX = std::max(0, leftMargin_ + Round((available_ - float(leftMargin_)) / 2.0f - float(visible / 2)));
            if (autoWidth) realign_ = true;
        }
        line->SetWidth(lineWidth);
        line->SetOffsetX(offsetX);
        line->SetOffsetY(y_);
        const int64_t extent = int64_t(leftMargin_) + s.Indent + lineWidth;
        widest_ = std::max<int32_t>(widest_, int32_t(std::clamp<int64_t>(extent, 0, INT32_MAX)));
        // The paragraph's height so far, down to this line's bottom without its leading.
        paragraphBottom_ = y_ + height - paragraphStartY_;
        // The next line starts below this one's height plus leading.
        y_ = Clamped(int64_t(y_) + Round(float(height) + leadingF));
    }
}

// Resets the per-line state for a line that starts at the current index and drops all snapshots.
// The paragraph indent thus applies only to the first line, while TabIndex, Color and Previous
// carry over.
void GmvTextFormatter::StartLine() {
    State& s = *state_;
    s.LineStart = s.Index;
    s.GlyphCount = 0;
    s.SideCount = 0;
    s.Pending = 0;
    s.Drawn = 0;
    s.LineWidth = 0;
    s.VisibleWidth = 0;
    s.CharCount = 0;
    s.Indent = 0;
    s.Ascent = s.Descent = s.Leading = 0;
    s.Font = nullptr;
    s.ColorSet = false;
    s.HardBreak = false;
    s.LastIsImage = false;
    s.Separators = s.Trailing = 0;
    hasBreak_ = hasHalf_ = hasLineStart_ = false;
    wrapMode_ = 1;
}
