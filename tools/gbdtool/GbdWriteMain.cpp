// gbdwrite DESCRIPTION OUTPUT [--key-table PATH]
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/string/MoString.h"
#include "gbdtool/GbdDescription.h"
#include "gbdtool/GbdDump.h"
#include "gbdtool/GbdWriter.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: gbdwrite DESCRIPTION OUTPUT [--key-table PATH]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string description;
    std::string output;
    std::string keyTablePath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--key-table" && i + 1 < argc)
            keyTablePath = argv[++i];
        else if (arg.rfind("--", 0) == 0)
            return Usage();
        else if (description.empty())
            description = arg;
        else if (output.empty())
            output = arg;
        else
            return Usage();
    }
    if (description.empty() || output.empty()) return Usage();
    std::ifstream in(description, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "gbdwrite: cannot open %s\n", description.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    GbdFile file;
    std::string error;
    if (!ParseGbdDescription(text.str(), file, error)) {
        std::fprintf(stderr, "gbdwrite: %s: %s\n", description.c_str(), error.c_str());
        return 1;
    }
    std::vector<uint8_t> keyTable;
    if (!keyTablePath.empty() && !GbdReadKeyTable(Utf8ToWide(keyTablePath.c_str()), keyTable, error)) {
        std::fprintf(stderr, "gbdwrite: %s\n", error.c_str());
        return 2;
    }
    if (!WriteGbdFile(Utf8ToWide(output.c_str()), file, keyTable.empty() ? nullptr : keyTable.data())) {
        std::fprintf(stderr, "gbdwrite: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
