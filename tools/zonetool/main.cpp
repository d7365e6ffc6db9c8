// zonetool: writes generated zones and prints what the terrain readers make of zone files
// (ZoneTool.h), and what a zone move mounts and derives ("plan", zoneplan/ZonePlan.h).
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "zoneplan/AppearRecords.h"
#include "zoneplan/ZonePlan.h"
#include "zoneplan/ZoneReplay.h"
#include "zonetool/ZoneTool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
    // The records of the game's zone reactions are read by the game's readers.
    const bool gameRecord = args.size() >= 2 && args[0] == "record" && args[1] != "multitarget";
    const int status = !args.empty() && args[0] == "plan"    ? zoneplan::RunZonePlan(rest, out, err)
                       : !args.empty() && args[0] == "areas" ? zoneplan::RunAreas(rest, out, err)
                       : gameRecord                          ? zoneplan::RunRecord(rest, out, err)
                       : !args.empty() && args[0] == "replay" ? zoneplan::RunReplay(rest, out, err)
                                                             : zonetool::RunZoneTool(args, std::cin, out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}
