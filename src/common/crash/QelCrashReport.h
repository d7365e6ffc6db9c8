#pragma once
// The crash-report mode of the client: the crashed process starts its own executable
// again with kCrashReportSwitch, the dump's path, its process id and the game log's path,
// followed by "--" and its own arguments, and waits. The process entry checks for this
// mode before anything else looks at the command line (the updater handshake included)
// and then runs RunCrashReport instead of the game.
//
// The report process completes the dump with the crashed process's modules, writes the
// readable report beside it, shows the "Error Report" dialog and, when the player chooses
// Send, uploads the report, the dump and a copy of the game log.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/crash/ErrorReportUpload.h"
#include "common/string/MoString.h"

inline constexpr const char* kCrashReportSwitch = "--crash-report";

struct QelCrashReportRequest {
    std::string dumpPath;  // native, relative to the current folder unless rooted
    uint32_t processId = 0;
    std::string logPath;   // the game log as the crashed process named it; empty for none
    std::vector<std::string> programArguments;  // the crashed process's own arguments
};

// `args` without the program name. Nothing unless the first argument is the switch.
std::optional<QelCrashReportRequest> ParseCrashReportCommandLine(const std::vector<std::string>& args);

// The report's path: the dump's path up to its last "." followed by ".txt".
std::string CrashReportPathFor(const std::string& dumpPath);

// Adds the modules of the crashed process (while it still waits) to the dump at `dumpPath`
// and writes it again. False when the dump cannot be read or written.
bool CompleteCrashDump(const std::string& dumpPath, uint32_t processId);

// Writes the report for the dump at `dumpPath` with `userReport` as its user section
// (the report stored in the dump comes first). False, with a line on the debugger output,
// when the dump cannot be read or the report not written.
bool WriteCrashReportFile(const std::string& dumpPath, const MoString& userReport);

struct QelCrashReportSettings {
    MoString versionText;  // the client's version: the upload's folder
    std::string reportServer = kErrorReportServer;  // "host" or "host:port"
};

// Runs the report process's work and returns its exit status (0 when it ran through):
// completes the dump, writes the report and shows the dialog (starting the window system).
// "Send" adds the typed text to the report's user section and uploads; each file is
// deleted once its own transfer succeeded. "Don't Send" deletes both files and sends
// nothing. When the dialog cannot be shown to anyone (no display and no scripted answer) both
// files stay, nothing is sent, the reason goes to the debugger output and the process ends.
int RunCrashReport(const QelCrashReportRequest& request, const QelCrashReportSettings& settings);
