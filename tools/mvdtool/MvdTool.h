#pragma once
// The archive tool's commands, over the client's own archive reader:
//   mvdtool pack [--kind N] [--key N] [--inline] FOLDER ARCHIVE
//   mvdtool list ARCHIVE
//   mvdtool extract ARCHIVE ENTRY OUTFILE
//   mvdtool extract ARCHIVE --all FOLDER
//   mvdtool find --mount ARCHIVE... --folder NAME.mvd:FOLDER... NAME
//   mvdtool movie --mount ARCHIVE... PATH OUTFILE
// pack stores each file gzip-compressed and scrambled with a key of its own (kind 3), or
// scrambled only (kind 1) when compressing does not make it smaller; --kind 0..3 forces one
// kind for every file and --key one key. Every entry carries the MD5 of its bytes. With
// --inline each entry's stored bytes go inside its index chunk instead of after the index
// (the two forms the client reads).
// list prints one line per entry: its path inside the archive, its storage kind and its
// stored size, separated by tabs. ENTRY is such a path ("model\\sword.mmf" or
// "model/sword.mmf", any case).
// find mounts the archives through the engine's virtual-disk manager, gives one resource
// manager the folders (each inside the archive of that mounted name) and prints, for the entry
// the manager reads for the bare NAME, the mounted archive's name, the folder as given and
// the entry's path, separated by tabs; "not found" on the error stream when nothing holds it.
// movie mounts the archives, lists them for the movie files in the order given and writes the
// bytes the movie opener hands out for PATH.
// Exit status: 0 done, 1 failed (one line on the error stream), 2 usage.
#include <string>
#include <vector>

#include "mvdtool/MvdWriter.h"

namespace mvd {

constexpr int kPackAutoKind = -1;
constexpr int kPackAutoKey = -1;

struct PackOptions {
    int kind = kPackAutoKind;
    int key = kPackAutoKey;
    DataForm form = DataForm::kLocation;
};

// The files under a native folder as entries, in name order, paths relative to the folder.
bool CollectFolder(const std::string& folder, const PackOptions& options, std::vector<PackEntry>& entries,
                   std::string& error);
// Packs a native folder into a native archive path.
bool PackFolder(const std::string& folder, const std::string& archive, const PackOptions& options, std::string& error);

// Runs one command line (without the program name); `out` and `err` receive what the program
// prints.
int RunMvdTool(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace mvd
