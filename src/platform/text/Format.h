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

template <class... Args>
int SnFormatW(char16_t* buf, size_t count, const char16_t* fmt, const Args&... args) {
    const auto packed = MakeFormatArgs(args...);
    return VFormatW(buf, count, fmt, packed);
}

template <class... Args>
int SnFormatA(char* buf, size_t count, const char* fmt, const Args&... args) {
    const auto packed = MakeFormatArgs(args...);
    return VFormatA(buf, count, fmt, packed);
}

template <class... Args>
std::u16string FormatW(const char16_t* fmt, const Args&... args) {
    const auto packed = MakeFormatArgs(args...);
    return VFormatToStringW(fmt, packed);
}

template <class... Args>
std::string FormatA(const char* fmt, const Args&... args) {
    const auto packed = MakeFormatArgs(args...);
    return VFormatToStringA(fmt, packed);
}

// Forgets which patterns were reported, so a test can see a report again.
void ForgetReportedFormatPatterns();

}  // namespace plat
