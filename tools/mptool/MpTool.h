#pragma once
// mptool: inspection commands of the movie player.
//
//   mptool html FILE   reads the UTF-8 htmlText in FILE into a text document (multiline, no
//                      style sheet, a text field's default formats) and prints its
//                      paragraphs with their formats, its format runs and, as the last line,
//                      "html: " and the htmlText written back from the document.
//
// Exit codes: 0 done, 1 the file cannot be read, 2 a bad command line.
#include <string>
#include <vector>

namespace mptool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int RunMpTool(const std::vector<std::string>& args, std::string& out, std::string& err);

// The listing of `mptool html` for htmlText already in memory.
std::string DescribeHtml(const std::string& utf8);

}  // namespace mptool
