// chartool: what the characters' script readers make of their files. See CharTool.h for
// the commands and exit codes.
#include <cstdio>
#include <string>
#include <vector>

#include "chartool/CharTool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    const int status = chartool::RunCharTool(args, out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}
