/*
 * Parses a packet script into timed packets and plays them through a real QelCltNet on a test
 * clock, collecting every event as a text line. RunReplay installs the recording neighbours, a
 * debug-trace hook and the Printer monitor. Each tick it pushes every due packet into the socket
 * through ReplayStream and calls ProcessRecv, and at the end it restores every global it changed.
 * NetReplayMain reads the file, parses it and prints the collected lines only after the run ends.
 */
#include "netreplay/NetReplay.h"

#include <cstdio>
#include <cstdlib>

#include "common/network/QeSocket.h"
#include "common/string/MoString.h"
#include "engine/core/QelDebugTrace.h"
#include "game/network/QelActionQueueMgr.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelCltNetMonitor.h"
#include "game/network/QelPacketView.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "netreplay/ReplayNeighbours.h"
#include "netreplay/ReplayStream.h"
#include "netreplay/ReplayWindows.h"
#include "platform/fs/File.h"
#include "platform/text/Format.h"
#include "platform/time/Clock.h"
#include "toolsupport/ToolFiles.h"

namespace netreplay {

namespace {

// The clock step between receive passes, and how long the run goes on past the last packet's time.
constexpr uint32_t kTickMs = 10;
constexpr uint32_t kTailMs = 1000;

const char* kUsage =
    "usage: netreplay [--local-key K] FILE\n"
    "Runs a packet script (lines of: local time in ms, then the packet's bytes in hex)\n"
    "through the client's receive loop, dispatcher and received-action playback.\n"
    "exit codes: 0 played, 2 a script that does not parse, 3 bad command line or a FILE that\n"
    "cannot be read\n";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Newlines are not blank because lines are split on them first; \r is, so scripts with CRLF
// endings parse.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The lines of the current run: the debug hooks are plain functions.
std::vector<std::string>* g_out = nullptr;

// The trace hook takes no context, so it writes to the run's vector through g_out; outside a run
// g_out is null and traces are dropped. Trailing line breaks are stripped so each trace stays one
// output line.
void TraceLine(const char* format, std::span<const plat::FormatArg> args) {
    std::string line = plat::VFormatToStringA(format, args);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (g_out) g_out->push_back(std::move(line));
}

class Printer : public QelCltNetMonitor {
public:
    Printer(std::vector<std::string>& out, const QelActionQueueMgr& playback) : out_(out), playback_(playback) {}

    void OnDispatch(const QelPacketView& p) override {
        // Nonzero flags mark a timed packet whose key is at offset 4 and tick at offset 8.
        const bool timed = p.Flags() != 0;
        const std::string key = timed ? std::to_string(p.U32(4)) : "-";
        const std::string tick = timed ? std::to_string(p.U32(8)) : "-";
        const std::string clock = playback_.IsFirstTickPending() ? "-" : std::to_string(playback_.StartTick());
        out_.push_back(plat::FormatA("dispatch %u/%u key=%s tick=%s clock=%s length=%u", p.Category(), p.SubId(),
                                     key, tick, clock, uint32_t(p.Length())));
    }

    void OnDrop(const QelPacketView& p, Drop reason, uint16_t minimum) override {
        // A category without a handler yet is the dispatcher's silence, not a refusal.
        if (reason == Drop::NoHandler) return;
        // Every reason other than Short prints as no-zone.
        const std::string why = reason == Drop::Short ? plat::FormatA("short min=%u", minimum) : "no-zone";
        out_.push_back(plat::FormatA("drop %u/%u length=%u %s", p.Category(), p.SubId(), uint32_t(p.Length()), why));
    }

private:
    std::vector<std::string>& out_;
    const QelActionQueueMgr& playback_;
};

void PrintPose(std::vector<std::string>& out, const Pose& pose) {
    out.push_back(plat::FormatA("pose key=%u x=%.3f z=%.3f angle=%.3f reached=%d", pose.key, pose.x, pose.z,
                                pose.angle, pose.reached ? 1 : 0));
}

// At most 10 digits keeps the uint64_t value from overflowing; larger values such as 4294967296
// are rejected, as are signs, blanks and empty text.
bool ParseUint(const std::string& s, uint32_t* out) {
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    *out = uint32_t(v);
    return true;
}

}  // namespace

bool ParseReplayScript(std::string_view text, std::vector<ReplayPacket>* packets, std::string* error) {
    packets->clear();
    size_t lineNumber = 0;
    size_t start = 0;
    // The <= lets a last line without a newline be read; an empty text is one blank line and gives
    // no packets.
    while (start <= text.size()) {
        const size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        ++lineNumber;
        const auto fail = [&](const std::string& why) {
            *error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        // Comments are stripped first, so a line holding only a comment counts as blank.
        const size_t hash = line.find('#');
        if (hash != std::string_view::npos) line = line.substr(0, hash);
        size_t i = 0;
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i == line.size()) continue;
        size_t digits = i;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
        uint32_t time = 0;
        if (digits == i || !ParseUint(std::string(line.substr(i, digits - i)), &time))
            return fail("the time must be a decimal number of milliseconds");
        // A time alone on its line passes here and fails below for having no header.
        if (digits < line.size() && !IsBlank(line[digits])) return fail("the time must be followed by a blank");
        ReplayPacket packet;
        packet.time = time;
        i = digits;
        for (;;) {
            while (i < line.size() && IsBlank(line[i])) ++i;
            if (i == line.size()) break;
            const int hi = HexDigit(line[i]);
            const int lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
            // The two digits of a byte must be adjacent: "a b" fails because the second character
            // is a blank.
            if (hi < 0 || lo < 0) return fail("bytes must be pairs of hex digits");
            packet.bytes.push_back(uint8_t(hi << 4 | lo));
            i += 2;
        }
        if (packet.bytes.size() < 4) return fail("a packet needs at least its 4-byte header");
        if (packet.bytes.size() > 4096) return fail("a packet is at most 4096 bytes");
        // The low 13 bits of the little-endian first word must equal the byte count, e.g. bytes 08
        // 20 give 0x2008 & 0x1FFF = 8, so that line must hold exactly 8 bytes.
        const size_t length = (packet.bytes[0] | packet.bytes[1] << 8) & 0x1FFF;
        if (length != packet.bytes.size())
            return fail("the header says " + std::to_string(length) + " bytes, the line holds " +
                        std::to_string(packet.bytes.size()));
        // Equal times are allowed; such packets arrive in the same tick, in script order.
        if (!packets->empty() && time < packets->back().time) return fail("times must not go back");
        packets->push_back(std::move(packet));
    }
    return true;
}

std::vector<std::string> RunReplay(const std::vector<ReplayPacket>& packets, uint32_t localKey) {
    std::vector<std::string> out;
    plat::TestClock clock(0);
    QelActionQueueMgr::RestoreStartValues();

    QelGame game;
    RecordingMyCharacter& me = AdoptLocalPlayer(game, localKey);
    me.record.onPose = [&out](const Pose& pose) { PrintPose(out, pose); };
    // On-demand non-players mean any key other than the local player's is found; onMade gives
    // every made character the same pose printing.
    RecordingZone zone(true);
    zone.AddPlayer(&me);
    zone.onMade = [&out](RecordingCharacter& c) { c.record.onPose = [&out](const Pose& pose) { PrintPose(out, pose); }; };
    g_pGameZone = &zone;
    // What the handlers show: game messages as their ids (there is no base data).
    const bool developer = GetProgramSwitches().developerMode;
    // The previous value is saved and restored at the end so the switch does not outlast the run.
    GetProgramSwitches().developerMode = true;
    RecordingWindowMgr windows;
    windows.record.onLine = [&out](const std::string& line) { out.push_back(line); };
    InstalledWindows installed(windows);

    g_out = &out;
    const QelDebugTraceHook previousTrace = SetQelDebugTraceHook(&TraceLine);
    {
        QeSocket socket;
        QelCltNet net;
        Printer printer(out, *net.m_pActionQueueMgr);
        net.SetMonitor(&printer);
        net.SetSocket(&socket);
        ReplayStream stream;
        const uint32_t last = packets.empty() ? 0 : packets.back().time;
        size_t next = 0;
        // The counter is 64-bit so last + kTailMs cannot wrap. With the last packet at 25 ms,
        // ticks run 0, 10 … 1020 and that packet is pushed at 30.
        for (uint64_t t = 0; t <= uint64_t(last) + kTailMs; t += kTickMs) {
            clock.SetTicks(t);
            // Every packet due by this tick is pushed before the receive pass.
            for (; next < packets.size() && packets[next].time <= t; ++next) stream.Push(socket, packets[next].bytes);
            net.ProcessRecv();
        }
        // The monitor and socket are detached before the Printer and socket go out of scope.
        net.SetMonitor(nullptr);
        net.ClearSocket();
    }
    SetQelDebugTraceHook(previousTrace);
    g_out = nullptr;
    g_pGameZone = nullptr;
    GetProgramSwitches().developerMode = developer;
    return out;
}

int NetReplayMain(const std::vector<std::string>& args) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    uint32_t localKey = 1;
    std::string file;
    for (size_t i = 0; i < args.size(); ++i) {
        // A --local-key with no value after it falls to the next branch and is rejected as an
        // option.
        if (args[i] == "--local-key" && i + 1 < args.size()) {
            if (!ParseUint(args[++i], &localKey)) {
                std::fputs(kUsage, stderr);
                return 3;
            }
        } else if (args[i].rfind("-", 0) == 0 || !file.empty()) {
            std::fputs(kUsage, stderr);
            return 3;
        } else {
            file = args[i];
        }
    }
    if (file.empty()) {
        std::fputs(kUsage, stderr);
        return 3;
    }
    plat::File f;
    if (!f.Open(Utf8ToWide(file.c_str()), "rb")) {
        std::fprintf(stderr, "netreplay: %s: %s\n", file.c_str(), toolfiles::WhyUnreadable(file).c_str());
        return 3;
    }
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = f.Read(chunk, 1, sizeof chunk)) > 0) text.append(chunk, n);
    std::vector<ReplayPacket> packets;
    std::string error;
    if (!ParseReplayScript(text, &packets, &error)) {
        std::fprintf(stderr, "netreplay: %s: %s\n", file.c_str(), error.c_str());
        return 2;
    }
    for (const std::string& line : RunReplay(packets, localKey)) std::printf("%s\n", line.c_str());
    return 0;
}

}  // namespace netreplay
