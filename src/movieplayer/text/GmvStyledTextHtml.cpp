// GmvStyledText's htmlText: reading (through GmvHtmlReader) and writing.
#include <cstring>

#include "movieplayer/kernel/GGrowString.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GUtf8.h"
#include "movieplayer/text/GmvFormatHelpers.h"
#include "movieplayer/text/GmvHtmlReader.h"
#include "movieplayer/text/GmvStyledText.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextFormatRunIterator.h"
#include "movieplayer/text/GmvTextImageDesc.h"
#include "movieplayer/text/GmvTextParaFormat.h"
#include "movieplayer/text/GmvTextParagraph.h"

// A null text is read as zero characters whatever length is given; the reader appends to this
// document, and the call returns true whatever the reader meets.
bool GmvStyledText::ParseHtml(const char16_t* text, size_t length, GmvTextHtmlImageList* images, bool multiline,
                              bool condenseWhite, const GmvTextStyleLookup* styles) {
    GmvHtmlReader reader(this, text, text ? length : 0, images, multiline, condenseWhite, styles);
    reader.Read();
    return true;
}

bool GmvStyledText::ParseHtml(const char* utf8, size_t length, GmvTextHtmlImageList* images, bool multiline,
                              bool condenseWhite, const GmvTextStyleLookup* styles) {
    // A null input counts as empty, so the decoding below gets a zero length.
    if (!utf8) length = 0;
    GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
    // Room for one 16-bit unit per input byte plus a terminator; UTF-8 never decodes to more units
    // than it has bytes, so 5 bytes need at most 12 bytes here.
    char16_t* wide = static_cast<char16_t*>(heap ? heap->Alloc(2 * length + 2) : nullptr);
    const size_t n = wide ? GUtf8::DecodeBytes(wide, utf8, length) : 0;
    // Without memory n stays 0 and an empty string is read, and the call still returns true.
    ParseHtml(wide ? wide : u"", n, images, multiline, condenseWhite, styles);
    GMemoryHeap::FreeBlock(wide);
    return true;
}

namespace {

// Grows the output by doubling, so that a long document is not copied for every piece.
void Room(GGrowString* out, size_t more) {
    // The +1 keeps room for a terminator. For example, size 90, capacity 100 and 20 more give need
    // 111, which is not below 100, so capacity is raised to the larger of 111 and 200, which is
    // 200.
    const size_t need = out->GetSize() + more + 1;
    if (need < out->GetCapacity()) return;
    const size_t twice = out->GetCapacity() * 2;
    out->Reserve(need > twice ? need : twice);
}

void Append(GGrowString* out, const char* text) {
    const size_t n = std::strlen(text);
    Room(out, n);
    out->AppendString(text, ptrdiff_t(n));
}

// An attribute value between double quotes: '&', '<' and '"' are escaped, so that the
// htmlText reads back with the value it was written with.
GString EscapeAttribute(const GString& value) {
    const char* s = value.ToCStr();
    const size_t n = value.GetSize();
    // A value with nothing to escape is returned as it is, without building a copy.
    if (!std::memchr(s, '&', n) && !std::memchr(s, '<', n) && !std::memchr(s, '"', n)) return value;
    GGrowString out;
    for (size_t i = 0; i < n; ++i) {
        switch (s[i]) {
        case '&': out.AppendString("&amp;"); break;
        case '<': out.AppendString("&lt;"); break;
        case '"': out.AppendString("&quot;"); break;
        default: out.AppendString(s + i, 1); break;
        }
    }
    return GString::GStringFromGrow(out);
}

void AppendAttribute(GGrowString* out, const char* pattern, const GString& value) {
    const GString escaped = EscapeAttribute(value);
    // The 32 extra bytes leave space for the pattern text around the escaped value.
    Room(out, escaped.GetSize() + 32);
    GmvFormatString(out, pattern, escaped.ToCStr());
}

// Writes the text as UTF-8, escaping markup and entity characters and dropping NULs and the
// document's line break; each run between escapes is written in one piece.
void AppendEscapedText(GGrowString* out, const char16_t* text, size_t length, char16_t newLine) {
    size_t plain = 0;  // start of the run of characters written as they are
    auto flush = [&](size_t end) {
        if (end > plain) {
            // Each 16-bit unit takes at most 3 UTF-8 bytes, and a surrogate pair's 2 units take 4,
            // so 3 bytes per unit is always enough.
            Room(out, (end - plain) * 3);
            out->AppendWide(text + plain, ptrdiff_t(end - plain));
        }
    };
    for (size_t i = 0; i < length; ++i) {
        const char* escape = nullptr;
        switch (text[i]) {
        case '<': escape = "&lt;"; break;
        case '>': escape = "&gt;"; break;
        case '&': escape = "&amp;"; break;
        case '"': escape = "&quot;"; break;
        case '\'': escape = "&apos;"; break;
        case 0xA0: escape = "&nbsp;"; break;
        // The stored NUL that ends the last paragraph is not text, so it is dropped.
        case 0: escape = ""; break;
        default:
            // A line break inside a run is dropped here, because paragraph breaks are written as
            // closing tags instead.
            if (text[i] == newLine) escape = "";
            break;
        }
        if (!escape) continue;
        flush(i);
        Append(out, escape);
        // The escaped character itself is skipped, so the next plain run starts after it.
        plain = i + 1;
    }
    // Writes the run left after the last escape, which is the whole text when nothing was escaped.
    flush(length);
}

const char* AlignWord(GmvTextParaFormat::Align align) {
    switch (align) {
    case GmvTextParaFormat::Align_Right: return "RIGHT";
    case GmvTextParaFormat::Align_Justify: return "JUSTIFY";
    case GmvTextParaFormat::Align_Center: return "CENTER";
    default: return "LEFT";
    }
}

void AppendImage(GGrowString* out, const GmvTextImageDesc& image) {
    AppendAttribute(out, "<IMG SRC=\"{0}\"", image.Source);
    // Sizes are divided by 20 and truncated, so a width of 2010 writes WIDTH="100".
    if (image.ScreenWidth > 0) GmvFormatUInt(out, " WIDTH=\"{0}\"", uint32_t(image.ScreenWidth / 20));
    if (image.ScreenHeight > 0) GmvFormatUInt(out, " HEIGHT=\"{0}\"", uint32_t(image.ScreenHeight / 20));
    // The spacing is tested after dividing, so any value under 20 in size, such as 15 or -15,
    // writes nothing.
    if (image.VSpace / 20 != 0) GmvFormatInt(out, " VSPACE=\"{0}\"", image.VSpace / 20);
    if (image.HSpace / 20 != 0) GmvFormatInt(out, " HSPACE=\"{0}\"", image.HSpace / 20);
    if (!image.Id.IsEmpty()) AppendAttribute(out, " ID=\"{0}\"", image.Id);
    const char* align = image.Alignment == GmvTextImageDesc::Align_Baseline ? "baseline"
                        : image.Alignment == GmvTextImageDesc::Align_Right  ? "right"
                        : image.Alignment == GmvTextImageDesc::Align_Left   ? "left"
                                                                            : "";
    // ALIGN is always written, and it is empty for any alignment not named above.
    GmvFormatString(out, " ALIGN=\"{0}\">", align);
}

void AppendFontOpen(GGrowString* out, const GmvTextCharFormat& f) {
    Append(out, "<FONT");
    if (f.IsPresent(GmvTextCharFormat::Present_FontName)) AppendAttribute(out, " FACE=\"{0}\"", f.GetFontName());
    Room(out, 160);
    // The size in twips is divided by 20, so 240 twips writes SIZE="12". The Room call above
    // reserves space for all the numeric attributes that follow.
    if (f.IsPresent(GmvTextCharFormat::Present_FontSize)) GmvFormatUInt(out, " SIZE=\"{0}\"", f.GetFontSize() / 20u);
    if (f.IsPresent(GmvTextCharFormat::Present_Color))
        GmvFormatUInt(out, " COLOR=\"#{0:X:.6}\"", f.GetColor() & 0xFFFFFFu);
    if (f.IsPresent(GmvTextCharFormat::Present_LetterSpacing))
        GmvFormatFloat(out, " LETTERSPACING=\"{0}\"", f.GetLetterSpacingInPoints());
    if (f.IsPresent(GmvTextCharFormat::Present_Alpha)) GmvFormatUInt(out, " ALPHA=\"#{0:X:.2}\"", f.GetAlpha());
    // KERNING is written whether or not it is present, and this write also closes the FONT tag.
    GmvFormatBoolUInt(out, " KERNING=\"{0:sw:1:0}\">", f.IsKerning(), 0);
}

}  // namespace

// Each paragraph becomes a TEXTFORMAT element holding a P or LI element. Its runs are written as
// FONT elements with link and style tags nested inside in a fixed order, and the finished text
// replaces out.
void GmvStyledText::GetHtml(GString* out) const {
    GGrowString html(GMemoryHeap::GetGlobalHeap());
    const char16_t newLine = GetNewLineChar();
    for (size_t i = 0; i < count_; ++i) {
        const GmvTextParagraph* p = paragraphs_[i];
        // An empty last paragraph writes no element.
        if (i + 1 == count_ && p->GetLength() == 0) break;
        const GmvTextParaFormat* pf = p->GetFormat() ? p->GetFormat() : defaultParaFormat_;
        // With neither a paragraph format nor a default, a locally built format is used.
        GmvTextParaFormat none;
        if (!pf) pf = &none;
        Append(&html, "<TEXTFORMAT");
        Room(&html, 160);
        if (pf->IsPresent(GmvTextParaFormat::Present_Indent)) GmvFormatInt(&html, " INDENT=\"{0}\"", pf->GetIndent());
        if (pf->IsPresent(GmvTextParaFormat::Present_BlockIndent))
            GmvFormatUInt(&html, " BLOCKINDENT=\"{0}\"", pf->GetBlockIndent());
        if (pf->IsPresent(GmvTextParaFormat::Present_LeftMargin))
            GmvFormatUInt(&html, " LEFTMARGIN=\"{0}\"", pf->GetLeftMargin());
        if (pf->IsPresent(GmvTextParaFormat::Present_RightMargin))
            GmvFormatUInt(&html, " RIGHTMARGIN=\"{0}\"", pf->GetRightMargin());
        if (pf->IsPresent(GmvTextParaFormat::Present_Leading)) GmvFormatInt(&html, " LEADING=\"{0}\"", pf->GetLeading());
        size_t stopCount = 0;
        const uint32_t* stops = pf->GetTabStops(&stopCount);
        // Tab stops are written only when marked present and the list exists; the s > 0 flag puts
        // a separator before each stop but the first.
        if (pf->IsPresent(GmvTextParaFormat::Present_TabStops) && stops) {
            Append(&html, " TABSTOPS=\"");
            for (size_t s = 0; s < stopCount; ++s) {
                Room(&html, 16);
                GmvFormatBoolUInt(&html, "{0:sw:,:}{1}", s > 0, stops[s]);
            }
            Append(&html, "\"");
        }
        // Bullet paragraphs use LI and all others use P; the same tag closes the element below.
        const char* tag = pf->IsBullet() ? "LI" : "P";
        Append(&html, "><");
        Append(&html, tag);
        GmvFormatString(&html, " ALIGN=\"{0}\">", AlignWord(pf->GetAlignment()));
        for (GmvTextFormatRunIterator it(*p); !it.IsFinished(); ++it) {
            const GmvTextFormatRunIterator::Segment& seg = *it;
            // A segment that is only the line break ends the paragraph's runs, and the break
            // becomes the closing tags.
            if (seg.Length == 1 && seg.Text[0] == newLine) break;
            const GmvTextCharFormat* f = seg.Format;
            // A run with no format is written as bare text, with no FONT element.
            if (!f) {
                AppendEscapedText(&html, seg.Text, seg.Length, newLine);
                continue;
            }
            const bool link = f->HasUrl();
            // An image run writes an IMG element instead of its text and font tags, wrapped in a
            // link when it has a URL.
            if (const GmvTextImageDesc* image = f->GetImageDesc()) {
                if (link) AppendAttribute(&html, "<A HREF=\"{0}\">", f->GetUrl());
                AppendImage(&html, *image);
                if (link) Append(&html, "</A>");
                continue;
            }
            // The tags open as FONT, A, B, I, U and close below in the reverse order, so they
            // nest.
            AppendFontOpen(&html, *f);
            if (link) AppendAttribute(&html, "<A HREF=\"{0}\">", f->GetUrl());
            if (f->IsBold()) Append(&html, "<B>");
            if (f->IsItalic()) Append(&html, "<I>");
            if (f->IsUnderline()) Append(&html, "<U>");
            AppendEscapedText(&html, seg.Text, seg.Length, newLine);
            if (f->IsUnderline()) Append(&html, "</U>");
            if (f->IsItalic()) Append(&html, "</I>");
            if (f->IsBold()) Append(&html, "</B>");
            if (link) Append(&html, "</A>");
            Append(&html, "</FONT>");
        }
        Append(&html, "</");
        Append(&html, tag);
        Append(&html, "></TEXTFORMAT>");
    }
    // The whole text is built in one growing buffer in the global heap and only then handed to
    // out.
    out->AssignFromGrow(html);
}
