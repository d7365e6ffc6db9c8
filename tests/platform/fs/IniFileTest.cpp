/*
 * Tests plat::GetPrivateProfileStringW against the Windows INI lookup rules, using fixture files
 * written raw into a TempDir. The Read helper fills a buffer one slot longer than the size it
 * passes with '#', so the test can see exactly which slots the call wrote, and checks that the
 * returned count points at a terminating zero. kIni and kIniCases form one table of sections, keys
 * and expected values. The fuzz test reuses that table but only checks that results stay inside a
 * 16-slot buffer.
 */
#include "platform/fs/IniFile.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/fs/FsTestSupport.h"
#include "platform/process/LastError.h"
#include "platform/text/Unicode.h"

namespace {

std::u16string Read(const std::u16string& path, std::u16string_view section, std::u16string_view key,
                    uint32_t size = 256, uint32_t* count = nullptr) {
    std::u16string buffer(size + 1, u'#');
    const uint32_t n =
        plat::GetPrivateProfileStringW(section, key, u"Error : ReadIni", buffer.data(), size, path);
    if (count) *count = n;
    // With size 0 there is no room even for a terminator, so the untouched '#' buffer is returned
    // for the caller to inspect.
    if (size == 0) return buffer;
    EXPECT_EQ(buffer[n], u'\0');
    return buffer.substr(0, n);
}

const char kIni[] =
    "; comment\r\n"
    "top=outside\r\n"
    "[NETWORK]\r\n"
    "IP = 10.0.0.1  \r\n"
    "PORT=21001\r\n"
    "\r\n"
    "  [ game ]  \r\n"
    "  FullScreen  =  TRUE\r\n"
    "//comment line\r\n"
    "QUOTED=\"  spaced  \"\r\n"
    "SINGLE='x'\r\n"
    "HALF=\"x\r\n"
    "EMPTY=\r\n"
    "NOEQUALS\r\n"
    ";HIDDEN=1\r\n"
    "DUP=first\r\n"
    "DUP=second\r\n"
    "EQ=a=b\r\n"
    "[GAME]\r\n"
    "LATER=hidden\r\n"
    "[Other]\n"
    "k=v";

struct IniCase {
    std::u16string section;
    std::u16string key;
    std::u16string expected;
};

// Section and key match ignoring case and surrounding blanks. Values are trimmed and lose matched
// quotes, but an unmatched quote stays. Only the first DUP counts, and keys in the second "[GAME]"
// are not found. "top" sits before any section, ";HIDDEN" is a comment, and a missing section
// gives the default.
const IniCase kIniCases[] = {
    {u"NETWORK", u"IP", u"10.0.0.1"},
    {u"network", u"ip", u"10.0.0.1"},
    {u"NETWORK", u"PORT", u"21001"},
    {u"GAME", u"FULLSCREEN", u"TRUE"},
    {u"GAME", u"QUOTED", u"  spaced  "},
    {u"GAME", u"SINGLE", u"x"},
    {u"GAME", u"HALF", u"\"x"},
    {u"GAME", u"EMPTY", u""},
    {u"GAME", u"NOEQUALS", u""},
    {u"GAME", u"DUP", u"first"},
    {u"GAME", u"EQ", u"a=b"},
    {u"GAME", u";HIDDEN", u"Error : ReadIni"},
    {u"GAME", u"LATER", u"Error : ReadIni"},
    {u"GAME", u"top", u"Error : ReadIni"},
    {u"GAME", u"IP", u"Error : ReadIni"},
    {u"Other", u"k", u"v"},
    {u"Missing", u"k", u"Error : ReadIni"},
};

TEST(GetPrivateProfileStringW, FindsKeysAsWindowsDoes) {
    fstest::TempDir dir;
    dir.MakeFile("Prop.ini", kIni);
    for (const IniCase& c : kIniCases) {
        EXPECT_EQ(Read(dir.Game(u"prop.INI"), c.section, c.key), c.expected)
            << plat::Utf16ToUtf8Lossy(c.section) << "/" << plat::Utf16ToUtf8Lossy(c.key);
    }
}

TEST(GetPrivateProfileStringW, CutsToTheBufferAndCountsWhatItCopied) {
    fstest::TempDir dir;
    // A 300-character value read into 256 slots is cut to 255 characters plus the terminator, and
    // the count is 255. One slot holds only the terminator.
    dir.MakeFile("a.ini", "[S]\nLONG=" + std::string(300, 'v') + "\n");
    uint32_t n = 0;
    EXPECT_EQ(Read(dir.Game(u"a.ini"), u"S", u"LONG", 256, &n), std::u16string(255, u'v'));
    EXPECT_EQ(n, 255u);
    EXPECT_EQ(Read(dir.Game(u"a.ini"), u"S", u"LONG", 1, &n), u"");
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(Read(dir.Game(u"a.ini"), u"S", u"LONG", 0, &n)[0], u'#') << "nothing is written";
    // The default is cut the same way: 6 slots hold "Error" and the terminator.
    EXPECT_EQ(Read(dir.Game(u"a.ini"), u"S", u"MISSING", 6, &n), u"Error");
}

TEST(GetPrivateProfileStringW, AMissingFileGivesTheDefaultWithoutTrailingBlanks) {
    fstest::TempDir dir;
    char16_t buffer[32];
    plat::SetLastError(0);
    // Trailing blanks are removed from the default. The last error is file-not-found even though
    // the call still returns the default.
    const uint32_t n = plat::GetPrivateProfileStringW(u"S", u"K", u"dflt  ", buffer, 32, dir.Game(u"none.ini"));
    EXPECT_EQ(std::u16string(buffer, n), u"dflt");
    EXPECT_EQ(buffer[n], u'\0');
    EXPECT_EQ(plat::GetLastError(), plat::kErrorFileNotFound);
}

TEST(GetPrivateProfileStringW, ReadsUtf16FilesAndTheAnsiCodePage) {
    fstest::TempDir dir;
    // "[F]\r\nFACE=" + Gulim in UTF-16 with its byte-order mark.
    std::string utf16 = "\xFF\xFE";
    // Each UTF-16 unit is written low byte first, matching the mark.
    for (char16_t c : std::u16string(u"[F]\r\nFACE=\uAD74\uB9BC\r\n")) {
        utf16 += char(c & 0xFF);
        utf16 += char(c >> 8);
    }
    dir.MakeFile("wide.ini", utf16);
    EXPECT_EQ(Read(dir.Game(u"wide.ini"), u"f", u"face"), u"\uAD74\uB9BC");

    // The same in code page 949, with a line that is not valid in it before.
    dir.MakeFile("narrow.ini", "[F]\r\nBAD=\xFF\xFF\r\nFACE=\xB1\xBC\xB8\xB2\r\n");
    EXPECT_EQ(Read(dir.Game(u"narrow.ini"), u"F", u"FACE"), u"\uAD74\uB9BC");
    // A line that does not decode in code page 949 yields the default for its key, while the line
    // after it is still found.
    EXPECT_EQ(Read(dir.Game(u"narrow.ini"), u"F", u"BAD"), u"Error : ReadIni");
}

TEST(GetPrivateProfileStringW, SurvivesArbitraryBytes) {
    fstest::TempDir dir;
    std::mt19937 rng(1234);
    const std::string base = kIni;
    for (int round = 0; round < 300; ++round) {
        // Each round takes a random prefix of kIni and flips up to seven random bits. Every third
        // round adds the UTF-16 mark in front, so the wide-file path also sees broken input.
        std::string bytes = base.substr(0, rng() % (base.size() + 1));
        for (int flips = int(rng() % 8); flips > 0 && !bytes.empty(); --flips)
            bytes[rng() % bytes.size()] ^= char(1 << (rng() % 8));
        if (round % 3 == 0) bytes = "\xFF\xFE" + bytes;
        dir.MakeFile("fuzz.ini", bytes);
        for (const IniCase& c : kIniCases) {
            uint32_t n = 0;
            const std::u16string value = Read(dir.Game(u"fuzz.ini"), c.section, c.key, 16, &n);
            // With 16 slots the count must never exceed 15, whatever the file holds.
            EXPECT_LE(n, 15u);
        }
    }
}

}  // namespace
