/*
 * Splits an HTML-like UTF-16 string into tokens for the reader: text, start tags with their
 * attributes, end tags, '/>' and the end of input, skipping comments. GmvHtmlCharScanner steps
 * through the input and, only while Decoding is set, turns named and numeric references into
 * single characters. The tokenizer is a pull state machine kept in state_. NextToken classifies
 * what comes next, the caller may read the token's parts with the Get methods, and the next
 * NextToken skips whatever was left unread. Text and values come back as slices of the input, or
 * from one shared buffer when decoding or condensing changed them.
 */
#include "movieplayer/text/GmvHtmlTokenizer.h"

#include <cfloat>
#include <cstring>

#include "movieplayer/kernel/GMemoryHeap.h"
#include "platform/text/CaseMapping.h"

namespace {

#include "movieplayer/text/GmvCharClassTable.inc"

int HexDigit(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Case-insensitive prefix test against a lowercase word; the caller checks that enough characters
// remain.
bool MatchNoCase(const char16_t* at, const char* word) {
    for (size_t i = 0; word[i]; ++i)
        if (plat::ToLowerAscii(at[i]) != char16_t(word[i])) return false;
    return true;
}

constexpr uint32_t kReplacement = 0xFFFD;
// References are saturated here while their digits are read.
constexpr uint32_t kReferenceCap = 0x110000;

// A reference that stands for no character becomes U+FFFD: NUL, a lone surrogate, and
// anything beyond U+10FFFF. Characters beyond U+FFFF go into the text as surrogate pairs.
uint32_t ReferenceChar(uint32_t v) {
    // So &#0; and &#xD800; give U+FFFD, as does any value held at kReferenceCap, which lies above
    // U+10FFFF.
    if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return kReplacement;
    return v;
}

}  // namespace

// ---- Scanner --------------------------------------------------------------------------

void GmvHtmlCharScanner::Seek(const char16_t* at) {
    Next = at;
    Advance();
}

// Makes Start the current character and Next the one after it; at the end Char is 0 and both rest
// on End. Without Decoding every character, '&' included, stands for itself.
void GmvHtmlCharScanner::Advance() {
    Start = Next;
    Decoded = false;
    if (Start >= End) {
        Start = Next = End;
        Char = 0;
        return;
    }
    Char = *Start;
    Next = Start + 1;
    if (!Decoding || Char != '&') return;
    const char16_t* p = Start + 1;
    const size_t rest = size_t(End - p);
    struct Named {
        const char* word;
        size_t length;
        uint32_t value;
    };
    // Named references are matched ignoring case and need their ';'.
    static const Named kNamed[] = {
        {"quot;", 5, 34}, {"apos;", 5, 39}, {"nbsp;", 5, 160}, {"amp;", 4, 38}, {"lt;", 3, 60}, {"gt;", 3, 62},
    };
    for (const Named& n : kNamed) {
        if (rest >= n.length && MatchNoCase(p, n.word)) {
            Char = n.value;
            Next = p + n.length;
            Decoded = true;
            return;
        }
    }
    // A numeric reference needs '#' and one more character. "&#65;" and "&#x41;" both give 65, and
    // "&#x1F600;" gives 0x1F600, which BufferAppend splits into a surrogate pair.
    if (rest < 2 || *p != '#') return;
    ++p;
    const bool hex = *p == 'x' || *p == 'X';
    if (hex) ++p;
    uint32_t v = 0;
    size_t digits = 0;
    while (p < End) {
        const int d = hex ? HexDigit(*p) : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
        if (d < 0) break;
        v = v * (hex ? 16u : 10u) + uint32_t(d);
        // Holding the value at the cap keeps long digit runs from wrapping back into range.
        if (v > kReferenceCap) v = kReferenceCap;
        ++digits;
        ++p;
    }
    // The digits run to a ';' or to the end of the input; anything else leaves the '&'.
    if (digits == 0) return;
    if (p < End) {
        if (*p != ';') return;
        ++p;
    }
    Char = ReferenceChar(v);
    Next = p;
    // Decoded tells callers that Start..Next covers a whole reference, not the single character in
    // Char.
    Decoded = true;
}

// ---- Tokenizer ------------------------------------------------------------------------

GmvHtmlTokenizer::GmvHtmlTokenizer(GMemoryHeap* heap, const char16_t* text, size_t length, bool condenseWhite)
    : heap_(heap ? heap : GMemoryHeap::GetGlobalHeap()), condenseWhite_(condenseWhite) {
    // A null text reads as empty; End is set before Seek because Advance compares against it.
    if (!text) length = 0;
    scan_.End = text + length;
    scan_.Seek(text);
}

GmvHtmlTokenizer::~GmvHtmlTokenizer() { GMemoryHeap::FreeBlock(buffer_); }

// 0x1F600 becomes 0xD83D then 0xDE00. The buffer starts at 64 units and doubles; a failed
// allocation returns false and keeps the old contents.
bool GmvHtmlTokenizer::BufferAppend(uint32_t c) {
    if (c > 0xFFFF) {
        c -= 0x10000;
        return BufferAppend(0xD800 + (c >> 10)) && BufferAppend(0xDC00 + (c & 0x3FF));
    }
    if (bufferCount_ == bufferCapacity_) {
        const size_t cap = bufferCapacity_ ? bufferCapacity_ * 2 : 64;
        void* mem = buffer_ ? GMemoryHeap::ReallocBlock(buffer_, cap * sizeof(char16_t))
                            : (heap_ ? heap_->Alloc(cap * sizeof(char16_t)) : nullptr);
        if (!mem) return false;
        buffer_ = static_cast<char16_t*>(mem);
        bufferCapacity_ = cap;
    }
    buffer_[bufferCount_++] = char16_t(c);
    return true;
}

// Restarts the shared buffer with a raw prefix, overwriting any slice handed out from it before.
bool GmvHtmlTokenizer::BufferStart(const char16_t* from, size_t n) {
    bufferCount_ = 0;
    for (size_t i = 0; i < n; ++i)
        if (!BufferAppend(from[i])) return false;
    return true;
}

void GmvHtmlTokenizer::SkipWhite() {
    while (!scan_.AtEnd() && GmvCharIsSpace(*scan_.Start)) scan_.Advance();
}

// The name stops at '/', '<', '=', '>', NUL, whitespace or the end, may be empty, and points into
// the input.
void GmvHtmlTokenizer::ReadName(const char16_t** name, size_t* length) {
    const char16_t* begin = scan_.Start;
    const char16_t* p = begin;
    while (p < scan_.End) {
        const char16_t c = *p;
        if (c == '/' || c == '<' || c == '=' || c == '>' || c == 0 || GmvCharIsSpace(c)) break;
        ++p;
    }
    if (p != begin) scan_.Seek(p);
    *name = begin;
    *length = size_t(p - begin);
}

// '>' completes the tag; '/' is left for NextToken, which then needs "/>"; anything else begins
// the attributes.
void GmvHtmlTokenizer::AfterStartTagName() {
    const char16_t c = scan_.Peek();
    if (!scan_.AtEnd() && c == '>') {
        scan_.Advance();
        state_ = Token_StartTagDone;
    } else if (!scan_.AtEnd() && c == '/') {
        state_ = State_AfterSlash;
    } else {
        SkipWhite();
        state_ = State_BeforeAttrName;
    }
}

// A following '>' or '/' ends the attribute list; anything else is read as another name.
void GmvHtmlTokenizer::AfterValue() {
    SkipWhite();
    const char16_t c = scan_.Peek();
    state_ = (!scan_.AtEnd() && (c == '>' || c == '/')) ? State_TagEnd : State_BeforeAttrName;
}

// Values must be quoted, or the tokenizer goes into error. Only a literal matching quote ends the
// value, so &quot; stays inside it. Hitting the end first, or a failed append, is also an error.
bool GmvHtmlTokenizer::ReadQuotedValue(const char16_t** value, size_t* length) {
    const char16_t quote = scan_.Peek();
    if (scan_.AtEnd() || (quote != '"' && quote != '\'')) {
        Fail();
        return false;
    }
    scan_.Decoding = true;
    scan_.Seek(scan_.Start + 1);
    const char16_t* begin = scan_.Start;
    bool buffered = false;
    bool ok = true;
    while (!scan_.AtEnd() && !(!scan_.Decoded && *scan_.Start == quote)) {
        if (!scan_.Decoded) {
            // Characters that need no decoding are taken as a run.
            const char16_t* p = scan_.Start;
            while (p < scan_.End && *p != quote && *p != '&') ++p;
            if (p != scan_.Start) {
                if (buffered)
                    for (const char16_t* c = scan_.Start; c < p; ++c) ok = ok && BufferAppend(*c);
                scan_.Seek(p);
                continue;
            }
        }
        // The first reference switches to the buffer, copying the raw characters read so far.
        if (scan_.Decoded && !buffered) {
            ok = ok && BufferStart(begin, size_t(scan_.Start - begin));
            buffered = true;
        }
        if (buffered) ok = ok && BufferAppend(scan_.Char);
        scan_.Advance();
    }
    scan_.Decoding = false;
    if (scan_.AtEnd() || !ok) {
        Fail();
        return false;
    }
    const char16_t* end = scan_.Start;
    scan_.Seek(scan_.Start + 1);  // past the closing quote
    if (buffered) {
        *value = buffer_;
        *length = bufferCount_;
    } else {
        *value = begin;
        *length = size_t(end - begin);
    }
    return true;
}

// Steps over attributes the caller left unread. Names here must be letters or digits by
// GmvCharIsAlnum, and a name followed by anything but '=', '>' or '/' is an error. The end of
// input returns true, leaving NextToken to report it.
bool GmvHtmlTokenizer::SkipAttributes() {
    for (;;) {
        if (state_ == State_BeforeAttrValue) {
            const char16_t* v;
            size_t n;
            if (!ReadQuotedValue(&v, &n)) return false;
            AfterValue();
            continue;
        }
        if (state_ != State_BeforeAttrName) return true;
        SkipWhite();
        if (scan_.AtEnd()) return true;
        char16_t c = *scan_.Start;
        if (c == '>' || c == '/') {
            state_ = State_TagEnd;
            return true;
        }
        const char16_t* begin = scan_.Start;
        while (!scan_.AtEnd() && GmvCharIsAlnum(*scan_.Start)) scan_.Advance();
        if (scan_.Start == begin) {
            Fail();
            return false;
        }
        if (scan_.AtEnd()) return true;
        c = *scan_.Start;
        if (c == '=') {
            scan_.Advance();
            state_ = State_BeforeAttrValue;
        } else if (c == '>' || c == '/') {
            state_ = State_TagEnd;
            return true;
        } else {
            Fail();
            return false;
        }
    }
}

uint32_t GmvHtmlTokenizer::NextToken() {
    // Once an error is recorded, every call returns Token_Error.
    if (state_ == Token_Error) return Token_Error;
    // Finish what the caller left of the current token.
    if (state_ == Token_StartTag) {
        const char16_t* n;
        size_t l;
        // A start tag whose name was not read has it read and dropped here.
        ReadName(&n, &l);
        AfterStartTagName();
    }
    if ((state_ == State_BeforeAttrName || state_ == State_BeforeAttrValue) && !SkipAttributes()) return Token_Error;
    // Consumes the '>' of a start tag whose attributes are done.
    if (state_ == State_TagEnd && scan_.Peek() == '>' && !scan_.AtEnd()) {
        scan_.Advance();
        state_ = Token_StartTagDone;
    }
    // Unread text is skipped raw, without decoding, up to '<' or NUL.
    if (state_ == Token_Text) {
        while (!scan_.AtEnd() && *scan_.Start != '<' && *scan_.Start != 0) scan_.Advance();
        state_ = Token_TextDone;
    }
    // An unread end tag is skipped to its '>'; without one the input is malformed.
    if (state_ == Token_EndTag) {
        while (!scan_.AtEnd() && *scan_.Start != '>') scan_.Advance();
        if (scan_.AtEnd()) {
            Fail();
            return Token_Error;
        }
        scan_.Advance();
        state_ = Token_EndTagDone;
    }
    // Classify what follows.
    for (;;) {
        if (scan_.AtEnd()) {
            state_ = Token_Done;
            return state_;
        }
        const char16_t c = *scan_.Start;
        if (c == 0) {
            Fail();
            return Token_Error;
        }
        // A '/' after a tag must be followed directly by '>', so "<br/ >" is an error.
        if (c == '/' && (state_ == State_TagEnd || state_ == State_AfterSlash)) {
            if (scan_.Peek(1) != '>') {
                Fail();
                return Token_Error;
            }
            scan_.Seek(scan_.Start + 2);
            state_ = Token_EmptyTagEnd;
            return state_;
        }
        if (c != '<') {
            state_ = Token_Text;
            return state_;
        }
        const char16_t d = scan_.Peek(1);
        if (d == '!') {
            // A comment runs to the first '>' after two or more '-'.
            const char16_t* p = scan_.Start + 2;
            // "<!-- x -->" ends after the '>' of "-->". "<!DOCTYPE html>" has no dashes before its
            // '>', so it runs to the end of the input.
            size_t dashes = 0;
            while (p < scan_.End) {
                if (*p == '-') {
                    ++dashes;
                } else if (*p == '>' && dashes >= 2) {
                    ++p;
                    break;
                } else {
                    dashes = 0;
                }
                ++p;
            }
            scan_.Seek(p);
            state_ = 0;
            continue;
        }
        if (d == '/') {
            scan_.Seek(scan_.Start + 2);
            state_ = Token_EndTag;
            return state_;
        }
        // Any other '<' begins a start tag, even one with no name.
        scan_.Seek(scan_.Start + 1);
        state_ = Token_StartTag;
        return state_;
    }
}

// Valid only right after NextToken returned Token_StartTag; attributes can be read afterwards.
bool GmvHtmlTokenizer::GetStartTagName(const char16_t** name, size_t* length) {
    if (state_ != Token_StartTag) return false;
    ReadName(name, length);
    AfterStartTagName();
    return true;
}

// The name must be followed directly by '>', so "</b >" is an error.
bool GmvHtmlTokenizer::GetEndTagName(const char16_t** name, size_t* length) {
    if (state_ != Token_EndTag) return false;
    ReadName(name, length);
    if (scan_.AtEnd() || *scan_.Start != '>') {
        Fail();
        return false;
    }
    scan_.Advance();
    state_ = Token_EndTagDone;
    return true;
}

// With condensing on, each whitespace run becomes one space: "a \t b" comes back as "a b". A lone
// plain space keeps the slice of the input; a tab, a second space or a decoded space such as
// &nbsp; forces the buffer.
bool GmvHtmlTokenizer::GetText(const char16_t** text, size_t* length) {
    if (state_ != Token_Text) return false;
    scan_.Decoding = true;
    scan_.Seek(scan_.Start);
    const char16_t* begin = scan_.Start;
    bool buffered = false;
    bool ok = true;
    bool afterSpace = false;
    auto startBuffer = [&]() {
        if (!buffered) {
            ok = ok && BufferStart(begin, size_t(scan_.Start - begin));
            buffered = true;
        }
    };
    // A decoded '<' from &lt; does not end the text; only a literal '<' or NUL does.
    while (!scan_.AtEnd() && (scan_.Decoded || (*scan_.Start != '<' && *scan_.Start != 0))) {
        if (!scan_.Decoded) {
            // Characters that stay as they are are taken as a run.
            const char16_t* p = scan_.Start;
            while (p < scan_.End && *p != '<' && *p != '&' && *p != 0 && !(condenseWhite_ && GmvCharIsSpace(*p))) ++p;
            if (p != scan_.Start) {
                if (buffered)
                    for (const char16_t* c = scan_.Start; c < p; ++c) ok = ok && BufferAppend(*c);
                afterSpace = false;
                scan_.Seek(p);
                continue;
            }
        }
        const uint32_t c = scan_.Char;
        if (condenseWhite_ && GmvCharIsSpace(c)) {
            if (afterSpace) {
                startBuffer();  // dropped
            } else {
                if (c != ' ' || scan_.Decoded) startBuffer();
                if (buffered) ok = ok && BufferAppend(' ');
            }
            afterSpace = true;
        } else {
            if (scan_.Decoded) startBuffer();
            if (buffered) ok = ok && BufferAppend(c);
            afterSpace = false;
        }
        scan_.Advance();
    }
    scan_.Decoding = false;
    // Decoding is switched off and the current character re-read, leaving the scanner on the raw
    // '<' for NextToken.
    scan_.Seek(scan_.Start);
    state_ = Token_TextDone;
    if (!ok) {
        Fail();
        return false;
    }
    // buffer_ is null only if nothing was ever appended, and the length is then 0.
    if (buffered) {
        *text = buffer_ ? buffer_ : begin;
        *length = bufferCount_;
    } else {
        *text = begin;
        *length = size_t(scan_.Start - begin);
    }
    return true;
}

// An unread previous value is read and dropped first. Returns false at '>', '/', the end, or a
// name with no '='; in that last case the name is consumed and NextToken goes on after it.
bool GmvHtmlTokenizer::GetNextAttribute(const char16_t** name, size_t* length) {
    if (state_ == State_BeforeAttrValue) {
        const char16_t* v;
        size_t n;
        if (!ReadQuotedValue(&v, &n)) return false;
        AfterValue();
    }
    if (state_ != State_BeforeAttrName) return false;
    SkipWhite();
    if (scan_.AtEnd()) return false;
    const char16_t c = *scan_.Start;
    if (c == '>' || c == '/') {
        state_ = State_TagEnd;
        return false;
    }
    ReadName(name, length);
    SkipWhite();
    if (scan_.AtEnd() || *scan_.Start != '=') return false;
    scan_.Advance();
    SkipWhite();
    state_ = State_BeforeAttrValue;
    return true;
}

bool GmvHtmlTokenizer::GetAttributeValue(const char16_t** value, size_t* length) {
    if (state_ != State_BeforeAttrValue) return false;
    if (!ReadQuotedValue(value, length)) return false;
    AfterValue();
    return true;
}

// ---- Keywords and values --------------------------------------------------------------

char16_t GmvWideToLower(char16_t c) { return plat::ToLowerUnicode(c); }

// Both sides are lowercased; a prefix sorts first, so "b" comes before "br".
int GmvHtmlCompareNoCase(const char16_t* a, size_t na, const char* b) {
    size_t i = 0;
    for (; i < na && b[i]; ++i) {
        const char16_t x = GmvWideToLower(a[i]);
        const char16_t y = GmvWideToLower(char16_t(static_cast<unsigned char>(b[i])));
        if (x != y) return x < y ? -1 : 1;
    }
    if (i < na) return 1;
    return b[i] ? -1 : 0;
}

const GmvHtmlKeyword* GmvHtmlFindKeyword(const char16_t* name, size_t length, const GmvHtmlKeyword* table,
                                         size_t count) {
    // The table must be sorted in the order GmvHtmlCompareNoCase defines.
    size_t lo = 0, hi = count;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const int c = GmvHtmlCompareNoCase(name, length, table[mid].Name);
        if (c == 0) return &table[mid];
        if (c < 0) hi = mid;
        else lo = mid + 1;
    }
    return nullptr;
}

// Takes an optional sign and decimal digits only, with no spaces. The magnitude saturates at 2^31,
// so "-2147483648" and anything below give INT32_MIN, and large positives give INT32_MAX. A lone
// sign gives 0.
bool GmvHtmlParseInt(int32_t* out, const char16_t* text, size_t length) {
    if (!text || length == 0) return false;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        ++i;
    }
    int64_t v = 0;
    for (; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
        if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    *out = int32_t(v);
    return true;
}

// Takes an optional sign, digits and one fraction after '.' or ',', so "1,5" gives 1.5. Any other
// character fails, an empty value gives 0, and magnitudes above FLT_MAX are held at FLT_MAX.
bool GmvHtmlParseFloat(float* out, const char16_t* text, size_t length) {
    if (!text) length = 0;
    size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    double v = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10 + (text[i] - '0');
    if (i < length && (text[i] == '.' || text[i] == ',')) {
        double scale = 0.1;
        for (++i; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
            v += (text[i] - '0') * scale;
            scale /= 10;
        }
    }
    if (i < length) return false;
    if (v > FLT_MAX) v = FLT_MAX;
    *out = float(negative ? -v : v);
    return true;
}

bool GmvHtmlParseHex(uint32_t* out, const char16_t* text, size_t length) {
    if (!text || length == 0) return false;
    uint32_t v = 0;
    // Each digit shifts the earlier ones left, so past eight digits only the last eight count.
    for (size_t i = 0; i < length; ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0) return false;
        v = (v << 4) | uint32_t(d);
    }
    *out = v;
    return true;
}

// 0xA0 counts as space, so with condensing a decoded &nbsp; becomes a plain space.
bool GmvCharIsSpace(uint32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200B;
    }
}

// Two-level table: kAlnumIndex has one entry per 256 code points. There, 0 and 1 answer for the
// whole block, and a larger value picks a run of sixteen 16-bit masks, one bit per code point.
// Code points above U+FFFF are never alnum.
bool GmvCharIsAlnum(uint32_t c) {
    if (c > 0xFFFF) return false;
    const uint16_t index = kAlnumIndex[c >> 8];
    if (index < 2) return index == 1;
    const uint16_t mask = kAlnumMasks[index - 2 + ((c & 0xFF) >> 4)];
    return (mask >> (c & 15)) & 1;
}
