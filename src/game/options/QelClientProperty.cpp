/*
 * Reads the client's start-up settings into one process-wide QelClientProperty. Load sets the base
 * folder from the current folder. It then applies the Prop.txt entries, or the Prop.ini keys when
 * that file cannot be opened, and then the edition from shipinfo.dat. Every file path is built
 * from baseFolder, so a DATAPATH in Prop.ini moves every later read. That includes the reads of
 * LoadFonts and LoadTextTables, which are separate calls that take a language.
 */
#include "game/options/QelClientProperty.h"

#include "engine/gui/QelUIFontMgr.h"
#include "platform/text/CodePage.h"

#include <algorithm>
#include <cstring>

#include "common/file/MoFileStream.h"
#include "common/file/MoMappedFile.h"
#include "common/string/MoString.h"
#include "common/text/QuestInfo.h"
#include "common/text/StringTable.h"
#include "game/options/QelIniLoader.h"
#include "game/shell/ProgramSwitches.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/Locale.h"
#include "platform/text/CodePage.h"
#include "platform/text/WideString.h"

namespace {

// Set by the constructor and cleared by the destructor only while it still points at that object,
// so destroying an older instance does not unset a newer one.
QelClientProperty* g_instance = nullptr;

// The position of each code is the language index that kFontSections and LanguageCodeToIndex
// share, so the two arrays must stay in step.
constexpr std::array<std::u16string_view, kLanguageCount> kLanguageCodes = {
    u"KOR", u"JPN", u"ENG", u"CHN", u"TWN", u"GER", u"TUR", u"FRA", u"RUS", u"USA",
};
constexpr std::array<std::u16string_view, kLanguageCount> kFontSections = {
    u"FONTKR", u"FONTJP", u"FONTEN", u"FONTCH", u"FONTTW", u"FONTGE", u"FONTTR", u"FONTFR", u"FONTRU", u"FONTUSA",
};
// Key prefixes of the four fonts, in slot order.
constexpr std::array<std::u16string_view, QelClientProperty::kFontSlots> kFontKeys = {
    u"DEFAULTFONT", u"NAMEPADFONT", u"TOOLTIPFONT", u"CHATFONT",
};

constexpr size_t kPropTxtEntryUnits = 256;
constexpr size_t kShipInfoTextBytes = 256;

bool Missing(const MoString& value) { return value == QelIniLoader::kMissingValue; }

int32_t ToInt(const MoString& text) { return plat::u16toi(text.c_str()); }

// A folder named in a settings file, ending in a backslash like every folder the client joins
// names onto.
MoString AsFolder(MoString folder) {
    // Either slash counts as a separator: "C:\\Game" becomes "C:\\Game\\" and "C:/Game/" stays as
    // it is. An empty name stays empty, so paths joined onto it stay relative.
    if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
    return folder;
}

// The text after `marker` up to a line feed, a zero byte or the end, at most 255 bytes.
std::string TextAfter(const std::vector<uint8_t>& bytes, std::string_view marker) {
    const auto it = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
    // A missing marker gives an empty text; the later searches then find nothing, so edition and
    // testTarget become 0.
    if (it == bytes.end()) return std::string();
    std::string text;
    for (auto p = it + ptrdiff_t(marker.size()); p != bytes.end() && *p != '\n' && *p != 0; ++p) {
        if (text.size() == kShipInfoTextBytes - 1) break;
        text += char(*p);
    }
    return text;
}

}  // namespace

int32_t LanguageCodeToIndex(std::u16string_view code) {
    for (size_t i = 0; i < kLanguageCodes.size(); ++i)
        if (kLanguageCodes[i] == code) return int32_t(i);
    return -1;
}

QelClientProperty::QelClientProperty() {
    // Every font slot starts with the same face, size 12 and weight 500, kept until LoadFonts
    // overwrites them.
    fonts.fill(QelFontRecord{u"\uAD74\uB9BC", 12, 500});
    g_instance = this;
}

QelClientProperty::~QelClientProperty() {
    if (g_instance == this) g_instance = nullptr;
}

QelClientProperty* QelClientProperty::Instance() { return g_instance; }

bool QelClientProperty::Load() {
    // Without a current folder name, paths stay relative to the current folder.
    const MoString current = plat::GetCurrentDirectory();
    baseFolder = current.empty() ? MoString() : current + u"\\";
    versionText = u"1.5";
    // Prop.ini is read only when Prop.txt cannot be opened; an opened Prop.txt wins even when it
    // holds no entries.
    if (!LoadPropTxt()) LoadPropIni();
    LoadShipInfo();
    // A missing file leaves the defaults in place, which is why the result is true in every case.
    return true;
}

int32_t QelClientProperty::SystemLanguage() {
    const int32_t language = LanguageCodeToIndex(plat::GetUserDefaultLanguageAbbreviation());
    return language < 0 ? kLanguageEnglish : language;
}

void QelClientProperty::LoadPropIni() {
    const QelIniLoader ini(GetDataPath() + u"Prop.ini");
    ProgramSwitches& switches = GetProgramSwitches();

    if (switches.developerProbePassed) {
        switches.developerMode = true;
        switches.developerCommands = true;
        const MoString ip = ini.GetIniString(u"IP", u"NETWORK");
        if (!Missing(ip)) serverAddress = ip;
        const MoString port = ini.GetIniString(u"PORT", u"NETWORK");
        if (!Missing(port)) serverPort = uint16_t(ToInt(port));
        if (ini.GetIniString(u"LANGUAGE", u"GAME") == u"ALL") allLanguages = 1;
    }

    // The quest folder defaults to the data folder as it is before a DATAPATH below changes the
    // base folder.
    questFolder = GetDataPath();
    if (ini.GetIniString(u"USEDATAPATH", u"GAME") == u"TRUE") {
        // A folder that is asked for but not given keeps the default instead of becoming
        // the loader's "missing" text.
        const MoString dataPath = ini.GetIniString(u"DATAPATH", u"GAME");
        if (!dataPath.empty() && !Missing(dataPath)) baseFolder = AsFolder(dataPath);
        const MoString questPath = ini.GetIniString(u"QUESTPATH", u"GAME");
        // A QUESTPATH without a value falls back to the data path of the possibly new base folder.
        questFolder = !questPath.empty() && !Missing(questPath) ? AsFolder(questPath) : GetDataPath();
    }

    const auto isTrue = [&ini](std::u16string_view key) { return ini.GetIniString(key, u"GAME") == u"TRUE"; };
    fullScreen = isTrue(u"FULLSCREEN");
    // Background loading stays on unless the key is exactly FALSE. The other switches need exactly
    // TRUE, so a missing key keeps this one on but turns them off, fullScreen included.
    backgroundLoading = ini.GetIniString(u"BGLOADING", u"GAME") != u"FALSE";
    moveMark = isTrue(u"MOVEMARK");
    openSound = isTrue(u"OPENSOUND");
    xmlSound = isTrue(u"MAKEXMLSOUND");
    switches.profiling = isTrue(u"PROFILE");
    if (ini.GetIniString(u"SHADER", u"GAME") == u"FALSE") shader = 0;
    fullDump = isTrue(u"FULLDUMP");
    // USEGFX points the interface movies at .gfx files in FlashGFXUI, in both the wide and the
    // narrow settings.
    if (isTrue(u"USEGFX")) {
        switches.movieExtension = u".gfx";
        switches.movieFolder = u"FlashGFXUI\\";
        switches.movieExtensionA = ".gfx";
        switches.movieFolderA = "FlashGFXUI\\";
    }
    interfaceResize = isTrue(u"UIRESIZE");
    realtimeShadow = isTrue(u"REALTIME_SHADOW");
    frameRateLimit = isTrue(u"ROW_FPS_LIMIT");

    const int32_t server = LanguageCodeToIndex(ini.GetIniString(u"SERVERLANGUAGE", u"GAME"));
    // An unknown or missing server language falls back to the system language, and from there to
    // English.
    serverLanguage = server < 0 ? SystemLanguage() : server;

    const MoString cipher = ini.GetIniString(u"IDPASS_ENCRYPT", u"GAME");
    // A missing key keeps "rsa"; a value that cannot be converted to the ANSI code page becomes
    // empty.
    loginCipher = Missing(cipher) ? std::string("rsa") : plat::WideToMultiByte(plat::kCpAcp, cipher).value_or("");
}

void QelClientProperty::ApplyPropTxtEntry(std::u16string_view entry) {
    // An entry splits at its first space: "PORT 21001" gives key PORT and value 21001. An entry
    // without a space has an empty value, and unknown keys are ignored.
    const size_t blank = entry.find(u' ');
    const std::u16string_view key = entry.substr(0, blank);
    const MoString value(blank == std::u16string_view::npos ? std::u16string_view() : entry.substr(blank + 1));
    // Only an exact TRUE switches a flag on; any other value, lower-case "true" included, switches
    // it off.
    const uint8_t on = value == u"TRUE";
    if (key == u"IP") serverAddress = value;
    else if (key == u"PORT") serverPort = uint16_t(ToInt(value));
    else if (key == u"MSG_PORT") messagePort = uint16_t(ToInt(value));
    else if (key == u"FULLSCREEN") fullScreen = on;
    else if (key == u"BGLOADING") backgroundLoading = on;
    else if (key == u"MOVEMARK") moveMark = on;
    else if (key == u"OPENSOUND") openSound = on;
    else if (key == u"MAKEXMLSOUND") xmlSound = on;
    else if (key == u"PROFILE") GetProgramSwitches().profiling = on;
    else if (key == u"FULLDUMP") fullDump = on;
}

bool QelClientProperty::LoadPropTxt() {
    MoMappedFile file;
    if (!file.Open(GetDataPath() + u"Prop.txt", u"rb")) return false;
    // Entries are applied in file order until ReadStringTo fails, so a later duplicate key wins.
    char16_t entry[kPropTxtEntryUnits];
    while (file.ReadStringTo(entry, kPropTxtEntryUnits)) ApplyPropTxtEntry(entry);
    file.Close();
    return true;
}

void QelClientProperty::LoadShipInfo() {
    MoFileStream file;
    if (!file.Open(GetDataPath() + u"shipinfo.dat", u"rb")) return;
    const int64_t length = file.Length();
    if (length < 0) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    // The buffer is trimmed to what Read returned, so a short read leaves no zero tail.
    bytes.resize(file.Read(bytes.data(), 1, bytes.size()));
    file.Close();
    // Only whole 4-byte words are unscrambled; up to three trailing bytes stay as they were read.
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        uint32_t word;
        std::memcpy(&word, &bytes[at], 4);
        word ^= kShipInfoKey;
        std::memcpy(&bytes[at], &word, 4);
    }
    const MoString editionText = AnsiToWide(TextAfter(bytes, "SHIP:").c_str());
    const MoString targetText = AnsiToWide(TextAfter(bytes, "TARG:").c_str());
    const auto has = [](const MoString& text, std::u16string_view what) { return text.find(what) != MoString::npos; };
    // The first match in this order decides, so a text holding both DVD and LOW gives 1.
    edition = has(editionText, u"DVD") ? 1 : has(editionText, u"TUR") ? 2 : has(editionText, u"LOW") ? 3 : 0;
    testTarget = has(targetText, u"QA") ? 1 : 0;
}

void QelClientProperty::LoadTextTables(int32_t language) {
    const std::string folder = WideToAnsiTls(GetDataPath().c_str());
    GetStringTable().Load(folder.c_str(), language);
    GetQuestInfo().Load(folder.c_str());
}

void QelClientProperty::LoadFonts(int32_t language) {
    if (language == -1) language = SystemLanguage();
    // The intro passes one of the ten; anything else would pick no font section.
    if (language < 0 || language >= kLanguageCount) language = kLanguageEnglish;
    textLanguage = language;
    SetProgramLanguageIndex(language);

    const QelIniLoader ini(GetDataPath() + u"Prop.ini");
    const std::u16string_view section = kFontSections[size_t(language)];
    for (size_t slot = 0; slot < kFontKeys.size(); ++slot) {
        const MoString key(kFontKeys[slot]);
        fonts[slot].face = ini.GetIniString(key, section);
        // Size and weight come from the slot's key with SIZE and BOLD appended, such as
        // DEFAULTFONTSIZE and DEFAULTFONTBOLD for slot 0, cast to 16 bits.
        fonts[slot].size = uint16_t(ToInt(ini.GetIniString(key + u"SIZE", section)));
        fonts[slot].weight = uint16_t(ToInt(ini.GetIniString(key + u"BOLD", section)));
    }

    // Cleared first so that each call replaces the map instead of adding to it.
    fontMap.clear();
    // FONTMAP is a comma-separated list of "name = face" items. Leading spaces of the name and of
    // the face are dropped, trailing ones are kept, and an item without "=" is skipped.
    for (const MoString& item : SplitString(ini.GetIniString(u"FONTMAP", section), u",", 0)) {
        std::u16string_view entry = item;
        while (!entry.empty() && entry.front() == u' ') entry.remove_prefix(1);
        const size_t eq = entry.find(u'=');
        if (eq == std::u16string_view::npos) continue;
        std::u16string_view face = entry.substr(eq + 1);
        while (!face.empty() && face.front() == u' ') face.remove_prefix(1);
        fontMap.push_back({MoString(entry.substr(0, eq)), MoString(face)});
    }

    // The engine's font manager keeps the map, the default face and the language for the
    // interface movies and the name pads.
    if (QelUIFontMgr* manager = QelUIFontMgr::GetInstance()) {
        // Map entries are handed over in the system ANSI code page; one that cannot be converted
        // is passed as an empty string.
        for (const auto& entry : fontMap)
            QelUIFontMgr::AddFontMap(plat::WideToMultiByte(plat::GetACP(), entry.key).value_or(std::string()),
                                     plat::WideToMultiByte(plat::GetACP(), entry.face).value_or(std::string()));
        manager->SetDefaultFontName(fonts[0].face);
        manager->SetLanguage(language);
    }
}

MoString QelClientProperty::GetPropIniString(std::u16string_view key, std::u16string_view section) const {
    return QelIniLoader(GetDataPath() + u"Prop.ini").GetIniString(key, section);
}
