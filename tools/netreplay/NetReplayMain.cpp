/*
 * Hands the command line, minus the program name, to NetReplayMain.
 */
#include "netreplay/NetReplay.h"

int main(int argc, char** argv) {
    return netreplay::NetReplayMain(std::vector<std::string>(argv + 1, argv + argc));
}
