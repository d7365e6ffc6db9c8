#pragma once
// skilltool: the skill code's tooltips, status lines, passive data and skill-use decisions,
// printed from a client folder's game data and base data. The usage text (kSkillToolUsage)
// lists the forms, the options and the exit codes.
#include <string>
#include <vector>

namespace skilltool {

constexpr int kExitPrinted = 0;
constexpr int kExitNothing = 1;
constexpr int kExitUnreadable = 2;
constexpr int kExitUsage = 3;

extern const char* const kSkillToolUsage;

int RunSkillTool(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace skilltool
