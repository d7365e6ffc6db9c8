/*
 * Does the report process's work. It parses the command line that the crashed process built, adds
 * that process's modules to the dump and writes the dump again. It then writes the readable report
 * beside the dump, asks the player through the dialog and uploads. Each step reloads the dump from
 * its file, so the steps share only paths. Files are deleted only after the player declines or
 * after their own transfer succeeds.
 */
#include "common/crash/QelCrashReport.h"

#include <cstdlib>

#include "common/crash/CrashDump.h"
#include "common/crash/CrashReportText.h"
#include "common/crash/ErrorReportDialog.h"
#include "platform/crash/ReportProcess.h"
#include "platform/crash/Symbols.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/process/Process.h"
#include "platform/text/Format.h"
#include "platform/text/Unicode.h"
#include "platform/window/WindowSystem.h"

namespace {

MoString GamePath(const std::string& native) { return plat::Utf8ToUtf16(native).value_or(MoString()); }

// A file of at most `limit` bytes, whole; none when it cannot be read or is larger.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, size_t limit, bool* tooLarge = nullptr) {
    plat::File f;
    if (!f.Open(GamePath(path), "rb")) return std::nullopt;
    const int64_t size = f.Size();
    // tooLarge is set before the size check, so a caller can tell an oversized file from one that
    // could not be opened or sized.
    if (tooLarge) *tooLarge = size > int64_t(limit);
    if (size < 0 || size > int64_t(limit)) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // An empty file returns an empty vector without a read.
    if (size && f.Read(bytes.data(), 1, bytes.size()) != bytes.size()) return std::nullopt;
    return bytes;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size) {
    plat::File f;
    if (!f.Open(GamePath(path), "wb")) return false;
    const bool ok = size == 0 || f.Write(data, 1, size) == size;
    // The file is always closed, and a failed close fails the write even when every byte went out.
    return f.Close() && ok;
}

void Complain(const char* what, const std::string& path, const std::string& why = {}) {
    plat::OutputDebugStringA(plat::FormatA("[QelCrashReport] %s '%s' %s\n", what, path, why));
}

std::unique_ptr<CrashDump> LoadDump(const std::string& path) {
    // No dump is larger than the handler writes: a larger file is refused unread.
    bool tooLarge = false;
    std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path, CrashDumpMaxBytes(), &tooLarge);
    if (!bytes) {
        if (tooLarge)
            Complain("bad dump", path, "larger than any dump");
        else
            Complain("cannot read the dump", path);
        return nullptr;
    }
    std::string error;
    std::unique_ptr<CrashDump> dump = ReadCrashDump(*bytes, &error);
    if (!dump) Complain("bad dump", path, error);
    return dump;
}

}  // namespace

std::optional<QelCrashReportRequest> ParseCrashReportCommandLine(const std::vector<std::string>& args) {
    // {"--crash-report", "Qel_1.dmp", "4321", "qel.log", "--", "-w"} gives process id 4321 and
    // program arguments {"-w"}.
    if (args.size() < 4 || args[0] != kCrashReportSwitch) return std::nullopt;
    QelCrashReportRequest r;
    r.dumpPath = args[1];
    char* end = nullptr;
    const unsigned long pid = std::strtoul(args[2].c_str(), &end, 10);
    // The id must be all digits and non-zero: "12a" fails on `end`, and an empty string parses as
    // 0. The log path may be empty.
    if (r.dumpPath.empty() || !end || *end || pid == 0 || pid > 0xFFFFFFFFul) return std::nullopt;
    r.processId = uint32_t(pid);
    r.logPath = args[3];
    size_t i = 4;
    // Only one "--" separator is dropped; anything after it is kept as it is.
    if (i < args.size() && args[i] == "--") ++i;
    r.programArguments.assign(args.begin() + long(i), args.end());
    return r;
}

std::string CrashReportPathFor(const std::string& dumpPath) {
    const size_t dot = dumpPath.find_last_of('.');
    // "Qel_123.dmp" becomes "Qel_123.txt"; a path without a dot simply gets ".txt".
    return (dot == std::string::npos ? dumpPath : dumpPath.substr(0, dot)) + ".txt";
}

bool CompleteCrashDump(const std::string& dumpPath, uint32_t processId) {
    std::unique_ptr<CrashDump> dump = LoadDump(dumpPath);
    if (!dump) return false;
    // The handler writes no modules, so a non-zero count means the dump was already completed and
    // is left untouched.
    if (dump->moduleCount) return true;
    const std::vector<plat::ModuleInfo> modules = plat::ListProcessModules(processId);
    for (const plat::ModuleInfo& m : modules) {
        if (dump->moduleCount >= CrashDump::kMaxModules) break;
        CrashDumpModule& out = dump->modules[dump->moduleCount++];
        out.base = m.base;
        out.size = m.size;
        CopyDumpText(out.path, CrashDumpModule::kPathBytes, m.path.data(), m.path.size());
        // A build id longer than the field is recorded as size 0 instead of cut.
        out.buildIdSize = uint8_t(m.buildId.size() <= CrashDumpModule::kBuildIdBytes ? m.buildId.size() : 0);
        for (size_t i = 0; i < out.buildIdSize; ++i) out.buildId[i] = m.buildId[i];
    }
    ByteWriter w;
    WriteCrashDump(w, *dump);
    if (!WriteWholeFile(dumpPath, w.Bytes().data(), w.Size())) {
        Complain("cannot write the dump", dumpPath);
        return false;
    }
    return true;
}

bool WriteCrashReportFile(const std::string& dumpPath, const MoString& userReport) {
    std::unique_ptr<CrashDump> dump = LoadDump(dumpPath);
    if (!dump) return false;
    MoString user = DumpUserReport(*dump);
    // The text stored in the dump comes first, then a newline, then the text the player typed.
    if (!userReport.empty()) user = user.empty() ? userReport : user + u"\n" + userReport;
    const std::string reportPath = CrashReportPathFor(dumpPath);
    const std::string bytes = CrashReportFileBytes(CrashReportText(*dump, GamePath(reportPath), user));
    if (!WriteWholeFile(reportPath, bytes.data(), bytes.size())) {
        Complain("cannot write the report", reportPath);
        return false;
    }
    return true;
}

int RunCrashReport(const QelCrashReportRequest& request, const QelCrashReportSettings& settings) {
    // Modules can be listed only while the crashed process still waits. Failing to complete the
    // dump does not stop the report; failing to write the report gives exit status 2.
    if (plat::IsProcessAlive(request.processId)) CompleteCrashDump(request.dumpPath, request.processId);
    if (!WriteCrashReportFile(request.dumpPath, MoString())) return 2;
    const std::string reportPath = CrashReportPathFor(request.dumpPath);

    ErrorReportAnswer answer;
    if (plat::StartWindowSystem(plat::WindowBackendKind::Auto)) {
        answer = ShowErrorReportDialog(nullptr);
        plat::StopWindowSystem();
    }
    if (!answer.shown) {
        // Nobody can be asked (no display, no scripted answer): a crashed client still ends,
        // and its dump and report stay for a later look.
        plat::OutputDebugStringA(plat::FormatA(
            "[QelCrashReport] the Error Report dialog cannot be shown (no display and no scripted answer): "
            "nothing is sent; '%s' and '%s' stay\n",
            request.dumpPath, reportPath));
        return 0;
    }
    if (!answer.send) {
        // Nothing leaves the machine.
        plat::DeleteFile(GamePath(reportPath));
        plat::DeleteFile(GamePath(request.dumpPath));
        return 0;
    }
    // The report is written again with the typed text before the upload, so the uploaded file
    // carries it.
    if (!answer.text.empty()) WriteCrashReportFile(request.dumpPath, answer.text);
    const ErrorReportUploadResult sent =
        UploadErrorReport(settings.reportServer, settings.versionText, reportPath, request.dumpPath, request.logPath);
    // A file whose transfer failed stays for a later look.
    if (sent.reportSent) plat::DeleteFile(GamePath(reportPath));
    // The report and the dump are deleted separately: a failed transfer keeps its own file.
    if (sent.dumpSent) plat::DeleteFile(GamePath(request.dumpPath));
    return 0;
}
