// zonetool: writes generated zones and prints what the terrain readers make of zone files.
// See ZoneTool.h for the commands and exit codes.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "zonetool/ZoneTool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    const int status = zonetool::RunZoneTool(args, std::cin, out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}
