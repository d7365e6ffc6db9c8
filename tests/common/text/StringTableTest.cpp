/*
 * Builds StringTable files with the writer and loads them from a temporary folder to check
 * per-language lookups. The tests cover how many language blocks are read and which ones the
 * filter keeps, the fixed words given for missing texts and languages, and placeholder
 * substitution for the player, job, alliance and level, whose patterns are texts in the table.
 * They also cover the joining of wrapped English lines, the Korean final-consonant test, and the
 * failures and log lines for damaged files.
 */
#include "common/text/StringTable.h"

#include <gtest/gtest.h>

#include "common/file/LogCapture.h"
#include "platform/fs/FsTestSupport.h"
#include "texttables/TextTableWriter.h"

namespace {

using texttables::Block;
using texttables::StringTableImage;
using texttables::AsString;


// Each test owns one temporary folder and one table, so repeated Load calls in a test reuse the
// same table and show what a reload clears.
class StringTableTest : public ::testing::Test {
protected:
    // Writes the file and loads it into `table`.
    bool Load(const std::vector<uint8_t>& image, int32_t filter = StringTable::kAllLanguages) {
        dir_.MakeFile("StringTable", AsString(image));
        // The table is given the folder, and it opens the file named StringTable inside it.
        return table_.Load(Folder().c_str(), filter);
    }
    std::string Folder() const { return dir_.Root().string(); }

    fstest::TempDir dir_;
    StringTable table_;
};

TEST_F(StringTableTest, LoadsTheLanguagesTheFileHoldsUpToTen) {
    std::vector<Block> blocks;
    // Twelve blocks, each holding id 7 as "text a", "text b" and so on. Only the first
    // kLanguageCount are checked, because later blocks have no language slot.
    for (uint32_t language = 0; language < 12; ++language) blocks.push_back({{7, u"text " + std::u16string(1, u'a' + language)}});
    ASSERT_TRUE(Load(StringTableImage(blocks)));
    for (int32_t language = 0; language < StringTable::kLanguageCount; ++language)
        EXPECT_EQ(table_.GetText(language, 7, false), u"text " + std::u16string(1, u'a' + language));

    std::vector<Block> three(blocks.begin(), blocks.begin() + 3);
    ASSERT_TRUE(Load(StringTableImage(three)));
    EXPECT_EQ(table_.GetTextCount(2), 1u);
    EXPECT_EQ(table_.GetTextCount(3), 0u) << "a file with three blocks fills languages 0 to 2";
    EXPECT_EQ(table_.GetTextCount(9), 0u) << "the load empties every language first";

    // Filter 1 keeps only the language 1 block of the same file, and every other language stays
    // empty.
    ASSERT_TRUE(Load(StringTableImage(three), 1));
    EXPECT_EQ(table_.GetTextCount(0), 0u);
    EXPECT_EQ(table_.GetText(1, 7, false), u"text b");
    EXPECT_EQ(table_.GetTextCount(2), 0u);
}

TEST_F(StringTableTest, MissingTextsAndLanguagesAnswerTheirWords) {
    // A single block 0 holding id 1 as Korean text and id 2 as an empty text.
    ASSERT_TRUE(Load(StringTableImage({{{1, u"하나"}, {2, u""}}})));
    struct Case {
        int32_t language;
        uint32_t id;
        bool expand;
        std::u16string expected;
    };
    // A missing id gives "" without expand and "Not Translated" with it, and an empty text counts
    // as missing. Languages 10 and -1 answer "Unknown Language" whether or not expand is set.
    const Case cases[] = {
        {0, 1, true, u"하나"},
        {0, 3, false, u""},
        {0, 3, true, u"Not Translated"},
        {0, 2, true, u"Not Translated"},
        {10, 1, false, u"Unknown Language"},
        {-1, 1, true, u"Unknown Language"},
    };
    for (const auto& c : cases) EXPECT_EQ(table_.GetText(c.language, c.id, c.expand), c.expected) << c.id;
    EXPECT_EQ(table_.GetString(1, false), u"하나");
    EXPECT_TRUE(table_.HasText(1));
    EXPECT_FALSE(table_.HasText(2)) << "an empty text is no text";
    // SetLanguage changes the language used by GetString and HasText, and language 2 has no block
    // in this file.
    table_.SetLanguage(2);
    EXPECT_FALSE(table_.HasText(1));
}

TEST_F(StringTableTest, TheFirstTextOfAnIdStays) {
    ASSERT_TRUE(Load(StringTableImage({{{5, u"first"}, {5, u"second"}}})));
    EXPECT_EQ(table_.GetText(0, 5, false), u"first");
}

TEST_F(StringTableTest, LookupsInTwoLanguagesSubstituteAndJoinEnglishLines) {
    // Block 0 is Korean, block 1 is empty and block 2 is English. Each block holds its own
    // patterns, so only the English one has %hero% (0x20002), which is also filled with the player
    // name. Matching ignores case: "%NAME%" is found by the pattern "%name%" and "{LV}" by "{lv}".
    ASSERT_TRUE(Load(StringTableImage({
        {{0x20001, u"%NAME%"}, {0x50001, u"{lv}"}, {100, u"%name%님,\n레벨 {LV}"}},
        {},
        {{0x20001, u"%name%"}, {0x20002, u"%hero%"}, {0x50001, u"{lv}"}, {100, u"Hello %NAME%!\nYou are\nlevel {lv}. Go\n%hero%"}},
    })));
    table_.SetPlayerName(u"Aria");
    table_.SetLevel(42);
    EXPECT_EQ(table_.GetText(0, 100, true), u"Aria님,\n레벨 42") << "only English lines are joined";
    // In English, breaks inside a sentence become spaces, while the break after "!" stays.
    EXPECT_EQ(table_.GetText(2, 100, true), u"Hello Aria!\nYou are level 42. Go Aria");
    EXPECT_EQ(table_.GetText(2, 100, false), u"Hello %NAME%!\nYou are\nlevel {lv}. Go\n%hero%");
    table_.SetLanguage(2);
    EXPECT_EQ(table_.GetString(100, true), table_.GetText(2, 100, true));
}

TEST_F(StringTableTest, SubstitutionPatternsRunUntilTheFirstGapAndSkipShortOnes) {
    ASSERT_TRUE(Load(StringTableImage({{
        {0x30001, u"#j"},      // too short: skipped, the group goes on
        {0x30002, u"#job#"},
        {0x30004, u"#cls#"},  // after the gap at 0x30003: never a pattern
        {1, u"#j #job# #cls#"},
        {0x40001, u"@al@"},
        {0x40002, u""},        // an empty text ends the group
        {0x40003, u"@al2@"},
        {2, u"@al@ @al2@"},
    }})));
    table_.SetJobName(u"Knight");
    table_.SetAllianceName(u"North");
    // "#j" stays because its pattern was too short to use, and "#cls#" stays because its id comes
    // after the gap.
    EXPECT_EQ(table_.GetText(0, 1, true), u"#j Knight #cls#");
    EXPECT_EQ(table_.GetText(0, 2, true), u"North @al2@");
    // Slot 6 answers a fixed Korean word without ever being set, while slot 7 answers an empty
    // string.
    EXPECT_EQ(table_.GetSubstitute(6), u"없음");
    EXPECT_EQ(table_.GetSubstitute(7), u"");
}

TEST_F(StringTableTest, AWordThatHoldsItsOwnPatternIsPutInOncePerOccurrence) {
    ASSERT_TRUE(Load(StringTableImage({{{0x20001, u"%name%"}, {1, u"%name% and %NAME%"}}})));
    // Each occurrence is replaced once and the scan goes on after the inserted word, so a name
    // that holds its own pattern is not replaced again.
    table_.SetPlayerName(u"%name%");
    EXPECT_EQ(table_.GetText(0, 1, true), u"%name% and %name%");
    table_.SetPlayerName(u"<<%name%>>");
    EXPECT_EQ(table_.GetText(0, 1, true), u"<<%name%>> and <<%name%>>");
}

TEST(JoinWrappedLines, KeepsParagraphBreaksAfterSentences) {
    struct Case {
        std::u16string in, out;
    };
    // A break is kept only when a sentence mark or a closing quote comes right before it, so "dot.
    // \nnext" is joined. Other breaks become one space, and runs of spaces, tabs or blank lines
    // shrink to a single space.
    const Case cases[] = {
        {u"Hi\nthere.\nBye", u"Hi there.\nBye"},
        {u"a  \t b", u"a b"},
        {u"end!\nNext?\n\"q\"\n'x'\nz", u"end!\nNext?\n\"q\"\n'x'\nz"},
        {u"wrapped \nline", u"wrapped line"},
        {u"a\n\nb", u"a b"},
        {u"dot. \nnext", u"dot. next"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(JoinWrappedLines(c.in), c.out);
    // 4096 line feeds are more than the 4095-unit limit, so the text passes through untouched.
    const std::u16string longText(4096, u'\n');
    EXPECT_EQ(JoinWrappedLines(longText), longText) << "texts beyond 4095 units stay as they are";
}

TEST(StringTableConsonant, KoreanParticlesFollowTheLastCharacter) {
    StringTable table;
    struct Case {
        const char16_t* text;
        bool expected;
    };
    // Hangul syllables with a final consonant answer true and those without answer false. Digits
    // 0, 1, 3, 6, 7 and 8 answer true, and 2, 4, 5 and 9 answer false. Latin text, empty text and
    // null answer false.
    const Case cases[] = {
        {u"각", true}, {u"가", false}, {u"전사", false}, {u"검", true}, {u"힣", true},
        {u"1", true},  {u"3", true},   {u"4", false},    {u"8", true},  {u"0", true},
        {u"2", false}, {u"7", true},   {u"6", true},     {u"5", false}, {u"9", false},
        {u"abc", false}, {u"", false}, {nullptr, false},
    };
    for (const auto& c : cases) EXPECT_EQ(table.EndsWithFinalConsonant(c.text), c.expected);
    table.SetLanguage(2);
    EXPECT_FALSE(table.EndsWithFinalConsonant(u"각")) << "only in Korean";
}

TEST_F(StringTableTest, DamagedFilesFailWithALogLine) {
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
    };
    std::vector<uint8_t> truncated = StringTableImage({{{1, u"a text that is cut"}}});
    // Dropping the last 5 bytes cuts the file off in the middle of the text.
    truncated.resize(truncated.size() - 5);
    std::vector<uint8_t> countTooBig = StringTableImage({{{1, u"x"}}});
    countTooBig[22 + 8] = 0xFF;  // the first block's count: after the 22-byte line and the header
    // Built by hand: a line, the magic, three header words and then a text length of 16384
    // followed by enough zero units, so only the length can make the load fail.
    ByteWriter tooLong;
    const std::string line = "x\n";
    tooLong.Raw(line.data(), line.size());
    tooLong.U32(StringTable::kMagic);
    tooLong.U32(1);
    tooLong.U32(1);
    tooLong.U32(9);
    tooLong.U16(16384);
    tooLong.Zeros(16385 * 2);
    const Case cases[] = {
        {"wrong magic", StringTableImage({}, 0x12345678)},
        {"empty file", {}},
        {"a line and nothing else", std::vector<uint8_t>{'a', '\n'}},
        {"a text cut off", truncated},
        {"a count beyond the file", countTooBig},
        {"a text longer than 16383 units", tooLong.Take()},
    };
    // A fresh capture for each case ties every log line to its own image.
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_FALSE(Load(c.image)) << c.what;
        EXPECT_TRUE(log.Has("[StringTable::Load]")) << c.what;
    }
    LogCapture log;
    // An empty folder path and a folder without the file both fail.
    EXPECT_FALSE(table_.Load("", StringTable::kAllLanguages));
    EXPECT_FALSE(table_.Load((Folder() + "/none").c_str(), StringTable::kAllLanguages));
}

TEST_F(StringTableTest, TheFirstLineIsAtMost1023Bytes) {
    // The first line is 1023 bytes of 'L' with no line feed, so the loader ends the line at its
    // limit and reads the magic right after it.
    std::vector<uint8_t> image = StringTableImage({{{1, u"ok"}}}, StringTable::kMagic, std::string(1023, 'L'));
    ASSERT_TRUE(Load(image)) << "a first line without a line feed ends after 1023 bytes";
    EXPECT_EQ(table_.GetText(0, 1, false), u"ok");
    const std::string folderWithSlash = Folder() + "\\";
    // A trailing backslash on the folder still finds the file.
    EXPECT_TRUE(table_.Load(folderWithSlash.c_str(), StringTable::kAllLanguages));
}

}  // namespace
