// netprobe as outside checks run it: against scripted servers, its lines and exit codes.
#include "netprobe/NetProbe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tools/netprobe/NetProbeTestSupport.h"
#include "support/ChildProcess.h"
#include "testserver/TestServerRun.h"

namespace {

using testsupport::ChildProcess;
using testsupport::ProgramFolder;
using testsupport::TempFolder;

using netprobetest::ProbeRun;
using netprobetest::RunProbe;

// Parses the script into a TestServerRun and starts it. If parsing fails, the failure is recorded
// and null is returned, so callers ASSERT_TRUE the result before using it.
std::unique_ptr<TestServerRun> StartRun(const std::string& text) {
    std::unique_ptr<TestServerRun> run;
    std::string error;
    // The silent server outwaits the client's 10 seconds.
    TestServerOptions options;
    options.stepTimeoutMs = 30000;
    EXPECT_TRUE(TestServerRun::Parse(text, &run, &error, options)) << error;
    if (run) {
        EXPECT_TRUE(run->Start());
    }
    return run;
}

// The address of the script's server named "login", always on 127.0.0.1.
std::string Server(TestServerRun& run) { return "127.0.0.1:" + std::to_string(run.Find("login")->Port()); }

// The opening every script shares: a server named login accepts one client and expects its first
// request, 1/10. Script lines name a category, a sub id and either hex bytes or "-".
const char kGreeting[] =
    "server login\n"
    "accept\n"
    "expect 1 10 00000000ffffffffffffffff\n";
// Server replies through the key exchange up to the id and password check, for account "user",
// password "secret" and the xor cipher. Runs must pass matching arguments. Each '?' in an expected
// payload matches any digit.
const char kToTheLogin[] =
    "send 1 20 00571215070000020100170407\n"
    "expect 3 10 00000000\n"
    "send 3 20 081011121314151617\n"
    "expect 11 20 ????????????????\n"
    "expect-idpass xor 13 user secret -\n";

TEST(NetProbe, HelpAndBadArguments) {
    const ProbeRun help = RunProbe({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    ASSERT_FALSE(help.lines.empty());
    EXPECT_EQ(help.lines[0].rfind("usage: netprobe --server HOST:PORT", 0), 0u);
    // A 255-byte table file, which --socket-key-table must reject.
    TempFolder folder("netprobe-table");
    const auto shortTable = folder.Path() / "short.bin";
    std::ofstream(shortTable) << std::string(255, 'k');
    // Each case must exit 3, print no result lines, and show usage on stderr. The cases are: an
    // unknown flag, a flag without its value, --pc-auth together with an account, no way of
    // signing in, a host name instead of an address, ports 0 and 65536, a missing port, a start
    // request without a sub id, an unknown --until step, a short table, and a missing table file.
    const std::vector<std::vector<std::string>> bad = {
        {"--server", "127.0.0.1:1", "--account", "a", "--password", "p", "--dance"},
        {"--server", "127.0.0.1:1", "--account", "a", "--password"},
        {"--server", "127.0.0.1:1", "--account", "a", "--password", "p", "--pc-auth"},
        {"--server", "127.0.0.1:1"},
        {"--server", "localhost:1", "--pc-auth"},
        {"--server", "127.0.0.1:0", "--pc-auth"},
        {"--server", "127.0.0.1:65536", "--pc-auth"},
        {"--server", "127.0.0.1", "--pc-auth"},
        {"--server", "127.0.0.1:1", "--pc-auth", "--start-request", "51"},
        {"--server", "127.0.0.1:1", "--pc-auth", "--until", "lobby"},
        {"--server", "127.0.0.1:1", "--pc-auth", "--socket-key-table", shortTable.string()},
        {"--server", "127.0.0.1:1", "--pc-auth", "--cipher-table", (folder.Path() / "none.bin").string()},
    };
    for (const auto& args : bad) {
        const ProbeRun run = RunProbe(args);
        EXPECT_EQ(run.exitCode, 3) << args.back();
        EXPECT_TRUE(run.lines.empty()) << args.back();
        EXPECT_NE(run.err.find("usage: netprobe"), std::string::npos);
    }
}

TEST(NetProbe, TheLoginRoadToTheServerList) {
    // The whole road to the server list. The 12/3 record is padded with 150 zero bytes, and the
    // script ends with the exit requests every run sends before its close.
    const std::string script = std::string(kGreeting) + kToTheLogin +
                               "send 11 2 -\n"
                               "expect 11 11 ????????????????\n"
                               "send 11 12 -\n"
                               "expect 12 1 -\n"
                               "send 12 2 -\n"
                               "send 12 3 0100000041006c00700068006100" + std::string(2 * 150, '0') + "000000000000\n"
                               "send 12 4 010000000a00000001\n"
                               "send 12 5 -\n"
                               "expect 12 10 0100000000000000\n"
                               "expect 2 41 -\n"
                               "expect 2 10 00\n"
                               "expect-closed\n";
    std::unique_ptr<TestServerRun> run = StartRun(script);
    ASSERT_TRUE(run);
    const ProbeRun probe = RunProbe({"--server", Server(*run), "--account", "user", "--password", "secret", "--cipher",
                                     "xor", "--until", "server-list", "--stay-ms", "300"});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    // Waits up to 60 s for the script to finish. Passed() reports whether every expect matched,
    // with Failure() giving the reason.
    EXPECT_TRUE(run->Wait(60000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
    EXPECT_TRUE(probe.Has("connect 0 " + Server(*run) + " ok"));
    // Probe lines read "send" or "recv", then category/sub id, the packet size and decoded fields.
    EXPECT_TRUE(probe.Has("send 1/10 16 key=0x00000000 build=0xffffffff version=0xffffffff"));
    EXPECT_TRUE(probe.Has("recv 1/20 17 type=0 build=0x07151257 version=0x01020000 gbd=0x07041700"));
    EXPECT_TRUE(probe.Has("recv 3/20 13 count=8 encrypt=19 decrypt=17"));
    EXPECT_TRUE(probe.HasPrefix("send 11/1 29 m=21 account=4 password=6 language="));
    EXPECT_TRUE(probe.Has("lobby ShowNotice \"IDS_LOBBY_GETTING_SERVER_LIST\""));
    EXPECT_TRUE(probe.Has("recv 12/3 174 id=1 name=\"Alpha\""));
    EXPECT_TRUE(probe.Has("recv 12/4 13 id=1 load=10 state=1"));
    EXPECT_TRUE(probe.Has("lobby GotoSelectServer"));
    EXPECT_TRUE(probe.Has("send 12/10 12 id=1"));
    // The end of every run: the exit requests, then the client's own close.
    EXPECT_TRUE(probe.Has("send 2/41 4"));
    EXPECT_TRUE(probe.Has("send 2/10 5"));
    ASSERT_FALSE(probe.lines.empty());
    EXPECT_EQ(probe.lines.back(), "result ok server-list");
}

TEST(NetProbe, AVersionMismatchIsARefusal) {
    // The same reply as kToTheLogin except for one build byte. The probe must refuse (exit 1),
    // print both builds in a dialog, and never go on to send 3/10.
    std::unique_ptr<TestServerRun> run =
        StartRun(std::string(kGreeting) + "send 1 20 00581215070000020100170407\nread-until-closed\n");
    ASSERT_TRUE(run);
    const ProbeRun probe = RunProbe({"--server", Server(*run), "--pc-auth"});
    EXPECT_EQ(probe.exitCode, 1);
    EXPECT_TRUE(probe.Has("dialog \"[LOGIN:server] Nation:KOREA, Major:2, Minor:0, Build:0x07151258\\n\\n"
                          "[LOGIN:client] Nation:KOREA, Major:2, Minor:0, Build:0x07151257\\n, ExitCode 0\""));
    EXPECT_FALSE(probe.HasPrefix("send 3/10"));
    ASSERT_FALSE(probe.lines.empty());
    EXPECT_EQ(probe.lines.back().rfind("result error ", 0), 0u);
    EXPECT_TRUE(run->Wait(60000));
}

TEST(NetProbe, ARefusedLoginIsARefusal) {
    std::unique_ptr<TestServerRun> run =
        StartRun(std::string(kGreeting) + kToTheLogin + "send 11 3 02010000\nexpect-closed\n");
    ASSERT_TRUE(run);
    const ProbeRun probe =
        RunProbe({"--server", Server(*run), "--account", "user", "--password", "secret", "--cipher", "xor"});
    EXPECT_EQ(probe.exitCode, 1);
    // A nonzero code in 11/3 is shown as a server error, and the probe closes its socket itself
    // (close 0 255).
    EXPECT_TRUE(probe.Has("recv 11/3 8 code=0x00000102"));
    EXPECT_TRUE(probe.Has("lobby ShowServerError code=0x00000102"));
    EXPECT_TRUE(probe.Has("close 0 255"));
    EXPECT_TRUE(run->Wait(60000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
}

TEST(NetProbe, ASilentServerIsGivenUpByTheWatch) {
    std::unique_ptr<TestServerRun> run = StartRun(std::string(kGreeting) + "expect-closed\n");
    ASSERT_TRUE(run);
    // --wait-ms 60000 keeps the step wait from firing first, so only the connection watch on 1/10
    // can end the run. RunProbe is given 120000 ms in all.
    const ProbeRun probe = RunProbe({"--server", Server(*run), "--pc-auth", "--wait-ms", "60000"}, 120000);
    EXPECT_EQ(probe.exitCode, 2);
    bool watched = false;
    for (const std::string& line : probe.lines) {
        if (line.rfind("watch 1/10 ", 0) != 0) continue;
        // substr(11) skips the 11 characters of "watch 1/10 ", and stoi reads the waited
        // milliseconds that follow.
        const int waited = std::stoi(line.substr(11));
        // At least the limit; how much later the tick saw it depends on the machine.
        EXPECT_GE(waited, 10000);
        watched = true;
    }
    EXPECT_TRUE(watched);
    EXPECT_TRUE(probe.Has("close 0 255"));
    EXPECT_TRUE(run->Wait(60000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
}

// A server that answers the login and then only sends packets that lead nowhere, three a
// second, until the client goes: the wait counts from the last step of the road, whatever
// comes meanwhile, so the probe gives up.
TEST(NetProbe, TheWaitIsForTheNextStepNotTheNextPacket) {
    // The login road up to 12/2, then "allow" lines for the two exit requests, so the server
    // accepts them whenever they come.
    std::string script = std::string(kGreeting) + kToTheLogin +
                         "send 11 2 -\n"
                         "expect 11 11 ????????????????\n"
                         "send 11 12 -\n"
                         "expect 12 1 -\n"
                         "send 12 2 -\n"
                         "allow 2 41\nallow 2 10\n";
    // 1000 filler packets 300 ms apart, about 300 s of traffic, far longer than the probe's 3000
    // ms step wait.
    for (int i = 0; i < 1000; ++i) script += "send 250 1 -\ndelay 300\n";
    std::unique_ptr<TestServerRun> run = StartRun(script);
    ASSERT_TRUE(run);
    const ProbeRun probe = RunProbe({"--server", Server(*run), "--account", "user", "--password", "secret", "--cipher",
                                     "xor", "--wait-ms", "3000"},
                                    120000);
    EXPECT_EQ(probe.exitCode, 2) << probe.err;
    ASSERT_FALSE(probe.lines.empty());
    EXPECT_EQ(probe.lines.back(), "result error no next step within 3000 ms");
}

// Server text in an 8-bit code page prints as UTF-8.
TEST(NetProbe, EightBitServerTextPrintsAsUtf8) {
    std::string name = "6d6f7464" + std::string(2 * 28, '0');  // "motd" in its 32 bytes
    std::unique_ptr<TestServerRun> run =
        StartRun(std::string(kGreeting) + "send 51 17 " + name + "bec8b3e7\n" +
                 "send 1 20 00581215070000020100170407\nread-until-closed\n");
    ASSERT_TRUE(run);
    // The third argument adds environment variables for the probe. Code page 949 decides how the
    // 8-bit value bytes in 51/17 are turned into the UTF-8 in the expected line.
    const ProbeRun probe = RunProbe({"--server", Server(*run), "--pc-auth"}, 60000, {{"QEL_ANSI_CODEPAGE", "949"}});
    EXPECT_TRUE(probe.Has("recv 51/17 40 name=\"motd\" value=\"\xEC\x95\x88\xEB\x85\x95\"")) << probe.err;
}

TEST(NetProbe, TheStartRequestCannotTakeARequestTheConnectionWatches) {
    netprobe::Options o;
    std::string error;
    // Each of these requests is one the connection watches, so --start-request refuses it with a
    // message naming "watches". 51/31 is not among them and is accepted.
    for (const char* taken : {"51/1", "12/10", "1/10"}) {
        EXPECT_FALSE(netprobe::ParseArgs({"--pc-auth", "--server", "10.0.0.2:4000", "--start-request", taken}, &o, &error))
            << taken;
        EXPECT_NE(error.find("watches"), std::string::npos) << error;
    }
    EXPECT_TRUE(netprobe::ParseArgs({"--pc-auth", "--server", "10.0.0.2:4000", "--start-request", "51/31"}, &o, &error))
        << error;
}

TEST(NetProbe, ParsesItsCommandLine) {
    netprobe::Options o;
    std::string error;
    // Flags parse in any order. "HOST:PORT" splits into host and port, and "51/40" into category
    // and sub id.
    ASSERT_TRUE(netprobe::ParseArgs({"--start-request", "51/40", "--pc-auth", "--server", "10.0.0.2:4000", "--until",
                                     "exited", "--language", "3", "--wait-ms", "100", "--stay-ms", "7"},
                                    &o, &error))
        << error;
    EXPECT_EQ(o.host, "10.0.0.2");
    EXPECT_EQ(o.port, 4000);
    EXPECT_TRUE(o.pcAuth);
    EXPECT_EQ(o.startCategory, 51);
    EXPECT_EQ(o.startSubId, 40);
    EXPECT_EQ(o.until, netprobe::Step::Exited);
    EXPECT_EQ(o.language, 3);
    EXPECT_EQ(o.waitMs, 100u);
    EXPECT_EQ(o.stayMs, 7u);
    // With no --cipher given, the option defaults to "rsa".
    EXPECT_EQ(o.cipher, "rsa");
}

}  // namespace

namespace {

// Two lower-case hex digits per byte, high nibble first, e.g. 0x2A -> "2a", the form the script
// expects.
std::string HexBytes(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// A payload (packet offsets from 4) with little-endian fields.
struct Fields {
    // Offsets are whole-packet offsets, while b holds only the bytes after the first four, hence
    // every at - 4. Fields(304) holds 300 bytes, and U32(4, 1001) puts e9 03 00 00 into b[0..3],
    // the "e9030000" that ZoneRoad expects.
    explicit Fields(size_t packetBytes) : b(packetBytes - 4, 0) {}
    Fields& U32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at - 4 + i] = uint8_t(v >> (8 * i));
        return *this;
    }
    Fields& U8(size_t at, uint8_t v) {
        b[at - 4] = v;
        return *this;
    }
    Fields& Name(size_t at, std::u16string_view name) {
        // Writes only the low byte of each UTF-16 unit into every other byte and leaves the high
        // bytes zero, so only units below 256 come out whole.
        for (size_t i = 0; i < name.size(); ++i) b[at - 4 + 2 * i] = uint8_t(name[i]);
        return *this;
    }
    std::string Hex() const { return HexBytes(b); }
    std::vector<uint8_t> b;
};

// The login road to the forward, then zone server A from its greeting to the start.
std::string ZoneRoad(const std::string& startRequest, const std::string& afterStart) {
    // The same single server record the server-list test sends.
    const std::string server =
        "0100000041006c00700068006100" + std::string(2 * 150, '0') + "000000000000";
    Fields record(304);
    record.U32(4, 1001).U32(8, 0x05010001).U32(12, 2).Name(16, u"Hero").U8(212, 10);
    // Bytes 270 and 271 of the character record are set to 0xFF.
    record.b[270 - 4] = 0xFF;
    record.b[271 - 4] = 0xFF;
    Fields base(335);
    // A name that fills its field, with the next field's bytes right after it.
    base.U32(4, 0x2A).U32(12, 0x05010001).Name(20, std::u16string(40, u'N')).U32(100, 0x00410041).U32(163, 10);
    base.U32(200, 100).U32(216, 100).U32(208, 100).U32(204, 50).U32(220, 50).U32(212, 50);
    // After the login road, the login server forwards the client with 1/30 to zoneA, and
    // {port:zoneA} is filled with that server's port. startRequest becomes the category and sub id
    // of the expected game-start request, and afterStart is appended after the zone's first 51/3.
    return std::string(kGreeting) + kToTheLogin +
           "send 11 2 -\n"
           "expect 11 11 ????????????????\n"
           "send 11 12 -\n"
           "expect 12 1 -\n"
           "send 12 2 -\n"
           "send 12 3 " + server + "\n"
           "send 12 4 010000000a00000001\n"
           "send 12 6 -\n"
           "send 12 5 -\n"
           "expect 12 10 0100000000000000\n"
           "send 12 11 34120000\n"
           "send 1 30 7f000001{port:zoneA}\n"
           "expect-closed\n"
           "server zoneA\n"
           "accept\n"
           "expect 1 10 34120000ffffffffffffffff\n"
           "allow 52 248\n"
           "send 1 20 02571215070200020100170407\n"
           "expect 51 1 -\n"
           "send 51 2 00000000\n"
           "expect 51 11 -\n"
           "send 51 12 -\n"
           "send 51 13 " + record.Hex() + "\n"
           "send 51 14 -\n"
           "expect " + startRequest + " e9030000" + std::string(256, '0') + "\n"
           "send 51 32 01e90300002a000000\n"
           "expect 51 21 -\n"
           "send 51 22 -\n"
           "send 51 24 " + base.Hex() + "\n"
           "send 51 23 00\n"
           "expect 51 25 2a000000????????\n"
           "expect 51 3 -\n"
           "send 51 35 -\n"
           "send 51 26 0000000001000000\n"
           "expect 51 3 -\n" +
           afterStart;
}

// The normal end of a run: the leave request 2/41, then 2/10, then the client's close.
const char kEndOfRun[] = "expect 2 41 -\nexpect 2 10 00\nexpect-closed\n";

// Sign-in arguments matching kToTheLogin, with any extra flags appended.
std::vector<std::string> ZoneRoadArgs(TestServerRun& run, std::vector<std::string> more) {
    std::vector<std::string> args = {"--server", Server(run), "--account", "user", "--password", "secret",
                                     "--cipher", "xor"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(NetProbe, TheZoneRoadToTheStart) {
    std::unique_ptr<TestServerRun> run = StartRun(ZoneRoad("51 31", kEndOfRun));
    ASSERT_TRUE(run);
    const ProbeRun probe = RunProbe(ZoneRoadArgs(*run, {}));
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_TRUE(run->Wait(60000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
    EXPECT_TRUE(probe.Has("recv 51/2 8 result=0x00000000"));
    EXPECT_TRUE(probe.Has("recv 51/13 304 id=1001 slot=0 level=10 name=\"Hero\""));
    EXPECT_TRUE(probe.Has("lobby GotoSelectChar"));
    EXPECT_TRUE(probe.Has("send 51/31 136 id=1001 password=0"));
    EXPECT_TRUE(probe.Has("recv 51/32 13 success=1 value=1001 key=0x0000002a"));
    EXPECT_TRUE(probe.Has("lobby OnGameStartAccepted 1001"));
    EXPECT_TRUE(probe.Has("recv 51/23 5 authority=0"));
    EXPECT_TRUE(probe.Has("flow 4"));
    EXPECT_TRUE(probe.HasPrefix("send 51/25 12 key=0x0000002a time="));
    // The line comes as the flow switches, before the requests its entry sends.
    const auto flow = std::find(probe.lines.begin(), probe.lines.end(), "flow 4");
    // start is the first 51/25 line, which must come after the "flow 4" line.
    const auto start = std::find_if(probe.lines.begin(), probe.lines.end(),
                                    [](const std::string& l) { return l.rfind("send 51/25 ", 0) == 0; });
    EXPECT_LT(flow, start);
    // The name of the base data is its 40-character field, not what follows it.
    EXPECT_TRUE(probe.Has("recv 51/24 335 key=0x0000002a level=10 name=\"" + std::string(40, 'N') + "\""));
    EXPECT_TRUE(probe.Has("recv 51/26 12 timer=0 time=1"));
    ASSERT_FALSE(probe.lines.empty());
    EXPECT_EQ(probe.lines.back(), "result ok started");
}

TEST(NetProbe, TheZoneRoadStopsAtEachStep) {
    // Each step ends the run where it is reached: the requests already on their way still
    // reach the server, then the run's end (2/41, 2/10).
    for (const char* until : {"char-list", "zone"}) {
        std::string script = ZoneRoad("51 31", kEndOfRun);
        if (std::string(until) == "char-list") {
            // char-list cuts the script before the server's 51/32 reply. The start request already
            // sent must still arrive, followed by the end of the run.
            const size_t at = script.find("send 51 32");
            script = script.substr(0, at) + "expect 2 41 -\nexpect 2 10 00\nexpect-closed\n";
        } else {
            // zone keeps the 51/25 and 51/3 expects but drops the server's 51/35 and 51/26 sends.
            const size_t at = script.find("expect 51 25");
            script = script.substr(0, at) +
                     "expect 51 25 2a000000????????\nexpect 51 3 -\nexpect 2 41 -\nexpect 2 10 00\nexpect-closed\n";
        }
        std::unique_ptr<TestServerRun> run = StartRun(script);
        ASSERT_TRUE(run);
        const ProbeRun probe = RunProbe(ZoneRoadArgs(*run, {"--until", until}));
        EXPECT_EQ(probe.exitCode, 0) << until << probe.err;
        EXPECT_TRUE(run->Wait(60000)) << until;
        EXPECT_TRUE(run->Passed()) << until << run->Failure();
        ASSERT_FALSE(probe.lines.empty());
        EXPECT_EQ(probe.lines.back(), std::string("result ok ") + until);
    }
}

TEST(NetProbe, TheZoneRoadToTheExit) {
    // The server answers 2/41 with 2/42 and 2/10 with a series of 2/11 packets, then 2/12 and
    // 2/20, before it waits for the client's close.
    const std::string exit =
        "expect 2 41 -\n"
        "send 2 42 -\n"
        "expect 2 10 00\n"
        "send 2 11 01000000\nsend 2 11 02000000\nsend 2 11 03000000\nsend 2 11 04000000\n"
        "send 2 11 05000000\nsend 2 11 06000000\nsend 2 11 07000000\nsend 2 11 ff000000\n"
        "send 2 12 00000000\n"
        "send 2 20 -\n"
        "expect-closed\n";
    std::unique_ptr<TestServerRun> run = StartRun(ZoneRoad("51 31", exit));
    ASSERT_TRUE(run);
    // The logout saves the user data and options: into the run's own temporary folder,
    // which is gone afterwards, and never into the folder the probe was started in.
    TempFolder temp("netprobe-tmp"), work("netprobe-work");
    // The fourth argument is the probe's working folder. With TMPDIR and the working folder both
    // fresh, the checks below show the logout left nothing in either.
    const ProbeRun probe = RunProbe(ZoneRoadArgs(*run, {"--until", "exited"}), 60000,
                                    {{"TMPDIR", temp.Path().string()}}, work.Path());
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
    EXPECT_TRUE(std::filesystem::is_empty(work.Path()));
    EXPECT_TRUE(run->Wait(60000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
    EXPECT_TRUE(probe.Has("chat 3 \"IDS_EXIT_START_GAME_EXIT\""));
    EXPECT_TRUE(probe.Has("chat 3 \"IDS_EXIT_GAME_EXIT_COMPLETE\""));
    EXPECT_TRUE(probe.Has("recv 2/12 8 exitcode=0"));
    // The client's own close shows 255, though the socket holds the exit code (0) the
    // server sent before it.
    EXPECT_TRUE(probe.Has("close 1 255"));
    EXPECT_FALSE(probe.Has("close 1 0"));
    EXPECT_FALSE(probe.HasPrefix("dialog "));
    // No keep-alive while the countdown stops ordinary requests: the last 51/3 comes
    // before the leave request.
    size_t lastReady = 0, leave = 0;
    // Keeps the index of the last match of each line, so lastReady is the final keep-alive sent.
    for (size_t i = 0; i < probe.lines.size(); ++i) {
        if (probe.lines[i] == "send 51/3 4") lastReady = i;
        if (probe.lines[i] == "send 2/41 4") leave = i;
    }
    EXPECT_LT(lastReady, leave);
    ASSERT_FALSE(probe.lines.empty());
    EXPECT_EQ(probe.lines.back(), "result ok exited");
}

TEST(NetProbe, TheGameStartRequestUnderOtherNumbers) {
    std::unique_ptr<TestServerRun> run = StartRun(ZoneRoad("51 40", kEndOfRun));
    ASSERT_TRUE(run);
    const ProbeRun probe = RunProbe(ZoneRoadArgs(*run, {"--start-request", "51/40"}));
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_TRUE(run->Wait(60000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
    EXPECT_TRUE(probe.Has("send 51/40 136 id=1001 password=0"));
}

}  // namespace

namespace {

TEST(NetProbe, AForwardBetweenZoneServersNamesTheCharacterAndMovesTheZone) {
    Fields base(335);
    // Only the key (0x2A) and the level are set.
    base.U32(4, 0x2A).U32(163, 10);
    // zoneB must receive a 1/10 that begins with the key the base data carried (2a000000), and its
    // 51/23 carries authority 5.
    const std::string toZoneB = "send 1 30 7f000001{port:zoneB}\n"
                                "expect-closed\n"
                                "server zoneB\n"
                                "accept\n"
                                "expect 1 10 2a0000005712150701000201\n"
                                "send 1 20 02571215070200020100170407\n"
                                "expect 51 1 -\n"
                                "send 51 22 -\n"
                                "send 51 24 " + base.Hex() + "\n"
                                "send 51 23 05\n" +
                                std::string(kEndOfRun);
    std::unique_ptr<TestServerRun> run = StartRun(ZoneRoad("51 31", toZoneB));
    ASSERT_TRUE(run);
    const ProbeRun probe = RunProbe(ZoneRoadArgs(*run, {"--stay-ms", "1500"}));
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_TRUE(run->Wait(60000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
    EXPECT_TRUE(probe.HasPrefix("connect 2 127.0.0.1:"));
    EXPECT_TRUE(probe.Has("send 1/10 16 key=0x0000002a build=0x07151257 version=0x01020001"));
    EXPECT_TRUE(probe.Has("recv 51/23 5 authority=5"));
    ASSERT_FALSE(probe.lines.empty());
    EXPECT_EQ(probe.lines.back(), "result ok started");
}

TEST(NetProbe, TheReturnToTheCharacterList) {
    Fields record(304);
    record.U32(4, 1001).U8(212, 10);
    // The zone server starts the return with 2/46, expects 2/47, then resends the character list,
    // which moves the probe to flow 3.
    const std::string back = "send 2 46 -\n"
                             "expect 2 47 -\n"
                             "send 51 12 -\n"
                             "send 51 13 " + record.Hex() + "\n"
                             "send 51 14 -\n" +
                             std::string(kEndOfRun);
    std::unique_ptr<TestServerRun> run = StartRun(ZoneRoad("51 31", back));
    ASSERT_TRUE(run);
    const ProbeRun probe = RunProbe(ZoneRoadArgs(*run, {"--stay-ms", "1500"}));
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_TRUE(run->Wait(60000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
    EXPECT_TRUE(probe.Has("send 2/47 4"));
    EXPECT_TRUE(probe.Has("flow 3"));
}

}  // namespace

namespace {

// The chat of a started game, from the scripted zone server's file.
TEST(NetProbe, TheChatOfAStartedGame) {
    // Reads the shared zone-chat script from the testserver-scripts folder beside the test
    // program.
    std::ifstream file(ProgramFolder() / "testserver-scripts" / "zone-chat.script");
    std::stringstream text;
    text << file.rdbuf();
    // The probe sends this machine's adapter address, not the one the script's tests inject.
    std::string script = text.str();
    // Each prefix is 13 characters, so the 16 hex digits after it, the first 8 payload bytes,
    // become '?' and match whatever the probe sends.
    for (const char* request : {"expect 11 20 ", "expect 11 11 "}) {
        const size_t at = script.find(request);
        ASSERT_NE(at, std::string::npos);
        script.replace(at + 13, 16, std::string(16, '?'));
    }
    std::unique_ptr<TestServerRun> run = StartRun(script);
    ASSERT_TRUE(run);
    const ProbeRun probe = RunProbe(ZoneRoadArgs(*run, {"--until", "started", "--stay-ms", "2000"}));
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_TRUE(run->Wait(60000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
    // What the chat, notice and dialog neighbours were given, in order.
    std::vector<std::string> shown;
    // Keeps only the chat, announce and dialog lines, in the order the probe printed them.
    for (const std::string& line : probe.lines)
        for (const char* prefix : {"chat ", "announce ", "dialog "})
            if (line.rfind(prefix, 0) == 0) shown.push_back(line);
    const std::vector<std::string> expected = {
        "chat 6 \"hi one\" from=\"Alice\" key=0x0000004d",
        "chat 10 \"world\"",
        "announce 0xffffff00 \"world\"",
        "chat 1 \"nine\" from=\"Nine\" key=0x0000004f",
        "chat 11 \"notice\" from=\"Chief\" key=0x00000051",
        "chat 12 \"psst\" from=\"Bob\" key=0x00000058",
        "chat 17 \"maintenance\"",
        "dialog \"IDS_PARTY_ERR_OVER_MEMBER\"",
        "chat 3 \"IDS_PARTY_ERR_OVER_MEMBER\"",
        "chat 6 \"abcdefghij\" from=\"Alice\" key=0x0000004d",
    };
    EXPECT_EQ(shown, expected);
    // The packets came after the start, and channel 12 and 4360 were received all the same.
    EXPECT_TRUE(probe.Has("recv 4/3 8"));
    ASSERT_FALSE(probe.lines.empty());
    EXPECT_EQ(probe.lines.back(), "result ok started");
}

}  // namespace
