#pragma once
// itemtool: what the item factory and the item manager make of a client folder's game data,
// for a local player of a given level, class and MP. The usage text (kItemToolUsage) lists
// the form, the output lines and the exit codes.
#include <string>
#include <vector>

namespace itemtool {

constexpr int kExitListed = 0;
constexpr int kExitUnreadable = 1;
constexpr int kExitUsage = 2;

extern const char* const kItemToolUsage;

int RunItemTool(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace itemtool
