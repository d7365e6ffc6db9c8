// swfc: compiles scripts into a movie file. See SwfcDriver.h for the command line.
// Exit codes: 0 written, 1 compile error, 2 usage error.
#include <cstdio>
#include <string>
#include <vector>

#include "swf/SwfcDriver.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(swf::SwfcUsage(), stdout);
        return swf::SwfcWritten;
    }
    std::string messages;
    const int status = swf::RunSwfc(args, messages);
    std::fputs(messages.c_str(), stderr);
    return status;
}
