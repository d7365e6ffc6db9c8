#pragma once
// Runs crashprobe, the crashing program, in a folder of its own and collects what it left.
#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
// g++ 12 at -O1 takes parts of the regex engine's states for uninitialized; they are not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>
#include <vector>

#include "common/crash/CrashDump.h"
#include "support/ChildProcess.h"

namespace crashtest {

struct ProbeRun {
    testsupport::ChildResult result;
    std::vector<std::filesystem::path> dumps;  // in the run's folder, by name
    std::vector<std::filesystem::path> reports;
};

// The environment a crashing child needs: under the sanitizers, their own fault handling
// stays out of the way so the client's handler sees the faults.
inline std::map<std::string, std::string> ProbeEnvironment() {
    std::map<std::string, std::string> env;
#if defined(QEL_SANITIZE)
    const std::string off =
        "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
        "allow_user_segv_handler=1:use_sigaltstack=0:detect_leaks=0";
    env["ASAN_OPTIONS"] = off;
    env["UBSAN_OPTIONS"] = off + ":print_stacktrace=1:halt_on_error=1";
#endif
    // The report dialog takes its answer from the headless window system's script.
    env["QEL_WINDOW_BACKEND"] = "headless";
    return env;
}

// A folder with its own copy of crashprobe: a dump without an exception record lands
// beside the executable.
class ProbeFolder {
public:
    ProbeFolder() : folder_("crashprobe") {
        std::filesystem::copy_file(testsupport::ProgramFolder() / "crashprobe", Probe());
    }
    const std::filesystem::path& Path() const { return folder_.Path(); }
    std::filesystem::path Probe() const { return folder_.Path() / "crashprobe"; }

    // Runs the probe to its end; `env` adds to (or replaces) the probe's environment.
    ProbeRun Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                 int timeoutMs = 120000) {
        testsupport::ChildProcess child;
        if (!Start(child, args, env)) return ProbeRun{};
        return Finish(child, timeoutMs);
    }

    // Starts the probe and leaves it running; Finish waits for it and collects what it left.
    bool Start(testsupport::ChildProcess& child, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {}) {
        testsupport::ChildProcess::Options o;
        o.workDir = folder_.Path();
        o.env = ProbeEnvironment();
        for (const auto& [name, value] : env) o.env[name] = value;
        o.outFile = OutFile();
        o.errFile = ErrFile();
        std::vector<std::string> argv{Probe().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return child.Start(argv, o);
    }
    ProbeRun Finish(testsupport::ChildProcess& child, int timeoutMs) {
        ProbeRun run;
        run.result = child.Wait(timeoutMs);
        for (const auto& e : std::filesystem::directory_iterator(folder_.Path())) {
            if (e.path().extension() == ".dmp") run.dumps.push_back(e.path());
            if (e.path().extension() == ".txt") run.reports.push_back(e.path());
        }
        std::sort(run.dumps.begin(), run.dumps.end());
        std::sort(run.reports.begin(), run.reports.end());
        std::filesystem::remove(OutFile());
        std::filesystem::remove(ErrFile());
        return run;
    }
    // The standard error of the probe and of its report process while they run.
    std::filesystem::path ErrFile() const { return folder_.Path() / "probe.err"; }

    // Removes what a run left, the probe itself excepted.
    void Clear() {
        for (const auto& e : std::filesystem::directory_iterator(folder_.Path()))
            if (e.path() != Probe()) std::filesystem::remove_all(e.path());
    }

private:
    std::filesystem::path OutFile() const { return folder_.Path() / "probe.out"; }

    testsupport::TempFolder folder_;
};

inline std::unique_ptr<CrashDump> LoadDump(const std::filesystem::path& path) {
    const std::string bytes = testsupport::ReadFileText(path);
    std::string error;
    auto dump = ReadCrashDump(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                              &error);
    EXPECT_NE(dump, nullptr) << path << ": " << error;
    return dump;
}

}  // namespace crashtest
