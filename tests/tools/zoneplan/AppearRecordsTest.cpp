// `zonetool record player|npc|info|appear-cache`: the lines of records made by the writers,
// records cut short, a file that cannot be read and bad command lines.
#include "zoneplan/AppearRecords.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/ChildProcess.h"

namespace {

using testsupport::TempFolder;

// Each call rewrites the same record.bin in the fixture's temp folder and runs zoneplan::RunRecord
// in process. out and err are cleared first, so Line only ever sees the latest run.
class RecordTool : public ::testing::Test {
protected:
    std::string Write(const std::string& bytes) {
        const std::string path = (folder.Path() / "record.bin").string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    int Run(const std::string& kind, const std::string& bytes) { return RunArgs({kind, Write(bytes)}); }
    int RunArgs(const std::vector<std::string>& args) {
        out.clear();
        err.clear();
        return zoneplan::RunRecord(args, out, err);
    }
    // Returns the rest of the first output line that starts with the name and a space, or "(none)"
    // when no line does.
    std::string Line(const std::string& name) const {
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(name + " ", 0) == 0) return line.substr(name.size() + 1);
        return "(none)";
    }
    TempFolder folder{"records"};
    std::string out, err;
};

TEST_F(RecordTool, APlayerRecordPrintsEveryField) {
    QelPlayerAppearRecord r;
    r.category = 52;
    r.subId = 53;
    r.netKey = 0x1234;
    r.cellX = 300;
    r.flags = 0xA8;
    r.extraPartItems[5] = 77;
    r.value87 = -5;
    r.titles[3] = 9;
    r.proto = 0x05010001;
    r.baseClass = 0x8002;
    r.statueRank = 2;
    r.name = u"\u00c4ri";
    r.nameLength = 3;
    r.secondText = u"G";
    r.secondLength = 1;
    const std::string bytes = zoneplan::PlayerAppearBytes(r);
    // The header prints 0x6f = 111, the record's length: 103 fixed bytes plus UTF-16 texts of 3
    // and 1 units, which take 2 × 4 = 8 bytes.
    ASSERT_EQ(bytes.size(), 103u + 8u);
    ASSERT_EQ(Run("player", bytes), 0) << err;
    // Array fields print one-based: extraPartItems[5] as slot_item_6 and titles[3] as title_4. The
    // UTF-16 name is printed as UTF-8 in quotes.
    const std::pair<const char*, const char*> wanted[] = {
        {"header", "0x0000006f"}, {"category", "52"},           {"sub_id", "53"},          {"net_key", "0x00001234"},
        {"cell_x", "300"},        {"flags", "0x000000a8"},      {"slot_item_6", "77"},     {"value_87", "-5"},
        {"title_4", "9"},         {"proto", "0x05010001"},      {"base_class", "0x00008002"},
        {"statue_rank", "2"},     {"name", "\"\xc3\x84ri\""},   {"second_text", "\"G\""},  {"name_length", "3"},
    };
    for (const auto& [name, value] : wanted) EXPECT_EQ(Line(name), value) << name;
    // One line per field, the texts last.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 49);
    EXPECT_EQ(out.substr(out.rfind("name ")), "name \"\xc3\x84ri\"\nsecond_text \"G\"\n");
}

TEST_F(RecordTool, EachKindAndItsShortRecord) {
    QelNpcAppearRecord npc;
    npc.netKey = 5;
    npc.facing = -100;
    QelCharInfoRecord info;
    info.partItems[9] = 4;
    info.name = u"P";
    info.nameLength = 1;
    QelCachedAppearHead head;
    head.netKey = 6;
    head.clearKey = 0xFFFFFFFF;
    struct Case {
        const char* kind;
        std::string bytes;
        size_t fixed;
        const char* field;
        const char* value;
    };
    // The fixed sizes are 29, 152 and 24 bytes. One byte less than each exits 2 with a single
    // error line, yet the fields that fit are still printed and no name line appears.
    const Case cases[] = {
        {"npc", zoneplan::NpcAppearBytes(npc), 29, "facing", "-100"},
        {"info", zoneplan::CharInfoBytes(info), 152, "part_item_10", "4"},
        {"appear-cache", zoneplan::CachedAppearBytes(head), 24, "clear_key", "0xffffffff"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(c.kind, c.bytes), 0) << c.kind << err;
        EXPECT_EQ(Line(c.field), c.value) << c.kind;
        EXPECT_EQ(Run(c.kind, c.bytes.substr(0, c.fixed - 1)), 2) << c.kind;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.kind;
        EXPECT_NE(Line("header"), "(none)") << "the fields that are there come first";
        EXPECT_EQ(Line("name"), "(none)");
    }
}

TEST_F(RecordTool, RecordsCutAtEveryLengthPrintWhatTheyHold) {
    QelPlayerAppearRecord r;
    r.name = std::u16string(39, u'a');
    r.nameLength = 39;
    r.secondText = std::u16string(39, u'b');
    r.secondLength = 39;
    const std::string full = zoneplan::PlayerAppearBytes(r);
    // 103 + 2 × (39 + 39) = 259 bytes.
    ASSERT_EQ(full.size(), 259u);
    size_t lines = 0;
    // Every prefix from 0 to 259 bytes is tried. Below the 103 fixed bytes the status is 2,
    // otherwise 0, and the count of output lines never drops as bytes are added.
    for (size_t n = 0; n <= full.size(); ++n) {
        const int status = Run("player", full.substr(0, n));
        EXPECT_EQ(status, n < 103 ? 2 : 0) << n;
        const size_t now = size_t(std::count(out.begin(), out.end(), '\n'));
        EXPECT_GE(now, lines) << n;
        lines = now;
        if (n >= 103) {
            // At most 39 characters plus the two quotes.
            EXPECT_LE(Line("name").size(), 41u);
        }
    }
    EXPECT_EQ(Line("name"), "\"" + std::string(39, 'a') + "\"");
    EXPECT_EQ(Line("second_text"), "\"" + std::string(39, 'b') + "\"");
}

TEST_F(RecordTool, BadArgumentsAndUnreadableFiles) {
    // Exit 3 for no arguments, an unknown kind or a missing file operand. Exit 1, with a message,
    // for a file that cannot be read.
    EXPECT_EQ(RunArgs({}), 3);
    EXPECT_EQ(RunArgs({"monster", "x"}), 3);
    EXPECT_EQ(RunArgs({"player"}), 3);
    EXPECT_EQ(RunArgs({"player", (folder.Path() / "missing.bin").string()}), 1);
    EXPECT_FALSE(err.empty());
}

}  // namespace
