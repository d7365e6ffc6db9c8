/*
 * Sends a crash report, its dump and optionally a copy of the game log to an FTP server.
 * UploadErrorReport connects in passive mode with an empty user name and password and moves into
 * Client_Dump under the server's current folder. It then creates a folder named after the version
 * and stores each file there through Store, recording each outcome in the returned flags. Store's
 * messages go to the hook set by SetCrashDiagnosticHook, which does nothing by default.
 */
#include "common/crash/ErrorReportUpload.h"

#include <atomic>

#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/inet/Internet.h"
#include "platform/process/LastError.h"
#include "platform/text/CodePage.h"
#include "platform/text/Format.h"
#include "platform/text/Unicode.h"

namespace {

void NoDiagnostics(const char16_t*) {}
// Held atomically; SetCrashDiagnosticHook replaces a null hook with NoDiagnostics, so Diagnose
// always has a function to call.
std::atomic<QelCrashDiagnosticHook> g_hook{NoDiagnostics};

void Diagnose(const MoString& text) { g_hook.load()(text.c_str()); }

// A path that does not convert from UTF-8 becomes an empty path.
MoString GamePath(const std::string& native) { return plat::Utf8ToUtf16(native).value_or(MoString()); }

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One file into the current folder's version folder; its result goes to the hook.
bool Store(plat::HINTERNET connection, const std::string& folder, const std::string& localPath) {
    const std::string remote = folder + "/" + BaseName(localPath);
    const bool ok = plat::FtpPutFileA(connection, localPath.c_str(), remote.c_str(), plat::FTP_TRANSFER_TYPE_BINARY, 0);
    if (ok) {
        Diagnose(u"전송 성공 ~~~ \n");
    } else {
        // On failure the hook gets the system error number first, then the local path.
        Diagnose(plat::FormatW(u"전송 에러 %d \n", plat::GetLastError()));
        Diagnose(plat::FormatW(u"%S\n", localPath));
    }
    return ok;
}

bool CopyWholeFile(const std::string& from, const std::string& to) {
    plat::File in;
    plat::File out;
    if (!in.Open(GamePath(from), "rb") || !out.Open(GamePath(to), "wb")) return false;
    char buf[16384];
    for (;;) {
        const size_t n = in.Read(buf, 1, sizeof buf);
        if (n == 0) break;
        if (out.Write(buf, 1, n) != n) return false;
    }
    // A read error or a failed close of the output counts as failure even when every write
    // succeeded.
    return !in.Error() && out.Close();
}

}  // namespace

QelCrashDiagnosticHook SetCrashDiagnosticHook(QelCrashDiagnosticHook hook) {
    return g_hook.exchange(hook ? hook : NoDiagnostics);
}

ErrorReportUploadResult UploadErrorReport(const std::string& server, const MoString& version,
                                          const std::string& reportPath, const std::string& dumpPath,
                                          const std::string& logPath) {
    ErrorReportUploadResult result;
    plat::HINTERNET session = plat::InternetOpenA("Error_Report", plat::INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (!session) return result;
    plat::HINTERNET connection = plat::InternetConnectA(session, server.c_str(), plat::INTERNET_DEFAULT_FTP_PORT, "",
                                                        "", plat::INTERNET_SERVICE_FTP, plat::INTERNET_FLAG_PASSIVE, 0);
    if (connection) {
        char current[1024];
        uint32_t length = sizeof current;
        // The current folder and "Client_Dump" are joined with no separator; `connected` is set
        // only once both folder calls succeed.
        if (plat::FtpGetCurrentDirectoryA(connection, current, &length) &&
            plat::FtpSetCurrentDirectoryA(connection, plat::FormatA("%sClient_Dump", current).c_str())) {
            result.connected = true;
            // The folder name is the version in the ANSI code page, or its lossy UTF-8 form when
            // that conversion fails.
            const std::string folder =
                plat::WideToMultiByte(plat::kCpAcp, version).value_or(plat::Utf16ToUtf8Lossy(version));
            // An existing version folder is as good as a new one.
            plat::FtpCreateDirectoryA(connection, folder.c_str());
            result.reportSent = Store(connection, folder, reportPath);
            result.dumpSent = Store(connection, folder, dumpPath);
            if (!logPath.empty()) {
                // The log is uploaded as a copy beside the dump and named after it; the copy is
                // deleted afterwards whether or not it was sent.
                const std::string copy = dumpPath + "_QelGame.log";
                if (CopyWholeFile(logPath, copy)) result.logSent = Store(connection, folder, copy);
                plat::DeleteFile(GamePath(copy));
            }
        }
        plat::InternetCloseHandle(connection);
    }
    plat::InternetCloseHandle(session);
    return result;
}
