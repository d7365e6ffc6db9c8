#include "platform/sys/Locale.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/Unicode.h"

namespace {

struct LocaleCase {
    const char* locale;
    std::u16string abbreviation;
};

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

}  // namespace
