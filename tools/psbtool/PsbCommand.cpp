// psbtool's command line: the file commands of PsbTool.h and the engine commands of
// PsbEngine.h.
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "psbtool/PsbEngine.h"
#include "psbtool/PsbTool.h"

namespace psb {
namespace {

// Printed for --help and after every bad-arguments message.
const char kUsage[] =
    "usage: psbtool build DESC OUT     write an effect file from a text description\n"
    "       psbtool dump FILE          print every section, field, key, note and reference\n"
    "       psbtool play FILE [--seed N] [--dt S] [--steps K] [--draw]\n"
    "                                  play the effect and print the live particles per step\n"
    "       psbtool model FILE         read an X model as the engine does\n"
    "       psbtool resolve [--dir FOLDER] [--mount ARCHIVE]... NAME\n"
    "                                  resolve the effect as the engine loads it: emitters,\n"
    "                                  render paths, frames and references\n"
    "       psbtool render [--dir FOLDER] [--mount ARCHIVE]... [--seed N] [--dt S] [--steps K] NAME\n"
    "                                  play the effect on a Frk node and print every flush of\n"
    "                                  the render paths with its vertices\n"
    "exit codes: 0 done, 1 a file could not be read or written, 2 malformed file or\n"
    "description, 3 bad arguments\n";

// The options after a command; each takes only the flags it is given.
struct Parsed {
    // Arguments that are not options, in order.
    std::vector<std::string> positional;
    EngineFolders folders;
    // Defaults when no flag is given: seed 1, a step of one thirtieth of a second, 30 steps.
    uint32_t seed = 1;
    float dt = 1.0f / 30;
    int steps = 30;
    bool draw = false;
};

// Bits that choose which option groups a command accepts. A "--" argument outside the mask is
// reported as an unknown option.
enum Flags : unsigned { kFolders = 1, kTiming = 2, kDraw = 4 };

// Scanning starts at index 2, after the program name and the command. An option that takes a value
// consumes the next argument through the ++i at the loop's end. --draw and positionals skip that
// step. The value is taken as it stands, even if it begins with "--".
bool ParseOptions(const std::vector<std::string>& args, unsigned flags, Parsed* p, std::string* why) {
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        const char* v = i + 1 < args.size() ? args[i + 1].c_str() : nullptr;
        char* end = nullptr;
        if ((flags & kDraw) && a == "--draw") {
            p->draw = true;
            continue;
        }
        if ((flags & kFolders) && (a == "--dir" || a == "--mount")) {
            // The comma expression stores the reason and returns false.
            if (!v || !*v) return *why = a + " needs a path", false;
            (a == "--dir" ? p->folders.dir : p->folders.mounts.emplace_back()) = v;
        } else if ((flags & kTiming) && a == "--seed") {
            // Base 0 accepts decimal, 0x hex and leading-zero octal. Trailing characters and
            // values above 32 bits are rejected.
            const unsigned long long n = v ? std::strtoull(v, &end, 0) : 0;
            if (!v || *end || !*v || n > 0xFFFFFFFFull) return *why = "--seed needs a number", false;
            p->seed = uint32_t(n);
        } else if ((flags & kTiming) && a == "--dt") {
            p->dt = v ? std::strtof(v, &end) : 0;
            // !(dt >= 0) also rejects NaN. Accepted values run from 0 to 3600 seconds.
            if (!v || *end || !*v || !(p->dt >= 0) || p->dt > 3600) return *why = "--dt needs seconds", false;
        } else if ((flags & kTiming) && a == "--steps") {
            const long n = v ? std::strtol(v, &end, 10) : 0;
            // Base 10 only, from 0 to 1000000.
            if (!v || *end || !*v || n < 0 || n > 1000000) return *why = "--steps needs a count", false;
            p->steps = int(n);
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            return *why = "unknown option " + a, false;
        } else {
            p->positional.push_back(a);
            continue;
        }
        // Skips the value just consumed.
        ++i;
    }
    return true;
}

}  // namespace

const char* Usage() { return kUsage; }

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Prints the reason and the usage to err and gives kBadArguments.
    auto bad = [&](const std::string& why) {
        err << "psbtool: " << why << "\n" << kUsage;
        return kBadArguments;
    };
    // Help only when it is the sole argument after the program name.
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
        out << kUsage;
        return kOk;
    }
    // args[0] is the program name, so the command is args[1].
    if (args.size() < 2) return bad("no command");
    const std::string& cmd = args[1];
    if (cmd == "build") {
        if (args.size() != 4) return bad("build takes DESC and OUT");
        return Build(args[2], args[3], err);
    }
    if (cmd == "model") {
        if (args.size() != 3) return bad("model takes FILE");
        return Model(args[2], out, err);
    }
    if (cmd == "dump") {
        if (args.size() != 3) return bad("dump takes FILE");
        return Dump(args[2], out, err);
    }
    Parsed p;
    std::string why;
    if (cmd == "play") {
        if (args.size() < 3) return bad("play takes FILE");
        // The file comes first.
        std::vector<std::string> rest(args);
        rest.erase(rest.begin() + 2);
        if (!ParseOptions(rest, kTiming | kDraw, &p, &why)) return bad(why);
        if (!p.positional.empty()) return bad("unknown option " + p.positional[0]);
        PlayOptions o;
        o.seed = p.seed;
        o.dt = p.dt;
        o.steps = p.steps;
        o.draw = p.draw;
        return Play(args[2], o, out, err);
    }
    if (cmd == "resolve" || cmd == "render") {
        const bool render = cmd == "render";
        // resolve accepts only the folder options, while render also accepts timing. Neither
        // accepts --draw.
        if (!ParseOptions(args, kFolders | (render ? kTiming : 0u), &p, &why)) return bad(why);
        // Exactly one positional: the effect name.
        if (p.positional.size() != 1) return bad(cmd + " takes one effect NAME");
        if (!render) return Resolve(p.folders, p.positional[0], out, err);
        RenderOptions o;
        o.seed = p.seed;
        o.dt = p.dt;
        o.steps = p.steps;
        return Render(p.folders, o, p.positional[0], out, err);
    }
    return bad("unknown command " + cmd);
}

}  // namespace psb
