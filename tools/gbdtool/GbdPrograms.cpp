/*
 * Runs the gbdwrite and gbdtool command lines as functions that write into strings. Each one
 * parses its arguments and answers help or misuse with a usage text. It then hands the work to the
 * description parser or the sample generator, GbdReadKeyTable, WriteGbdFile or GbdDump. Error
 * lines combine the file name with either the file system's reason from toolfiles or the library's
 * own message.
 */
#include "gbdtool/GbdPrograms.h"

#include <cerrno>
#include <cstdlib>

#include "common/gamedata/SfBDClass.h"
#include "common/string/MoString.h"
#include "gbdtool/GbdDescription.h"
#include "gbdtool/GbdDump.h"
#include "gbdtool/GbdSample.h"
#include "gbdtool/GbdWriter.h"
#include "toolsupport/ToolFiles.h"

namespace {

constexpr const char* kWriteUsage =
    "usage: gbdwrite DESCRIPTION OUTPUT [--key-table PATH]\n"
    "       gbdwrite --every-table ROWS OUTPUT [--seed N] [--key-table PATH]\n"
    "  DESCRIPTION   the sections, rows and links of a file, one a line (GbdDescription.h); a\n"
    "                file with every table of the game's own registry comes from --every-table\n"
    "exit codes: 0 written, 1 failed (one line on standard error), 2 bad command line\n";

constexpr const char* kToolUsage =
    "usage: gbdtool dump FILE [--rows] [--key-table PATH]\n"
    "exit codes: 0 listed, 1 failed (one line on standard error), 2 bad command line\n";

// Help counts only when it is the sole argument; in "gbdtool dump --help", --help is rejected as a
// bad argument.
bool IsHelp(const std::vector<std::string>& args) {
    return args.size() == 1 && (args[0] == "--help" || args[0] == "-h");
}

// A decimal number from 1 to `max`.
bool Number(const std::string& text, long max, long& value) {
    // strtol stops at the first non-digit, so "12x" fails on the leftover x and an empty text
    // fails the empty check. Note that value is written even when the check then fails.
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && !*end && value >= 1 && value <= max;
}

bool ReadKeyTable(const char* program, const std::string& path, std::vector<uint8_t>& table, std::string& err) {
    std::string error;
    if (GbdReadKeyTable(Utf8ToWide(path.c_str()), table, error)) return true;
    // A specific reason from the file system, such as a missing file, takes precedence. Only the
    // generic "cannot be read" answer lets GbdReadKeyTable's own message, such as a wrong size,
    // through.
    const std::string why = toolfiles::WhyUnreadable(path);
    err += std::string(program) + ": " + (why == "cannot be read" ? error : "the key table " + path + ": " + why) + "\n";
    return false;
}

bool ReadDescription(const std::string& path, GbdFile& file, std::string& err) {
    std::string text;
    if (!toolfiles::ReadWholeFile(path, &text)) {
        err += "gbdwrite: " + path + ": " + toolfiles::WhyUnreadable(path) + "\n";
        return false;
    }
    std::string error;
    if (!ParseGbdDescription(text, file, error)) {
        err += "gbdwrite: " + path + ": " + error + "\n";
        return false;
    }
    // No loader reads a file without tables: written, it would only be refused later.
    if (file.sections.empty()) {
        err += "gbdwrite: " + path + ": the description holds no section\n";
        return false;
    }
    return true;
}

}  // namespace

int RunGbdWrite(const std::vector<std::string>& args, std::string& out, std::string& err) {
    if (IsHelp(args)) {
        out += kWriteUsage;
        return 0;
    }
    std::vector<std::string> positional;
    std::string keyTablePath;
    long everyTable = 0;
    long seed = 1;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--key-table" && i + 1 < args.size()) {
            keyTablePath = args[++i];
        } else if (arg == "--every-table" && i + 1 < args.size() && Number(args[i + 1], 2730, everyTable)) {
            ++i;
        } else if (arg == "--seed" && i + 1 < args.size() && Number(args[i + 1], 0x7FFFFFFF, seed)) {
            ++i;
        } else if (arg.rfind("--", 0) == 0) {
            err += "gbdwrite: bad argument " + arg + "\n" + kWriteUsage;
            return 2;
        } else {
            positional.push_back(arg);
        }
    }
    // The every-table form takes only OUTPUT and the description form takes DESCRIPTION and
    // OUTPUT. In both forms the output path is the last positional.
    if (positional.size() != (everyTable > 0 ? 1u : 2u)) {
        err += kWriteUsage;
        return 2;
    }
    GbdFile file;
    if (everyTable > 0)
        file = GbdEveryTableFile(SfBDTypeTable(), uint32_t(everyTable), uint32_t(seed));
    else if (!ReadDescription(positional[0], file, err))
        return 1;
    const std::string& output = positional.back();
    std::vector<uint8_t> keyTable;
    // The key table is read only after the file has been built or parsed, so a bad description is
    // reported before a bad key table.
    if (!keyTablePath.empty() && !ReadKeyTable("gbdwrite", keyTablePath, keyTable, err)) return 1;
    if (!WriteGbdFile(Utf8ToWide(output.c_str()), file, keyTable.empty() ? nullptr : keyTable.data())) {
        // The reason comes from WhyUnwritable, given errno as it stands after WriteGbdFile
        // returns.
        err += "gbdwrite: cannot write " + output + ": " + toolfiles::WhyUnwritable(output, errno) + "\n";
        return 1;
    }
    return 0;
}

int RunGbdTool(const std::vector<std::string>& args, std::string& out, std::string& err) {
    if (IsHelp(args)) {
        out += kToolUsage;
        return 0;
    }
    // The subcommand must come first and a file must follow it, so "dump" alone is a usage error.
    if (args.size() < 2 || args[0] != "dump") {
        err += kToolUsage;
        return 2;
    }
    std::string file;
    std::string keyTable;
    GbdDumpOptions options;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--key-table" && i + 1 < args.size()) {
            keyTable = args[++i];
        } else if (arg == "--rows") {
            options.rows = true;
        } else if (file.empty() && arg.rfind("--", 0) != 0) {
            file = arg;
        } else {
            err += "gbdtool: bad argument " + arg + "\n" + kToolUsage;
            return 2;
        }
    }
    if (file.empty()) {
        err += kToolUsage;
        return 2;
    }
    if (!keyTable.empty() && !ReadKeyTable("gbdtool", keyTable, options.keyTable, err)) return 1;
    // Readability is checked before the load so that a missing or unreadable file is reported with
    // the file system's reason rather than a loader fault. The generic answer means no such reason
    // was found.
    const std::string why = toolfiles::WhyUnreadable(file);
    if (why != "cannot be read") {
        err += "gbdtool: " + file + ": " + why + "\n";
        return 1;
    }
    std::string error;
    if (!GbdDump(Utf8ToWide(file.c_str()), options, out, error)) {
        err += "gbdtool: " + error + "\n";
        return 1;
    }
    return 0;
}
