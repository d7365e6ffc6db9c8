/*
 * Runs worldtext::Run on the arguments after the program name, returning its exit code to the
 * shell.
 */
#include <iostream>

#include "worldtext/WorldText.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return worldtext::Run(args, std::cout, std::cerr);
}
