#pragma once
// A tool's printed output as its lines, for tests that compare them in order.
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace testsupport
