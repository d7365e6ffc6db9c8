/*
 * Runs geomcheck on the standard streams with the arguments after the program name.
 */
#include <iostream>

#include "geomcheck/GeomCheck.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return geomcheck::RunGeomCheckTool(args, std::cin, std::cout, std::cerr);
}
