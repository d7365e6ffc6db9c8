/*
 * Tests the gbdtool pieces. ParseGbdDescription turns a line-based text description into a
 * GbdFile, WriteGbdFile writes that file with a key table, and GbdDump reads it back and lists its
 * tables, rows and links. The GbdDumpTest fixture creates the gbdtool_tests folder and deletes the
 * written file and key afterwards, so each dump test starts from its own write. The last two tests
 * drive the gbdwrite and gbdtool programs, first as built executables through std::system and then
 * in process through RunGbdWrite and RunGbdTool. They check the exit status and the start of the
 * error stream.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "common/gamedata/GbdTestTypes.h"
#include "gbdtool/GbdDescription.h"
#include "gbdtool/GbdDump.h"
#include "gbdtool/GbdPrograms.h"
#include "gbdtool/GbdWriter.h"
#include "platform/fs/FileSystem.h"

namespace {

using namespace gbdtest;

// The description language as these tests use it: textline and seed set header values, and section
// opens a table by its hex id. text adds a text row with an id and the rest of the line. row gives
// an id, a byte size and then type@offset=value fields. links starts the link list, and each link
// line gives a table id and three numbers.
const char* kDescription = R"(# a small file of the tests' types
textline Lorvane test data
seed 9
section 0x0100
text 1 one two
text 2
section 0x060b
row 5 160 u8@42=3 u32@48=0x11223344 str@2=Sword f32@148=1.5
row 6 160 hex@60=0102ff
section 0x060c
row 7 208
section 0x0502
row 10 12 u32@4=4000000000
section 0x0503
section 0x1200
row 1 8 u32@4=99
section 0x9500
row 1 44
section 0xb100
row 3 116
links
link 0x060b 5 1 0
link 0x060b 5 1 1
link 0x9500 1 1 1
)";

TEST(GbdDescription, DescribesTheRowsAndLinks) {
    GbdFile file;
    std::string error;
    ASSERT_TRUE(ParseGbdDescription(kDescription, file, error)) << error;
    EXPECT_EQ(file.textLine, "Lorvane test data\n");
    EXPECT_EQ(file.seed, 9u);
    ASSERT_EQ(file.sections.size(), 8u);
    // Text rows compare equal to GbdTextRow built from the same id and text, so an empty text
    // still yields a row.
    EXPECT_EQ(file.sections[0].rows[0].data, GbdTextRow(1, "one two"));
    EXPECT_EQ(file.sections[0].rows[1].data, GbdTextRow(2, ""));
    const std::vector<uint8_t>& sword = file.sections[1].rows[0].data;
    ASSERT_EQ(sword.size(), 160u);
    // The row id lands in the row's first byte.
    EXPECT_EQ(sword[0], 5);
    EXPECT_EQ(sword[42], 3);
    // u32 fields are stored little-endian: 0x11223344 at offset 48 puts 0x44 at byte 48 and 0x11
    // at byte 51.
    EXPECT_EQ(sword[48], 0x44);
    EXPECT_EQ(sword[51], 0x11);
    // str@2=Sword writes the five letters and a terminating zero from byte 2 on.
    EXPECT_EQ(std::string(sword.begin() + 2, sword.begin() + 8), std::string("Sword\0", 6));
    // hex@60=0102ff writes three bytes from offset 60, so byte 62 holds 0xff.
    EXPECT_EQ(file.sections[1].rows[1].data[62], 0xFF);
    ASSERT_EQ(file.links.size(), 3u);
    EXPECT_EQ(file.links[2].tableId, 0x9500);
    EXPECT_EQ(file.links[2].index, 1);
}

TEST(GbdDescription, KnobsAndMistakes) {
    GbdFile file;
    std::string error;
    // Each knob: version and mode set header fields, and rows 5 overrides a section's row count.
    // text-noterm gives a row equal to GbdTextRow with its third argument false. length sets a
    // row's length field apart from its byte size. links marker and count override the link
    // header, and nolinks clears linkSection.
    ASSERT_TRUE(ParseGbdDescription("version 0x07041701\nmode 7\nsection 0x0100 rows 5\ntext-noterm 3 open\n"
                                    "row 4 10 length 3\nlinks marker 0xfffe count 9\nnolinks\n",
                                    file, error))
        << error;
    EXPECT_EQ(file.version, 0x07041701u);
    EXPECT_EQ(file.mode, 7);
    EXPECT_EQ(file.sections[0].rowCount, 5u);
    EXPECT_EQ(file.sections[0].rows[0].data, GbdTextRow(3, "open", false));
    EXPECT_EQ(file.sections[0].rows[1].lengthField, 3u);
    EXPECT_EQ(file.linkMarker, 0xFFFE);
    EXPECT_EQ(file.linkCount, 9u);
    EXPECT_FALSE(file.linkSection);

    // Each text is refused: a row before any section, a section id over 16 bits, a u32 at offset 6
    // that would end past an 8-byte row, and a one-byte row. The rest are a link number of 256, a
    // marker with no value, an unknown word and an unknown field type.
    const char* wrong[] = {"row 1 8\n", "section 0x10000\n", "section 1\nrow 1 8 u32@6=1\n", "section 1\nrow 1 1\n",
                           "link 1 2 3 256\n", "links marker\n", "frobnicate\n", "section 1\nrow 1 8 zz@2=1\n"};
    for (const char* text : wrong) {
        GbdFile f;
        EXPECT_FALSE(ParseGbdDescription(text, f, error)) << text;
        // rfind from position 0 only matches a prefix, so every error must begin with its line
        // number.
        EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    }
}

class GbdDumpTest : public ::testing::Test {
protected:
    // The tests write key.bin with std::ofstream through a forward-slash path and read it back
    // through the backslash keyPath.
    GbdDumpTest() { plat::CreateDirectories(u"gbdtool_tests"); }
    ~GbdDumpTest() override {
        plat::DeleteFile(path);
        plat::DeleteFile(keyPath);
    }
    std::u16string path = u"gbdtool_tests\\test.gbd";
    std::u16string keyPath = u"gbdtool_tests\\key.bin";
};

TEST_F(GbdDumpTest, ListsTablesRowCountsAndKeys) {
    GbdFile file;
    std::string error;
    ASSERT_TRUE(ParseGbdDescription(kDescription, file, error));
    ASSERT_TRUE(WriteGbdFile(path, file, PatternKey().data()));
    {
        // Saves the same PatternKey bytes the file was written with, so that GbdReadKeyTable loads
        // the matching table.
        std::ofstream key("gbdtool_tests/key.bin", std::ios::binary);
        key.write(reinterpret_cast<const char*>(PatternKey().data()), PatternKey().size());
    }
    GbdDumpOptions options;
    ASSERT_TRUE(GbdReadKeyTable(keyPath, options.keyTable, error)) << error;
    options.types = Types();
    std::string out;
    ASSERT_TRUE(GbdDump(path, options, out, error)) << error;
    // Tables in the store's walk order, by bucket (id / 16) mod 31 and newest first within
    // one: 0x060c and 0x060b in 3, 0x1200 in 9, 0xb100 in 11, 0x0100 in 16, 0x0502 in 18,
    // 0x9500 in 28. The empty section of 0x0503 leaves no table. Rows likewise in 8 buckets.
    EXPECT_EQ(out,
              "gbdtool_tests\\test.gbd: 7 tables, 9 rows, 3 links\n"
              "table 0x060c: 1 rows: 7\n"
              "table 0x060b: 2 rows: 6 5\n"
              "table 0x1200: 1 rows: 1\n"
              "table 0xb100: 1 rows: 3\n"
              "table 0x0100: 2 rows: 2 1\n"
              "table 0x0502: 1 rows: 10\n"
              "table 0x9500: 1 rows: 1\n");
    // After GbdDump returns, no store is left current in the registry.
    EXPECT_EQ(SfBDRegistry::Current(), nullptr) << "the dump deletes its store";
}

TEST_F(GbdDumpTest, ABadFileGivesOneLine) {
    GbdFile file;
    std::string error;
    ASSERT_TRUE(ParseGbdDescription(kDescription, file, error));
    // A wrong link marker makes the reader's link header check fail after the file has been
    // written normally.
    file.linkMarker = 0x1234;
    ASSERT_TRUE(WriteGbdFile(path, file, PatternKey().data()));
    GbdDumpOptions options;
    options.keyTable.assign(PatternKey().begin(), PatternKey().end());
    options.types = Types();
    std::string out;
    EXPECT_FALSE(GbdDump(path, options, out, error));
    EXPECT_EQ(error, "gbdtool_tests\\test.gbd: bad link marker: the link header's marker is 0x1234");
    EXPECT_EQ(error.find('\n'), std::string::npos);
    // A path that does not exist fails at open with one line naming the path.
    EXPECT_FALSE(GbdDump(u"gbdtool_tests\\none.gbd", options, out, error));
    EXPECT_EQ(error, "gbdtool_tests\\none.gbd: cannot open: cannot open or read the file");
    std::vector<uint8_t> table;
    // The .gbd file itself is not 4096 bytes long, so reading it as a key table fails the size
    // check.
    EXPECT_FALSE(GbdReadKeyTable(path, table, error));
    EXPECT_NE(error.find("not 4096 bytes"), std::string::npos);
}

TEST_F(GbdDumpTest, RowsShowTheirFieldsAndLinks) {
    GbdFile file;
    std::string error;
    ASSERT_TRUE(ParseGbdDescription(kDescription, file, error));
    ASSERT_TRUE(WriteGbdFile(path, file, PatternKey().data()));
    GbdDumpOptions options;
    options.keyTable.assign(PatternKey().begin(), PatternKey().end());
    options.types = Types();
    // With rows set, each table line is followed by one indented line per row. The line holds the
    // row type's fields with their offsets and values, then, after |, its numbered links as S or L
    // with a table/row pair or empty brackets.
    options.rows = true;
    std::string out;
    ASSERT_TRUE(GbdDump(path, options, out, error)) << error;
    EXPECT_NE(out.find("table 0x060b: 2 rows: 6 5\n  6: "), std::string::npos) << out;
    // u32@48 shows 287454020, the decimal form of the 0x11223344 in the description. bytes@60[64]
    // prints the first 16 bytes in hex and then +48 for the rest.
    EXPECT_NE(out.find("\n  5: text@2=\"Sword\" u8@42=3,0 u32@48=287454020,0,0 "
                       "bytes@60[64]=00000000000000000000000000000000...+48 u8@124=0 u32@128=0,0 u16@136=0 "
                       "u8@144=0 f32@148=1.5 u32@152=0 bits@156/0x03=0x00 | 0=S[0x0100/1] 1=L[0x1200/1] 2=S[]\n"),
              std::string::npos)
        << out;
    // A text row prints just its quoted text.
    EXPECT_NE(out.find("\n  1: \"one two\"\n"), std::string::npos) << out;
    // A row of table 0x9500, which the description sets only in size, shows its fields at their
    // zero values.
    EXPECT_NE(out.find("\n  1: u8@2=0 text@3=\"\" | 0=S[] 1=L[0x9500/1] 2=L[]\n"), std::string::npos) << out;
}

// The two programs together, on the program's own registry and key table: a file with every
// table, dumped with its rows.
TEST_F(GbdDumpTest, ProgramsWriteAndDumpEveryTable) {
    // Skips unless both executables exist under bin.
    if (!plat::FileExists(u"bin/gbdtool") || !plat::FileExists(u"bin/gbdwrite")) GTEST_SKIP() << "programs not built";
    // --every-table 2 writes every table the program knows with two rows each. The dump must then
    // list 195 distinct tables and 390 rows.
    ASSERT_EQ(std::system("bin/gbdwrite --every-table 2 gbdtool_tests/every.gbd"), 0);
    ASSERT_EQ(std::system("bin/gbdtool dump gbdtool_tests/every.gbd --rows > gbdtool_tests/every.out 2>&1"), 0);
    std::ifstream in("gbdtool_tests/every.out");
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line.rfind("gbdtool_tests/every.gbd: 195 tables, 390 rows, ", 0), 0u) << line;
    size_t tables = 0, rows = 0;
    std::set<std::string> seen;
    while (std::getline(in, line)) {
        if (line.rfind("table 0x", 0) == 0) {
            ++tables;
            // substr(6, 6) takes "0x" and the four hex digits after "table ", so seen counts
            // distinct ids and exposes any repeated table.
            seen.insert(line.substr(6, 6));
            EXPECT_NE(line.find(": 2 rows: "), std::string::npos) << line;
        } else if (line.rfind("  ", 0) == 0) {
            ++rows;
        } else {
            ADD_FAILURE() << line;
        }
    }
    EXPECT_EQ(tables, 195u);
    EXPECT_EQ(seen.size(), 195u);
    EXPECT_EQ(rows, 390u);
    // Bad arguments.
    EXPECT_NE(std::system("bin/gbdwrite --every-table 0 gbdtool_tests/x.gbd 2> /dev/null"), 0);
    EXPECT_NE(std::system("bin/gbdwrite --every-table 2 2> /dev/null"), 0);
    // A damaged file: one line on standard error and status 1.
    {
        // A file holding only a text line has no full header block.
        std::ofstream d("gbdtool_tests/bad.gbd");
        d << "only a text line\n";
    }
    EXPECT_NE(std::system("bin/gbdtool dump gbdtool_tests/bad.gbd 2> gbdtool_tests/bad.out"), 0);
    std::ifstream bad("gbdtool_tests/bad.out");
    std::string rest;
    std::getline(bad, line);
    EXPECT_EQ(line, "gbdtool: gbdtool_tests/bad.gbd: bad header: the header block is short or not 16 bytes");
    // The error must be exactly one line.
    EXPECT_FALSE(std::getline(bad, rest));
    EXPECT_NE(std::system("bin/gbdtool frob 2> /dev/null"), 0);
    for (const char16_t* f : {u"gbdtool_tests/every.gbd", u"gbdtool_tests/every.out", u"gbdtool_tests/bad.gbd",
                              u"gbdtool_tests/bad.out"})
        plat::DeleteFile(f);
}

// The programs in-process: every failure names the file and the cause, a bad command line
// gets the usage, --help goes to standard output, and a description that describes nothing
// is refused instead of written.
TEST_F(GbdDumpTest, ProgramsNameTheFileAndTheCause) {
    // Each input sets up one failure. The empty and comment-only descriptions hold no section,
    // bad.txt has an unknown word, and short.key is too short to be a key table.
    std::ofstream("gbdtool_tests/empty.txt").close();
    std::ofstream("gbdtool_tests/comments.txt") << "# nothing but a comment\n\n";
    std::ofstream("gbdtool_tests/bad.txt") << "frobnicate\n";
    std::ofstream("gbdtool_tests/short.key") << "too short";
    std::ofstream("gbdtool_tests/good.txt") << kDescription;
    struct Case {
        bool write;  // gbdwrite, else gbdtool
        std::vector<std::string> args;
        int status;
        std::string err;  // the start of the error stream
    };
    // Status 1 marks a failure with a file or its contents and gives a one-line message naming it.
    // Status 2 marks a command line error and is followed by the usage.
    const Case cases[] = {
        {true, {"gbdtool_tests/empty.txt", "gbdtool_tests/o.gbd"}, 1,
         "gbdwrite: gbdtool_tests/empty.txt: the description holds no section\n"},
        {true, {"gbdtool_tests/comments.txt", "gbdtool_tests/o.gbd"}, 1,
         "gbdwrite: gbdtool_tests/comments.txt: the description holds no section\n"},
        {true, {"gbdtool_tests/missing.txt", "gbdtool_tests/o.gbd"}, 1, "gbdwrite: gbdtool_tests/missing.txt: no such file\n"},
        {true, {"gbdtool_tests/bad.txt", "gbdtool_tests/o.gbd"}, 1, "gbdwrite: gbdtool_tests/bad.txt: line 1: "},
        {true, {"gbdtool_tests/good.txt", "gbdtool_tests/no/such/o.gbd"}, 1,
         "gbdwrite: cannot write gbdtool_tests/no/such/o.gbd: no such folder gbdtool_tests/no/such\n"},
        {true, {"gbdtool_tests/good.txt", "gbdtool_tests/o.gbd", "--key-table", "gbdtool_tests/none.key"}, 1,
         "gbdwrite: the key table gbdtool_tests/none.key: no such file\n"},
        {true, {"gbdtool_tests/good.txt", "gbdtool_tests/o.gbd", "--key-table", "gbdtool_tests/short.key"}, 1,
         "gbdwrite: the key table gbdtool_tests/short.key is not 4096 bytes\n"},
        {true, {"--every-table", "0", "gbdtool_tests/o.gbd"}, 2, "gbdwrite: bad argument --every-table\nusage: gbdwrite"},
        {true, {"gbdtool_tests/good.txt"}, 2, "usage: gbdwrite"},
        {false, {"dump", "gbdtool_tests/missing.gbd"}, 1, "gbdtool: gbdtool_tests/missing.gbd: no such file\n"},
        {false, {"dump", "gbdtool_tests"}, 1, "gbdtool: gbdtool_tests: a folder, not a file\n"},
        {false, {"dump", "gbdtool_tests/bad.txt"}, 1, "gbdtool: gbdtool_tests/bad.txt: "},
        {false, {"dump"}, 2, "usage: gbdtool"},
        {false, {"list", "x.gbd"}, 2, "usage: gbdtool"},
    };
    for (const Case& c : cases) {
        std::string out, err;
        const int status = c.write ? RunGbdWrite(c.args, out, err) : RunGbdTool(c.args, out, err);
        const std::string what = (c.write ? "gbdwrite " : "gbdtool ") + c.args[0];
        EXPECT_EQ(status, c.status) << what << ": " << err;
        // Only the start of the error stream is compared, since some messages go on with details.
        EXPECT_EQ(err.rfind(c.err, 0), 0u) << what << ": " << err;
        if (c.status == 1) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << what << ": " << err;
        }
    }
    // No case wrote o.gbd, including those whose description was refused.
    EXPECT_FALSE(plat::FileExists(u"gbdtool_tests\\o.gbd")) << "nothing was written for a refused description";
    for (bool write : {true, false}) {
        std::string out, err;
        // For both programs, --help exits 0, prints the usage and the exit codes to standard
        // output, and leaves the error stream empty.
        EXPECT_EQ(write ? RunGbdWrite({"--help"}, out, err) : RunGbdTool({"--help"}, out, err), 0);
        EXPECT_EQ(out.rfind(write ? "usage: gbdwrite" : "usage: gbdtool", 0), 0u) << out;
        EXPECT_NE(out.find("exit codes: 0 "), std::string::npos) << out;
        EXPECT_EQ(err, "");
    }
    for (const char* name : {"empty.txt", "comments.txt", "bad.txt", "short.key", "good.txt"})
        std::filesystem::remove(std::string("gbdtool_tests/") + name);
}

}  // namespace
