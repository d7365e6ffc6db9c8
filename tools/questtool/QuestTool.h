#pragma once
// questtool: the quest code's texts, entries and navigation targets, printed from a client
// folder's game data, base data and text tables. The usage text (kQuestToolUsage) lists the
// forms, the options and the exit codes.
#include <string>
#include <vector>

namespace questtool {

constexpr int kExitPrinted = 0;
constexpr int kExitNothing = 1;
constexpr int kExitUnreadable = 2;
constexpr int kExitUsage = 3;

extern const char* const kQuestToolUsage;

// `input` is what the forms that read standard input read.
int RunQuestTool(const std::vector<std::string>& args, const std::string& input, std::string& out, std::string& err);

}  // namespace questtool
