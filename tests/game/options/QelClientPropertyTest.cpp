/*
 * Tests how QelClientProperty loads client settings from files in a temporary client folder:
 * Prop.ini through QelIniLoader, Prop.txt as zero-separated UTF-16 entries, and shipinfo.dat
 * scrambled word by word. Helpers build those files byte by byte. The fixture resets the program
 * switches and sets a user locale before each test and restores them afterwards, because loading
 * writes into the global switches, the program language and the font manager. Point aims a
 * property at the test folder so each reader can run on its own, while Load starts from the
 * current directory, which CurrentDirGuard sets. The last test runs damaged copies of all three
 * files through the readers.
 */
#include "game/options/QelClientProperty.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/file/LogCapture.h"
#include "engine/gui/QelUIFontMgr.h"
#include "game/options/QelIniLoader.h"
#include "game/shell/ProgramSwitches.h"
#include "game/options/OptionsTestSupport.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/Locale.h"
#include "platform/text/Unicode.h"

namespace {

using optionstest::AsString;
using optionstest::PutUtf16;

// "Prop.txt": each entry's units and one zero unit.
std::string PropTxt(std::initializer_list<std::u16string_view> entries) {
    // Each entry becomes its little-endian UTF-16 units followed by one zero unit, so {"IP x",
    // "PORT 5"} gives "IP x", 0, "PORT 5", 0. An empty list gives an empty file.
    ByteWriter w;
    for (std::u16string_view e : entries) {
        PutUtf16(w, e);
        w.U16(0);
    }
    return AsString(w.Bytes());
}

// "shipinfo.dat": the text with every whole 32-bit little-endian word XORed with the key.
std::string ShipInfo(std::string text) {
    // Only whole words are scrambled. An 11-byte text has bytes 0 to 7 XORed and its last 3 left
    // plain, which the "abcSHIP:DVD" case depends on.
    for (size_t at = 0; at + 4 <= text.size(); at += 4) {
        // Each char goes through uint8_t before widening, so bytes above 0x7F are not
        // sign-extended into the upper bits of the word.
        const uint32_t word = uint32_t(uint8_t(text[at])) | uint32_t(uint8_t(text[at + 1])) << 8 |
                              uint32_t(uint8_t(text[at + 2])) << 16 | uint32_t(uint8_t(text[at + 3])) << 24;
        const uint32_t scrambled = word ^ QelClientProperty::kShipInfoKey;
        for (int i = 0; i < 4; ++i) text[at + size_t(i)] = char(scrambled >> (8 * i));
    }
    return text;
}

class QelClientPropertyTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetProgramSwitches().Reset();
        // The Korean locale gives system language index 0, which
        // WithoutFilesEveryKeyReadsAsMissing expects as the server language.
        plat::SetUserLocaleName("ko_KR.UTF-8");
    }
    // LoadFonts sets the program language index, so it is put back to 0 here along with the
    // switches and the locale.
    void TearDown() override {
        GetProgramSwitches().Reset();
        plat::SetUserLocaleName("");
        SetProgramLanguageIndex(0);
    }
    // A property whose folders point into the test folder, without reading anything.
    void Point(QelClientProperty& p) { p.baseFolder = dir.Game() + u"\\"; }
    // Files go under Data/ because the readers look in the data path, which is the base folder
    // plus "Data\".
    void Data(std::string_view name, std::string_view bytes) { dir.MakeFile("Data/" + std::string(name), bytes); }

    fstest::TempDir dir;
};

TEST_F(QelClientPropertyTest, StartsWithItsDefaultsAndRegistersItself) {
    EXPECT_EQ(QelClientProperty::Instance(), nullptr);
    {
        QelClientProperty p;
        EXPECT_EQ(QelClientProperty::Instance(), &p);
        EXPECT_EQ(p.versionText, u"1.5");
        EXPECT_EQ(p.dataFolderName, u"Data");
        EXPECT_EQ(p.serverAddress, u"127.0.0.1");
        EXPECT_EQ(p.serverPort, 21001);
        EXPECT_EQ(p.fullScreen, 1);
        EXPECT_EQ(p.backgroundLoading, 1);
        EXPECT_EQ(p.shader, 1);
        EXPECT_EQ(p.moveMark + p.fullDump + p.realtimeShadow + p.frameRateLimit + p.xmlSound + p.openSound, 0);
        EXPECT_EQ(p.fonts[QelClientProperty::kChatFont].face, u"\uAD74\uB9BC");
        EXPECT_EQ(p.fonts[QelClientProperty::kChatFont].size, 12);
        EXPECT_EQ(p.fonts[QelClientProperty::kChatFont].weight, 500);
    }
    EXPECT_EQ(QelClientProperty::Instance(), nullptr);
}

TEST_F(QelClientPropertyTest, WithoutFilesEveryKeyReadsAsMissing) {
    // The working directory becomes the empty test root, so Load's base folder (the current
    // directory plus a backslash) holds no files.
    fstest::CurrentDirGuard cwd(dir.Root());
    QelClientProperty p;
    EXPECT_TRUE(p.Load());
    EXPECT_EQ(p.GetBaseFolder(), plat::GetCurrentDirectory() + u"\\");
    EXPECT_EQ(p.GetDataPath(), p.baseFolder + u"Data\\");
    EXPECT_EQ(p.GetOstPath(), p.baseFolder + u"OST\\");
    EXPECT_EQ(p.GetSoundPath(), p.baseFolder + u"Sound\\");
    EXPECT_EQ(p.questFolder, p.GetDataPath());
    EXPECT_EQ(p.fullScreen, 0) << "flags that test for TRUE go off";
    EXPECT_EQ(p.backgroundLoading, 1) << "flags that test for FALSE go on";
    EXPECT_EQ(p.shader, 1);
    EXPECT_EQ(p.loginCipher, "rsa");
    EXPECT_EQ(p.serverLanguage, 0) << "the system's Korean";
    EXPECT_EQ(p.edition, 0);
    EXPECT_EQ(p.testTarget, 0);
    EXPECT_EQ(GetProgramSwitches().movieExtension, u".swf");
}

// BGLOADING=false and FULLDUMP=true are lower case so they can check that flag values compare
// case-sensitively. The NETWORK keys and LANGUAGE=ALL only take effect in developer mode.
const char kPropIni[] =
    "[NETWORK]\r\n"
    "IP=10.1.2.3\r\n"
    "PORT=31001\r\n"
    "[GAME]\r\n"
    "LANGUAGE=ALL\r\n"
    "FULLSCREEN=TRUE\r\n"
    "BGLOADING=false\r\n"
    "MOVEMARK=TRUE\r\n"
    "OPENSOUND=TRUE\r\n"
    "MAKEXMLSOUND=TRUE\r\n"
    "PROFILE=TRUE\r\n"
    "SHADER=FALSE\r\n"
    "FULLDUMP=true\r\n"
    "USEGFX=TRUE\r\n"
    "UIRESIZE=TRUE\r\n"
    "REALTIME_SHADOW=TRUE\r\n"
    "ROW_FPS_LIMIT=TRUE\r\n"
    "SERVERLANGUAGE=TUR\r\n"
    "IDPASS_ENCRYPT=xor\r\n";

TEST_F(QelClientPropertyTest, ReadsPropIni) {
    Data("Prop.ini", kPropIni);
    QelClientProperty p;
    Point(p);
    p.LoadPropIni();
    EXPECT_EQ(p.serverAddress, u"127.0.0.1") << "the server keys need developer mode";
    EXPECT_EQ(p.serverPort, 21001);
    EXPECT_EQ(p.allLanguages, 0);
    EXPECT_FALSE(GetProgramSwitches().developerMode);
    EXPECT_EQ(p.fullScreen, 1);
    EXPECT_EQ(p.backgroundLoading, 1) << "only FALSE turns background loading off";
    EXPECT_EQ(p.moveMark, 1);
    EXPECT_EQ(p.openSound, 1);
    EXPECT_EQ(p.xmlSound, 1);
    EXPECT_TRUE(GetProgramSwitches().profiling);
    EXPECT_EQ(p.shader, 0);
    EXPECT_EQ(p.fullDump, 0) << "flags compare case-sensitively";
    EXPECT_EQ(GetProgramSwitches().movieExtension, u".gfx");
    EXPECT_EQ(GetProgramSwitches().movieFolder, u"FlashGFXUI\\");
    EXPECT_EQ(GetProgramSwitches().movieExtensionA, ".gfx");
    EXPECT_EQ(GetProgramSwitches().movieFolderA, "FlashGFXUI\\");
    EXPECT_EQ(p.interfaceResize, 1);
    EXPECT_EQ(p.realtimeShadow, 1);
    EXPECT_EQ(p.frameRateLimit, 1);
    // TUR is at index 6 in LanguageCodeToIndex's list of ten.
    EXPECT_EQ(p.serverLanguage, 6);
    EXPECT_EQ(p.loginCipher, "xor");

    // With the probe flag set, reading the same file again turns developer mode on, and only then
    // are IP, PORT and ALL applied.
    GetProgramSwitches().developerProbePassed = true;
    p.LoadPropIni();
    EXPECT_EQ(p.serverAddress, u"10.1.2.3");
    EXPECT_EQ(p.serverPort, 31001);
    EXPECT_EQ(p.allLanguages, 1);
    EXPECT_TRUE(GetProgramSwitches().developerMode);
    EXPECT_TRUE(GetProgramSwitches().developerCommands);
}

// "kor" is not a known code because codes compare case-sensitively, so the locale decides: an
// unknown locale gives English, and ja_JP gives 1, the index of JPN.
TEST_F(QelClientPropertyTest, AnUnknownServerLanguageTakesTheSystemLanguage) {
    Data("Prop.ini", "[GAME]\r\nSERVERLANGUAGE=kor\r\n");
    plat::SetUserLocaleName("xx_XX");
    QelClientProperty p;
    Point(p);
    p.LoadPropIni();
    EXPECT_EQ(p.serverLanguage, kLanguageEnglish);
    plat::SetUserLocaleName("ja_JP");
    p.LoadPropIni();
    EXPECT_EQ(p.serverLanguage, 1);
}

struct DataPathCase {
    std::string ini;
    std::u16string base;   // expected base folder; empty: unchanged
    std::u16string quest;  // expected quest folder; empty: the data path
};

// The first two cases give the same base whether or not DATAPATH ends in a backslash, and
// QUESTPATH=Q becomes "Q\", so a missing backslash is added. An empty or absent DATAPATH, a
// lower-case "true", or no USEDATAPATH leaves the base unchanged, and QUESTPATH is then ignored
// too (case five).
const DataPathCase kDataPathCases[] = {
    {"[GAME]\nUSEDATAPATH=TRUE\nDATAPATH=D:\\Game\\\nQUESTPATH=D:\\Quest\\\n", u"D:\\Game\\", u"D:\\Quest\\"},
    {"[GAME]\nUSEDATAPATH=TRUE\nDATAPATH=D:\\Game\nQUESTPATH=Q\n", u"D:\\Game\\", u"Q\\"},
    {"[GAME]\nUSEDATAPATH=TRUE\n", u"", u""},
    {"[GAME]\nUSEDATAPATH=TRUE\nDATAPATH=\nQUESTPATH=\n", u"", u""},
    {"[GAME]\nUSEDATAPATH=true\nDATAPATH=D:\\Game\\\nQUESTPATH=D:\\Quest\\\n", u"", u""},
    {"[GAME]\nDATAPATH=D:\\Game\\\n", u"", u""},
};

TEST_F(QelClientPropertyTest, UsesTheDataPathOnlyWhenAskedTo) {
    for (const DataPathCase& c : kDataPathCases) {
        Data("Prop.ini", c.ini);
        QelClientProperty p;
        Point(p);
        const MoString before = p.baseFolder;
        p.LoadPropIni();
        EXPECT_EQ(p.baseFolder, c.base.empty() ? before : c.base) << c.ini;
        // The quest folder follows the base folder as it stands after the read.
        EXPECT_EQ(p.questFolder, c.quest.empty() ? p.GetDataPath() : c.quest) << c.ini;
    }
}

// Both files exist, but Load reads only Prop.txt, so Prop.ini's MOVEMARK is not applied and the
// quest folder is never set. Prop.txt entries split into key and value at a space, and an unknown
// key is skipped.
TEST_F(QelClientPropertyTest, PropTxtReplacesPropIni) {
    Data("Prop.ini", "[GAME]\r\nMOVEMARK=TRUE\r\nFULLSCREEN=TRUE\r\n");
    Data("Prop.txt", PropTxt({u"IP 192.168.0.9", u"PORT 4000", u"MSG_PORT 4001", u"FULLSCREEN TRUE",
                               u"BGLOADING false", u"OPENSOUND TRUE", u"MAKEXMLSOUND TRUE", u"PROFILE TRUE",
                               u"FULLDUMP TRUE", u"UNKNOWN TRUE", u"MOVEMARK"}));
    fstest::CurrentDirGuard cwd(dir.Root());
    QelClientProperty p;
    p.Load();
    EXPECT_EQ(p.serverAddress, u"192.168.0.9") << "Prop.txt needs no developer mode";
    EXPECT_EQ(p.serverPort, 4000);
    EXPECT_EQ(p.messagePort, 4001);
    EXPECT_EQ(p.fullScreen, 1);
    EXPECT_EQ(p.backgroundLoading, 0) << "Prop.txt turns it on only for TRUE";
    EXPECT_EQ(p.openSound, 1);
    EXPECT_EQ(p.xmlSound, 1);
    EXPECT_TRUE(GetProgramSwitches().profiling);
    EXPECT_EQ(p.fullDump, 1);
    EXPECT_EQ(p.moveMark, 0) << "a key without a value is a key with an empty value";
    EXPECT_TRUE(p.questFolder.empty()) << "Prop.ini was not read";
}

// The newline stays inside the IP value because only a zero unit ends an entry, so PORT keeps its
// default of 21001.
TEST_F(QelClientPropertyTest, PropTxtEntriesEndOnlyAtZeroUnitsAndAreCut) {
    Data("Prop.txt", PropTxt({u"IP 1.2.3.4\nPORT 5"}));
    QelClientProperty p;
    Point(p);
    EXPECT_TRUE(p.LoadPropTxt());
    EXPECT_EQ(p.serverAddress, u"1.2.3.4\nPORT 5");
    EXPECT_EQ(p.serverPort, 21001);

    // Only 255 units of an entry are kept; "IP " takes 3 of them, leaving 252 nines. The rest of
    // the long entry is still skipped up to its zero unit.
    Data("Prop.txt", PropTxt({u"IP " + std::u16string(400, u'9'), u"PORT 7"}));
    EXPECT_TRUE(p.LoadPropTxt());
    EXPECT_EQ(p.serverAddress, std::u16string(252, u'9')) << "255 units of the entry are kept";
    EXPECT_EQ(p.serverPort, 7) << "the next entry starts after the long one";

    QelClientProperty none;
    none.baseFolder = dir.Game(u"nowhere\\");
    EXPECT_FALSE(none.LoadPropTxt());
}

struct ShipCase {
    std::string text;
    int32_t edition;
    int32_t target;
};

// Only text on the SHIP: line counts: a DVD after a newline, after a zero byte, or beyond the
// first 255 bytes gives 0, and so does text with no marker. The test sets both fields to 9 first,
// so a 0 shows the reader wrote them.
const ShipCase kShipCases[] = {
    {"SHIP:DVD\nTARG:QA\n", 1, 1},
    {"TARG:LIVE\r\nSHIP:TUR LOW\r\n", 2, 0},
    {"SHIP:LOW", 3, 0},
    {"SHIP:KOR\nDVD\n", 0, 0},
    {"abcSHIP:DVD", 1, 0},  // "DVD" lies in the unscrambled tail
    {std::string("SHIP:\0DVD", 9), 0, 0},
    {"SHIP:" + std::string(300, 'x') + "DVD", 0, 0},  // beyond the 255 bytes read
    {"no markers at all", 0, 0},
};

TEST_F(QelClientPropertyTest, ReadsTheEditionFromShipInfo) {
    for (const ShipCase& c : kShipCases) {
        Data("shipinfo.dat", ShipInfo(c.text));
        QelClientProperty p;
        Point(p);
        p.edition = p.testTarget = 9;
        p.LoadShipInfo();
        EXPECT_EQ(p.edition, c.edition) << c.text;
        EXPECT_EQ(p.testTarget, c.target) << c.text;
    }
    QelClientProperty missing;
    missing.baseFolder = dir.Game(u"nowhere\\");
    missing.edition = 9;
    missing.LoadShipInfo();
    EXPECT_EQ(missing.edition, 9) << "a missing file changes nothing";
}

// Matches are exact and case-sensitive: lower case, an empty string, a four-letter code and
// unlisted three-letter codes all give -1.
TEST(LanguageCodeToIndex, KnowsTheTenCodes) {
    const std::u16string_view codes[] = {u"KOR", u"JPN", u"ENG", u"CHN", u"TWN",
                                         u"GER", u"TUR", u"FRA", u"RUS", u"USA"};
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(LanguageCodeToIndex(codes[i]), i);
    for (std::u16string_view other : {u"kor", u"ENU", u"", u"KORE", u"DEU"})
        EXPECT_EQ(LanguageCodeToIndex(other), -1);
}

// -1 takes the language from the locale, and de_DE maps to none of the ten, so English and
// [FONTEN] apply. FONTMAP splits at commas and then at '='. Leading spaces are trimmed but
// trailing ones kept, so " $Title = Georgia" gives key "$Title " and face "Georgia". "broken" has
// no '=' and is dropped, and "$X=" gives an empty face.
TEST_F(QelClientPropertyTest, LoadsTheFontsOfTheLanguage) {
    Data("Prop.ini",
         "[FONTEN]\r\n"
         "DEFAULTFONT=Arial\r\nDEFAULTFONTSIZE=11\r\nDEFAULTFONTBOLD=700\r\n"
         "NAMEPADFONT=Tahoma\r\nNAMEPADFONTSIZE=9\r\nNAMEPADFONTBOLD=400\r\n"
         "TOOLTIPFONT=Verdana\r\nTOOLTIPFONTSIZE=10\r\n"
         "FONTMAP= $Title = Georgia,$Body=Arial Narrow ,broken,  $X=\r\n"
         "[FONTKR]\r\nDEFAULTFONT=\xB1\xBC\xB8\xB2\r\n");
    plat::SetUserLocaleName("de_DE");
    QelClientProperty p;
    Point(p);
    p.LoadFonts(-1);
    EXPECT_EQ(p.textLanguage, kLanguageEnglish) << "DEU is none of the ten";
    EXPECT_EQ(ProgramLanguageIndex(), kLanguageEnglish);
    EXPECT_EQ(p.fonts[QelClientProperty::kDefaultFont].face, u"Arial");
    EXPECT_EQ(p.fonts[QelClientProperty::kDefaultFont].size, 11);
    EXPECT_EQ(p.fonts[QelClientProperty::kDefaultFont].weight, 700);
    EXPECT_EQ(p.fonts[QelClientProperty::kNamePadFont].face, u"Tahoma");
    EXPECT_EQ(p.fonts[QelClientProperty::kTooltipFont].weight, 0) << "a missing key reads as 0";
    EXPECT_EQ(p.fonts[QelClientProperty::kChatFont].face, QelIniLoader::kMissingValue);
    ASSERT_EQ(p.fontMap.size(), 3u);
    EXPECT_EQ(p.fontMap[0].key, u"$Title ");
    EXPECT_EQ(p.fontMap[0].face, u"Georgia");
    EXPECT_EQ(p.fontMap[1].key, u"$Body");
    EXPECT_EQ(p.fontMap[1].face, u"Arial Narrow ");
    EXPECT_EQ(p.fontMap[2].key, u"$X");
    EXPECT_EQ(p.fontMap[2].face, u"");

    // [FONTKR] has no FONTMAP, and the map ends up empty, so each load replaces the map instead of
    // adding to it.
    p.LoadFonts(0);
    EXPECT_EQ(p.textLanguage, 0);
    EXPECT_EQ(ProgramLanguageIndex(), 0);
    EXPECT_EQ(p.fonts[QelClientProperty::kDefaultFont].face, u"\uAD74\uB9BC");
    EXPECT_TRUE(p.fontMap.empty());

    p.LoadFonts(42);
    EXPECT_EQ(p.textLanguage, kLanguageEnglish) << "a language outside the ten falls back to English";
}

// LoadFonts passes its map, its default face and its language to QelUIFontMgr's shared state. A
// name missing from the map resolves to the default face. ResetProgramState runs at the end
// because that shared state would otherwise reach later tests.
TEST_F(QelClientPropertyTest, TheFontManagerTakesTheMapTheDefaultFaceAndTheLanguage) {
    Data("Prop.ini",
         "[FONTKR]\r\nDEFAULTFONT=Gulim\r\n"
         "FONTMAP=$TitleFont=Gulim, $NormalFont = Dotum,nothing\r\n");
    QelUIFontMgr fonts;
    QelClientProperty p;
    Point(p);
    p.LoadFonts(0);
    EXPECT_EQ(fonts.GetLanguage(), 0);
    EXPECT_EQ(QelUIFontMgr::GetFontMap("$TitleFont"), "Gulim");
    EXPECT_EQ(QelUIFontMgr::GetFontMap("$NormalFont "), "Dotum");
    EXPECT_EQ(QelUIFontMgr::GetDefaultFontName(), u"Gulim");
    EXPECT_EQ(QelUIFontMgr::GetFontMap("nothing"), "Gulim") << "an entry without = is skipped";
    p.LoadFonts(2);
    EXPECT_EQ(fonts.GetLanguage(), 2);
    QelUIFontMgr::ResetProgramState();
}

// A missing key returns the fixed error text without logging, while a key that is present but
// empty returns "" and logs an error naming the method.
TEST(QelIniLoader, AnEmptyValueIsLoggedAsAnError) {
    fstest::TempDir dir;
    dir.MakeFile("a.ini", "[S]\nEMPTY=\nFULL=x\n");
    LogCapture log;
    const QelIniLoader ini(dir.Game(u"a.ini"));
    EXPECT_EQ(ini.GetIniString(u"FULL", u"S"), u"x");
    EXPECT_EQ(ini.GetIniString(u"MISSING", u"S"), u"Error : ReadIni");
    EXPECT_FALSE(log.Has("INI read error"));
    EXPECT_EQ(ini.GetIniString(u"EMPTY", u"S"), u"");
    EXPECT_TRUE(log.Has("INI read error"));
    EXPECT_TRUE(log.Has("QelIniLoader::GetIniString"));
}

// Each of the 150 rounds writes three damaged files from seed 7 and reads them with a fresh
// property. Damage cuts each file at a random length (or keeps it whole one time in four) and then
// flips up to 8 bits. The address must stay within 255 units and the edition within 0 to 3.
TEST_F(QelClientPropertyTest, DamagedFilesNeverCrashTheReaders) {
    const std::string propTxt = PropTxt({u"IP 10.0.0.1", u"PORT 4000", u"FULLSCREEN TRUE", u"BGLOADING TRUE"});
    const std::string ship = ShipInfo("SHIP:DVD LOW\nTARG:QA\n");
    optionstest::Damage damage(7);
    for (int round = 0; round < 150; ++round) {
        Data("Prop.txt", damage.Next(propTxt));
        Data("shipinfo.dat", damage.Next(ship));
        Data("Prop.ini", damage.Next(kPropIni));
        QelClientProperty p;
        Point(p);
        p.LoadPropTxt();
        p.LoadPropIni();
        p.LoadShipInfo();
        EXPECT_LE(p.serverAddress.size(), 255u);
        EXPECT_GE(p.edition, 0);
        EXPECT_LE(p.edition, 3);
    }
}

}  // namespace
