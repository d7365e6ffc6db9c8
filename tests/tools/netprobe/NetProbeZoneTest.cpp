// The road into the game zone and through a zone move, end to end over loopback: the
// scripted zone server against netprobe on a client folder demobuild writes, with the real
// zone as flow 4. The probe's lines, the game log's lines and the exit codes, for the road
// and its variants; where each move leaves the local player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "demobuild/DemoBuild.h"
#include "support/GlScreenshot.h"
#include "tools/netprobe/NetProbeTestSupport.h"
#include "support/ChildProcess.h"
#include "testserver/TestServerRun.h"
#include "zonetool/ZoneTool.h"

namespace {

using testsupport::ProgramFolder;
using testsupport::TempFolder;

using netprobetest::ProbeRun;
using testsupport::ReadFileText;

// The game log's lines (UTF-16LE) as UTF-8, for the ASCII lines the road checks.
std::vector<std::string> GameLog(const std::filesystem::path& folder) {
    const std::string bytes = ReadFileText(folder / "Data" / "QelGame.log");
    std::string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned unit = uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8;
        text += unit < 0x80 ? char(unit) : '?';
    }
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether each of `wanted` is part of a line, in this order.
bool LogInOrder(const std::vector<std::string>& log, const std::vector<std::string>& wanted, std::string* missing) {
    size_t at = 0;
    for (const std::string& l : log)
        if (at < wanted.size() && l.find(wanted[at]) != std::string::npos) ++at;
    if (at < wanted.size()) *missing = wanted[at];
    return at == wanted.size();
}

class NetProbeZone : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(demobuild::WriteDemoClient(client.Path().string(), error)) << error;
        script = ReadFileText(ProgramFolder() / "testserver-scripts" / "zone-move.script");
        ASSERT_FALSE(script.empty());
    }
    // The road's script with `from` replaced by `to` (the whole script when `from` is empty);
    // with `cut`, everything from `from` on is replaced.
    std::unique_ptr<TestServerRun> Serve(const std::string& from = {}, const std::string& to = {}, bool cut = false) {
        std::string text = script;
        if (!from.empty()) {
            const size_t at = text.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos) text.replace(at, cut ? std::string::npos : from.size(), to);
        }
        std::unique_ptr<TestServerRun> run;
        std::string error;
        TestServerOptions options;
        options.stepTimeoutMs = 60000;
        EXPECT_TRUE(TestServerRun::Parse(text, &run, &error, options)) << error;
        if (run) {
            EXPECT_TRUE(run->Start());
        }
        return run;
    }
    // The script's 51/24 line.
    std::string BaseDataLine() const {
        const size_t at = script.find("send 51 24 ");
        return script.substr(at, script.find('\n', at) - at + 1);
    }
    ProbeRun Probe(TestServerRun& run, const std::string& until, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--server",
                                         "127.0.0.1:" + std::to_string(run.Find("login")->Port()),
                                         "--account",
                                         "user",
                                         "--password",
                                         "secret",
                                         "--cipher",
                                         "xor",
                                         "--client-folder",
                                         client.Path().string(),
                                         "--until",
                                         until,
                                         "--wait-ms",
                                         "60000"};
        args.insert(args.end(), extra.begin(), extra.end());
        return netprobetest::RunProbe(args, 180000, {{"GALLIUM_DRIVER", "llvmpipe"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}});
    }

    TempFolder client{"netprobe-client"};
    std::string script;
};

TEST_F(NetProbeZone, TheRoadIntoTheZoneAndThroughAMove) {
    std::unique_ptr<TestServerRun> run = Serve();
    ASSERT_TRUE(run);
    const ProbeRun probe = Probe(*run, "moved");
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_TRUE(run->Wait(10000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
    ASSERT_FALSE(probe.lines.empty());
    EXPECT_EQ(probe.lines.back(), "result ok moved");
    EXPECT_TRUE(probe.InOrder({
        "lobby GotoSelectChar",
        "send 51/31 136 id=1001 password=0",
        "recv 51/32 13 success=1 value=1001 key=0x0000002a",
        "lobby OnGameStartAccepted 1001",
        "send 51/21 4",
        "recv 51/23 5 authority=0",
        "flow 4",
        "move proto=0x03000001 x=100 y=0 z=100 channel=0 admin=0",
        "progress 0 1",
        "loading 0",
        "loading 5",
        "progress 10 1",
        "loading 5",
        "mount zone001.mvd",
        "progress 35 1",
        "mount Tree_zone001.mvd",
        "loading 20",
        "progress 70 0.5",
        // The terrain reads its zone file from "Ezo.mvd" and the zone information from
        // "ZoneEnv.mvd"; its progress pulses the loading screen meanwhile.
        "mount Ezo.mvd",
        "unmount Ezo.mvd",
        "mount ZoneEnv.mvd",
        "loading 80",
        "loading 85",
        "progress 80 1",
        "progress 85 1",
        "loading 87",
        "loading 90",
        "progress 90 1",
        "notice 1",
        "notice 3",
        "progress 95 1",
        "loading 91",
        "loading 92",
        "fade 2 1000",
        "loading 95",
        "progress 100 1",
        "loading 96",
        "loading 100",
        "zone loaded proto=0x03000001",
        "zone ready",
    })) << probe.err;
    EXPECT_TRUE(probe.InOrder({
        "zone loaded proto=0x03000001",
        "zone ready",
        "send 51/3 4",
        "fade 1 1000",
        "recv 51/35 4",
        "zone started",
        "send 51/3 4",
        "recv 63/2 16 proto=0x03000002 x=190 y=0 z=182 channel=1 admin=0",
        "move proto=0x03000002 x=190 y=0 z=182 channel=1 admin=0",
        "unmount Tree_zone001.mvd",
        "unmount zone001.mvd",
        "mount zone101.mvd",
        "mount Ezo.mvd",
        "unmount Ezo.mvd",
        "fade 2 1000",
        "zone loaded proto=0x03000002",
        "zone ready",
        "fade 1 1000",
        "zone started",
        "result ok moved",
    }));
    EXPECT_EQ(probe.Count("send 51/25 12 key=0x0000002a time="), 2u);
    EXPECT_EQ(probe.Count("recv 51/26 12 timer="), 2u);
    // Each move leaves the local player at its arrival point, on the ground the zone's
    // terrain gives there (zonetool query on the same folder), turned to a facing.
    struct Arrival {
        const char* loaded;
        const char* zone;
        float x, z;
    };
    const Arrival arrivals[] = {{"zone loaded proto=0x03000001", "zone001", 100.0f, 100.0f},
                                {"zone loaded proto=0x03000002", "zone101", 190.0f, 182.0f}};
    ASSERT_EQ(probe.Count("player x="), 2u) << probe.err;
    for (const Arrival& a : arrivals) {
        const auto loaded = std::find(probe.lines.begin(), probe.lines.end(), a.loaded);
        ASSERT_NE(loaded, probe.lines.end()) << a.loaded;
        const auto player = std::find_if(loaded, probe.lines.end(),
                                         [](const std::string& l) { return l.rfind("player x=", 0) == 0; });
        ASSERT_NE(player, probe.lines.end()) << a.loaded;
        const std::string& line = *player;
        float x = 0.0f, y = 0.0f, z = 0.0f, facing = 0.0f;
        ASSERT_EQ(std::sscanf(line.c_str(), "player x=%f y=%f z=%f facing=%f", &x, &y, &z, &facing), 4) << line;
        EXPECT_EQ(x, a.x) << line;
        EXPECT_EQ(z, a.z) << line;
        EXPECT_TRUE(std::isfinite(facing)) << line;
        std::istringstream commands("height " + std::to_string(a.x) + " " + std::to_string(a.z) + "\n");
        std::string out, err;
        ASSERT_EQ(zonetool::RunZoneTool({"query", (client.Path() / "Data").string(), a.zone}, commands, out, err), 0)
            << err;
        float ground = 0.0f;
        ASSERT_EQ(std::sscanf(out.c_str(), "%f", &ground), 1) << out;
        EXPECT_NEAR(y, ground, 0.01f) << line << " on " << a.zone;
    }
    for (const std::string& l : probe.lines) {
        if (l.rfind("loading ", 0) != 0) continue;
        const int percent = std::atoi(l.c_str() + 8);
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
    }
    std::string missing;
    EXPECT_TRUE(LogInOrder(GameLog(client.Path()),
                           {"[Clt Net] Received DPKUZ_USER_RS_END_PCINFO",
                            "[Clt] Succeded to receive charancter infomation",
                            "**************[QelGame::SetNextGameFlow] new QEL_GAMEZONE**************",
                            "[QelGameZone::MoveZone] After DetachAllBgLoader",
                            "[QelGameZone::MoveZone] Move Zone Start 50331649",
                            "[QelGameZone::_MoveZoneClearOldZone] After ClearEnvSceneNode",
                            "[QelGameZone::_MoveZoneClearOldZone] After ClearServerCtrlObject",
                            "[QelGame::StartLoading] After m_pMyCharacter clear",
                            "****************** First Delete All Rsc Complete ***************",
                            "[QelGame::ShowLoading] ON",
                            "[QelTerrainSceneMgr::SetZone]",
                            "(!)Zone Loaded : ",
                            "[QelGame::ShowLoading] OFF",
                            "[Clt Net] Request Start Game",
                            "[Clt Net] Character Server Sync",
                            "[Clt Net] Received DPKUZ_USER_RS_START_PERMISSION",
                            "[Clt Net] Received DPKUZ_USER_RS_START_GAME",
                            "[Clt Net] Accepted start game",
                            "ReceiveStartGame: done",
                            "DPKUZ_ZONE_RS_MOVEZONE::Move Zone Proto 50331650",
                            "[QelGameZone::MoveZone] Move Zone Start 50331650",
                            "[QelGame::ShowLoading] OFF",
                            "ReceiveStartGame: done"},
                           &missing))
        << missing;
}

TEST_F(NetProbeZone, TheCharacterInformationAgainInTheZoneMovesTheSameZone) {
    std::unique_ptr<TestServerRun> run = Serve("# The move to zone B: proto, x, y, z, channel 1, no admin move.\nsend 63 2 02000003be000000b6000100\n",
                                               "send 51 23 00\n");
    ASSERT_TRUE(run);
    const ProbeRun probe = Probe(*run, "moved");
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_TRUE(run->Wait(10000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
    // The first move from the server's position, the second from where the player stands on
    // the ground after it.
    EXPECT_EQ(probe.Count("move proto=0x03000001 x=100 y=0 z=100 channel=0 admin=0"), 1u);
    EXPECT_EQ(probe.Count("move proto=0x03000001 x=100 y="), 2u);
    EXPECT_TRUE(probe.InOrder({"zone started", "recv 51/23 5 authority=0", "unmount Tree_zone001.mvd",
                               "unmount zone001.mvd", "mount zone001.mvd", "zone loaded proto=0x03000001",
                               "zone ready", "result ok moved"}));
    EXPECT_EQ(probe.Count("flow 4"), 1u) << "no second entry";
    std::string missing;
    EXPECT_TRUE(LogInOrder(GameLog(client.Path()),
                           {"QelGameZone::MoveZone( BYTE eAddminLevel )::Move Zone Proto 50331649n"}, &missing));
}

TEST_F(NetProbeZone, AMoveToAProtoWithoutARowEndsTheRun) {
    std::unique_ptr<TestServerRun> run =
        Serve("send 63 2 02000003be000000b6000100\n", "send 63 2 630000038000000080000100\nread-until-closed\n", true);
    ASSERT_TRUE(run);
    const ProbeRun probe = Probe(*run, "moved");
    EXPECT_EQ(probe.exitCode, 2) << probe.err;
    EXPECT_TRUE(probe.Has("move-failed proto=0x03000063"));
    // Nothing of zone A goes: no archive is unmounted after the failed move.
    const auto failed = std::find(probe.lines.begin(), probe.lines.end(), "move-failed proto=0x03000063");
    EXPECT_EQ(std::count_if(failed, probe.lines.end(), [](const std::string& l) { return l.rfind("unmount ", 0) == 0; }),
              0)
        << "no half move";
    ASSERT_FALSE(probe.lines.empty());
    EXPECT_EQ(probe.lines.back(), "result error zone move failed");
    std::string missing;
    EXPECT_TRUE(LogInOrder(GameLog(client.Path()), {"Invalid ulZoneProto !!"}, &missing));
}

TEST_F(NetProbeZone, BackToTheCharacterListAndInAgain) {
    std::unique_ptr<TestServerRun> run =
        Serve("# The move to zone B: proto, x, y, z, channel 1, no admin move.\nsend 63 2 02000003be000000b6000100\n"
              "# Zone B loaded and faded: the start request again.\nexpect 51 25 2a000000????????\n",
              "send 2 46 -\nexpect 2 47 -\nsend 51 12 -\nsend 51 14 -\nsend 51 32 01e90300002a000000\n"
              "expect 51 21 -\nsend 51 22 -\n" +
                  BaseDataLine() + "send 51 23 00\nexpect 51 25 2a000000????????\n");
    ASSERT_TRUE(run);
    const ProbeRun probe = Probe(*run, "moved");
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_TRUE(run->Wait(10000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
    EXPECT_TRUE(probe.InOrder({"zone started", "zone leave", "zone destroyed", "flow 3", "flow 4",
                               "move proto=0x03000001 x=100 y=0 z=100 channel=0 admin=0",
                               "zone loaded proto=0x03000001", "zone ready", "zone started", "result ok moved"}));
    std::string missing;
    EXPECT_TRUE(LogInOrder(GameLog(client.Path()),
                           {"new QEL_GAMEZONE", "##############[QelGame::ClearGame End!!]##############",
                            "new QEL_GAMEZONE"},
                           &missing))
        << missing;
}

TEST_F(NetProbeZone, CharacterInformationBeforeAnyCharacterWasChosen) {
    std::unique_ptr<TestServerRun> run =
        Serve("send 51 32 01e90300002a000000\nexpect 51 21 -\n", "send 51 22 -\n" + BaseDataLine() +
              "allow 51 3\nsend 51 23 00\nread-until-closed\n", true);
    ASSERT_TRUE(run);
    const ProbeRun probe = Probe(*run, "loaded", {"--stay-ms", "0"});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_TRUE(probe.Has("flow 4"));
    EXPECT_TRUE(probe.Has("zone loaded proto=0x03000001"));
    EXPECT_FALSE(probe.Has("lobby OnGameStartAccepted 1001"));
    ASSERT_FALSE(probe.lines.empty());
    EXPECT_EQ(probe.lines.back(), "result ok loaded");
}

// A mute penalty after the start reaches the real local player: its chat line.
TEST_F(NetProbeZone, APenaltyAfterTheStartMutesTheLocalPlayer) {
    // Key 0x2A, type 0x800, end 2026-12-14 18:30, reason "spam" (4 units).
    const std::string penalty = "2a000000" "0008000000000000" "ea070c000e0012001e000000" "0000000000000000" "0400"
                                "7300700061006d00";
    std::unique_ptr<TestServerRun> run = Serve("expect 52 248 ??\n", "expect 52 248 ??\nsend 51 36 " + penalty + "\n");
    ASSERT_TRUE(run);
    const ProbeRun probe = Probe(*run, "moved");
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_TRUE(probe.InOrder({"zone started", "chat 3 \"IDS_PENALTY_MUTE_MSG\"", "result ok moved"}));
    EXPECT_EQ(probe.Count("chat 3 "), 1u);
}

TEST_F(NetProbeZone, ThePictureOfTheLastFrame) {
    std::unique_ptr<TestServerRun> run = Serve();
    ASSERT_TRUE(run);
    const std::filesystem::path png = client.Path() / "zone.png";
    // The start fades the screen in over 1000 ms of the clock the probe runs on: staying 1500 ms
    // after the move's start puts the last frame after the fade's end on any machine.
    const ProbeRun probe = Probe(*run, "moved", {"--png", png.string(), "--stay-ms", "1500"});
    if (probe.exitCode == 3 && probe.err.find("--png needs OpenGL") != std::string::npos) {
        const char* required = std::getenv("QEL_REQUIRE_GL");
        if (required && *required && std::string(required) != "0") FAIL() << probe.err;
        GTEST_SKIP() << probe.err;
    }
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    const std::string bytes = ReadFileText(png);
    ASSERT_GT(bytes.size(), 24u) << probe.err;
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    // The header's width and height: the main window's client area.
    const auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    EXPECT_GT(be32(16), 0u);
    EXPECT_GT(be32(20), 0u);

    // By regions, not by pixels: a 4 x 4 grid, a region drawn when most of its pixels are not
    // the clear colour (black). The game camera orbits the player at its start values (level,
    // 200 units away, its eye raised by the target offset) with the eye over zone B, so the
    // ground fills the lower half of the view. A frame left at the clear colour is a failure,
    // and so is a ground washed out white: the frame goes through the HDR chain, whose tone
    // map keeps the lit ground below white (a region is washed out when most of its pixels
    // have every channel at 250 or more), even where the frame's upper part is left black.
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> rgb = gltest::ReadPngRgb(png.string(), &width, &height);
    ASSERT_FALSE(rgb.empty());
    constexpr uint32_t kGrid = 4;
    bool drawn[kGrid][kGrid] = {};
    bool white[kGrid][kGrid] = {};
    for (uint32_t gy = 0; gy < kGrid; ++gy)
        for (uint32_t gx = 0; gx < kGrid; ++gx) {
            size_t lit = 0, saturated = 0, all = 0;
            for (uint32_t y = gy * height / kGrid; y < (gy + 1) * height / kGrid; ++y)
                for (uint32_t x = gx * width / kGrid; x < (gx + 1) * width / kGrid; ++x) {
                    const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
                    lit += (p[0] | p[1] | p[2]) != 0;
                    saturated += std::min({p[0], p[1], p[2]}) >= 250;
                    ++all;
                }
            drawn[gy][gx] = lit * 2 > all;
            white[gy][gx] = saturated * 2 > all;
        }
    for (uint32_t gy = kGrid / 2; gy < kGrid; ++gy)
        for (uint32_t gx = 0; gx < kGrid; ++gx) {
            EXPECT_TRUE(drawn[gy][gx]) << "region " << gx << "," << gy;
            EXPECT_FALSE(white[gy][gx]) << "region " << gx << "," << gy << " is washed out white";
        }
}

TEST(NetProbeZoneArgs, TheNewStepsAndOptionsNeedAClientFolder) {
    TempFolder folder("netprobe-bad-client");
    struct Case {
        std::vector<std::string> args;
        const char* why;
    };
    const std::string server = "127.0.0.1:1";
    const Case cases[] = {
        {{"--server", server, "--pc-auth", "--until", "moved"}, "needs --client-folder"},
        {{"--server", server, "--pc-auth", "--png", "x.png"}, "needs --client-folder"},
        {{"--server", server, "--pc-auth", "--client-folder", (folder.Path() / "none").string()}, "not a folder"},
        {{"--server", server, "--pc-auth", "--client-folder", folder.Path().string()}, "no Data/saldorine.gbd"},
    };
    for (const Case& c : cases) {
        const ProbeRun run = netprobetest::RunProbe(c.args);
        EXPECT_EQ(run.exitCode, 3) << c.why;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
    }
}

}  // namespace
