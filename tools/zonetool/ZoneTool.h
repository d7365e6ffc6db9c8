#pragma once
// The zone tool: writes generated zones in the game's layout and prints what the client's
// terrain readers make of zone, patch, object and information files.
//
//   zonetool make [--rows R] [--cols C] [--cells S] [--cell-size X] [--terrain flat|plane|waves]
//                 [--seed N] [--objects K] [--night] [--data ARCHIVE] NAME DATADIR
//   zonetool dump-zone [--archive ARCHIVE] FILE
//   zonetool dump-patch [--edit] [--no-world] [--archive ARCHIVE] ZONEFILE ROW COLUMN
//                       [--archive ARCHIVE] PATCHFILE
//   zonetool dump-objects [--archive ARCHIVE] FILE
//   zonetool dump-info [--archive ARCHIVE] FILE
//   zonetool query [--night] [--edit] [--data ARCHIVE] DATADIR NAME   (commands on standard input)
//   zonetool path GRIDFILE [SX SZ GX GZ [MODE]]          (without a search: commands on standard input)
//   zonetool frame [--data ARCHIVE] DATADIR NAME          (commands on standard input)
//   zonetool plan --client-folder DIR PROTO [--at X Y Z]   (the program runs zoneplan/ZonePlan.h)
//   zonetool record multitarget FILE                     (multi-target hit records: count, then 26-byte records)
//
// Dumps print one item per line, fields separated by one blank, floats as "%.9g", texts in
// double quotes, and end with one "log" line per message the read wrote. FILE is a loose
// file, or with --archive the entry of that path in the archive.
// Exit status: 0 done, 1 a file not read or written, 2 a file refused by its reader (a grid
// file that cannot be read) or an input line that cannot be read, 3 bad command line.
#include <istream>
#include <string>
#include <vector>

namespace zonetool {

constexpr int kExitDone = 0;
constexpr int kExitFile = 1;
constexpr int kExitRefused = 2;
constexpr int kExitUsage = 3;

// Runs one command line (without the program name) with `in` as standard input.
int RunZoneTool(const std::vector<std::string>& args, std::istream& in, std::string& out, std::string& err);

}  // namespace zonetool
