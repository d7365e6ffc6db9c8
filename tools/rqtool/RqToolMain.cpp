// rqtool: where the shader render queue puts the pieces of a scene. See RqTool.h for the
// command, the file and the exit codes.
#include <cstdio>
#include <string>
#include <vector>

#include "rqtool/RqTool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    const int status = rqtool::RunRqTool(args, out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}
