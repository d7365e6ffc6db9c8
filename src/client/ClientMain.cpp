// The client program: the game's process entry with the program's arguments.
#include <string>
#include <vector>

#include "game/shell/QelWinMain.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return QelClientMain(arguments);
}
