// cfxtool: effect files from text descriptions, and the product's loader on them.
#include <iostream>

#include "cfxtool/CfxTool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return cfx::RunTool(args, std::cout, std::cerr);
}
