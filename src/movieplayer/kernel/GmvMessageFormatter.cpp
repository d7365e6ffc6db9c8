/*
 * Expands message templates. Parse splits a format string into literal runs and brace placeholders
 * such as {0:x:4}. Each Bind call attaches one argument formatter to every placeholder that has
 * the current argument number. Finalize then sizes the result and writes it into a GString, a
 * GGrowString or a fixed char buffer. Formatters come from a small scratch area or the heap and
 * are destroyed through ReleaseFormatter; pieces and parsed options point into the format text, so
 * that text must stay alive until Finalize. Integer and double formatters can hand off to a switch
 * formatter, which picks a text by integer key from a hash table.
 */
#include "movieplayer/kernel/GmvMessageFormatter.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include "movieplayer/kernel/GGrowString.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GUtf8.h"
#include "movieplayer/kernel/GmvHashStorage.h"

namespace {

// The fields of an option text, separated by ":"; reading ends at an empty field.
class FieldReader {
public:
    // A null text is read as empty, whatever length is given.
    FieldReader(const char* text, size_t length) : p_(text ? text : ""), end_(p_ + (text ? length : 0)) {}
    // "x:4" yields "x" and then "4". "a::b" yields "a" and then stops, because the second field is
    // empty.
    bool Next(const char** field, size_t* length) {
        if (p_ >= end_) return false;
        const char* start = p_;
        while (p_ < end_ && *p_ != ':') ++p_;
        *field = start;
        *length = size_t(p_ - start);
        // The colon is consumed even when the field is empty. This lets callers step over an empty
        // field and still call Rest after the colon.
        if (p_ < end_) ++p_;  // the colon
        return *length != 0;
    }
    // The rest of the text after the fields read so far.
    const char* Rest(size_t* length) const {
        *length = size_t(end_ - p_);
        return p_;
    }

private:
    const char* p_;
    const char* end_;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Digits include '0', so a field such as "08.3" is treated as flags, width and precision.
bool StartsFlagField(char c) { return IsDigit(c) || c == ' ' || c == '#' || c == '+' || c == '-' || c == '.'; }
bool StartsWith(const char* field, size_t length, const char* word) {
    const size_t n = std::strlen(word);
    return length >= n && std::memcmp(field, word, n) == 0;
}

// Reads decimal digits and advances *p past them. The value saturates at 1000000, so long digit
// runs cannot overflow.
unsigned ReadNumber(const char** p, const char* end) {
    unsigned v = 0;
    while (*p < end && IsDigit(**p)) {
        v = v * 10 + unsigned(**p - '0');
        if (v > 1000000) v = 1000000;
        ++*p;
    }
    return v;
}

// Writes cp as UTF-8 just before *cursor, moving the cursor back. Code point 0, an unencodable
// value, or too little room before limit leaves everything unchanged.
void PrependUtf8(char** cursor, char* limit, uint32_t cp) {
    const size_t n = GUtf8::GetEncodedCharSize(cp);
    if (cp == 0 || n == 0 || size_t(*cursor - limit) < n) return;
    *cursor -= n;
    size_t at = 0;
    GUtf8::EncodeChar(*cursor, &at, cp);
}

}  // namespace

GmvLocaleSignProvider::~GmvLocaleSignProvider() = default;
GmvSubTextProvider::~GmvSubTextProvider() = default;

// With no provider the text is empty. Otherwise the provider fills it for sub-text number index +
// 3.
void GmvFormatSubArg::Convert() {
    converted_ = true;
    if (provider_)
        provider_->GetSubText(&text_, unsigned(index_) + 3, "");
    else
        text_.Clear();
}

// Flags come first, then width, then "." and precision. For "-08.3", LeftJustify is set, Fill
// becomes '0', Width is 8 and Precision is 3.
void GmvNumberOptions::ApplyFlagField(const char* field, size_t length) {
    const char* p = field;
    const char* end = field + length;
    for (; p < end; ++p) {
        if (*p == ' ')
            Blank = true;
        else if (*p == '#')
            Alternate = true;
        else if (*p == '+')
            Plus = true;
        else if (*p == '-')
            LeftJustify = true;
        else if (*p == '0')
            Fill = '0';
        else
            break;
    }
    // Width and precision are masked to 0..31, so 40 becomes 8.
    if (p < end && IsDigit(*p)) Width = ReadNumber(&p, end) & 31;
    if (p < end && *p == '.') {
        ++p;
        Precision = ReadNumber(&p, end) & 31;
    }
}

// ---- Arguments ------------------------------------------------------------------------

GmvArgFormatter::~GmvArgFormatter() = default;
void GmvArgFormatter::Parse(const char*, size_t) {}

// Conversion runs at most once. Later calls, including GetLength, only read the stored result.
void GmvArgFormatter::GetResult(const char** text, size_t* length) {
    if (!converted_) Convert();
    converted_ = true;
    Result(text, length);
}

size_t GmvArgFormatter::GetLength() {
    const char* t;
    size_t n;
    GetResult(&t, &n);
    return n;
}

// The switch is allocated through the owner so that ReleaseFormatter can later destroy and free
// it. On allocation failure the caller keeps a null switch and formats the value itself.
static GmvSwitchFormatter* MakeSwitch(GmvMessageFormatter* owner, int32_t key, const char* rest, size_t length) {
    void* mem = owner->AllocFormatter(sizeof(GmvSwitchFormatter));
    if (!mem) return nullptr;
    auto* s = new (mem) GmvSwitchFormatter(owner, key);
    s->Parse(rest, length);
    return s;
}

// -- Booleans

void GmvBoolArgFormatter::Parse(const char* options, size_t length) {
    FieldReader r(options, length);
    const char* f;
    size_t n;
    // Only a first field starting with "sw" changes anything. For "sw:yes:no", rest is "yes:no",
    // the true text is "yes" and the false text is "no".
    if (!r.Next(&f, &n) || !StartsWith(f, n, "sw")) return;
    // The next two fields are the texts for true and false (either may be empty).
    size_t restLength;
    const char* rest = r.Rest(&restLength);
    const char* colon = static_cast<const char*>(std::memchr(rest, ':', restLength));
    const char* trueText = rest;
    const size_t trueLength = colon ? size_t(colon - rest) : restLength;
    // Without a second colon the false text starts after the first one. Without any colon the
    // false text is empty.
    const char* falseText = colon ? colon + 1 : rest + restLength;
    const char* falseEnd = static_cast<const char*>(std::memchr(falseText, ':', size_t(rest + restLength - falseText)));
    const size_t falseLength = size_t((falseEnd ? falseEnd : rest + restLength) - falseText);
    ownText_ = true;
    // The chosen text points into the option string rather than into a copy.
    text_ = value_ ? trueText : falseText;
    length_ = value_ ? trueLength : falseLength;
}

// Parsed switch texts take precedence over the plain "true" and "false".
void GmvBoolArgFormatter::Convert() {
    if (!ownText_) {
        text_ = value_ ? "true" : "false";
        length_ = value_ ? 4 : 5;
    }
    converted_ = true;
}

void GmvBoolArgFormatter::Result(const char** text, size_t* length) const {
    *text = text_ ? text_ : "";
    *length = length_;
}

// -- Integers

GmvIntArgFormatter::GmvIntArgFormatter(GmvMessageFormatter* owner, int32_t value)
    : GmvArgFormatter(owner), value_(uint64_t(int64_t(value))) {}
// Only this constructor marks the value unsigned. The signed ones sign-extend into the 64-bit
// value.
GmvIntArgFormatter::GmvIntArgFormatter(GmvMessageFormatter* owner, uint32_t value)
    : GmvArgFormatter(owner), value_(value), signed_(false) {}
GmvIntArgFormatter::GmvIntArgFormatter(GmvMessageFormatter* owner, int64_t value)
    : GmvArgFormatter(owner), value_(uint64_t(value)) {}

// The switch came from the owner's allocator, so the owner releases it.
GmvIntArgFormatter::~GmvIntArgFormatter() {
    if (switch_) owner_->ReleaseFormatter(switch_);
}

// Flag fields may repeat in any order. A "ba", "se" or "sw" field ends parsing, so later fields
// are ignored.
void GmvIntArgFormatter::Parse(const char* options, size_t length) {
    FieldReader r(options, length);
    const char* f;
    size_t n;
    while (r.Next(&f, &n)) {
        if (StartsFlagField(f[0])) {
            options_.ApplyFlagField(f, n);
        } else if (f[0] == 'x' || f[0] == 'X' || f[0] == 'o') {
            // "x" and "X" select base 16 and "o" selects base 8. A flag field may follow the
            // letter directly.
            base_ = f[0] == 'o' ? 8 : 16;
            if (f[0] != 'o') options_.Upper = f[0] == 'X';
            if (r.Next(&f, &n)) options_.ApplyFlagField(f, n);
        } else if (StartsWith(f, n, "ba")) {
            if (r.Next(&f, &n)) {
                const char* p = f;
                base_ = ReadNumber(&p, f + n);
            }
            return;
        } else if (StartsWith(f, n, "se")) {
            // Only the first byte of the field is used, limited to 7 bits.
            if (r.Next(&f, &n)) separator_ = char(f[0] & 0x7F);
            return;
        } else if (StartsWith(f, n, "sw")) {
            size_t restLength;
            const char* rest = r.Rest(&restLength);
            // The switch key is the low 32 bits of the stored value.
            switch_ = MakeSwitch(owner_, int32_t(uint32_t(value_)), rest, restLength);
            return;
        }
    }
}

// When the buffer is full the character is silently dropped.
void GmvIntArgFormatter::Prepend(char c) {
    if (cursor_ > buffer_) *--cursor_ = c;
}

// Digits are produced from the lowest one up. In base 10 with separator ',', the value 1234567
// becomes "1,234,567". Bases outside 2..16 produce no digits.
void GmvIntArgFormatter::AppendDigits(uint64_t v) {
    if (base_ < 2 || base_ > 16) return;
    const char* digits = options_.Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    const bool group = base_ == 10 && separator_ != 0;
    unsigned count = 0;
    do {
        if (group && count && count % 3 == 0) Prepend(separator_);
        Prepend(digits[v % base_]);
        v /= base_;
        ++count;
    } while (v != 0 && cursor_ > buffer_);
}

// A locale sign provider replaces the ASCII '-' and '+' with its code points, encoded as UTF-8.
void GmvIntArgFormatter::PrependSign(bool negative) {
    if (const GmvLocaleSignProvider* p = owner_ ? owner_->GetSignProvider() : nullptr) {
        const GmvLocaleSignProvider::Signs s = p->GetSigns();
        if (negative)
            PrependUtf8(&cursor_, buffer_, s.Negative);
        else if (options_.Plus)
            PrependUtf8(&cursor_, buffer_, s.Positive);
        return;
    }
    if (negative)
        Prepend('-');
    else if (options_.Plus)
        Prepend('+');
}

void GmvIntArgFormatter::Convert() {
    converted_ = true;
    if (switch_) {
        switch_->Convert();
        return;
    }
    char* const end = buffer_ + kBufferSize;
    cursor_ = end;
    // Negating in unsigned arithmetic also gives the right magnitude for the most negative 64-bit
    // value.
    const bool negative = signed_ && int64_t(value_) < 0;
    const uint64_t magnitude = negative ? uint64_t(0) - value_ : value_;
    // With precision 0, the value 0 is written as no digits at all.
    if (!(options_.Precision == 0 && value_ == 0)) AppendDigits(magnitude);
    unsigned digits = 0;
    // Separator characters are not counted as digits when padding to the precision.
    for (char* p = cursor_; p < end; ++p) digits += *p != separator_ || separator_ == 0;
    while (digits < options_.Precision && cursor_ > buffer_) {
        Prepend('0');
        ++digits;
    }
    char fill = options_.Precision == 0 ? ' ' : options_.Fill;
    if (base_ == 10) {
        if (fill == '0') {
            // One position is kept for the sign. With width 6, Plus set and value 42, zeros fill
            // "00042" and the sign makes "+00042".
            const size_t target = options_.Width - ((options_.Plus || options_.Blank) && options_.Width > 0 ? 1 : 0);
            while (size_t(end - cursor_) < target && cursor_ > buffer_) Prepend('0');
        }
        PrependSign(negative);
    } else if (options_.Alternate && value_ != 0) {
        if (base_ == 16) {
            Prepend(options_.Upper ? 'X' : 'x');
            Prepend('0');
        } else if (base_ == 8) {
            Prepend('0');
        }
    }
    // A blank flag without Plus gives non-negative signed values a leading space in place of a
    // sign.
    if (options_.Blank && !options_.Plus) {
        fill = ' ';
        if (signed_ && !negative) Prepend(' ');
    }
    length_ = size_t(end - cursor_);
    // In base 10 the padding is always spaces. Other bases pad with the fill character, after the
    // text when LeftJustify is set and before it otherwise.
    if (length_ < options_.Width) {
        const char pad = base_ == 10 ? ' ' : fill;
        const size_t padding = options_.Width - length_;
        if (options_.LeftJustify) {
            std::memmove(buffer_, cursor_, length_);
            std::memset(buffer_ + length_, pad, padding);
            cursor_ = buffer_;
        } else {
            cursor_ -= padding;
            std::memset(cursor_, pad, padding);
        }
        length_ = options_.Width;
    }
}

void GmvIntArgFormatter::Result(const char** text, size_t* length) const {
    if (switch_) {
        switch_->GetResult(text, length);
        return;
    }
    *text = cursor_;
    *length = length_;
}

// Copies only after conversion and only when length does not exceed the converted text.
void GmvIntArgFormatter::CopyText(char* destination, size_t length) const {
    if (converted_ && length <= length_) std::memcpy(destination, cursor_, length);
}

// -- Doubles

GmvDoubleArgFormatter::~GmvDoubleArgFormatter() {
    if (switch_) owner_->ReleaseFormatter(switch_);
}

void GmvDoubleArgFormatter::Parse(const char* options, size_t length) {
    FieldReader r(options, length);
    const char* f;
    size_t n;
    while (r.Next(&f, &n)) {
        if (StartsFlagField(f[0])) {
            options_.ApplyFlagField(f, n);
        } else if (f[0] == 'f' || f[0] == 'e' || f[0] == 'E' || f[0] == 'g' || f[0] == 'G') {
            // "f" selects fixed, "e"/"E" exponent and "g"/"G" general notation. A flag field may
            // follow.
            notation_ = f[0] == 'f' ? Fixed : (f[0] == 'e' || f[0] == 'E') ? Exponent : General;
            // The lowercase letters clear Upper. The uppercase ones leave it as it was.
            if (f[0] == 'e' || f[0] == 'g') options_.Upper = false;
            if (r.Next(&f, &n)) options_.ApplyFlagField(f, n);
        } else if (StartsWith(f, n, "se")) {
            // The separator field is consumed so that it is not read as flags.
            r.Next(&f, &n);  // a separator, which doubles do not use
        } else if (StartsWith(f, n, "sw")) {
            size_t restLength;
            const char* rest = r.Rest(&restLength);
            const double rounded = std::round(value_);  // half away from zero
            // The key is the value rounded half away from zero, so 2.5 gives 3. Values that are
            // not finite or are out of the 64-bit range give 0, and only the low 32 bits are kept.
            const int64_t key = std::isfinite(rounded) && std::fabs(rounded) < 9.2e18 ? int64_t(rounded) : 0;
            switch_ = MakeSwitch(owner_, int32_t(uint32_t(uint64_t(key))), rest, restLength);
            return;
        }
    }
}

void GmvDoubleArgFormatter::Convert() {
    converted_ = true;
    if (switch_) {
        switch_->Convert();
        return;
    }
    // The conversion letter follows the notation, with its case taken from Upper.
    const char letter = notation_ == Fixed ? 'f' : notation_ == Exponent ? (options_.Upper ? 'E' : 'e') : (options_.Upper ? 'G' : 'g');
    char format[32];
    size_t at = 0;
    format[at++] = '%';
    if (options_.Plus) format[at++] = '+';
    if (options_.Alternate) format[at++] = '#';
    if (options_.Blank) format[at++] = ' ';
    if (options_.LeftJustify) format[at++] = '-';
    if (options_.Fill == '0') format[at++] = '0';
    format[at] = 0;
    char spec[32];
    // Builds a printf spec from the flags. For example Plus, Fill '0', width 8 and precision 3 in
    // fixed notation give "%+08.3f". A width of 1 is left out of the spec.
    if (options_.Width == 1)
        plat::SnFormatA(spec, sizeof spec, "%s.%u%c", format, options_.Precision, letter);
    else
        plat::SnFormatA(spec, sizeof spec, "%s%u.%u%c", format, options_.Width, options_.Precision, letter);
    const int n = plat::SnFormatA(buffer_, kBufferSize, plat::RuntimeFormat(spec), value_);
    // A failed or truncated print is clamped to the buffer, and the text is always terminated.
    length_ = n < 0 ? kBufferSize - 1 : size_t(n);
    if (length_ >= kBufferSize) length_ = kBufferSize - 1;
    buffer_[length_] = 0;
    // The decimal point is always a full stop.
    if (char* comma = static_cast<char*>(std::memchr(buffer_, ',', length_))) *comma = '.';
}

void GmvDoubleArgFormatter::Result(const char** text, size_t* length) const {
    if (switch_) {
        switch_->GetResult(text, length);
        return;
    }
    *text = buffer_;
    *length = length_;
}

// -- Switches

struct GmvSwitchFormatter::Case {
    int32_t key;
    const char* text;
    size_t length;
};

namespace {
// 5381, then x 65599 plus each byte of the key from the most significant one.
struct CaseHash {
    uint32_t operator()(int32_t key) const {
        uint32_t h = 5381;
        for (int shift = 24; shift >= 0; shift -= 8) h = h * 65599 + ((uint32_t(key) >> shift) & 0xFF);
        return h;
    }
    // Items are hashed by their key, so the storage computes the same hash for a Case and for a
    // bare key.
    template <class C>
    uint32_t operator()(const C& c) const {
        return (*this)(c.key);
    }
};
struct CaseMatch {
    template <class C>
    bool operator()(const C& c, int32_t key) const {
        return c.key == key;
    }
};
}  // namespace

struct GmvSwitchFormatter::Cases {
    GmvHashStorage<Case, CaseHash, CaseMatch> table;
};

GmvSwitchFormatter::~GmvSwitchFormatter() {
    if (cases_) {
        cases_->~Cases();
        GMemoryHeap::FreeBlock(cases_);
    }
}

// For "1:one:2:two:other", keys 1 and 2 map to "one" and "two", and "other" becomes the default.
// Texts point into the option string.
void GmvSwitchFormatter::Parse(const char* options, size_t length) {
    FieldReader r(options, length);
    const char* f;
    size_t n;
    for (;;) {
        if (!r.Next(&f, &n)) return;
        if (!IsDigit(f[0])) {
            // Any field not starting with a digit becomes the default text and ends the list.
            default_ = f;  // the default text ends the list
            defaultLength_ = n;
            return;
        }
        const char* p = f;
        // Keys are read as unsigned decimal, so a negative key cannot be written.
        const int32_t key = int32_t(ReadNumber(&p, f + n));
        const char* text = "";
        size_t textLength = 0;
        size_t restLength;
        const char* rest = r.Rest(&restLength);
        const char* colon = static_cast<const char*>(std::memchr(rest, ':', restLength));
        text = rest;
        textLength = colon ? size_t(colon - rest) : restLength;
        // An empty text field makes Next return false, but its colon is still consumed.
        r.Next(&f, &n);  // step over the text field (it may be empty)
        if (!cases_) {
            GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
            void* mem = heap ? heap->Alloc(sizeof(Cases)) : nullptr;
            if (!mem) return;
            cases_ = new (mem) Cases;
        }
        // When a key appears twice, the first case is kept.
        if (cases_->table.FindIndex(key) < 0) cases_->table.Add(Case{key, text, textLength});
        // No colon after the text means no further cases.
        if (!colon) return;
    }
}

// The default text is used unless a case with the key is found.
void GmvSwitchFormatter::Convert() {
    converted_ = true;
    text_ = default_;
    length_ = defaultLength_;
    if (cases_)
        if (const Case* c = cases_->table.Find(key_)) {
            text_ = c->text;
            length_ = c->length;
        }
}

// ---- The formatter --------------------------------------------------------------------

GmvMessageFormatter::GmvMessageFormatter(GString* output, GMemoryHeap* heap) : sink_(0), target_(output) {
    // A null heap means allocations later fall back to the global heap.
    Init(heap);
}
GmvMessageFormatter::GmvMessageFormatter(GGrowString* output, GMemoryHeap* heap) : sink_(1), target_(output) {
    Init(heap);
}
GmvMessageFormatter::GmvMessageFormatter(char* buffer, size_t size, GMemoryHeap* heap)
    : sink_(2), target_(buffer), bufferSize_(size) {
    Init(heap);
    // The buffer is emptied at once, so it holds a valid string even if Finalize is never called.
    if (buffer && size) buffer[0] = 0;
}

void GmvMessageFormatter::Init(GMemoryHeap* heap) { heap_ = heap; }

// The object is always destroyed, but only heap blocks are freed. Scratch space is not reused.
void GmvMessageFormatter::ReleaseFormatter(GmvArgFormatter* f) {
    const bool inScratch = reinterpret_cast<unsigned char*>(f) >= scratch_ &&
                           reinterpret_cast<unsigned char*>(f) < scratch_ + kScratchBytes;
    f->~GmvArgFormatter();
    if (!inScratch) GMemoryHeap::FreeBlock(f);
}

GmvMessageFormatter::~GmvMessageFormatter() {
    for (size_t i = 0; i < pieceCount_; ++i) {
        Piece& p = PieceAt(i);
        if (p.kind == PieceKind::Bound) ReleaseFormatter(p.formatter);
    }
    GMemoryHeap::FreeBlock(overflow_);
}

// Sizes are rounded up to 16 bytes, so 40 becomes 48. Blocks are bump-allocated from the scratch
// area until it is full, then taken from the heap with 16-byte alignment.
void* GmvMessageFormatter::AllocFormatter(size_t size) {
    size = (size + 15) & ~size_t(15);
    if (scratchUsed_ + size <= kScratchBytes) {
        void* p = scratch_ + scratchUsed_;
        scratchUsed_ += size;
        return p;
    }
    GMemoryHeap* heap = heap_ ? heap_ : GMemoryHeap::GetGlobalHeap();
    return heap ? heap->AllocAligned(size, 16) : nullptr;
}

// The first kInlinePieces pieces need no allocation. The overflow array grows from 0 to 4, 8, 12,
// 16, and so on. If growing fails the piece is dropped and false is returned.
bool GmvMessageFormatter::AddPiece(const Piece& p) {
    if (pieceCount_ >= kInlinePieces) {
        const size_t index = pieceCount_ - kInlinePieces;
        if (index == overflowCapacity_) {
            size_t cap = overflowCapacity_ + overflowCapacity_ / 4;
            cap = (cap + 4) & ~size_t(3);
            GMemoryHeap* heap = heap_ ? heap_ : GMemoryHeap::GetGlobalHeap();
            void* grown = overflow_ ? GMemoryHeap::ReallocBlock(overflow_, cap * sizeof(Piece))
                                    : (heap ? heap->Alloc(cap * sizeof(Piece)) : nullptr);
            if (!grown) return false;
            overflow_ = static_cast<Piece*>(grown);
            overflowCapacity_ = cap;
        }
    }
    PieceAt(pieceCount_++) = p;
    return true;
}

// Returns the format itself. In "a{0:x}b%{" the pieces are "a", a placeholder for argument 0 with
// options "x", "b", and the literal "{".
const char* GmvMessageFormatter::Parse(const char* format) {
    if (!format) return format;
    const char* p = format;
    const char* literal = p;
    auto flush = [&](const char* end) {
        if (end > literal) AddPiece(Piece{PieceKind::Literal, 0, false, literal, size_t(end - literal), nullptr});
    };
    while (*p) {
        if (*p == '{') {
            flush(p);
            const char* close = std::strchr(p + 1, '}');
            // Everything from an unmatched '{' to the end is discarded.
            if (!close) {  // an unclosed placeholder is dropped
                literal = p = p + std::strlen(p);
                break;
            }
            const char* c = p + 1;
            while (c < close && (*c == ' ' || (*c >= '\t' && *c <= '\r'))) ++c;
            // Placeholders that are empty or contain only whitespace produce no piece.
            if (c < close) {
                Piece piece{PieceKind::Placeholder, kNamed, false, c, size_t(close - c), nullptr};
                bool bindable = true;
                // Numbered placeholders keep only the text after the first colon as options.
                // Unnumbered ones keep their whole text and argument kNamed, for Finalize.
                if (IsDigit(*c)) {
                    const unsigned n = ReadNumber(&c, close);
                    bindable = n < kNamed;  // numbers beyond 254 are never bound
                    piece.argument = uint8_t(bindable ? n : 0);
                    const char* colon = static_cast<const char*>(std::memchr(c, ':', size_t(close - c)));
                    piece.text = colon ? colon + 1 : close;
                    piece.length = colon ? size_t(close - colon - 1) : 0;
                }
                if (bindable) AddPiece(piece);
            }
            literal = p = close + 1;
        } else if (*p == '%' && p[1]) {
            flush(p);
            literal = p + 1;  // the escaped byte starts the next literal run
            p += 2;
        } else {
            ++p;
        }
    }
    flush(p);
    return format;
}

// Every placeholder with the current number gets its own formatter, so "{0} {0}" converts the
// value twice.
template <class Make>
void GmvMessageFormatter::Bind(Make make) {
    const uint8_t argument = currentArgument_;
    for (size_t i = 0; i < pieceCount_; ++i) {
        Piece& p = PieceAt(i);
        if (p.kind != PieceKind::Placeholder || p.argument != argument) continue;
        // make(nullptr) only supplies the formatter type for sizeof; nothing is constructed.
        void* mem = AllocFormatter(sizeof(*make(nullptr)));
        if (!mem) continue;  // the placeholder stays unbound and writes nothing
        const bool inScratch = mem >= scratch_ && mem < scratch_ + kScratchBytes;
        GmvArgFormatter* f = make(mem);
        f->Parse(p.text, p.length);
        p.kind = PieceKind::Bound;
        p.formatter = f;
        p.owned = !inScratch;
    }
    // The counter stops at kNamed, so extra Bind calls bind nothing.
    if (currentArgument_ < kNamed) ++currentArgument_;
}

void GmvMessageFormatter::BindInt(int32_t v) {
    Bind([&](void* m) { return m ? new (m) GmvIntArgFormatter(this, v) : static_cast<GmvIntArgFormatter*>(nullptr); });
}
void GmvMessageFormatter::BindUInt(uint32_t v) {
    Bind([&](void* m) { return m ? new (m) GmvIntArgFormatter(this, v) : static_cast<GmvIntArgFormatter*>(nullptr); });
}
void GmvMessageFormatter::BindInt64(int64_t v) {
    Bind([&](void* m) { return m ? new (m) GmvIntArgFormatter(this, v) : static_cast<GmvIntArgFormatter*>(nullptr); });
}
void GmvMessageFormatter::BindDouble(double v) {
    Bind([&](void* m) { return m ? new (m) GmvDoubleArgFormatter(this, v) : static_cast<GmvDoubleArgFormatter*>(nullptr); });
}
void GmvMessageFormatter::BindBool(bool v) {
    Bind([&](void* m) { return m ? new (m) GmvBoolArgFormatter(this, v) : static_cast<GmvBoolArgFormatter*>(nullptr); });
}
// A null string is bound as empty text.
void GmvMessageFormatter::BindString(const char* text) { BindString(text, text ? std::strlen(text) : 0); }
void GmvMessageFormatter::BindString(const char* text, size_t length) {
    Bind([&](void* m) {
        return m ? new (m) GmvStrArgFormatter(this, text, length) : static_cast<GmvStrArgFormatter*>(nullptr);
    });
}
void GmvMessageFormatter::BindString(const GString& text) { BindString(text.ToCStr(), text.GetSize()); }
void GmvMessageFormatter::BindSubArg(GmvSubTextProvider* provider, uint8_t index) {
    Bind([&](void* m) {
        return m ? new (m) GmvFormatSubArg(this, provider, index) : static_cast<GmvFormatSubArg*>(nullptr);
    });
}

namespace {
// Adapts the write loop to a GStringProducer, so a GString can be filled in one step once the
// total length is known.
class PieceWriter : public GStringProducer {
public:
    explicit PieceWriter(std::function<void(char*)> write) : write_(std::move(write)) {}
    void Produce(char* buffer, size_t) override { write_(buffer); }

private:
    std::function<void(char*)> write_;
};
}  // namespace

// Call after all Bind calls. Returns the full length even when a char buffer truncates it.
size_t GmvMessageFormatter::Finalize() {
    // Placeholders without a number get the named formatters.
    const uint8_t saved = currentArgument_;
    currentArgument_ = kNamed;
    // The argument counter is restored, so numbered binding can continue afterwards.
    Bind([&](void* m) { return m ? new (m) GmvNamedArgFormatter(this) : static_cast<GmvNamedArgFormatter*>(nullptr); });
    currentArgument_ = saved;

    // Literals give their own text. Unbound placeholders give nothing. Bound ones convert on first
    // use.
    auto text = [&](Piece& p, const char** t, size_t* n) {
        *t = p.text;
        *n = p.length;
        if (p.kind == PieceKind::Bound)
            p.formatter->GetResult(t, n);
        else if (p.kind == PieceKind::Placeholder)
            *n = 0;
    };
    // The first pass converts every bound formatter and sums the lengths. The writes then reuse
    // those results.
    size_t total = 0;
    for (size_t i = 0; i < pieceCount_; ++i) {
        const char* t;
        size_t n;
        text(PieceAt(i), &t, &n);
        total += n;
    }
    totalLength_ = total;
    if (sink_ == 0) {
        auto* out = static_cast<GString*>(target_);
        PieceWriter writer([&](char* buffer) {
            for (size_t i = 0; i < pieceCount_; ++i) {
                const char* t;
                size_t n;
                text(PieceAt(i), &t, &n);
                std::memcpy(buffer, t, n);
                buffer += n;
            }
        });
        out->AssignProduced(&writer, total);
    } else if (sink_ == 1) {
        auto* out = static_cast<GGrowString*>(target_);
        out->Reserve(out->GetSize() + total);
        for (size_t i = 0; i < pieceCount_; ++i) {
            const char* t;
            size_t n;
            text(PieceAt(i), &t, &n);
            out->AppendString(t, ptrdiff_t(n));
        }
    } else if (target_ && bufferSize_) {
        char* out = static_cast<char*>(target_);
        size_t at = 0;
        // The char buffer receives at most size-1 bytes plus a terminator. A piece that does not
        // fit is cut off.
        for (size_t i = 0; i < pieceCount_ && at + 1 < bufferSize_; ++i) {
            const char* t;
            size_t n;
            text(PieceAt(i), &t, &n);
            if (n > bufferSize_ - 1 - at) n = bufferSize_ - 1 - at;
            std::memcpy(out + at, t, n);
            at += n;
        }
        out[at] = 0;
    }
    return total;
}

// With no buffer, only the length result of VFormatA is returned. Otherwise the buffer is
// terminated even when the result is negative or does not fit.
int FormatV(char* buffer, size_t size, const char* format, std::span<const plat::FormatArg> args) {
    if (!buffer || size == 0) return plat::VFormatA(nullptr, 0, format, args);
    const int r = plat::VFormatA(buffer, size, format, args);
    if (r < 0 || size_t(r) >= size) buffer[size - 1] = 0;
    return r;
}

// Decodes UTF-8 and accepts only tab through carriage return, space and the listed Unicode spaces.
// A NUL byte gives false, and empty text gives true.
bool IsAllWhiteSpace(const char* text, size_t length) {
    const char* p = text;
    const char* end = text + length;
    while (p < end) {
        if (*p == 0) return false;
        const uint32_t c = GUtf8::DecodeNextChar(&p);
        const bool space = (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
                           (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x3000;
        if (!space) return false;
    }
    return true;
}
