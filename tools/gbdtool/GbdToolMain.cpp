// gbdtool dump: lists what the game's loader reads from a game-data file. See GbdPrograms.h
// for the command line and exit codes.
#include <cstdio>
#include <string>
#include <vector>

#include "gbdtool/GbdPrograms.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    const int status = RunGbdTool(args, out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}
