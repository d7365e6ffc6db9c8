// swfdump FILE.swf: prints the header, the tags and the disassembled actions of a movie file.
// Exit codes: 0 listed, 1 the file cannot be read or does not hold together, 2 usage.
#include <cstdio>
#include <string>
#include <vector>

#include "swf/SwfDump.h"
#include "toolsupport/ToolFiles.h"

namespace {
const char kUsage[] =
    "usage: swfdump FILE.swf\n"
    "exit codes: 0 listed, 1 the file cannot be read or does not hold together, 2 bad command line\n";
}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<uint8_t> file;
    if (!toolfiles::ReadWholeFile(argv[1], &file)) {
        std::fprintf(stderr, "swfdump: %s: %s\n", argv[1], toolfiles::WhyUnreadable(argv[1]).c_str());
        return 1;
    }
    std::string out, error;
    const bool ok = swf::DumpMovie(file, out, error);
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (!ok) {
        std::fprintf(stderr, "swfdump: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
