/*
 * Passes every argument, program name first, to psb::Run and returns its exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "psbtool/PsbTool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    return psb::Run(args, std::cout, std::cerr);
}
