#pragma once
// Zero-terminated UTF-16 string helpers: what the Windows C runtime's wcs* functions give
// the client's code, on char16_t (the C library's own wide character is 32-bit here).
//
// A null pointer counts as the empty string everywhere, so a missing text never crashes.
// Case-blind comparisons fold ASCII only, as the Windows C runtime does in its "C" locale:
// both sides go to lower case and the folded units compare as unsigned numbers.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plat {

size_t u16len(const char16_t* s);
// Length up to the first zero, but at most `max` units; never reads past s[max - 1].
size_t u16nlen(const char16_t* s, size_t max);

// Compare as unsigned code units: negative, zero or positive.
int u16cmp(const char16_t* a, const char16_t* b);
int u16ncmp(const char16_t* a, const char16_t* b, size_t n);
int u16icmp(const char16_t* a, const char16_t* b);
int u16nicmp(const char16_t* a, const char16_t* b, size_t n);
// The same on counted strings (embedded zeros count like any unit).
int u16cmp(std::u16string_view a, std::u16string_view b);
int u16icmp(std::u16string_view a, std::u16string_view b);
// Collation order, as wcscoll and _wcsicoll give it. The process stays in the "C" locale,
// whose order is the code unit order (ASCII folded for the case-blind form), so results do
// not change with the machine's locale settings.
int u16coll(std::u16string_view a, std::u16string_view b);
int u16icoll(std::u16string_view a, std::u16string_view b);

// Bounded copy and append into a buffer of `dstCount` units: they write at most
// dstCount - 1 units and always terminate (when dstCount > 0). They return false when
// the source was cut to fit.
bool u16lcpy(char16_t* dst, size_t dstCount, const char16_t* src);
bool u16lcpy(char16_t* dst, size_t dstCount, std::u16string_view src);
bool u16lcat(char16_t* dst, size_t dstCount, const char16_t* src);

// Search: the first (or last) unit c, or the first occurrence of `sub`; null when absent.
// An empty `sub` is found at the start. Searching for 0 finds the terminator.
const char16_t* u16chr(const char16_t* s, char16_t c);
const char16_t* u16rchr(const char16_t* s, char16_t c);
const char16_t* u16str(const char16_t* s, const char16_t* sub);

// Integer parse as _wtoi and _wtoi64: leading white space (space, \t \n \v \f \r), one
// optional sign, decimal digits up to the first other unit. No digits gives 0; a value
// beyond the type's range is clamped to its limit, as the Windows runtime does.
int32_t u16toi(const char16_t* s);
int64_t u16toi64(const char16_t* s);

// wcstol in base 10: leading white space (as iswspace answers), one optional sign, decimal
// digits up to the first other unit; no digits gives 0 with `end` at the start of the text.
// A value beyond 32 bits saturates at its limit; `end` (when given) points after the digits.
int32_t u16tol10(const char16_t* s, const char16_t** end = nullptr);

// The wide classification of the Windows runtime in its "C" locale: for the first 256 units
// its Latin-1 table, above them the character's Unicode type (white space; punctuation or
// symbols). A lone surrogate is neither.
bool u16isspace(char16_t c);
bool u16ispunct(char16_t c);

}  // namespace plat
