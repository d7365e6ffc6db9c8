// The effect list script: tribes with their animations' hit frames, the reader's reports and
// its edge cases, and the tokenizer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/file/LogCapture.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "game/character/QelEffectList.h"

namespace {

// The script as UTF-16LE bytes, with the byte-order mark when asked.
std::vector<uint8_t> ScriptUtf16(const std::u16string& text, bool mark) {
    // Each UTF-16 unit is written low byte first, after 0xFF 0xFE when mark is set; u"ab" with the
    // mark gives FF FE 61 00 62 00, and without it 61 00 62 00.
    std::vector<uint8_t> bytes;
    if (mark) bytes = {0xFF, 0xFE};
    for (char16_t c : text) {
        bytes.push_back(uint8_t(c & 0xFF));
        bytes.push_back(uint8_t(c >> 8));
    }
    return bytes;
}

// Every script goes in under the name character.syn, which is the name the reader's reports quote,
// so the log checks below can match on it.
void ReadScript(QelEffectList& list, const std::u16string& text, bool mark = true) {
    const std::vector<uint8_t> bytes = ScriptUtf16(text, mark);
    list.LoadBytes(u"character.syn", bytes.data(), bytes.size());
}

// Mixes CRLF and LF line ends, a comment line, runs of spaces, a tab between hit values, a hit
// above 16 bits and two animation blocks that name the same file.
const char16_t kHitScript[] =
    u"// hit frames\r\n"
    u"tribe\r\n"
    u"{\r\n"
    u"  index 7\r\n"
    u"  animation\n"
    u"  {\n"
    u"    file  pc walk.maf\n"
    u"    hit 5 10\t15\n"
    u"    hit 70000\n"
    u"  }\n"
    u"  animation\n"
    u"  {\n"
    u"    file  pc walk.maf\n"
    u"    hit 1\n"
    u"  }\n"
    u"}\n";

TEST(QelEffectList, TribesAnimationsAndHits) {
    // The same text is read with and without the byte-order mark and must give the same tribe both
    // times.
    for (bool mark : {true, false}) {
        QelEffectList list;
        ReadScript(list, kHitScript, mark);
        const QelEffectTribe* tribe = list.FindTribe(7);
        ASSERT_NE(tribe, nullptr) << mark;
        // Animations are keyed by the file value, and the file line is split once, so pc walk.maf
        // keeps its inner space; both blocks share that key and make one entry.
        ASSERT_EQ(tribe->animations.size(), 1u);
        // 5 10\t15 yields three hits because the tab is a delimiter; 70000 is stored as a
        // uint16_t, 70000 - 65536 = 4464; the second block's hit 1 is not added.
        EXPECT_EQ(tribe->animations.at(u"pc walk.maf")->hits, (std::vector<uint16_t>{5, 10, 15, 4464}))
            << "the first block of a file wins";
        EXPECT_EQ(list.FindTribe(8), nullptr);
    }
}

TEST(QelEffectList, ReportsWithTheirLines) {
    LogCapture log;
    QelEffectList list;
    ReadScript(list,
         u"}\n"                   // 1 Unexpected close brace
         u"tribe 3\n"             // 2 Bad Command, opens
         u"// between\n"          // 3
         u"{\n"                   // 4
         u"index\n"               // 5 No Proto Number
         u"jump\n"                // 6 Bad Command
         u"animation\n"           // 7
         u"hit 1\n"               // 8 Wrong open brace, not run
         u"hit\n"                 // 9 No data
         u"walk 3\n"              // 10 Bad Command
         u"hit 2\n"               // 11
         u"}\n"                   // 12 the animation without a file
         u"}\n"                   // 13 tribe 0
         u"TRIBE\n"               // 14 Bad Command
         u"{\n"
         u"index 0\n"
         u"}\n");                 // 17 a second tribe 0: dropped
    // Each report reads " File : <name> Line : <n> : <message>", with lines counted from 1 and the
    // comment line counted like any other.
    const std::string lines = log.Lines();
    for (const char* expected :
         {" File : character.syn Line : 1 : Unexpected close brace", " File : character.syn Line : 2 : Bad Command",
          " File : character.syn Line : 5 : No Proto Number", " File : character.syn Line : 6 : Bad Command",
          " File : character.syn Line : 8 : Wrong open brace", " File : character.syn Line : 9 : No data. Plz enter the data",
          " File : character.syn Line : 10 : Bad Command", " File : character.syn Line : 14 : Bad Command"})
        EXPECT_NE(lines.find(expected), std::string::npos) << expected;
    // The tribe 3 line is rejected, yet its brace still opens a block whose index stays 0; the
    // TRIBE block's index 0 repeats that tribe, so only one remains.
    ASSERT_EQ(list.GetTribeCount(), 1u);
    const QelEffectTribe* tribe = list.FindTribe(0);
    ASSERT_NE(tribe, nullptr);
    // The animation never gets a file line, so it is stored under the empty name.
    ASSERT_EQ(tribe->animations.count(u""), 1u);
    // hit 1 stands where the animation's brace belongs and is reported and skipped, and the bare
    // hit has no value, so only hit 2 is kept.
    EXPECT_EQ(tribe->animations.at(u"")->hits, std::vector<uint16_t>{2});
}

TEST(QelEffectList, LongLinesUnterminatedTextAndASecondLoad) {
    LogCapture log;
    QelEffectList list;
    ReadScript(list, kHitScript);
    // A 5000-character line: its first 4095 characters are one line, the rest the next.
    std::u16string text = u"tribe\n{\nindex 9\n}\n" + std::u16string(5000, u'x');
    ReadScript(list, text, false);
    EXPECT_NE(list.FindTribe(7), nullptr) << "a second load keeps the tribes";
    EXPECT_NE(list.FindTribe(9), nullptr);
    // The header takes four lines, so the x's start on the fifth: 4095 of them form an unknown
    // command there and the other 905 spill onto the sixth.
    EXPECT_TRUE(log.Has("Line : 5 : Bad Command"));
    EXPECT_TRUE(log.Has("Line : 6 : Wrong open brace"));
    // An odd byte and a missing end.
    std::vector<uint8_t> bytes = ScriptUtf16(u"tribe\n{\nindex 4", true);
    bytes.push_back(0x41);
    list.LoadBytes(u"cut.syn", bytes.data(), bytes.size());
    // With the block never closed and a stray half character at the end, tribe 4 is not added.
    EXPECT_EQ(list.FindTribe(4), nullptr);
    // Clear drops the tribes of all three loads.
    list.Clear();
    EXPECT_EQ(list.GetTribeCount(), 0u);
}

TEST(QelEffectList, FromTheArchiveOrAFile) {
    fstest::TempDir dir;
    QelVDiskMgr disks;
    const std::vector<uint8_t> bytes = ScriptUtf16(kHitScript, true);
    auto archive = disks.AddVDisk(rsc_test::Archive(dir, "Script.mvd", {rsc_test::File(u"sync\\character.syn", bytes)}));
    QelEffectList list;
    // A name the archive does not hold loads nothing and adds no tribe.
    list.Load(u"vdisk root\\sync\\missing.syn", archive.get());
    EXPECT_EQ(list.GetTribeCount(), 0u);
    list.Load(u"vdisk root\\sync\\character.syn", archive.get());
    EXPECT_NE(list.FindTribe(7), nullptr);
    QelEffectList plain;
    // With no archive the path is taken from the file system; a missing file also leaves the list
    // empty.
    plain.Load(dir.Game() + u"\\no-such-file.syn", nullptr);
    EXPECT_EQ(plain.GetTribeCount(), 0u);
}

TEST(SplitText, LimitsAndRunsOfDelimiters) {
    struct Row {
        std::u16string text;
        size_t limit;
        std::vector<std::u16string> tokens;
    };
    const Row rows[] = {
        {u"hit  5 \t10", 0, {u"hit", u"5", u"10"}},
        {u"file  pc walk.maf", 1, {u"file", u"pc walk.maf"}},
        {u"  one", 1, {u"one"}},
        {u"a b c d", 2, {u"a", u"b", u"c d"}},
        {u"", 0, {}},
        {u" \t ", 1, {}},
    };
    // limit caps the number of splits: after limit tokens the rest of the text, with its leading
    // delimiters skipped, becomes one last token, and 0 means no cap; a b c d with limit 2 gives
    // a, b and c d. Runs of delimiters give no empty tokens, and empty or all-delimiter text gives
    // none.
    for (const Row& r : rows) EXPECT_EQ(SplitText(r.text, u" \t\n", r.limit), r.tokens) << r.tokens.size();
}

}  // namespace
