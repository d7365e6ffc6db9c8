#pragma once
// The engine log's lines as the tools print them: the log echoes each line to the debugger
// output (" (HH:MM:SS)  TEXT\r\n"); the tools keep what was echoed and take the texts of the
// lines written since they last looked. Header-only.
#include <string>
#include <vector>

namespace toolsupport {

// The texts of the complete log lines in `echoed` from `*from` on; `*from` moves past them.
// Other debugger output (lines without the stamp) is skipped.
inline std::vector<std::string> LogLinesSince(const std::string& echoed, size_t* from) {
    std::vector<std::string> lines;
    size_t at = *from;
    for (;;) {
        const size_t end = echoed.find("\r\n", at);
        if (end == std::string::npos) break;
        const std::string line = echoed.substr(at, end - at);
        at = end + 2;
        const size_t gap = line.find("  ");
        if (line.rfind(" (", 0) == 0 && gap != std::string::npos) lines.push_back(line.substr(gap + 2));
    }
    *from = at;
    return lines;
}

}  // namespace toolsupport
