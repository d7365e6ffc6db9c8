#pragma once
// cfxtool's commands over streams, so the tests run them in-process.
#include <ostream>
#include <string>
#include <vector>

namespace cfx {

enum ExitCode { kOk = 0, kFileError = 1, kRefused = 2, kUsage = 3 };

int RunTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
const char* Usage();

}  // namespace cfx
