#include <iostream>

#include "inetfile/InetFile.h"

// Calls InetFileMain with the arguments after the program name.
int main(int argc, char** argv) {
    return InetFileMain(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
