/*
 * Checks how the user's locale name, as set for the process, becomes a three-letter language
 * abbreviation and the locale chosen for the C runtime layer. Throughout, the C library's own
 * locale, number formatting and ASCII case mapping stay as they were.
 */
#include "platform/sys/Locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/text/CaseMapping.h"
#include "platform/text/Format.h"

#include "platform/text/Unicode.h"

namespace {

struct LocaleCase {
    const char* locale;
    std::u16string abbreviation;
};

// Codeset and @ suffixes are ignored. A bare language, or a country not listed, keeps the
// language's abbreviation. C, POSIX and an unknown name fall back to ENU.
const LocaleCase kLocaleCases[] = {
    {"ko_KR.UTF-8", u"KOR"}, {"ja_JP.eucJP", u"JPN"}, {"en_US.UTF-8", u"ENU"},
    {"en_GB", u"ENG"},        {"zh_TW.UTF-8", u"CHT"}, {"zh_CN", u"CHS"},
    {"de_DE@euro", u"DEU"},   {"tr_TR", u"TRK"},       {"fr_FR.UTF-8", u"FRA"},
    {"ru_RU", u"RUS"},        {"ko", u"KOR"},          {"de_BE", u"DEU"},
    {"C", u"ENU"},            {"POSIX", u"ENU"},       {"xx_YY", u"ENU"},
};

TEST(GetUserDefaultLanguageAbbreviation, NamesTheLocaleAsWindowsAbbreviatesIt) {
    for (const LocaleCase& c : kLocaleCases) {
        plat::SetUserLocaleName(c.locale);
        EXPECT_EQ(plat::GetUserDefaultLanguageAbbreviation(), c.abbreviation) << c.locale;
    }
    plat::SetUserLocaleName("");
}

TEST(SetCrtLocale, TheUsersLocaleIsChosenWithoutChangingFormattingOrCaseMapping) {
    struct Case {
        const char* environment;
        std::u16string asked;
        std::u16string chosen;
    };
    // An empty request takes the environment's locale without its codeset, POSIX becomes C, and
    // asking for C gives C whatever the environment says.
    const Case cases[] = {
        {"de_DE.UTF-8", u"", u"de_DE"},
        {"tr_TR", u"", u"tr_TR"},
        {"POSIX", u"", u"C"},
        {"ko_KR.UTF-8", u"C", u"C"},
    };
    for (const Case& c : cases) {
        plat::SetUserLocaleName(c.environment);
        EXPECT_EQ(plat::SetCrtLocale(c.asked), c.chosen) << c.environment;
        EXPECT_EQ(plat::GetCrtLocale(), c.chosen);
        // The C library stays in its own locale: a decimal point, and the Turkish dotless
        // rule nowhere.
        EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
        EXPECT_EQ(plat::FormatW(u"%.1f", 1.5), u"1.5");
        EXPECT_EQ(plat::ToUpperAscii(std::u16string(u"i")), u"I");
    }
    EXPECT_EQ(plat::SetCrtLocale(u"Korean_Korea.949"), u"") << "only the user's default or C";
    // The refused request leaves the earlier choice in place, which is C from the last case.
    EXPECT_EQ(plat::GetCrtLocale(), u"C");
    plat::SetUserLocaleName("");
}

}  // namespace
