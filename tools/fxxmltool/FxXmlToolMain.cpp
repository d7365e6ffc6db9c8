// fxxmltool: what the effect definition parser reads from a file. See FxXmlTool.h for the
// command and exit codes.
#include <cstdio>
#include <string>
#include <vector>

#include "fxxmltool/FxXmlTool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    const int status = fxxmltool::RunFxXmlTool(args, out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}
