/*
 * Hands the arguments after the program name to ToolMain and returns its exit code.
 */
#include <string>
#include <vector>

#include "vegtool/VegTool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return vegtool::ToolMain(args);
}
