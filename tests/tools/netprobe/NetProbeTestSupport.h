#pragma once
// Running netprobe as a program and reading its lines, for the netprobe tests.
#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace netprobetest {

struct ProbeRun {
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string err;

    bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    bool HasPrefix(const std::string& prefix) const { return Count(prefix) > 0; }
    // How many lines start with `prefix`.
    size_t Count(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
        return n;
    }
    // Whether `wanted` appear in this order (other lines between).
    bool InOrder(const std::vector<std::string>& wanted) const {
        size_t at = 0;
        for (const std::string& l : lines)
            if (at < wanted.size() && l == wanted[at]) ++at;
        return at == wanted.size();
    }
};

// netprobe with `args`; `env` and `workDir` as ChildProcess takes them.
inline ProbeRun RunProbe(std::vector<std::string> args, int timeoutMs = 60000,
                         const std::map<std::string, std::string>& env = {},
                         const std::filesystem::path& workDir = {}) {
    testsupport::TempFolder folder("netprobe");
    testsupport::ChildProcess child;
    testsupport::ChildProcess::Options o;
    o.env = env;
    o.workDir = workDir;
    o.outFile = folder.Path() / "out.txt";
    o.errFile = folder.Path() / "err.txt";
    args.insert(args.begin(), (testsupport::ProgramFolder() / "netprobe").string());
    ProbeRun run;
    if (!child.Start(args, o)) return run;
    const auto r = child.Wait(timeoutMs);
    run.exitCode = r.exited ? r.exitCode : -1;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) run.lines.push_back(line);
    run.err = r.err;
    return run;
}

}  // namespace netprobetest
