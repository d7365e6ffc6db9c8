/*
 * Finds the user's locale from an override set by SetUserLocaleName, or else from the first
 * non-empty of LC_ALL, LC_MESSAGES and LANG. It maps that locale to a three-letter abbreviation by
 * trying language and country first, then the language alone, and falls back to "ENU".
 * SetCrtLocale records "C" or the user's locale without codeset and modifier, and GetCrtLocale
 * returns it; one mutex guards both the override and that name. GetLocaleInfoW answers only the
 * language-name query for a few locale ids, using the usual convention of asking for the size
 * first.
 */
#include "platform/sys/Locale.h"

#include <cstdlib>
#include <mutex>

namespace plat {
namespace {

std::mutex g_mutex;
std::string g_override;
std::u16string g_crtLocale = u"C";

std::string LocaleName() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // An empty override means none is set.
        if (!g_override.empty()) return g_override;
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // Empty variables are skipped; with none set the name is empty.
        if (value && *value) return value;
    }
    return std::string();
}

struct Abbreviation {
    std::string_view locale;  // "ll_CC", or "ll" for the language's usual country
    std::u16string_view name;
};

// Windows' abbreviations of the locales a player of this game is likely to run.
constexpr Abbreviation kAbbreviations[] = {
    {"ko_KR", u"KOR"}, {"ko", u"KOR"}, {"ja_JP", u"JPN"}, {"ja", u"JPN"},
    {"en_US", u"ENU"}, {"en_GB", u"ENG"}, {"en_AU", u"ENA"}, {"en_CA", u"ENC"},
    {"en_NZ", u"ENZ"}, {"en_IE", u"ENI"}, {"en", u"ENU"}, {"zh_CN", u"CHS"},
    {"zh_SG", u"ZHI"}, {"zh_TW", u"CHT"}, {"zh_HK", u"ZHH"}, {"zh_MO", u"ZHM"},
    {"zh", u"CHS"}, {"de_DE", u"DEU"}, {"de_AT", u"DEA"}, {"de_CH", u"DES"},
    {"de_LU", u"DEL"}, {"de", u"DEU"}, {"tr_TR", u"TRK"}, {"tr", u"TRK"},
    {"fr_FR", u"FRA"}, {"fr_BE", u"FRB"}, {"fr_CA", u"FRC"}, {"fr_CH", u"FRS"},
    {"fr", u"FRA"}, {"ru_RU", u"RUS"}, {"ru", u"RUS"}, {"es_ES", u"ESN"},
    {"es_MX", u"ESM"}, {"es", u"ESN"}, {"it_IT", u"ITA"}, {"it", u"ITA"},
    {"pt_BR", u"PTB"}, {"pt_PT", u"PTG"}, {"pt", u"PTB"}, {"nl_NL", u"NLD"},
    {"nl", u"NLD"}, {"pl_PL", u"PLK"}, {"pl", u"PLK"}, {"th_TH", u"THA"},
    {"th", u"THA"}, {"vi_VN", u"VIT"}, {"vi", u"VIT"},
};

}  // namespace

std::u16string GetUserDefaultLanguageAbbreviation() {
    std::string name = LocaleName();
    // "ko_KR.UTF-8@variant": only language and country count.
    name = name.substr(0, name.find_first_of(".@"));
    // Traced: "pt_PT.UTF-8" gives name "pt_PT" and language "pt", and the exact entry PTG is
    // chosen. "pt_AO" has no exact entry and falls back to "pt", giving PTB. An empty name matches
    // nothing and gives "ENU".
    const std::string language = name.substr(0, name.find('_'));
    for (const Abbreviation& a : kAbbreviations)
        if (a.locale == name) return std::u16string(a.name);
    for (const Abbreviation& a : kAbbreviations)
        if (a.locale == language) return std::u16string(a.name);
    return u"ENU";
}

void SetUserLocaleName(std::string_view name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_override = std::string(name);
}

std::u16string SetCrtLocale(std::u16string_view name) {
    std::u16string chosen;
    // Only "C" and the empty name (the user's locale) are accepted; any other name returns empty
    // and leaves the recorded locale unchanged.
    if (name == u"C") {
        chosen = u"C";
    } else if (name.empty()) {
        const std::string full = LocaleName();
        const std::string user = full.substr(0, full.find_first_of(".@"));
        // No locale, or "POSIX", is treated as "C".
        if (user.empty() || user == "POSIX")
            chosen = u"C";
        else
            chosen.assign(user.begin(), user.end());
    } else {
        return std::u16string();
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_crtLocale = chosen;
    return chosen;
}

std::u16string GetCrtLocale() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_crtLocale;
}

}  // namespace plat

namespace plat {

int32_t GetLocaleInfoW(uint32_t locale, uint32_t type, char16_t* buffer, int32_t count) {
    if (type != LOCALE_SLANGUAGE) return 0;
    const char16_t* name = nullptr;
    // Only the low 16 bits of the id select the name.
    switch (locale & 0xFFFF) {
    case 0x409: name = u"English (United States)"; break;
    case 0x404: name = u"Chinese (Taiwan)"; break;
    case 0x804: name = u"Chinese (PRC)"; break;
    case 0x412: name = u"Korean"; break;
    case 0x411: name = u"Japanese"; break;
    default: return 0;
    }
    const std::u16string_view text(name);
    const int32_t need = int32_t(text.size() + 1);
    // A count of 0 asks for the size with the terminator: "Korean" needs 7.
    if (count == 0) return need;
    // A missing or too small buffer returns 0 and nothing is written.
    if (!buffer || count < need) return 0;
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return need;
}

}  // namespace plat
