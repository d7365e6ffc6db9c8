#pragma once
// The user's default locale as the Windows locale services describe it. Here the locale
// comes from the environment, read as the C library reads it: LC_ALL, then LC_MESSAGES, then
// LANG ("ko_KR.UTF-8"); an unset or "C"/"POSIX" locale is English (United States), the
// locale of a Windows installation nobody changed.
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// The abbreviated language name of the user's default locale (GetLocaleInfoW with
// LOCALE_SABBREVLANGNAME): the ISO 639 language code and a letter for the country, in upper
// case: "KOR", "JPN", "ENU" for English (United States), "ENG" for English (United
// Kingdom), "CHS", "CHT", "DEU", "TRK", "FRA", "RUS". A language Windows knows under no
// abbreviation here answers "ENU".
std::u16string GetUserDefaultLanguageAbbreviation();

// Locale information by language id; only LOCALE_SLANGUAGE, the language's display name, for
// the input languages (0x409, 0x404, 0x804, 0x412, 0x411). Answers the characters written
// with the terminator, or 0 for anything else (with count 0: the room needed).
constexpr uint32_t LOCALE_SLANGUAGE = 0x2;
int32_t GetLocaleInfoW(uint32_t locale, uint32_t type, char16_t* buffer, int32_t count);

// Replaces the environment's locale name ("ko_KR") for the rest of the process; an empty
// name goes back to the environment. For tests and for a launcher that chooses a locale.
void SetUserLocaleName(std::string_view name);

// The C runtime's locale (_wsetlocale with the category "all"): an empty name asks for the
// user's default. The project's number formatting and case mapping never depend on the C
// library's locale, so nothing of the C library is switched: the answer is the name of the
// locale the C runtime would now use ("ko_KR", "C" when the environment names none), or an
// empty text for a name other than "" and "C", which the C runtime would refuse.
std::u16string SetCrtLocale(std::u16string_view name);
// What the last SetCrtLocale chose ("C" before any call).
std::u16string GetCrtLocale();

}  // namespace plat
