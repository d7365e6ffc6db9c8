// demobuild: writes the demo client folder. See DemoBuild.h for the command and exit codes.
#include <cstdio>
#include <string>
#include <vector>

#include "demobuild/DemoBuild.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    const int status = demobuild::RunDemoBuild(args, out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}
