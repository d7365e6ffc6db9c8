/*
 * Implements the tagged, reference-counted string. Each GString is one word: the low two bits
 * select a heap, and the rest point to a DataDesc record holding a size, a count and
 * NUL-terminated bytes. Once filled, a record's bytes are not changed; every edit builds a new
 * record through NewDesc or Join and installs it with SetDesc, which keeps the tag and drops the
 * old reference. A single static empty record stands for every empty string and for every failed
 * allocation; its count moves but it is never freed. Assignment shares a record when both strings
 * resolve to the same heap and copies it otherwise.
 */
#include "movieplayer/kernel/GString.h"

#include <charconv>
#include <cstring>
#include <new>

#include "movieplayer/kernel/GGrowString.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/kernel/GUtf8.h"
#include "platform/text/CaseMapping.h"

namespace {

// The empty record has size 0 with the single-byte flag set, a starting count of 1 and a zeroed
// data byte, so ToCStr on an empty string gives a valid terminated "".
GString::DataDesc g_emptyDesc = {GString::kSingleByteFlag, 1, {0}};

// Only 'A' to 'Z' are folded. Every other byte, including UTF-8 lead and continuation bytes, is
// compared unchanged.
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// The blocks the player's case tables cover: Latin, Greek, Cyrillic and Armenian, Latin
// Extended Additional and Greek Extended, letterlike forms and Roman numerals, circled
// letters, fullwidth forms; for lower-casing also Georgian, with the older pairing of its
// capitals to the letters U+10D0-U+10F5.
bool CaseCovered(char16_t u) {
    // The block is the high byte of the UTF-16 unit. For example, U+0416 is in block 0x04 and is
    // covered, while U+3042 is in block 0x30 and is not.
    const unsigned block = u >> 8;
    return block <= 0x05 || block == 0x1E || block == 0x1F || block == 0x21 || block == 0x24 || block == 0xFF;
}

uint32_t MapUpper(uint32_t cp) {
    // Code points above 0xFFFF and those outside the covered blocks are returned unchanged, so the
    // platform mapping only ever sees BMP units from these blocks.
    if (cp > 0xFFFF || !CaseCovered(char16_t(cp))) return cp;
    return plat::ToUpperUnicode(char16_t(cp));
}

uint32_t MapLower(uint32_t cp) {
    // This range is handled before the block test because block 0x10 is not covered. For example,
    // U+10A0 becomes U+10D0.
    if (cp >= 0x10A0 && cp <= 0x10C5) return cp + 0x30;
    if (cp > 0xFFFF || !CaseCovered(char16_t(cp))) return cp;
    return plat::ToLowerUnicode(char16_t(cp));
}

}  // namespace

GStringProducer::~GStringProducer() = default;

// ---- Records --------------------------------------------------------------------------

GString::DataDesc* GString::EmptyDesc() {
    // Each holder of the empty record takes a counted reference, so ReleaseDesc can treat every
    // record the same way. Relaxed ordering is enough because this record is never freed.
    g_emptyDesc.RefCount.fetch_add(1, std::memory_order_relaxed);
    return &g_emptyDesc;
}

void GString::ReleaseDesc(DataDesc* d) {
    if (d == &g_emptyDesc) {
        d->RefCount.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    // The holder that drops the count from 1 to 0 frees the block. The acq_rel ordering makes the
    // other holders' earlier accesses happen before the free.
    if (d->RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) GMemoryHeap::FreeBlock(d);
}

GString::DataDesc* GString::NewDescIn(GMemoryHeap* heap, size_t n) {
    // Sizes above 0x7FFFFFFF would reach bit 31, which is the single-byte flag, so they get the
    // empty record, as do a zero size and a missing heap. The allocation is the header up to Data
    // plus n bytes plus a terminator; for example, n = 5 allocates offsetof(DataDesc, Data) + 6.
    if (n == 0 || n > 0x7FFFFFFF || !heap) return EmptyDesc();
    void* mem = heap->Alloc(offsetof(DataDesc, Data) + n + 1);
    if (!mem) return EmptyDesc();  // out of memory: the text is lost, not the program
    // The new record starts with a count of 1 and the flag clear. That one reference belongs to
    // the caller.
    auto* d = new (mem) DataDesc{uint32_t(n), 1, {0}};
    d->Data[n] = 0;
    return d;
}

GString::DataDesc* GString::NewDesc(size_t n) const { return NewDescIn(GetHeap(), n); }

void GString::SetDesc(DataDesc* d) {
    DataDesc* old = Desc();
    // The new pointer is installed before the old record is released. Callers that reinstall the
    // same record, such as operator=, add a reference first, so the release never frees the record
    // now in use.
    word_ = reinterpret_cast<uintptr_t>(d) | (word_ & Tag_Mask);
    ReleaseDesc(old);
}

GString::DataDesc* GString::Join(const char* a, size_t na, const char* b, size_t nb, bool singleByte) const {
    DataDesc* d = NewDesc(na + nb);
    // A failed or zero-length allocation returns the shared empty record untouched: nothing is
    // copied into it and its flag is not changed.
    if (d == &g_emptyDesc) return d;
    if (na) std::memcpy(d->Data, a, na);
    if (nb) std::memcpy(d->Data + na, b, nb);
    if (singleByte) d->Size |= kSingleByteFlag;
    return d;
}

GMemoryHeap* GString::GetHeap() const {
    GMemoryHeap* heap = nullptr;
    // Tag 1 asks the heap system which heap owns this object's address. Tag 2 reads heap_ from the
    // GStringDH. Tag 0, or a failed lookup, falls back to the global heap.
    switch (GetTag()) {
    case Tag_Local:
        heap = GMemoryHeap::GetOwnerHeap(this);
        break;
    case Tag_Dynamic:
        heap = static_cast<const GStringDH*>(this)->heap_;
        break;
    default:
        break;
    }
    return heap ? heap : GMemoryHeap::GetGlobalHeap();
}

// ---- Construction ---------------------------------------------------------------------

GString::GString() : word_(reinterpret_cast<uintptr_t>(EmptyDesc())) {}

// The tag is ORed into the record pointer. This relies on DataDesc's 4-byte alignment leaving the
// two low bits zero, which Desc masks off again.
GString::GString(HeapTag tag) : word_(reinterpret_cast<uintptr_t>(EmptyDesc()) | tag) {}

GString::GString(const char* text) : GString() { AssignCStr(text); }

GString::GString(const char* bytes, size_t length) : GString() { AssignBytes(bytes, length); }

// A copy starts with tag 0 and then assigns. It therefore shares the record only when the source's
// heap is the global heap; otherwise the bytes are copied.
GString::GString(const GString& other) : GString() { *this = other; }

GString::~GString() { ReleaseDesc(Desc()); }

GString GString::Concat3(const char* a, const char* b, const char* c) {
    // A null piece counts as empty, and all three pieces go into a single allocation.
    const size_t na = a ? std::strlen(a) : 0, nb = b ? std::strlen(b) : 0, nc = c ? std::strlen(c) : 0;
    GString s;
    DataDesc* d = s.NewDesc(na + nb + nc);
    if (d != &g_emptyDesc) {
        if (na) std::memcpy(d->Data, a, na);
        if (nb) std::memcpy(d->Data + na, b, nb);
        if (nc) std::memcpy(d->Data + na + nb, c, nc);
    }
    s.SetDesc(d);
    return s;
}

GString GString::GStringProduced(GStringProducer* writer, size_t length) {
    GString s;
    s.AssignProduced(writer, length);
    return s;
}

GString GString::GStringFromGrow(const GGrowString& grow) {
    GString s;
    s.AssignFromGrow(grow);
    return s;
}

GString GString::GStringWide(const char16_t* text) {
    GString s;
    s.AssignWide(text);
    return s;
}

void GString::InitEmptyLocal() {
    // Only the tag bits are rewritten. SetDesc then releases whatever record the word already
    // held, so the word must already point to a valid record.
    word_ = (word_ & ~uintptr_t(Tag_Mask)) | Tag_Local;
    SetDesc(EmptyDesc());
}

void GString::InitLocalCStr(const char* text) {
    InitEmptyLocal();
    AssignCStr(text);
}

void GString::AssignLocal(const GString& other) {
    // The tag is set before assigning, so the heap comparison in operator= uses the heap that owns
    // this object.
    word_ = (word_ & ~uintptr_t(Tag_Mask)) | Tag_Local;
    *this = other;
}

void GStringDH::InitWithHeap(GMemoryHeap* heap) {
    // heap_ is set before SetDesc, so any later NewDesc allocates from the named heap.
    heap_ = heap;
    SetDesc(EmptyDesc());
}

void GStringDH::CopyWithHeap(const GString& other, GMemoryHeap* heap) {
    // heap_ is chosen before assigning, so operator= compares against the new heap and shares the
    // record when the heaps are equal.
    heap_ = heap ? heap : other.GetHeap();
    GString::operator=(other);
}

// ---- Assignment -----------------------------------------------------------------------

GString& GString::operator=(const GString& other) {
    if (this == &other) return *this;
    DataDesc* od = other.Desc();
    // The reference is added before SetDesc takes it over. When the heaps differ, Join copies the
    // bytes into this string's heap and keeps the source's single-byte flag.
    if (GetHeap() == other.GetHeap() || od == &g_emptyDesc) {
        od->RefCount.fetch_add(1, std::memory_order_relaxed);
        SetDesc(od);
    } else {
        SetDesc(Join(od->Data, od->ByteSize(), nullptr, 0, od->SingleByte()));
    }
    return *this;
}

void GString::AssignCStr(const char* text) { AssignBytes(text, text ? std::strlen(text) : 0); }

void GString::AssignBytes(const char* bytes, size_t length) {
    // A null pointer gives the empty string. Otherwise exactly length bytes are copied, embedded
    // NULs included.
    SetDesc(bytes ? Join(bytes, length, nullptr, 0, false) : EmptyDesc());
}

void GString::AssignWide(const char16_t* text) {
    if (!text) {
        SetDesc(EmptyDesc());
        return;
    }
    // The UTF-8 length is measured first, then the text is encoded straight into the record.
    // NewDesc has already written the terminator at Data[n].
    const size_t n = GUtf8::GetEncodedLength(text);
    DataDesc* d = NewDesc(n);
    if (d != &g_emptyDesc) GUtf8::EncodeString(d->Data, text);
    SetDesc(d);
}

void GString::AssignFromGrow(const GGrowString& grow) {
    if (!grow.GetBuffer()) {
        SetDesc(EmptyDesc());
        return;
    }
    AssignBytes(grow.GetBuffer(), grow.GetSize());
}

void GString::AssignProduced(GStringProducer* writer, size_t length) {
    DataDesc* d = NewDesc(length);
    if (d != &g_emptyDesc && writer) writer->Produce(d->Data, length);
    // The terminator is rewritten after Produce, so a producer that writes all length bytes cannot
    // leave the record unterminated.
    if (d != &g_emptyDesc) d->Data[length] = 0;
    SetDesc(d);
}

// ---- Appending ------------------------------------------------------------------------

void GString::AppendChar(uint32_t codePoint) {
    char buf[8];
    size_t n = 0;
    // The appended piece is always marked multi-byte, even for ASCII. GetLength can set the flag
    // again later. If the code point encodes to no bytes, the string is unchanged.
    GUtf8::EncodeChar(buf, &n, codePoint);
    if (n) SetDesc(Join(ToCStr(), GetSize(), buf, n, false));
}

void GString::AppendWide(const char16_t* text, ptrdiff_t count) {
    if (!text || count == 0) return;
    const size_t add = GUtf8::GetEncodedLength(text, count);
    if (add == 0) return;
    const size_t old = GetSize();
    DataDesc* d = NewDesc(old + add);
    if (d != &g_emptyDesc) {
        // The old bytes are read from the current record before SetDesc releases it, and the new
        // text is encoded directly after them.
        std::memcpy(d->Data, ToCStr(), old);
        GUtf8::EncodeString(d->Data + old, text, count);
    }
    SetDesc(d);
}

void GString::AppendString(const char* bytes, ptrdiff_t length) {
    if (!bytes) return;
    // A negative length means the text runs to its terminator.
    const size_t n = length < 0 ? std::strlen(bytes) : size_t(length);
    if (n == 0) return;
    SetDesc(Join(ToCStr(), GetSize(), bytes, n, false));
}

void GString::AppendOther(const GString& other) {
    const size_t n = other.GetSize();
    if (n == 0) return;
    // The result keeps the single-byte flag only when both sides already have it.
    SetDesc(Join(ToCStr(), GetSize(), other.ToCStr(), n, IsSingleByte() && other.IsSingleByte()));
}

GString GString::operator+(const char* text) const {
    GString s(*this);
    s.AppendString(text);
    return s;
}

GString GString::operator+(const GString& other) const {
    GString s(*this);
    s.AppendOther(other);
    return s;
}

// ---- Characters -----------------------------------------------------------------------

size_t GString::GetLength() const {
    DataDesc* d = Desc();
    if (d->SingleByte()) return d->ByteSize();
    const size_t chars = GUtf8::GetLength(d->Data, ptrdiff_t(d->ByteSize()));
    // Counting sets the flag on the shared record when every byte is one character. For example,
    // "abc" counts 3 characters in 3 bytes, so later calls return at once, while "é" is 2 bytes
    // and 1 character and stays unflagged. The update is atomic because other strings may be
    // reading the same record.
    if (chars == d->ByteSize()) __atomic_fetch_or(&d->Size, kSingleByteFlag, __ATOMIC_RELAXED);
    return chars;
}

uint32_t GString::GetNextChar(const char** text) { return GUtf8::DecodeNextChar(text); }

uint32_t GString::GetCharAtAndNext(size_t index, const char** next) const {
    const DataDesc* d = Desc();
    const char* p;
    if (d->SingleByte()) {
        // In single-byte text the index is the byte offset. An index at or past the end returns 0
        // and points next at the terminator.
        if (index >= d->ByteSize()) {
            if (next) *next = d->Data + d->ByteSize();
            return 0;
        }
        p = d->Data + index;
    } else {
        p = d->Data + GUtf8::GetByteIndex(index, d->Data, ptrdiff_t(d->ByteSize()));
    }
    const uint32_t c = GUtf8::DecodeNextChar(&p);
    if (next) *next = p;
    return c;
}

uint32_t GString::GetCharAt(size_t index) const { return GetCharAtAndNext(index, nullptr); }

void GString::RemoveChars(size_t position, size_t count) {
    const DataDesc* d = Desc();
    const size_t size = d->ByteSize();
    // Position and count are in characters and are converted to byte offsets. In single-byte text
    // the end is clamped to the size. For example, "hello" with (1, 2) keeps "h" and "lo", giving
    // "hlo". A start past the end or a zero count leaves the string unchanged.
    const size_t from = d->SingleByte() ? position : GUtf8::GetByteIndex(position, d->Data, ptrdiff_t(size));
    if (from >= size || count == 0) return;
    const size_t to = d->SingleByte() ? (count > size - from ? size : from + count)
                                      : from + GUtf8::GetByteIndex(count, d->Data + from, ptrdiff_t(size - from));
    SetDesc(Join(d->Data, from, d->Data + to, size - to, d->SingleByte()));
}

GString GString::Substring(size_t start, size_t end) const {
    GString s;
    const DataDesc* d = Desc();
    const size_t size = d->ByteSize();
    // The range is [start, end) in characters. For example, "hello" with (1, 4) gives "ell". An
    // empty range or a start past the text gives "".
    if (start >= end) return s;
    const size_t from = d->SingleByte() ? (start < size ? start : size) : GUtf8::GetByteIndex(start, d->Data, ptrdiff_t(size));
    if (from >= size) return s;
    const size_t to = d->SingleByte() ? (end < size ? end : size)
                                      : from + GUtf8::GetByteIndex(end - start, d->Data + from, ptrdiff_t(size - from));
    s.SetDesc(s.Join(d->Data + from, to - from, nullptr, 0, d->SingleByte()));
    return s;
}

void GString::Clear() { SetDesc(EmptyDesc()); }

// Case mapping flushes through a fixed local buffer into the result.
static GString MapCase(const GString& source, uint32_t (*map)(uint32_t)) {
    GString result;
    char buf[512];
    size_t n = 0;
    const char* p = source.ToCStr();
    const char* end = p + source.GetSize();
    while (p < end) {
        const uint32_t c = GUtf8::DecodeNextChar(&p);
        // Decoding stops at the first 0, so any bytes after an embedded NUL are dropped from the
        // result.
        if (c == 0) break;
        GUtf8::EncodeChar(buf, &n, map(c));
        // The buffer is flushed once it reaches 504 bytes, which keeps 8 bytes free below 512 for
        // the next encoded character.
        if (n >= 504) {
            result.AppendString(buf, ptrdiff_t(n));
            n = 0;
        }
    }
    if (n) result.AppendString(buf, ptrdiff_t(n));
    return result;
}

GString GString::ToUpper() const { return MapCase(*this, MapUpper); }
GString GString::ToLower() const { return MapCase(*this, MapLower); }

// ---- Comparison and hashing -----------------------------------------------------------

bool GString::Equals(const GString& other) const {
    // Sizes and bytes are both compared, so embedded NULs count. EqualsCStr below stops at the
    // first NUL and treats a null pointer as "".
    return GetSize() == other.GetSize() && std::memcmp(ToCStr(), other.ToCStr(), GetSize()) == 0;
}

bool GString::EqualsCStr(const char* text) const { return std::strcmp(ToCStr(), text ? text : "") == 0; }

int GString::CompareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int ca = static_cast<unsigned char>(FoldAscii(*a));
        const int cb = static_cast<unsigned char>(FoldAscii(*b));
        // The result is the difference of the folded unsigned bytes at the first mismatch, or 0 at
        // a shared terminator. For example, "Abc" against "abD" gives 'c' - 'd' = -1.
        if (ca != cb || ca == 0) return ca - cb;
    }
}

int GString::CompareNoCaseCounted(const char* counted, const char* terminated, size_t length) {
    const size_t other = std::strlen(terminated);
    // A zero length compares as shorter than any non-empty text. When the terminated text ends
    // first, the result is the positive length difference; for example, "ABCD" with length 4
    // against "abc" gives 4 - 3 = 1.
    if (length == 0) return -int(other);
    for (size_t i = 0; i < length; ++i) {
        if (terminated[i] == 0) return int(length) - int(other);
        const int a = static_cast<unsigned char>(FoldAscii(counted[i]));
        const int b = static_cast<unsigned char>(FoldAscii(terminated[i]));
        if (a != b) return a - b;
    }
    return other == length ? 0 : int(length) - int(other);
}

uint32_t GString::HashBytes(const void* bytes, size_t count, uint32_t seed) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    uint32_t h = seed;
    while (count) h = (h * 33) ^ p[--count];
    return h;
}

uint32_t GString::HashCaseInsensitive(const void* bytes, size_t count, uint32_t seed) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    uint32_t h = seed;
    // Folded without a branch: names mix cases freely, and a mispredicted fold costs more than the byte.
    while (count) {
        const uint32_t c = p[--count];
        // The unsigned test c - 'A' < 26u is true only for 'A' to 'Z', because bytes below 'A'
        // wrap to large values. Adding 1 << 5 (32) lowers the letter; for example, 'Q' (81)
        // becomes 113, so "ABC" and "abc" hash alike.
        h = (h * 33) ^ (c + (uint32_t(c - 'A' < 26u) << 5));
    }
    return h;
}

void GString::EscapeHtmlText(const char* source, size_t length, GString* destination) {
    // Input is decoded character by character and stops at the first NUL. The output is built in
    // the global heap, and AssignFromGrow then copies it into the destination's own heap.
    GGrowString out(GMemoryHeap::GetGlobalHeap());
    const char* p = source;
    const char* end = source + length;
    while (p < end) {
        const uint32_t c = GUtf8::DecodeNextChar(&p);
        if (c == 0) break;
        switch (c) {
        case '"': out.AppendString("&quot;"); break;
        case '&': out.AppendString("&amp;"); break;
        case '\'': out.AppendString("&apos;"); break;
        case '<': out.AppendString("&lt;"); break;
        case '>': out.AppendString("&gt;"); break;
        default: out.AppendChar(c); break;
        }
    }
    destination->AssignFromGrow(out);
}

void GString::UnescapeHtmlText(const char* source, size_t length, GString* destination) {
    static const struct {
        const char* name;
        char value;
    } kEntities[] = {{"quot;", '"'}, {"apos;", '\''}, {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}};
    GGrowString out(GMemoryHeap::GetGlobalHeap());
    const char* p = source;
    const char* end = source + length;
    while (p < end) {
        const uint32_t c = GUtf8::DecodeNextChar(&p);
        if (c == 0) break;
        if (c == '&') {
            bool matched = false;
            for (const auto& e : kEntities) {
                const size_t n = std::strlen(e.name);
                // Only these five names are matched, case-sensitively, and the length is checked
                // before memcmp so the end is never overrun. For example, "a&lt;b" becomes "a<b",
                // while "&copy;" and a lone "&" are kept as they are.
                if (size_t(end - p) >= n && std::memcmp(p, e.name, n) == 0) {
                    out.AppendChar(uint32_t(e.value));
                    p += n;
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
        }
        out.AppendChar(c);
    }
    destination->AssignFromGrow(out);
}

// ---- Numbers and 16-bit text ----------------------------------------------------------

double Gmv_StringToDouble(const char* text, const char** end) {
    // Read as the C runtime reads a number in the "C" locale, at any length: leading white
    // space, a sign, then a decimal or "0x" hexadecimal number.
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    // The sign is consumed here. from_chars rejects a leading '+', and the check below rejects a
    // second sign such as "--5" or "+-5".
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const char* last = p + std::strlen(p);
    // The "0x" prefix is skipped because from_chars in hex format does not accept it.
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    const char* digits = hex ? p + 2 : p;
    const std::chars_format format = hex ? std::chars_format::hex : std::chars_format::general;
    double value = 0;
    std::from_chars_result r{digits, std::errc::invalid_argument};
    if (*digits != '-' && *digits != '+') r = std::from_chars(digits, last, value, format);
    if (r.ec == std::errc::invalid_argument) {
        if (hex) {  // "0x" with no digit after it is the number 0
            // The end pointer lands just after the '0'. Its sign is kept, so "-0x" gives -0.0.
            if (end) *end = p + 1;
            return negative ? -0.0 : 0.0;
        }
        // When no number is found, *end is the original text, leading white space included, and
        // the result is 0.
        if (end) *end = text;
        return 0;
    }
    // An out-of-range result is first retried as long double. If that also fails, a '-' among the
    // parsed characters marks an underflowing exponent, which gives 0; otherwise the result is
    // infinity. For example, "1e-999" gives 0 and "1e999" gives infinity.
    if (r.ec == std::errc::result_out_of_range) {
        long double wide = 0;
        if (std::from_chars(digits, last, wide, format).ec == std::errc())
            value = double(wide);
        else
            value = std::memchr(digits, '-', size_t(r.ptr - digits)) ? 0.0 : __builtin_huge_val();
    }
    if (end) *end = r.ptr;
    return negative ? -value : value;
}

bool Gmv_IsPositiveInfinity(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    // All 64 bits are compared after the memcpy, so only that exact pattern matches; NaNs and
    // finite values never do.
    return bits == 0x7FF0000000000000ull;
}

bool Gmv_IsNegativeInfinity(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return bits == 0xFFF0000000000000ull;
}

size_t Gmv_WStrLen(const char16_t* text) {
    size_t n = 0;
    while (text && text[n]) ++n;
    return n;
}

char16_t* Gmv_WStrNCpy(char16_t* destination, size_t destinationSize, const char16_t* source, size_t count) {
    if (!destination || destinationSize == 0) return destination;
    size_t i = 0;
    // Copying stops at count units, at destinationSize - 1 units, or at the source's terminator.
    // The result is always terminated, and a null source gives an empty string. For example, a
    // size of 4 with "hello" gives "hel".
    for (; source && i < count && i + 1 < destinationSize && source[i]; ++i) destination[i] = source[i];
    destination[i] = 0;
    return destination;
}

char16_t* Gmv_WStrCpy(char16_t* destination, size_t destinationSize, const char16_t* source) {
    // With SIZE_MAX as the count, only the destination size and the terminator limit the copy.
    return Gmv_WStrNCpy(destination, destinationSize, source, SIZE_MAX);
}
