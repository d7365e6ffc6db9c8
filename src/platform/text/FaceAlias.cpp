#include "platform/text/FaceAlias.h"

#include <cctype>

namespace plat {
namespace {

struct FaceAlias {
    const char* windowsFace;
    const char* family;
};

// Korean interface faces first (the game's own settings name them, in Hangul or in Latin
// letters), then the Japanese and Chinese system faces, then the common Latin ones.
constexpr FaceAlias kAliases[] = {
    {"\xEA\xB5\xB4\xEB\xA6\xBC", "NanumGothic"},                                  // Gulim
    {"\xEA\xB5\xB4\xEB\xA6\xBC\xEC\xB2\xB4", "NanumGothicCoding"},                // GulimChe
    {"\xEB\x8F\x8B\xEC\x9B\x80", "NanumGothic"},                                  // Dotum
    {"\xEB\x8F\x8B\xEC\x9B\x80\xEC\xB2\xB4", "NanumGothicCoding"},                // DotumChe
    {"\xEB\xB0\x94\xED\x83\x95", "NanumMyeongjo"},                                // Batang
    {"\xEB\xB0\x94\xED\x83\x95\xEC\xB2\xB4", "NanumMyeongjo"},                    // BatangChe
    {"\xEA\xB6\x81\xEC\x84\x9C", "NanumMyeongjo"},                                // Gungsuh
    {"\xEB\xA7\x91\xEC\x9D\x80 \xEA\xB3\xA0\xEB\x94\x95", "NanumBarunGothic"},    // Malgun Gothic
    {"Gulim", "NanumGothic"},
    {"GulimChe", "NanumGothicCoding"},
    {"Dotum", "NanumGothic"},
    {"DotumChe", "NanumGothicCoding"},
    {"Batang", "NanumMyeongjo"},
    {"BatangChe", "NanumMyeongjo"},
    {"Gungsuh", "NanumMyeongjo"},
    {"Malgun Gothic", "NanumBarunGothic"},
    {"MS Gothic", "IPAGothic"},
    {"MS PGothic", "IPAPGothic"},
    {"MS UI Gothic", "IPAPGothic"},
    {"MS Mincho", "IPAGothic"},
    {"Meiryo", "IPAPGothic"},
    {"SimSun", "WenQuanYi Micro Hei"},
    {"NSimSun", "WenQuanYi Micro Hei Mono"},
    {"SimHei", "WenQuanYi Micro Hei"},
    {"Microsoft YaHei", "WenQuanYi Micro Hei"},
    {"MingLiU", "WenQuanYi Micro Hei Mono"},
    {"PMingLiU", "WenQuanYi Micro Hei"},
    {"Arial", "DejaVu Sans"},
    {"Tahoma", "DejaVu Sans"},
    {"Verdana", "DejaVu Sans"},
    {"Segoe UI", "DejaVu Sans"},
    {"Microsoft Sans Serif", "DejaVu Sans"},
    {"MS Sans Serif", "DejaVu Sans"},
    {"Times New Roman", "DejaVu Serif"},
    {"Georgia", "DejaVu Serif"},
    {"Courier New", "DejaVu Sans Mono"},
    {"Lucida Console", "DejaVu Sans Mono"},
};

// The system font files the name-pad fonts of the languages open. The Chinese and Japanese
// files map to the collection whose second face holds kana, kanji and Hangul.
constexpr FaceAlias kFontFiles[] = {
    {"TAHOMA.TTF", "DejaVu Sans"},
    {"Calibri.TTF", "DejaVu Sans"},
    {"MSGOTHIC.TTC", "WenQuanYi Micro Hei"},
    {"simhei.TTF", "WenQuanYi Micro Hei"},
    {"simsun.ttc", "WenQuanYi Micro Hei"},
};

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

const char* FontFileFamilyFor(std::string_view windowsFontFile) {
    for (const FaceAlias& a : kFontFiles)
        if (EqualsIgnoringAsciiCase(windowsFontFile, a.windowsFace)) return a.family;
    return nullptr;
}

const char* FaceAliasFor(std::string_view windowsFace) {
    for (const FaceAlias& a : kAliases)
        if (EqualsIgnoringAsciiCase(windowsFace, a.windowsFace)) return a.family;
    return nullptr;
}

}  // namespace plat
