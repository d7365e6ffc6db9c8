/*
 * Reads a crash dump file, refuses it when it is larger than any dump the handler writes, parses
 * it with the shared dump reader and prints a text listing. CrashDumpMain checks the command line,
 * reads at most one byte past the size bound, hands the bytes to ReadCrashDump and, when that
 * succeeds, writes CrashDumpListing's text to out. Help goes to out with exit code 0; every
 * failure goes to err with exit code 2 or 3.
 */
#include "crashdump/CrashDumpPrint.h"

#include <fstream>

#include "common/crash/CrashDump.h"
#include "common/crash/CrashReportText.h"
#include "platform/text/Format.h"
#include "platform/text/Unicode.h"
#include "toolsupport/ToolFiles.h"

namespace {

const char* kUsage =
    "usage: crashdump print FILE\n"
    "Prints a crash dump written by the client's crash handler.\n"
    "exit codes: 0 printed, 2 the file cannot be read or is not a crash dump, 3 bad command line\n";

}  // namespace

// Builds the listing line by line. The time and ids come first. The exception, registers, code
// bytes and stack frames follow only when the dump carries a record. The machine, the memory, the
// modules and any user report come last.
std::string CrashDumpListing(const CrashDump& d) {
    std::string s;
    const plat::SystemTime& t = d.localTime;
    s += plat::FormatA("process %u thread %u at %04u-%02u-%02u %02u:%02u:%02u.%03u\n", d.processId, d.threadId,
                       t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    if (d.hasRecord) {
        const plat::EXCEPTION_RECORD& r = d.record;
        s += plat::FormatA("exception 0x%08X %s flags 0x%X address 0x%016I64X\n", r.ExceptionCode,
                           plat::Utf16ToUtf8Lossy(ExceptionCodeName(r.ExceptionCode)), r.ExceptionFlags,
                           r.ExceptionAddress);
        // Only the first NumberParameters entries of ExceptionInformation are printed.
        for (uint32_t i = 0; i < r.NumberParameters; ++i)
            s += plat::FormatA("  parameter %u: 0x%016I64X\n", i, r.ExceptionInformation[i]);
        const CrashDumpRegisters& g = d.registers;
        s += plat::FormatA("rip 0x%016I64X rsp 0x%016I64X rbp 0x%016I64X eflags 0x%08X cs 0x%04X ss 0x%04X\n", g.rip,
                           g.rsp, g.rbp, g.eflags, g.cs, g.ss);
        s += "bytes at rip:";
        for (int i = 0; i < 16; ++i)
            s += (d.ipReadable >> i) & 1 ? plat::FormatA(" %02x", d.ipBytes[i]) : std::string(" ??");
        s += "\n";
        s += plat::FormatA("stack: %u bytes from 0x%016I64X\n", d.stackBytes, d.stackAddress);
        // A frame whose name is empty prints ? before its offset.
        for (uint32_t i = 0; i < d.frameCount; ++i)
            s += plat::FormatA("frame %2u 0x%016I64X %s+%I64u\n", i, d.frames[i].ip,
                               d.frames[i].name[0] ? d.frames[i].name : "?", d.frames[i].offset);
    } else {
        s += "no exception record\n";
    }
    s += plat::FormatA("executable %s, user %s, %u processor(s) of type %u\n", d.executable, d.userName,
                       d.processors, d.processorType);
    s += plat::FormatA("memory: %I64u bytes total, %I64u resident\n", d.totalPhysical, d.residentBytes);
    for (uint32_t i = 0; i < d.moduleCount; ++i) {
        const CrashDumpModule& m = d.modules[i];
        std::string id;
        // The build id is printed as lowercase hex, two digits per byte for buildIdSize bytes; a
        // size of zero leaves it empty.
        for (uint8_t b = 0; b < m.buildIdSize; ++b) id += plat::FormatA("%02x", m.buildId[b]);
        s += plat::FormatA("module 0x%016I64X +0x%I64X %s %s\n", m.base, m.size, m.path, id);
    }
    const MoString user = DumpUserReport(d);
    // The user report line appears only when the dump holds a non-empty report.
    if (!user.empty()) s += "user report: " + plat::Utf16ToUtf8Lossy(user) + "\n";
    return s;
}

// Only two command lines are accepted: a lone --help or -h, which prints the usage to out, and
// print FILE.
int CrashDumpMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << kUsage;
        return 0;
    }
    if (args.size() != 2 || args[0] != "print") {
        err << kUsage;
        return 3;
    }
    std::ifstream in(args[1], std::ios::binary);
    if (!in) {
        // A file that cannot be opened reports why through the shared tool helper and counts as
        // not a dump (exit code 2).
        err << "crashdump: " << args[1] << ": " << toolfiles::WhyUnreadable(args[1]) << "\n";
        return 2;
    }
    // No dump is larger than the handler can write: read one byte past that bound and no
    // further, so that a wrong file is refused without being loaded whole.
    const size_t limit = CrashDumpMaxBytes();
    std::vector<uint8_t> bytes(limit + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // When gcount comes back as limit + 1, the file has at least one byte more than any dump and
    // is refused below. A shorter file is trimmed to the bytes actually read.
    bytes.resize(size_t(in.gcount()));
    if (bytes.size() > limit) {
        err << "crashdump: " << args[1] << " is not a crash dump: larger than any dump\n";
        return 2;
    }
    std::string error;
    // A null result means the bytes are not a valid dump, and the reader's error text explains
    // why.
    std::unique_ptr<CrashDump> dump = ReadCrashDump(bytes, &error);
    if (!dump) {
        err << "crashdump: " << args[1] << " is not a crash dump: " << error << "\n";
        return 2;
    }
    out << CrashDumpListing(*dump);
    return 0;
}
