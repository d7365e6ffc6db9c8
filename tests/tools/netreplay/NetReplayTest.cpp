// netreplay on scripts written here: the playback's lines against what the jitter buffer
// must do, the compact form, what the chat handlers show, and the program's errors and exit
// codes.
#include "netreplay/NetReplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "netreplay/ReplayStream.h"
#include "support/ChildProcess.h"

namespace {

using netreplay::ParseReplayScript;
using netreplay::ReplayPacket;
using netreplay::RunReplay;

// Parses the script and plays it. A parse failure counts as a test failure but does not stop the
// test, so RunReplay still runs on whatever `packets` holds.
std::vector<std::string> Replay(const std::string& script) {
    std::vector<ReplayPacket> packets;
    std::string error;
    EXPECT_TRUE(ParseReplayScript(script, &packets, &error)) << error;
    return RunReplay(packets);
}

// `expected` appear in `lines` in this order (other lines may stand between them).
::testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    // Each expected line is searched for from just past the previous match. On failure the message
    // names the first missing line and then dumps every line, so the whole playback shows up in
    // the test log.
    auto at = lines.begin();
    for (const std::string& e : expected) {
        at = std::find(at, lines.end(), e);
        if (at == lines.end()) {
            std::string all;
            for (const std::string& l : lines) all += l + "\n";
            return ::testing::AssertionFailure() << "missing in order: " << e << "\n" << all;
        }
        // Stepping past the match means a repeated expected line must match a later line, not the
        // same one again.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

TEST(NetReplay, TheJitterBufferFillsUnderrunsAndFillsAgain) {
    // Timed 65/2 for key 7 (16 bytes: flags 1, length 16) at ticks 5000, 5600 and 6100.
    const std::string script =
        "# timed status actions of character 7\n"
        "0    10 20 41 02 07000000 88130000 00000000\n"
        "100  10 20 41 02 07000000 E0150000 00000000\n"
        "\n"
        "1000 1020410207000000D417000000000000  # no blanks between the pairs\n";
    // The last script line packs its bytes with no blanks and ends in a trailing comment. The
    // parse has to accept both, or the 6100 action would be missing for another reason.
    const std::vector<std::string> lines = Replay(script);
    EXPECT_TRUE(InOrder(lines, {"BUFFERING.. Ok", "dispatch 65/2 key=7 tick=5000 clock=5100 length=16",
                                "BUFFER UNDERRUN [B:140] Buffering Start", "BUFFERING.. Ok",
                                "dispatch 65/2 key=7 tick=5600 clock=5600 length=16"}));
    // 6100 never comes due: the buffer runs dry again with the clock at 5960.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "BUFFER UNDERRUN [B:140] Buffering Start"), 2);
    // Checks every line, not just dispatch lines, so no output of any kind may mention the undue
    // tick.
    for (const std::string& l : lines) EXPECT_EQ(l.find("tick=6100"), std::string::npos) << l;
}

TEST(NetReplay, ACompactPacketPlaysInTheTimedForm) {
    // A tick base of 1000, a compact 65/2 of key 7 with delta -1, then a later action that
    // lets the buffer fill.
    const std::vector<std::string> lines = Replay(
        "0   06 60 00 00 E8 03\n"
        "0   09 40 41 02 07000000 FF\n"
        "100 10 20 41 02 07000000 40060000 00000000\n");
    // The 9-byte compact packet comes out as a 12-byte timed dispatch. Its tick of 999 is the base
    // E8 03 (1000 little-endian) plus the delta FF (-1).
    EXPECT_TRUE(InOrder(lines, {"BUFFERING.. Ok", "dispatch 65/2 key=7 tick=999 clock=1100 length=12"}));
}

TEST(NetReplay, OrdinaryPacketsAreDispatchedAtOnceAndShortOnesDropped) {
    const std::vector<std::string> lines = Replay(
        "0  04 00 01 02\n"
        "10 0F 20 34 03 07000000 88130000 000000\n");
    // The 4-byte packet is only a header and is dispatched at once with no key, tick or clock. The
    // second packet's length byte 0F gives 15 bytes (4 + 4 + 4 + 3), below the 21 that 52/3 needs,
    // so it is dropped.
    EXPECT_TRUE(InOrder(lines, {"dispatch 1/2 key=- tick=- clock=- length=4", "drop 52/3 length=15 short min=21"}));
}

TEST(NetReplay, WhatTheChatHandlersShowIsPrintedWithGameMessagesAsIds) {
    // 94/22 on channel 5 from key 7: name "A" in its 40-character field, a count of 2000
    // over the 2 characters "hi" the packet carries; then invitation error 4353.
    std::vector<uint8_t> chat = {5, 0, 7, 0, 0, 0, 'A', 0};
    // The channel takes 2 bytes and the key 4 bytes. Padding to 86 therefore leaves an 80-byte
    // name field: 40 two-byte characters.
    chat.resize(86, 0);
    chat.insert(chat.end(), {0xD0, 0x07, 1, 0, 'h', 0, 'i', 0});
    std::vector<ReplayPacket> packets(2);
    packets[0].bytes = netreplay::MakePacket(94, 22, chat);
    packets[1].time = 10;
    // The error value 4353 is 0x1101, written little-endian as 01 11.
    packets[1].bytes = netreplay::MakePacket(4, 3, {0x01, 0x11, 0, 0});
    EXPECT_TRUE(InOrder(RunReplay(packets), {"chat 10 \"hi\"", "announce 0xffffff00 \"hi\"",
                                             "dialog \"IDS_PARTY_ERR_OVER_MEMBER\"",
                                             "chat 3 \"IDS_PARTY_ERR_OVER_MEMBER\""}));
}

TEST(NetReplay, BadScriptLinesNameTheirLine) {
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"0 04 00 01 02\nx 04 00 01 02\n", "line 2: the time must be a decimal number of milliseconds"},
        {"0 04 00 01 0\n", "line 1: bytes must be pairs of hex digits"},
        {"0 04 00 01 0G\n", "line 1: bytes must be pairs of hex digits"},
        {"# c\n\n5 05 00 01 02\n", "line 3: the header says 5 bytes, the line holds 4"},
        {"0 03 00 01\n", "line 1: a packet needs at least its 4-byte header"},
        {"10 04 00 01 02\n5 04 00 01 02\n", "line 2: times must not go back"},
        {"10x 04 00 01 02\n", "line 1: the time must be followed by a blank"},
    };
    for (const Case& c : cases) {
        std::vector<ReplayPacket> packets;
        std::string error;
        EXPECT_FALSE(ParseReplayScript(c.script, &packets, &error)) << c.script;
        EXPECT_EQ(error, c.error);
    }
}

TEST(NetReplayProgram, ExitCodes) {
    testsupport::TempFolder folder("netreplay");
    // Written in binary so that each "\n" stays a single byte and no line-ending translation
    // changes the script.
    const auto write = [&](const char* name, const std::string& text) {
        const std::filesystem::path p = folder.Path() / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    };
    const std::string good = write("good.txt", "0 04 00 01 02\n");
    const std::string bad = write("bad.txt", "0 04 00 01 02\nnonsense\n");
    // Every run writes to the same out.txt and err.txt in the folder. The runs happen one after
    // another, and each waits up to 60 seconds.
    const auto run = [&](const std::vector<std::string>& args) {
        testsupport::ChildProcess child;
        testsupport::ChildProcess::Options o;
        o.workDir = folder.Path();
        o.outFile = folder.Path() / "out.txt";
        o.errFile = folder.Path() / "err.txt";
        std::vector<std::string> argv{(testsupport::ProgramFolder() / "netreplay").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_TRUE(child.Start(argv, o));
        return child.Wait(60000);
    };
    testsupport::ChildResult r = run({good});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "dispatch 1/2 key=- tick=- clock=- length=4\n");
    r = run({"--local-key", "9", good});
    EXPECT_EQ(r.exitCode, 0);
    r = run({bad});
    EXPECT_EQ(r.exitCode, 2);
    // A script error exits with 2, and the message is prefixed with the program name and the
    // script's path.
    EXPECT_EQ(r.err, "netreplay: " + bad + ": line 2: the time must be a decimal number of milliseconds\n");
    // Usage errors all exit with 3: no file, a key that is not a number, an unknown option, two
    // files, or a file that does not exist.
    EXPECT_EQ(run({}).exitCode, 3);
    EXPECT_EQ(run({"--local-key", "x", good}).exitCode, 3);
    EXPECT_EQ(run({"--bogus", good}).exitCode, 3);
    EXPECT_EQ(run({good, good}).exitCode, 3);
    EXPECT_EQ(run({(folder.Path() / "missing.txt").string()}).exitCode, 3);
    r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    // rfind at position 0 returning 0 means the output starts with the usage line.
    EXPECT_EQ(r.out.rfind("usage: netreplay", 0), 0u);
}

}  // namespace
