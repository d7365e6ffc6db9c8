#pragma once
// The readable crash report, written by the report process from the dump: the exception
// and where it happened, the machine, the registers, the bytes at the faulting
// instruction, the call stack with functions and source lines, the stack dump and the
// user's report. The file is text in the ANSI code page and every line ends with "\r\n".
#include <cstdint>
#include <string>

#include "common/crash/CrashDump.h"
#include "common/string/MoString.h"
#include "platform/sys/Version.h"

// The report never shows more of the stack than this many 32-bit words.
constexpr uint32_t kReportStackWords = 3072;

// The name the report gives an exception code ("EXCEPTION_ACCESS_VIOLATION", "Microsoft
// C++ Exception", or the system's message text for other codes).
MoString ExceptionCodeName(uint32_t code);
// The system's name for a version answer ("Windows XP").
MoString WindowsSystemName(const plat::OSVERSIONINFOW& version);

// The report's text. `reportPath` is the report's own name for its last line;
// `userReport` its user section (none when empty). Source lines come from the modules
// the dump lists.
MoString CrashReportText(const CrashDump& dump, const MoString& reportPath, const MoString& userReport);

// The bytes of the report file: every line break "\r\n" (a lone "\n" becomes "\r\n"), in
// the ANSI code page.
std::string CrashReportFileBytes(const MoString& text);

// The user report stored in the dump.
MoString DumpUserReport(const CrashDump& dump);
