// swfrun: plays one movie headless. See SwfRun.h for the command line, the streams and the
// exit codes.
#include <cstdio>
#include <string>
#include <vector>

#include "swfrun/SwfRun.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const swfrun::Streams streams{
        [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); },
        [](std::string_view text) {
            // Standard error shows each line as it comes; standard output keeps its order.
            std::fflush(stdout);
            std::fwrite(text.data(), 1, text.size(), stderr);
        },
    };
    const int status = swfrun::RunCommandLine(args, streams);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
