#pragma once
// The "plan" command of zonetool: what a move to a zone proto mounts and derives, read from a
// client folder's game data ("Data/saldorine.gbd") through the zone's own code
// (QelZonePlan), one line each:
//
//   zone PROTO number=N indoor=0|1 raid=0|1 special=0|1
//   archive NAME
//   folder MANAGER PATH                  one per row of the zone's folder table, in order
//   tree-set NAME
//   tree-archive NAME present|absent     in the client folder's Data folder
//   tree-folder PATH
//   cube NAME
//   masks MSK ESD TMK GMK
//   zonefolder TEXT
//   mark INDEX VALUE FLAGS "NAME"        one per zone-map mark, FLAGS in hexadecimal
//   facing X Z                           for a position given with --at
//
// Arguments after "plan": --client-folder DIR PROTO [--at X Y Z]; PROTO decimal or 0x hex.
// Exit codes: 0 printed, 2 the proto has no zone row ("error ZoneProto PROTO") or the game
// data cannot be read, 3 bad arguments.
#include <string>
#include <vector>

namespace zoneplan {

constexpr int kExitPrinted = 0;
constexpr int kExitNoZone = 2;
constexpr int kExitUsage = 3;

extern const char kUsage[];

int RunZonePlan(const std::vector<std::string>& args, std::string& out, std::string& err);
// "zonetool areas GBDFILE DATADIR": the quest-navigation areas built from that game data and
// data folder, one "area ZONE KIND X Z" line per entry in the table's order, then "log" lines.
int RunAreas(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace zoneplan
