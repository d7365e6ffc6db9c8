// itemtool on the demo client folder: what the factory and the manager make of the demo's
// items, the exit codes, and game data cut at every length or with flipped bits.
#include "itemtool/ItemTool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <random>

#include "common/gamedata/SfBDClass.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "demobuild/DemoBuild.h"
#include "gbdtool/GbdWriter.h"
#include "platform/fs/FsTestSupport.h"

namespace itemtooltest {

// One demo client, written without movies, is shared by every test in the suite. dir_ is created
// in SetUpTestSuite and deleted in TearDownTestSuite, so a test that overwrites the client's game
// data must put the original bytes back.
class ItemTool : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new fstest::TempDir;
        demobuild::DemoOptions options;
        options.movies = false;
        std::string error;
        ASSERT_TRUE(demobuild::WriteDemoClient(Client(), error, options)) << error;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Client() { return dir_->NativeString("client"); }
    struct Result {
        int status;
        std::string out, err;
    };
    // Passes the arguments to RunItemTool and keeps its status and both streams for the checks.
    static Result Run(std::vector<std::string> args) {
        Result r;
        r.status = itemtool::RunItemTool(args, r.out, r.err);
        return r;
    }

    static fstest::TempDir* dir_;
};

fstest::TempDir* ItemTool::dir_ = nullptr;

// Fourteen proto ids in hex, some with ":"-separated extra fields. Per the expected lines,
// "0x063e0104:9:2" is listed with key=9 and amount=2. The last id, in group 0x05, is the one the
// tool refuses.
const std::vector<std::string> kDemoItems = {"0x060b0101",   "0x061e0102", "0x06320103:7", "0x063e0104:8:5",
                                             "0x063e0104:9:2", "0x06640105", "0x06740106",   "0x068c0107",
                                             "0x066f0108",   "0x06710109", "0x0691010a",   "0x0690010b",
                                             "0x0f02010c",   "0x05030001"};

TEST_F(ItemTool, TheDemoItems) {
    // The player takes three comma-separated numbers; a two-number player is a usage error below.
    std::vector<std::string> args = {"make", "--client-folder", Client(), "--player", "20,1,300"};
    args.insert(args.end(), kDemoItems.begin(), kDemoItems.end());
    const Result r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string lines[] = {
        "item 0x060b0101 key=1 class=QelItemWeaponMain itemclass=0 equipmentkind=1 name=\"Training Sword\" level=1 "
        "sellable=1 tradeable=1 repairable=1 setitem=1 premiumattr=0 slotsound=11 amount=1\n",
        "item 0x063e0104 key=9 class=QelItemPotion itemclass=1 equipmentkind=0 name=\"Red Potion\" level=1 sellable=1 "
        "tradeable=1 repairable=1 setitem=0 premiumattr=0 slotsound=41 amount=2\n",
        "refused 0x05030001\n",
        "group 0x063e0104 icon=QelItemTypeIcon kind=1 items=2 coolgroup=1 cooltime=1500 usable=1 conditions=111111111\n",
        "group 0x060b0101 icon=QelItemEquipIcon kind=0 items=1 coolgroup=65535 cooltime=0 usable=1 "
        "conditions=111111111\n",
    };
    // Each expected line only has to appear somewhere in the output, so their order is not
    // checked.
    for (const std::string& line : lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    size_t items = 0;
    // The first search finds the first "item " anywhere, and later searches only match at a line
    // start. 13 items are expected: the 14 ids less the refused one.
    for (size_t at = r.out.find("item "); at != std::string::npos; at = r.out.find("\nitem ", at + 1)) ++items;
    EXPECT_EQ(items, kDemoItems.size() - 1);
}

TEST_F(ItemTool, BadCommandLinesAndAFolderWithoutData) {
    // Each of these must exit with kExitUsage and print the usage text. They cover no command, an
    // unknown command, make without a folder or its value, an argument that is not a proto, a
    // two-number player, four ":" fields, a third field of 70000, and an unknown option.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"list"}, {"make"}, {"make", "--client-folder"}, {"make", "--client-folder", "x", "zz"},
          {"make", "--client-folder", "x", "--player", "1,2"}, {"make", "--client-folder", "x", "1:2:3:4"},
          {"make", "--client-folder", "x", "1:2:70000"}, {"make", "--client-folder", "x", "--bogus"}}) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, itemtool::kExitUsage) << (args.empty() ? "" : args.back());
        EXPECT_NE(r.err.find("usage: itemtool make"), std::string::npos);
    }
    // A folder with no game data exits kExitUnreadable, leaves the output empty and prefixes its
    // message with "itemtool: ".
    const Result r = Run({"make", "--client-folder", dir_->NativeString("nothing"), "0x060b0101"});
    EXPECT_EQ(r.status, itemtool::kExitUnreadable);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("itemtool: "), std::string::npos);
}

TEST_F(ItemTool, HostileGameDataIsRefusedOrListed) {
    const std::string gbd = Client() + "/Data/saldorine.gbd";
    std::ifstream in(gbd, std::ios::binary);
    const std::vector<char> original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    ASSERT_FALSE(original.empty());
    std::mt19937 random(88);
    std::vector<std::string> args = {"make", "--client-folder", Client(), "--player", "20,1,300"};
    args.insert(args.end(), kDemoItems.begin(), kDemoItems.end());
    // Seed 88 makes the 24 damaged files the same on every run. Even rounds cut the file to a
    // random length below its full size, and odd rounds flip eight single bits. Every run must
    // either list or report unreadable data.
    for (int round = 0; round < 24; ++round) {
        std::vector<char> bytes = original;
        if (round % 2 == 0)
            bytes.resize(random() % bytes.size());
        else
            for (int flip = 0; flip < 8; ++flip) bytes[random() % bytes.size()] ^= char(1 << (random() % 8));
        std::ofstream(gbd, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
        const Result r = Run(args);
        EXPECT_TRUE(r.status == itemtool::kExitListed || r.status == itemtool::kExitUnreadable) << round;
    }
    // Puts the demo's game data back for the tests that follow.
    std::ofstream(gbd, std::ios::binary | std::ios::trunc).write(original.data(), std::streamsize(original.size()));
}

// Game data of seeded hostile item rows (every field noise, names filling their field without
// a zero, levels, cool-down groups and function values at their ends, flag words with every
// bit, class and alliance lists naming missing rows), one of each demo item's table, and a
// player row: every argument is listed or refused, and nothing reads out of bounds or leaks.
TEST_F(ItemTool, HostileItemRowsAreListed) {
    const std::string gbd = Client() + "/Data/saldorine.gbd";
    std::ifstream in(gbd, std::ios::binary);
    const std::vector<char> original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The demo's game data comes back for the other tests, whatever happens here.
    struct Restore {
        const std::string& path;
        const std::vector<char>& bytes;
        // The destructor runs however the function is left, including the early return of a failed
        // ASSERT_EQ below.
        ~Restore() { std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size())); }
    } restore{gbd, original};
    std::vector<std::string> args = {"make", "--client-folder", Client(), "--player", "20,1,300"};
    args.insert(args.end(), kDemoItems.begin(), kDemoItems.end());
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::map<uint16_t, std::vector<std::vector<uint8_t>>> rows;
        GbdFile file;
        for (const std::string& arg : kDemoItems) {
            // The first ten characters are "0x" and eight hex digits. The high half is the table
            // and the low half the row key, so 0x063e0104 gives table 0x063e and key 0x0104.
            const uint32_t proto = uint32_t(std::stoul(arg.substr(0, 10), nullptr, 16));
            const uint16_t table = uint16_t(proto >> 16), key = uint16_t(proto);
            const SfBDTypeEntry* type = SfBDFindType(SfBDTypeTable(), table);
            if (!type) continue;
            std::vector<uint8_t> row = GbdPackedRow(*type->cls, key);
            // The noise seed seed * 131 + table differs per table within one seed. The key is
            // written back at offset 0 afterwards, so the row still answers to its proto.
            GbdFillFields(*type->cls, row, seed * 131 + table);
            GbdPut(row, 0, key);
            if (table >> 8 == 0x06) {
                // Odd seeds fill the name field with 'x' to its end, with no terminating zero.
                if (seed % 2) std::memset(row.data() + sfitem::kNameKey, 'x', sfitem::kNameKeySize);
                // Seeds 1, 2, 4 and 5 give minimum level 0xFF and maximum 0; seeds 3 and 6 give
                // the reverse.
                row[sfitem::kMinLevel] = seed % 3 ? 0xFF : 0;
                row[sfitem::kMaxLevel] = seed % 3 ? 0 : 0xFF;
                GbdPut(row, sfitem::kFlags, seed % 2 ? 0xFFFFFFFFu : 0u);
                // The cool-down and function fields are written only when the row reaches four
                // bytes past kFunctionAmount.
                if (row.size() >= sfitem::kFunctionAmount + 4) {
                    GbdPut(row, sfitem::kCoolGroup, uint16_t(0xFFFF));
                    GbdPut(row, sfitem::kCoolTime, 0xFFFFFFFFu);
                    GbdPut(row, sfitem::kFunctionType, uint16_t(seed % 2 ? 35 : 0xFFFF));
                }
                // The class and alliance links point at keys 900 + seed and 901 + seed, which no
                // section holds.
                file.links.push_back({table, key, uint16_t(900 + seed), uint8_t(sfitem::kClassLink)});
                file.links.push_back({table, key, uint16_t(901 + seed), uint8_t(sfitem::kAllianceLink)});
            }
            // 0x063e0104 appears twice in kDemoItems, so its table gets two rows with the same
            // key.
            rows[table].push_back(row);
        }
        rows[0x0501].push_back(GbdPackedRow(*SfBDFindType(SfBDTypeTable(), 0x0501)->cls, 1));
        // Every table in the type table gets a section, left empty where no row was built.
        for (const SfBDTypeEntry& e : SfBDTypeTable()) {
            GbdSection section;
            section.tableId = uint16_t(e.tableId);
            for (auto& row : rows[section.tableId]) section.rows.push_back({row, {}});
            file.sections.push_back(std::move(section));
        }
        const std::vector<uint8_t> image = WriteGbdImage(file);
        std::ofstream(gbd, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        const Result r = Run(args);
        ASSERT_EQ(r.status, itemtool::kExitListed) << r.err;
        size_t made = 0, refused = 0;
        // Counts lines that begin with "item " or "refused ". The loop looks just past each
        // newline, and the two lines after it check the very first line.
        for (size_t at = 0; (at = r.out.find('\n', at)) != std::string::npos; ++at) {
            const std::string_view next = std::string_view(r.out).substr(at + 1);
            made += next.rfind("item ", 0) == 0;
            refused += next.rfind("refused ", 0) == 0;
        }
        made += r.out.rfind("item ", 0) == 0;
        refused += r.out.rfind("refused ", 0) == 0;
        // Each of the 14 arguments must give exactly one of the two lines.
        EXPECT_EQ(made + refused, kDemoItems.size()) << r.out;
        EXPECT_EQ(refused, 1u) << "the group-0x05 proto";
    }
}

}  // namespace itemtooltest
