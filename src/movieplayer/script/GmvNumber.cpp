/*
 * Provides numeric helpers: bit-exact special doubles, integer text written backwards into the
 * caller's buffer, a saturating 32-bit unsigned parser, and "%g" text built on std::to_chars with
 * a padded exponent. GASNumberToText combines them. NaN and the infinities become names,
 * non-decimal radices truncate to int32, integral values within the int32 range take the integer
 * path, and everything else goes through FormatG.
 */
#include "movieplayer/script/GmvNumber.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace GmvNumber {

double NaN() { return std::bit_cast<double>(kNaNBits); }
double PositiveInfinity() { return std::numeric_limits<double>::infinity(); }
double NegativeInfinity() { return -std::numeric_limits<double>::infinity(); }
double MinValue() { return 2.2250738585072014e-308; }
double MaxValue() { return 1.7976931348623157e308; }
// Comparing bits separates +0 from -0, which == treats as equal.
bool IsPositiveZero(double x) { return std::bit_cast<uint64_t>(x) == 0; }
bool IsNegativeZero(double x) { return std::bit_cast<uint64_t>(x) == 0x8000000000000000ull; }

char* IntToDecimal(int32_t value, char* buffer, size_t size) {
    if (size == 0) return buffer;
    char* p = buffer + size - 1;
    *p = 0;
    // Negating in unsigned arithmetic gives INT32_MIN the magnitude 2147483648 without signed
    // overflow.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    size_t written = 0;
    do {
        // When the digits fill size-1 characters, only the low-order digits are kept and there is
        // no sign: 12345 in a 3-byte buffer gives "45".
        if (written == size - 1) return p;
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
        ++written;
    } while (magnitude != 0);
    // The sign goes in only when the buffer has room for it.
    if (value < 0 && p > buffer) *--p = '-';
    return p;
}

char* IntToText(int32_t value, char* buffer, size_t size, int radix) {
    if (radix != 2 && radix != 8 && radix != 16) return IntToDecimal(value, buffer, size);
    if (size == 0) return buffer;
    char* p = buffer + size - 1;
    *p = 0;
    // Negative values come out in two's complement with no minus sign, so -1 in radix 16 gives
    // "ffffffff".
    uint32_t bits = uint32_t(value);
    const uint32_t shift = radix == 2 ? 1 : radix == 8 ? 3 : 4;
    size_t written = 0;
    do {
        if (written == size - 1) break;
        *--p = "0123456789abcdef"[bits & uint32_t(radix - 1)];
        bits >>= shift;
        ++written;
    } while (bits != 0);
    return p;
}

uint32_t StrToUL32(const char* text, const char** end, int base) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // "0x" is consumed only when a hex digit follows. Otherwise, in base 0, the leading '0'
    // selects octal and parsing stops at the 'x'.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const char c = p[2];
        const bool hexDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (hexDigit) {
            p += 2;
            base = 16;
        }
    }
    if (base == 0) base = p[0] == '0' ? 8 : 10;
    uint64_t value = 0;
    bool overflow = false;
    const char* digits = p;
    for (;; ++p) {
        int d;
        const char c = *p;
        // Letters count as digits 10 to 35, so any base up to 36 works.
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
        else break;
        if (d >= base) break;
        value = value * uint64_t(base) + uint64_t(d);
        // Clamping after each digit keeps the 64-bit accumulator far from wrapping however many
        // digits follow.
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull;
        }
    }
    // With no digits, *end goes back to the start of the text, even past any white space or sign
    // already skipped.
    if (p == digits) {
        if (end) *end = text;
        return 0;
    }
    if (end) *end = p;
    if (overflow) return 0xFFFFFFFFu;
    // A minus sign wraps in unsigned arithmetic, so "-1" gives 0xFFFFFFFF; an overflowed value
    // stays saturated whatever its sign.
    return negative ? 0u - uint32_t(value) : uint32_t(value);
}

void FormatG(double x, int digits, char* buffer, size_t size) {
    if (size == 0) return;
    char text[64];
    // One byte is kept back so the terminator written below always fits.
    const auto r = std::to_chars(text, text + sizeof(text) - 1, x, std::chars_format::general, digits);
    size_t n = size_t(r.ptr - text);
    text[n] = 0;
    // printf writes at least two exponent digits and to_chars the same; the original's
    // library wrote three, and movies print what it wrote.
    if (char* e = std::strchr(text, 'e')) {
        // The +2 skips the 'e' and the sign that to_chars always writes. "1e+20" has two exponent
        // digits, gets one pad, and becomes "1e+020".
        char* expDigits = e + 2;
        const size_t count = std::strlen(expDigits);
        if (count < 3) {
            const size_t pad = 3 - count;
            std::memmove(expDigits + pad, expDigits, count + 1);
            std::memset(expDigits, '0', pad);
            n += pad;
        }
    }
    // Text longer than the buffer is cut short, not rejected.
    const size_t take = n < size - 1 ? n : size - 1;
    std::memcpy(buffer, text, take);
    buffer[take] = 0;
}

}  // namespace GmvNumber

char* GASNumberToText(double x, char* buffer, size_t size, int r) {
    if (size == 0) return buffer;
    int digits = 14;
    int radix = r;
    // For example, r = -6 gives 6 significant digits and r = -20 is held to 14.
    if (r <= 0) {
        // A request for no digits at all has no format: it gets the default one.
        digits = r == 0 ? 14 : (-r > 14 ? 14 : -r);
        radix = 10;
    }
    const char* special = nullptr;
    if (std::isnan(x)) special = "NaN";
    else if (std::isinf(x)) special = x > 0 ? "Infinity" : "-Infinity";
    if (special) {
        const size_t n = std::strlen(special);
        const size_t take = n < size - 1 ? n : size - 1;
        std::memcpy(buffer, special, take);
        buffer[take] = 0;
        return buffer;
    }
    if (radix != 10) {
        // Values outside the int32 range are truncated and then reduced modulo 2^32, keeping
        // fmod's sign. For example, 4294967297 becomes 1 and is written as "1".
        const int32_t i = (x > -2147483649.0 && x < 2147483648.0) ? int32_t(x) : int32_t(int64_t(std::fmod(std::trunc(x), 4294967296.0)));
        return GmvNumber::IntToText(i, buffer, size, radix);
    }
    // -0.0 passes this test and is written "0"; 2.5 fails it and goes to FormatG.
    if (x >= -2147483648.0 && x <= 2147483647.0 && double(int32_t(x)) == x)
        return GmvNumber::IntToDecimal(int32_t(x), buffer, size);
    GmvNumber::FormatG(x, digits, buffer, size);
    return buffer;
}
