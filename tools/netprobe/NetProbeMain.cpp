// netprobe: see NetProbe.h and `netprobe --help`.
#include <cstdio>
#include <string>
#include <vector>

#include "netprobe/NetProbe.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help is honoured only as the sole argument; anything else, --help among other arguments
    // included, goes to ParseArgs.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(netprobe::kUsage, stdout);
        return 0;
    }
    netprobe::Options options;
    std::string error;
    // A parse failure prints the reason and the usage on standard error and exits with kExitUsage
    // before any run.
    if (!netprobe::ParseArgs(args, &options, &error)) {
        std::fprintf(stderr, "netprobe: %s\n", error.c_str());
        std::fputs(netprobe::kUsage, stderr);
        return netprobe::kExitUsage;
    }
    return netprobe::Run(options, stdout);
}
