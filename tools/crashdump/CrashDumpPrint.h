#pragma once
// crashdump: prints a crash dump through the client's own reader.
#include <ostream>
#include <string>
#include <vector>

// The text `crashdump print` shows for a dump.
struct CrashDump;
std::string CrashDumpListing(const CrashDump& dump);

// The program: `args` without the program name. Exit codes: 0 printed, 2 not a dump (or
// unreadable), 3 bad arguments.
int CrashDumpMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
