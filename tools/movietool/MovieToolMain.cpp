// movietool: fixture movies and what the full-screen movie player makes of them; see MovieTool.h.
#include <cstdio>
#include <string>
#include <vector>

#include "movietool/MovieTool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    const int status = movietool::RunMovieTool(args, out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}
