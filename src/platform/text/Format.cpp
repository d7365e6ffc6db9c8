/*
 * Formats printf-style patterns, narrow or UTF-16, from a span of tagged FormatArg values instead
 * of a C variadic list. A Formatter walks the pattern, parses each conversion's flags, width,
 * precision and size prefix, and takes arguments from the span strictly in order, star arguments
 * included. Everything goes into a Sink that stores what fits and counts the rest, so one pass
 * yields both the text and its full length. Faulty conversions print nothing and are gathered in
 * Problems; after the run, Report writes one debug line per distinct pattern, remembered in a
 * mutex-guarded set. When the argument's width differs from the output's, characters and text go
 * through the ANSI code page.
 */
#include "platform/text/Format.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/process/Process.h"
#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"
#include "platform/text/WideString.h"

namespace plat {
namespace {

// Larger widths and precisions only come from broken or hostile patterns.
constexpr uint32_t kMaxWidth = 65536;
// Bounds the memory spent on remembering reported patterns.
constexpr size_t kMaxReportedPatterns = 512;
// How much of a pattern a report quotes.
constexpr size_t kQuotedPatternUnits = 200;

// Collects the output: stores what fits in the caller's buffer and counts everything.
template <class C>
struct Sink {
    // Null only when cap is 0, because Put, Fill and PutAscii touch buf only while total < cap.
    C* buf;
    size_t cap;
    // Counts every unit produced, stored or not. With cap 4, putting 6 units stores 4 and leaves
    // total 6, which tells the caller the size it needed.
    size_t total = 0;

    void Put(C c) {
        if (total < cap) buf[total] = c;
        ++total;
    }
    void Put(const C* p, size_t n) {
        if (total < cap) std::copy_n(p, std::min(n, cap - total), buf + total);
        total += n;
    }
    void Fill(C c, size_t n) {
        if (total < cap) std::fill_n(buf + total, std::min(n, cap - total), c);
        total += n;
    }
    // ASCII produced by the number formatters, widened to the output's units.
    void PutAscii(const char* p, size_t n) {
        if constexpr (std::is_same_v<C, char>) {
            Put(p, n);
        } else {
            // k is how many of the n units still fit. It is 0 once the buffer is full, yet total
            // still grows by the whole n.
            const size_t k = total < cap ? std::min(n, cap - total) : 0;
            for (size_t i = 0; i < k; ++i) buf[total + i] = C(static_cast<unsigned char>(p[i]));
            total += n;
        }
    }
};

// Length modifiers as parsed. Integer conversions read Long and Wide as 32 bits and LongDouble as
// 64 bits.
enum class Size : uint8_t { Default, Char, Short, Long, LongLong, Wide, LongDouble };

struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    // Tells an explicit precision of 0 (a bare "%.d") apart from no precision, which matters for
    // zero values and for zero padding.
    bool hasPrecision = false;
    // Both values are clamped to kMaxWidth + 1 while parsing, so an over-large one can be noticed
    // after parsing without any overflow.
    uint32_t width = 0;
    uint32_t precision = 0;
    Size size = Size::Default;
};

// The first problem met in one run over a pattern.
struct Problems {
    // Counts every problem in the run, but only the first one's offset and reason are kept for the
    // report.
    size_t count = 0;
    size_t offset = 0;
    const char* reason = nullptr;

    void Add(size_t at, const char* why) {
        if (count++ == 0) {
            offset = at;
            reason = why;
        }
    }
};

// Guards g_reported and g_reportsFull, which are shared by every thread that formats.
std::mutex g_reportMutex;
// Hashes of the patterns already reported. A pattern that is faulty on each call is reported only
// once.
std::unordered_set<uint64_t> g_reported;
// Set when the set reached kMaxReportedPatterns and the single "too many" note went out.
// ForgetReportedFormatPatterns clears it.
bool g_reportsFull = false;

template <class C>
void Report(const C* fmt, const Problems& problems) {
    const size_t len = fmt ? std::char_traits<C>::length(fmt) : 0;
    // Mixes each unit into a 64-bit hash. The starting value depends on the unit size, so the same
    // text as a narrow and as a wide pattern is remembered as two patterns.
    uint64_t hash = sizeof(C) == 1 ? 0xcbf29ce484222325ull : 0x84222325cbf29ce4ull;
    for (size_t i = 0; i < len; ++i) hash = (hash ^ uint64_t(uint16_t(fmt[i]))) * 0x100000001b3ull;
    {
        std::lock_guard lock(g_reportMutex);
        // Only the hash is compared, so two different patterns with equal hashes share a single
        // report.
        if (g_reported.count(hash)) return;
        // At the cap, nothing new is remembered. The first overflowing pattern prints one note and
        // all later ones stay silent.
        if (g_reported.size() >= kMaxReportedPatterns) {
            if (g_reportsFull) return;
            g_reportsFull = true;
            OutputDebugStringA("[plat::Format] too many faulty patterns; further ones are not reported\n");
            return;
        }
        g_reported.insert(hash);
    }
    // The report line is built after the lock is released, so the debug output never holds up
    // other threads that are formatting.
    const size_t quoted = std::min(len, kQuotedPatternUnits);
    std::string pattern;
    if constexpr (std::is_same_v<C, char>)
        pattern.assign(fmt ? fmt : "", quoted);
    else
        pattern = Utf16ToUtf8Lossy(std::u16string_view(fmt ? fmt : u"", quoted));
    if (quoted < len) pattern += "...";
    std::string line = "[plat::Format] ";
    line += problems.reason;
    line += " at offset " + std::to_string(problems.offset) + " of the pattern \"" + pattern + "\"";
    if (problems.count > 1) line += " (" + std::to_string(problems.count) + " problems)";
    line += "\n";
    OutputDebugStringA(line);
}

// Characters, pointers and Null count as integers too, so they are accepted for %d, %x and for a
// '*'.
bool IsIntegerLike(const FormatArg& a) {
    using K = FormatArg::Kind;
    return a.kind == K::Integer || a.kind == K::NarrowChar || a.kind == K::WideChar ||
           a.kind == K::Pointer || a.kind == K::Null;
}

bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// Formats one conversion after another into a sink. C is the pattern's (and output's) unit.
template <class C>
class Formatter {
public:
    Formatter(Sink<C>& out, std::span<const FormatArg> args) : out_(out), args_(args) {}

    // Copies each run of literal text in a single Put. A '%' hands over to Conversion, which
    // returns where literal text resumes.
    void Run(const C* fmt) {
        fmt_ = fmt;
        const C* p = fmt;
        while (*p) {
            if (*p != C('%')) {
                const C* run = p;
                while (*p && *p != C('%')) ++p;
                out_.Put(run, size_t(p - run));
                continue;
            }
            // Conversion may return a pointer to the terminator, which ends the loop.
            p = Conversion(p);
        }
    }

    const Problems& problems() const { return problems_; }

private:
    // Handles the conversion that starts at `start` (a '%'); returns where the pattern goes on.
    const C* Conversion(const C* start) {
        // Parsing order is flags, width, precision, size prefix and then the conversion letter.
        // Repeated flags simply set their flag again.
        const C* p = start + 1;
        const size_t at = size_t(start - fmt_);
        Spec s;
        for (;; ++p) {
            if (*p == C('-')) s.left = true;
            else if (*p == C('+')) s.plus = true;
            else if (*p == C(' ')) s.space = true;
            else if (*p == C('#')) s.alt = true;
            else if (*p == C('0')) s.zero = true;
            else break;
        }
        const char* bad = nullptr;  // why this conversion prints nothing
        // A '*' width takes the next argument even if the conversion later fails, so the arguments
        // that follow stay aligned.
        if (*p == C('*')) {
            ++p;
            int64_t w = 0;
            if (!StarArgument(w, bad)) {
            } else if (w < 0) {
                s.left = true;
                s.width = uint32_t(std::min<int64_t>(-w, kMaxWidth + 1));
            } else {
                s.width = uint32_t(std::min<int64_t>(w, kMaxWidth + 1));
            }
        } else {
            while (IsDigit(*p)) s.width = std::min<uint32_t>(s.width * 10 + uint32_t(*p++ - '0'), kMaxWidth + 1);
        }
        if (*p == C('.')) {
            ++p;
            // A '.' with no digits gives precision 0, not "no precision".
            s.hasPrecision = true;
            if (*p == C('*')) {
                ++p;
                int64_t v = 0;
                if (!StarArgument(v, bad)) {
                } else if (v < 0) {
                    s.hasPrecision = false;  // a negative precision counts as none
                } else {
                    s.precision = uint32_t(std::min<int64_t>(v, kMaxWidth + 1));
                }
            } else {
                while (IsDigit(*p))
                    s.precision = std::min<uint32_t>(s.precision * 10 + uint32_t(*p++ - '0'), kMaxWidth + 1);
            }
        }
        // The first reason stays. Parsing goes on so that the conversion letter is still consumed
        // and the argument is still taken.
        if (s.width > kMaxWidth || s.precision > kMaxWidth) bad = bad ? bad : "width or precision too large";
        p = SizePrefix(p, s.size);

        const C conv = *p;
        // The pattern ends inside a conversion. Returning the terminator's position ends Run, and
        // no argument is taken.
        if (conv == 0) {
            problems_.Add(at, "incomplete conversion");
            return p;
        }
        ++p;
        switch (conv) {
        // "%%" takes no argument and ignores any width.
        case C('%'):
            out_.Put(C('%'));
            return p;
        // %n writes nothing and takes no argument. The argument stays for the next conversion.
        case C('n'):
            problems_.Add(at, "%n is not supported");
            return p;
        case C('d'): case C('i'): case C('u'): case C('o'): case C('x'): case C('X'):
        case C('p'): case C('c'): case C('C'): case C('s'): case C('S'):
        case C('e'): case C('E'): case C('f'): case C('F'): case C('g'): case C('G'):
        case C('a'): case C('A'):
            break;
        // An unknown letter is skipped along with its conversion and takes no argument.
        default:
            problems_.Add(at, "unknown conversion");
            return p;
        }

        // The argument is taken before checking `bad`, so a conversion spoiled by its width or
        // precision still uses up its argument.
        const FormatArg* arg = Next();
        if (!bad && !arg) bad = "missing argument";
        if (bad) {
            problems_.Add(at, bad);
            return p;
        }
        const char* why = nullptr;
        switch (conv) {
        case C('d'): case C('i'): why = Integer(*arg, s, 10, true, false); break;
        case C('u'): why = Integer(*arg, s, 10, false, false); break;
        case C('o'): why = Integer(*arg, s, 8, false, false); break;
        case C('x'): why = Integer(*arg, s, 16, false, false); break;
        case C('X'): why = Integer(*arg, s, 16, false, true); break;
        case C('p'): why = Pointer(*arg, s); break;
        // Upper-case C and S ask for the width opposite to the pattern's, unless a size prefix
        // decides it (see WantsWide).
        case C('c'): case C('C'): why = Character(*arg, s, WantsWide(conv == C('C'), s.size)); break;
        case C('s'): case C('S'): why = Text(*arg, s, WantsWide(conv == C('S'), s.size)); break;
        default: why = Real(*arg, s, char(conv)); break;
        }
        if (why) problems_.Add(at, why);
        return p;
    }

    // next_ is shared by star arguments and conversion arguments, so they are taken in pattern
    // order.
    const FormatArg* Next() { return next_ < args_.size() ? &args_[next_++] : nullptr; }

    // A '*' takes an int argument; a missing or non-integer one spoils the conversion.
    bool StarArgument(int64_t& value, const char*& bad) {
        // Sets `bad` only when no earlier reason exists, so the report names the first fault.
        const FormatArg* a = Next();
        if (!a) {
            bad = bad ? bad : "missing argument for '*'";
            return false;
        }
        if (!IsIntegerLike(*a)) {
            bad = bad ? bad : "argument for '*' is not an integer";
            return false;
        }
        // Only the low 32 bits count, read as a signed int. For example, bits 0xFFFFFFFF give -1,
        // a left-aligned width of 1.
        value = int32_t(uint32_t(a->bits));
        return true;
    }

    static const C* SizePrefix(const C* p, Size& size) {
        switch (*p) {
        case C('h'):
            if (p[1] == C('h')) {
                size = Size::Char;
                return p + 2;
            }
            size = Size::Short;
            return p + 1;
        case C('l'):
            if (p[1] == C('l')) {
                size = Size::LongLong;
                return p + 2;
            }
            size = Size::Long;
            return p + 1;
        case C('w'):
            size = Size::Wide;
            return p + 1;
        case C('L'):
            size = Size::LongDouble;
            return p + 1;
        case C('j'): case C('z'): case C('t'):
            size = Size::LongLong;
            return p + 1;
        // "I64" and "I32" are explicit sizes. A bare "I" is treated as 64 bits.
        case C('I'):
            if (p[1] == C('6') && p[2] == C('4')) {
                size = Size::LongLong;
                return p + 3;
            }
            if (p[1] == C('3') && p[2] == C('2')) {
                size = Size::Long;
                return p + 3;
            }
            size = Size::LongLong;  // pointer-sized
            return p + 1;
        default:
            return p;
        }
    }

    // Whether a %c/%s conversion takes the wide form. `other` is the upper-case letter,
    // which names the width opposite to the pattern's; h, l and w name it outright.
    static bool WantsWide(bool other, Size size) {
        // For example, in a UTF-16 pattern %s wants wide text, %S wants narrow text, %hS narrow
        // and %lS wide.
        if (size == Size::Short) return false;
        if (size == Size::Long || size == Size::Wide) return true;
        const bool patternWide = !std::is_same_v<C, char>;
        return other ? !patternWide : patternWide;
    }

    // Adds nothing when the field is no wider than the content.
    void Pad(size_t used, const Spec& s, C fill) {
        if (s.width > used) out_.Fill(fill, s.width - used);
    }

    // Writes prefix, then body, within the field width; zeros (when asked) go between.
    void Field(const char* prefix, size_t prefixLen, const char* body, size_t bodyLen, const Spec& s,
               bool zeroPad) {
        // Right-aligned output is spaces, prefix, zeros and then body. Left-aligned output is
        // prefix, body and then spaces, so zeros never follow a left-aligned field. For example,
        // "%+06d" of 42 gives used 3 and 3 zeros: "+00042".
        const size_t used = prefixLen + bodyLen;
        if (!s.left && !zeroPad) Pad(used, s, C(' '));
        out_.PutAscii(prefix, prefixLen);
        if (!s.left && zeroPad) Pad(used, s, C('0'));
        out_.PutAscii(body, bodyLen);
        if (s.left) Pad(used, s, C(' '));
    }

    const char* Integer(const FormatArg& a, const Spec& s, unsigned base, bool isSigned, bool upper) {
        // Null is accepted here, like the other integer-like kinds.
        if (!IsIntegerLike(a)) return "argument is not an integer";
        unsigned bits = 32;
        if (s.size == Size::Char) bits = 8;
        else if (s.size == Size::Short) bits = 16;
        else if (s.size == Size::LongLong || s.size == Size::LongDouble) bits = 64;
        // Keeps only the bits the size names. For example, %hhu of 0x1FF prints 255.
        uint64_t v = bits == 64 ? a.bits : a.bits & ((uint64_t(1) << bits) - 1);
        bool negative = false;
        // Sign-extends from the size's top bit. For %hd of 0xFFFF the value becomes all ones, that
        // is -1, so "-1" is printed.
        if (isSigned && bits < 64 && (v >> (bits - 1)) != 0) v |= ~uint64_t(0) << bits;
        if (isSigned && int64_t(v) < 0) {
            negative = true;
            // Negating in unsigned arithmetic makes the most negative 64-bit value print as
            // 9223372036854775808 after the '-'.
            v = uint64_t(0) - v;
        }
        char prefix[3] = {};
        size_t prefixLen = 0;
        if (negative) prefix[prefixLen++] = '-';
        else if (isSigned && s.plus) prefix[prefixLen++] = '+';
        else if (isSigned && s.space) prefix[prefixLen++] = ' ';
        // As in C, '#' adds "0x" only to a non-zero value.
        if (base == 16 && s.alt && v != 0) {
            prefix[prefixLen++] = '0';
            prefix[prefixLen++] = upper ? 'X' : 'x';
        }
        Digits(v, base, upper, s, s.alt && base == 8, prefix, prefixLen);
        return nullptr;
    }

    // Digits of v with the precision's minimum count, then the field.
    void Digits(uint64_t v, unsigned base, bool upper, const Spec& s, bool octalZero, const char* prefix,
                size_t prefixLen) {
        // Digits are written backwards from the end of tmp. 24 bytes hold the 22 octal digits of a
        // 64-bit value, with room left for a few precision zeros.
        const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char tmp[24];
        char* end = tmp + sizeof tmp;
        char* d = end;
        // Constant divisors: the compiler turns them into multiplications and shifts.
        if (base == 10) {
            // A zero value produces no digits here. minDigits then supplies "0", except with an
            // explicit precision of 0, where zero prints as nothing.
            for (uint64_t x = v; x != 0; x /= 10) *--d = char('0' + x % 10);
        } else {
            const unsigned shift = base == 16 ? 4 : 3;
            for (uint64_t x = v; x != 0; x >>= shift) *--d = digitSet[x & (base - 1)];
        }
        const size_t minDigits = s.hasPrecision ? s.precision : 1;
        size_t n = size_t(end - d);
        size_t zeros = minDigits > n ? minDigits - n : 0;
        // '#' octal needs one leading zero unless the digits already start with one. For a value
        // of 0 with precision 0, this gives "0".
        if (octalZero && zeros == 0 && (n == 0 || *d != '0')) zeros = 1;
        // Leading zeros are prepended in tmp while they fit. Zero padding to the width is used
        // only without a precision, as in C.
        if (zeros <= size_t(d - tmp)) {
            d -= zeros;
            std::memset(d, '0', zeros);
            Field(prefix, prefixLen, d, size_t(end - d), s, s.zero && !s.hasPrecision);
            return;
        }
        // A long precision: the zeros go out as a fill.
        const size_t used = prefixLen + zeros + n;
        if (!s.left) Pad(used, s, C(' '));
        out_.PutAscii(prefix, prefixLen);
        out_.Fill(C('0'), zeros);
        out_.PutAscii(d, n);
        if (s.left) Pad(used, s, C(' '));
    }

    const char* Pointer(const FormatArg& a, const Spec& s) {
        uint64_t v;
        if (IsIntegerLike(a)) v = a.bits;
        else if (a.kind == FormatArg::Kind::NarrowText) v = reinterpret_cast<uintptr_t>(a.narrow);
        else if (a.kind == FormatArg::Kind::WideText) v = reinterpret_cast<uintptr_t>(a.wide);
        else return "argument is not a pointer";
        // A fresh Spec keeps only alignment and width. Pointers print in upper-case hex with no
        // "0x", zero-padded to 2 * sizeof(void*) digits. On a 64-bit build, 0x1234 prints as
        // 0000000000001234.
        Spec p;
        p.left = s.left;
        p.width = s.width;
        p.hasPrecision = true;
        p.precision = 2 * sizeof(void*);
        Digits(v, 16, true, p, false, nullptr, 0);
        return nullptr;
    }

    // Puts units of the pattern's width within the field.
    void PutPadded(const C* text, size_t n, const Spec& s) {
        // The '0' flag pads characters and text with zeros too, but only when right-aligned.
        // Precision plays no part here.
        const C fill = s.zero && !s.left ? C('0') : C(' ');
        if (!s.left) Pad(n, s, fill);
        out_.Put(text, n);
        if (s.left) Pad(n, s, C(' '));
    }

    const char* Character(const FormatArg& a, const Spec& s, bool wantWide) {
        using K = FormatArg::Kind;
        bool wide;
        char16_t unit;
        if (a.kind == K::WideChar) {
            wide = true;
            unit = char16_t(a.bits);
        } else if (a.kind == K::NarrowChar) {
            wide = false;
            // A narrow character keeps only its low byte.
            unit = static_cast<unsigned char>(a.bits);
        } else if (a.kind == K::Integer || a.kind == K::Null) {
            wide = wantWide;
            unit = wantWide ? char16_t(a.bits) : char16_t(static_cast<unsigned char>(a.bits));
        } else {
            return "argument is not a character";
        }
        if constexpr (std::is_same_v<C, char>) {
            if (!wide || unit < 0x80) {
                const C c = C(unit);
                PutPadded(&c, 1, s);
                return nullptr;
            }
            // A wide unit at or above 0x80 becomes one or more ANSI bytes. A unit that the strict
            // conversion rejects prints nothing and is reported.
            const auto bytes = WideToMultiByte(kCpAcp, std::u16string_view(&unit, 1));
            if (!bytes) return "character has no mapping in the ANSI code page";
            PutPadded(bytes->data(), bytes->size(), s);
        } else {
            if (wide || unit < 0x80) {
                PutPadded(&unit, 1, s);
                return nullptr;
            }
            const char byte = char(unit);
            // A single byte at or above 0x80 is converted through the ANSI code page. When that
            // byte is not a whole character there, the conversion fails and is reported.
            const auto units = MultiByteToWide(kCpAcp, std::string_view(&byte, 1));
            if (!units || units->empty()) return "character has no mapping in the ANSI code page";
            PutPadded(units->data(), units->size(), s);
        }
        return nullptr;
    }

    const char* Text(const FormatArg& a, const Spec& s, bool wantWide) {
        using K = FormatArg::Kind;
        constexpr bool kWide = !std::is_same_v<C, char>;
        const bool isNarrow = a.kind == K::NarrowText;
        const bool isWide = a.kind == K::WideText;
        if (!isNarrow && !isWide && a.kind != K::Null) return "argument is not text";
        // The precision limits text in units of the output. SIZE_MAX means no limit.
        const size_t limit = s.hasPrecision ? s.precision : SIZE_MAX;
        // A Null argument or a null pointer prints "(null)", which is also cut by the precision.
        // For example, "%.3s" gives "(nu".
        if (a.kind == K::Null || (isNarrow && !a.narrow) || (isWide && !a.wide)) {
            static constexpr C kNull[] = {C('('), C('n'), C('u'), C('l'), C('l'), C(')')};
            PutPadded(kNull, std::min<size_t>(6, limit), s);
            return nullptr;
        }
        const bool sameWidth = kWide ? isWide : isNarrow;
        if (sameWidth) {
            const C* text;
            if constexpr (kWide) text = a.wide;
            else text = a.narrow;
            const size_t bound = std::min(a.length, limit);
            // Terminated text stops at its first zero within `length`. Unterminated text is used
            // for exactly `length` units, embedded zeros included.
            const size_t n = a.terminated ? Bounded(text, bound) : bound;
            PutPadded(text, n, s);
        } else if constexpr (kWide) {
            // The whole text is converted before the precision applies, so bytes past the
            // precision can still make the conversion fail.
            const auto units = MultiByteToWide(kCpAcp, std::string_view(a.narrow, Length(a)));
            if (!units) return "text has no mapping from the ANSI code page";
            size_t n = std::min(units->size(), limit);
            // Drops a lead surrogate left at the cut, so a pair is never split. With precision 3
            // and units a, b, D83D, DE00, only "ab" is printed.
            if (n < units->size() && n > 0 && (*units)[n - 1] >= 0xD800 && (*units)[n - 1] <= 0xDBFF) --n;
            PutPadded(units->data(), n, s);
        } else {
            const std::u16string_view source(a.wide, Length(a));
            auto bytes = WideToMultiByte(kCpAcp, source);
            if (!bytes) return "text has no mapping in the ANSI code page";
            // The cut is done character by character, so a multi-byte character is never split.
            if (bytes->size() > limit) *bytes = WholeCharactersWithin(source, limit);
            PutPadded(bytes->data(), bytes->size(), s);
        }
        // The text is already written when this is reported. A width mismatch is converted and
        // printed, and also reported as a problem.
        if (wantWide != isWide) return wantWide ? "narrow text for a wide text conversion"
                                                : "wide text for a narrow text conversion";
        return nullptr;
    }

    // Counts units up to the first zero, but never more than bound. This keeps reads within the
    // argument's stated length.
    template <class T>
    static size_t Bounded(const T* text, size_t bound) {
        size_t n = 0;
        while (n < bound && text[n]) ++n;
        return n;
    }

    // Returns the number of units the text argument really has, so it can be passed to the code
    // page conversions.
    static size_t Length(const FormatArg& a) {
        if (a.kind == FormatArg::Kind::NarrowText) return a.terminated ? Bounded(a.narrow, a.length) : a.length;
        return a.terminated ? Bounded(a.wide, a.length) : a.length;
    }

    // The ANSI bytes of the longest run of whole characters of `source` within `limit` bytes.
    static std::string WholeCharactersWithin(std::u16string_view source, size_t limit) {
        // Converts one character at a time, a surrogate pair as one character. It stops at the
        // first character that would exceed the limit. With limit 3 and Hangul at two bytes each
        // in code page 949, only one character is kept.
        std::string out;
        for (size_t i = 0; i < source.size();) {
            const bool pair = i + 1 < source.size() && source[i] >= 0xD800 && source[i] <= 0xDBFF;
            const size_t n = pair ? 2 : 1;
            const auto bytes = WideToMultiByte(kCpAcp, source.substr(i, n));
            if (!bytes || out.size() + bytes->size() > limit) break;
            out += *bytes;
            i += n;
        }
        return out;
    }

    const char* Real(const FormatArg& a, const Spec& s, char conv) {
        if (a.kind != FormatArg::Kind::Real) return "argument is not a floating-point number";
        const double v = a.real;
        const bool upper = conv >= 'A' && conv <= 'Z';
        const char lower = char(upper ? conv + 32 : conv);
        char prefix[3] = {};
        size_t prefixLen = 0;
        // signbit is used so that -0.0 prints as "-0.000000" and a NaN with its sign bit set
        // prints as "-nan".
        if (std::signbit(v)) prefix[prefixLen++] = '-';
        else if (s.plus) prefix[prefixLen++] = '+';
        else if (s.space) prefix[prefixLen++] = ' ';

        const double m = std::fabs(v);
        if (!std::isfinite(m)) {
            const char* body = std::isnan(m) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
            // Infinity and NaN are never zero-padded, even with the '0' flag.
            Field(prefix, prefixLen, body, 3, s, false);
            return nullptr;
        }
        if (lower == 'a') {
            // std::to_chars writes hex floats without "0x", so it is added to the prefix. Zero
            // padding then falls after it, giving for example "0x001p+0".
            prefix[prefixLen++] = '0';
            prefix[prefixLen++] = upper ? 'X' : 'x';
        }
        // Fixed notation of a large number with a long precision needs room for both.
        const size_t need = 400 + (s.hasPrecision ? s.precision : 0);
        char small[512];
        std::vector<char> large;
        char* buf = small;
        if (need > sizeof small) {
            large.resize(need);
            buf = large.data();
        }
        const size_t n = RealBody(m, lower, s, buf, need);
        // Upper-cases every letter of the body, which covers hex digits and the 'e' or 'p' marker.
        if (upper)
            for (size_t i = 0; i < n; ++i)
                if (buf[i] >= 'a' && buf[i] <= 'z') buf[i] = char(buf[i] - 32);
        Field(prefix, prefixLen, buf, n, s, s.zero);
        return nullptr;
    }

    // The digits of a finite, non-negative value (no sign, no 0x) in lower case.
    static size_t RealBody(double m, char conv, const Spec& s, char* buf, size_t cap) {
        char* const end = buf + cap - 2;  // room for an inserted '.'
        // 13 hex digits hold the whole 52-bit fraction of a double, so %a is exact by default.
        const int precision = s.hasPrecision ? int(s.precision) : (conv == 'a' ? 13 : 6);
        size_t n = 0;
        switch (conv) {
        case 'f':
            n = size_t(std::to_chars(buf, end, m, std::chars_format::fixed, precision).ptr - buf);
            if (s.alt && precision == 0) buf[n++] = '.';
            return n;
        case 'e':
            n = size_t(std::to_chars(buf, end, m, std::chars_format::scientific, precision).ptr - buf);
            if (s.alt && precision == 0) n = InsertPointBefore(buf, n, 'e');
            return n;
        case 'a':
            n = size_t(std::to_chars(buf, end, m, std::chars_format::hex, precision).ptr - buf);
            if (s.alt && precision == 0) n = InsertPointBefore(buf, n, 'p');
            return n;
        default:
            break;
        }
        // %g: scientific when the exponent is below -4 or not below the precision.
        const int p = precision == 0 ? 1 : precision;
        // A scientific pass with p - 1 decimals gives the exponent after rounding. For example,
        // 99999.95 with p 6 rounds to 1.00000e+05, so x is 5.
        n = size_t(std::to_chars(buf, end, m, std::chars_format::scientific, p - 1).ptr - buf);
        const char* e = static_cast<const char*>(std::memchr(buf, 'e', n));
        int x = 0;
        // from_chars does not accept a leading '+', so it is skipped before the exponent is read.
        std::from_chars(e + (e[1] == '+' ? 2 : 1), buf + n, x);
        const bool fixed = x >= -4 && x < p;
        // With the exponent known, p - 1 - x decimals keep p significant digits. For 0.0001234
        // with p 6, x is -4, which gives 9 decimals: "0.000123400".
        if (fixed) n = size_t(std::to_chars(buf, end, m, std::chars_format::fixed, p - 1 - x).ptr - buf);
        const size_t mantissaEnd = fixed ? n : size_t(static_cast<const char*>(std::memchr(buf, 'e', n)) - buf);
        const char* point = static_cast<const char*>(std::memchr(buf, '.', mantissaEnd));
        // '#' keeps trailing zeros and makes sure a point is present.
        if (s.alt) {
            if (!point) n = fixed ? (buf[n] = '.', n + 1) : InsertPointBefore(buf, n, 'e');
            return n;
        }
        if (!point) return n;
        // Trims trailing zeros of the mantissa, then a bare point, and moves any exponent left to
        // close the gap. For example, "1.50000e+10" becomes "1.5e+10", and "0.000123400" becomes
        // "0.0001234".
        size_t cut = mantissaEnd;
        while (buf[cut - 1] == '0') --cut;
        if (buf[cut - 1] == '.') --cut;
        std::memmove(buf + cut, buf + mantissaEnd, n - mantissaEnd);
        return n - (mantissaEnd - cut);
    }

    static size_t InsertPointBefore(char* buf, size_t n, char mark) {
        char* at = static_cast<char*>(std::memchr(buf, mark, n));
        std::memmove(at + 1, at, size_t(buf + n - at));
        *at = '.';
        return n + 1;
    }

    Sink<C>& out_;
    std::span<const FormatArg> args_;
    size_t next_ = 0;
    // Kept only to turn positions into offsets for reports.
    const C* fmt_ = nullptr;
    Problems problems_;
};

template <class C>
size_t Run(Sink<C>& sink, const C* fmt, std::span<const FormatArg> args, bool report) {
    // A null pattern produces nothing and counts 0. All null patterns of one unit width share a
    // single report, since their hash is the starting value.
    if (!fmt) {
        if (report) {
            Problems p;
            p.Add(0, "null pattern");
            Report<C>(nullptr, p);
        }
        return 0;
    }
    Formatter<C> f(sink, args);
    f.Run(fmt);
    if (report && f.problems().count) Report(fmt, f.problems());
    return sink.total;
}

template <class C>
int Bounded(C* buf, size_t count, const C* fmt, std::span<const FormatArg> args) {
    // With no buffer, count is ignored and nothing is stored. Only the length is computed.
    Sink<C> sink{buf, buf ? count : 0};
    const size_t total = Run(sink, fmt, args, true);
    // No buffer returns the needed length without a terminator, or -1 when it exceeds INT_MAX.
    if (!buf) return total > size_t(INT_MAX) ? -1 : int(total);
    // The terminator is written only when there is room after the text.
    if (total < count) {
        buf[total] = 0;
        return int(std::min<size_t>(total, INT_MAX));
    }
    // Output that exactly fills the buffer returns count, with no terminator. Anything longer
    // returns -1 and leaves the truncated, unterminated text. With count 5, "hello" returns 5 and
    // "hello!" returns -1.
    return total == count && count <= size_t(INT_MAX) ? int(count) : -1;
}

template <class C>
std::basic_string<C> Unbounded(const C* fmt, std::span<const FormatArg> args) {
    C small[512];
    // sizeof small / sizeof(C) is 512 units for either width. Most results fit, so one pass is
    // enough.
    Sink<C> first{small, sizeof small / sizeof(C)};
    const size_t total = Run(first, fmt, args, true);
    if (total <= first.cap) return std::basic_string<C>(small, total);
    // The first count sizes the second buffer exactly. The second run does not report, because the
    // first already did.
    std::basic_string<C> out(total, C(0));
    Sink<C> second{out.data(), out.size()};
    // The ANSI setting may change between the runs; never trust the first count blindly.
    out.resize(std::min(Run(second, fmt, args, false), out.size()));
    return out;
}

}  // namespace

int VFormatW(char16_t* buf, size_t count, const char16_t* fmt, std::span<const FormatArg> args) {
    return Bounded(buf, count, fmt, args);
}

int VFormatA(char* buf, size_t count, const char* fmt, std::span<const FormatArg> args) {
    return Bounded(buf, count, fmt, args);
}

std::u16string VFormatToStringW(const char16_t* fmt, std::span<const FormatArg> args) {
    return Unbounded(fmt, args);
}

std::string VFormatToStringA(const char* fmt, std::span<const FormatArg> args) {
    return Unbounded(fmt, args);
}

void ForgetReportedFormatPatterns() {
    // Makes every pattern reportable again and re-enables the single "too many" note.
    std::lock_guard lock(g_reportMutex);
    g_reported.clear();
    g_reportsFull = false;
}

}  // namespace plat
