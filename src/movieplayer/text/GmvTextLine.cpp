/*
 * Builds and reads one formatted line held as a single heap record: a header, packed 8-byte glyph
 * records, then pointer-aligned side entries. Construct zeroes a record of RecordSize bytes and
 * tags its form, and each accessor branches on IsCompact, clamping values into the narrower
 * compact fields. A glyph marked as consuming side entries takes the next entry for each of its
 * NewFont, NewColor and Image flags, in that order, so Release and the iterator must read entries
 * the same way. The iterator carries font and colour forward from glyph to glyph and lays the
 * highlighter's attributes over them by text position.
 */
#include "movieplayer/text/GmvTextLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/text/GmvTextHighlighter.h"
#include "movieplayer/text/GmvTextImageDesc.h"

// Fractional sizes are stored in sixteenths of a pixel, so a stored 200 with the flag set reads
// back as 12.5.
float GmvTextLineGlyph::GetFontSize() const {
    const unsigned size = SizeAndCount & 0x0FFF;
    return (Flags & Flag_FractionalSize) ? float(size) / 16.0f : float(size);
}

void GmvTextLineGlyph::SetFontSize(float pixels) {
    // Negative and NaN sizes both become 0.
    if (!(pixels > 0)) pixels = 0;
    unsigned stored;
    const float sixteenths = pixels * 16.0f;
    // Sixteenths are kept only below 256 pixels, so the stored value (at most 4095) fits the 12
    // size bits, and only when the fraction is at least one sixteenth. For example, 12.5 stores
    // 200 with the flag, 12.03 stores 12 without it, and 300 stores 300.
    if (pixels < 256.0f && std::fmod(sixteenths, 16.0f) >= 1.0f) {
        stored = unsigned(sixteenths);
        Flags |= Flag_FractionalSize;
    } else {
        stored = pixels >= 4095.0f ? 4095u : unsigned(pixels);
        Flags &= uint16_t(~Flag_FractionalSize);
    }
    SizeAndCount = uint16_t((SizeAndCount & 0xF000) | (stored & 0x0FFF));
}

// With 8-byte side entries, a compact record of 3 glyphs and 2 entries is 32 + 24 = 56, already
// aligned, plus 16, giving 72. The wide form gives 44 + 24 = 68, aligned to 72, plus 16, giving
// 88. Without side entries no padding is added.
size_t GmvTextLine::RecordSize(size_t glyphs, size_t sideEntries, bool wide) {
    const size_t size = (wide ? kWideHeader : kCompactHeader) + glyphs * sizeof(GmvTextLineGlyph);
    if (sideEntries == 0) return size;
    return AlignSideEntries(size) + sideEntries * sizeof(GmvTextLineSideEntry);
}

GmvTextLine* GmvTextLine::Construct(void* memory, size_t glyphs, size_t sideEntries, bool wide) {
    const size_t size = RecordSize(glyphs, sideEntries, wide);
    std::memset(memory, 0, size);
    auto* line = static_cast<GmvTextLine*>(memory);
    // The record size goes in the low 28 bits of the word. Word_Wide is set on every constructed
    // record, and Release does nothing without it. Word_Compact is added only for the compact
    // form, and it alone decides IsCompact.
    line->word_ = uint32_t(size & Word_SizeMask) | Word_Wide | (wide ? 0u : uint32_t(Word_Compact));
    if (wide)
        line->h_.w.GlyphCount = int32_t(glyphs);
    else
        line->h_.c.GlyphCount = uint8_t(glyphs);
    return line;
}

int32_t GmvTextLine::GetTextPos() const {
    // In the compact form the position has 24 bits, and the all-ones value means "no position".
    if (!IsCompact()) return h_.w.TextPos;
    const int32_t pos = int32_t(h_.c.PosAndCount & 0xFFFFFF);
    return pos == kCompactNoPosition ? -1 : pos;
}

void GmvTextLine::SetTextPos(int32_t pos) {
    if (!IsCompact()) {
        h_.w.TextPos = pos;
        return;
    }
    // A negative position, or one that cannot fit below the marker, is stored as the marker. For
    // example, 20,000,000 exceeds 16,777,215 and reads back as -1.
    const uint32_t stored = (pos < 0 || pos >= kCompactNoPosition) ? uint32_t(kCompactNoPosition) : uint32_t(pos);
    h_.c.PosAndCount = (h_.c.PosAndCount & 0xFF000000u) | stored;
}

int32_t GmvTextLine::GetNumChars() const { return IsCompact() ? int32_t(h_.c.PosAndCount >> 24) : h_.w.NumChars; }

void GmvTextLine::SetNumChars(int32_t n) {
    if (!IsCompact()) {
        h_.w.NumChars = n;
        return;
    }
    // The count shares the word with the position and fills its top byte, clamped to 0..255.
    h_.c.PosAndCount = (h_.c.PosAndCount & 0xFFFFFFu) | (uint32_t(n < 0 ? 0 : (n > 255 ? 255 : n)) << 24);
}

void GmvTextLine::SetWidth(int32_t w) {
    if (IsCompact())
        h_.c.Width = uint16_t(w < 0 ? 0 : (w > 0xFFFF ? 0xFFFF : w));
    else
        h_.w.Width = w;
}

void GmvTextLine::SetHeight(int32_t h) {
    if (IsCompact())
        h_.c.Height = uint16_t(h < 0 ? 0 : (h > 0xFFFF ? 0xFFFF : h));
    else
        h_.w.Height = h;
}

void GmvTextLine::SetBaseline(float ascent) {
    // The ascent is rounded to the nearest whole number. The compact form keeps it signed, while
    // the wide form clamps negative values to 0.
    const long v = std::lround(ascent);
    if (IsCompact())
        h_.c.Baseline = int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
    else
        h_.w.Baseline = uint16_t(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v));
}

void GmvTextLine::SetLeading(int32_t l) {
    // The compact form clamps leading to a signed byte; the wide form clamps it to 16 bits.
    if (IsCompact())
        h_.c.Leading = int8_t(l < -128 ? -128 : (l > 127 ? 127 : l));
    else
        h_.w.Leading = int16_t(l < -32768 ? -32768 : (l > 32767 ? 32767 : l));
}

void GmvTextLine::SetParagraphId(uint32_t id) {
    if (IsCompact())
        h_.c.ParagraphId = id;
    else
        h_.w.ParagraphId = int32_t(id);
}

GmvTextLineGlyph* GmvTextLine::GetGlyphs() {
    return reinterpret_cast<GmvTextLineGlyph*>(reinterpret_cast<uint8_t*>(this) +
                                               (IsCompact() ? kCompactHeader : kWideHeader));
}

size_t GmvTextLine::SideEntryOffset() const {
    // The offset is derived from the current glyph count. Release therefore zeroes that count only
    // after it has walked the side entries.
    return AlignSideEntries(RecordSize(GetNumGlyphs(), 0, !IsCompact()));
}

GmvTextLineSideEntry* GmvTextLine::GetSideEntries() {
    return reinterpret_cast<GmvTextLineSideEntry*>(reinterpret_cast<uint8_t*>(this) + SideEntryOffset());
}

void GmvTextLine::Release() {
    if (!(word_ & Word_Wide)) return;
    // The side entries close the record, and most lines take all of theirs at the first
    // glyph: the walk ends once none is left rather than at the last glyph.
    const size_t sideAt = SideEntryOffset();
    size_t sidesLeft = GetRecordSize() > sideAt ? (GetRecordSize() - sideAt) / sizeof(GmvTextLineSideEntry) : 0;
    GmvTextLineSideEntry* side = GetSideEntries();
    const GmvTextLineGlyph* glyphs = GetGlyphs();
    // Colour entries hold no reference and are only stepped over. Fonts and images are released in
    // the same flag order TakeSideEntries reads them.
    for (uint32_t i = 0, n = GetNumGlyphs(); i < n && sidesLeft > 0; ++i) {
        const GmvTextLineGlyph& g = glyphs[i];
        if (!g.Has(GmvTextLineGlyph::Flag_ConsumesSideEntries)) continue;
        if (g.Has(GmvTextLineGlyph::Flag_NewFont) && sidesLeft > 0) {
            if (side->Font) side->Font->Release();
            ++side;
            --sidesLeft;
        }
        if (g.Has(GmvTextLineGlyph::Flag_NewColor) && sidesLeft > 0) {
            ++side;
            --sidesLeft;
        }
        if (g.Has(GmvTextLineGlyph::Flag_Image) && sidesLeft > 0) {
            if (side->Image) side->Image->Release();
            ++side;
            --sidesLeft;
        }
    }
    if (IsCompact())
        h_.c.GlyphCount = 0;
    else
        h_.w.GlyphCount = 0;
}

bool GmvTextLine::EndsWithNewLine() const {
    const uint32_t n = GetNumGlyphs();
    if (n == 0) return false;
    const GmvTextLineGlyph& last = GetGlyphs()[n - 1];
    // A newline glyph that stands for more than one character, such as a CR LF pair, does not
    // count.
    return last.Has(GmvTextLineGlyph::Flag_NewLine) && last.GetCharCount() == 1;
}

GmvTextGlyphIterator::GmvTextGlyphIterator(const GmvTextLine& line, const GmvTextHighlighter* highlighter)
    : first_(line.GetGlyphs()),
      current_(first_),
      end_(first_ + line.GetNumGlyphs()),
      side_(line.GetSideEntries()),
      highlighter_(highlighter),
      textPos_(line.GetTextPos()) {
    // A line without a text position cannot be matched against highlights.
    if (textPos_ < 0) highlighter_ = nullptr;
    // This applies the first glyph's side entries and format before any Advance.
    UpdateFormat();
}

void GmvTextGlyphIterator::Advance() {
    if (current_ >= end_) return;
    // The position moves past the glyph being left, so the highlight lookup in UpdateFormat uses
    // the first character of the new glyph.
    textPos_ += current_->GetCharCount();
    ++current_;
    UpdateFormat();
}

void GmvTextGlyphIterator::TakeSideEntries() {
    // An image applies only to the glyph that carries it. The font and colour stay in force until
    // a later glyph replaces them.
    image_ = nullptr;
    if (current_ >= end_ || !current_->Has(GmvTextLineGlyph::Flag_ConsumesSideEntries)) return;
    if (current_->Has(GmvTextLineGlyph::Flag_NewFont)) font_ = (side_++)->Font;
    if (current_->Has(GmvTextLineGlyph::Flag_NewColor)) runColor_ = color_ = (side_++)->Color;
    if (current_->Has(GmvTextLineGlyph::Flag_Image)) image_ = (side_++)->Image;
}

void GmvTextGlyphIterator::UpdateFormat() {
    TakeSideEntries();
    if (current_ >= end_) return;
    const bool underlined = current_->Has(GmvTextLineGlyph::Flag_Underline);
    // The glyph's own underline flag gives the single style in the colour currently in force.
    underlineStyle_ = underlined ? 1 : 0;
    if (underlined) underlineColor_ = color_;
    if (!highlighter_) return;
    // The position is capped so that it fits the highlighter's unsigned 32-bit argument.
    const GmvTextHighlightAttributes a = highlighter_->GetAttributesAt(uint32_t(std::min<int64_t>(textPos_, 0xFFFFFFFE)));
    if (!a.Valid) return;
    // The run colour is restored first, so a highlight colour set on the previous glyph does not
    // carry over to this one when the highlighter has valid attributes here.
    color_ = runColor_;
    // Glyphs standing for no characters, other than word-wrap separators, keep the run colour and
    // take no highlight underline.
    if (current_->GetCharCount() == 0 && !current_->Has(GmvTextLineGlyph::Flag_WordWrapSeparator)) return;
    if (a.Flags & GmvTextHighlightRange::Flag_TextColor) color_ = a.TextColor;
    if (a.Flags & GmvTextHighlightRange::Underline_Mask) underlineStyle_ = a.Flags & GmvTextHighlightRange::Underline_Mask;
    // Without an explicit underline colour, the underline follows the text colour just chosen.
    underlineColor_ = (a.Flags & GmvTextHighlightRange::Flag_UnderlineColor) ? a.UnderlineColor : color_;
}
