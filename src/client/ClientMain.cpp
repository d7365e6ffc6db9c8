// The client program: the game's process entry with the program's arguments.
#include <string>
#include <vector>

#include "game/shell/QelWinMain.h"
#include "movieplayer/kernel/GSystem.h"

namespace {

// The movie player's system (its heaps over the default system allocator) is made before the
// entry point, so the render device finds it when it makes the movie renderer, and it goes
// at exit after every other object of the process.
GSystem g_movieSystem;

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return QelClientMain(arguments);
}
