// The crash handler end to end: crashprobe faults in each way, and the test checks how it
// ended, the dump it left and the report its report process wrote.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/crash/CrashReportText.h"
#include "tools/crash/CrashProbeTestSupport.h"
#include "crashdump/CrashDumpPrint.h"
#include "platform/text/Format.h"

namespace {

using crashtest::LoadDump;
using crashtest::ProbeFolder;
using crashtest::ProbeRun;

struct KindCase {
    const char* kind;
    int signal;         // the run ends killed by this signal, or
    int exitCode;       // with this status when `signal` is 0
    const char* name;   // the exception's name in the report
    // The exception code the dump's record must hold; the report's first line prints it as eight
    // hex digits after the name.
    uint32_t code;
    const char* function;  // the faulting function the call stack must name; null: none
    const char* access;    // "Write to" or "Read from" for an access violation
    // Most faults happen in the probe itself; the abort row overrides this because its faulting
    // address lies in the C library.
    const char* module = "crashprobe";  // holding the faulting address
};

// One row per fault the probe can make. The C++ exception row ends with exit status 1 instead of a
// signal. The second-thread and two-threads rows expect the same access violation as null-write.
const KindCase kKinds[] = {
    {"null-write", SIGSEGV, 0, "EXCEPTION_ACCESS_VIOLATION", 0xC0000005, "CrashProbeNullWrite", "Write to"},
    {"null-read", SIGSEGV, 0, "EXCEPTION_ACCESS_VIOLATION", 0xC0000005, "CrashProbeNullRead", "Read from"},
    {"divide-by-zero", SIGFPE, 0, "EXCEPTION_INT_DIVIDE_BY_ZERO", 0xC0000094, "CrashProbeDivideByZero", nullptr},
    {"abort", SIGABRT, 0, "An invalid parameter was passed to a C runtime function.", 0xC0000417, "CrashProbeAbort",
     nullptr, "libc.so.6"},
    {"stack-overflow", SIGSEGV, 0, "EXCEPTION_STACK_OVERFLOW", 0xC00000FD, "(anonymous namespace)::Recurse", nullptr},
    {"cxx-exception", 0, 1, "Microsoft C++ Exception", 0xE06D7363, "CrashProbeThrow", nullptr},
    {"second-thread", SIGSEGV, 0, "EXCEPTION_ACCESS_VIOLATION", 0xC0000005, "CrashProbeNullWrite", "Write to"},
    {"two-threads", SIGSEGV, 0, "EXCEPTION_ACCESS_VIOLATION", 0xC0000005, "CrashProbeNullWrite", "Write to"},
};

// Formats a 64-bit value as 16 zero-padded hex digits, for example 0x402020 as "0000000000402020",
// in the letter case the report uses for that field.
std::string Hex16(uint64_t v, bool upper) { return upper ? plat::FormatA("%016I64X", v) : plat::FormatA("%016I64x", v); }

// Lines of a report, each without its "\r\n"; a bare "\n" fails the test.
std::vector<std::string> ReportLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        // A report whose text does not end in a line feed fails here, and its trailing partial
        // line is dropped.
        EXPECT_NE(nl, std::string::npos) << "unterminated last line";
        if (nl == std::string::npos) break;
        // A line that is empty in the report is still "\r\n", so nl is past start and the
        // character before it must be '\r'.
        EXPECT_TRUE(nl > start && text[nl - 1] == '\r') << "bare line feed at " << nl;
        // Drops the '\r'; for a bare line feed at the very start, nl equals start and an empty
        // line is kept after the failure above.
        lines.push_back(text.substr(start, nl > start ? nl - start - 1 : 0));
        start = nl + 1;
    }
    return lines;
}

// Checks a report against the dump it was written from.
void CheckReport(const KindCase& c, const CrashDump& d, const std::string& reportName, const std::string& report) {
    SCOPED_TRACE(c.kind);
    const std::vector<std::string> lines = ReportLines(report);
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(lines[0], plat::FormatA("caused %s (0x%08x) ", c.name, c.code));
    EXPECT_EQ(lines[1], std::string("in module ") + c.module + " at 0033:" + Hex16(d.record.ExceptionAddress, true) +
                            ".");
    EXPECT_EQ(lines[2], "");
    const plat::SystemTime& t = d.localTime;
    EXPECT_EQ(lines[3], plat::FormatA("Error occurred at %02d/%02d/%04d %02d:%02d:%02d.", t.wMonth, t.wDay, t.wYear,
                                      t.wHour, t.wMinute, t.wSecond & ~1));
    EXPECT_TRUE(lines[4].ends_with("crashprobe, run by " + std::string(d.userName) + "."));
    EXPECT_EQ(lines[5], "OS:  Windows XP (5.1.2600).");
    EXPECT_EQ(lines[6], plat::FormatA("Process: %u processor(s), type 8664.", d.processors));
    // Free memory in whole megabytes, total physical minus resident bytes shifted right by 20;
    // 8192 MB total with 512 MB resident gives "RemainMem: 7680 MB. ".
    EXPECT_EQ(lines[7], plat::FormatA("RemainMem: %d MB. ", int((d.totalPhysical - d.residentBytes) >> 20)));
    size_t i = 8;
    // Only access-violation rows carry this line; every such fault touches address zero, hence the
    // fixed location.
    if (c.access) {
        EXPECT_EQ(lines[i++], std::string(c.access) + " location 00000000 caused an access violation.");
    }
    const CrashDumpRegisters& g = d.registers;
    const std::vector<std::string> context = {
        "",
        "Context:",
        "RDI:    0x" + Hex16(g.rdi, false) + "  RSI: 0x" + Hex16(g.rsi, false) + "  RAX:   0x" + Hex16(g.rax, false),
        "RBX:    0x" + Hex16(g.rbx, false) + "  RCX: 0x" + Hex16(g.rcx, false) + "  RDX:   0x" + Hex16(g.rdx, false),
        "RIP:    0x" + Hex16(g.rip, false) + "  RBP: 0x" + Hex16(g.rbp, false) + "  SegCs: 0x" + Hex16(0x33, false),
        "EFlags: 0x" + Hex16(g.eflags, false) + "  RSP: 0x" + Hex16(g.rsp, false) + "  SegSs: 0x" + Hex16(g.ss, false),
        "",
        "Bytes at CS:RIP:",
    };
    for (const std::string& expected : context) EXPECT_EQ(lines[i++], expected);
    std::string bytes;
    for (int b = 0; b < 16; ++b) bytes += (d.ipReadable >> b) & 1 ? plat::FormatA("%02x ", d.ipBytes[b]) : "?? ";
    EXPECT_EQ(lines[i++], bytes);
    EXPECT_EQ(lines[i++], "");
    EXPECT_EQ(lines[i++], "[[Call Stack]]");
    bool named = false;
    // The function name goes into the pattern with each parenthesis escaped, since "(anonymous
    // namespace)::Recurse" would otherwise form regex groups.
    const std::regex ownFrame("^0033:[0-9A-F]{8,16} crashprobe " + std::regex_replace(std::string(c.function),
                                                                                     std::regex(R"([()])"), R"(\$&)") +
                              R"(\(\)\+\d{4} byte\(s\) \S*/tools/crashprobe/CrashProbeFaults\.cpp, line \d{4}\+\d{4} byte\(s\)$)");
    size_t frames = 0;
    // Frames run up to the first empty line; the fault's function need only match one of them, and
    // their count must equal the dump's frame count.
    for (; i < lines.size() && !lines[i].empty(); ++i, ++frames) named = named || std::regex_match(lines[i], ownFrame);
    EXPECT_TRUE(named) << "no frame of " << c.function << " in\n" << report;
    EXPECT_EQ(frames, d.frameCount);

    EXPECT_EQ(lines[i++], "");
    EXPECT_EQ(lines[i++], "");
    EXPECT_EQ(lines[i++], "Stack:");
    // The report shows at most kReportStackWords four-byte words, fewer when the dump holds less
    // stack.
    const uint32_t shown = std::min<uint32_t>(d.stackBytes, kReportStackWords * 4);
    ASSERT_GT(shown, 16u);
    std::string first = "0x" + Hex16(d.stackAddress, true) + ": ";
    // The first four words are read little-endian from the dump, so stack bytes 78 56 34 12 must
    // print as "12345678".
    for (int w = 0; w < 4; ++w)
        first += plat::FormatA("%08x ", uint32_t(d.stack[w * 4]) | uint32_t(d.stack[w * 4 + 1]) << 8 |
                                            uint32_t(d.stack[w * 4 + 2]) << 16 | uint32_t(d.stack[w * 4 + 3]) << 24);
    EXPECT_EQ(lines[i].substr(0, first.size()), first);
    // Each stack line has four slots, each a word or nine spaces, so a short last line still
    // matches.
    const std::regex stackLine(R"(^0x[0-9A-F]{16}: ([0-9a-f]{8} |         ){4}.*$)");
    size_t stackLines = 0;
    for (; i < lines.size() && !lines[i].empty(); ++i, ++stackLines)
        EXPECT_TRUE(std::regex_match(lines[i], stackLine)) << lines[i];
    // Sixteen bytes per line, rounded up: 100 shown bytes give 7 lines.
    EXPECT_EQ(stackLines, (shown + 15) / 16);
    EXPECT_EQ(lines[i++], "");
    EXPECT_EQ(lines[i++], "===== [end of " + reportName + "] =====");
    // Nothing may follow the end banner.
    EXPECT_EQ(i, lines.size());
}

// Each test gets a fresh folder with its own copy of crashprobe.
class CrashProbe : public testing::Test {
protected:
    ProbeFolder folder_;
};

TEST_F(CrashProbe, EachFaultLeavesOneDumpAndItsReport) {
    // With no zone given, both numbers in the dump's name are 0.
    const std::regex dumpName(R"(^.*_c0_p0\[\d{8} \d{2}-\d{2}-\d{2}\]\.dmp$)");
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.kind);
        folder_.Clear();

        const ProbeRun r = folder_.Run({c.kind});
        ASSERT_FALSE(r.result.timedOut);
        if (c.signal) {
            EXPECT_EQ(r.result.signal, c.signal);
        } else {
            EXPECT_TRUE(r.result.exited);
            EXPECT_EQ(r.result.exitCode, c.exitCode);
        }
        ASSERT_EQ(r.dumps.size(), 1u);
        ASSERT_EQ(r.reports.size(), 1u);
        const std::string name = r.dumps[0].filename().string();
        EXPECT_TRUE(std::regex_match(name, dumpName)) << name;
        // The report shares the dump's name and differs only in its extension.
        EXPECT_EQ(r.reports[0].stem(), r.dumps[0].stem());
        std::unique_ptr<CrashDump> d = LoadDump(r.dumps[0]);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->hasRecord);
        EXPECT_EQ(d->record.ExceptionCode, c.code);
        EXPECT_GT(d->moduleCount, 0u) << "the report process adds the modules";
        CheckReport(c, *d, r.reports[0].filename().string(), testsupport::ReadFileText(r.reports[0]));
        // The same dump through the dump tool.
        std::ostringstream out;
        std::ostringstream err;
        // The dump tool prints the code in upper-case hex, unlike the report's lower case.
        EXPECT_EQ(CrashDumpMain({"print", r.dumps[0].string()}, out, err), 0);
        EXPECT_NE(out.str().find(plat::FormatA("exception 0x%08X", c.code)), std::string::npos);
    }
}

TEST_F(CrashProbe, ZoneValuesNameTheDumpWithTheirLow16Bits) {
    const ProbeRun r = folder_.Run({"--zone", "70000:3", "null-write"});
    ASSERT_EQ(r.dumps.size(), 1u);
    // 70000 is 65536 plus 4464, so only 4464 survives in the name, while 3 fits unchanged.
    EXPECT_TRUE(std::regex_match(r.dumps[0].filename().string(),
                                 std::regex(R"(^.*_c4464_p3\[\d{8} \d{2}-\d{2}-\d{2}\]\.dmp$)")))
        << r.dumps[0];
}

TEST_F(CrashProbe, AStoredUserReportEndsTheReport) {
    const ProbeRun r = folder_.Run({"--user-report", "[Clt Net] Invalid packet key [7]", "null-write"});
    ASSERT_EQ(r.reports.size(), 1u);
    const std::string report = testsupport::ReadFileText(r.reports[0]);
    const std::string banner = "\r\n=============== [User Report] ===============\r\n";
    // The user report follows the end banner, framed by the same banner line before and after it.
    EXPECT_TRUE(report.ends_with("] =====\r\n" + banner + "[Clt Net] Invalid packet key [7]" + banner)) << report;
}

// Once disarmed, the handler no longer catches the fault, so the probe dies of the signal and
// leaves no files.
TEST_F(CrashProbe, AFaultAfterDisarmEndsAtOnceWithoutADump) {
    const ProbeRun r = folder_.Run({"after-disarm"});
    EXPECT_EQ(r.result.signal, SIGSEGV);
    EXPECT_TRUE(r.dumps.empty());
    EXPECT_TRUE(r.reports.empty());
}

TEST_F(CrashProbe, AFilterCallWithoutARecordIsReportedAsBadPointers) {
    const ProbeRun r = folder_.Run({"no-record"});
    EXPECT_TRUE(r.result.exited);
    EXPECT_NE(r.result.exitCode, 0);
    // Named after the program's base path, so it lies beside the executable.
    ASSERT_EQ(r.dumps.size(), 1u);
    const std::string name = r.dumps[0].filename().string();
    // The name has no zone part; it is built from the program's path, which lies in the run's
    // folder because the probe is copied there.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(^crashprobe\[\d{8} \d{2}-\d{2}-\d{2}\]\.dmp$)"))) << name;
    ASSERT_EQ(r.reports.size(), 1u);
    const std::string report = testsupport::ReadFileText(r.reports[0]);
    EXPECT_TRUE(report.starts_with(
        "caused BAD EXCEPTION POINTERS (0x00000000) \r\nin module Unknown at 0000:0000000000000000.\r\n\r\n"))
        << report;
    // Unlike the other reports, this end banner holds the report's full path, not just its file
    // name.
    EXPECT_TRUE(report.ends_with("\r\n===== [end of " + r.reports[0].string() + "] =====\r\n")) << report;
}

// Without a display and without a scripted answer nobody can answer the dialog: the report
// process keeps the dump and the report, sends nothing, says why and ends, and so does the
// crashed client.
TEST_F(CrashProbe, WithoutADisplayOrAnAnswerTheReportKeepsItsFilesAndEnds) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
    };
    const Case cases[] = {
        {"the headless window system", {{"QEL_WINDOW_BACKEND", "headless"}}},
        {"the window system's own choice on a machine without a display",
         {{"QEL_WINDOW_BACKEND", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"XDG_RUNTIME_DIR", ""},
          {"SDL_VIDEODRIVER", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder_.Clear();
        // Empty values replace the inherited ones in the child's environment; the timeout is half
        // the default, since nothing should wait for an answer.
        const ProbeRun r = folder_.Run({"null-write"}, c.env, 60000);
        EXPECT_FALSE(r.result.timedOut);
        EXPECT_EQ(r.result.signal, SIGSEGV);
        EXPECT_EQ(r.dumps.size(), 1u);
        EXPECT_EQ(r.reports.size(), 1u);
        EXPECT_NE(r.result.err.find("[QelCrashReport] the Error Report dialog cannot be shown (no display and no "
                                    "scripted answer): nothing is sent"),
                  std::string::npos)
            << r.result.err;
    }
}

// The report process's id: the child of the crashed probe.
pid_t ChildOf(pid_t parent) {
    // Scans every numeric entry of /proc for a process whose parent is the given one; the first
    // found in directory order wins, and -1 means none.
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = testsupport::ReadFileText(e.path() / "stat");
        // The parent id is read after the last ')' because the command name in parentheses may
        // itself hold spaces or parentheses.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            return pid_t(std::atoi(name.c_str()));
    }
    return -1;
}

// A dialog that waits for an answer nobody gives (SDL2 drawing into memory, asked for by
// name): SIGTERM ends the report process as it ends any other, and the crashed client then
// ends too, its dump and report kept.
TEST_F(CrashProbe, SigtermEndsAReportProcessWhoseDialogWaits) {
    testsupport::ChildProcess probe;
    // The probe is left running so the test can find and signal its report process while the
    // dialog waits.
    ASSERT_TRUE(folder_.Start(probe, {"null-write"}, {{"QEL_WINDOW_BACKEND", "sdl"}, {"SDL_VIDEODRIVER", "offscreen"}}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string err;
    // Polls the shared error file for up to 60 seconds; if neither message appears, the search for
    // the report process below is likely to fail.
    while (std::chrono::steady_clock::now() < deadline) {
        err = testsupport::ReadFileText(folder_.ErrFile());
        if (err.find("the Error Report dialog waits for an answer") != std::string::npos) break;
        if (err.find("the Error Report dialog cannot be shown") != std::string::npos) {
            // The probe is still waited for and its files collected before skipping, so no process
            // outlives the test.
            folder_.Finish(probe, 60000);
            GTEST_SKIP() << "SDL2 cannot show a window on its offscreen driver here:\n" << err;
        }
        // The processes run at their own pace; this only paces the look.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const pid_t report = ChildOf(probe.Pid());
    ASSERT_GT(report, 0) << err;
    ASSERT_EQ(::kill(report, SIGTERM), 0);
    // Finish waits for the crashed probe, which ends only after its report process has gone.
    const ProbeRun r = folder_.Finish(probe, 60000);
    EXPECT_FALSE(r.result.timedOut) << "the report process did not end on SIGTERM";
    EXPECT_EQ(r.result.signal, SIGSEGV);
    EXPECT_EQ(r.dumps.size(), 1u);
    EXPECT_EQ(r.reports.size(), 1u);
}

TEST(CrashProbeArguments, HelpAndBadArguments) {
    ProbeFolder folder;
    EXPECT_EQ(folder.Run({"--help"}).result.exitCode, 0);
    EXPECT_EQ(folder.Run({}).result.exitCode, 3);
    EXPECT_EQ(folder.Run({"no-such-fault"}).result.exitCode, 3);
    EXPECT_EQ(folder.Run({"--zone", "1", "null-write"}).result.exitCode, 3);
    EXPECT_EQ(folder.Run({"null-write", "null-read"}).result.exitCode, 3);
    EXPECT_EQ(folder.Run({"--answer", "maybe", "null-write"}).result.exitCode, 3);
    // A refused run leaves at most one entry, the copied probe, since Finish removes its output
    // files.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()) ||
                std::distance(std::filesystem::directory_iterator(folder.Path()), {}) == 1);
}

}  // namespace
