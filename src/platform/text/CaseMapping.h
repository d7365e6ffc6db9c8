#pragma once
// Case mapping of UTF-16 code units, independent of any locale.
//
// The Ascii forms are what the Windows C runtime does in its "C" locale: only 'a'..'z' and
// 'A'..'Z' change. The Unicode forms apply Unicode's simple (one unit to one unit) case
// mappings of the Basic Multilingual Plane: Latin-1, the Latin extensions, Greek, Cyrillic,
// Armenian, full-width forms and the rest. Characters outside the BMP pass unchanged.
#include <string>
#include <string_view>

namespace plat {

constexpr char16_t ToUpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }
constexpr char16_t ToLowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
constexpr char ToUpperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
constexpr char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

char16_t ToUpperUnicode(char16_t c);
char16_t ToLowerUnicode(char16_t c);

std::u16string ToUpperAscii(std::u16string_view text);
std::u16string ToLowerAscii(std::u16string_view text);
std::u16string ToUpperUnicode(std::u16string_view text);
std::u16string ToLowerUnicode(std::u16string_view text);

}  // namespace plat
