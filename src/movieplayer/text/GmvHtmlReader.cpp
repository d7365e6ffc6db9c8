/*
 * Builds styled text from HTML-like markup by pulling tokens from GmvHtmlTokenizer and appending
 * text, line breaks and image placeholders to the end of the document. Each open container or
 * block tag gets an entry on a heap-grown stack. The entry holds copies of the formats in force
 * when the tag opened, so its attributes and style rules change only those copies, and closing it
 * restores the parent's formats. Text is appended with the innermost entry's formats, or with the
 * document defaults when nothing is open. Read runs the whole token loop and then Finish, which
 * sets the defaults and formats a trailing empty line.
 */
#include "movieplayer/text/GmvHtmlReader.h"

#include <new>

#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/text/GmvStyledText.h"
#include "movieplayer/text/GmvTextAllocator.h"
#include "movieplayer/text/GmvTextHtmlImageInfo.h"
#include "movieplayer/text/GmvTextImageDesc.h"
#include "movieplayer/text/GmvTextParagraph.h"
#include "movieplayer/text/GmvTextStyle.h"

namespace {

// GmvHtmlFindKeyword searches this table by bisection, so the names must stay in ascending
// case-insensitive order with a prefix first (B before BR). SBR is a second spelling of BR, and
// Kind_Empty tags are never pushed on the stack.
const GmvHtmlKeyword kElements[] = {
    {"A", GmvHtmlReader::Element_A, GmvHtmlReader::Kind_Container},
    {"B", GmvHtmlReader::Element_B, GmvHtmlReader::Kind_Container},
    {"BR", GmvHtmlReader::Element_BR, GmvHtmlReader::Kind_Empty},
    {"FONT", GmvHtmlReader::Element_FONT, GmvHtmlReader::Kind_Container},
    {"I", GmvHtmlReader::Element_I, GmvHtmlReader::Kind_Container},
    {"IMG", GmvHtmlReader::Element_IMG, GmvHtmlReader::Kind_Empty},
    {"LI", GmvHtmlReader::Element_LI, GmvHtmlReader::Kind_Block},
    {"P", GmvHtmlReader::Element_P, GmvHtmlReader::Kind_Block},
    {"SBR", GmvHtmlReader::Element_BR, GmvHtmlReader::Kind_Empty},
    {"SPAN", GmvHtmlReader::Element_SPAN, GmvHtmlReader::Kind_Container},
    {"TAB", GmvHtmlReader::Element_TAB, GmvHtmlReader::Kind_Empty},
    {"TEXTFORMAT", GmvHtmlReader::Element_TEXTFORMAT, GmvHtmlReader::Kind_Container},
    {"U", GmvHtmlReader::Element_U, GmvHtmlReader::Kind_Container},
};

// Kept sorted for the same search. It also holds the ALIGN words BASELINE, LEFT, RIGHT, CENTER and
// JUSTIFY, which ReadImage and the P handler look up here.
const GmvHtmlKeyword kAttributes[] = {
    {"ALIGN", GmvHtmlReader::Attr_ALIGN, 0},
    {"ALPHA", GmvHtmlReader::Attr_ALPHA, 0},
    {"BASELINE", GmvHtmlReader::Attr_BASELINE, 0},
    {"BLOCKINDENT", GmvHtmlReader::Attr_BLOCKINDENT, 0},
    {"CENTER", GmvHtmlReader::Attr_CENTER, 0},
    {"CLASS", GmvHtmlReader::Attr_CLASS, 0},
    {"COLOR", GmvHtmlReader::Attr_COLOR, 0},
    {"FACE", GmvHtmlReader::Attr_FACE, 0},
    {"HEIGHT", GmvHtmlReader::Attr_HEIGHT, 0},
    {"HREF", GmvHtmlReader::Attr_HREF, 0},
    {"HSPACE", GmvHtmlReader::Attr_HSPACE, 0},
    {"ID", GmvHtmlReader::Attr_ID, 0},
    {"INDENT", GmvHtmlReader::Attr_INDENT, 0},
    {"JUSTIFY", GmvHtmlReader::Attr_JUSTIFY, 0},
    {"KERNING", GmvHtmlReader::Attr_KERNING, 0},
    {"LEADING", GmvHtmlReader::Attr_LEADING, 0},
    {"LEFT", GmvHtmlReader::Attr_LEFT, 0},
    {"LEFTMARGIN", GmvHtmlReader::Attr_LEFTMARGIN, 0},
    {"LETTERSPACING", GmvHtmlReader::Attr_LETTERSPACING, 0},
    {"RIGHT", GmvHtmlReader::Attr_RIGHT, 0},
    {"RIGHTMARGIN", GmvHtmlReader::Attr_RIGHTMARGIN, 0},
    {"SIZE", GmvHtmlReader::Attr_SIZE, 0},
    {"SRC", GmvHtmlReader::Attr_SRC, 0},
    {"TABSTOPS", GmvHtmlReader::Attr_TABSTOPS, 0},
    {"TARGET", GmvHtmlReader::Attr_TARGET, 0},
    {"VSPACE", GmvHtmlReader::Attr_VSPACE, 0},
    {"WIDTH", GmvHtmlReader::Attr_WIDTH, 0},
};

// Lengths must match before any character is compared, so "b" never equals "bold".
bool SameName(const char16_t* a, size_t na, const char16_t* b, size_t nb) {
    if (na != nb) return false;
    for (size_t i = 0; i < na; ++i)
        if (GmvWideToLower(a[i]) != GmvWideToLower(b[i])) return false;
    return true;
}

// ClampInt16(40000) is 32767; ClampUInt16(-5) is 0.
int16_t ClampInt16(int32_t v) { return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }
uint16_t ClampUInt16(int32_t v) { return uint16_t(v < 0 ? 0 : (v > 65535 ? 65535 : v)); }
// Pixels to twips, held at the ends of the range.
int32_t ToTwips(int32_t v) {
    // Multiplying in 64 bits keeps the result from wrapping: 100 px gives 2000 twips, and
    // 200000000 px gives INT32_MAX.
    const int64_t t = int64_t(v) * 20;
    return int32_t(t > INT32_MAX ? INT32_MAX : (t < INT32_MIN ? INT32_MIN : t));
}

GString Utf8Of(const char16_t* text, size_t length) {
    GString s;
    if (length) s.AppendWide(text, ptrdiff_t(length));
    return s;
}

}  // namespace

const GmvHtmlKeyword* GmvHtmlReader::FindElement(const char16_t* name, size_t length) {
    return GmvHtmlFindKeyword(name, length, kElements, sizeof(kElements) / sizeof(kElements[0]));
}

const GmvHtmlKeyword* GmvHtmlReader::FindAttribute(const char16_t* name, size_t length) {
    return GmvHtmlFindKeyword(name, length, kAttributes, sizeof(kAttributes) / sizeof(kAttributes[0]));
}

GmvHtmlReader::GmvHtmlReader(GmvStyledText* document, const char16_t* text, size_t length,
                             GmvTextHtmlImageList* images, bool multiline, bool condenseWhite,
                             const GmvTextStyleLookup* styles)
    : doc_(document),
      tokenizer_(GMemoryHeap::GetGlobalHeap(), text, length, condenseWhite),
      images_(images),
      multiline_(multiline),
      condenseWhite_(condenseWhite),
      styles_(styles) {}

// Entries still open at the end, or after an error, are destroyed without effects: no breaks are
// added and no text is removed.
GmvHtmlReader::~GmvHtmlReader() {
    while (depth_) PopEntry(false, false);
    GMemoryHeap::FreeBlock(stack_);
}

// The new entry starts with copies of the current formats, so an element inherits from its parent.
// Returns null if the stack cannot grow, and the tag is then not tracked.
GmvHtmlReader::Entry* GmvHtmlReader::Push(const char16_t* name, size_t length, const GmvHtmlKeyword* element) {
    if (depth_ == capacity_) {
        // Capacity grows by half plus four, rounded down to a multiple of four: 0, 4, 8, 16, 28.
        const size_t cap = (capacity_ + capacity_ / 2 + 4) & ~size_t(3);
        GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
        auto* fresh = static_cast<Entry*>(heap ? heap->Alloc(cap * sizeof(Entry)) : nullptr);
        if (!fresh) return nullptr;
        // Entries hold format objects, so they are copy-constructed into the new block and
        // destroyed in the old one.
        for (size_t i = 0; i < depth_; ++i) {
            new (&fresh[i]) Entry{stack_[i].Name, stack_[i].NameLength, stack_[i].Element, stack_[i].OpenLength,
                                  stack_[i].CharFormat, stack_[i].ParaFormat};
            stack_[i].~Entry();
        }
        GMemoryHeap::FreeBlock(stack_);
        stack_ = fresh;
        capacity_ = cap;
    }
    // Name points into the source text; OpenLength marks where this element's text begins.
    Entry* e = new (&stack_[depth_])
        Entry{name, length, element, doc_->GetLength(), CurrentCharFormat(), CurrentParaFormat()};
    ++depth_;
    return e;
}

template <class Fn>
void GmvHtmlReader::ForEachAttribute(Fn fn) {
    const char16_t* name;
    size_t nameLength;
    while (tokenizer_.GetNextAttribute(&name, &nameLength)) {
        const GmvHtmlKeyword* attr = FindAttribute(name, nameLength);
        const char16_t* value;
        size_t length;
        // An unquoted value puts the tokenizer into its error state, which stops this loop and
        // then Read.
        if (!tokenizer_.GetAttributeValue(&value, &length)) break;
        // fn must use a decoded value before the next attribute is read, since the tokenizer's
        // buffer is reused.
        fn(attr, value, length);
    }
}

void GmvHtmlReader::AppendBreak() { doc_->AppendStringW(doc_->GetNewLineStr(), 1, true, nullptr, nullptr); }

// withEffects false only destroys the entry. bySlash is true for a self-closed tag, so "<p/>" ends
// its P without a break.
void GmvHtmlReader::PopEntry(bool withEffects, bool bySlash) {
    if (!depth_) return;
    Entry& e = stack_[depth_ - 1];
    if (withEffects) {
        if (e.Element && e.Element->Id == Element_LI) {
            if (multiline_) AppendBreak();
        } else if (e.Element && e.Element->Id == Element_P) {
            if (pCount_) --pCount_;
            if (!bySlash && multiline_) AppendBreak();
        } else if (!e.Element && styles_ && e.ParaFormat.IsPresent(GmvTextParaFormat::Present_Display)) {
            const GmvTextParaFormat::Display display = e.ParaFormat.GetDisplay();
            if (display == GmvTextParaFormat::Display_Block) {
                if (multiline_) AppendBreak();
            } else if (display == GmvTextParaFormat::Display_None) {
                // The element's text goes; the break that ends it stays.
                const size_t before = doc_->GetLength();
                // Opening at length 10 and closing at 25 removes those 15 characters and keeps the
                // newline appended at 25.
                if (multiline_) AppendBreak();
                if (before > e.OpenLength) doc_->Remove(e.OpenLength, before - e.OpenLength);
            }
        }
    }
    e.~Entry();
    --depth_;
}

// Does nothing without a style sheet or a style of that kind and name; otherwise each non-null
// format is merged with the style's.
void GmvHtmlReader::MergeStyle(GmvTextStyleLookup::StyleKind kind, const char* name, GmvTextCharFormat* cf,
                               GmvTextParaFormat* pf) {
    if (!styles_) return;
    const GmvTextStyle* style = styles_->FindStyle(kind, name, std::char_traits<char>::length(name));
    if (!style) return;
    if (cf) *cf = cf->Merge(style->CharFormat);
    if (pf) *pf = pf->Merge(style->ParaFormat);
}

void GmvHtmlReader::MergeStyle(GmvTextStyleLookup::StyleKind kind, const char16_t* name, size_t length,
                               GmvTextCharFormat* cf, GmvTextParaFormat* pf) {
    if (!styles_) return;
    // The lookup takes a NUL-terminated narrow name, so the UTF-16 slice is converted first.
    const GString utf8 = Utf8Of(name, length);
    MergeStyle(kind, utf8.ToCStr(), cf, pf);
}

void GmvHtmlReader::Read() {
    const GmvTextCharFormat* defaultChar = doc_->GetDefaultCharFormat();
    const GmvTextParaFormat* defaultPara = doc_->GetDefaultParaFormat();
    if (defaultChar) baseChar_ = *defaultChar;
    if (defaultPara) basePara_ = *defaultPara;
    if (!baseChar_.HasUrl()) {
        // Text read from HTML always says whether it is a link, so that link and plain
        // runs compare on that field too.
        baseChar_.SetUrl("", 0);
        doc_->SetDefaultCharFormat(baseChar_);
    }
    // lastText_ follows the format of the last text appended inside an element, for Finish; text
    // outside every element leaves it as is.
    lastText_ = baseChar_;
    for (;;) {
        const uint32_t token = tokenizer_.NextToken();
        // An error ends the loop like the end of input, and Finish still runs.
        if (token == GmvHtmlTokenizer::Token_Error || token == GmvHtmlTokenizer::Token_Done) break;
        switch (token) {
        case GmvHtmlTokenizer::Token_Text:
            OnText();
            break;
        case GmvHtmlTokenizer::Token_StartTag:
            OnStartTag();
            break;
        case GmvHtmlTokenizer::Token_EndTag: {
            const char16_t* name;
            size_t length;
            if (tokenizer_.GetEndTagName(&name, &length)) Close(name, length, false);
            break;
        }
        case GmvHtmlTokenizer::Token_EmptyTagEnd:
            // After an empty element such as <br/> the '/>' closes nothing, since empty elements
            // are never pushed. After any other tag, unknown ones included, it pops the top entry.
            if (!(lastStart_ && lastStart_->Flags == Kind_Empty)) Close(nullptr, 0, true);
            break;
        default:
            break;
        }
    }
    Finish();
}

void GmvHtmlReader::OnText() {
    const char16_t* text;
    size_t length;
    if (!tokenizer_.GetText(&text, &length) || length == 0) return;
    // With condensing on, a token that is one space is dropped when there is no paragraph yet or
    // the last one is still empty.
    if (condenseWhite_ && length == 1 && text[0] == ' ') {
        const size_t n = doc_->GetParagraphCount();
        if (n == 0 || doc_->GetParagraph(n - 1)->GetLength() == 0) return;
    }
    if (Entry* top = Top()) {
        doc_->AppendStringW(text, ptrdiff_t(length), true, &top->CharFormat, &top->ParaFormat);
        lastText_ = top->CharFormat;
    } else {
        doc_->AppendStringW(text, ptrdiff_t(length), true, nullptr, nullptr);
    }
}

void GmvHtmlReader::OnStartTag() {
    const char16_t* name;
    size_t length;
    if (!tokenizer_.GetStartTagName(&name, &length)) return;
    const GmvHtmlKeyword* element = FindElement(name, length);
    // Lets a following '/>' tell an empty element from a container; unknown names store null.
    lastStart_ = element;
    if (element && element->Flags == Kind_Empty) {
        OnEmptyElement(*element);
        return;
    }
    // Unknown elements are pushed with a null Element so a style sheet can style them and their
    // end tag can pop them.
    if (Entry* e = Push(name, length, element)) ApplyElement(*e);
}

// In single-line mode BR and SBR add nothing; TAB always appends a tab character.
void GmvHtmlReader::OnEmptyElement(const GmvHtmlKeyword& element) {
    switch (element.Id) {
    case Element_BR:
        if (multiline_) AppendBreak();
        break;
    case Element_TAB:
        doc_->AppendStringW(u"\t", 1, true, nullptr, nullptr);
        break;
    case Element_IMG:
        if (images_) ReadImage();
        break;
    default:
        break;
    }
}

void GmvHtmlReader::ReadImage() {
    GmvTextAllocator* allocator = doc_->GetAllocator();
    if (!allocator) return;
    // The image is tied to the last paragraph's id, so one is created from the base format if
    // there is none; if that fails the image is dropped.
    if (doc_->GetParagraphCount() == 0 && !doc_->AppendNewParagraph(&basePara_)) return;
    const uint32_t paragraphId = doc_->GetParagraph(doc_->GetParagraphCount() - 1)->GetId();
    // If a later step fails, this record stays in the list without an ImageDesc.
    GmvTextHtmlImageInfo* info = images_->Append();
    if (!info) return;
    info->ParagraphId = paragraphId;
    ForEachAttribute([&](const GmvHtmlKeyword* attr, const char16_t* value, size_t length) {
        if (!attr) return;
        int32_t n = 0;
        switch (attr->Id) {
        case Attr_SRC:
            info->Source = Utf8Of(value, length);
            break;
        case Attr_ID:
            info->Id = Utf8Of(value, length);
            break;
        case Attr_WIDTH:
            // WIDTH and HEIGHT ignore negative values, while VSPACE and HSPACE take them. All are
            // pixels stored as twips, so WIDTH="32" stores 640.
            if (GmvHtmlParseInt(&n, value, length) && n >= 0) info->Width = ToTwips(n);
            break;
        case Attr_HEIGHT:
            if (GmvHtmlParseInt(&n, value, length) && n >= 0) info->Height = ToTwips(n);
            break;
        case Attr_VSPACE:
            if (GmvHtmlParseInt(&n, value, length)) info->VSpace = ToTwips(n);
            break;
        case Attr_HSPACE:
            if (GmvHtmlParseInt(&n, value, length)) info->HSpace = ToTwips(n);
            break;
        case Attr_ALIGN: {
            const GmvHtmlKeyword* word = FindAttribute(value, length);
            if (!word) break;
            if (word->Id == Attr_BASELINE) info->Alignment = GmvTextImageDesc::Align_Baseline;
            else if (word->Id == Attr_RIGHT) info->Alignment = GmvTextImageDesc::Align_Right;
            else if (word->Id == Attr_LEFT) info->Alignment = GmvTextImageDesc::Align_Left;
            break;
        }
        default:
            break;
        }
    });
    GmvTextImageDesc* desc = new (allocator->GetHeap()) GmvTextImageDesc();
    if (!desc) return;
    desc->Source = info->Source;
    desc->Id = info->Id;
    desc->ScreenWidth = info->Width;
    desc->ScreenHeight = info->Height;
    desc->VSpace = info->VSpace;
    desc->HSpace = info->HSpace;
    desc->Alignment = info->Alignment;
    info->ImageDesc = GCountedRef<GmvTextImageDesc>::Adopt(desc);

    GmvTextCharFormat& current = CurrentCharFormat();
    // The placeholder is a single space whose format is built fresh with only the image
    // description and the enclosing link's URL, not copied from the current format.
    GmvTextCharFormat image(allocator->GetHeap());
    image.SetImageDesc(desc);
    if (current.HasUrl()) image.SetUrl(current.GetUrl());
    doc_->AppendStringW(u" ", 1, true, &image, &CurrentParaFormat());
    current.SetImageDesc(nullptr);
    doc_->SetDefaultCharFormat(current);
}

// Edits only the entry's own copies of the formats; P and LI may also write the paragraph format
// to the last paragraph.
void GmvHtmlReader::ApplyElement(Entry& entry) {
    GmvTextCharFormat& cf = entry.CharFormat;
    GmvTextParaFormat& pf = entry.ParaFormat;
    if (!entry.Element) {
        MergeStyle(GmvTextStyleLookup::Kind_Tag, entry.Name, entry.NameLength, &cf, &pf);
        return;
    }
    switch (entry.Element->Id) {
    case Element_A:
        // HREF sets the URL and marks the document as having links; the 'a' rule then applies, and
        // 'a:link' only when a URL is set.
        ForEachAttribute([&](const GmvHtmlKeyword* attr, const char16_t* value, size_t length) {
            if (attr && attr->Id == Attr_HREF) {
                cf.SetUrl(value, ptrdiff_t(length));
                doc_->SetHasLinks();
            }
        });
        MergeStyle(GmvTextStyleLookup::Kind_Tag, "a", &cf, nullptr);
        if (cf.HasUrl()) MergeStyle(GmvTextStyleLookup::Kind_Tag, "a:link", &cf, nullptr);
        break;
    case Element_B:
        cf.SetBold(true);
        break;
    case Element_I:
        cf.SetItalic(true);
        break;
    case Element_U:
        cf.SetUnderline(true);
        break;
    case Element_FONT:
        ForEachAttribute([&](const GmvHtmlKeyword* attr, const char16_t* value, size_t length) {
            if (attr) ApplyFontAttribute(attr->Id, value, length, &cf);
        });
        break;
    case Element_LI: {
        pf.SetBullet(true);
        GmvTextAllocator* allocator = doc_->GetAllocator();
        // A list item gets a paragraph: a new one if there is none, or else a break when the last
        // one has text (multiline only). The last paragraph then takes the bullet format.
        if (doc_->GetParagraphCount() == 0) {
            doc_->AppendNewParagraph(&pf);
        } else {
            if (doc_->GetParagraph(doc_->GetParagraphCount() - 1)->GetLength() > 0 && multiline_) AppendBreak();
            doc_->GetParagraph(doc_->GetParagraphCount() - 1)->SetFormat(allocator, pf);
        }
        // The tag's style is merged after the bullet, so the paragraph format is written again to
        // include it.
        if (styles_) {
            MergeStyle(GmvTextStyleLookup::Kind_Tag, entry.Name, entry.NameLength, &cf, &pf);
            if (doc_->GetParagraphCount())
                doc_->GetParagraph(doc_->GetParagraphCount() - 1)->SetFormat(allocator, pf);
        }
        break;
    }
    case Element_P: {
        // pCount_ counts P elements still open. In multiline mode a P opened inside an open P adds
        // its own break; after a closed P, the close has already added one.
        if (doc_->GetParagraphCount() == 0) doc_->AppendNewParagraph();
        else if (pCount_ != 0 && multiline_) AppendBreak();
        MergeStyle(GmvTextStyleLookup::Kind_Tag, entry.Name, entry.NameLength, &cf, &pf);
        ForEachAttribute([&](const GmvHtmlKeyword* attr, const char16_t* value, size_t length) {
            if (!attr) return;
            if (attr->Id == Attr_ALIGN) {
                const GmvHtmlKeyword* word = FindAttribute(value, length);
                if (!word) return;
                if (word->Id == Attr_LEFT) pf.SetAlignment(GmvTextParaFormat::Align_Left);
                else if (word->Id == Attr_RIGHT) pf.SetAlignment(GmvTextParaFormat::Align_Right);
                else if (word->Id == Attr_CENTER) pf.SetAlignment(GmvTextParaFormat::Align_Center);
                else if (word->Id == Attr_JUSTIFY) pf.SetAlignment(GmvTextParaFormat::Align_Justify);
            } else if (attr->Id == Attr_CLASS) {
                MergeStyle(GmvTextStyleLookup::Kind_Class, value, length, &cf, &pf);
            }
        });
        GmvTextParagraph* last = doc_->GetParagraph(doc_->GetParagraphCount() - 1);
        // Only an empty last paragraph takes the format, so in single-line mode a P opened
        // mid-line keeps the format on its entry only.
        if (last && last->GetLength() == 0) last->SetFormat(doc_->GetAllocator(), pf);
        ++pCount_;
        break;
    }
    case Element_SPAN:
        ForEachAttribute([&](const GmvHtmlKeyword* attr, const char16_t* value, size_t length) {
            if (attr && attr->Id == Attr_CLASS) MergeStyle(GmvTextStyleLookup::Kind_Class, value, length, &cf, nullptr);
        });
        break;
    case Element_TEXTFORMAT:
        ForEachAttribute([&](const GmvHtmlKeyword* attr, const char16_t* value, size_t length) {
            if (attr) ApplyTextFormatAttribute(attr->Id, value, length, &pf);
        });
        break;
    default:
        break;
    }
}

void GmvHtmlReader::ApplyFontAttribute(int32_t id, const char16_t* value, size_t length, GmvTextCharFormat* cf) {
    uint32_t hex = 0;
    int32_t n = 0;
    float f = 0;
    switch (id) {
    case Attr_COLOR:
        // Only the low 24 bits are kept, so "#FF8000" gives 0xFF8000 and "#12FF8000" also gives
        // 0xFF8000.
        if (length > 0 && value[0] == '#' && GmvHtmlParseHex(&hex, value + 1, length - 1)) cf->SetColor(hex & 0xFFFFFF);
        break;
    case Attr_ALPHA:
        // "#80" gives 0x80; "#1FF" keeps the low byte, 0xFF.
        if (length > 0 && value[0] == '#' && GmvHtmlParseHex(&hex, value + 1, length - 1)) cf->SetAlpha(uint8_t(hex));
        break;
    case Attr_FACE:
        cf->SetFontName(value, ptrdiff_t(length));
        break;
    case Attr_SIZE:
        // Whole numbers only: "12.5" fails and leaves the size as it was.
        if (GmvHtmlParseInt(&n, value, length) && n >= 0) cf->SetFontSize(float(n));
        break;
    case Attr_KERNING:
        // A positive value turns kerning on, zero clears it, and a negative or non-numeric value
        // changes nothing.
        if (!GmvHtmlParseInt(&n, value, length) || n < 0) break;
        if (n > 0) cf->SetKerning(true);
        else cf->ClearKerning();
        break;
    case Attr_LETTERSPACING:
        if (GmvHtmlParseFloat(&f, value, length)) cf->SetLetterSpacing(f);
        break;
    default:
        break;
    }
}

void GmvHtmlReader::ApplyTextFormatAttribute(int32_t id, const char16_t* value, size_t length,
                                             GmvTextParaFormat* pf) {
    int32_t n = 0;
    if (id == Attr_TABSTOPS) {
        ReadTabStops(value, length, pf);
        return;
    }
    if (!GmvHtmlParseInt(&n, value, length)) return;
    // INDENT and LEADING may be negative and saturate to int16. The margins and BLOCKINDENT skip
    // negative values and saturate to uint16, so 70000 becomes 65535.
    switch (id) {
    case Attr_INDENT:
        pf->SetIndent(ClampInt16(n));
        break;
    case Attr_LEADING:
        pf->SetLeading(ClampInt16(n));
        break;
    case Attr_BLOCKINDENT:
        if (n >= 0) pf->SetBlockIndent(ClampUInt16(n));
        break;
    case Attr_LEFTMARGIN:
        if (n >= 0) pf->SetLeftMargin(ClampUInt16(n));
        break;
    case Attr_RIGHTMARGIN:
        if (n >= 0) pf->SetRightMargin(ClampUInt16(n));
        break;
    default:
        break;
    }
}

void GmvHtmlReader::ReadTabStops(const char16_t* value, size_t length, GmvTextParaFormat* pf) {
    // "[a, b, c]": one stop more than the commas before the ']' or the end. A character
    // that belongs to no list ends it after the values read so far.
    auto parse = [&](auto&& store) {
        size_t i = 0;
        size_t n = 0;
        bool any = false;
        auto skipWhite = [&] {
            while (i < length && GmvCharIsSpace(value[i])) ++i;
        };
        skipWhite();
        if (i < length && value[i] == '[') ++i;
        for (;;) {
            skipWhite();
            uint64_t v = 0;
            bool digits = false;
            while (i < length && value[i] >= '0' && value[i] <= '9') {
                v = v * 10 + uint64_t(value[i] - '0');
                if (v > UINT32_MAX) v = UINT32_MAX;
                digits = true;
                ++i;
            }
            skipWhite();
            any = any || digits;
            if (i >= length || value[i] == ']') {
                // An empty last slot counts as 0 once a digit or comma has been seen, so "[,]"
                // gives two stops of 0.
                if (any || n > 0) store(n++, uint32_t(v));
                return n;
            }
            if (value[i] != ',') {
                if (digits) store(n++, uint32_t(v));
                return n;
            }
            store(n++, uint32_t(v));
            ++i;
        }
    };
    // The list is parsed twice: first with a no-op store to count the stops, then to write them
    // once SetTabStopsNum has sized the format. "[10, 20,30]" gives 10, 20, 30; "[10,]" gives 10,
    // 0; "10,,20" gives 10, 0, 20; "12 px" gives 12; "" or "[]" clears them.
    const size_t count = parse([](size_t, uint32_t) {});
    if (count == 0) {
        pf->ClearTabStops();
        return;
    }
    pf->SetTabStopsNum(count);
    parse([pf](size_t index, uint32_t v) { pf->SetTabStop(index, v); });
}

void GmvHtmlReader::Close(const char16_t* name, size_t length, bool bySlash) {
    Entry* top = Top();
    if (!top) return;
    // A slash close pops whatever is on top; an end tag pops it only if the names match, ignoring
    // case.
    if (bySlash || SameName(name, length, top->Name, top->NameLength)) {
        PopEntry(true, bySlash);
        return;
    }
    const GmvHtmlKeyword* element = FindElement(name, length);
    // Any other mismatched end tag is ignored, unless it is P or LI while a P is open.
    if (!element || !((element->Id == Element_P || element->Id == Element_LI) && pCount_ != 0)) return;
    // Closing a paragraph or list item drops the elements left open inside it.
    while (depth_) {
        // Entries above the first one of the named element are dropped without effects, and that
        // one is closed with them. If none is open, the whole stack is emptied.
        const Entry& e = stack_[depth_ - 1];
        if (e.Element && e.Element->Id == element->Id) {
            PopEntry(true, false);
            return;
        }
        PopEntry(false, false);
    }
}

void GmvHtmlReader::Finish() {
    // The formats in force at the end, from the top entry or the base, become the document
    // defaults.
    doc_->SetDefaultCharFormat(CurrentCharFormat());
    doc_->SetDefaultParaFormat(CurrentParaFormat());
    GmvTextAllocator* allocator = doc_->GetAllocator();
    if (!allocator) return;
    // Without an allocator, or a paragraph that can be created, there is nothing to finish.
    if (doc_->GetParagraphCount() == 0 && !doc_->AppendNewParagraph()) return;
    GmvTextParagraph* last = doc_->GetParagraph(doc_->GetParagraphCount() - 1);
    if (!last->HasNewLine()) last->AppendTermNull(allocator, doc_->GetDefaultCharFormat());
    if (last->GetLength() != 0) return;
    // The empty last line (and the short lines before it) take the format of the last
    // text, so that a caret there has that text's size.
    GmvTextCharFormat* shared = allocator->AllocCharFormat(lastText_);
    if (!shared) return;
    // Walks back over paragraphs of length 0 or 1, stopping at the first longer one, and gives all
    // of each one's runs the shared format.
    for (size_t i = doc_->GetParagraphCount(); i > 0; --i) {
        GmvTextParagraph* p = doc_->GetParagraph(i - 1);
        if (p->GetLength() > 1) break;
        p->SetRunFormat(0, p->GetSize(), shared);
    }
    shared->Release();
}
