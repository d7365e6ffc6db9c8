// The zone plan on the demo client folder: the lines of zones A and B, a proto without a row
// and bad command lines.
#include "zoneplan/ZonePlan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "demobuild/DemoBuild.h"
#include "support/ChildProcess.h"
#include "support/TextLines.h"

namespace {

using testsupport::Lines;
using testsupport::TempFolder;

class ZonePlanTool : public ::testing::Test {
protected:
    // Each test writes the demo client into its own temp folder before it runs.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(demobuild::WriteDemoClient(folder.Path().string(), error)) << error;
    }
    // Runs zoneplan::RunZonePlan in process after clearing out and err, so each check sees only
    // this run.
    int Run(std::vector<std::string> args) {
        out.clear();
        err.clear();
        return zoneplan::RunZonePlan(args, out, err);
    }
    TempFolder folder{"zoneplan"};
    std::string out, err;
};

// Proto 0x03000001 with the map point given by --at as three numbers.
TEST_F(ZonePlanTool, ThePlanOfZoneA) {
    ASSERT_EQ(Run({"--client-folder", folder.Path().string(), "0x03000001", "--at", "100", "0", "100"}), 0) << err;
    const std::vector<std::string> lines = Lines(out);
    const std::vector<std::string> head = {"zone 0x03000001 number=1 indoor=0 raid=0 special=0", "archive zone001.mvd",
                                           "folder QelAniDataMgr vdisk root\\zoneanimation\\"};
    // Two zone lines, seventeen folder lines at indices 2 to 18, and ten tail lines from tree-set
    // to facing.
    ASSERT_EQ(lines.size(), 2u + 17u + 10u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), head);
    EXPECT_EQ(lines[2 + 16], "folder QelBipDataMgr vdisk root\\fxbone\\");
    const std::vector<std::string> tail(lines.begin() + 19, lines.end());
    const std::vector<std::string> expected = {
        "tree-set zone001",
        "tree-archive Tree_zone001.mvd present",
        "tree-folder vdisk root\\zone001\\TreeModels",
        "cube zone001_cube.dds",
        "masks zone001.msk zone001.esd zone001.tmk zone001.gmk",
        "zonefolder Zone0001\\",
        "mark 1 11 0x10000011 \"\xEB\xA7\x88\xEC\x9D\x84\"",
        "mark 2 12 0x00000211 \"\xEC\x88\xB2\"",
        "mark 3 13 0x00000011 \"\xEB\x8B\xA4\xEB\xA6\xAC\"",
        // With the terrain's extent (1024) the map point is world (100, 1024); the nearest
        // warp point of zone A is (120, 300), and the facing looks away from it.
        "facing -0.0292273 0.999573",
    };
    EXPECT_EQ(tail, expected);
}

TEST_F(ZonePlanTool, ZoneBHasNoTreeSetArchive) {
    // The decimal id 50331650 equals 0x03000002 and is printed in hex. Without --at, no facing
    // line is printed.
    ASSERT_EQ(Run({"--client-folder", folder.Path().string(), "50331650"}), 0) << err;
    const std::vector<std::string> lines = Lines(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "zone 0x03000002 number=2 indoor=0 raid=0 special=0");
    EXPECT_NE(out.find("tree-archive Tree_zone101.mvd absent\n"), std::string::npos);
    EXPECT_EQ(out.find("facing"), std::string::npos);
}

TEST_F(ZonePlanTool, TheZoneToolProgramRunsIt) {
    ASSERT_EQ(Run({"--client-folder", folder.Path().string(), "0x03000001", "--at", "100", "0", "100"}), 0) << err;
    const std::string direct = out;
    testsupport::ChildProcess child;
    testsupport::ChildProcess::Options o;
    o.outFile = folder.Path() / "out.txt";
    o.errFile = folder.Path() / "err.txt";
    const std::string program = (testsupport::ProgramFolder() / "zonetool").string();
    // The zonetool program in the tests' folder, run with plan, must print exactly what the
    // in-process run printed.
    ASSERT_TRUE(child.Start({program, "plan", "--client-folder", folder.Path().string(), "0x03000001", "--at", "100",
                             "0", "100"},
                            o));
    auto r = child.Wait(60000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, direct);
    testsupport::ChildProcess missing;
    // A proto with no row exits 2 through the program as well, with the same single error line.
    ASSERT_TRUE(missing.Start({program, "plan", "--client-folder", folder.Path().string(), "0x03000063"}, o));
    r = missing.Wait(60000);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "error ZoneProto 0x03000063\n");
}

TEST_F(ZonePlanTool, ErrorsAndBadCommandLines) {
    // A proto with no row exits 2 with one error line and prints nothing on out.
    EXPECT_EQ(Run({"--client-folder", folder.Path().string(), "0x03000063"}), 2);
    EXPECT_EQ(err, "error ZoneProto 0x03000063\n");
    EXPECT_TRUE(out.empty());
    // A folder without the demo client also exits 2, and the error names saldorine.gbd.
    EXPECT_EQ(Run({"--client-folder", (folder.Path() / "none").string(), "1"}), 2);
    EXPECT_NE(err.find("saldorine.gbd"), std::string::npos);
    // Each of these exits 3 with usage on err: no arguments, no folder, no proto, a non-numeric
    // proto, --at with only two numbers, and an extra operand.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"0x03000001"},
        {"--client-folder", folder.Path().string()},
        {"--client-folder", folder.Path().string(), "zone"},
        {"--client-folder", folder.Path().string(), "1", "--at", "1", "2"},
        {"--client-folder", folder.Path().string(), "1", "2"},
    };
    for (const auto& args : bad) {
        EXPECT_EQ(Run(args), 3) << args.size();
        EXPECT_NE(err.find("usage: zonetool plan"), std::string::npos);
    }
    // Help exits 0 and prints the usage on out instead.
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(out.find("usage: zonetool plan"), std::string::npos);
}

}  // namespace
