// itemtool on the demo client folder: what the factory and the manager make of the demo's
// items, the exit codes, and game data cut at every length or with flipped bits.
#include "itemtool/ItemTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "demobuild/DemoBuild.h"
#include "platform/fs/FsTestSupport.h"

namespace itemtooltest {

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
    static Result Run(std::vector<std::string> args) {
        Result r;
        r.status = itemtool::RunItemTool(args, r.out, r.err);
        return r;
    }

    static fstest::TempDir* dir_;
};

fstest::TempDir* ItemTool::dir_ = nullptr;

const std::vector<std::string> kDemoItems = {"0x060b0101",   "0x061e0102", "0x06320103:7", "0x063e0104:8:5",
                                             "0x063e0104:9:2", "0x06640105", "0x06740106",   "0x068c0107",
                                             "0x066f0108",   "0x06710109", "0x0691010a",   "0x0690010b",
                                             "0x0f02010c",   "0x05030001"};

TEST_F(ItemTool, TheDemoItems) {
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
    for (const std::string& line : lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    size_t items = 0;
    for (size_t at = r.out.find("item "); at != std::string::npos; at = r.out.find("\nitem ", at + 1)) ++items;
    EXPECT_EQ(items, kDemoItems.size() - 1);
}

TEST_F(ItemTool, BadCommandLinesAndAFolderWithoutData) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"list"}, {"make"}, {"make", "--client-folder"}, {"make", "--client-folder", "x", "zz"},
          {"make", "--client-folder", "x", "--player", "1,2"}, {"make", "--client-folder", "x", "1:2:3:4"},
          {"make", "--client-folder", "x", "1:2:70000"}, {"make", "--client-folder", "x", "--bogus"}}) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, itemtool::kExitUsage) << (args.empty() ? "" : args.back());
        EXPECT_NE(r.err.find("usage: itemtool make"), std::string::npos);
    }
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
    std::ofstream(gbd, std::ios::binary | std::ios::trunc).write(original.data(), std::streamsize(original.size()));
}

}  // namespace itemtooltest
