#pragma once
// fsotool: compiled effect files for tests and the demo.
//
//   fsotool write OUT DESCRIPTION
//                            writes the compiled effect file that the text description in
//                            the file DESCRIPTION gives (see FsoWriter.h) to OUT.
//   fsotool slots FILE       reads FILE as the engine's shader data reads effect data in
//                            memory (a compiled effect file, or the render device's effect
//                            description) and prints one line per technique in index
//                            order, "technique NAME passes N", then one line per top-level
//                            parameter in index order, "parameter NAME semantic SEMANTIC
//                            slot N": SEMANTIC is "-" without one, N the slot whose handle
//                            is the parameter, or "none".
//
// Exit codes: 0 done; 1 a file cannot be read or written, or is refused (one line on the
// error stream); 2 a bad command line.
#include <string>
#include <vector>

namespace fsotool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int RunFsoTool(const std::vector<std::string>& args, std::string& out, std::string& err);

// The lines of `slots` for effect data in memory; false with the reason when refused.
bool DescribeSlots(const std::vector<uint8_t>& data, std::string* out, std::string* error);

}  // namespace fsotool
