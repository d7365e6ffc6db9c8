#pragma once
// The script engine's numeric helpers: the special doubles, signed-zero tests, integer
// text in radix 2, 8, 10 and 16, the one number-to-text routine every conversion uses, and
// the C library's unsigned-long reader as the original's 32-bit library had it.
#include <cstddef>
#include <cstdint>

namespace GmvNumber {

// Every NaN the player makes itself has this one bit pattern.
constexpr uint64_t kNaNBits = 0xFFF8000000000000ull;

double NaN();
double PositiveInfinity();
double NegativeInfinity();
// The smallest normal double, as the Number class has always reported it.
double MinValue();
double MaxValue();
bool IsPositiveZero(double x);
bool IsNegativeZero(double x);

// Both write backwards from the end of the buffer and answer the first character.
char* IntToDecimal(int32_t value, char* buffer, size_t size);
char* IntToText(int32_t value, char* buffer, size_t size, int radix);

// strtoul of a library whose long is 32 bits: white space, a sign, "0x" in base 16 or 0,
// octal for a leading 0 in base 0; an out-of-range value saturates to 0xFFFFFFFF. *end
// gets the first character not used (the text itself when nothing was read).
uint32_t StrToUL32(const char* text, const char** end, int base);

// The double as printf's "%.<digits>g" writes it, in the "C" locale, with at least three
// exponent digits ("1e+020") as the original's C library wrote them.
void FormatG(double x, int digits, char* buffer, size_t size);

}  // namespace GmvNumber

// A number as script text. r > 0 is a radix (10 uses "%.14g"); r < 0 asks for -r
// significant digits (at most 14) in radix 10, and 0 for the default 14. Integral values within 32 bits are written
// as integers; NaN and the infinities by name. Answers the text inside the buffer.
char* GASNumberToText(double x, char* buffer, size_t size, int r);
