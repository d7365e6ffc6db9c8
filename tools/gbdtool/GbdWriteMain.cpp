// gbdwrite DESCRIPTION OUTPUT [--key-table PATH]
// gbdwrite --every-table ROWS OUTPUT [--seed N] [--key-table PATH]
//   a file with every table of the program's registry, ROWS rows each, and their links
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/string/MoString.h"
#include "gbdtool/GbdDescription.h"
#include "gbdtool/GbdDump.h"
#include "gbdtool/GbdSample.h"
#include "gbdtool/GbdWriter.h"

namespace {

// Prints the usage to standard error and returns exit code 2, so callers can return its result
// directly.
int Usage() {
    std::fprintf(stderr,
                 "usage: gbdwrite DESCRIPTION OUTPUT [--key-table PATH]\n"
                 "       gbdwrite --every-table ROWS OUTPUT [--seed N] [--key-table PATH]\n");
    return 2;
}

// A decimal number from 1 to `max`.
bool Number(const char* text, long max, long& value) {
    // The checks refuse an empty text, trailing characters and values outside 1 to max, so both 0
    // and "3x" fail.
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return *text && !*end && value >= 1 && value <= max;
}

bool ReadDescription(const std::string& path, GbdFile& file) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "gbdwrite: cannot open %s\n", path.c_str());
        return false;
    }
    // Reads the whole file through its stream buffer, so the parser gets the description at once
    // with its bytes unchanged.
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!ParseGbdDescription(text.str(), file, error)) {
        std::fprintf(stderr, "gbdwrite: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string keyTablePath;
    long everyTable = 0;
    long seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A flag whose value is missing or out of range falls to the "--" branch and ends in the
        // usage.
        if (arg == "--key-table" && i + 1 < argc)
            keyTablePath = argv[++i];
        else if (arg == "--every-table" && i + 1 < argc && Number(argv[i + 1], 2730, everyTable))
            ++i;
        else if (arg == "--seed" && i + 1 < argc && Number(argv[i + 1], 0x7FFFFFFF, seed))
            ++i;
        else if (arg.rfind("--", 0) == 0)
            return Usage();
        else
            positional.push_back(arg);
    }
    GbdFile file;
    // The every-table form takes only OUTPUT and the description form takes DESCRIPTION and
    // OUTPUT, so the output path is always the last positional.
    if (everyTable > 0) {
        if (positional.size() != 1) return Usage();
        file = GbdEveryTableFile(SfBDTypeTable(), uint32_t(everyTable), uint32_t(seed));
    } else {
        if (positional.size() != 2) return Usage();
        if (!ReadDescription(positional[0], file)) return 1;
    }
    const std::string& output = positional.back();
    std::vector<uint8_t> keyTable;
    std::string error;
    // A key table that cannot be read ends with code 2, and the message names the file.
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
