#pragma once
// printf-style formatting with the Windows C runtime's conventions, for wide (char16_t)
// and narrow (char) patterns. Many patterns come from data files and servers, so the
// arguments are captured with their types and checked against each conversion: a
// conversion whose argument is missing or of the wrong kind prints nothing for itself and
// never reads past the arguments given.
//
// Conventions (as the Windows runtime has them):
// - In a wide pattern %s and %ls take wide text, %S and %hs narrow text (converted through
//   the ANSI code page); in a narrow pattern it is the other way round. %c and %C likewise.
//   Text of the other width than the conversion asks for is converted too, and reported.
// - %d %i %u %o %x %X with the sizes hh, h, l (32 bits), ll, I64, I32, I (64), j, z, t. Any
//   integer, character or pointer argument is accepted and taken at the conversion's size.
// - %p prints 16 upper-case hex digits; width and the '-' flag apply.
// - %e %E %f %F %g %G %a %A are locale-independent: the decimal point is always '.', an
//   exponent has at least two digits, %a has 13 hex digits unless a precision is given.
// - Flags - + space # 0, width, precision (on text too: at most that many units), and '*'
//   for either from an int argument. The '0' flag pads text with zeros as well.
// - A null text prints "(null)". %n is never honoured: it prints nothing and takes no
//   argument.
// - Width and precision above 65536 make the conversion invalid.
// A problem (missing argument, wrong kind, %n, unknown conversion, text without a mapping)
// is reported once per distinct pattern per process through OutputDebugStringA.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace plat {

// One captured argument: what the conversion sees of it. Text is not copied: whatever an
// argument points to must live until the formatting call returns (the variadic front ends
// below guarantee that for their own arguments).
struct FormatArg {
    enum class Kind : uint8_t {
        Null,         // nullptr: "(null)" for text, 0 for numbers
        Integer,      // bits: the value sign- or zero-extended to 64 bits
        Real,         // real
        NarrowChar,   // bits: a char, sign-extended like a promoted char
        WideChar,     // bits: a char16_t
        NarrowText,   // narrow/length/terminated
        WideText,     // wide/length/terminated
        Pointer,      // bits: the address
    };

    Kind kind = Kind::Null;
    bool terminated = false;  // text: stops at the first zero unit
    size_t length = 0;        // text: never more than this many units are read
    union {
        uint64_t bits;
        double real;
        const char* narrow;
        const char16_t* wide;
    };

    constexpr FormatArg() : bits(0) {}
    static constexpr FormatArg Integer(uint64_t bits) { return Make(Kind::Integer, bits); }
    static constexpr FormatArg NarrowCharacter(char c) { return Make(Kind::NarrowChar, uint64_t(int64_t(c))); }
    static constexpr FormatArg WideCharacter(char16_t c) { return Make(Kind::WideChar, c); }
    static constexpr FormatArg Address(uintptr_t address) { return Make(Kind::Pointer, address); }
    static constexpr FormatArg Real(double v) {
        FormatArg a;
        a.kind = Kind::Real;
        a.real = v;
        return a;
    }
    // Text from a pointer (char or char16_t): `terminated` stops at the first zero,
    // `length` bounds the read.
    template <class C>
    static constexpr FormatArg Text(const C* s, size_t length, bool terminated) {
        static_assert(std::is_same_v<C, char> || std::is_same_v<C, char16_t>);
        FormatArg a;
        if constexpr (std::is_same_v<C, char>) {
            a.kind = Kind::NarrowText;
            a.narrow = s;
        } else {
            a.kind = Kind::WideText;
            a.wide = s;
        }
        a.length = length;
        a.terminated = terminated;
        return a;
    }

private:
    static constexpr FormatArg Make(Kind k, uint64_t bits) {
        FormatArg a;
        a.kind = k;
        a.bits = bits;
        return a;
    }
};

namespace format_detail {
template <class>
inline constexpr bool kUnsupported = false;
}

// Captures one value: integers of every width, enums, bool, float and double, char and
// char16_t, zero-terminated char/char16_t pointers, char/char16_t arrays (read no further
// than the array), std::string, std::u16string and their views, other pointers, nullptr.
template <class T>
FormatArg MakeFormatArg(const T& value) {
    using D = std::remove_cv_t<T>;
    if constexpr (std::is_array_v<D>) {
        using E = std::remove_cv_t<std::remove_extent_t<D>>;
        if constexpr (std::is_same_v<E, char> || std::is_same_v<E, char16_t>)
            return FormatArg::Text(value, std::extent_v<D>, true);
        else
            return FormatArg::Address(reinterpret_cast<uintptr_t>(value));
    } else if constexpr (std::is_same_v<D, bool>) {
        return FormatArg::Integer(value ? 1 : 0);
    } else if constexpr (std::is_same_v<D, char>) {
        return FormatArg::NarrowCharacter(value);
    } else if constexpr (std::is_same_v<D, char16_t>) {
        return FormatArg::WideCharacter(value);
    } else if constexpr (std::is_same_v<D, char8_t> ||
                         std::is_same_v<D, char32_t>) {
        static_assert(format_detail::kUnsupported<D>, "wide text is char16_t");
    } else if constexpr (std::is_integral_v<D>) {
        if constexpr (std::is_signed_v<D>)
            return FormatArg::Integer(uint64_t(int64_t(value)));
        else
            return FormatArg::Integer(uint64_t(value));
    } else if constexpr (std::is_enum_v<D>) {
        return MakeFormatArg(static_cast<std::underlying_type_t<D>>(value));
    } else if constexpr (std::is_floating_point_v<D>) {
        return FormatArg::Real(double(value));
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
        return FormatArg();
    } else if constexpr (std::is_pointer_v<D>) {
        using P = std::remove_cv_t<std::remove_pointer_t<D>>;
        if constexpr (std::is_same_v<P, char> || std::is_same_v<P, char16_t>)
            return FormatArg::Text(value, SIZE_MAX, true);
        else
            return FormatArg::Address(reinterpret_cast<uintptr_t>(value));
    } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
        const std::string_view v = value;
        return FormatArg::Text(v.data(), v.size(), false);
    } else if constexpr (std::is_convertible_v<const D&, std::u16string_view>) {
        const std::u16string_view v = value;
        return FormatArg::Text(v.data(), v.size(), false);
    } else {
        static_assert(format_detail::kUnsupported<D>, "type cannot be a format argument");
    }
}

template <class... Args>
std::array<FormatArg, sizeof...(Args)> MakeFormatArgs(const Args&... args) {
    return {MakeFormatArg(args)...};
}

// The cores. They write at most `count` units into `buf` and return, as _vsnwprintf and
// _vsnprintf do: the length when it is below `count` (a terminator follows), `count` when
// the output fills the buffer exactly (no terminator), and -1 when it did not fit (the
// buffer holds the first `count` units, no terminator). With a null `buf` they return the
// length the output needs. A null pattern formats as empty and is reported.
int VFormatW(char16_t* buf, size_t count, const char16_t* fmt, std::span<const FormatArg> args);
int VFormatA(char* buf, size_t count, const char* fmt, std::span<const FormatArg> args);
// The whole output, of any length.
std::u16string VFormatToStringW(const char16_t* fmt, std::span<const FormatArg> args);
std::string VFormatToStringA(const char* fmt, std::span<const FormatArg> args);

namespace format_detail {

// The width of text an argument type carries, as MakeFormatArg captures it.
enum class TextWidth : uint8_t { kNone, kNarrow, kWide, kAny };

template <class T>
constexpr TextWidth TextWidthOf() {
    using D = std::remove_cvref_t<T>;
    using E = std::remove_cv_t<std::remove_pointer_t<std::decay_t<D>>>;
    if constexpr (std::is_same_v<D, std::nullptr_t>) {
        return TextWidth::kAny;
    } else if constexpr (std::is_array_v<D> || std::is_pointer_v<D>) {
        if constexpr (std::is_same_v<E, char>) return TextWidth::kNarrow;
        else if constexpr (std::is_same_v<E, char16_t>) return TextWidth::kWide;
        else return TextWidth::kNone;
    } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
        return TextWidth::kNarrow;
    } else if constexpr (std::is_convertible_v<const D&, std::u16string_view>) {
        return TextWidth::kWide;
    } else {
        return TextWidth::kNone;
    }
}

// Walks a pattern as the formatter does (flags, '*' arguments, size prefixes, the
// conversions that take an argument) and answers false when a %s or %S conversion meets text
// of the other width than it asks for. What it cannot judge it leaves to the formatter.
template <class C>
constexpr bool TextWidthsMatch(const C* p, const TextWidth* widths, size_t count) {
    if (!p) return true;
    size_t next = 0;
    while (*p) {
        if (*p++ != C('%')) continue;
        while (*p == C('-') || *p == C('+') || *p == C(' ') || *p == C('#') || *p == C('0')) ++p;
        if (*p == C('*')) {
            ++p;
            ++next;
        }
        while (*p >= C('0') && *p <= C('9')) ++p;
        if (*p == C('.')) {
            ++p;
            if (*p == C('*')) {
                ++p;
                ++next;
            }
            while (*p >= C('0') && *p <= C('9')) ++p;
        }
        int size = 0;  // -1 narrow (h), 1 wide (l, w), 0 none
        if (*p == C('h')) {
            size = -1;
            p += p[1] == C('h') ? 2 : 1;
        } else if (*p == C('l')) {
            size = 1;
            p += p[1] == C('l') ? 2 : 1;
        } else if (*p == C('w')) {
            size = 1;
            ++p;
        } else if (*p == C('L') || *p == C('j') || *p == C('z') || *p == C('t')) {
            ++p;
        } else if (*p == C('I')) {
            p += (p[1] == C('6') && p[2] == C('4')) || (p[1] == C('3') && p[2] == C('2')) ? 3 : 1;
        }
        const C conv = *p;
        if (!conv) break;
        ++p;
        switch (conv) {
        case C('s'): case C('S'): {
            const bool patternWide = !std::is_same_v<C, char>;
            const bool wantsWide = size != 0 ? size > 0 : (conv == C('S') ? !patternWide : patternWide);
            if (next < count) {
                const TextWidth w = widths[next];
                if ((w == TextWidth::kNarrow && wantsWide) || (w == TextWidth::kWide && !wantsWide)) return false;
            }
            ++next;
            break;
        }
        case C('d'): case C('i'): case C('u'): case C('o'): case C('x'): case C('X'):
        case C('p'): case C('c'): case C('C'):
        case C('e'): case C('E'): case C('f'): case C('F'): case C('g'): case C('G'):
        case C('a'): case C('A'):
            ++next;
            break;
        default:  // %%, %n and unknown conversions take no argument
            break;
        }
    }
    return true;
}

// Called where a pattern known at compile time gives a text conversion text of the other
// width: not a constant expression, so the build stops here. Use %hs (or %S in a wide
// pattern) for narrow text, %ls (or %S in a narrow pattern) for wide text.
inline void TextOfTheOtherWidthForThisConversion() {}

}  // namespace format_detail

// A pattern that comes from data or a server, handed to the formatter as it is: only its
// arguments are checked, while it is formatted.
template <class C>
struct RuntimePattern {
    const C* pattern;
};
inline RuntimePattern<char16_t> RuntimeFormat(const char16_t* pattern) { return {pattern}; }
inline RuntimePattern<char> RuntimeFormat(const char* pattern) { return {pattern}; }

// A printf pattern with the types of its arguments. One written in the code is checked while
// the program is built: a %s or %S conversion must get text of the width it asks for. A
// pattern known only at run time comes as RuntimeFormat(pattern).
template <class C, class... Args>
class BasicFormatPattern {
public:
    consteval BasicFormatPattern(const C* pattern) : pattern_(pattern) {
        constexpr format_detail::TextWidth widths[] = {format_detail::TextWidthOf<Args>()...,
                                                       format_detail::TextWidth::kNone};
        if (!format_detail::TextWidthsMatch(pattern, widths, sizeof...(Args)))
            format_detail::TextOfTheOtherWidthForThisConversion();
    }
    BasicFormatPattern(RuntimePattern<C> pattern) : pattern_(pattern.pattern) {}
    const C* Get() const { return pattern_; }

private:
    const C* pattern_;
};

template <class... Args>
using WFormat = BasicFormatPattern<char16_t, std::type_identity_t<Args>...>;
template <class... Args>
using AFormat = BasicFormatPattern<char, std::type_identity_t<Args>...>;

template <class... Args>
int SnFormatW(char16_t* buf, size_t count, WFormat<Args...> fmt, const Args&... args) {
    const auto packed = MakeFormatArgs(args...);
    return VFormatW(buf, count, fmt.Get(), packed);
}

template <class... Args>
int SnFormatA(char* buf, size_t count, AFormat<Args...> fmt, const Args&... args) {
    const auto packed = MakeFormatArgs(args...);
    return VFormatA(buf, count, fmt.Get(), packed);
}

template <class... Args>
std::u16string FormatW(WFormat<Args...> fmt, const Args&... args) {
    const auto packed = MakeFormatArgs(args...);
    return VFormatToStringW(fmt.Get(), packed);
}

template <class... Args>
std::string FormatA(AFormat<Args...> fmt, const Args&... args) {
    const auto packed = MakeFormatArgs(args...);
    return VFormatToStringA(fmt.Get(), packed);
}

// Forgets which patterns were reported, so a test can see a report again.
void ForgetReportedFormatPatterns();

}  // namespace plat
