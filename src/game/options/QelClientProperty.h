#pragma once
// The start-up properties of the client that the player does not change from inside the
// game: folders, the developer server address, the text and server languages, the interface
// fonts of each language, switches for loading, sound and diagnostics, and the edition of
// the installation.
//
// Files, all in the data folder (base folder + "Data\\"):
// - "Prop.txt": zero-terminated UTF-16 entries "KEY value"; when it can be read, "Prop.ini"
//   is not;
// - "Prop.ini": the usual ini file (sections "NETWORK", "GAME" and one font section per
//   language);
// - "shipinfo.dat": the edition, a narrow text scrambled word by word.
//
// One instance lives for the whole process; the process entry creates it first of all the
// configuration objects and loads it at once.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/string/MoString.h"

struct QelFontRecord {
    MoString face;
    uint16_t size = 0;
    uint16_t weight = 0;  // the value of the "...BOLD" key
};

// One "FONTMAP" entry: a name the interface asks for, and the face that stands for it.
struct QelFontMapEntry {
    MoString key;
    MoString face;
};

// "KOR" 0, "JPN" 1, "ENG" 2, "CHN" 3, "TWN" 4, "GER" 5, "TUR" 6, "FRA" 7, "RUS" 8, "USA" 9
// (exact, upper case); -1 for any other code.
int32_t LanguageCodeToIndex(std::u16string_view code);
constexpr int32_t kLanguageCount = 10;
constexpr int32_t kLanguageEnglish = 2;

class QelClientProperty {
public:
    enum FontSlot { kDefaultFont, kNamePadFont, kTooltipFont, kChatFont, kFontSlots };

    // The word key that "shipinfo.dat" is scrambled with (every whole little-endian 32-bit
    // word XOR this); the installation's files are made with the same key.
    static constexpr uint32_t kShipInfoKey = 0x7E3AC15D;

    QelClientProperty();
    virtual ~QelClientProperty();
    QelClientProperty(const QelClientProperty&) = delete;
    QelClientProperty& operator=(const QelClientProperty&) = delete;

    // The live instance, or null.
    static QelClientProperty* Instance();

    // Base folder = the current folder + "\\", version "1.5", then "Prop.txt" or else
    // "Prop.ini", then "shipinfo.dat". Always true.
    bool Load();
    // Whether "Prop.txt" could be opened.
    bool LoadPropTxt();
    void LoadPropIni();
    void LoadShipInfo();
    // Chooses the text language (-1: the system's, English when it is none of the ten),
    // publishes it as the program's language and reads the language's four fonts and font
    // map from "Prop.ini". The interface font manager takes the fonts and the map from here.
    void LoadFonts(int32_t language);
    // Loads the client text tables "StringTable" (the language's block) and "QuestInfo" of
    // the data folder; a missing or damaged table is logged by its reader.
    void LoadTextTables(int32_t language);

    MoString GetBaseFolder() const { return baseFolder; }
    MoString GetDataPath() const { return baseFolder + dataFolderName + u"\\"; }
    MoString GetOstPath() const { return baseFolder + ostFolderName + u"\\"; }
    MoString GetSoundPath() const { return baseFolder + soundFolderName + u"\\"; }
    // A key of "Prop.ini" in the data folder, as QelIniLoader reads it.
    MoString GetPropIniString(std::u16string_view key, std::u16string_view section) const;

    MoString versionText = u"1.5";
    MoString baseFolder;
    MoString dataFolderName = u"Data";
    MoString ostFolderName = u"OST";
    MoString soundFolderName = u"Sound";
    MoString questFolder;
    MoString serverAddress = u"127.0.0.1";
    uint16_t serverPort = 21001;
    uint16_t messagePort = 0;  // none unless "Prop.txt" names one
    uint8_t fullScreen = 1;
    uint8_t backgroundLoading = 1;
    uint8_t moveMark = 0;
    uint8_t shader = 1;
    uint8_t fullDump = 0;
    uint8_t realtimeShadow = 0;
    uint8_t frameRateLimit = 0;
    uint8_t xmlSound = 0;
    uint8_t openSound = 0;
    int32_t edition = 0;     // 1 "DVD", 2 "TUR", 3 "LOW"
    int32_t testTarget = 0;  // 1 "QA"
    int32_t textLanguage = 0;
    int32_t serverLanguage = 0;
    std::array<QelFontRecord, kFontSlots> fonts;
    std::vector<QelFontMapEntry> fontMap;
    uint8_t interfaceResize = 0;
    uint8_t allLanguages = 0;
    // The cipher that protects the account name and password at login ("IDPASS_ENCRYPT").
    std::string loginCipher = "rsa";

private:
    // The system's language as an index, English when it is none of the ten.
    static int32_t SystemLanguage();
    void ApplyPropTxtEntry(std::u16string_view entry);
};
