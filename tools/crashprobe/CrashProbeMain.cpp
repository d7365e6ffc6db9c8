/*
 * Runs CrashProbeMain on the arguments after the program name and returns its result.
 */
#include "crashprobe/CrashProbe.h"

int main(int argc, char** argv) { return CrashProbeMain(std::vector<std::string>(argv + 1, argv + argc)); }
