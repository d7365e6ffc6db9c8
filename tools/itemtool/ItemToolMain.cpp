// itemtool: see ItemTool.h.
#include <cstdio>
#include <string>
#include <vector>

#include "itemtool/ItemTool.h"

int main(int argc, char** argv) {
    // Skips argv[0], the program name.
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    const int status = itemtool::RunItemTool(args, out, err);
    // Both texts are written only after the run ends; its status becomes the exit code.
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}
