/*
 * Turns a CrashDump into the report text, then into file bytes. CrashReportText always appends the
 * header and machine sections, but the context, call stack and stack dump only when the dump holds
 * an exception record. It then adds the end line and the optional user report between two banners.
 * Module names come from CrashDump::ModuleAt, and the dump's UTF-8 fields go through Wide. The
 * call stack resolves source lines with a SymbolResolver built from the dump's module list, and
 * CrashReportFileBytes runs last on the finished text.
 */
#include "common/crash/CrashReportText.h"

#include <optional>

#include "platform/crash/StatusText.h"
#include "platform/crash/Symbols.h"
#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"

namespace {

struct CodeName {
    uint32_t code;
    const char16_t* name;
};

// Searched first by ExceptionCodeName; codes not listed fall back to the system's message text.
const CodeName kCodeNames[] = {
    {plat::EXCEPTION_ACCESS_VIOLATION, u"EXCEPTION_ACCESS_VIOLATION"},
    {plat::EXCEPTION_DATATYPE_MISALIGNMENT, u"EXCEPTION_DATATYPE_MISALIGNMENT"},
    {plat::EXCEPTION_BREAKPOINT, u"EXCEPTION_BREAKPOINT"},
    {plat::EXCEPTION_SINGLE_STEP, u"EXCEPTION_SINGLE_STEP"},
    {plat::EXCEPTION_ARRAY_BOUNDS_EXCEEDED, u"EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {plat::EXCEPTION_FLT_DENORMAL_OPERAND, u"EXCEPTION_FLT_DENORMAL_OPERAND"},
    {plat::EXCEPTION_FLT_DIVIDE_BY_ZERO, u"EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {plat::EXCEPTION_FLT_INEXACT_RESULT, u"EXCEPTION_FLT_INEXACT_RESULT"},
    {plat::EXCEPTION_FLT_INVALID_OPERATION, u"EXCEPTION_FLT_INVALID_OPERATION"},
    {plat::EXCEPTION_FLT_OVERFLOW, u"EXCEPTION_FLT_OVERFLOW"},
    {plat::EXCEPTION_FLT_STACK_CHECK, u"EXCEPTION_FLT_STACK_CHECK"},
    {plat::EXCEPTION_FLT_UNDERFLOW, u"EXCEPTION_FLT_UNDERFLOW"},
    {plat::EXCEPTION_INT_DIVIDE_BY_ZERO, u"EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {plat::EXCEPTION_INT_OVERFLOW, u"EXCEPTION_INT_OVERFLOW"},
    {plat::EXCEPTION_PRIV_INSTRUCTION, u"EXCEPTION_PRIV_INSTRUCTION"},
    {plat::EXCEPTION_IN_PAGE_ERROR, u"EXCEPTION_IN_PAGE_ERROR"},
    {plat::EXCEPTION_ILLEGAL_INSTRUCTION, u"EXCEPTION_ILLEGAL_INSTRUCTION"},
    {plat::EXCEPTION_STACK_OVERFLOW, u"EXCEPTION_STACK_OVERFLOW"},
    {plat::EXCEPTION_NONCONTINUABLE_EXCEPTION, u"EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {plat::EXCEPTION_INVALID_DISPOSITION, u"EXCEPTION_INVALID_DISPOSITION"},
    {plat::EXCEPTION_GUARD_PAGE, u"EXCEPTION_GUARD_PAGE"},
    {plat::EXCEPTION_INVALID_HANDLE, u"EXCEPTION_INVALID_HANDLE"},
    {plat::EXCEPTION_CPP, u"Microsoft C++ Exception"},
};

// Returns the converted text when the whole string converts.
MoString Wide(const std::string& utf8) {
    if (std::optional<MoString> w = plat::Utf8ToUtf16(utf8)) return *w;
    // Damaged text still shows as far as it goes, one character per byte.
    MoString out;
    for (char c : utf8) out += uint8_t(c) < 0x80 ? char16_t(c) : u'?';
    return out;
}

// Splits on '/' only; a path without one is returned whole.
MoString BaseName(const char* path) {
    std::string p(path);
    const size_t slash = p.find_last_of('/');
    return Wide(slash == std::string::npos ? p : p.substr(slash + 1));
}

MoString ModuleName(const CrashDump& d, uint64_t address) {
    const CrashDumpModule* m = d.ModuleAt(address);
    return m ? BaseName(m->path) : MoString();
}

// Without a record the code, address and CS all print as zero, the name is "BAD EXCEPTION
// POINTERS" and the module "Unknown". With a record, an address outside every listed module also
// gives "Unknown".
void AppendHeader(MoString& out, const CrashDump& d) {
    const bool record = d.hasRecord;
    const uint32_t code = record ? d.record.ExceptionCode : 0;
    const uint64_t address = record ? d.record.ExceptionAddress : 0;
    MoString module = record ? ModuleName(d, address) : MoString();
    if (module.empty()) module = u"Unknown";
    const MoString name = record ? ExceptionCodeName(code) : MoString(u"BAD EXCEPTION POINTERS");
    out += plat::FormatW(u"caused %s (0x%08x) \r\nin module %s at %04x:%08p.\r\n\r\n", name, code, module,
                         record ? d.registers.cs : 0, address);
}

void AppendMachine(MoString& out, const CrashDump& d) {
    const plat::SystemTime& t = d.localTime;
    // Seconds are shown rounded down to an even number by clearing the low bit, so 37 prints as
    // 36.
    const MoString when = plat::FormatW(u"%02d/%02d/%04d %02d:%02d:%02d", t.wMonth, t.wDay, t.wYear, t.wHour,
                                        t.wMinute, t.wSecond & ~1);
    out += plat::FormatW(u"Error occurred at %s.\r\n", when);
    MoString user = Wide(d.userName);
    if (user.empty()) user = u"Unknown";
    out += plat::FormatW(u"%s, run by %s.\r\n", Wide(d.executable), user);
    // The OS line comes from the version query made while the report is written, not from the
    // dump.
    plat::OSVERSIONINFOW v{};
    plat::GetVersionExW(&v);
    out += plat::FormatW(u"OS:  %s (%s).\r\n", WindowsSystemName(v),
                         plat::FormatW(u"%u.%u.%u", v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber));
    out += plat::FormatW(u"Process: %d processor(s), type %d.\r\n", d.processors, d.processorType);
    // Clamped to zero when the resident size exceeds total memory. The shift turns bytes into
    // whole megabytes: 8 GiB total less 1 GiB resident gives 7168 MB.
    const uint64_t remain = d.totalPhysical > d.residentBytes ? d.totalPhysical - d.residentBytes : 0;
    out += plat::FormatW(u"RemainMem: %d MB. \r\n", int32_t(remain >> 20));
}

void AppendContext(MoString& out, const CrashDump& d) {
    const plat::EXCEPTION_RECORD& r = d.record;
    // Access violations carry the access kind in parameter 0 (zero prints as a read) and the
    // address in parameter 1. The line is left out when fewer than two parameters were recorded.
    if (r.ExceptionCode == plat::EXCEPTION_ACCESS_VIOLATION && r.NumberParameters >= 2)
        out += plat::FormatW(u"%s location %08I64x caused an access violation.\r\n",
                             r.ExceptionInformation[0] == 0 ? u"Read from" : u"Write to", r.ExceptionInformation[1]);
    const CrashDumpRegisters& g = d.registers;
    out += u"\r\n";
    out += u"Context:\r\n";
    out += plat::FormatW(u"RDI:    0x%016I64x  RSI: 0x%016I64x  RAX:   0x%016I64x\r\n", g.rdi, g.rsi, g.rax);
    out += plat::FormatW(u"RBX:    0x%016I64x  RCX: 0x%016I64x  RDX:   0x%016I64x\r\n", g.rbx, g.rcx, g.rdx);
    out += plat::FormatW(u"RIP:    0x%016I64x  RBP: 0x%016I64x  SegCs: 0x%016I64x\r\n", g.rip, g.rbp, uint64_t(g.cs));
    out += plat::FormatW(u"EFlags: 0x%016I64x  RSP: 0x%016I64x  SegSs: 0x%016I64x\r\n", uint64_t(g.eflags), g.rsp,
                         uint64_t(g.ss));
    out += u"\r\nBytes at CS:RIP:\r\n";
    for (int i = 0; i < 16; ++i)
        out += (d.ipReadable >> i) & 1 ? plat::FormatW(u"%02x ", d.ipBytes[i]) : MoString(u"?? ");
}

void AppendCallStack(MoString& out, const CrashDump& d) {
    out += u"\n\n[[Call Stack]]\n";
    // Source lines are resolved against the modules the dump lists, each given by its path, base
    // and size.
    std::vector<plat::ModuleInfo> modules;
    for (uint32_t i = 0; i < d.moduleCount; ++i)
        modules.push_back(plat::ModuleInfo{d.modules[i].path, d.modules[i].base, d.modules[i].size, {}});
    plat::SymbolResolver symbols(modules);
    for (uint32_t i = 0; i < d.frameCount; ++i) {
        const CrashDumpFrame& f = d.frames[i];
        MoString line = plat::FormatW(u"%04X:%08I64X", d.registers.cs, f.ip);
        const MoString module = ModuleName(d, f.ip);
        if (!module.empty()) line += u" " + module;
        if (f.name[0]) {
            const std::string function = plat::ReadableFunctionName(f.name);
            // Symbols and file names are UTF-8, not text of the ANSI code page.
            line += plat::FormatW(u" %s()+%04d byte(s)", Wide(function), int32_t(f.offset));
        }
        // Above the first frame the address is a return address: the call lies just before.
        const uint64_t lookup = i == 0 ? f.ip : f.ip - 1;
        // Adding one back undoes the earlier subtraction, so the displacement is measured from the
        // frame's own address. For example, ip 0x1005 is looked up at 0x1004, and a line starting
        // at 0x1000 shows +0005.
        if (std::optional<plat::SourceLine> src = symbols.Line(lookup))
            line += plat::FormatW(u" %s, line %04d+%04d byte(s)", Wide(src->file), src->line,
                                  int32_t(src->displacement + (lookup != f.ip ? 1 : 0)));
        out += plat::FormatW(u"%s\n", line);
    }
}

void AppendStack(MoString& out, const CrashDump& d) {
    out += u"\r\n\r\nStack:\r\n";
    uint32_t bytes = d.stackBytes;
    // Caps the dump at kReportStackWords words, 12288 bytes.
    if (bytes > kReportStackWords * 4) bytes = kReportStackWords * 4;
    // Each line shows the address, up to four little-endian 32-bit words and the raw bytes. With
    // 20 stack bytes, the second line has one word, three blank columns of nine spaces and four
    // characters.
    for (uint32_t lineStart = 0; lineStart < bytes; lineStart += 16) {
        const uint32_t lineBytes = bytes - lineStart < 16 ? bytes - lineStart : 16;
        MoString line = plat::FormatW(u"0x%08p: ", d.stackAddress + lineStart);
        for (uint32_t w = 0; w < 4; ++w) {
            const uint32_t at = lineStart + w * 4;
            if (w * 4 + 4 <= lineBytes) {
                const uint32_t word = uint32_t(d.stack[at]) | uint32_t(d.stack[at + 1]) << 8 |
                                      uint32_t(d.stack[at + 2]) << 16 | uint32_t(d.stack[at + 3]) << 24;
                line += plat::FormatW(u"%08x ", word);
            } else {
                line += u"         ";
            }
        }
        for (uint32_t b = 0; b < lineBytes; ++b) {
            const uint8_t c = d.stack[lineStart + b];
            // Control bytes and DEL show as "."; other bytes are widened unchanged.
            line += (c < 32 || c == 127) ? u'.' : char16_t(c);
        }
        out += line + u"\r\n";
    }
}

}  // namespace

MoString ExceptionCodeName(uint32_t code) {
    for (const CodeName& c : kCodeNames)
        if (c.code == code) return c.name;
    const std::string text = plat::StatusMessageText(code);
    return text.empty() ? MoString(u"Unknown exception") : Wide(text);
}

MoString WindowsSystemName(const plat::OSVERSIONINFOW& v) {
    constexpr uint32_t kWindows9x = 1;
    constexpr uint32_t kWindowsCe = 3;
    // Only the low 16 bits of the build number are compared in the checks below.
    const uint32_t build = v.dwBuildNumber & 0xFFFF;
    if (v.dwPlatformId == kWindows9x) {
        if (v.dwMajorVersion == 4 && v.dwMinorVersion == 0) {
            if (build == 950) return u"Windows 95";
            // A build between the release build and the next bound counts as the first service
            // pack, and anything above it as the later edition: build 1111 on 4.0 reads as
            // "Windows 95 OSR2".
            if (build > 950 && build <= 1080) return u"Windows 95 SP1";
            if (build > 1080) return u"Windows 95 OSR2";
        }
        if (v.dwMajorVersion == 4 && v.dwMinorVersion == 10) {
            if (build == 1998) return u"Windows 98";
            if (build > 1998 && build <= 2182) return u"Windows 98 SP1";
            if (build > 2182) return u"Windows 98 SE";
        }
        if (v.dwMajorVersion == 4 && v.dwMinorVersion == 90) return u"Windows ME";
    } else if (v.dwPlatformId == plat::VER_PLATFORM_WIN32_NT) {
        if (v.dwMajorVersion == 3 && v.dwMinorVersion == 51) return u"Windows NT 3.51";
        // Any NT 4 minor version matches here; NT versions other than those listed fall through to
        // "unknown Windows version".
        if (v.dwMajorVersion == 4) return u"Windows NT 4";
        if (v.dwMajorVersion == 5 && v.dwMinorVersion == 0) return u"Windows 2000";
        if (v.dwMajorVersion == 5 && v.dwMinorVersion == 1) return u"Windows XP";
        if (v.dwMajorVersion == 5 && v.dwMinorVersion == 2) return u"Windows 2003 Server";
    } else if (v.dwPlatformId == kWindowsCe) {
        return u"Windows CE";
    }
    return u"unknown Windows version";
}

MoString DumpUserReport(const CrashDump& dump) {
    // A count beyond the array's capacity yields an empty report instead of reading past the
    // array.
    const uint32_t n = dump.userReportUnits <= CrashDump::kMaxUserReportUnits ? dump.userReportUnits : 0;
    return MoString(dump.userReport, n);
}

MoString CrashReportText(const CrashDump& dump, const MoString& reportPath, const MoString& userReport) {
    MoString out;
    AppendHeader(out, dump);
    AppendMachine(out, dump);
    // Dumps without an exception record get only the header and machine sections before the end
    // line.
    if (dump.hasRecord) {
        AppendContext(out, dump);
        AppendCallStack(out, dump);
        AppendStack(out, dump);
    }
    out += plat::FormatW(u"\r\n===== [end of %s] =====\r\n", reportPath);
    if (!userReport.empty()) {
        // The same banner opens and closes the user's text; its lone "\n" breaks become "\r\n" in
        // CrashReportFileBytes.
        const char16_t* banner = u"\n=============== [User Report] ===============\n";
        out += banner;
        out += userReport;
        out += banner;
    }
    return out;
}

std::string CrashReportFileBytes(const MoString& text) {
    MoString lines;
    // Reserves room for about one inserted "\r" per sixteen units; the string grows past that as
    // needed.
    lines.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        // A "\n" already preceded by "\r" is left alone, so existing "\r\n" pairs are not doubled.
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) lines += u'\r';
        lines += text[i];
    }
    if (std::optional<std::string> whole = plat::WideToMultiByte(plat::kCpAcp, lines)) return *whole;
    // A character the code page cannot hold becomes "?", as the system's default character.
    std::string bytes;
    // Converts one character at a time, so only characters the code page rejects turn into "?". A
    // high surrogate followed by another unit is converted together with it as a pair.
    for (size_t i = 0; i < lines.size();) {
        const size_t units =
            (lines[i] >= 0xD800 && lines[i] < 0xDC00 && i + 1 < lines.size()) ? 2 : 1;
        std::optional<std::string> one = plat::WideToMultiByte(plat::kCpAcp, std::u16string_view(lines).substr(i, units));
        bytes += one ? *one : std::string("?");
        i += units;
    }
    return bytes;
}
