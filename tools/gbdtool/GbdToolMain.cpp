// gbdtool dump FILE [--rows] [--key-table PATH]
#include <cstdio>
#include <string>

#include "common/string/MoString.h"
#include "gbdtool/GbdDump.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: gbdtool dump FILE [--rows] [--key-table PATH]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) != "dump") return Usage();
    std::string file;
    std::string keyTable;
    GbdDumpOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--key-table" && i + 1 < argc)
            keyTable = argv[++i];
        else if (arg == "--rows")
            options.rows = true;
        else if (file.empty() && arg.rfind("--", 0) != 0)
            file = arg;
        else
            return Usage();
    }
    if (file.empty()) return Usage();
    std::string out;
    std::string error;
    if (!keyTable.empty() && !GbdReadKeyTable(Utf8ToWide(keyTable.c_str()), options.keyTable, error)) {
        std::fprintf(stderr, "gbdtool: %s\n", error.c_str());
        return 2;
    }
    if (!GbdDump(Utf8ToWide(file.c_str()), options, out, error)) {
        std::fprintf(stderr, "gbdtool: %s\n", error.c_str());
        return 1;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
