#pragma once
// The error-report upload: the report, the dump and a copy of the game log go by FTP into
// "Client_Dump" (below the server's current folder), in a folder named with the client's
// version.
#include <cstdint>
#include <string>

#include "common/string/MoString.h"

// The error-report server of the client's maker: a deployment sets its own here ("host"
// or "host:port"; port 21 when none is given).
inline constexpr const char* kErrorReportServer = "report.lorvane.invalid";

// The process-wide diagnostic hook that receives each transfer's result; it does nothing
// unless replaced. Returns the previous hook.
using QelCrashDiagnosticHook = void (*)(const char16_t* text);
QelCrashDiagnosticHook SetCrashDiagnosticHook(QelCrashDiagnosticHook hook);

struct ErrorReportUploadResult {
    bool connected = false;  // the server answered and holds Client_Dump
    bool reportSent = false;
    bool dumpSent = false;
    bool logSent = false;
};

// Connects as an anonymous user with passive transfers, changes to the server's current
// folder followed by "Client_Dump" (any failure up to here sends nothing), makes the
// version folder (an existing one is fine) and stores the report, then the dump, each
// under its own name; then copies the game log to the dump's path + "_QelGame.log",
// stores the copy and deletes it. Paths are native; an empty log path sends no log.
ErrorReportUploadResult UploadErrorReport(const std::string& server, const MoString& version,
                                          const std::string& reportPath, const std::string& dumpPath,
                                          const std::string& logPath);
