// The client from the language screen to the game's start, as a player takes the road: the
// demo folder against the scripted login and zone servers (lobby-demo.script), headless, with
// input that waits on what the client has done (its game log) rather than on times, and
// pictures of the lobby's screens and the zone where OpenGL can be had. One run serves the
// suite; each test reads what it left.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>

#include "demobuild/DemoBuild.h"
#include "engine/core/EngineTestSupport.h"
#include "platform/fs/FsTestSupport.h"
#include "support/ChildProcess.h"
#include "support/GlScreenshot.h"
#include "support/Poll.h"
#include "support/Required.h"

namespace clientlobbyroad {
namespace {

const std::string kToken = "\xC3\x99\xC3\xB2\xC3\x88}\xC3\x86\xC3\x9C\xC3\x9FQ";
const char* const kShots[] = {"lobby-1-login.png", "lobby-2-servers.png", "lobby-3-characters.png",
                              "lobby-3-hidden.png", "lobby-4-zone.png"};

// What the client's game log must hold before the script's next steps may come, each
// announced to the client's input by a marker file of the same index.
struct Gate {
    const char* marker;
    const char* line;
};
const Gate kGates[] = {
    {"language-shown", "Flash[.\\FlashUI\\selectedlanguage.swf] _1024,_768... Load OK\n"},
    {"login-shown", "[QelGameLobby::SetStep] -1 -> 0"},
    {"servers-shown", "[QelGameLobby::SetStep] 0 -> 1"},
    {"characters-shown", "[Clt Net] Succeded receiving character data"},
    {"zone-started", "ReceiveStartGame: done"},
};

struct RoadRun {
    fstest::TempDir dir;
    std::vector<std::string> log;
    std::string clientOut;
    std::vector<std::string> serverLines;
    testsupport::ChildResult client;
    testsupport::ChildResult server;
    bool allGates = false;
    bool pictures = false;

    std::string Path(const std::string& name) const { return dir.NativeString(name); }
};

std::string At(const std::string& movie, const std::string& name) {
    const demobuild::DemoLobbyButton* b = demobuild::FindDemoLobbyButton(movie, name);
    EXPECT_NE(b, nullptr) << movie << " " << name;
    return b ? std::to_string(b->CenterX()) + " " + std::to_string(b->CenterY()) : "0 0";
}

// The keys of `text`, 50 ms apart from `at`.
std::string Typed(const std::string& text, int at) {
    std::string lines;
    for (char c : text) {
        lines += std::to_string(at) + " char " + std::to_string(int(c)) + "\n";
        at += 50;
    }
    return lines;
}

// The player's hand: each stretch after an await counts its times from the moment the
// client reached the gate, so that the times only order the events of one screen.
std::string InputScript(const RoadRun& run) {
    const demobuild::DemoLanguageButton& english = demobuild::DemoLanguageButtonOf(2);
    std::ostringstream s;
    s << "0 await " << run.Path(kGates[0].marker) << "\n";
    s << "500 click " << english.CenterX() << " " << english.CenterY() << "\n";
    s << "0 await " << run.Path(kGates[1].marker) << "\n";
    // A second between a field's click and its keys: the movie takes the focus first.
    s << "1000 click " << At("Login", "field_account") << "\n" << Typed("demo", 2000);
    s << "3000 click " << At("Login", "field_password") << "\n" << Typed("demo", 4000);
    s << "5000 shot " << run.Path(kShots[0]) << "\n";
    s << "5500 click " << At("Login", "btn_login_ok") << "\n";
    s << "0 await " << run.Path(kGates[2].marker) << "\n";
    s << "1000 click " << At("ServerList", "server_row_0") << "\n";
    s << "2000 shot " << run.Path(kShots[1]) << "\n";
    s << "2500 click " << At("ServerList", "btn_server_ok") << "\n";
    s << "0 await " << run.Path(kGates[3].marker) << "\n";
    // Hero chosen; its picture; an empty row hides the preview, the same screen's picture;
    // Hero again and the game's start.
    s << "1000 click " << At("CharacterSelect", "char_row_0") << "\n";
    s << "3000 shot " << run.Path(kShots[2]) << "\n";
    s << "3500 click " << At("CharacterSelect", "char_row_2") << "\n";
    s << "5500 shot " << run.Path(kShots[3]) << "\n";
    s << "6000 click " << At("CharacterSelect", "char_row_0") << "\n";
    s << "7000 click " << At("CharacterSelect", "btn_game_start") << "\n";
    s << "0 await " << run.Path(kGates[4].marker) << "\n";
    s << "1000 shot " << run.Path(kShots[4]) << "\n";
    return s.str();
}

std::unique_ptr<RoadRun> TakeTheRoad() {
    auto run = std::make_unique<RoadRun>();
    testsupport::ChildProcess server;
    testsupport::ChildProcess::Options so;
    so.pipeStdout = true;
    EXPECT_TRUE(server.Start({(testsupport::ProgramFolder() / "testserver").string(),
                              (testsupport::ProgramFolder() / "testserver-scripts" / "lobby-demo.script").string()},
                             so));
    // The server names its ports at once.
    std::string port;
    for (std::optional<std::string> line; port.empty() && (line = server.ReadLine(60000));) {
        run->serverLines.push_back(*line);
        const std::string prefix = "listening login 127.0.0.1:";
        if (line->rfind(prefix, 0) == 0) port = line->substr(prefix.size());
    }
    EXPECT_FALSE(port.empty()) << "the test server named no login port";
    if (port.empty()) return run;

    demobuild::DemoOptions options;
    options.loginServer = "127.0.0.1:" + port;
    std::string error;
    EXPECT_TRUE(demobuild::WriteDemoClient(run->dir.Root().string(), error, options)) << error;
    // The developer library: the client reads the login server's address only with it.
    std::filesystem::copy_file(testsupport::ProgramFolder() / "libqeldriver_5268.so", run->dir.Native("QelDriver.dll"));
    run->dir.MakeFile("input.txt", InputScript(*run));
    // What the OpenGL libraries keep to the process's end.
    run->dir.MakeFile("lsan.supp", "leak:libEGL\nleak:libGL\nleak:libgallium\nleak:libLLVM\nleak:dri\nleak:libglapi\n");

    testsupport::ChildProcess client;
    testsupport::ChildProcess::Options co;
    co.workDir = run->dir.Root();
    co.env["QEL_WINDOW_BACKEND"] = "headless";
    co.env["QEL_SOUND_OUTPUT"] = "none";
    co.env["QEL_HEADLESS_INPUT"] = run->Path("input.txt");
    co.env["QEL_WINDOW_REGISTRY"] = run->Path("registry");
    co.env["GALLIUM_DRIVER"] = "llvmpipe";
    co.env["LIBGL_ALWAYS_SOFTWARE"] = "1";
    co.env["LSAN_OPTIONS"] = "suppressions=" + run->Path("lsan.supp");
    co.outFile = run->dir.Native("client-out.txt");
    co.errFile = run->dir.Native("client-err.txt");
    EXPECT_TRUE(client.Start({(testsupport::ProgramFolder() / "client").string(), kToken}, co));

    // Each gate's marker once the game log holds its line; a client that ends first ends
    // the walk.
    auto logged = [&](const std::string& line) {
        const std::vector<std::string> log = enginetest::LogMessages(run->dir.ReadFile("Data/QelGame.log"));
        return std::find(log.begin(), log.end(), line) != log.end();
    };
    run->allGates = true;
    for (const Gate& gate : kGates) {
        if (!testsupport::PollUntil([&] { return logged(gate.line) || ::kill(client.Pid(), 0) != 0; }) ||
            !logged(gate.line)) {
            ADD_FAILURE() << "the client never logged: " << gate.line;
            run->allGates = false;
            break;
        }
        run->dir.MakeFile(gate.marker, "");
    }
    // The zone's picture, or the line that says no picture can be taken, ends the run.
    const std::string last = run->Path(kShots[4]);
    if (run->allGates) {
        EXPECT_TRUE(testsupport::PollUntil([&] {
            uint32_t width = 0, height = 0;
            const std::string said = run->dir.ReadFile("client-out.txt") + run->dir.ReadFile("client-err.txt");
            return !gltest::ReadPngRgb(last, &width, &height).empty() || said.find("shot " + last + ":") != std::string::npos;
        })) << "the zone's picture was never taken";
    }
    ::kill(client.Pid(), SIGTERM);
    run->client = client.Wait(120000);
    // The server ends with the client's close: its lines up to the end of its output (the
    // verdict last), then its status.
    for (std::optional<std::string> line; (line = server.ReadLine(60000));) run->serverLines.push_back(*line);
    run->server = server.Wait(60000);
    run->log = enginetest::LogMessages(run->dir.ReadFile("Data/QelGame.log"));
    run->clientOut = run->dir.ReadFile("client-out.txt") + run->dir.ReadFile("client-err.txt");
    run->pictures = run->dir.Exists(kShots[4]);
    return run;
}

// The first line at or after `from` that contains `part`; the log's size for none.
size_t Find(const std::vector<std::string>& log, const std::string& part, size_t from = 0) {
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].find(part) != std::string::npos) return i;
    return log.size();
}

class ClientLobbyRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() { run_ = TakeTheRoad().release(); }
    static void TearDownTestSuite() {
        delete run_;
        run_ = nullptr;
    }
    static RoadRun* run_;
};
RoadRun* ClientLobbyRoad::run_ = nullptr;

TEST_F(ClientLobbyRoad, TheScriptedServersPassAndTheClientEndsCleanly) {
    ASSERT_TRUE(run_->allGates);
    ASSERT_FALSE(run_->serverLines.empty());
    EXPECT_EQ(run_->serverLines.back(), "passed");
    EXPECT_TRUE(run_->server.exited);
    EXPECT_EQ(run_->server.exitCode, 0);
    EXPECT_FALSE(run_->client.timedOut);
    EXPECT_TRUE(run_->client.exited) << "signal " << run_->client.signal;
    EXPECT_EQ(run_->client.exitCode, 0) << run_->clientOut;
}

TEST_F(ClientLobbyRoad, TheLogGoesFromTheLobbyThroughTheStepsToTheZonesStart) {
    const std::vector<std::string>& log = run_->log;
    size_t at = 0;
    for (const char* part :
         {"[QelGame::SetNextGameFlow] new QEL_LOBBY", "[QelGameLobby::SetStep] -1 -> 0", "[QelGameLobby::SetStep] 0 -> 1",
          "[QelGameLobby::SetStep] 1 -> 2", "[Clt Net] Received DPKUZ_USER_RS_CHARSEL",
          "[QelGame::SetNextGameFlow] new QEL_GAMEZONE", "[QelGameZone::MoveZone] Move Zone Start",
          "ReceiveStartGame: done"}) {
        at = Find(log, part, at);
        ASSERT_LT(at, log.size()) << "missing or out of order: " << part;
        ++at;
    }
}

TEST_F(ClientLobbyRoad, TheCharacterScreenIsHandedBothCharactersAndDrawsItsList) {
    std::vector<std::string> traces;
    std::istringstream in(run_->clientOut);
    for (std::string line; std::getline(in, line);) traces.push_back(line);
    const size_t hero = Find(traces, "SetCharacter 0 LV. 30 Hero ");
    ASSERT_LT(hero, traces.size());
    EXPECT_NE(traces[hero].find(" false"), std::string::npos) << traces[hero];
    // The second waits for its deletion (an hour and a half) and is locked.
    const size_t second = Find(traces, "SetCharacter 1 LV. 12 Mira ");
    ASSERT_LT(second, traces.size());
    EXPECT_NE(traces[second].find(" true Deleted in 01:30"), std::string::npos) << traces[second];
    EXPECT_LT(Find(traces, "DrawCharList", second), traces.size()) << "the list is drawn after its rows";
}

// A picture as RGB rows, with its size; empty when it cannot be read.
struct Picture {
    std::vector<uint8_t> rgb;
    uint32_t width = 0, height = 0;
};
Picture Read(const std::string& path) {
    Picture p;
    p.rgb = gltest::ReadPngRgb(path, &p.width, &p.height);
    return p;
}

TEST_F(ClientLobbyRoad, EveryScreensPictureIsTaken) {
    if (!run_->pictures) QEL_SKIP_UNLESS_REQUIRED() << "no OpenGL here: the client took no pictures";
    for (const char* shot : kShots) {
        const Picture p = Read(run_->Path(shot));
        EXPECT_EQ(p.width, 1024u) << shot;
        EXPECT_EQ(p.height, 768u) << shot;
    }
}

// The character screen with Hero chosen against the same screen with an empty row chosen:
// the model stands in the scene left of the list, its feet about (268, 603) for the lobby
// camera, so the two pictures differ there.
TEST_F(ClientLobbyRoad, ThePreviewIsDrawnAtItsPlace) {
    if (!run_->pictures) QEL_SKIP_UNLESS_REQUIRED() << "no OpenGL here: the client took no pictures";
    const Picture shown = Read(run_->Path(kShots[2]));
    const Picture hidden = Read(run_->Path(kShots[3]));
    ASSERT_EQ(shown.width, 1024u);
    ASSERT_EQ(hidden.width, 1024u);
    size_t differing = 0, total = 0;
    for (uint32_t y = 150; y < 610; ++y)
        for (uint32_t x = 168; x < 368; ++x, ++total) {
            const size_t i = (size_t(y) * shown.width + x) * 3;
            if (std::abs(int(shown.rgb[i]) - int(hidden.rgb[i])) + std::abs(int(shown.rgb[i + 1]) - int(hidden.rgb[i + 1])) +
                    std::abs(int(shown.rgb[i + 2]) - int(hidden.rgb[i + 2])) >
                24)
                ++differing;
        }
    EXPECT_GT(differing, total / 50) << differing << " of " << total << " pixels differ";
}

}  // namespace
}  // namespace clientlobbyroad
