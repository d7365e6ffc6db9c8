/*
 * Hands the command line, without the program name, to CrashDumpMain with the standard output and
 * error streams.
 */
#include <iostream>

#include "crashdump/CrashDumpPrint.h"

int main(int argc, char** argv) {
    return CrashDumpMain(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
