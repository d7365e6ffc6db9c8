// zonetool replay on the demo client folder: the crowd script's lines in order, a script
// line that cannot be read, and bad command lines and client folders.
#include "zoneplan/ZoneReplay.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "demobuild/DemoBuild.h"
#include "platform/text/Format.h"
#include "support/ChildProcess.h"
#include "support/TextLines.h"

namespace {

using testsupport::Lines;
using testsupport::TempFolder;

class ReplayTool : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        demobuild::DemoOptions demo;
        demo.movies = false;
        ASSERT_TRUE(demobuild::WriteDemoClient((folder.Path() / "client").string(), error, demo)) << error;
    }
    int Run(std::vector<std::string> args) {
        out.clear();
        err.clear();
        return zoneplan::RunReplay(args, out, err);
    }
    std::string Script(const std::string& text) {
        const std::string path = (folder.Path() / "test.replay").string();
        std::ofstream(path) << text;
        return path;
    }
    std::string Client() const { return (folder.Path() / "client").string(); }
    TempFolder folder{"replay"};
    std::string out, err;
};

TEST_F(ReplayTool, TheCrowdComesIntoViewAndOneLeavesAndReturns) {
    const std::string script = (testsupport::ProgramFolder() / "zonetool-scripts" / "crowd.replay").string();
    ASSERT_EQ(Run({"--client-folder", Client(), script}), 0) << err;
    std::vector<std::string> wanted;
    for (uint32_t key = 1000; key < 1012; ++key) wanted.push_back(plat::FormatA("npc 0x%08x", key));
    for (uint32_t key = 2000; key < 2004; ++key) {
        wanted.push_back(plat::FormatA("cache store 0x%08x 109", key));
        wanted.push_back(plat::FormatA("player 0x%08x shown", key));
    }
    // The totem beside the local player comes as an NPC; the local player's HP and gold.
    for (const char* line : {"npc 0xffff0000", "stat hp 420", "stat maxhp 500", "stat gold 1250"})
        wanted.push_back(line);
    // The first ticks of the started game, once every model is built: the characters farther
    // than the middle level's distance from the camera (which looks at the local player in
    // the ring's middle from the north-east) take it; the ring's three nearest NPCs keep 0.
    for (uint32_t key = 1001; key < 1010; ++key) wanted.push_back(plat::FormatA("lod 0x%08x 1", key));
    for (uint32_t key = 2000; key < 2004; ++key) wanted.push_back(plat::FormatA("lod 0x%08x 1", key));
    wanted.push_back("lod 0xffff0000 1");
    // The one leaving view fades out and goes; its cached appear brings it back as a new
    // character; a key never stored misses.
    for (const char* line : {"fading 0x000007d3", "deleted 0x000007d3", "player 0x000007d3 shown",
                             "cache miss 0x00000bb7", "lod 0x000007d3 1"})
        wanted.push_back(line);
    EXPECT_EQ(Lines(out), wanted);
}

TEST_F(ReplayTool, ABadLineIsReportedAndTheRunGoesOn) {
    const std::string script = Script("0 disappear 5\n10 nonsense\nx tick 1\n20 tick 2 # two frames\n\n# end\n");
    EXPECT_EQ(Run({"--client-folder", Client(), script}), 2);
    EXPECT_EQ(Lines(err), (std::vector<std::string>{"line 1: disappear: needs KEY TYPE", "line 2: nonsense: unknown event",
                                                    "line 3: a line is TIME EVENT ..."}));
}

TEST_F(ReplayTool, PacketsReachTheirReactionsAndBadOnesAreReported) {
    // The local player's MP (52/132: own 70 of 90), a packet that is not what its line says,
    // a line without CAT/SUB and one without hex.
    const std::string mp = "190034842a000000000000000046000000" "5a000000" "46000000";
    const std::string script = Script("0 packet 52/132 " + mp + "\n10 packet 52/131 " + mp + "\n20 packet 52 " + mp +
                                      "\n30 packet 52/132 zz\n");
    EXPECT_EQ(Run({"--client-folder", Client(), script}), 2);
    EXPECT_EQ(Lines(out), (std::vector<std::string>{"stat maxmp 90", "stat mp 70"}));
    EXPECT_EQ(Lines(err), (std::vector<std::string>{"line 2: packet: the packet is not 52/131",
                                                    "line 3: packet: needs CAT/SUB",
                                                    "line 4: packet: needs the packet in hex"}));
}

TEST_F(ReplayTool, BadCommandLines) {
    EXPECT_EQ(Run({}), 3);
    EXPECT_EQ(Run({"--client-folder", Client()}), 3);
    EXPECT_EQ(Run({"--client-folder", Client(), "a", "b"}), 3);
    EXPECT_EQ(Run({"--client-folder", Client(), (folder.Path() / "missing.replay").string()}), 1);
    EXPECT_EQ(Run({"--client-folder", (folder.Path() / "nowhere").string(), Script("")}), 3);
    // A client folder whose players' look is no look.
    std::ofstream((folder.Path() / "client" / "player_look.txt").string()) << "nonsense\n";
    EXPECT_EQ(Run({"--client-folder", Client(), Script("")}), 3);
    EXPECT_NE(err.find("player_look.txt"), std::string::npos) << err;
}

}  // namespace
