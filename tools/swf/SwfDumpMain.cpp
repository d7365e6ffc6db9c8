// swfdump FILE.swf: prints the header, the tags and the disassembled actions of a movie file.
// Exit codes: 0 listed, 1 the file cannot be read or does not hold together, 2 usage.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "swf/SwfDump.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: swfdump FILE.swf\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "swfdump: cannot open %s\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string out, error;
    const bool ok = swf::DumpMovie(file, out, error);
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (!ok) {
        std::fprintf(stderr, "swfdump: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
