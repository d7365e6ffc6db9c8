// skilltool on the demo client folder: every form against its golden, the exit codes, and
// game data cut at every length or with flipped bits.
#include "skilltool/SkillTool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "common/gamedata/SfBaseCtrl.h"
#include "demobuild/DemoBuild.h"
#include "gbdtool/GbdDump.h"
#include "gbdtool/GbdWriter.h"
#include "platform/fs/FsTestSupport.h"
#include "skilltool/SkillFixtures.h"

namespace skilltooltest {

// Fixture shared by every skilltool test; the demo client folder is written once per suite, not
// once per test.
class SkillTool : public ::testing::Test {
protected:
    // Builds one temporary folder holding a demo client without movies, under "client"; a failed
    // write stops the setup with the tool's error message.
    static void SetUpTestSuite() {
        dir_ = new fstest::TempDir;
        demobuild::DemoOptions options;
        options.movies = false;
        std::string error;
        ASSERT_TRUE(demobuild::WriteDemoClient(Client(), error, options)) << error;
    }
    // Deletes the folder and nulls the pointer, so Client() cannot be called on a freed folder
    // after the suite ends.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Only valid between SetUpTestSuite and TearDownTestSuite, because it reads dir_.
    static std::string Client() { return dir_->NativeString("client"); }
    struct Result {
        int status;
        std::string out, err;
    };
    // Calls the tool in-process, keeping its exit status and everything it wrote to its output and
    // error strings for the test to compare.
    static Result Run(std::vector<std::string> args) {
        Result r;
        r.status = skilltool::RunSkillTool(args, r.out, r.err);
        return r;
    }
    // Puts the client folder and "ENG" right after the command word, then appends the options. For
    // example, Args({"tooltip", "0x070a0001", "0"}, {"--header"}) gives {"tooltip", client, "ENG",
    // "0x070a0001", "0", "--header"}. form must not be empty, because the insert position is
    // begin() + 1.
    static std::vector<std::string> Args(std::initializer_list<std::string> form,
                                         std::initializer_list<std::string> rest) {
        std::vector<std::string> args = form;
        args.insert(args.begin() + 1, {Client(), "ENG"});
        args.insert(args.end(), rest);
        return args;
    }

    static fstest::TempDir* dir_;
};

fstest::TempDir* SkillTool::dir_ = nullptr;

// Passed as-is after --player in every run that needs a character.
const std::string kPlayer = "0x05010001:12:100";
// Two option pairs, each "--do" followed by its argument, so they are spliced in by index; [0] and
// [1] add the first skill alone.
const std::string kLearnt[] = {"--do", "add:1:0x070a0001:1:0:0", "--do", "add:2:0x0768000b:1:0:0"};

// Compares the whole tooltip for the first skill with the player, weapon, both learnt skills and
// cool rate set; --header adds the leading field before the title.
TEST_F(SkillTool, TooltipOfThePhysicalSkill) {
    const Result r =
        Run(Args({"tooltip", "0x070a0001", "0"}, {"--player", kPlayer, "--weapon", "1", kLearnt[0], kLearnt[1],
                                                  kLearnt[2], kLearnt[3], "--cool-rate", "1000", "--header"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "4;`L@N0;[IDS_TOOLTIP_ACTIVE_SKILL_TITLE|Heavy Strike|1];[IDS_TOOLTIP_ACTIVE_SKILL| "
        "[IDS_WEAPON_ONEHAND_SWORD], [IDS_WEAPON_DAGGER]|25@N|1.5sec|8.1sec ([IDS_TOOLTIP_SKILLCOOL_REDUCERATE2]: "
        "10.0 %)|[IDS_ENEMY]|5.0m|[IDS_NONE]|@N[IDS_TOOLTIP_PAP] - @T[IDS_TOOLTIP_INC_WEAPON_DAMAGE|125.0] + 20 \n"
        "@NPoison - @T[IDS_TOOLTIP_STATUS_ACTIVATE_PROB|80.0][IDS_TOOLTIP_STATUS_DOT_DAMAGE|2|"
        "[IDS_TOOLTIP_INC_WEAPON_DAMAGE|5.0] + |40|[IDS_TOOLTIP_STATUS_DOTTYPE_4]|(6.0sec)]\n];"
        "`L@N[IDS_TOOLTIP_SKILL_DESC]: \n@NA basic attack.\n@G([IDS_NEXT_LEARNSKILL_INFO_01]:10);\n");
}

// Covers three forms in one test: a status's text, the data trace of a passive skill, and the
// packets sent when using a skill.
TEST_F(SkillTool, StatusDataAndUse) {
    Result r = Run(Args({"status", "0x14110002"}, {}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "@NBlessing - @T@N[IDS_TOOLTIP_POW] @T15.0 [IDS_TOOLTIP_INC] (1min )\n"
              "@N[IDS_TOOLTIP_PAP] @T2.5% [IDS_TOOLTIP_INC] (1min )\n\n\n");

    // The data form echoes each --do before the chat lines it causes, so relevel shows the old
    // level's effects taken off before the new level's effects are added; the record and element
    // lines then show the passive's final state, and --sum echoes its own arguments.
    r = Run(Args({"data"}, {"--player", kPlayer, "--stats", "0,300,0,0,0", "--do", "add:3:0x0767000d:1:0:0", "--do",
                            "relevel:0x0767000d:2:0", "--sum", "skill:0x070a0001:71:40"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "do add:3:0x0767000d:1:0:0\n"
              "chat 13 \"힘 500 증가 \"\n"
              "chat 13 \"힘 29 증가 \"\n"
              "do relevel:0x0767000d:2:0\n"
              "chat 13 \"힘 500 감소 \"\n"
              "chat 13 \"힘 29 감소 \"\n"
              "chat 13 \"체력 5 증가 \"\n"
              "chat 13 \"힘 600 증가 \"\n"
              "chat 13 \"힘 59 증가 \"\n"
              "record 0 passive 0x0767000d key=0x00000003 level=2 bonus=0 max=3 effective=2 active=0 halidom=0 new=1 "
              "slot=1 aura=0 name=\"Vigour\"\n"
              "passive kind=PASSIVE_PC\n"
              "element type=4 value=5 rate=0 enabled=1 shown=5\n"
              "element type=6 value=600 rate=0 enabled=1 shown=600\n"
              "element type=7 value=20 rate=1 enabled=1 shown=59\n"
              "sum skill 0x070a0001 71 40 0\n");

    // Only the first skill is learnt here (kLearnt[0] and [1]), and the output lists the autorun,
    // request, send, turn and pending steps in that order.
    r = Run(Args({"use", "0x070a0001"}, {"--player", kPlayer, kLearnt[0], kLearnt[1], "--me", "0,0,0,3", "--target",
                                         "0x9000,10,0,0,4", "--autorun"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "autorun off\n"
              "lastrequest 100000\n"
              "send 58/21 19 13003a1501000a0700ffffffff000000000000\n"
              "turn 10 0\n"
              "pending 0x070a0001 0x00009000\n");
    // Only the output is compared here; the status is not checked.
    r = Run(Args({"use", "0x070a0004"}, {"--player", kPlayer, "--do", "add:4:0x070a0004:1:0:0", "--marker"}));
    EXPECT_EQ(r.out, "ground proto=0x070a0004 radius=60 flag31=1 flag21=1\nmarker\n");
}

// Exit codes: 0 for help, 2 when the game data cannot be read, 1 for an id that is not in the
// data, and 3 for bad usage, with the usage text on the error stream.
TEST_F(SkillTool, ExitCodes) {
    Result r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, skilltool::kSkillToolUsage);
    // A folder with no client in it; the error must name the cbd.mvd file it could not read.
    r = Run({"tooltip", dir_->NativeString("nowhere"), "ENG", "0x070a0001", "0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cbd.mvd"), std::string::npos) << r.err;
    EXPECT_EQ(Run(Args({"tooltip", "0x070a0077", "0"}, {})).status, 1);
    EXPECT_EQ(Run(Args({"status", "0x14100077"}, {})).status, 1);
    EXPECT_EQ(Run(Args({"use", "0x070a0077"}, {})).status, 1);
    // Each entry must give 3: no arguments, a command with no operands, an unknown option, a level
    // argument of 0x10000, --header on status, a short --do, a level of 300, an add given without
    // --player, a bad --moving value, a short --sum, and the unknown language "XYZ".
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"tooltip"},
        Args({"tooltip", "0x070a0001", "0"}, {"--frobnicate"}),
        Args({"tooltip", "0x070a0001", "0x10000"}, {}),
        Args({"status", "0x14100001"}, {"--header"}),
        Args({"data"}, {"--do", "add:1:2"}),
        Args({"data"}, {"--do", "add:1:0x070a0001:300:0:0", "--player", kPlayer}),
        Args({"data"}, {"--do", "add:1:0x070a0001:1:0:0"}),
        Args({"use", "0x070a0001"}, {"--moving", "sideways"}),
        Args({"data"}, {"--sum", "skill:1:2"}),
        {"tooltip", Client(), "XYZ", "0x070a0001", "0"},
    };
    for (const auto& args : bad) {
        r = Run(args);
        // Labels a failure with the last argument, and guards the empty case, because back() on an
        // empty vector is undefined.
        EXPECT_EQ(r.status, 3) << (args.empty() ? "" : args.back());
        EXPECT_NE(r.err.find("usage: skilltool"), std::string::npos);
    }
}

// A game-data file cut at every length and with flipped bits: a clear failure (2) or a
// printed result, never a crash.
TEST_F(SkillTool, DamagedGameData) {
    // A small fixture holding one row and one skill; its bytes stand in for the client's game-data
    // file below.
    skillfix::GameData small;
    small.Row(0x0501, 1);
    small.Skill(0x070a, 1, "Strike", 3);
    const std::vector<uint8_t> image = small.Image();
    // A private client, so damaging its game-data file leaves the suite's shared client untouched.
    fstest::TempDir own;
    demobuild::DemoOptions options;
    options.movies = false;
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(own.NativeString("client"), error, options)) << error;
    const std::string path = own.NativeString("client") + "/Data/saldorine.gbd";
    // Truncates the file on each call, so a shorter image never leaves the old tail behind.
    auto write = [&](const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    const std::vector<std::string> args = {"tooltip", own.NativeString("client"), "ENG", "0x070a0001", "0"};
    // Tries every prefix from empty up to one byte short of the full image; the full image itself
    // is not written here.
    for (size_t length = 0; length < image.size(); ++length) {
        write(std::vector<uint8_t>(image.begin(), image.begin() + std::ptrdiff_t(length)));
        const int status = Run(args).status;
        // 3, the usage code, would mean the arguments were misread, and a crash ends the test run,
        // so only 0, 1 and 2 pass.
        ASSERT_TRUE(status == 2 || status == 0 || status == 1) << length;
    }
    // A fixed seed makes the 200 rounds the same on every run, so a failing round number can be
    // replayed.
    std::mt19937 random(84);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> flipped = image;
        // Flips one bit at each of four random positions; two flips may hit the same bit and
        // cancel out.
        for (int i = 0; i < 4; ++i) flipped[random() % flipped.size()] ^= uint8_t(1u << (random() % 8));
        write(flipped);
        const int status = Run(args).status;
        ASSERT_TRUE(status == 2 || status == 0 || status == 1) << round;
    }
}

}  // namespace skilltooltest

namespace skilltooltest {

// The demo's skill and status rows load through the typed descriptions and export byte for
// byte, and the dump lists their per-level arrays.
TEST_F(SkillTool, DemoRowsRoundTripAndDumpTheirArrays) {
    // Loads the shared client's game data; the FindRowByProto lookups below read from this load
    // until DestroyCurrent releases it.
    SfBaseCtrl* store = SfBaseCtrl::LoadFile(dir_->Game(u"client\\Data\\saldorine.gbd").c_str());
    ASSERT_NE(store, nullptr);
    const skillfix::GameData demo = skillfix::DemoSkillData();
    size_t rows = 0;
    for (const auto& [table, byKey] : demo.Rows()) {
        for (const auto& [key, bytes] : byKey) {
            // A row's proto is its table in the high 16 bits and its key in the low 16, so table
            // 0x070a with key 1 gives 0x070a0001.
            const SfBDRow* row = SfBaseCtrl::FindRowByProto(uint32_t(table) << 16 | key);
            ASSERT_NE(row, nullptr) << std::hex << table << " " << key;
            // The demo character's row is the zone's (its name, sight and action time).
            if ((uint32_t(table) << 16 | key) == skillfix::demo::kPlayer) continue;
            // The exported bytes must equal the fixture's bytes for the row exactly, so a field
            // lost while loading shows up here.
            EXPECT_EQ(GbdExportRow(*row), bytes) << std::hex << table << " " << key;
            ++rows;
        }
    }
    // Guards against an empty fixture passing the loop with no rows compared; the skipped player
    // row is not counted.
    EXPECT_GT(rows, 20u);
    const std::string physical = GbdDescribeRow(*SfBaseCtrl::FindRowByProto(skillfix::demo::kPhysical));
    // The row's dump must list these values at these byte offsets, so the per-level arrays are
    // read from the right places.
    EXPECT_NE(physical.find(" u32@600=30,35,40,0,"), std::string::npos) << physical;
    EXPECT_NE(physical.find(" u16@1120=40,45,50,0,"), std::string::npos) << physical;
    const std::string vigour = GbdDescribeRow(*SfBaseCtrl::FindRowByProto(skillfix::demo::kPassivePc));
    EXPECT_NE(vigour.find(" u32@508="), std::string::npos) << vigour;
    // Releases the loaded store; it is not reached if one of the ASSERTs above stops the test
    // first.
    SfBaseCtrl::DestroyCurrent();
}

}  // namespace skilltooltest
